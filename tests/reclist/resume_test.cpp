// Where the reader resumes behind bytes that cannot be read: at the first
// place where a record begins, whatever kind of record it is, and only
// there.  Each kind of fill in front of each kind of record is one record
// that cannot be read, and every sound record around it is read and listed
// as it is without the fill: by the reader, and by the program reading a
// file and a pipe.
#include "reader_support.h"
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fill {
    const char *name;
    std::string bytes;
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
    };
    return v;
}

struct Kind {
    const char *name;
    const char *leader;
};

// Bibliographic; a UDC-table record ("00" in leader/10-11); leader/20-23
// other than "4500".
const std::vector<Kind> &Kinds()
{
    static const std::vector<Kind> v = {
        {"Bibliographic", "00000nam  2200000   4500"},
        {"UdcTable", "00000n0   0000000   4500"},
        {"EntryMapWithoutItsLastDigits", "00000nam  2200000   45  "},
        {"EntryMapWithoutItsLastDigit", "00000nam  2200000   450 "},
        {"BlankEntryMap", "00000nam  2200000       "},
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

// Text in a field that looks like the start of a record.
const std::string kLeaderText = "00123nam  2200049   4500001000600000";

struct Mixed {
    std::string name;
    std::string bytes;  // the records with the unreadable bytes among them
    std::string sound;  // the sound records alone
    std::vector<std::string> records; // the sound records, in order
};

// A sound record, the fill and a record of the kind, a sound record.
std::vector<Mixed> FillCases()
{
    std::vector<Mixed> v;
    const std::string u1 = Record(kBook, "U1"), u3 = Record(kBook, "U3");
    for (const Fill &f : Fills())
        for (const Kind &k : Kinds()) {
            const std::string u2 = Record(k.leader, "U2");
            v.push_back({std::string(f.name) + "Before" + k.name, u1 + f.bytes + u2 + u3, u1 + u2 + u3, {u1, u2, u3}});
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

std::vector<Mixed> AllCases()
{
    std::vector<Mixed> v = FillCases();
    for (const Mixed &m : FieldCases())
        v.push_back(m);
    return v;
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
        // No length repaired (message 187).
        for (int n : StoredNumbers())
            EXPECT_NE(n, 187);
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
