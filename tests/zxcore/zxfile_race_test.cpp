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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <new>
#include <string>
#include <sys/mman.h>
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

// A create of HookPath (its handle closed at once) or a removal of it, with
// what the call gave.
int CreateOrRemoveHookPath(bool create)
{
    if (!create)
        return FileDeleteUnheld(HookPath.c_str());
    const int result = FileCreate(HookPath.c_str(), 0);
    if (result >= 1)
        FileClose(result);
    return result;
}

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
                result = CreateOrRemoveHookPath(create);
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

namespace {

// What a race puts at the name before each round: something that no probe
// can lock (a FIFO, a symbolic link to nothing, a file that the racing
// user may open neither way), or a file that user may only read.
enum class Thing { Fifo, DanglingLink, NoAccessFile, ReadOnlyFile };

const char *ThingName(Thing t)
{
    switch (t) {
    case Thing::Fifo: return "a FIFO";
    case Thing::DanglingLink: return "a dangling symbolic link";
    case Thing::NoAccessFile: return "a file of mode 0000";
    case Thing::ReadOnlyFile: return "a file of mode 0444";
    }
    return "?";
}

bool ForOtherUser(Thing t) { return t == Thing::NoAccessFile || t == Thing::ReadOnlyFile; }

// For a body run in a child, before a race whose sides must be another
// user than root: as root, the process becomes uid and gid 65534 without
// supplementary groups, keeping root as its saved uid so that AsRoot can
// make the root's files that the race works on; as another user it stays
// as it is (its own files of mode 0000 or 0444 are then what it may open
// neither way or only read).  "" when done, else why not.
std::string BecomeOtherUser()
{
    if (geteuid() != 0)
        return "";
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 0) != 0 || setresuid(65534, 65534, 0) != 0)
        return "cannot become uid 65534";
    return "";
}

// Root again for a moment, where BecomeOtherUser kept it as the saved uid.
struct AsRoot {
    uid_t was = geteuid();
    AsRoot()
    {
        if (was != 0)
            (void)!seteuid(0);
    }
    ~AsRoot()
    {
        if (was != 0 && geteuid() != was)
            (void)!seteuid(was);
    }
};

// Puts the thing at the path (made by root where BecomeOtherUser kept it).
bool MakeThing(Thing t, const std::string &path, const std::string &dir)
{
    unlink(path.c_str());
    switch (t) {
    case Thing::Fifo: return mkfifo(path.c_str(), 0664) == 0;
    case Thing::DanglingLink: return symlink((dir + "/nowhere").c_str(), path.c_str()) == 0;
    case Thing::NoAccessFile:
    case Thing::ReadOnlyFile: {
        AsRoot root;
        return WriteFileBytes(path, "old") && chmod(path.c_str(), t == Thing::NoAccessFile ? 0000 : 0444) == 0;
    }
    }
    return false;
}

// Counters the two sides of a race share.
struct SharedCounts {
    std::atomic<int> probed;  // the last round in which side 0's probe was done
    std::atomic<int> created; // the last round in which side 1's create was done
    std::atomic<int> otherFailures; // failed creates whose code is not 14
    std::atomic<uint32_t> lastOther; // the last such code
};

SharedCounts *MapCounts()
{
    void *mem = mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return mem == MAP_FAILED ? nullptr : new (mem) SharedCounts();
}

// Waits, a bounded number of pauses, until the counter reaches n.
bool AwaitCount(const std::atomic<int> &counter, int n)
{
    for (int i = 0; i < 100000; ++i) {
        if (counter.load() >= n)
            return true;
        usleep(50);
    }
    return false;
}

SharedCounts *Counts = nullptr;
int Round = 0;

// At the probe of side 0, once per round: side 1 creates the file now, and
// side 0 goes on only once that create is done.
void OtherCreatesAtTheProbe(int step, const char *path, int)
{
    if (step != kFileStepProbed || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    Counts->probed.store(Round);
    AwaitCount(Counts->created, Round);
}

// Two processes race on a name that holds the thing, which is made anew
// before every round.  Side 1 creates the file and writes it; side 0 does
// the same, or removes the name (FileDeleteUnheld).  With the step hook,
// side 1's create starts at side 0's probe and side 0 goes on once it is
// done; without, both start at once.  Run in a child (as uid 65534, keeping
// root as the saved uid, for the things of another user); the text sums
// the race up: rounds, successes of each side, rounds in which both
// succeeded, writes into removed files, rounds that reached the hook, and
// failed creates whose code was not 14.
std::string RaceOverThing(Thing thing, int rounds, bool atTheProbe, bool create, const TempDir &dir)
{
    if (ForOtherUser(thing)) {
        const std::string why = BecomeOtherUser();
        if (!why.empty())
            return why;
    }
    Counts = MapCounts();
    if (Counts == nullptr)
        return "no shared memory";
    const auto createAndWrite = [](int *failures) {
        const FileHandle h = CreateAndWrite(HookPath);
        if (h < 1 && FileLastError != kFileErrLockRefused) {
            ++Counts->otherFailures;
            Counts->lastOther.store(FileLastError);
            ++*failures;
        }
        return h;
    };
    if (atTheProbe)
        FileSetStepHook(OtherCreatesAtTheProbe);
    FileHandle mine = -1;
    int firings = 0;
    int failures = 0;
    const RaceTally t = RunRaceRounds(
        rounds, [&](int) { MakeThing(thing, HookPath, dir.path()); },
        [&](int side) {
            ++Round;
            mine = -1;
            if (side == 1) {
                if (atTheProbe)
                    AwaitCount(Counts->probed, Round);
                mine = createAndWrite(&failures);
                Counts->created.store(Round);
                return mine >= 1;
            }
            HookFirings = 0;
            HookLimit = 1;
            bool made;
            if (create) {
                mine = createAndWrite(&failures);
                made = mine >= 1;
            } else {
                made = FileDeleteUnheld(HookPath.c_str()) == 1;
            }
            firings += HookFirings;
            if (atTheProbe) {
                Counts->probed.store(Round); // where the probe failed
                AwaitCount(Counts->created, Round);
            }
            return made;
        },
        [&](int) { return mine >= 1 && DescriptorRemoved(mine); },
        [&](int) {
            if (mine >= 1)
                FileClose(mine);
        });
    FileSetStepHook(nullptr);
    return std::to_string(t.rounds) + " rounds, " + std::to_string(t.made[0]) + "/" + std::to_string(t.made[1]) +
           " made, " + std::to_string(t.bothMade) + " both, " + std::to_string(t.removedWrites) + " removed, " +
           std::to_string(firings) + " at the probe, " + std::to_string(Counts->otherFailures.load()) +
           " failed otherwise" + (Counts->otherFailures.load() ? " (" + std::to_string(Counts->lastOther.load()) + ")" : "") +
           (t.failure.empty() ? "" : ", " + t.failure);
}

} // namespace

// What the probe cannot lock is taken away by another create between the
// probe and the removal, and that create makes its file and locks it; on
// ext4 the new file often gets the inode number just freed.  Neither a
// create nor a removal of this process then takes the other's new file:
// the name no longer shows the thing the probe pinned, so this process
// probes again and finds the file held (14).  The step hook starts the
// other create at the probe in every round.  The rows of another user run
// as uid 65534 over root's file (as another user than root, over a file
// of its own).
TEST(FileCreateRace, UnlockableNameReplacedAtTheProbeIsNeverTakenFromTheOtherCreate)
{
    constexpr int kHookRounds = 200;
    for (const Thing thing : {Thing::Fifo, Thing::DanglingLink, Thing::NoAccessFile}) {
        for (const bool create : {true, false}) {
            SCOPED_TRACE(std::string(ThingName(thing)) + (create ? ", create" : ", removal"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
            HookPath = dir.file("hs.tth");
            const std::string got =
                InChildUnderAlarm([&] { return RaceOverThing(thing, kHookRounds, true, create, dir); }, 300);
            std::printf("%s, %s: %s\n", ThingName(thing), create ? "create" : "removal", got.c_str());
            const std::string n = std::to_string(kHookRounds);
            EXPECT_EQ(got, n + " rounds, 0/" + n + " made, 0 both, 0 removed, " + n + " at the probe, 0 failed otherwise")
                << "the other create always succeeds, and this side never takes its file";
        }
    }
}

// Two processes create one name at the same moment, each holding its file
// until both are done, where the name holds what no probe can lock, or a
// file that both creators may only read: at most one create succeeds,
// neither writes into a file that the other removed, and the one that
// loses fails with 14, never because the name it meant to remove was
// gone.
TEST(FileCreateRace, TwoCreatesOverWhatTheyCannotLockOrMayOnlyRead)
{
    for (const Thing thing : {Thing::Fifo, Thing::DanglingLink, Thing::NoAccessFile, Thing::ReadOnlyFile}) {
        SCOPED_TRACE(ThingName(thing));
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        HookPath = dir.file("r.dbf");
        const int rounds = ForOtherUser(thing) ? 1000 : kRounds;
        const std::string got =
            InChildUnderAlarm([&] { return RaceOverThing(thing, rounds, false, true, dir); }, 300);
        std::printf("%s: %s\n", ThingName(thing), got.c_str());
        const std::string n = std::to_string(rounds);
        const std::string::size_type made = got.find(" made, ");
        ASSERT_NE(made, std::string::npos) << got;
        EXPECT_EQ(got.substr(made), " made, 0 both, 0 removed, 0 at the probe, 0 failed otherwise");
        EXPECT_EQ(got.substr(0, n.size() + 8), n + " rounds,");
    }
}

// A writer opens a file for writing over and over beside a process that
// may only read the file (uid 65534 beside root) and probes it: every
// other step it asks whether the file could be replaced, and in between it
// tries to replace it, which fails since it may not write the folder.  The
// probe's read lock on byte 0 lasts a moment, and the writer's open waits
// for it: no open is refused, and the file is never removed.
TEST(FileCreateRace, WriterBesideAProbeThatOnlyReadsIsNeverRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the probe as another user (uid 65534)";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.write("ix.ndx", "data");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    bool otherUser = false;
    int probes = 0;
    const LoopTally t = RunTwoLoops(
        [&](int side) {
            if (side == 0) {
                const FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
                if (h < 1)
                    return 0;
                const bool removed = DescriptorRemoved(h);
                FileClose(h);
                return removed ? 2 : 1;
            }
            if (!otherUser) {
                if (!BecomeOtherUser().empty() || access(path.c_str(), W_OK) == 0)
                    _exit(3);
                otherUser = true;
            }
            if (++probes % 2 == 0) {
                const uint32_t code = FileReplaceable(path.c_str());
                return code == 0 || code == kFileErrLockRefused ? 1 : 0;
            }
            const FileHandle h = FileCreate(path.c_str(), 0);
            if (h >= 1) {
                FileClose(h);
                return 2; // replaced, which the folder forbids
            }
            return FileLastError == EACCES || FileLastError == kFileErrLockRefused ? 1 : 0;
        },
        2000, 2000);
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.refused[0], 0) << "writer's opens refused, of " << t.done[0] + t.refused[0];
    EXPECT_EQ(t.lost[0], 0) << "writer's opens of a removed file";
    EXPECT_EQ(t.refused[1] + t.lost[1], 0) << "probes or creates with another outcome";
    EXPECT_EQ(ReadFileBytes(path), "data");
    std::printf("%d opens, %d refused; %d probes and creates\n", t.done[0], t.refused[0], t.done[1]);
}

namespace {

// Once the probe's opens were refused, before it pins what is at the name:
// another process puts a file that it holds open for writing at the name.
void HeldFileAtTheNameAfterTheRefusal(int step, const char *path, int)
{
    if (step != kFileStepRefused || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    rename(HookOther.c_str(), HookPath.c_str());
}

} // namespace

// The probe may open the file at the name neither way (mode 0000, as uid
// 65534 over root's file, or as another user over its own), and before it
// pins what is there, the name comes to hold a file that it may open and
// that another process holds for writing: the pin is of that file, which
// is not taken for one without access, so neither a create nor a removal
// takes it (14).
TEST(FileCreateRace, FileHeldAtTheNameAfterTheRefusedOpensIsNeverRemoved)
{
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "removal");
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        HookPath = dir.file("hs.tth");
        HookOther = dir.write("other", "held");
        ASSERT_EQ(chmod(HookOther.c_str(), 0666), 0);
        ASSERT_TRUE(MakeThing(Thing::NoAccessFile, HookPath, dir.path()));
        ProcessHolder holder([&] { return FileOpen(HookOther.c_str(), kOpenReadWrite) >= 1; });
        ASSERT_TRUE(holder.held());
        const std::string got = InChildUnderAlarm([&] {
            const std::string why = BecomeOtherUser();
            if (!why.empty())
                return why;
            HookFirings = 0;
            HookLimit = 1;
            FileSetStepHook(HeldFileAtTheNameAfterTheRefusal);
            const int result = CreateOrRemoveHookPath(create);
            FileSetStepHook(nullptr);
            return std::to_string(HookFirings) + " " + std::to_string(result >= 1) + " " +
                   std::to_string(FileLastError);
        });
        EXPECT_EQ(got, "1 0 " + std::to_string(kFileErrLockRefused)) << "hook firings, success, code";
        EXPECT_EQ(ReadFileBytes(HookPath), "held");
        EXPECT_EQ(holder.Release(), "removed 0");
    }
}

namespace {

// What appears at a dangling link's target while a create or a removal
// works on the link: nothing, a file nobody holds, or a file that another
// process made and opened for writing through the link.
enum class AtTarget { Nothing, Unheld, Held };

const char *AtTargetName(AtTarget a)
{
    switch (a) {
    case AtTarget::Nothing: return "nothing";
    case AtTarget::Unheld: return "a file nobody holds";
    case AtTarget::Held: return "a file held through the link";
    }
    return "?";
}

int HookStep = 0;                      // the step at which the target appears
AtTarget HookAppears = AtTarget::Nothing;
std::string HookTarget;                // the dangling link's target
std::unique_ptr<ProcessHolder> Holder; // the process that holds it

// At the step, once: the link's target appears, and another process opens
// the name for writing, which leads it through the link to that file.
void TargetAppearsAtTheStep(int step, const char *path, int)
{
    if (step != HookStep || path == nullptr || HookPath != path || HookFirings >= HookLimit)
        return;
    ++HookFirings;
    if (HookAppears == AtTarget::Nothing)
        return;
    WriteFileBytes(HookTarget, "held");
    if (HookAppears == AtTarget::Held)
        Holder.reset(new ProcessHolder([] { return FileOpen(HookPath.c_str(), kOpenReadWrite) >= 1; }));
}

// Whether the name is a symbolic link whose text is the target.
bool IsLinkTo(const std::string &path, const std::string &target)
{
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n >= 0 && std::string(text, static_cast<size_t>(n)) == target;
}

} // namespace

// A create or a removal over a dangling link whose target appears after
// the probe's open was refused (before the pin), after the probe (before
// the check under the folder's lock), or after that check (before the
// unlink): where another process has opened the name for writing through
// the link and holds the new target, neither takes the link (14), so the
// writer's file keeps its name; where nobody holds the target, or nothing
// appears, the link is replaced or removed as a dangling one is.
TEST(FileCreateRace, DanglingLinkWhoseTargetAppearsHeldIsNeverReplaced)
{
    for (const int step : {kFileStepRefused, kFileStepProbed, kFileStepRemoving}) {
        for (const AtTarget appears : {AtTarget::Nothing, AtTarget::Unheld, AtTarget::Held}) {
            for (const bool create : {true, false}) {
                SCOPED_TRACE(std::string(AtTargetName(appears)) + " at step " + std::to_string(step) +
                             (create ? ", create" : ", removal"));
                TempDir dir;
                HookPath = dir.file("hs.tth");
                HookTarget = dir.file("target");
                ASSERT_EQ(symlink(HookTarget.c_str(), HookPath.c_str()), 0);
                HookStep = step;
                HookAppears = appears;
                HookFirings = 0;
                HookLimit = 1;
                int result;
                {
                    HookScope scope(TargetAppearsAtTheStep);
                    result = CreateOrRemoveHookPath(create);
                }
                const uint32_t code = FileLastError;
                EXPECT_EQ(HookFirings, 1);
                if (appears == AtTarget::Held) {
                    ASSERT_TRUE(Holder && Holder->held());
                    EXPECT_LT(result, 1) << "the link to the held file is not taken";
                    EXPECT_EQ(code, kFileErrLockRefused);
                    EXPECT_TRUE(IsLinkTo(HookPath, HookTarget)) << "the name is still the link";
                    EXPECT_EQ(ReadFileBytes(HookPath), "held");
                    EXPECT_EQ(Holder->Release(), "removed 0");
                } else {
                    EXPECT_GE(result, 1) << "the link is replaced or removed, code " << code;
                    struct stat sb;
                    if (create) {
                        EXPECT_EQ(lstat(HookPath.c_str(), &sb), 0);
                        EXPECT_TRUE(S_ISREG(sb.st_mode)) << "a new file at the name";
                        EXPECT_EQ(ReadFileBytes(HookPath), "");
                    } else {
                        EXPECT_NE(lstat(HookPath.c_str(), &sb), 0) << "the link is removed";
                    }
                    EXPECT_EQ(access(HookTarget.c_str(), F_OK) == 0, appears == AtTarget::Unheld)
                        << "the target is left as it is";
                }
                Holder.reset();
                EXPECT_EQ(RegisteredCount(), 0);
            }
        }
    }
}

// Two processes race on a dangling link, made anew before every round: one
// creates the name (and writes its file), while the other makes the link's
// target through the link and opens the name for writing, which leads it
// to that file, and holds it.  The create never replaces the link under a
// hold: every hold still has its file at the name once both have acted.
TEST(FileCreateRace, CreateOverADanglingLinkBesideAWriterThatMakesItsTarget)
{
    TempDir dir;
    const std::string path = dir.file("hs.tth");
    const std::string target = dir.file("target");
    void *mem = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    std::atomic<int> *replaced = new (mem) std::atomic<int>(0);
    FileHandle mine = -1;
    const RaceTally t = RunRaceRounds(
        kRounds,
        [&](int) {
            unlink(path.c_str());
            unlink(target.c_str());
            symlink(target.c_str(), path.c_str());
        },
        [&](int side) {
            if (side == 0)
                return (mine = CreateAndWrite(path)) >= 1;
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
            if (fd >= 0)
                close(fd);
            return (mine = FileOpen(path.c_str(), kOpenReadWrite)) >= 1;
        },
        [&](int side) {
            if (side == 0)
                return DescriptorRemoved(mine);
            const bool gone = InodeAt(path) != InodeOf(mine);
            if (gone)
                ++*replaced;
            return gone;
        },
        [&](int) { FileClose(mine); });
    ASSERT_EQ(t.failure, "");
    const int holdsReplaced = replaced->load();
    munmap(mem, sizeof(std::atomic<int>));
    std::printf("%d rounds, %d creates, %d holds, %d both, %d holds whose name was replaced, %d removed files\n",
                t.rounds, t.made[0], t.made[1], t.bothMade, holdsReplaced, t.removedWrites - holdsReplaced);
    EXPECT_EQ(holdsReplaced, 0) << "holds whose name the create replaced, of " << t.made[1];
    EXPECT_EQ(t.removedWrites, holdsReplaced) << "creates whose file was removed";
    EXPECT_EQ(t.bothMade, holdsReplaced) << "a create beside a hold is one that replaced it";
    EXPECT_GE(2 * (t.made[0] + t.made[1]), t.rounds) << "most rounds see one side get through";
}
