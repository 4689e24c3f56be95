// The data-file set, the stamp blocks and the information record, on
// databases made in temporary directories.
#include "common/lebytes.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "support/tempdir.h"

#include "common/recordid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Copies a raw byte range into a std::string so gtest compares the exact bytes, zero bytes
// included, and prints both sides when they differ.
std::string Bytes(const uint8_t *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Opens description, data-file set and information record of the database
// in the directory (read-write unless readOnly), and closes them at the end.
class OpenSet {
public:
    // Zeroes the whole request so every field the test does not set starts at zero, names the
    // database "testdb", and opens it at once. The description, data files and information record
    // are always requested; extra adds flags such as kDbMarkOpen or kDbRequireFormat.
    explicit OpenSet(uint32_t extra = 0)
    {
        std::memset(&request_, 0, sizeof request_);
        std::snprintf(request_.name, sizeof request_.name, "testdb");
        request_.flags = kDbDescription | kDbDataFiles | kDbInfoRecord | extra;
        result_ = OpenDatabase(&request_);
    }
    // Closes only while the request still has flags. A clean close leaves flags at 0, and a test
    // that zeroes the request also skips this second close. Access mode is set back to writing so
    // a read-only switch made by a test does not carry into the next one.
    ~OpenSet()
    {
        if (request_.flags != 0)
            CloseDatabase(&request_);
        RecordAccessMode = kAccessWrite;
    }
    uint32_t Result() const { return result_; }
    // Can be called more than once: after a failed close the request keeps kDbDataFiles in its
    // flags, and calling this again retries the close.
    uint32_t Close() { return CloseDatabase(&request_); }
    DatabaseOpenRequest &Request() { return request_; }

private:
    DatabaseOpenRequest request_;
    uint32_t result_;
};

TEST(DataFileSet, SetUpFromTheDescription)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);
    // The default spec has seven physical files numbered from 1 and six record types numbered from
    // 40.
    EXPECT_EQ(DataFiles.count, 7);
    EXPECT_EQ(DataFiles.firstPhysical, 1);
    EXPECT_EQ(DataFiles.logicalCount, 6);
    EXPECT_EQ(DataFiles.firstLogical, 40);
    // Only file 5 (the information record's) is open so far.
    for (int slot = 0; slot < 7; slot++)
        EXPECT_EQ(DataFiles.fileNumbers[slot] != 255, slot == 4) << slot;
}

TEST(DataFileSet, LogicalAndPhysicalNumbersAreChecked)
{
    TempDir dir;
    TestDbSpec spec;
    // Record types 40 to 45 go to physical files 1, 2, none (255), 4, 6 and 2. Type 41 is index 1,
    // so file 2; type 45 is index 5, so also file 2.
    spec.typeFiles = {1, 2, 255, 4, 6, 2};
    TestDatabase db(dir, spec);
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);

    uint8_t a = 0, b = 0;
    ASSERT_EQ(OpenLogicalFile(41, &a), 0u);
    ASSERT_EQ(OpenLogicalFile(45, &b), 0u);
    EXPECT_EQ(a, b) << "two types kept in one physical file share its record file";
    // The record-file number is stored in slot 1, the slot of physical file 2, because slots are
    // numbered from 0.
    EXPECT_EQ(DataFiles.fileNumbers[1], a);
    // Type 43 is index 3, so physical file 4; after the open its number sits in slot 3.
    EXPECT_EQ(EnsureLogicalFileOpen(43), 0u);
    EXPECT_NE(DataFiles.fileNumbers[3], 255);

    struct Case {
        uint8_t logical;
        uint32_t expected;
    };
    // Each unusable logical number gives 69, whatever the reason it cannot be mapped.
    const Case cases[] = {
        {39, 69}, // below the first type: wraps to 255, past the map
        {0, 69},  {42, 69}, // mapped to 255
        {46, 69}, // past the map
        {255, 69},
    };
    for (const Case &c : cases) {
        uint8_t number = 77;
        EXPECT_EQ(OpenLogicalFile(c.logical, &number), c.expected) << (int)c.logical;
    }
    uint8_t number = 0;
    // Physical numbers are valid only from 1 to the file count of 7, so 0 and 8 are refused and 7
    // is accepted.
    EXPECT_EQ(OpenDataFile(0, &number), 69u);
    EXPECT_EQ(OpenDataFile(8, &number), 69u);
    EXPECT_EQ(OpenDataFile(7, &number), 0u);
    // Closing a single file puts 255 back in its slot, here slot 6, which marks the slot as having
    // no open file.
    EXPECT_EQ(CloseDataFile(7), 0u);
    EXPECT_EQ(DataFiles.fileNumbers[6], 255);
    // Closing a physical number outside the set gives the same 69 that opening it does.
    EXPECT_EQ(CloseDataFile(9), 69u);
}

TEST(DataFileSet, MissingNamesAndMapEntriesGive69)
{
    struct Case {
        const char *what;
        bool noName2;
        bool noMap;
        uint8_t fileCount;
    };
    const Case cases[] = {
        {"file 2 without a name", true, false, 2},
        {"no map", false, true, 2},
        {"no data files", false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DescBuilder b;
        // Two data files numbered from 1, named adat1 and adat2.
        b.DataFiles(1, {"adat1", "adat2"});
        // Two record types numbered from 40, named a and b, kept in files 1 and 2.
        b.RecordTypes(40, {"a", "b"}, {1, 2}, {40, 41});
        if (c.noName2)
            b.SetSlot(b.RootSlotTarget(kDbiDataFileNames) + 4, 0);
        if (c.noMap)
            b.SetRootSlot(kDbiDataFileMap, 0);
        // The file count is set apart from the names, so it can be 0 while two names are still
        // listed.
        b.SetRootU8(kDbiDataFileCount, c.fileCount);
        auto built = b.Build();
        CurrentDescScope scope(*built);
        // Setting up the set succeeds even when a name or the map is missing; each gap only shows
        // as 69 when something tries to open through it.
        ASSERT_EQ(InitDataFileSet(), 0u);
        EXPECT_EQ(DataFiles.count, c.fileCount);
        uint8_t number = 0;
        if (c.noName2 || c.fileCount == 0) {
            // With a count of 0, every physical number is out of range.
            EXPECT_EQ(OpenDataFile(2, &number), 69u);
        }
        if (c.noName2) {
            // Type 41 lives in file 2, so its lazy open meets the missing name.
            EXPECT_EQ(OpenLogicalFile(41, &number), 69u);
        }
        if (c.noMap) {
            EXPECT_EQ(OpenLogicalFile(40, &number), 69u);
            EXPECT_EQ(OpenLogicalFile(41, &number), 69u);
        }
        // Closing a set that has nothing open succeeds.
        EXPECT_EQ(CloseAllDataFiles(), 0u);
    }
    // Without a description there is no set.
    EXPECT_EQ(InitDataFileSet(), 109u);
}

TEST(DataFileSet, MissingFileGivesTheOpenError)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    // In the default map, physical file 3 holds type 42.
    unlink(db.FilePath(3).c_str());
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);
    uint8_t number = 0;
    // The open's errno is passed up as the result, and slot 2 stays 255 so no half-opened file is
    // recorded.
    EXPECT_EQ(OpenLogicalFile(42, &number), (uint32_t)ENOENT);
    EXPECT_EQ(DataFiles.fileNumbers[2], 255);
    EXPECT_EQ(OpenAllDataFiles(), (uint32_t)ENOENT);
}

TEST(DataFileSet, CloseEmptiesTheSet)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);
    ASSERT_EQ(OpenAllDataFiles(), 0u);
    EXPECT_EQ(FlushAllDataFiles(), 0u);
    EXPECT_EQ(ReloadAllDataFiles(), 0u);
    EXPECT_EQ(CloseAllDataFiles(), 0u);
    // A full close frees the slot array and sets the count to 0, so the set is gone, not just
    // emptied.
    EXPECT_EQ(DataFiles.count, 0);
    EXPECT_EQ(DataFiles.fileNumbers, nullptr);
    uint8_t number = 0;
    // A lazy open cannot rebuild the set: after the close it fails with 69 instead of opening the
    // file.
    EXPECT_EQ(OpenLogicalFile(40, &number), 69u) << "a lazy open after the close";
    EXPECT_EQ(OpenDataFile(1, &number), 69u);
    // A second close of a set that is already gone is harmless and gives 0.
    EXPECT_EQ(CloseAllDataFiles(), 0u);
}

// Position of record 1's block, from its XREF entry.
uint32_t FirstBlockPosition(const std::string &path)
{
    const std::string bytes = ReadFileBytes(path);
    // Reads a little-endian 32-bit position at a fixed place in the file. A file of 788 bytes or
    // fewer yields 0, which the caller's ASSERT_GT rejects.
    return bytes.size() > 788 ? LoadLe32(bytes.data() + 770 + 9 + 5) : 0;
}

TEST(DataFileSet, CloseReportsErrorsAboveRepair)
{
    const bool ioErrorCases[] = {true, false};
    for (bool ioError : ioErrorCases) {
        SCOPED_TRACE(ioError ? "file 2 at 64, file 4 failing" : "only file 2 at 64");
        TempDir dir;
        TestDatabase db(dir, TestDbSpec());
        // File 2: a record whose block is damaged, so reading it marks the
        // file as needing repair.  It is opened read-only, so that its close
        // writes nothing.
        ASSERT_EQ(db.AddRecords(41, 1, 30), std::vector<uint32_t>{1});
        const uint32_t block = FirstBlockPosition(db.FilePath(2));
        ASSERT_GT(block, 0u);
        {
            std::string bytes = ReadFileBytes(db.FilePath(2));
            // Overwrites a single byte inside record 1's block so its later read finds the block
            // damaged.
            bytes[block + 3] = 0x11;
            ASSERT_TRUE(WriteFileBytes(db.FilePath(2), bytes));
        }
        OpenSet set;
        ASSERT_EQ(set.Result(), 0u);
        uint8_t file2 = 0, file4 = 0;
        // Access mode 0 makes this open read-only. It is set back right away so file 4 opens for
        // writing.
        RecordAccessMode = 0;
        ASSERT_EQ(OpenLogicalFile(41, &file2), 0u);
        RecordAccessMode = kAccessWrite;
        RecordId id;
        SetRecordId(&id, 1, 41, 0xFFFF);
        uint16_t length = 0;
        void *buffer = nullptr;
        // Reading the damaged record gives 38 and returns no buffer, and this read marks file 2
        // for repair.
        EXPECT_EQ(ReadRecord(file2, &id, &length, &buffer), 38u);
        EXPECT_EQ(buffer, nullptr);
        ASSERT_EQ(OpenLogicalFile(43, &file4), 0u);
        if (ioError) {
            // File 4 has unwritten changes and every write of the close
            // fails: its close fails, and file 2, closed after it, reports
            // 64.
            SetRecordId(&id, 0, 43, 0);
            // Record number 0 asks for a new record in type 43. The added record leaves file 4
            // with unwritten changes, so its close has something to write.
            ASSERT_EQ(AddRecord(file4, &id, 5, "hello", nullptr, nullptr), 0u);
            // Closed alone it fails likewise and keeps its slot.
            FileSetWriteFailure(1, EIO);
            EXPECT_EQ(CloseDataFile(4), (uint32_t)EIO);
            FileSetWriteFailure(0, 0);
            EXPECT_EQ(DataFiles.fileNumbers[3], file4);
        }
        // When there is no I/O error case, 0 turns failures off, so the close can only report file
        // 2's repair state, 64.
        FileSetWriteFailure(ioError ? 1 : 0, EIO);
        const uint32_t result = CloseAllDataFiles();
        FileSetWriteFailure(0, 0);
        if (ioError) {
            EXPECT_EQ(result, (uint32_t)EIO);
            // The failed file keeps its slot and the set; a later close
            // retries it, and then the set is empty.
            EXPECT_EQ(DataFiles.count, 7);
            ASSERT_NE(DataFiles.fileNumbers, nullptr);
            EXPECT_EQ(DataFiles.fileNumbers[3], file4);
            EXPECT_EQ(CloseAllDataFiles(), 0u);
        } else {
            EXPECT_EQ(result, 64u);
        }
        EXPECT_EQ(DataFiles.count, 0);
        EXPECT_EQ(DataFiles.fileNumbers, nullptr);
        // After the last close no record file is left open in the table.
        EXPECT_EQ(RecordFileTable.usedCount, 0);
    }
}

// Slots of the set that name an open record file.
int OpenSlots()
{
    int n = 0;
    // Counts slots that are not 255. It returns 0 once the slot array has been released and is
    // null.
    for (unsigned slot = 0; DataFiles.fileNumbers != nullptr && slot < DataFiles.count; slot++)
        n += DataFiles.fileNumbers[slot] != 255;
    return n;
}

// A database opened for writing and marked open, one record added, then
// closed with every write failing from the close's k-th write on, for each
// k up to a close that fails nothing.  A data file whose close failed stays
// open under its slot; the later close (the same request closed again, or
// the next open of the database) closes it, after which the files open for
// writing again: no lock is left on a file that no number names.
TEST(DataFileSet, FileWhoseCloseFailedIsClosedLater)
{
    int keptOpen = 0;
    bool closedCleanly = false;
    // Raises k, the first failing write, until a close fails nothing. Each k is followed both by a
    // second close of the same request and by a fresh open. The limit of 60 only bounds the loop
    // if the close never succeeds cleanly.
    for (uint32_t k = 1; k <= 60 && !closedCleanly; ++k) {
        for (bool reopen : {false, true}) {
            SCOPED_TRACE("writes fail from the close's write " + std::to_string(k) +
                         (reopen ? ", then opened again" : ", then closed again"));
            TempDir dir;
            TestDatabase db(dir, TestDbSpec());
            OpenSet set(kDbMarkOpen);
            ASSERT_EQ(set.Result(), 0u);
            uint8_t file2 = 0;
            ASSERT_EQ(OpenLogicalFile(41, &file2), 0u);
            RecordId id;
            SetRecordId(&id, 0, 41, 0);
            ASSERT_EQ(AddRecord(file2, &id, 5, "hello", nullptr, nullptr), 0u);

            // Failures start at the close's k-th write. Earlier writes of the close succeed, so
            // each k stops the close at a different step.
            FileSetWriteFailure(k, EIO);
            const uint32_t first = set.Close();
            FileSetWriteFailure(0, 0);
            DatabaseOpenRequest &r = set.Request();
            // A clean close clears the request's flags. The break leaves the inner loop, and
            // closedCleanly then ends the outer one.
            if (first == 0) {
                closedCleanly = true;
                EXPECT_EQ(r.flags, 0u);
                EXPECT_EQ(RecordFileTable.usedCount, 0);
                break;
            }
            // A failed close records its error in the request and leaves a nonzero state.
            EXPECT_EQ(r.error, first);
            EXPECT_NE(r.state, 0u);
            // Every record file still open is named by a slot of the set.
            EXPECT_EQ(OpenSlots(), (int)RecordFileTable.usedCount);
            if (RecordFileTable.usedCount > 0) {
                ++keptOpen;
                // A file kept open means the close itself failed, so the result is the write error
                // and not the repair code 64.
                EXPECT_NE(first, 64u);
                EXPECT_TRUE(r.state & kDbDataFiles);
                EXPECT_EQ(r.flags, (uint32_t)kDbDataFiles) << "the close can be retried with the request";
                for (unsigned slot = 0; slot < DataFiles.count; slot++) {
                    if (DataFiles.fileNumbers[slot] == 255)
                        continue;
                    uint8_t other = 0;
                    // A second open of a path whose file is still held is refused with 14 while
                    // the lock is in place.
                    EXPECT_EQ(OpenRecordFile(db.FilePath((uint8_t)(slot + 1)).c_str(), &other), 14u)
                        << "file " << slot + 1 << " is still open and locked";
                }
            } else {
                EXPECT_EQ(r.flags, 0u);
                EXPECT_EQ(DataFiles.fileNumbers, nullptr);
            }

            if (!reopen) {
                const uint32_t retry = set.Close();
                // The retry may still report 64, the above-repair code, but it leaves no flags.
                EXPECT_TRUE(retry == 0 || retry == 64) << retry;
                EXPECT_EQ(r.flags, 0u);
            } else {
                // The failed close's request is given up; the next open of
                // the database closes what it left open.
                std::memset(&r, 0, sizeof r);
                OpenSet again;
                EXPECT_TRUE(again.Result() == 0 || again.Result() == 64) << again.Result();
                EXPECT_EQ(OpenSlots(), (int)RecordFileTable.usedCount);
                again.Close();
            }
            EXPECT_EQ(RecordFileTable.usedCount, 0);
            EXPECT_EQ(DataFiles.fileNumbers, nullptr);
            // File 2 was written and file 5 holds the information record. Reopening both shows
            // that neither is still locked.
            for (uint8_t physical : {2, 5}) {
                uint8_t number = 0;
                const ExecErr e = OpenRecordFile(db.FilePath(physical).c_str(), &number);
                EXPECT_TRUE(e == 0 || e == 64) << "file " << (int)physical << ": " << e;
                if (e == 0) {
                    EXPECT_EQ(CloseRecordFile(number), 0);
                }
            }
            EXPECT_EQ(RecordFileTable.usedCount, 0);
        }
    }
    EXPECT_TRUE(closedCleanly);
    EXPECT_GT(keptOpen, 0) << "no close left a data file open";
}

TEST(Stamps, CompareNewAndClear)
{
    // far minus a is 0x90000000 - 100 = 0x8FFFFF9C. Taken as signed 32 bits that is negative, so
    // far sorts before a.
    const GenerationStamp a{100, 5}, b{100, 6}, c{101, 0}, far{0x90000000u, 0};
    EXPECT_EQ(CompareStamps(a, a), 0);
    EXPECT_LT(CompareStamps(a, b), 0);
    EXPECT_GT(CompareStamps(c, b), 0);
    EXPECT_LT(CompareStamps(far, a), 0) << "the difference is taken as signed 32 bits";
    GenerationStamp s;
    NewStamp(&s);
    EXPECT_FALSE(IsZeroStamp(s));
    EXPECT_GT(s.day, 730000u);
    GenerationStamp copy;
    CopyStamp(&copy, &s);
    EXPECT_EQ(CompareStamps(copy, s), 0);
    ClearStamp(&copy);
    EXPECT_TRUE(IsZeroStamp(copy));
}

TEST(Stamps, AllStampsVisitFileFiveLastAndStopAtTheFirstError)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    unlink(db.FilePath(3).c_str());
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);
    GenerationStamp fresh;
    NewStamp(&fresh);
    // The fresh stamp must differ from the stored last-open stamp, or renewed files could not be
    // told apart from untouched ones.
    ASSERT_NE(CompareStamps(fresh, InfoLastOpenStamp()), 0);
    SetCurrentNewStamp(fresh);

    const std::string old = TestDatabase::StampBytes(db.Spec().lastOpen);
    uint8_t freshBytes[8];
    // Writes the stamp as the 8 bytes it takes in a file, so they can be compared with a file's
    // generation field.
    PutStamp(freshBytes, fresh);
    // The walk renews files 1 and 2, then stops at the missing file 3 with ENOENT. Files 4, 6 and
    // 7 keep the old stamp, and so does file 5, which comes last in the walk.
    EXPECT_EQ(CheckAllStamps(kStampRead | kStampRenew), (uint32_t)ENOENT);
    EXPECT_EQ(db.Generation(1), Bytes(freshBytes, 8));
    EXPECT_EQ(db.Generation(2), Bytes(freshBytes, 8));
    for (uint8_t p : {4, 6, 7, 5})
        EXPECT_EQ(db.Generation(p), old) << (int)p;
}

TEST(Stamps, FileFiveComesAfterTheHigherNumbers)
{
    // File 5 carries another database's identity and file 7 is missing:
    // the walk meets file 7 first.
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    // Gives file 5 the identity 0x4242 and keeps its last-open stamp, so only the identity is
    // wrong.
    db.SetStampBlock(5, 0x4242, db.Spec().lastOpen);
    unlink(db.FilePath(7).c_str());
    OpenSet set;
    ASSERT_EQ(set.Result(), 0u);
    EXPECT_EQ(CheckAllStamps(kStampRead | kStampStrict), (uint32_t)ENOENT);
    // With file 7 back, the walk reaches file 5 and refuses it.
    ASSERT_TRUE(WriteFileBytes(db.FilePath(7), ReadFileBytes(db.FilePath(6))));
    // With strict checking, a foreign identity gives 111.
    EXPECT_EQ(CheckAllStamps(kStampRead | kStampStrict), 111u);
}

TEST(Stamps, CheckModesOnOneFile)
{
    struct Case {
        const char *what;
        bool foreign;        // another database's identity
        int generation;      // 0 the last-open stamp, 1 the new stamp, 2 another
        uint16_t mode;
        uint32_t expected;
        int written;         // 0 unchanged, 1 generation re-stamped, 2 the whole in-memory block
    };
    // In a file's block the first 8 bytes are the identity and the next 8 are the generation. A
    // strict check refuses 111 before any re-stamp writes anything; a file already carrying the
    // new stamp is not rewritten; any other mismatch under re-stamp replaces the whole block with
    // the in-memory one.
    const Case cases[] = {
        {"last-open, strict", false, 0, 0x5, 0, 0},
        {"last-open, re-stamp", false, 0, 0x9, 0, 1},
        {"new stamp, strict", false, 1, 0x5, 0, 0},
        {"new stamp, re-stamp", false, 1, 0x9, 0, 0},
        {"other age, strict", false, 2, 0x5, 111, 0},
        {"other age, re-stamp", false, 2, 0x9, 0, 2},
        {"foreign, strict", true, 0, 0x5, 111, 0},
        {"foreign, re-stamp", true, 0, 0x9, 0, 2},
        {"foreign, strict and re-stamp", true, 0, 0xD, 111, 0},
        {"read only", true, 2, 0x1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TestDatabase db(dir, TestDbSpec());
        const TestStamp other{739000, 77};
        if (c.foreign || c.generation == 2)
            db.SetStampBlock(2, c.foreign ? 0x99 : db.Spec().identity, c.generation == 2 ? other : db.Spec().lastOpen);
        OpenSet set;
        ASSERT_EQ(set.Result(), 0u);
        const GenerationStamp fresh{740000, 1234};
        SetCurrentNewStamp(fresh);
        if (c.generation == 1)
            db.SetStampBlock(2, db.Spec().identity, TestStamp{fresh.day, fresh.tick});
        const std::string before = db.StampBlock(2);

        uint8_t block[kStampBlockSize];
        EXPECT_EQ(StampDataFile(2, block, c.mode), c.expected);
        const std::string after = db.StampBlock(2);
        if (c.written == 0) {
            EXPECT_EQ(after, before);
        } else if (c.written == 1) {
            EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
            EXPECT_EQ(after.substr(8, 8), TestDatabase::StampBytes(TestStamp{fresh.day, fresh.tick}));
            EXPECT_EQ(after.substr(16), before.substr(16));
        } else {
            EXPECT_EQ(after, Bytes(InMemoryStampBlock(), kStampBlockSize));
            // The in-memory block carries file 5's identity, so a rewritten file 2 takes on file
            // 5's identity.
            EXPECT_EQ(after.substr(0, 8), db.Identity(5));
        }
    }
}

TEST(Stamps, ShortReadLeavesZerosNotStaleBytes)
{
    TempDir dir;
    // The file is 128 filler bytes followed by 12 bytes, so a block read at offset 128 gets only
    // 12 of its bytes.
    const std::string path = dir.write("short", std::string(128, 'h') + "ABCDEFGHIJKL");
    const FileHandle h = FileOpen(path.c_str(), kDbReadOnly);
    ASSERT_GT(h, 0);
    uint8_t block[kStampBlockSize];
    std::memset(block, 0xEE, sizeof block);
    // The block is first filled with 0xEE; after the read, bytes past the 12 read are zero, not
    // leftover 0xEE.
    EXPECT_EQ(CheckStamp(h, block, kStampRead), 0u);
    EXPECT_EQ(Bytes(block, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(Bytes(block + 12, 20), std::string(20, '\0'));
    FileClose(h);
    uint8_t closed[kStampBlockSize];
    // The handle is already closed, so this write fails and must give a nonzero result.
    EXPECT_NE(StampBlockIO(h, closed, true), 0u) << "a failed write is reported";
}

TEST(InformationRecord, ShortRecordIsWidenedAndWrittenBackWhole)
{
    TempDir dir;
    TestDbSpec spec;
    // The stored information record is 80 bytes, shorter than the 110 bytes held in memory.
    spec.infoLength = 80;
    spec.infoFlags = 0x200;
    TestDatabase db(dir, spec);
    ASSERT_EQ(db.InfoRecord().size(), 80u);
    {
        OpenSet set;
        ASSERT_EQ(set.Result(), 0u);
        ASSERT_EQ(InfoRecordLength(), 110);
        const std::string mem = Bytes(InfoRecordBytes(), 110);
        // The 30 bytes that widen the record to 110 are zeros.
        EXPECT_EQ(mem.substr(80), std::string(30, '\0'));
        EXPECT_EQ(InfoFormatWord(), 3);
        EXPECT_EQ(InfoFlags(), 0x200u);
        // Bytes 2 to 9 of the record hold the identity, the same as file 1's, and bytes 26 to 33
        // hold the last-open stamp.
        EXPECT_EQ(mem.substr(2, 8), db.Identity(1));
        EXPECT_EQ(mem.substr(26, 8), TestDatabase::StampBytes(spec.lastOpen));
        // The in-memory stamp block is file 5's.
        EXPECT_EQ(Bytes(InMemoryStampBlock(), kStampBlockSize), db.StampBlock(5));
        // The write-back stores all 110 bytes, so the stored record grows from 80 to 110.
        ASSERT_EQ(WriteInfoRecord(), 0u);
    }
    const std::string stored = db.InfoRecord();
    ASSERT_EQ(stored.size(), 110u);
    EXPECT_EQ(stored.substr(80), std::string(30, '\0'));
    EXPECT_EQ(InfoRecordBytes(), nullptr) << "released by the close";
    EXPECT_EQ(InfoRecordLength(), 0);
}

TEST(InformationRecord, MissingFileFailsTheRead)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    unlink(db.FilePath(5).c_str());
    {
        OpenSet set;
        // With file 5 gone the open fails with ENOENT, and stage names the information-record step
        // as the one that failed.
        EXPECT_EQ(set.Result(), (uint32_t)ENOENT);
        EXPECT_EQ(set.Request().stage, (uint32_t)kDbInfoRecord);
        EXPECT_EQ(InfoRecordBytes(), nullptr);
    }
    // The record was never read and its buffer is null, so writing it back gives 69.
    EXPECT_EQ(WriteInfoRecord(), 69u) << "nothing to write without a record read";
}

TEST(InformationRecord, EmptyEntryReadsAsZeros)
{
    // A file 5 whose entry 0 holds no data: the record is 110 zero bytes,
    // so its format is not 3.
    TempDir dir;
    TestDbSpec spec;
    spec.infoRecord = false;
    TestDatabase db(dir, spec);
    {
        OpenSet set;
        ASSERT_EQ(set.Result(), 0u);
        // An entry with no data still yields a 110-byte record, all zeros.
        ASSERT_EQ(InfoRecordLength(), 110);
        EXPECT_EQ(Bytes(InfoRecordBytes(), 110), std::string(110, '\0'));
    }
    OpenSet format(kDbRequireFormat);
    // kDbRequireFormat makes the open fail with 110 when the format word is not 3, and stage names
    // that step.
    EXPECT_EQ(format.Result(), 110u);
    EXPECT_EQ(format.Request().stage, (uint32_t)kDbRequireFormat);
}

} // namespace
