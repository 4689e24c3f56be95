// Creates and removals that race another process on one name: two creates
// of a missing or an existing file, a removal beside a process that creates
// the file and writes it, and the steps at which another process changes
// the name under an open or a create (through the layer's step hook).  No
// process ever writes into a file that no name links any more.
#include "zxcore/zxfile.h"

#include "support/childrun.h"
#include "support/racerounds.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int RegisteredCount()
{
    int n = 0;
    for (int fd = 3; fd < FileTableSize(); ++fd)
        n += IsFileHandle(fd) != 0;
    return n;
}

ino_t InodeAt(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

ino_t InodeOf(int fd)
{
    struct stat sb;
    return fstat(fd, &sb) == 0 ? sb.st_ino : 0;
}

// Creates the file in replace mode, writes five bytes and flushes them: the
// handle, or -1.
FileHandle CreateAndWrite(const std::string &path)
{
    const FileHandle h = FileCreate(path.c_str(), 0);
    if (h < 1)
        return -1;
    char data[] = "abcde";
    if (FileWrite(h, data, 5) != 5 || FileFlush(h) != 1) {
        FileClose(h);
        return -1;
    }
    return h;
}

constexpr int kRounds = 2000;

} // namespace

// Two processes create one name at the same moment, each holding its file
// until both are done: at most one create succeeds, and neither writes into
// a file that the other removed.  A missing name and an existing file that
// nobody holds race in tests of their own, which CTest runs side by side.
class FileCreateRaceAt : public ::testing::TestWithParam<bool> {};

TEST_P(FileCreateRaceAt, TwoCreatesOfOneName)
{
    const bool existing = GetParam();
    SCOPED_TRACE(existing ? "an existing file nobody holds" : "a missing file");
    TempDir dir;
    const std::string path = dir.file("r.dbf");
    FileHandle mine = -1;
    const RaceTally t = RunRaceRounds(
        kRounds,
        [&](int) {
            unlink(path.c_str());
            if (existing)
                WriteFileBytes(path, "old");
        },
        [&](int) { return (mine = CreateAndWrite(path)) >= 1; },
        [&](int) { return DescriptorRemoved(mine); }, [&](int) { FileClose(mine); });
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.bothMade, 0) << "rounds in which both creates succeeded";
    EXPECT_EQ(t.removedWrites, 0) << "writes into a removed file";
    EXPECT_GE(2 * (t.made[0] + t.made[1]), t.rounds) << "most rounds see one create succeed";
    std::printf("%s: %d rounds, %d and %d creates, %d both, %d removed\n", existing ? "existing" : "missing",
                t.rounds, t.made[0], t.made[1], t.bothMade, t.removedWrites);
}

INSTANTIATE_TEST_SUITE_P(Start, FileCreateRaceAt, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "ExistingFile" : "MissingFile");
});

// A process removes the name over and over while another creates the file,
// writes it, checks it and closes it: the removal never takes a file the
// writer holds, and a missing name is left as it is.  Bounded by the
// writer's writes and the remover's removals, not by time.
TEST(FileCreateRace, RemovalBesideACreatorThatWrites)
{
    TempDir dir;
    const std::string path = dir.file("hs.tth");
    const LoopTally t = RunTwoLoops(
        [&](int side) {
            if (side == 0)
                return FileDeleteUnheld(path.c_str());
            const FileHandle h = CreateAndWrite(path);
            if (h < 1)
                return 0;
            const bool removed = DescriptorRemoved(h);
            FileClose(h);
            return removed ? 2 : 1;
        },
        100, 1000);
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.lost[1], 0) << "writes into a removed file, of " << t.done[1];
    std::printf("%d writes, %d removals, %d removals of nothing or refused, %d writes into removed files\n",
                t.done[1], t.done[0], t.refused[0], t.lost[1]);
    EXPECT_EQ(RegisteredCount(), 0);
}

namespace {

// State of the step hooks below (one test at a time uses them).
std::string HookPath;  // the name the hook changes
std::string HookOther; // a file it renames over the name
int HookFirings = 0;   // how many times it changed the name
int HookLimit = 0;     // how many times it may
FileHandle HookMade = -1;

// At the open's step: another process renames a file over the name,
// between the open and its lock.
void RenameOverTheName(int step, const char *path, int)
{
    if (step != kFileStepOpened || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    WriteFileBytes(HookOther, "file " + std::to_string(HookFirings));
    rename(HookOther.c_str(), HookPath.c_str());
}

// At the create's step, before its new file is locked: another create of
// the same name probes it, takes it for an old file that nobody holds,
// removes it and makes its own.
void CreateOverTheName(int step, const char *path, int)
{
    if (step != kFileStepMade || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    HookMade = FileCreate(path, 0);
}

// After the probe, before anything is removed: another process puts a file
// that it holds open for writing at the name.
void HeldFileAtTheName(int step, const char *path, int)
{
    if (step != kFileStepProbed || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    rename(HookOther.c_str(), HookPath.c_str());
}

struct HookScope {
    explicit HookScope(FileStepHook hook) { FileSetStepHook(hook); }
    ~HookScope() { FileSetStepHook(nullptr); }
};

} // namespace

// An open for writing whose name comes to name another file between its
// open and its lock opens the name again: it ends holding the file that the
// name names, or fails with 14 when the name keeps changing.
TEST(FileCreateRace, OpenForWritingHoldsTheFileTheNameNamesNow)
{
    TempDir dir;
    HookPath = dir.write("ix.ndx", "first");
    HookOther = dir.file("other");
    HookScope scope(RenameOverTheName);
    struct Row {
        int changes;
        bool opened;
    };
    for (const Row row : {Row{1, true}, Row{3, true}, Row{1000, false}}) {
        SCOPED_TRACE("name changed " + std::to_string(row.changes) + " times");
        HookFirings = 0;
        HookLimit = row.changes;
        const FileHandle h = FileOpen(HookPath.c_str(), kOpenReadWrite);
        if (row.opened) {
            ASSERT_GE(h, 3);
            EXPECT_EQ(InodeOf(h), InodeAt(HookPath)) << "the handle holds the file the name names";
            EXPECT_EQ(ReadFileBytes(HookPath), "file " + std::to_string(row.changes));
            EXPECT_EQ(FileClose(h), 1);
        } else {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(FileLastError, kFileErrLockRefused);
            EXPECT_EQ(HookFirings, 8) << "a bounded number of attempts";
        }
        EXPECT_EQ(RegisteredCount(), 0);
    }
}

// A create whose new file another create takes for an old one between its
// make and its lock never reports success on the removed file: the other
// create keeps the name, and this one fails with 14.
TEST(FileCreateRace, CreateWhoseNewFileAnotherCreateReplaces)
{
    TempDir dir;
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing" : "missing");
        HookPath = dir.file(existing ? "old.dbf" : "new.dbf");
        if (existing)
            WriteFileBytes(HookPath, "old");
        HookFirings = 0;
        HookLimit = 1;
        HookMade = -1;
        FileHandle h;
        {
            HookScope scope(CreateOverTheName);
            h = FileCreate(HookPath.c_str(), 0);
        }
        ASSERT_EQ(HookFirings, 1);
        ASSERT_GE(HookMade, 3) << "the other create succeeds";
        EXPECT_FALSE(DescriptorRemoved(HookMade));
        EXPECT_EQ(InodeOf(HookMade), InodeAt(HookPath));
        EXPECT_EQ(h, -1) << "this create does not take the removed file for its own";
        EXPECT_EQ(FileLastError, kFileErrLockRefused);
        EXPECT_EQ(FileClose(HookMade), 1);
        EXPECT_EQ(RegisteredCount(), 0);
    }
}

// What the probe saw at the name (nothing, or a FIFO, which cannot be
// locked) is replaced, before the removal, by a file that another process
// holds open for writing: neither a create nor a removal takes that file.
TEST(FileCreateRace, FileHeldAtTheNameAfterTheProbeIsNeverRemoved)
{
    for (const bool fifo : {false, true}) {
        for (const bool create : {true, false}) {
            SCOPED_TRACE(std::string(fifo ? "a FIFO" : "nothing") + " at the probe, " +
                         (create ? "create" : "removal"));
            TempDir dir;
            HookPath = dir.file("hs.tth");
            HookOther = dir.write("other", "held");
            if (fifo) {
                ASSERT_EQ(mkfifo(HookPath.c_str(), 0664), 0);
            }
            // The holder opened the file before it was moved to the name:
            // its descriptor and lock go with it.
            ProcessHolder holder([&] { return FileOpen(HookOther.c_str(), kOpenReadWrite) >= 1; });
            ASSERT_TRUE(holder.held());
            HookFirings = 0;
            HookLimit = 1;
            int result;
            {
                HookScope scope(HeldFileAtTheName);
                if (create) {
                    result = FileCreate(HookPath.c_str(), 0);
                    if (result >= 1)
                        FileClose(result);
                } else {
                    result = FileDeleteUnheld(HookPath.c_str());
                }
            }
            EXPECT_EQ(HookFirings, 1);
            EXPECT_LT(result, 1) << "the held file is not taken";
            EXPECT_TRUE(FileLastError == kFileErrLockRefused || (!create && FileLastError == ENOENT))
                << FileLastError;
            EXPECT_EQ(ReadFileBytes(HookPath), "held");
            EXPECT_EQ(holder.Release(), "removed 0");
            EXPECT_EQ(RegisteredCount(), 0);
        }
    }
}
