// Where the reader resumes behind bytes that cannot be read: at the first
// place where a record begins, whatever kind of record it is, and only
// there.  Each kind of fill in front of each kind of record is one record
// that cannot be read, and every sound record around it is read and listed
// as it is without the fill: by the reader, and by the program reading a
// file and a pipe.
#include "reader_support.h"
#include "support/iso2709.h"
#include "support/junkbytes.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bytes in front of a record: line breaks behind the record before them,
// which are that record's own and stay in the file without stray bytes,
// and the stray bytes.
struct Fill {
    const char *name;
    std::string stray;
    std::string lineBreaks = "";
};

const std::vector<Fill> &Fills()
{
    static const std::vector<Fill> v = {
        {"Letters", "xyz"},
        {"Blanks", std::string(40, ' ')},
        {"Nuls", std::string(40, '\0')},
        {"Digit", "7"},
        {"TwoDigits", "12"},
        {"ThreeDigits", "190"},
        {"DigitsAndALetter", "0190x"},
        {"LoneTerminator", "\x1D"},
        {"LineBreaksAndALetter", "x", "\r\n"},
        {"Substitute", "\x1A"},
    };
    return v;
}

std::string Record(const char *leader, const std::string &id, const std::string &note = "")
{
    IsoRecord r(leader);
    r.control("001", id).field("245", "10", {{'a', "Cim " + id}});
    if (!note.empty())
        r.field("500", "  ", {{'a', note}});
    return r.bytes();
}

const char *const kBook = "00000nam  2200000   4500";
const char *const kUnimarc = "00000nam  2200000   450 ";
const char *const kUdcTable = "00000n0   0000000   4500";

// The record with the length field set to its length plus `delta`.
std::string LengthOff(std::string record, int delta)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05d", static_cast<int>(record.size()) + delta);
    return record.replace(0, 5, buf);
}

// The record with the leading zeros of the n bytes at `at` (one digit kept)
// turned to blanks.
void PadWithBlanks(std::string &record, size_t at, size_t n)
{
    for (size_t i = at; i + 1 < at + n && record[i] == '0'; i++)
        record[i] = ' ';
}

std::string WithTag(const std::string &tag, const std::string &id)
{
    return IsoRecord(kBook).control("001", id).field(tag, "  ", {{'a', "Mezo"}}).field("245", "10", {{'a', "Cim " + id}}).bytes();
}

// A record as a file holds it: the kinds of record whose leader differs,
// and the shapes of directory, length and fields that the field parser
// lists, each built for a record identifier.
struct Shape {
    const char *name;
    std::string (*build)(const std::string &id);
    bool repaired; // its length is repaired (message 187)
};

const std::vector<Shape> &Shapes()
{
    static const std::vector<Shape> v = {
        // Bibliographic; a UDC-table record ("00" in leader/10-11);
        // leader/20-23 other than "4500".
        {"Bibliographic", [](const std::string &id) { return Record(kBook, id); }, false},
        {"UdcTable", [](const std::string &id) { return Record(kUdcTable, id); }, false},
        {"EntryMapWithoutItsLastDigits", [](const std::string &id) { return Record("00000nam  2200000   45  ", id); },
         false},
        {"EntryMapWithoutItsLastDigit", [](const std::string &id) { return Record(kUnimarc, id); }, false},
        {"BlankEntryMap", [](const std::string &id) { return Record("00000nam  2200000       ", id); }, false},
        // Tags of other bytes than letters and digits.
        {"TagOfPunctuation", [](const std::string &id) { return WithTag("$$$", id); }, false},
        {"TagWithABlank", [](const std::string &id) { return WithTag("24 ", id); }, false},
        {"TagOfLatin2Letters", [](const std::string &id) { return WithTag("\xE9\xE9\xE9", id); }, false},
        // Numbers with blanks in front.
        {"EntryNumbersPaddedWithBlanks",
         [](const std::string &id) {
             std::string r = Record(kBook, id);
             for (size_t e = 24; r[e] != kIsoFieldEnd; e += 12) {
                 PadWithBlanks(r, e + 3, 4);
                 PadWithBlanks(r, e + 7, 5);
             }
             return r;
         },
         false},
        {"BaseAddressPaddedWithBlanks",
         [](const std::string &id) {
             std::string r = Record(kBook, id);
             PadWithBlanks(r, 12, 5);
             return r;
         },
         false},
        // UDC-table records whose terminator is not alone at their end.
        {"UdcTableTerminatorInAField",
         [](const std::string &id) {
             return IsoRecord(kUdcTable)
                 .control("001", id)
                 .field("500", "  ", {{'a', "elotte\x1D" "utana"}})
                 .field("245", "10", {{'a', "Cim " + id}})
                 .bytes();
         },
         false},
        {"UdcTableLengthOneShort", [](const std::string &id) { return LengthOff(Record(kUdcTable, id), -1); }, true},
        {"UdcTableLengthTenLong", [](const std::string &id) { return LengthOff(Record(kUdcTable, id), 10); }, true},
        // A whole record, its terminator too, quoted in a field.
        {"UdcTableQuotingARecord", [](const std::string &id) { return Record(kUdcTable, id, Record(kBook, "Q" + id)); },
         false},
    };
    return v;
}

// Text in a field that looks like the start of a record.
const std::string kLeaderText = "00123nam  2200049   4500001000600000";

struct Mixed {
    std::string name;
    std::string bytes;  // the records with the unreadable bytes among them
    std::string sound;  // the sound records alone
    std::vector<std::string> records; // the sound records, in order
    std::vector<bool> repaired = {}; // per record: its length is repaired
};

// A sound record, the fill and a record of the shape, a sound record.
std::vector<Mixed> FillCases()
{
    std::vector<Mixed> v;
    const std::string u1 = Record(kBook, "U1"), u3 = Record(kBook, "U3");
    for (const Fill &f : Fills())
        for (const Shape &k : Shapes()) {
            const std::string u2 = k.build("U2");
            v.push_back({std::string(f.name) + "Before" + k.name, u1 + f.lineBreaks + f.stray + u2 + u3,
                         u1 + f.lineBreaks + u2 + u3, {u1, u2, u3}, {false, k.repaired, false}});
        }
    return v;
}

// Leader-like text in a field: in a record whose length field gives no
// length, it is part of the record given up; in a sound record behind
// stray bytes, it is part of the record.
std::vector<Mixed> FieldCases()
{
    std::vector<Mixed> v;
    const std::string u1 = Record(kBook, "U1"), u3 = Record(kBook, "U3");
    std::string damaged = Record(kBook, "U2", kLeaderText);
    damaged.replace(0, 5, "0a123");
    v.push_back({"LeaderTextInADamagedRecord", u1 + damaged + u3, u1 + u3, {u1, u3}});
    const std::string blank = Record("00000nam  2200000       ", "U2", kLeaderText);
    v.push_back({"LeaderTextBehindStrayBytes", u1 + "xyz" + blank + u3, u1 + blank + u3, {u1, blank, u3}});
    return v;
}

// Built once: the test names are taken from it case by case.
const std::vector<Mixed> &AllCases()
{
    static const std::vector<Mixed> all = [] {
        std::vector<Mixed> v = FillCases();
        for (const Mixed &m : FieldCases())
            v.push_back(m);
        return v;
    }();
    return all;
}

class ResumeReader : public ReaderTest, public ::testing::WithParamInterface<size_t> {};

// The first record, one call for the bytes that cannot be read (no record
// current), then every other sound record whole, and the end.
TEST_P(ResumeReader, OneUnreadableStretchThenEverySoundRecord)
{
    const Mixed m = AllCases()[GetParam()];
    Open(m.bytes);
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Current(), m.records[0]);
    EmptyNoteBuffer();
    ASSERT_EQ(Read(), kIsoUnreadable);
    EXPECT_EQ(IsoRecordLength(), 0);
    for (size_t i = 1; i < m.records.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        EmptyNoteBuffer();
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(Current(), m.records[i]);
        // No length repaired (message 187) but where the record's own is
        // wrong.
        const std::vector<int> numbers = StoredNumbers();
        const bool repaired = std::find(numbers.begin(), numbers.end(), 187) != numbers.end();
        EXPECT_EQ(repaired, i < m.repaired.size() && m.repaired[i]);
    }
    EXPECT_EQ(Read(), 341);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeReader, ::testing::Range<size_t>(0, AllCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return AllCases()[i.param].name; });

std::string Replaced(std::string text, const std::string &what, const std::string &by)
{
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += by.size())
        text.replace(p, what.size(), by);
    return text;
}

// The listing of a run, the input named "IN", its totals line dropped.
std::string Listing(const std::string &path, const std::string &bytes, bool pipe, std::string *totals)
{
    ProcessOptions o = Latin2Terminal();
    if (pipe)
        o.input = bytes;
    ProcessResult r = RunProcess({RECLIST_BIN, pipe ? "/dev/stdin" : path}, o);
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::string out = Replaced(r.out, pipe ? "/dev/stdin" : path, "IN");
    const size_t t = out.find(" rekord beolvasva");
    if (t != std::string::npos) {
        const size_t from = out.rfind('\n', t);
        const size_t to = out.find('\n', t);
        *totals = out.substr(from + 1, to - from - 1);
        out.erase(from + 1, to - from);
    }
    return out;
}

class ResumeRun : public ::testing::TestWithParam<size_t> {};

// The program lists one "*** 2. rekord" for the bytes that cannot be read,
// and around it every sound record exactly as the file without those bytes
// lists it; the totals count the bytes as one record.
TEST_P(ResumeRun, OneRecordForTheBytesEverySoundRecordListed)
{
    const Mixed m = AllCases()[GetParam()];
    TempDir d;
    const std::string mixedPath = d.write("mixed.iso", m.bytes);
    const std::string soundPath = d.write("sound.iso", m.sound);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        std::string soundTotals, mixedTotals;
        const std::string sound = Listing(soundPath, m.sound, pipe, &soundTotals);
        std::string mixed = Listing(mixedPath, m.bytes, pipe, &mixedTotals);
        // The block of the bytes that cannot be read: its line and the
        // messages of the reading, up to the empty line behind them.
        const size_t star = mixed.find("*** 2. rekord\n");
        ASSERT_NE(star, std::string::npos) << mixed;
        const size_t end = mixed.find("\n\n", star);
        ASSERT_NE(end, std::string::npos);
        const std::string block = mixed.substr(star, end + 2 - star);
        mixed.erase(star, end + 2 - star);
        EXPECT_EQ(mixed.find("***"), std::string::npos) << mixed;
        EXPECT_EQ(block.find("BB:"), std::string::npos) << block;
        // Behind the block the records are numbered one on.
        EXPECT_EQ(mixed, sound);
        EXPECT_EQ(mixedTotals.substr(0, 20),
                  "  " + std::to_string(m.records.size() + 1) + " rekord beolvasva");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeRun, ::testing::Range<size_t>(0, AllCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return AllCases()[i.param].name; });

} // namespace

namespace {

// A record right behind the previous one whose declared length is wrong,
// of each kind, with a whole record quoted in its 500 (that record's
// terminator replaced) or plain text there: it is repaired as a record
// (message 187), never cut at the record it quotes.
struct Damaged {
    std::string name;
    std::string record; // as the file holds it
};

std::vector<Damaged> MakeDamagedCases()
{
    const struct {
        const char *name;
        const char *leader;
    } kinds[] = {{"Marc21", kBook}, {"Unimarc", kUnimarc}, {"UdcTable", kUdcTable}};
    std::string quoted = Record(kBook, "E");
    quoted.back() = '.';
    std::vector<Damaged> v;
    for (const auto &k : kinds)
        for (int delta : {-10, -1, 1, 10})
            for (bool quote : {true, false}) {
                const std::string whole = Record(k.leader, "D", quote ? quoted : std::string("Megjegyzes"));
                v.push_back({std::string(k.name) + (delta < 0 ? "Short" : "Long") + std::to_string(delta < 0 ? -delta : delta) +
                                 (quote ? "QuotingARecord" : "WithText"),
                             LengthOff(whole, delta)});
            }
    return v;
}

// Built once: the test names are taken from it case by case.
const std::vector<Damaged> &DamagedCases()
{
    static const std::vector<Damaged> all = MakeDamagedCases();
    return all;
}

class RepairedRecord : public ReaderTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RepairedRecord, IsReadWholeAndTheRecordsBehindIt)
{
    const Damaged c = DamagedCases()[GetParam()];
    const std::string s1 = Record(kBook, "S1"), s2 = Record(kBook, "S2"), s3 = Record(kBook, "S3");
    Open(s1 + c.record + s2 + s3);
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Current(), s1);
    EmptyNoteBuffer();
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Current(), c.record);
    const std::vector<int> numbers = StoredNumbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 187), numbers.end());
    for (const std::string &r : {s2, s3}) {
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(Current(), r);
    }
    EXPECT_EQ(Read(), 341);
}

// The program lists the four records, the damaged one with its repair, and
// none that it quotes.
TEST_P(RepairedRecord, IsListedWithItsRepair)
{
    const Damaged c = DamagedCases()[GetParam()];
    TempDir d;
    const std::string bytes = Record(kBook, "S1") + c.record + Record(kBook, "S2") + Record(kBook, "S3");
    const std::string path = d.write("in.iso", bytes);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        std::string totals;
        const std::string listing = Listing(path, bytes, pipe, &totals);
        EXPECT_EQ(listing.find("***"), std::string::npos) << listing;
        EXPECT_NE(listing.find("BB:"), std::string::npos) << listing;
        EXPECT_EQ(listing.find(" 001 'E'"), std::string::npos) << listing;
        size_t at = 0;
        for (const char *id : {" 001 'S1'", " 001 'D'", " 001 'S2'", " 001 'S3'"}) {
            at = listing.find(id, at);
            EXPECT_NE(at, std::string::npos) << id << "\n" << listing;
        }
        EXPECT_EQ(totals.substr(0, 20), "  4 rekord beolvasva");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairedRecord, ::testing::Range<size_t>(0, DamagedCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) { return DamagedCases()[i.param].name; });

// Random bytes of the kinds a record is made of (digits, the separators,
// NUL, CR, LF, letters): no record begins among them, so the program lists
// no field, whatever it passes over.
TEST(ResumeRandomBytes, TwentyMegabytesListNoField)
{
    const std::string bytes = JunkBytes(JunkKind::RandomMixed, 20u << 20, 12345);
    TempDir d;
    const std::string path = d.write("random.bin", bytes);
    ProcessResult r = RunProcess({RECLIST_BIN, path}, Latin2Terminal());
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_NE(r.out.find(" rekord beolvasva"), std::string::npos) << r.out.substr(0, 2000);
    size_t stars = 0;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        // A field line: " TAG 'text'", or "   $a text" for a subfield.
        EXPECT_FALSE(line.size() > 5 && line[0] == ' ' && line[1] != ' ' && line[4] == ' ' && line[5] == '\'') << line;
        EXPECT_NE(line.compare(0, 4, "   $"), 0) << line;
        stars += line.compare(0, 4, "*** ") == 0;
        at = end + 1;
    }
    EXPECT_GT(stars, 0u);
}

} // namespace
