/*
 * Tests the code-set converter and its helpers: ConvertCodeSet between the numbered code sets with
 * its fold and mark flags, size queries with a null destination, the allocating and in-place
 * wrappers that follow OutputCodeSet, the UTF-8 length, count and walk helpers, bounded copying,
 * code-set names, and terminal detection from CodeSetOverride, LC_CTYPE and LANG. The Convert
 * helper fills its destination with '#', one byte past the given size, so a write beyond the size
 * shows up as a changed sentinel. Tests that change OutputCodeSet, CodeSetOverride or the
 * environment put the old values back at their end.
 */
#include "common/codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// Converts with a destination of the given size and returns the bytes written.
std::string Convert(const std::string &src, int from, int to, int flags = 0, size_t size = 256,
                    int *result = nullptr)
{
    // One byte more than size, all '#': buf[size] is the sentinel checked below, and with size 0
    // buf[0] tells whether anything was written at all.
    std::vector<char> buf(size + 1, '#');
    int r = ConvertCodeSet(src.c_str(), buf.data(), size, from, to, flags);
    if (result)
        *result = r;
    // With size 0 there is no text to read back, so the result is a marker: "<untouched>" while
    // buf[0] is still '#'.
    if (size == 0)
        return buf[0] == '#' ? std::string("<untouched>") : std::string("<written>");
    EXPECT_EQ(buf[size], '#') << "wrote past the destination size";
    return std::string(buf.data());
}

// One conversion case: a label, the source text, the from and to code-set numbers, the flags, the
// expected bytes and the expected return value.
struct ConvCase {
    const char *what;
    std::string src;
    int from, to, flags;
    std::string want;
    // The return value counts characters written, not bytes: one ISO-8859-2 letter that becomes
    // two UTF-8 bytes gives 1, and "a?z" gives 3 where "az" gives 2.
    int wantResult;
};

TEST(ConvertCodeSet, CasesOfTheLetterConverter)
{
    // The numbers follow CodeSetName: 1 CWI, 2 ISO2, 3 852, 4 UTF8, 5 Ansel. A stray continuation
    // byte ends the conversion, while a lead byte at the end is only left out or marked; from 0,
    // to 5 and to 9 give empty text and 0.
    const ConvCase cases[] = {
        {"iso2 o-double-acute to utf8", "\xF5", 2, 4, 0, "\xC5\x91", 1},
        {"iso2 o-double-acute to cp852", "\xF5", 2, 3, 0, "\x8B", 1},
        {"iso2 o-double-acute to cwi", "\xF5", 2, 1, 0, "\x93", 1},
        {"iso2 o-double-acute folded", "\xF5", 2, 4, CONVERT_ASCII_FOLD, "o", 1},
        {"iso2 l-stroke to cp852 left out", "a\xB3z", 2, 3, 0, "az", 2},
        {"iso2 l-stroke to cp852 marked", "a\xB3z", 2, 3, CONVERT_MARK_UNKNOWN, "a?z", 3},
        {"cp852 O-acute to iso2", "\xE0", 3, 2, 0, "\xD3", 1},
        {"cp852 o-acute to iso2", "\xA2", 3, 2, 0, "\xF3", 1},
        {"utf8 l-stroke passes as two bytes", "\xC5\x82", 4, 2, 0, "\xC5\x82", 1},
        {"utf8 euro sign left out", "a\xE2\x82\xAC" "b", 4, 2, 0, "ab", 2},
        {"utf8 euro sign marked", "a\xE2\x82\xAC" "b", 4, 2, CONVERT_MARK_UNKNOWN, "a?b", 3},
        {"utf8 stray 0x80 ends the text", "ab\x80\xC3\xA1", 4, 2, 0, "ab", 2},
        {"utf8 lead byte at the end", "a\xC5", 4, 2, 0, "a", 1},
        {"utf8 lead byte at the end marked", "a\xC5", 4, 2, CONVERT_MARK_UNKNOWN, "a?", 2},
        {"utf8 four-byte sequence skipped", "\xF0\x9F\x98\x80x", 4, 3, 0, "x", 1},
        {"utf8 to cwi", "\xC5\xB1\xC3\x81", 4, 1, 0, "\x96\x8F", 2},
        {"cwi horizontal line to iso2", "\xC4", 1, 2, 0, "-", 1},
        {"cwi horizontal line to cp852", "\xC4", 1, 3, 0, "-", 1},
        {"cwi horizontal line to utf8", "\xC4", 1, 4, 0, "-", 1},
        {"cwi U-double-acute to utf8", "\x98", 1, 4, 0, "\xC5\xB0", 1},
        {"ascii passes", "Plain 123 ~", 2, 4, 0, "Plain 123 ~", 11},
        {"same code set copies bytes", "\xF5\xB3", 2, 2, 0, "\xF5\xB3", 2},
        {"invalid from", "abc", 0, 2, 0, "", 0},
        {"no conversion to ansel", "abc", 2, 5, 0, "", 0},
        {"invalid to", "abc", 2, 9, 0, "", 0},
    };
    // Each expectation carries the case label, so a failure names its case.
    for (const ConvCase &c : cases) {
        int r = -99;
        EXPECT_EQ(Convert(c.src, c.from, c.to, c.flags, 256, &r), c.want) << c.what;
        EXPECT_EQ(r, c.wantResult) << c.what;
    }
}

// Besides ISO-8859-2 to UTF-8 and back, the letters survive a trip through CWI (1) or CP852 (3),
// and going from CWI to CP852 gives what going from ISO-8859-2 to CP852 gives.
TEST(ConvertCodeSet, AllLettersAgainstCompilerUtf8AndRoundTrips)
{
    // The narrow literal is ISO-8859-2 (compiled so), the u8 literal UTF-8.
    const std::string latin2 = "ÁáÉéÍíÓóÖöŐőÚúÜüŰűäâî";
    // A u8 literal has char8_t elements in C++20, so the cast lets it initialize a std::string.
    const std::string utf8 = reinterpret_cast<const char *>(u8"ÁáÉéÍíÓóÖöŐőÚúÜüŰűäâî");
    // Twenty-one letters at one byte each; any other size means the narrow literal was not
    // compiled as ISO-8859-2 and the comparisons below would test other bytes.
    ASSERT_EQ(latin2.size(), 21u);
    EXPECT_EQ(Convert(latin2, 2, 4), utf8);
    EXPECT_EQ(Convert(utf8, 4, 2), latin2);
    // The fold keeps each letter's base letter and drops its accent.
    EXPECT_EQ(Convert(latin2, 2, 4, CONVERT_ASCII_FOLD), "AaEeIiOoOoOoUuUuUuaai");
    for (int via : {1, 3})
        EXPECT_EQ(Convert(Convert(latin2, 2, via), via, 2), latin2) << "via " << via;
    EXPECT_EQ(Convert(Convert(latin2, 2, 1), 1, 3), Convert(latin2, 2, 3));
    EXPECT_EQ(Convert(Convert(utf8, 4, 3), 3, 4), utf8);
}

// Checks the converter's CP852 column against the system iconv table; skipped where iconv has no
// CP852.
TEST(ConvertCodeSet, Cp852ColumnMatchesTheSystemCodePage)
{
    const std::string latin2 = "ÁáÉéÍíÓóÖöŐőÚúÜüŰűäâî";
    iconv_t cd = iconv_open("CP852", "ISO-8859-2");
    if (cd == (iconv_t)-1)
        GTEST_SKIP() << "no CP852 in iconv";
    std::string in = latin2;
    std::string out(64, '\0');
    char *ip = &in[0];
    char *op = &out[0];
    size_t il = in.size(), ol = out.size();
    // iconv advances ip and op and lowers il and ol by the bytes it takes and writes; (size_t)-1
    // means failure.
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
    iconv_close(cd);
    // ol is the room left over, so 64 - ol is the length of the converted text.
    out.resize(out.size() - ol);
    EXPECT_EQ(Convert(latin2, 2, 3), out);
}

TEST(ConvertCodeSet, SizeQueryAndSmallDestinations)
{
    const std::string two = "\xE1\xE9"; // á é in ISO-8859-2
    // A null destination with size 0 asks for the room needed: for two letters of two UTF-8 bytes
    // each the answer must be at least 5, and that size must take the whole conversion.
    int need = ConvertCodeSet(two.c_str(), nullptr, 0, 2, 4, 0);
    EXPECT_GE(need, 5);
    EXPECT_EQ(Convert(two, 2, 4, 0, (size_t)need), "\xC3\xA1\xC3\xA9");
    // For plain text the need is its length plus the terminator: "abc" needs 4; with from 5 no
    // conversion exists and the answer is 0.
    EXPECT_EQ(ConvertCodeSet("abc", nullptr, 0, 2, 2, 0), 4);
    EXPECT_EQ(ConvertCodeSet("abc", nullptr, 0, 4, 2, 0), 4);
    EXPECT_EQ(ConvertCodeSet("abc", nullptr, 0, 5, 2, 0), 0);

    struct Small { std::string src; int from, to; size_t size; std::string want; int result; };
    // Size 3 holds two bytes and the terminator; a two-byte letter needs size 3 and is not split,
    // so with size 2 nothing is written and the result is 0; size 1 holds only the terminator.
    const Small cases[] = {
        {"abc", 2, 3, 3, "ab", 2},
        {"abc", 2, 2, 3, "ab", 2},
        {"\xE1", 2, 4, 3, "\xC3\xA1", 1}, // a pair needs more than 2 bytes of room
        {"\xE1", 2, 4, 2, "", 0},
        {"a\xE1", 2, 4, 3, "a", 1},
        {"abc", 2, 3, 1, "", 0},
    };
    for (const Small &c : cases) {
        int r = -1;
        EXPECT_EQ(Convert(c.src, c.from, c.to, 0, c.size, &r), c.want) << c.src << " size " << c.size;
        EXPECT_EQ(r, c.result) << c.src << " size " << c.size;
    }
    int r = -1;
    // Size 0 with a real buffer writes not even a terminator and returns 0.
    EXPECT_EQ(Convert("abc", 2, 3, 0, 0, &r), "<untouched>");
    EXPECT_EQ(r, 0);
}

// The wrappers convert between ISO-8859-2 and OutputCodeSet: two return new text that is released
// with free, one rewrites its argument; the last byte pair of the in-place text passes unchanged,
// as in the "passes as two bytes" case above.
TEST(ConvertCodeSet, AllocatingWrappersFollowTheOutputCodeSet)
{
    int saved = OutputCodeSet;
    OutputCodeSet = 4;
    char *t = Latin2ToOutputText("\xF5");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "\xC5\x91");
    free(t);
    t = OutputToLatin2Text("\xC5\x91!");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "\xF5!");
    free(t);
    char inPlace[] = "x\xC3\xA1y\xC5\x82";
    OutputToLatin2InPlace(inPlace);
    EXPECT_STREQ(inPlace, "x\xE1y\xC5\x82");
    // With Ansel output there is no conversion: the in-place call leaves the text, and
    // ConvertToNewText returns null.
    OutputCodeSet = 5; // no conversion: the text stays
    char kept[] = "\xC3\xA1";
    OutputToLatin2InPlace(kept);
    EXPECT_STREQ(kept, "\xC3\xA1");
    EXPECT_EQ(ConvertToNewText("a", 2, 5, 0), nullptr);
    // Reached only when no ASSERT above has ended the test early.
    OutputCodeSet = saved;
}

// Utf8CharLength gives the length of a complete sequence, 0 for a byte that cannot start one
// (0x80, 0xBF, 0xF8, 0xFF), and for a cut sequence minus its full length less the continuation
// bytes found: "\xE2\x82" gives -(3 - 1) = -2.
TEST(Utf8Utilities, CharLengthCountAndWalk)
{
    struct LenCase { const char *text; int len; };
    const LenCase lens[] = {
        {"", 0}, {"a", 1}, {"\xC3\xA1", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\x80", 0}, {"\xBF", 0}, {"\xF8\x80", 0}, {"\xFF", 0},
        {"\xC3", -2}, {"\xC3z", -2}, {"\xE2", -3}, {"\xE2\x82", -2}, {"\xE2z\x82", -3},
        {"\xF0\x9F\x98", -2},
    };
    for (const LenCase &c : lens)
        EXPECT_EQ(Utf8CharLength(c.text), c.len) << testing::PrintToString(std::string(c.text));

    // Utf8CharCount counts a whole run of bytes of 0x80 and above as one: two accented letters in
    // a row count 1.
    EXPECT_EQ(Utf8CharCount("abc"), 3u);
    EXPECT_EQ(Utf8CharCount("a\xC3\xA1" "b"), 3u);
    EXPECT_EQ(Utf8CharCount("\xC3\xA1\xC3\xA9"), 1u); // one run of high bytes
    EXPECT_EQ(Utf8CharCount(""), 0u);

    // Utf8NextChar moves past a cut lead byte only up to the terminator, and does not move off a
    // continuation byte.
    const char *s = "\xE2";
    EXPECT_EQ(Utf8NextChar(s), s + 1); // never past the terminator
    s = "\xC3\xA1z";
    EXPECT_EQ(Utf8NextChar(s), s + 2);
    EXPECT_EQ(Utf8NextChar(""), Utf8NextChar("") + 0);
    s = "\x80z";
    EXPECT_EQ(Utf8NextChar(s), s);

    const char *p = "\xC3\xA1z";
    // Utf8TakeChar returns the sequence's raw bytes packed in memory order (hence the memcpy into
    // want) and moves p past them; at the terminator it returns 0, and on a cut sequence -1 with p
    // left where it was.
    int32_t v = Utf8TakeChar(&p);
    uint32_t want = 0;
    memcpy(&want, "\xC3\xA1", 2);
    EXPECT_EQ((uint32_t)v, want);
    EXPECT_EQ(*p, 'z');
    EXPECT_EQ(Utf8TakeChar(&p), 'z');
    EXPECT_EQ(Utf8TakeChar(&p), 0);
    const char *bad = "\xC3";
    EXPECT_EQ(Utf8TakeChar(&bad), -1);
    EXPECT_EQ(*bad, '\xC3');
}

// CopyTextBounded copies at most size - 1 bytes and a terminator and returns the bytes copied;
// size 0 touches nothing.
TEST(Utf8Utilities, CopyTextBounded)
{
    char buf[8];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(CopyTextBounded(buf, 0, "abc"), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(CopyTextBounded(buf, 1, "abc"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CopyTextBounded(buf, 3, "abc"), 2u);
    EXPECT_STREQ(buf, "ab");
    // buf[3] still holds '#': nothing is written after the terminator.
    EXPECT_EQ(buf[3], '#');
    EXPECT_EQ(CopyTextBounded(buf, 8, "abc"), 3u);
    EXPECT_STREQ(buf, "abc");
}

// Numbers 0 to 7 have names; any number outside them gets the name of 0.
TEST(CodeSetNames, NamesByNumber)
{
    const char *want[] = {"ismeretlen", "CWI", "ISO2", "852", "UTF8", "Ansel", "Auto", "nincs"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(CodeSetName(i), want[i]);
    EXPECT_STREQ(CodeSetName(8), "ismeretlen");
    EXPECT_STREQ(CodeSetName(-1), "ismeretlen");
}

// Environment for one detection case; restores the variables afterwards.
class EnvGuard {
public:
    // Records each variable's value, or that it was absent, so the destructor can set it back or
    // unset it.
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names))
    {
        for (const std::string &n : names_) {
            const char *v = getenv(n.c_str());
            saved_.push_back(v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
        }
    }
    ~EnvGuard()
    {
        for (size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i].first)
                setenv(names_[i].c_str(), saved_[i].second.c_str(), 1);
            else
                unsetenv(names_[i].c_str());
        }
    }
    // A null value unsets the variable, so a case can stand for one that is absent.
    void Set(const char *name, const char *value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::string> names_;
    std::vector<std::pair<bool, std::string>> saved_;
};

// A nonzero CodeSetOverride wins; otherwise LC_CTYPE, then LANG, is looked at for ".UTF-8" or
// ".utf8", giving 4, and anything else gives 2. The result is also stored in OutputCodeSet.
TEST(DetectTerminalCodeSet, FromOverrideAndLocale)
{
    struct Case { const char *lcCtype; const char *lang; int override_; int want; };
    const Case cases[] = {
        {"hu_HU.UTF-8", nullptr, 0, 4},
        {"hu_HU.utf8", "C", 0, 4},
        {"C", "hu_HU.ISO-8859-2", 0, 2},
        {nullptr, nullptr, 0, 2},
        {"C", "en_US.UTF-8", 0, 4}, // LC_CTYPE without the marker falls through to LANG
        {nullptr, "hu_HU.utf8", 0, 4},
        {"hu_HU.UTF8", nullptr, 0, 2}, // neither ".UTF-8" nor ".utf8"
        {"hu_HU.UTF-8", "hu_HU.UTF-8", 3, 3},
        {nullptr, nullptr, 1, 1},
    };
    EnvGuard env({"LC_CTYPE", "LANG"});
    int savedOverride = CodeSetOverride, savedOut = OutputCodeSet;
    for (const Case &c : cases) {
        env.Set("LC_CTYPE", c.lcCtype);
        env.Set("LANG", c.lang);
        CodeSetOverride = c.override_;
        // Cleared before each case so each detection runs and is seen to set the flag to 1.
        TerminalDetected = 0;
        EXPECT_EQ(DetectTerminalCodeSet(), c.want) << (c.lcCtype ? c.lcCtype : "-") << " / " << (c.lang ? c.lang : "-");
        EXPECT_EQ(OutputCodeSet, c.want);
        EXPECT_EQ(TerminalDetected, 1);
    }
    CodeSetOverride = savedOverride;
    OutputCodeSet = savedOut;
}

} // namespace
