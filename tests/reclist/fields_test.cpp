// The field parser: leader repairs, directory, fields split in place into
// occurrences and subfields, bounds against the record's real length, and
// punctuation stripping.
#include "reader_support.h"
#include "reclist/scan.h"
#include "support/iso2709.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Text(const char *p, int n)
{
    return std::string(p, static_cast<size_t>(n));
}

std::string SubText(int tag, int occ, char code, int n = 0)
{
    Subfield *s = FindSubfield(tag, occ, code, n);
    return s ? Text(s->text, s->length) : std::string("<none>");
}

class FieldsTest : public ReaderTest {
protected:
    int Parse(const std::string &bytes, int maxOcc = 20000)
    {
        int r = Load(bytes);
        EXPECT_EQ(r, 0);
        EmptyNoteBuffer();
        return ProcFields(maxOcc, 0, &udc_);
    }
    int udc_ = -1;
};

TEST_F(FieldsTest, SplitsFieldsOccurrencesAndSubfields)
{
    std::string rec = IsoRecord()
                          .control("001", "123")
                          .field("245", "10", {{'a', "Cím"}, {'b', "alcím"}, {'c', "Szerző"}})
                          .field("650", " 4", {{'a', "Első"}})
                          .field("650", " 4", {{'a', "Második"}, {'x', "al"}})
                          .bytes();
    ASSERT_EQ(Parse(rec), 0);
    EXPECT_EQ(StoredNumbers(), std::vector<int>{});
    EXPECT_EQ(udc_, 0);
    ASSERT_EQ(FieldCount, 3);
    FieldEntry *f1 = FindField(1);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(Text(f1->occurrences[0].text, f1->occurrences[0].length), "123");
    EXPECT_EQ(f1->occurrences[0].subfieldCount, 0);
    FieldEntry *f245 = FindField(245);
    ASSERT_NE(f245, nullptr);
    EXPECT_EQ(Text(f245->occurrences[0].text, f245->occurrences[0].length), "10");
    EXPECT_EQ(SubText(245, 0, 'a'), "Cím");
    EXPECT_EQ(SubText(245, 0, 'b'), "alcím");
    EXPECT_EQ(SubText(245, 0, 'c'), "Szerző");
    FieldEntry *f650 = FindField(650);
    ASSERT_NE(f650, nullptr);
    EXPECT_EQ(f650->occurrenceCount, 2);
    EXPECT_EQ(SubText(650, 0, 'a'), "Első");
    EXPECT_EQ(SubText(650, 1, 'a'), "Második");
    EXPECT_EQ(SubText(650, 1, 'x'), "al");
    // Nothing is copied: texts point into the record, which is unchanged.
    EXPECT_EQ(Current(), rec);
    EXPECT_TRUE(FindSubfield(650, 1, 'a', 0)->text > IsoRecordStart());
    EXPECT_EQ(FindField(700), nullptr);
}

TEST_F(FieldsTest, LookupsOutsideTheTableGiveNothing)
{
    ASSERT_EQ(Parse(IsoRecord().field("245", "10", {{'a', "A"}, {'a', "B"}}).bytes()), 0);
    EXPECT_EQ(SubText(245, 0, 'a', 1), "B");
    EXPECT_EQ(FindSubfield(245, 0, 'a', 2), nullptr);
    EXPECT_EQ(FindSubfield(245, 1, 'a', 0), nullptr);
    EXPECT_EQ(FindSubfield(245, -1, 'a', 0), nullptr);
    EXPECT_EQ(FindSubfield(245, 0, 'a', -1), nullptr);
    EXPECT_EQ(FindSubfield(246, 0, 'a', 0), nullptr);
}

TEST_F(FieldsTest, SeparatedOccurrencesMakeTwoEntries)
{
    std::string rec = IsoRecord()
                          .field("650", " 4", {{'a', "Egy"}})
                          .field("651", " 4", {{'a', "Hely"}})
                          .field("650", " 4", {{'a', "Kettő"}})
                          .bytes();
    ASSERT_EQ(Parse(rec), 0);
    ASSERT_EQ(FieldCount, 3);
    EXPECT_EQ(FieldTable[0].tag, 650);
    EXPECT_EQ(FieldTable[2].tag, 650);
    EXPECT_EQ(FindField(650), &FieldTable[0]);
    EXPECT_EQ(FindField(650)->occurrenceCount, 1);
    EXPECT_EQ(SubText(650, 0, 'a'), "Egy");
    EXPECT_EQ(FindSubfield(650, 1, 'a', 0), nullptr);
}

TEST_F(FieldsTest, DoubledSeparators)
{
    std::string body = std::string("10") + "\x1F" "a" "\x1F\x1F" "bX";
    ASSERT_EQ(Parse(IsoRecord().raw("245", body).bytes()), 0);
    EXPECT_EQ(StoredNumbers(), std::vector<int>{176});
    FieldOccurrence &o = FindField(245)->occurrences[0];
    EXPECT_EQ(Text(o.text, o.length), "10");
    ASSERT_EQ(o.subfieldCount, 2);
    EXPECT_EQ(o.subfields[0].code, 'a');
    EXPECT_EQ(o.subfields[0].length, 0);
    EXPECT_EQ(o.subfields[1].code, 'b');
    EXPECT_EQ(Text(o.subfields[1].text, o.subfields[1].length), "X");

    // A doubled field terminator inside the field and a delimiter right
    // before the terminator (code 0, empty text).
    std::string body2 = std::string("10") + "\x1F" "aY" "\x1E\x1E" "\x1F";
    ASSERT_EQ(Parse(IsoRecord().raw("246", body2).bytes()), 0);
    EXPECT_EQ(StoredNumbers(), std::vector<int>{177});
    FieldOccurrence &p = FindField(246)->occurrences[0];
    ASSERT_GE(p.subfieldCount, 1);
    EXPECT_EQ(Text(p.subfields[0].text, p.subfields[0].length), "Y");
}

struct LeaderCase {
    const char *name;
    int pos;                    // leader bytes replaced from here
    const char *bytes;
    int udc;                    // expected UdcLeaderFlag
    std::vector<int> notes;
    const char *after;          // leader bytes 10..11 and 20..23 afterwards
};

TEST_F(FieldsTest, LeaderRepairs)
{
    const LeaderCase cases[] = {
        {"Regular", 10, "22", 0, {}, "224500"},
        {"UdcTable", 10, "00", 1, {}, "004500"},
        {"WrongIndicatorCount", 10, "23", 0, {178}, "224500"},
        {"WrongEntryMap", 20, "3210", 0, {179}, "224500"},
    };
    for (const LeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        IsoRecord r;
        r.field("245", "10", {{'a', "Cím"}});
        std::string rec = r.bytes();
        rec.replace(static_cast<size_t>(c.pos), std::strlen(c.bytes), c.bytes);
        ASSERT_EQ(Parse(rec), 0);
        EXPECT_EQ(udc_, c.udc);
        EXPECT_EQ(StoredNumbers(), c.notes);
        EXPECT_EQ(std::string(LeaderPointer + 10, 2) + std::string(LeaderPointer + 20, 4), c.after);
    }
}

TEST_F(FieldsTest, LeaderMessageShowsTheBytesFound)
{
    std::string rec = IsoRecord().field("245", "10", {{'a', "C"}}).bytes();
    rec.replace(10, 2, "23");
    ASSERT_EQ(Parse(rec), 0);
    EXPECT_EQ(StoredMessages(), std::vector<std::string>{
                                    "#HM1-Hiba B2: Indikátorhossz: 2 helyett '2', almezőazonosító hossz: 2 helyett '3'"});
}

struct DirectoryCase {
    const char *name;
    std::string bytes;
    int code;
    std::vector<int> notes;
    int fields;                 // FieldCount afterwards
};

// Replaces `n` bytes at `pos` of the record.
std::string Patch(std::string s, size_t pos, const std::string &with)
{
    s.replace(pos, with.size(), with);
    return s;
}

TEST_F(FieldsTest, DirectoryAndBaseAddress)
{
    IsoRecord one;
    one.field("245", "10", {{'a', "Cím"}});
    const std::string r1 = one.bytes();                 // base address 37
    IsoRecord two;
    two.field("245", "10", {{'a', "Cím"}}).field("650", " 4", {{'a', "Tárgy"}});
    const std::string r2 = two.bytes();                 // base address 49
    const std::string noFields = IsoRecord().bytes();   // byte 24 is 0x1E

    const DirectoryCase cases[] = {
        {"OneEntry", r1, 0, {}, 1},
        {"NoFields", noFields, 0, {}, 0},
        {"BaseNotOnEntryBoundary", Patch(r1, 12, "00038"), 349, {196}, 0},
        {"BaseZero", Patch(r1, 12, "00000"), 349, {195, 196}, 0},
        {"BaseNotDigits", Patch(r1, 12, "0x037"), 349, {189, 195, 196}, 0},
        {"BaseWithLeadingBlanks", Patch(r1, 12, "  037"), 0, {189, 189}, 1},
        {"BaseBelowLeader", Patch(r1, 12, "00013"), 350, {197}, 0},
        {"BaseBeyondRecord", Patch(r1, 12, "01201"), 349, {196}, 0},
        {"DirectoryNotEnded", Patch(r1, 36, "6"), 350, {197}, 1},
        {"FieldTooShort", Patch(r1, 27, "0001"), 338, {182}, 0},
        {"FieldLengthZero", Patch(r1, 27, "0000"), 338, {195, 182}, 0},
        {"FieldTooLong", Patch(r1, 27, "9999"), 0, {196}, 1},
        {"TagNotDigits", Patch(r1, 24, "2x5"), 0, {189}, 1},
        {"StartNotDigits", Patch(r1, 31, "0000x"), 0, {189}, 1},
        // A start beyond the record: the field is skipped, the rest parsed.
        {"FieldStartsBeyondRecord", Patch(r2, 31, "09000"), 0, {196}, 1},
        // A length reaching past the record: the field ends at the record's end.
        {"FieldRunsPastRecord", Patch(r2, 39, "0900"), 0, {196}, 2},
    };
    for (const DirectoryCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EXPECT_EQ(Parse(c.bytes), c.code);
        EXPECT_EQ(StoredNumbers(), c.notes);
        EXPECT_EQ(FieldCount, c.fields);
    }
}

TEST_F(FieldsTest, SkippedFieldLeavesOthersIntact)
{
    std::string rec = IsoRecord()
                          .field("245", "10", {{'a', "Cím"}})
                          .field("650", " 4", {{'a', "Tárgy"}})
                          .field("700", "1 ", {{'a', "Név"}})
                          .bytes();
    rec.replace(12 * 1 + 24 + 7, 5, "50000"); // 650 starts far beyond the record
    ASSERT_EQ(Parse(rec), 0);
    EXPECT_EQ(SubText(245, 0, 'a'), "Cím");
    EXPECT_EQ(FindField(650), nullptr);
    EXPECT_EQ(SubText(700, 0, 'a'), "Név");
}

TEST_F(FieldsTest, FieldClippedAtRecordEnd)
{
    std::string rec = IsoRecord().field("245", "10", {{'a', "Cím"}}).field("650", " 4", {{'a', "Tárgy"}}).bytes();
    rec.replace(24 + 12 + 3, 4, "5000");
    ASSERT_EQ(Parse(rec), 0);
    // The text ends at the field terminator, before the record terminator.
    EXPECT_EQ(SubText(650, 0, 'a'), "Tárgy");
    EXPECT_EQ(Current().back(), '\x1D');
}

TEST_F(FieldsTest, FieldLengthLimit)
{
    IsoRecord r;
    r.raw("500", std::string("  ") + "\x1F" "a" + std::string(20500, 'x'));
    std::string rec = r.bytes();
    rec.replace(24 + 3, 4, "0000");
    // The 4-digit directory length cannot say 20481 or more; a shorter
    // field still parses.
    EXPECT_EQ(Parse(rec), 338);
}

TEST_F(FieldsTest, TooManyOccurrences)
{
    IsoRecord r;
    for (int i = 0; i < 4; i++)
        r.field("650", " 4", {{'a', "T"}});
    r.field("700", "1 ", {{'a', "N"}});
    ASSERT_EQ(Parse(r.bytes(), 3), 0);
    EXPECT_EQ(StoredNumbers(), std::vector<int>{185});
    EXPECT_EQ(FieldCount, 1);
    EXPECT_EQ(FindField(650)->occurrenceCount, 4);
    EXPECT_EQ(FindField(700), nullptr);
}

TEST_F(FieldsTest, StrayFieldTerminatorShiftsLaterFields)
{
    // A 0x1E in front of the second field's data moves it one byte on.
    IsoRecord r;
    r.field("245", "10", {{'a', "Cím"}}).raw("650", std::string("\x1E") + " 4" + "\x1F" "aTárgy");
    std::string rec = r.bytes();
    // The directory still gives the field's length without the stray byte.
    std::string len = rec.substr(24 + 12 + 3, 4);
    int n = std::stoi(len) - 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    rec.replace(24 + 12 + 3, 4, buf);
    ASSERT_EQ(Parse(rec), 0);
    EXPECT_EQ(StoredNumbers(), std::vector<int>{186});
    EXPECT_EQ(SubText(650, 0, 'a'), "Tárgy");
}

TEST_F(FieldsTest, ReleaseResetsTheTable)
{
    ASSERT_EQ(Parse(IsoRecord().field("245", "10", {{'a', "Cím"}}).bytes()), 0);
    ASSERT_EQ(FieldCount, 1);
    EXPECT_EQ(ProcFields(20000, 1, nullptr), 0);
    EXPECT_EQ(FieldCount, 0);
    EXPECT_EQ(FindField(245), nullptr);
}

TEST(TerminateSubfield, WritesAndRestoresTheByte)
{
    char buf[] = "abc|def";
    char saved = TerminateSubfield(buf, 3, 0);
    EXPECT_EQ(saved, '|');
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(TerminateSubfield(buf, 3, saved), 0);
    EXPECT_STREQ(buf, "abc|def");
}

struct PunctCase {
    int tag;
    char code;
    const char *in;
    const char *out;
};

TEST(StripPunctuation, CutsStoredPunctuation)
{
    const PunctCase cases[] = {
        {245, 'a', "Cím /", "Cím"},
        {245, 'b', "alcím : ", "alcím"},
        {650, 'a', "(Történelem)", "Történelem"},
        {650, 'a', "Magyar (nép).", "Magyar (nép)"},
        {260, 'b', "Kiadó,", "Kiadó"},
        {260, 'c', "1990.", "1990."},          // no row: only an unmatched ')' is cut
        {500, 'a', "Megjegyzés)", "Megjegyzés"},
        {600, 'd', "1900- ", "1900-"},
        {300, 'a', "123 p. ;", "123 p."},
        {245, 'a', " ./", ""},                 // cutting stops at the text's start
        {100, 'a', "  Név", "Név"},            // leading blanks skipped
    };
    PunctuationStrip = 1;
    for (const PunctCase &c : cases) {
        SCOPED_TRACE(c.in);
        std::string buf = c.in;
        buf.push_back('\0');
        char *r = StripPunctuation(c.tag, c.code, &buf[0]);
        EXPECT_STREQ(r, c.out);
        EXPECT_GE(r, &buf[0]);
    }
    PunctuationStrip = 0;
    char plain[] = "Cím /";
    EXPECT_STREQ(StripPunctuation(245, 'a', plain), "Cím /");
}

TEST_F(FieldsTest, PunctuationStrippedInThRecord)
{
    PunctuationStrip = 1;
    ASSERT_EQ(Parse(IsoRecord().field("245", "10", {{'a', "Cím /"}, {'c', "Szerző."}}).bytes()), 0);
    EXPECT_EQ(SubText(245, 0, 'a'), "Cím");
    EXPECT_EQ(SubText(245, 0, 'c'), "Szerző");
    // The record itself holds the cut: zero bytes where the signs stood.
    EXPECT_EQ(Current().find("Cím /"), std::string::npos);
}

} // namespace

namespace {

// The sample file of the demo: whole HUNMARC records in code page 852 that
// the reader and the parser take without a single message.
TEST_F(FieldsTest, SampleFileIsCleanCp852Hunmarc)
{
    Open(ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/samples/hunmarc.iso"));
    int records = 0;
    std::vector<std::string> titles;
    while (Read() == 0) {
        records++;
        SCOPED_TRACE(records);
        int udc = -1;
        EXPECT_EQ(ProcFields(20000, 0, &udc), 0);
        EXPECT_EQ(udc, 0);
        EXPECT_EQ(StoredNumbers(), std::vector<int>{});
        EmptyNoteBuffer();
        Subfield *t = FindSubfield(245, 0, 'a', 0);
        titles.push_back(t ? Text(t->text, t->length) : "");
    }
    EXPECT_EQ(records, 5);
    ASSERT_EQ(titles.size(), 5u);
    // "János vitéz :" and "Édes Anna :" in code page 852.
    EXPECT_EQ(titles[1], "J\xA0nos vit\x82z :");
    EXPECT_EQ(titles[2], "\x90" "des Anna :");
}

} // namespace

// The separator scans, eight bytes at a time and then byte by byte: every
// position of the first hit within and behind a word, with bytes that come
// close to a separator (0x1D, 0x3E, 0x9F, 0x01) before it and a second hit
// behind it that must not be taken.
TEST(SeparatorScan, FirstSeparatorOrZeroAtEveryPosition)
{
    const unsigned char hits[] = {0x1E, 0x1F, 0x00};
    for (unsigned char hit : hits) {
        for (size_t at = 0; at < 20; ++at) {
            for (size_t size = at; size <= 21; ++size) {
                std::string text(size, 'a');
                for (size_t i = 0; i < at; ++i)
                    text[i] = "\x1D\x3E\x9F\x01"[i % 4];
                if (at < size)
                    text[at] = static_cast<char>(hit);
                if (at + 1 < size)
                    text[at + 1] = '\x1F';
                const char *b = text.data();
                const char *e = b + size;
                const size_t want = at < size ? at : size;
                EXPECT_EQ(static_cast<size_t>(FindSeparatorOrZero(b, e) - b), want)
                    << "hit " << int(hit) << " at " << at << " size " << size;
                const size_t wantSep = hit == 0 ? (at + 1 < size ? at + 1 : size) : want;
                EXPECT_EQ(static_cast<size_t>(FindSeparator(b, e) - b), wantSep)
                    << "hit " << int(hit) << " at " << at << " size " << size;
            }
        }
    }
}

// A directory entry is read in one go only when all twelve bytes are digits;
// a byte next to the digits (or one that differs from a digit only in the
// high bits) anywhere sends it to the byte-wise reader.
TEST(SeparatorScan, DigitEntryOnlyOfTwelveDigits)
{
    int tag = -1;
    long length = -1, start = -1;
    ASSERT_TRUE(ReadDigitEntry("245012300987", &tag, &length, &start));
    EXPECT_EQ(tag, 245);
    EXPECT_EQ(length, 123);
    EXPECT_EQ(start, 987);
    ASSERT_TRUE(ReadDigitEntry("999999999999", &tag, &length, &start));
    EXPECT_EQ(tag, 999);
    EXPECT_EQ(length, 9999);
    EXPECT_EQ(start, 99999);
    const char nonDigits[] = {'/', ':', ' ', '?', '\xB5', '\x70', '\x00'};
    for (int at = 0; at < 12; ++at) {
        for (char c : nonDigits) {
            char entry[13] = "000000000000";
            entry[at] = c;
            EXPECT_FALSE(ReadDigitEntry(entry, &tag, &length, &start)) << "byte " << int(c) << " at " << at;
        }
    }
}
