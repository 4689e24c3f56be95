// The ISO 2709 reader: record boundaries, repaired lengths and line breaks,
// the sliding window and the failure codes, on files built byte by byte.
#include "reader_support.h"
#include "common/options.h"
#include "support/iso2709.h"

#include <string>
#include <vector>

namespace {

// A valid record of exactly `size` bytes (at least 40), its text made of
// `fill` characters spread over fields of at most 5000 bytes.
std::string SizedRecord(size_t size, char fill = 'x')
{
    size_t k = size / 5000 + 1;
    size_t data = size - 26 - 13 * k;
    IsoRecord r;
    for (size_t i = 0; i < k; i++) {
        size_t part = data / k + (i < data % k ? 1 : 0);
        r.raw("500", std::string(part, fill));
    }
    std::string b = r.bytes();
    EXPECT_EQ(b.size(), size);
    return b;
}

std::string Simple(const std::string &title)
{
    return IsoRecord().control("001", "id").field("245", "10", {{'a', title}}).bytes();
}

struct ReadStep {
    int code;
    size_t length;           // expected current record length when code is 0
    std::vector<int> notes;  // message numbers stored by this call
};

struct ReaderCase {
    const char *name;
    std::string bytes;
    std::vector<ReadStep> steps;
};

class ReaderCases : public ReaderTest, public ::testing::WithParamInterface<int> {};

std::vector<ReaderCase> MakeCases()
{
    std::vector<ReaderCase> v;
    std::string a = Simple("Cim");
    std::string b = Simple("Masik cim");

    v.push_back({"EmptyFile", "", {{341, 0, {}}}});
    v.push_back({"TwoRecords", a + b, {{0, a.size(), {}}, {0, b.size(), {}}, {341, 0, {}}}});
    v.push_back({"CrLfBehindRecord", a + "\r\n" + b,
                 {{0, a.size(), {192, 192}}, {0, b.size(), {}}, {341, 0, {}}}});
    v.push_back({"LineBreaksInFront", "\r\n" + a, {{0, a.size(), {188, 188}}, {341, 0, {}}}});

    // Declared 1000, terminator at 899: repaired to 900 and the next record
    // follows at byte 900.
    std::string overFirst = SizedRecord(900);
    overFirst.replace(0, 5, "01000");
    v.push_back({"OverDeclaredLength", overFirst + SizedRecord(300),
                 {{0, 900, {190, 187}}, {0, 300, {}}, {341, 0, {}}}});

    // Declared shorter than the record: the terminator found further on.
    std::string under = SizedRecord(400);
    under.replace(0, 5, "00350");
    v.push_back({"UnderDeclaredLength", under, {{0, 400, {190, 187}}, {341, 0, {}}}});

    // A length field that gives no length: the record is passed over up
    // to its terminator, and the record behind it is read.
    std::string bad = a;
    bad.replace(0, 5, "00a12");
    v.push_back({"NonDigitInLength", bad, {{342, 0, {189, 195, 193}}, {341, 0, {}}}});

    std::string tiny = a;
    tiny.replace(0, 5, "00010");
    v.push_back({"LengthBelowLeader", tiny, {{342, 0, {193}}, {341, 0, {}}}});

    // The same records between sound ones: the first met as the window is
    // filled, the second, whose length field gives no number, in the
    // window's last bytes at the end of the file.  Line breaks behind a
    // damaged record are its own.
    v.push_back({"DamagedRecordsBetweenSoundOnes", tiny + "\r\n" + a + bad + b,
                 {{342, 0, {193, 192, 192}}, {0, a.size(), {}}, {342, 0, {189, 195, 193}}, {0, b.size(), {}},
                  {341, 0, {}}}});

    // No terminator within twice the declared length: passed over up to the
    // next terminator, which here ends the long record behind it.
    std::string lost = a;
    lost.back() = 'x';
    v.push_back({"NoTerminatorBetweenRecords", a + lost + SizedRecord(400) + b,
                 {{0, a.size(), {}}, {342, 0, {190, 191}}, {0, b.size(), {}}, {341, 0, {}}}});

    // Stray bytes between records, which cannot begin a record: passed over
    // up to the leader of the record behind them, which is read.
    const std::vector<int> fiveNonDigits{189, 189, 189, 189, 189, 195, 193};
    const struct {
        const char *name;
        std::string bytes;
        std::vector<int> notes;
    } strays[] = {
        {"StrayLettersBetweenRecords", "abc", {189, 189, 189, 195, 193}},
        {"StrayNulsBetweenRecords", std::string(7, '\0'), fiveNonDigits},
        {"StrayBlanksBetweenRecords", std::string(40, ' '), fiveNonDigits},
        {"StrayFieldTerminatorBetweenRecords", "\x1E", {189, 195, 193}},
        {"StrayBytesAndLineBreaksBetweenRecords", "ab\r\n", {189, 189, 189, 189, 195, 193}},
    };
    for (const auto &x : strays)
        v.push_back({x.name, a + x.bytes + b + x.bytes + a,
                     {{0, a.size(), {}}, {342, 0, x.notes}, {0, b.size(), {}}, {342, 0, x.notes}, {0, a.size(), {}},
                      {341, 0, {}}}});
    // A terminator among the stray bytes ends them there, as before: the
    // record behind is read.
    v.push_back({"StrayBytesWithATerminator", a + "ab\x1D" + b,
                 {{0, a.size(), {}}, {342, 0, {189, 189, 189, 195, 193}}, {0, b.size(), {}}, {341, 0, {}}}});

    // A damaged record longer than the window: its terminator is found in
    // the next window.
    std::string longBad = SizedRecord(70000);
    longBad.replace(0, 5, "0x000");
    v.push_back({"DamagedRecordLongerThanTheWindow", longBad + b,
                 {{342, 0, {189, 195, 193}}, {0, b.size(), {}}, {341, 0, {}}}});

    // No terminator behind a damaged record: the end of the file cuts it
    // short, with the same message whether it is met as the window is
    // filled or in its last bytes.
    v.push_back({"DamagedRecordAtTheEnd", "00a12" + std::string(40, 'x'), {{339, 0, {181}}, {341, 0, {}}}});
    v.push_back({"DamagedRecordAtTheEndOfTheWindow", a + "00a12" + std::string(40, 'x'),
                 {{0, a.size(), {}}, {339, 0, {181}}}});

    // A length beyond the end of the file, with the terminator there: the
    // length is repaired, in the window's last bytes as in its first.
    std::string huge = a;
    huge.replace(0, 5, "60000");
    v.push_back({"LengthBeyondTheFile", huge, {{0, a.size(), {194, 190, 187}}, {341, 0, {}}}});
    std::string over = SizedRecord(900);
    over.replace(0, 5, "01000");
    v.push_back({"OverDeclaredAtTheEnd", a + over + SizedRecord(50),
                 {{0, a.size(), {}}, {0, 900, {190, 187}}, {0, 50, {}}, {341, 0, {}}}});

    // Records longer than the window, up to the longest that five digits
    // can declare, each with a record behind it.
    v.push_back({"JustUnderTheWindow", SizedRecord(57343) + a, {{0, 57343, {194}}, {0, a.size(), {}}, {341, 0, {}}}});
    v.push_back({"JustOverTheWindow", a + SizedRecord(57345) + b,
                 {{0, a.size(), {}}, {0, 57345, {194}}, {0, b.size(), {}}, {341, 0, {}}}});
    v.push_back({"LongestRecord", SizedRecord(99999) + SizedRecord(99999, 'y') + a,
                 {{0, 99999, {194}}, {0, 99999, {194}}, {0, a.size(), {}}, {341, 0, {}}}});
    v.push_back({"WholeWindowRecordBehindLineBreaks", "\r\n" + SizedRecord(57344) + a,
                 {{0, 57344, {188, 188, 194}}, {0, a.size(), {}}, {341, 0, {}}}});

    // The length is read from exactly five bytes: a digit in leader/5 must
    // not lengthen it.
    std::string digit5 = a;
    digit5[5] = '9';
    v.push_back({"DigitBehindLengthField", digit5, {{0, a.size(), {}}, {341, 0, {}}}});

    std::string noEnd = a;
    noEnd.back() = 'x';
    v.push_back({"NoTerminatorAtAll", noEnd, {{340, 0, {190, 191}}}});

    // The file ends inside the second record.
    v.push_back({"TruncatedSecondRecord", a + b.substr(0, 40), {{0, a.size(), {}}, {339, 0, {181}}}});
    v.push_back({"TruncatedBeforeLength", a + "001", {{0, a.size(), {}}, {339, 0, {181}}}});

    // A record repaired to fill the whole read buffer: the line breaks
    // behind it, which the buffer has no room for, are still its own.
    std::string whole = IsoBookOfSize(kIsoBufferSize, "w");
    whole.replace(0, 5, "60000");
    v.push_back({"LineBreaksBehindARecordFillingTheBuffer", whole + "\r\n\r\n" + a,
                 {{0, kIsoBufferSize, {194, 190, 187, 192, 192, 192, 192}}, {0, a.size(), {}}, {341, 0, {}}}});

    v.push_back({"LargeRecordIsInformation", SizedRecord(30720), {{0, 30720, {194}}, {341, 0, {}}}});
    v.push_back({"WholeWindowRecord", SizedRecord(57344), {{0, 57344, {194}}, {341, 0, {}}}});
    return v;
}

// Built once: the test names are taken from it case by case.
const std::vector<ReaderCase> &Cases()
{
    static const std::vector<ReaderCase> all = MakeCases();
    return all;
}

TEST_P(ReaderCases, Steps)
{
    const ReaderCase c = Cases()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    Open(c.bytes);
    for (size_t i = 0; i < c.steps.size(); i++) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EmptyNoteBuffer();
        const ReadStep &s = c.steps[i];
        ASSERT_EQ(Read(), s.code);
        EXPECT_EQ(StoredNumbers(), s.notes);
        if (s.code == 0) {
            EXPECT_EQ(static_cast<size_t>(IsoRecordLength()), s.length);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderCases, ::testing::Range(0, static_cast<int>(Cases().size())),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(Cases()[static_cast<size_t>(i.param)].name);
                         });

TEST_F(ReaderTest, RepairedLengthMessagesCarryBothLengths)
{
    std::string over = SizedRecord(900);
    over.replace(0, 5, "01000");
    ASSERT_EQ(Load(over), 0);
    std::vector<std::string> m = StoredMessages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "#HM1-Hiba BB: a tényleges rekordhossz (900) eltér a névlegestől (1000)");
}

// Records of many sizes, so that records cross the window boundary in every
// way: each comes back whole and unchanged, and then the end of file.
TEST_F(ReaderTest, SlidingWindowReturnsEveryRecordUnchanged)
{
    std::vector<std::string> recs;
    std::string file;
    size_t size = 41;
    for (int i = 0; file.size() < 4 * kIsoWindow; i++) {
        size = 41 + (size * 7919 + 13) % 20000;
        recs.push_back(SizedRecord(size, static_cast<char>('a' + i % 26)));
        file += recs.back();
        if (i % 5 == 0)
            file += "\r\n";
    }
    Open(file);
    for (size_t i = 0; i < recs.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        ASSERT_EQ(Read(), 0);
        ASSERT_EQ(Current(), recs[i]);
    }
    EXPECT_EQ(Read(), 341);
}

// The reader's count of the bytes it has read is the input stream's
// position after every call, whether a record fits the window or the
// window is slid and filled again, behind line breaks, at a damaged or
// truncated record and at the end; a second file starts from nought.
TEST_F(ReaderTest, InputReadIsTheStreamsPosition)
{
    std::string file;
    size_t size = 41;
    for (int i = 0; file.size() < 3 * kIsoWindow; i++) {
        size = 41 + (size * 7919 + 13) % 20000;
        file += SizedRecord(size, static_cast<char>('a' + i % 26));
        if (i % 4 == 0)
            file += "\r\n";
    }
    std::string over = SizedRecord(900);
    over.replace(0, 5, "01000");
    std::string longBad = SizedRecord(70000);
    longBad.replace(0, 5, "00a12");
    const std::string files[] = {file,
                                 file + over + Simple("Cim").substr(0, 40),
                                 std::string(kIsoWindow / 8, '\r'),
                                 "",
                                 file + longBad + SizedRecord(99999) + file,
                                 file + "00a12" + std::string(3 * kIsoWindow, 'x')};
    for (const std::string &bytes : files) {
        SCOPED_TRACE(bytes.size());
        if (in_)
            std::fclose(in_);
        ResetIsoReader();
        Open(bytes);
        EXPECT_EQ(IsoInputRead(), 0);
        int code = 0;
        for (int call = 1; (code == 0 || code == kIsoUnreadable) && call < 1000; call++) {
            code = Read();
            ASSERT_EQ(IsoInputRead(), ftello(in_)) << "call " << call << ", code " << code;
        }
        EXPECT_EQ(IsoInputRead(), static_cast<long long>(bytes.size()));
    }
}

// Records of every length up to the longest, behind one another and behind
// damaged ones: each comes back whole and unchanged.
TEST_F(ReaderTest, LongRecordsComeBackWhole)
{
    std::vector<std::string> recs;
    std::string file;
    size_t size = 41;
    for (int i = 0; i < 40; i++) {
        size = 41 + (size * 7919 + 13) % 99959;
        recs.push_back(SizedRecord(size, static_cast<char>('a' + i % 26)));
        if (i % 7 == 3) {
            std::string bad = SizedRecord(size % 3000 + 41);
            bad.replace(0, 5, "0000x");
            file += bad;
        }
        file += recs.back();
    }
    Open(file);
    for (size_t i = 0; i < recs.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i + 1) + ", " + std::to_string(recs[i].size()) + " bytes");
        int code = Read();
        if (i % 7 == 3) {
            ASSERT_EQ(code, kIsoUnreadable);
            EXPECT_EQ(IsoRecordLength(), 0);
            code = Read();
        }
        ASSERT_EQ(code, 0);
        ASSERT_EQ(Current(), recs[i]);
    }
    EXPECT_EQ(Read(), 341);
}

// An interrupt while the reader looks for the terminator behind a damaged
// record ends the reading: it does not read the input to its end.
TEST_F(ReaderTest, InterruptEndsThePassOverADamagedRecord)
{
    std::string file = "00a12" + std::string(3 * kIsoWindow, 'x') + Simple("Cim");
    Open(file);
    InterruptRequest = 1;
    const int code = Read();
    InterruptRequest = 0;
    EXPECT_EQ(code, 341);
    EXPECT_LT(IsoInputRead(), static_cast<long long>(file.size()));
}

// An interrupt while the reader passes a run of line breaks ends the run
// of them at the next read: in front of a record (the end of the reading),
// behind a record (which is returned), behind a damaged record and behind
// a record that fills the whole buffer.
TEST_F(ReaderTest, InterruptEndsARunOfLineBreaks)
{
    const std::string a = Simple("Cim");
    std::string damaged = a;
    damaged.replace(0, 5, "00a12");
    std::string whole = IsoBookOfSize(kIsoBufferSize, "w");
    whole.replace(0, 5, "60000");
    const struct {
        const char *name;
        std::string front;
        int code;
    } cases[] = {{"InFront", "", 341}, {"BehindARecord", a, 0}, {"BehindADamagedRecord", damaged, kIsoUnreadable},
                 {"BehindARecordFillingTheBuffer", whole, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (in_)
            std::fclose(in_);
        ResetIsoReader();
        const std::string file = c.front + std::string(4 * kIsoBufferSize, '\n') + a;
        Open(file);
        InterruptRequest = 1;
        const int code = Read();
        InterruptRequest = 0;
        EXPECT_EQ(code, c.code);
        EXPECT_LT(IsoInputRead(), static_cast<long long>(file.size()) - kIsoBufferSize);
    }
}

// Records that fill the window exactly: the last one ends on the window's
// last byte, and the next call finds the end of the file.
TEST_F(ReaderTest, RecordEndingOnLastWindowByte)
{
    std::string file;
    for (int i = 0; i < 8; i++)
        file += SizedRecord(kIsoWindow / 8, static_cast<char>('a' + i));
    ASSERT_EQ(file.size(), static_cast<size_t>(kIsoWindow));
    Open(file);
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(Current(), file.substr(static_cast<size_t>(i) * kIsoWindow / 8, kIsoWindow / 8));
    }
    EXPECT_EQ(Read(), 341);
    EXPECT_EQ(Read(), 341);
}

} // namespace

#include "common/zxlog.h"
#include "reclist/reclist.h"

namespace {

TEST_F(ReaderTest, RecordIdentifiers)
{
    struct Case {
        const char *name;
        std::string record;
        int code;
        const char *id;
        const char *library;
    };
    const Case cases[] = {
        {"From001", IsoRecord().control("001", "  00123  ").field("040", "  ", {{'a', "OSZK HU"}}).bytes(), 0, "123",
         "OSZK"},
        {"FromIsbnWithout001", IsoRecord().field("020", "  ", {{'a', "0963 1"}}).bytes(), 0, "963 1", ""},
        {"001BeforeIsbn", IsoRecord().control("001", "A1").field("020", "  ", {{'a', "963"}}).bytes(), 0, "A1", ""},
        {"LibraryCodeStartingBlank", IsoRecord().control("001", "7").field("040", "  ", {{'a', " OSZK"}}).bytes(), 0,
         "7", ""},
        {"Neither", IsoRecord().field("245", "10", {{'a', "Cím"}}).bytes(), 314, "", ""},
        {"LongIdentifierCut", IsoRecord().control("001", std::string(150, '9')).bytes(), 0, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(Load(c.record), 0);
        ASSERT_EQ(ProcFields(20000, 0, nullptr), 0);
        char id[101], lib[101];
        std::memset(id, 'z', sizeof id);
        EXPECT_EQ(GetRecordIds(id, lib), c.code);
        if (c.id)
            EXPECT_STREQ(id, c.id);
        else
            EXPECT_EQ(std::string(id), std::string(100, '9'));
        EXPECT_STREQ(lib, c.library);
    }
}

TEST_F(ReaderTest, ReadNextRecordReadsParsesAndIdentifies)
{
    std::free(ReadBuffer);
    ReadBuffer = nullptr; // the call allocates its own
    Open(IsoRecord().control("001", "0042").bytes() + IsoRecord().field("020", "  ", {{'a', "963X"}}).bytes() +
         IsoRecord().field("245", "10", {{'a', "Cím"}}).bytes());
    uint32_t before = RecordsReadCount;
    RecordCount = 0;
    ASSERT_EQ(ReadNextRecord(in_, 20000, 0), 0);
    EXPECT_STREQ(NextRecordId, "42");
    ASSERT_EQ(ReadNextRecord(in_, 20000, 0), 0);
    EXPECT_STREQ(NextRecordId, "963X");
    EXPECT_EQ(ReadNextRecord(in_, 20000, 0), 314); // no identifier
    EXPECT_EQ(ReadNextRecord(in_, 20000, 0), 341);
    EXPECT_EQ(RecordsReadCount - before, 3u);
    EXPECT_EQ(RecordCount, 3u);
    EXPECT_EQ(ReadBuffer, nullptr); // released at the end of the file
    EXPECT_EQ(ReadNextRecord(in_, 20000, 1), 0);
    EXPECT_EQ(ReadBuffer, nullptr);
    EXPECT_EQ(FieldTable, nullptr);
}

// A record that cannot be read is reported with its number and counted,
// and the records behind it keep theirs.
TEST_F(ReaderTest, ReadNextRecordGoesOnBehindARecordThatCannotBeRead)
{
    std::string bad = IsoRecord().control("001", "0007").bytes();
    bad.replace(0, 5, "00a12");
    Open(IsoRecord().control("001", "0042").bytes() + bad + IsoRecord().control("001", "0043").bytes());
    RecordCount = 0;
    ASSERT_EQ(ReadNextRecord(in_, 20000, 0), 0);
    EXPECT_STREQ(NextRecordId, "42");
    EXPECT_EQ(ReadNextRecord(in_, 20000, 0), kIsoUnreadable);
    EXPECT_EQ(RecordCount, 2u);
    ASSERT_EQ(ReadNextRecord(in_, 20000, 0), 0);
    EXPECT_STREQ(NextRecordId, "43");
    EXPECT_EQ(RecordCount, 3u);
    EXPECT_EQ(ReadNextRecord(in_, 20000, 0), 341);
    EXPECT_EQ(ReadNextRecord(in_, 20000, 1), 0);
}

} // namespace
