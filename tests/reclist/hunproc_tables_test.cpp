// Rule tables, the language table and the coded-value lists, and the
// lookups over them.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/marcconv.h"
#include "reclist/hunproc_coded.h"
#include "reclist/hunproc_rules.h"

namespace {

// The rows of both tables as they are written in the HUNMARC rules:
// tag|flags|first indicators|second indicators|subfield codes (+ repeats)|obsolete codes.
// An empty indicator text is not checked.  Kept apart from the tables so
// that a slip in either shows.
static const char* const kBibRows[] = {
    "001|M||||",
    "005|M||||",
    "007|||||",
    "008|M||||",
    "020|R| | |acd+hij+z+|",
    "022|| | |acd+hij+y+z+|",
    "028|R|01234| |ab|",
    "034|R|013| 01|ab+c+defgh+jkmnps+t+|",
    "035|R| | |acd+ij|",
    "036|| | |ab|",
    "040|M| | |abcd+e|",
    "041||01| |abdefgh|",
    "044|| | |a|",
    "072|R| |1|a|",
    "080|R| | |acdo8|8",
    "084|R| | |ab2|",
    "090|RL| | ||",
    "092|RL| | |ab|",
    "100||0123|0|abcdgjm8|8",
    "110||12|0|ab+c+d+gn+8|8",
    "111||2|0|ab+c+d+n8|8",
    "130||0123456789|0|ab+cdfgijlmn+p+qrst+u8|8",
    "210|R|01| |ac|",
    "222|R|01|0123456789|ac|",
    "240||01|0123456789|ab+cdfgijlmn+p+qrst+u8|8",
    "243||01|0|abcdfgijlmrs8|8",
    "245||01|0123456789|aA+b+B+ce+E+hHiIlL+n+N+p+P+u+U+zZ|iIlL",
    "250|| | |abcd+|",
    "254|| | |a|",
    "255|R| | |abcdefg|",
    "256|| | |ab+c+|",
    "260|| 01| 01|a+b+ce+f+g|",
    "263|| | |a|",
    "300|R| | |abcehik|",
    "301|| | |a|",
    "310|| | |ab|",
    "321|R| | |ab|",
    "357|| | |ab+c+g+|",
    "362|R|01| |a|",
    "440|R| |0123456789|an+p+vxz|",
    "450|R| | |abcdeov+x+y+z+w|",
    "490|R|01| |avx|",
    "500|R| | |a|",
    "501|R| | |a|",
    "502|R| | |a|",
    "503|R| | |a|",
    "504|R| | |a|",
    "505|R| | |ag+r+t+u|grt",
    "506|R| | |a|",
    "510|R|01234| |abcx3|",
    "511|R| | |a|",
    "513|R| | |ab|",
    "515|R| | |a|",
    "516|R| | |a|",
    "518|R| | |a3|",
    "520|R| | |abu|",
    "525|R| | |a|",
    "530|R| | |au|",
    "533|R| | |ab+c+def+m+n+37|",
    "534|R| | |abcef+k+lmn+ptx+z+|",
    "535|R| | |a|",
    "536|R| | |ab+c+d+|",
    "538|R| | |a|",
    "540|R| | |abcd3|",
    "541|R| | |abcdefhn+o+3|",
    "544|R| | |a+b+c+d+e+|",
    "545|R| | |abu|",
    "546|R| | |a|",
    "550|R| | |a|",
    "555|R| | |abcdu3|",
    "561|R| | |ab3|",
    "562|R| | |ab+c+d+e+|",
    "565|R| | |ab+c+d+e+|",
    "567|R| | |a|",
    "580|R| | |a|",
    "581|R| | |a|",
    "583|R| | |ab+c+d+e+f+h+i+j+k+l+n+o+ux+z+3|",
    "584|R| | |a+b+3|",
    "585|R| | |a3|",
    "586|R| | |a3|",
    "588|R| | |a|",
    "590|R| | |a|",
    "591|R| | |a|",
    "592|R| | |a|",
    "593|R| | |a|",
    "594|R| | |a|",
    "596|R| | |a|",
    "597|R| | |a|",
    "598|R| | |a|",
    "599|R| | |a|",
    "600|R|0123|4|abcdgjmt1|",
    "610|R|12|4|ab+c+d+gn+t1|",
    "611|R|2|4|ab+c+d+nt1|",
    "630|R|0123456789|4|ab+cdfgijlmn+p+qrst+u|",
    "650|R| 012|0247|abcdev+x+y+z+235|",
    "651|R| |4|ab+c+8|8",
    "653|R| 012| |a+|",
    "655|R| |47|av+x+y+z+25|",
    "667|R| | |ac|",
    "670|R| | |abc|",
    "678|R| | |abc|",
    "680|R| | |ai|",
    "700|R|0123|012|abcdgjmx48|",
    "710|R|12|0123|ab+c+d+gn+x48|",
    "711|R|2|0123|ab+c+d+nx48|",
    "730|R|0123456789|012|ab+cdfgijlmn+p+qrst+u8|",
    "740|R|0123456789|012|ab+ce+il+n+p+u+z8|il",
    "741|R|0123456789|12|ab+n+p+u+z8|",
    "742|R|0123456789|12|ab+mn+p+u+z8|",
    "743|R|0123456789|1|ab+n+p+u+z|",
    "744|R|0123456789|12|ab+n+p+u+z8|",
    "745|R|0123456789|12|ab+n+p+u+z8|",
    "746|R|0123456789|1|ab+n+p+z|",
    "747|R|0123456789|1|ab+n+p+z|",
    "748|R|0123456789|1|ab+n+p+z|",
    "749|R|0123456789|1|ab+n+p+z|",
    "750|R| | |a|",
    "753|R| | |abc|",
    "760|R|01| |abcdg+himn+o+stwx|",
    "761|R|01| |abcdg+himn+o+stvwxz+|",
    "762|R|01| |abcdg+himn+o+stwx|",
    "765|R|01| |abcdg+hik+mn+o+stwxz+|",
    "767|R|01| |abcdg+hik+mn+o+stwxz+|",
    "770|R|01| |abcdg+hik+mn+o+stwxz+|",
    "772|R|01| |abcdg+hik+mn+o+stwxz+|",
    "773|R|01| |abdg+hik+mn+o+pstwxz+|",
    "774|R|01| |abcdg+hik+mn+o+stwxz+|",
    "775|R|01| |abcdg+hik+mn+o+stwxz+|",
    "780|R|01|01234567|abcdg+hik+mn+o+stwxz+|",
    "785|R|01|012345678|abcdg+hik+mn+o+stwxz+|",
    "787|R|01| |abdg+hik+mn+o+stvwxz+|",
    "841|| | |abc|",
    "850|R| | |a+|",
    "852|R| | |ab+c+e+f+g+hi+j+klmnpqs+tx+z+3|",
    "856|R| 012347| 012|a+b+c+d+f+g+hi+jklm+nopqrs+t+uv+w+x+y+z+23|g",
    "870|R| | ||",
    "871|R| | ||",
    "872|R| | ||",
    "876|R| | |abcdehjlprtxz38|",
    "910|R| | |a|",
    "930|R| | |a|",
    "949|R| | |l|",
};

// Every UDC row has empty indicator texts. 600, 700, 752 and 911 list no codes, so any subfield in
// them is reported as unknown.
static const char* const kUdcRows[] = {
    "001|M||||",
    "016|||||",
    "017|R|||am|",
    "018|R|||am|",
    "019||||am|",
    "020|R|||am|",
    "600|||||",
    "700|||||",
    "752|||||",
    "911|||||",
};

// The letters are always written in the order M, R, L, so a local repeatable row reads "RL", as in
// 092.
std::string FlagText(uint8_t flags)
{
    std::string s;
    if (flags & kTagMandatory)
        s += 'M';
    if (flags & kTagRepeatable)
        s += 'R';
    if (flags & kTagLocal)
        s += 'L';
    return s;
}

// The tag is padded to three digits, so 1 gives "001". ind1 and ind2 are joined as strings. Each
// code is followed by '+' when repeatable, and obsolete codes are collected in row order. Example:
// 080 with codes a, c, d, o, 8, where 8 is obsolete, gives "acdo8|8".
std::string RowText(const TagRule &r)
{
    char tag[8];
    std::snprintf(tag, sizeof tag, "%03d", r.tag);
    std::string codes, obsolete;
    for (int i = 0; i < r.subfieldCount; ++i) {
        codes += r.subfields[i].code;
        if (r.subfields[i].repeatable)
            codes += '+';
        if (r.subfields[i].obsolete)
            obsolete += r.subfields[i].code;
    }
    return std::string(tag) + "|" + FlagText(r.flags) + "|" + r.ind1 + "|" + r.ind2 + "|" + codes +
           "|" + obsolete;
}

void ExpectTable(const TagRule *table, int count, const char *const *rows, size_t rowCount)
{
    // The counts are compared first so that the loop never indexes past either array. The ASSERT
    // stops the test there.
    ASSERT_EQ(static_cast<size_t>(count), rowCount);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(RowText(table[i]), rows[i]) << "row " << i;
        // Tags must rise strictly, so each table is sorted and holds no tag twice.
        if (i > 0) {
            EXPECT_LT(table[i - 1].tag, table[i].tag) << "row " << i;
        }
    }
}

TEST(RuleTables, BibliographicRowsMatchTheRules)
{
    ExpectTable(BibTagRules, BibTagRuleCount, kBibRows, std::size(kBibRows));
}

TEST(RuleTables, UdcRowsMatchTheRules)
{
    ExpectTable(UdcTagRules, UdcTagRuleCount, kUdcRows, std::size(kUdcRows));
}

TEST(RuleTables, FurtherLists)
{
    // TagGroups is compared byte for byte as seven rows of four tags, with unused places zero.
    const int16_t groups[7][4] = {{100, 110, 111, 130}, {130, 240, 243, 0}, {760, 762, 0, 0},
                                  {765, 767, 0, 0},     {770, 772, 0, 0},   {773, 774, 0, 0},
                                  {780, 785, 0, 0}};
    EXPECT_EQ(0, std::memcmp(groups, TagGroups, sizeof groups));

    // The 32 tags of SubfieldARequired, compared in table order.
    const int16_t needA[32] = {100, 110, 111, 130, 210, 222, 240, 243, 245, 440, 600,
                               610, 611, 630, 650, 651, 653, 655, 700, 710, 711, 730,
                               740, 741, 742, 743, 744, 745, 746, 747, 748, 749};
    EXPECT_EQ(0, std::memcmp(needA, SubfieldARequired, sizeof needA));

    std::string nonfiling;
    // Each nonfiling tag is paired with its indicator number, 1 or 2.
    for (const NonfilingTag &t : NonfilingTags)
        nonfiling += std::to_string(t.tag) + ":" + std::to_string(t.indicator) + " ";
    EXPECT_EQ("130:1 222:2 240:2 245:2 440:2 630:1 730:1 740:1 741:1 742:1 743:1 744:1 745:1 "
              "746:1 747:1 748:1 749:1 ",
              nonfiling);

    std::string libs;
    // Library and subject-source codes are joined in table order, each followed by a space.
    for (const char *c : LibraryCodes)
        libs += std::string(c) + " ";
    EXPECT_EQ("Bcs1 B503 B12 B11 D1 B2 B10 Szl1 Gy1 B9 B3 M1 B8 B14 B7 B1 P1 B13 Sz1 G1 Sz4 Szo1 "
              "H1 B1700 St1 B419 M2 B646 S1 Szk1 D10 B1091 ",
              libs);

    std::string sources;
    for (const char *c : SubjectSourceCodes)
        sources += std::string(c) + " ";
    EXPECT_EQ("internet doktip feor video geo ikr isco klte ktt altm mnb omikk taxaurusz tankv "
              "oszk oszta szte ",
              sources);
}

// Leading spaces and one sign are skipped, then digits are read up to the first non-digit or the
// length. No digits give 0. Values beyond int are clamped to INT_MAX or INT_MIN. "123" with length
// 2 reads only "12", and a null text gives 0.
TEST(ReadDecimalPrefix, ReadsTheLeadingNumberWithinTheLength)
{
    struct Case {
        const char *text;
        int len;
        int value;
    };
    const Case cases[] = {
        {"12", 2, 12},           {"  +7x", 5, 7},          {"-5", 2, -5},
        {"abc", 3, 0},           {"", 0, 0},               {"123", 2, 12},
        {"2147483647", 10, INT_MAX}, {"99999999999999999999", 20, INT_MAX},
        {"-99999999999", 12, INT_MIN}, {"-", 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, ReadDecimalPrefix(c.text, c.len)) << c.text;
    EXPECT_EQ(0, ReadDecimalPrefix(nullptr, 5));
}

// The conversion gets an output buffer of two bytes per input byte plus two.
std::string Internal(const char *latin2)
{
    std::vector<char> out(2 * std::strlen(latin2) + 2);
    Latin2StringToInternal(latin2, out.data());
    return out.data();
}

// "tuk" is the last code, at index 122, so the table holds 123 codes. Indexes on either side of it
// give nullptr.
TEST(LanguageTable, CodesInTableOrder)
{
    const char *codes =
        "hun eng ger fre rus ara bul chi cze dan dut iri gip ita jap alb alt arm ava aze bas bax bel "
        "ben ber bih bre bur cat che egy esk esp est fin fle geo gre heb hec hin ice ind kaz khm kir "
        "kon kor kur lap lat let lit mac mai mal mao mod mol mon nep nor old oss peo per pho pol por "
        "pun rha rom rum san ser sin sis sla slo spa sve swa swe syr tad tah tam tar tha tib tur tus "
        "ukr und urd uzb vie wel yid baq chu chv cop cro fiu fro gag grc jpn kom kus lav mas mis mul "
        "ori pli pro scc scr sel slv tuk";
    std::string all;
    for (int i = 0; i < kLanguageCount; ++i)
        all += std::string(i ? " " : "") + LanguageCode(i);
    EXPECT_EQ(codes, all);
    EXPECT_EQ(nullptr, LanguageCode(kLanguageCount));
    EXPECT_EQ(nullptr, LanguageCode(-1));
}

// Only the first three characters are compared, so "gerxx" finds "ger". The match is
// case-sensitive, so "HUN" is unknown.
TEST(LanguageTable, FindLanguageCode)
{
    const char *name = "x";
    EXPECT_EQ(0, FindLanguageCode("hun", 3, &name));
    EXPECT_STREQ("magyar", name);
    EXPECT_EQ(2, FindLanguageCode("gerxx", 5, &name));
    EXPECT_STREQ("német", name);
    EXPECT_EQ(122, FindLanguageCode("tuk", 3, &name));
    EXPECT_EQ(-1, FindLanguageCode("HUN", 3, &name));
    // A miss sets the name to nullptr rather than leaving the old value.
    EXPECT_EQ(nullptr, name);
    // A code cut short by the end of its text is unknown: nothing past the
    // length is read.
    name = "x";
    EXPECT_EQ(-1, FindLanguageCode("hun", 2, &name));
    EXPECT_EQ(nullptr, name);
    // A null text returns -1, even with a null name pointer.
    EXPECT_EQ(-1, FindLanguageCode(nullptr, 3, nullptr));
}

// The second argument selects a list. In list 0, "kötött" and "Kötve" share index 1, so a capital
// first letter still matches. Enclosing parentheses and trailing spaces are ignored, as "(kart.))
// " shows. A word cut short, as "kötöt", does not match.
TEST(CodedValueIndex, MatchesNamesOfAList)
{
    EXPECT_EQ(1, CodedValueIndex(Internal("kötött").c_str(), 0));
    EXPECT_EQ(1, CodedValueIndex(Internal("Kötve").c_str(), 0));
    EXPECT_EQ(14, CodedValueIndex(Internal("mappa").c_str(), 0));
    EXPECT_EQ(11, CodedValueIndex(Internal("kemény kötés").c_str(), 0));
    EXPECT_EQ(2, CodedValueIndex(Internal("(kart.))  ").c_str(), 0));
    EXPECT_EQ(-1, CodedValueIndex(Internal("kart,").c_str(), 0));  // ',' is not a capital '.'
    EXPECT_EQ(-1, CodedValueIndex(Internal("kötöt").c_str(), 0));
    EXPECT_EQ(-1, CodedValueIndex(Internal(")").c_str(), 0));
    EXPECT_EQ(-1, CodedValueIndex(Internal("").c_str(), 0));
    // Each list has its own names, so "kötött" matches only in list 0 and gives -1 in lists 1, 3
    // and 5.
    EXPECT_EQ(1, CodedValueIndex(Internal("videofelvétel").c_str(), 1));
    EXPECT_EQ(1, CodedValueIndex(Internal("ajánd.").c_str(), 2));
    EXPECT_EQ(2, CodedValueIndex(Internal("olvasótermi").c_str(), 4));
    EXPECT_EQ(-1, CodedValueIndex(Internal("kötött").c_str(), 1));
    EXPECT_EQ(-1, CodedValueIndex(Internal("kötött").c_str(), 3));
    EXPECT_EQ(-1, CodedValueIndex(Internal("kötött").c_str(), 5));
    EXPECT_EQ(-1, CodedValueIndex(nullptr, 0));
}

TEST(NameLookups, CodedValueName)
{
    // The code is read from buf[0], and the name is written over it in the same buffer, which is
    // returned on success.
    char buf[64];
    buf[0] = 1;
    EXPECT_EQ(buf, CodedValueName(buf, sizeof buf, 1));
    EXPECT_EQ(Internal("videodokumentum"), buf);

    buf[0] = 30;
    EXPECT_EQ(buf, CodedValueName(buf, sizeof buf, 0));
    EXPECT_EQ(Internal("mappa"), buf);

    // With four bytes only three characters of the name fit, followed by the terminator.
    char small[4];
    small[0] = 2;
    EXPECT_EQ(small, CodedValueName(small, sizeof small, 1));
    EXPECT_EQ(Internal("elektronikus").substr(0, 3), small);

    // An unknown code returns nullptr but still leaves "?" in the buffer.
    buf[0] = 13;
    EXPECT_EQ(nullptr, CodedValueName(buf, sizeof buf, 1));
    EXPECT_EQ(Internal("?"), buf);
    buf[0] = 0;
    EXPECT_EQ(nullptr, CodedValueName(buf, sizeof buf, 3));
    EXPECT_EQ(Internal("?"), buf);
}

TEST(NameLookups, MatchLanguageName)
{
    // A name found at the given position yields a nonzero value, here equal to the offset of that
    // position from the start. Any other position yields 0.
    const std::string text = Internal("és magyarul");
    const char *start = text.c_str();
    const int at = static_cast<int>(Internal("és ").size());
    EXPECT_EQ(at, MatchLanguageName(start, start + at, static_cast<int>(text.size()) - at));
    EXPECT_EQ(0, MatchLanguageName(start, start + 1, static_cast<int>(text.size()) - 1));
    // The name must lie inside the given length.
    EXPECT_EQ(0, MatchLanguageName(start, start + at, 5));
}

TEST(NameLookups, LanguageNamesToCodes)
{
    // error starts out empty and stays empty on success.
    char codes[32], first[8], error[64] = "";
    // Runs of spaces between names are skipped. Each name adds its three-letter code, and the
    // first code also goes into the first buffer.
    EXPECT_EQ(0, LanguageNamesToCodes(Internal("magyar  angol ógörög").c_str(), codes, sizeof codes, first,
                                      sizeof first, error, sizeof error));
    EXPECT_EQ(Internal("hun") + Internal("eng") + Internal("grc"), codes);
    EXPECT_STREQ("hun", first);
    EXPECT_STREQ("", error);

    // The longest name that the word begins with wins: finnugor is not finn.
    EXPECT_EQ(0, LanguageNamesToCodes(Internal("finnugor finn").c_str(), codes, sizeof codes, first,
                                      sizeof first, error, sizeof error));
    EXPECT_STREQ("fiu", first);
    EXPECT_EQ(Internal("fiu") + Internal("fin"), codes);

    // One unknown name makes the whole call -1 and leaves the error text.
    EXPECT_EQ(-1, LanguageNamesToCodes(Internal("magyar klingon").c_str(), codes, sizeof codes, first,
                                       sizeof first, error, sizeof error));
    EXPECT_STREQ("#HM: Ismeretlen nyelvkód", error);

    // Every output is cut to fit its buffer. Four bytes hold one code, two bytes hold "e", and
    // five hold "#HM:", each with a terminator.
    char tinyCodes[4], tinyFirst[2], tinyError[5];
    EXPECT_EQ(0, LanguageNamesToCodes(Internal("angol magyar").c_str(), tinyCodes, sizeof tinyCodes, tinyFirst,
                                      sizeof tinyFirst, tinyError, sizeof tinyError));
    EXPECT_EQ(Internal("eng").substr(0, 3), tinyCodes);
    EXPECT_STREQ("e", tinyFirst);
    EXPECT_EQ(-1, LanguageNamesToCodes(Internal("x").c_str(), tinyCodes, sizeof tinyCodes, tinyFirst,
                                       sizeof tinyFirst, tinyError, sizeof tinyError));
    EXPECT_STREQ("#HM:", tinyError);
}

}  // namespace
