// Database open and close step by step, the done word, the close that
// undoes exactly what was done, and the report lines.
#include "common/codeset.h"
#include "common/dbdesc_access.h"
#include "common/lebytes.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "support/dbmaker.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the callbacks saw, in order.
std::string Calls;
// Zero means no callback fails; when set, the callback whose letter matches returns FailWith
// instead of 0, which OpenDatabase then reports as its error.
uint16_t FailIn = 0; // which callback fails: its letter
uint16_t FailWith = 0;

// Every stub funnels through here, so Calls becomes the exact sequence of callbacks the open and
// close invoked, and the tests compare it against strings such as "CIs5XA".
uint16_t Step(char letter)
{
    Calls += letter;
    return (uint16_t)(FailIn == (uint16_t)letter ? FailWith : 0);
}
uint16_t OpenCustom() { return Step('C'); }
uint16_t AfterOpen() { return Step('A'); }
uint16_t CloseCustom() { return Step('c'); }
uint16_t CloseHalf() { return Step('h'); }
uint16_t OpenIndexes() { return Step('I'); }
uint16_t CloseIndexes() { return Step('i'); }
uint16_t FlushIndexes() { return Step('f'); }
uint16_t OpenExtra() { return Step('X'); }
// Records the mode as well as the letter, so an open and a close of the index stamps show up as
// "s5" and "s9". It fails when FailIn is 's'.
uint16_t IndexStamps(uint16_t mode)
{
    Calls += "s" + std::to_string(mode);
    return (uint16_t)(FailIn == 's' ? FailWith : 0);
}

// Counts allocations minus releases made through the request's hooks; a test that ends with this
// at 0 shows every buffer the open or close allocated was released.
int Allocations = 0;
void *CountedAllocate(uint16_t size)
{
    Allocations++;
    return std::malloc(size);
}
void CountedRelease(void *buffer)
{
    Allocations--;
    std::free(buffer);
}

// The request is zeroed first, so stage, error, state and any field not set here start at 0. Every
// callback then points at a recording stub, and the name is copied with snprintf so it is cut to
// the field's size.
DatabaseOpenRequest Request(uint32_t flags, const char *name = "testdb")
{
    DatabaseOpenRequest r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.openCustom = OpenCustom;
    r.afterOpen = AfterOpen;
    r.closeCustom = CloseCustom;
    r.closeCustomHalfOpen = CloseHalf;
    r.openIndexes = OpenIndexes;
    r.closeIndexes = CloseIndexes;
    r.flushIndexes = FlushIndexes;
    r.openExtra = OpenExtra;
    r.checkIndexStamps = IndexStamps;
    r.allocate = CountedAllocate;
    r.release = CountedRelease;
    return r;
}

// The globals above are shared by all tests, so each test starts from clean values. TearDown then
// requires that the description was freed, the data set emptied and every record file closed,
// which means each test must close whatever it opened.
class DbOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        Calls.clear();
        FailIn = 0;
        FailWith = 0;
        Allocations = 0;
        ReportVerbosity = 1;
        // The terminal code set is detected only once per process. OutputCodeSet is then forced to
        // 2 so the expected report strings compare byte for byte, and the saved value is restored
        // in TearDown.
        if (!TerminalDetected)
            DetectTerminalCodeSet();
        savedCodeSet_ = OutputCodeSet;
        OutputCodeSet = 2; // report lines as written, in ISO-8859-2
        RecordAccessMode = kAccessWrite;
    }
    void TearDown() override
    {
        OutputCodeSet = savedCodeSet_;
        ReportVerbosity = 1;
        RecordAccessMode = kAccessWrite;
        EXPECT_FALSE(CurrentDbDesc) << "the close frees the description";
        EXPECT_EQ(DataFiles.fileNumbers, nullptr) << "the close empties the set";
        EXPECT_EQ(RecordFileTable.usedCount, 0) << "every record file is closed";
    }
    TempDir dir;
    int savedCodeSet_ = 2;
};

// Reads the little-endian 32-bit flag word at bytes 74..77 of the information record. A record
// shorter than 78 bytes yields all ones, so it matches none of the expected flag values.
uint32_t InfoFlagsOf(const TestDatabase &db)
{
    const std::string info = db.InfoRecord();
    return info.size() >= 78 ? LoadLe32(info.data() + 74) : 0xFFFFFFFFu;
}

// stdout is flushed before the capture is read, so buffered report text is included. fn's return
// value is dropped; callers check r.error instead.
std::string Captured(uint32_t (*fn)(DatabaseOpenRequest *), DatabaseOpenRequest *r)
{
    testing::internal::CaptureStdout();
    fn(r);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// With no flags set, nothing runs and nothing prints, even at verbosity 0, where a real open
// prints its Ok line. A null request also returns 0.
TEST_F(DbOpen, NoStepsIsNeitherOpenedNorClosed)
{
    DatabaseOpenRequest r = Request(0);
    ReportVerbosity = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenDatabaseReported(&r), 0u);
    EXPECT_EQ(CloseDatabaseReported(&r), 0u);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Calls, "");
    EXPECT_EQ(OpenDatabaseReported(nullptr), 0u);
    EXPECT_EQ(CloseDatabaseReported(nullptr), 0u);
}

// Each case asks for a step without an earlier step it depends on. For example, {0x8|0x20|0x40}
// lacks 0x1 and 0x2, so 0x20 is refused before 0x40 is reached. The open returns 132 with the
// refused bit as its stage, and the done word keeps only 0x8000. The close returns the same error
// and clears it. No callback runs, no record file stays open and file 5 is left byte-identical.
TEST_F(DbOpen, StepsWithoutTheirPreconditionAreRefusedUntouched)
{
    struct Case {
        uint32_t flags;
        uint32_t stage;
    };
    const Case cases[] = {
        {0x1 | 0x2 | 0x40, 0x40},   {0x1 | 0x2 | 0x2000, 0x2000}, {0x1 | 0x2 | 0x80, 0x80},
        {0x1 | 0x2 | 0x100, 0x100}, {0x1 | 0x2 | 0x200, 0x200},   {0x1 | 0x2 | 0x800, 0x800},
        {0x1 | 0x2 | 0x2000 | 0x40, 0x40}, {0x1 | 0x20, 0x20},   {0x8 | 0x20 | 0x40, 0x20},
    };
    TestDbSpec spec;
    spec.infoFlags = 0x1;
    TestDatabase db(dir, spec);
    const std::string before = ReadFileBytes(db.FilePath(5));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        DatabaseOpenRequest r = Request(c.flags);
        EXPECT_EQ(OpenDatabase(&r), 132u);
        EXPECT_EQ(r.error, 132u);
        EXPECT_EQ(r.stage, c.stage);
        EXPECT_EQ(r.flags, 0x8000u);
        EXPECT_FALSE(CurrentDbDesc);
        EXPECT_EQ(CloseDatabaseReported(&r), 132u);
        EXPECT_EQ(r.flags, 0u);
    }
    EXPECT_EQ(Calls, "");
    EXPECT_EQ(RecordFileTable.usedCount, 0);
    EXPECT_EQ(ReadFileBytes(db.FilePath(5)), before);
}

// infoFlags 0x1 marks the database as left open, so the 0x40 check fails with 110 at stage 0x40.
// The done word 0xA023 is 0x8000 plus the steps that ran first: 0x2000, 0x20, 0x2 and 0x1.
TEST_F(DbOpen, LeftOpenDatabaseFailsTheRequireClosedCheck)
{
    TestDbSpec spec;
    spec.infoFlags = 0x1;
    TestDatabase db(dir, spec);
    const std::string before = ReadFileBytes(db.FilePath(5));
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x2000 | 0x40);
    const std::string out = Captured(OpenDatabaseReported, &r);
    EXPECT_EQ(r.error, 110u);
    EXPECT_EQ(r.stage, 0x40u);
    EXPECT_EQ(r.flags, 0xA023u);
    EXPECT_EQ(out, "\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (110/40) : Sérült v. nem létező adatbázis.\n");
    const std::string closing = Captured(CloseDatabaseReported, &r);
    EXPECT_EQ(closing, "") << "a failed open is closed without a report";
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.error, 110u);
    EXPECT_EQ(ReadFileBytes(db.FilePath(5)), before) << "nothing written, the size not repaired";
    EXPECT_EQ(Allocations, 0);
}

// Format 2 fails the 0x2000 format check, and format 3 passes it. Info flag 0x2 fails the 0x40
// check. 0x100 fails it only when indexes (0x4) are requested, and 0x200 fails it with indexes
// too. A format-2 database marked open still opens when neither check is asked for.
TEST_F(DbOpen, ChecksOfFormatAndFlags)
{
    struct Case {
        uint16_t format;
        uint32_t infoFlags;
        uint32_t flags;
        uint32_t error;
        uint32_t stage;
    };
    const Case cases[] = {
        {2, 0, 0x1 | 0x2 | 0x20 | 0x2000, 110, 0x2000},
        {3, 0, 0x1 | 0x2 | 0x20 | 0x2000 | 0x40, 0, 0},
        {3, 0x2, 0x1 | 0x2 | 0x20 | 0x40, 110, 0x40},
        {3, 0x100, 0x1 | 0x2 | 0x20 | 0x40, 0, 0},     // indexes not asked for
        {3, 0x100, 0x1 | 0x2 | 0x20 | 0x40 | 0x4, 110, 0x40},
        {3, 0x200, 0x1 | 0x2 | 0x20 | 0x40 | 0x4, 110, 0x40},
        {2, 0x1, 0x1 | 0x2 | 0x20, 0, 0},               // no check asked for
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.infoFlags) + " " + std::to_string(c.flags));
        TempDir d;
        TestDbSpec spec;
        spec.infoFormat = c.format;
        spec.infoFlags = c.infoFlags;
        TestDatabase db(d, spec);
        DatabaseOpenRequest r = Request(c.flags);
        EXPECT_EQ(OpenDatabase(&r), c.error);
        EXPECT_EQ(r.stage, c.stage);
        CloseDatabase(&r);
        EXPECT_EQ(r.flags, 0u);
    }
}

// An unknown description name fails at the very first stage, 1, with 109. The done word holds only
// 0x8000, and the report line carries the name.
TEST_F(DbOpen, MissingDescriptionIsReportedAndLogged)
{
    TestDatabase db(dir, TestDbSpec());
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20, "nodb");
    const std::string out = Captured(OpenDatabaseReported, &r);
    EXPECT_EQ(r.error, 109u);
    EXPECT_EQ(r.stage, 1u);
    EXPECT_EQ(r.flags, 0x8000u);
    EXPECT_EQ(out, "\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (109/1) : Adatbázis leírás betöltés (nodb).\n");
    EXPECT_EQ(CloseDatabaseReported(&r), 109u);
}

TEST_F(DbOpen, FullOpenStampsEveryFileAndMarksTheDatabaseOpen)
{
    TestDatabase db(dir, TestDbSpec());
    // Every file-level step is requested, so the open writes a new stamp into the information
    // record and into each of the physical files 1..7.
    const uint32_t flags = 0x1 | 0x2 | 0x20 | 0x80 | 0x100 | 0x200 | 0x800;
    DatabaseOpenRequest r = Request(flags);
    ASSERT_EQ(OpenDatabase(&r), 0u);
    EXPECT_EQ(r.stage, 0u);
    EXPECT_EQ(r.flags & (0x800 | 0x180), 0x980u);
    EXPECT_EQ(r.flags & 0x8000, 0x8000u);
    EXPECT_EQ(r.flags & 0x4000, 0u);

    const std::string info = db.InfoRecord();
    ASSERT_EQ(info.size(), 110u);
    // 0x101 is open mark 0x1 plus the 0x100 already in the test database. Bytes 26..33 hold the
    // opening's stamp, and bytes 2..9 hold the identity every file must share.
    EXPECT_EQ(LoadLe32(info.data() + 74), 0x101u);
    const std::string stamp = info.substr(26, 8);
    EXPECT_NE(stamp, TestDatabase::StampBytes(db.Spec().lastOpen)) << "a new stamp for this opening";
    for (uint8_t p = 1; p <= 7; p++) {
        EXPECT_EQ(db.Generation(p), stamp) << (int)p;
        EXPECT_EQ(db.Identity(p), info.substr(2, 8)) << (int)p;
    }

    ASSERT_EQ(CloseDatabase(&r), 0u);
    EXPECT_EQ(r.state, 0u);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(InfoFlagsOf(db), 0x100u) << "0x1 cleared; 0x100 stays without indexes";
    EXPECT_EQ(db.InfoRecord().substr(26, 8), stamp);
    EXPECT_EQ(Allocations, 0);
}

TEST_F(DbOpen, ReopenAfterAGoodCloseMakesAFreshStamp)
{
    TestDatabase db(dir, TestDbSpec());
    // 0x40 is the require-closed check and 0x1000 makes the close re-stamp the files. Three rounds
    // show that each good close leaves a database the strict check accepts again, with a stamp it
    // has not used before.
    const uint32_t flags = 0x1 | 0x2 | 0x20 | 0x80 | 0x200 | 0x800 | 0x1000 | 0x40;
    std::string previous = TestDatabase::StampBytes(db.Spec().lastOpen);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        DatabaseOpenRequest r = Request(flags);
        ASSERT_EQ(OpenDatabase(&r), 0u) << r.stage;
        // The new stamp is in file 5 and the information record; the strict
        // check accepts the others at the last-open stamp as they are.
        const std::string stamp = db.InfoRecord().substr(26, 8);
        EXPECT_NE(stamp, previous);
        EXPECT_EQ(db.Generation(5), stamp);
        EXPECT_EQ(db.Generation(1), previous);
        ASSERT_EQ(CloseDatabase(&r), 0u);
        // The close re-stamps them with the new stamp.
        for (uint8_t p = 1; p <= 7; p++)
            EXPECT_EQ(db.Generation(p), stamp) << (int)p;
        EXPECT_EQ(InfoFlagsOf(db), 0x100u);
        previous = stamp;
        usleep(60000); // the next tick
    }
}

TEST_F(DbOpen, StrictStampsRefuseAForeignFile)
{
    TestDatabase db(dir, TestDbSpec());
    // File 4 gets identity 0x99 with the last-open stamp, so only its identity differs. The stamp
    // check fails with 111 at stage 0x180 before the database is marked open, which is why the
    // flag word stays 0.
    db.SetStampBlock(4, 0x99, db.Spec().lastOpen);
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x80);
    const std::string out = Captured(OpenDatabaseReported, &r);
    EXPECT_EQ(r.error, 111u);
    EXPECT_EQ(r.stage, 0x180u);
    EXPECT_EQ(out, "\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (111/180) : Nem összetartozó adatbázis "
                   "file-ok.\n");
    CloseDatabaseReported(&r);
    EXPECT_EQ(InfoFlagsOf(db), 0u);
}

TEST_F(DbOpen, DataFileNeedingRepairIsMarkedInTheInformationRecord)
{
    TestDatabase db(dir, TestDbSpec());
    // Error flag 0x08 on file 3 makes the stamp stage fail with 64. The close then records 0x2 in
    // the information record.
    db.SetErrorFlags(3, 0x08);
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x100);
    EXPECT_EQ(OpenDatabase(&r), 64u);
    EXPECT_EQ(r.stage, 0x180u);
    EXPECT_EQ(r.flags, 0x8023u);
    CloseDatabase(&r);
    EXPECT_EQ(InfoFlagsOf(db), 0x2u);
    // Such a database no longer passes the require-closed check.
    DatabaseOpenRequest again = Request(0x1 | 0x2 | 0x20 | 0x40);
    EXPECT_EQ(OpenDatabase(&again), 110u);
    CloseDatabase(&again);
}

TEST_F(DbOpen, DeferredInformationFileRefusesChanges)
{
    // Left open and asked only for the format check: file 5 stays at
    // deferred access, so marking it open is refused instead of writing
    // behind a stale end.
    TestDbSpec spec;
    spec.infoFlags = 0x1;
    TestDatabase db(dir, spec);
    const std::string before = ReadFileBytes(db.FilePath(5));
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x2000 | 0x800);
    // 35 at stage 0x800 is the refused marking step, and the byte comparison below shows nothing
    // was written.
    EXPECT_EQ(OpenDatabase(&r), 35u);
    EXPECT_EQ(r.stage, 0x800u);
    CloseDatabase(&r);
    EXPECT_EQ(ReadFileBytes(db.FilePath(5)), before);
}

TEST_F(DbOpen, CallbacksRunInOrderAndTheCloseUndoesThem)
{
    TestDatabase db(dir, TestDbSpec());
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x4 | 0x8 | 0x10 | 0x80 | 0x800 | 0x1000);
    ASSERT_EQ(OpenDatabase(&r), 0u) << r.stage;
    // Open order: tool open (C), index open (I), index stamps at mode 5, extra open (X),
    // after-open (A). The close runs index stamps at mode 9, index flush, tool close and index
    // close.
    EXPECT_EQ(Calls, "CIs5XA");
    EXPECT_EQ(r.flags & 0x1000, 0x1000u);
    Calls.clear();
    ASSERT_EQ(CloseDatabase(&r), 0u);
    EXPECT_EQ(Calls, "s9fci");
    EXPECT_EQ(InfoFlagsOf(db), 0x0u) << "0x1 and, with indexes, 0x100 cleared";
}

TEST_F(DbOpen, FailedStepIsUndoneByTheClose)
{
    struct Case {
        uint16_t failIn;
        uint32_t stage;
        bool closeStamps; // 0x1000 joined the done word
        const char *openCalls;
        const char *closeCalls;
    };
    // Each case fails one callback with 7. The stage is the step that failed, and the close undoes
    // only what succeeded. For example, after 'I' fails, only the half-open tool close 'h' runs,
    // and after 'X' fails, stamping already joined so "s9" precedes "hi". File 1 and the flag word
    // end unchanged in every case.
    const Case cases[] = {
        {'C', 0x8, false, "C", ""},            // the tool's open failed: nothing of it to undo
        {'I', 0x4, false, "CI", "h"},          // half-open: after-open never ran
        {'s', 0x180, false, "CIs5", "hi"},
        {'X', 0x10, true, "CIs5X", "s9hi"},
        {'A', 0x8, true, "CIs5XA", "s9hi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((char)c.failIn);
        TempDir d;
        TestDatabase db(d, TestDbSpec());
        Calls.clear();
        FailIn = c.failIn;
        FailWith = 7;
        DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x4 | 0x8 | 0x10 | 0x80 | 0x800 | 0x1000);
        EXPECT_EQ(OpenDatabase(&r), 7u);
        EXPECT_EQ(r.stage, c.stage);
        EXPECT_EQ((r.flags & 0x1000) != 0, c.closeStamps);
        EXPECT_EQ(Calls, c.openCalls);
        Calls.clear();
        FailIn = 0;
        const std::string before = ReadFileBytes(db.FilePath(1));
        EXPECT_EQ(CloseDatabaseReported(&r), 7u);
        EXPECT_EQ(Calls, c.closeCalls);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(ReadFileBytes(db.FilePath(1)), before);
        EXPECT_EQ(InfoFlagsOf(db), 0u);
    }
}

TEST_F(DbOpen, DoneBitsInTheRequestAreNotTakenAsDone)
{
    // A request that carries the done word's bits of an earlier run: they
    // join only when their steps have run, so this failed open neither
    // stamps the files nor undoes a tool open that never happened.
    TestDatabase db(dir, TestDbSpec());
    const std::string before = ReadFileBytes(db.FilePath(1));
    FailIn = 'C';
    FailWith = 9;
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x8 | 0x1000 | 0x4000);
    EXPECT_EQ(OpenDatabase(&r), 9u);
    // 0x8023 keeps 0x1, 0x2 and 0x20 with 0x8000. The request's 0x8, 0x1000 and 0x4000 were
    // dropped because their steps did not run.
    EXPECT_EQ(r.flags, 0x8023u);
    Calls.clear();
    CloseDatabase(&r);
    EXPECT_EQ(Calls, "");
    EXPECT_EQ(r.state, 0u);
    EXPECT_EQ(ReadFileBytes(db.FilePath(1)), before);
}

TEST_F(DbOpen, ReportLinesAtEachVerbosity)
{
    TestDatabase db(dir, TestDbSpec());
    struct Case {
        uint32_t verbosity;
        const char *open;
        const char *close;
    };
    // Only verbosity 0 prints both lines. At 1 and 2 a successful open and close are silent.
    const Case cases[] = {
        {0, "\nAdatbázis megnyitása ........ Ok.\n", "\nAdatbázis lezárása .......... Ok (0/0)\n\n"},
        {1, "", ""},
        {2, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verbosity);
        ReportVerbosity = c.verbosity;
        DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x800);
        EXPECT_EQ(Captured(OpenDatabaseReported, &r), c.open);
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(Captured(CloseDatabaseReported, &r), c.close);
        EXPECT_EQ(r.flags, 0u);
    }
    // A failure at verbosity 2 is not reported either.
    ReportVerbosity = 2;
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20, "nodb");
    EXPECT_EQ(Captured(OpenDatabaseReported, &r), "");
    EXPECT_EQ(r.error, 109u);
    CloseDatabaseReported(&r);
}

TEST_F(DbOpen, CloseWithDataFilesToRepair)
{
    TestDatabase db(dir, TestDbSpec());
    db.SetErrorFlags(2, 0x08);
    // Without 0x20 no information record is read. Logical file 41 still opens over data file 2,
    // which carries the repair flag, and the close reports 64 with state 2.
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x400);
    ASSERT_EQ(OpenDatabase(&r), 0u);
    uint8_t number = 0;
    ASSERT_EQ(OpenLogicalFile(41, &number), 0u) << "read-only, a file that needs repair opens";
    const std::string out = Captured(CloseDatabaseReported, &r);
    EXPECT_EQ(r.error, 64u);
    EXPECT_EQ(r.state, 2u);
    EXPECT_EQ(out, "\nAdatbázis lezárása .......... Ok (javítandó adatfile-ok !) (64/2)\n\n");
}

TEST_F(DbOpen, OpenStageTexts)
{
    struct Case {
        uint16_t failIn;
        uint32_t flags;
        const char *text;
    };
    // The stage in each text is the flag bit of the failing step, printed in hex, and the code is
    // the callback's 7.
    const Case cases[] = {
        {'I', 0x1 | 0x2 | 0x4, "Hiba (7/4) : Adatbázis megnyitás  (indexfile).\n"},
        {'X', 0x1 | 0x2 | 0x10, "Hiba (7/10) : Adatbázis megnyitás.\n"},
    };
    TestDatabase db(dir, TestDbSpec());
    for (const Case &c : cases) {
        FailIn = c.failIn;
        FailWith = 7;
        DatabaseOpenRequest r = Request(c.flags);
        const std::string out = Captured(OpenDatabaseReported, &r);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        CloseDatabase(&r);
    }
    // A missing information file fails stage 0x20.
    unlink(db.FilePath(5).c_str());
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20);
    const std::string out = Captured(OpenDatabaseReported, &r);
    // Code 2 for the missing information file is ENOENT passed through, with stage 0x20.
    EXPECT_NE(out.find("Hiba (2/20) : Adatbázis olvasás (információs rekord).\n"), std::string::npos) << out;
    CloseDatabase(&r);
}

} // namespace
