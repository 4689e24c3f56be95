// A read-only session needs no temporary room to open, read, find and walk:
// its own hit-set file is made with its first hit set, in $TMPDIR or else
// in /tmp (in memory where the folder's file system has no O_TMPFILE), and
// only the call that makes a hit set fails when neither has room.  The
// file never has a name, so a reader killed at any point leaves nothing in
// the temporary folder.  Where the system has no memfd_create either, the
// file has a name for a moment: a reader killed then leaves one empty file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/lebytes.h"
#include "db/dbopen.h"
#include "ndx/it_cache.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "support/childrun.h"
#include "support/tempdir.h"
#include "zxcore/zxfile.h"
#include "dbopen_steps.h"
#include "index_db.h"

namespace {

constexpr uint32_t kReader = 0x1 | 0x2 | 0x20 | 0x4 | 0x400;
constexpr uint32_t kWriter = 0x1 | 0x2 | 0x20 | 0x4 | 0x800;

// Names in a folder, but for those given.
int NamesIn(const std::string &folder, const char *besides = "")
{
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return -1;
    int n = 0;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        n += name != "." && name != ".." && name != besides ? 1 : 0;
    }
    closedir(d);
    return n;
}

// A reader's work on index 3 (keys 1 to 10), which needs no hit set.
std::string ReadWork()
{
    IndexKey k = {};
    StoreLe32(k.bytes, 5);
    IndexData v = {};
    return "count " + std::to_string(IndexEntryCount(3)) + " walk " + std::to_string(WalkCount(3)) + " find " +
           std::to_string(IndexFindById(3, &v, &k));
}

// The first hit set of a session with count records: "hit set ID" when it
// was made and filled, else "hit set -1 code C".
std::string FirstHitSet(uint32_t count)
{
    LastIndexFileError = 0;
    const int id = CreateKeyIndex(0, 0, 0);
    if (id < 0)
        return "hit set -1 code " + std::to_string(LastIndexFileError);
    for (uint32_t n = 1; n <= count; ++n) {
        const RecordId rec = Rec(n);
        if (AddRecordKeyById(id, &rec, nullptr) != 1)
            return "hit set " + std::to_string(id) + " add " + std::to_string(n) + " failed";
    }
    return "hit set " + std::to_string(id);
}

// Puts this process (a test's child) into a mount namespace of its own,
// where what it mounts no other process sees; a user who may not do so is
// mapped to root in a user namespace of its own first.  "" or why not.
std::string PrivateMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string first = std::strerror(errno);
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "unshare: " + first + ", with a user namespace: " + std::strerror(errno);
        const std::string maps[][2] = {{"/proc/self/setgroups", "deny"},
                                       {"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
                                       {"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}};
        for (const auto &m : maps)
            if (!WriteFileBytes(m[0], m[1]))
                return "cannot write " + m[0];
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount private: ") + std::strerror(errno);
    return "";
}

// How the file layer makes the own hit-set file: O_TMPFILE, in memory as
// on a file system without O_TMPFILE, or under a name removed at once as
// on a system without memfd_create too.
enum class Unnamed { Tmpfile, Memory, Named };
const Unnamed kUnnamedWays[] = {Unnamed::Tmpfile, Unnamed::Memory, Unnamed::Named};

const char *UnnamedName(Unnamed u)
{
    return u == Unnamed::Tmpfile ? "O_TMPFILE" : u == Unnamed::Memory ? "in memory" : "named for a moment";
}

void ForceUnnamed(Unnamed u)
{
    FileSetNoTmpfile(u != Unnamed::Tmpfile ? 1 : 0);
    FileSetNoMemfd(u == Unnamed::Named ? 1 : 0);
}

enum class Room { Unset, Free, Full, ReadOnly };

// A small file system at the folder: with room, filled up (a file "filler"
// takes all of it), or read-only (made read-only once mounted, see
// SealReadOnly).  "" or why not.
std::string MountSmall(const char *folder, Room room)
{
    if (mount("zxtmp", folder, "tmpfs", 0, room == Room::Free ? "size=4m,mode=1777" : "size=64k,mode=1777") != 0)
        return std::string("mount ") + folder + ": " + std::strerror(errno);
    if (room == Room::Full) {
        const std::string filler = std::string(folder) + "/filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        static char block[4096];
        while (fd >= 0 && write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block)) {
        }
        if (fd >= 0)
            close(fd);
    }
    return "";
}

std::string SealReadOnly(const char *folder, Room room)
{
    if (room == Room::ReadOnly && mount(nullptr, folder, nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("remount read-only: ") + std::strerror(errno);
    return "";
}

const char *RoomName(Room r)
{
    return r == Room::Unset ? "unset" : r == Room::Free ? "room" : r == Room::Full ? "full" : "read-only";
}

class FilesReaderTmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPages_ = IndexCachePages;
        IndexCachePages = 8;
        TemporaryIdCounter = kFirstTemporaryId;
        db_.reset(new TestDatabase(dir_, Spec({Def(0x0604, 0)})));
        MakeIndexesWithKeys(kWriter, 10);
    }
    void TearDown() override
    {
        ForceUnnamed(Unnamed::Tmpfile);
        FileSetWriteFault(0, 0);
        IndexCachePages = savedPages_;
    }
    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    uint32_t savedPages_ = 0;
};

} // namespace

// A reader opened while the temporary folders have room; then /tmp and
// $TMPDIR (a folder in it) are replaced, in a mount namespace of the
// test's own, by small file systems with room, full or read-only.  The
// reads need none of them; the first hit set goes to $TMPDIR, else to
// /tmp, or fails with the code of /tmp's file; no name is ever left, and
// the close gives 0.  With O_TMPFILE, in memory as on a file system
// without it (which needs no room in either folder), and named for a
// moment as on a system without memfd_create.
TEST_F(FilesReaderTmp, ReaderNeedsNoTemporaryRoomToRead)
{
    struct Row {
        Room tmpdir, tmp;
        const char *hitSet;
    };
    const Row rows[] = {
        {Room::Full, Room::Free, "hit set 1152"},       {Room::ReadOnly, Room::Free, "hit set 1152"},
        {Room::Free, Room::ReadOnly, "hit set 1152"},   {Room::Unset, Room::Full, "hit set -1 code 5"},
        {Room::Unset, Room::ReadOnly, "hit set -1 code 2"}, {Room::Full, Room::ReadOnly, "hit set -1 code 2"},
        {Room::ReadOnly, Room::Full, "hit set -1 code 5"},
    };
    for (const Unnamed way : kUnnamedWays) {
        for (const Row &row : rows) {
            const std::string what = std::string(UnnamedName(way)) + ", $TMPDIR " + RoomName(row.tmpdir) +
                                     ", /tmp " + RoomName(row.tmp);
            const std::string got = InChildUnderAlarm([&] {
                ForceUnnamed(way);
                const std::string why = PrivateMountNamespace();
                if (!why.empty())
                    return "no namespace: " + why;
                // Opened before the room goes: the database's folder may
                // lie in /tmp.
                DatabaseOpenRequest r = Request(kReader, OpenIndexes);
                std::string out = "open " + std::to_string(OpenDatabase(&r));
                std::string failed = MountSmall("/tmp", row.tmp);
                if (failed.empty() && row.tmpdir != Room::Unset) {
                    mkdir("/tmp/own", 0777);
                    failed = MountSmall("/tmp/own", row.tmpdir);
                    if (failed.empty())
                        failed = SealReadOnly("/tmp/own", row.tmpdir);
                    setenv("TMPDIR", "/tmp/own", 1);
                } else {
                    unsetenv("TMPDIR");
                }
                if (failed.empty())
                    failed = SealReadOnly("/tmp", row.tmp);
                if (!failed.empty())
                    return "no namespace: " + failed;
                const auto names = [&] {
                    const int own = row.tmpdir == Room::Unset ? 0 : NamesIn("/tmp/own", "filler");
                    return NamesIn("/tmp", row.tmpdir == Room::Unset ? "filler" : "own") +
                           (row.tmp == Room::Full && row.tmpdir != Room::Unset ? -1 : 0) + own;
                };
                // One call a statement: the operands of + run in no set order.
                out += " " + ReadWork();
                out += " names " + std::to_string(names());
                const int descriptors = OpenDescriptors();
                out += ", " + FirstHitSet(200);
                out += " names " + std::to_string(names());
                out += ", again " + FirstHitSet(1);
                // Only a hit-set file that was made holds a descriptor.
                out += " descriptors +" + std::to_string(OpenDescriptors() - descriptors);
                out += ", " + ReadWork();
                out += ", close " + std::to_string(CloseDatabase(&r));
                out += " names " + std::to_string(names());
                return out;
            });
            if (got.compare(0, 13, "no namespace:") == 0) {
                GTEST_SKIP() << "a small file system cannot be mounted here (" << got << ")";
            }
            const std::string made = way == Unnamed::Memory ? "hit set 1152" : row.hitSet;
            const bool kept = made == "hit set 1152";
            const std::string again = kept ? "hit set 1153" : made;
            EXPECT_EQ(got, "open 0 count 10 walk 10 find 0 names 0, " + made + " names 0, again " + again +
                               " descriptors +" + (kept ? "1" : "0") + ", count 10 walk 10 find 0, close 0 names 0")
                << what;
        }
    }
}

// Readers killed at each write of their session (the own hit-set file's
// header, its pages, its flush), and killed at random moments of a loop of
// sessions, in each way of making the file: with O_TMPFILE and in memory
// the temporary folder, empty before, stays empty.  Named for a moment, the
// name is gone before the first write, and a random kill leaves at most
// one empty file "zxtmp-" and six characters, of mode 0600.
TEST_F(FilesReaderTmp, KilledReaderLeavesNothing)
{
    TempDir tmp;
    std::mt19937 random(48);
    for (const Unnamed way : kUnnamedWays) {
        SCOPED_TRACE(UnnamedName(way));
        int steps = 0;
        for (uint32_t n = 1; n <= 1000; ++n) {
            const std::string got = InChildUnderAlarm([&] {
                setenv("TMPDIR", tmp.path().c_str(), 1);
                ForceUnnamed(way);
                FileSetWriteFault(n, 77);
                DatabaseOpenRequest r = Request(kReader, OpenIndexes);
                if (OpenDatabase(&r) != 0)
                    return std::string("open failed");
                const std::string made = FirstHitSet(400);
                return made + " close " + std::to_string(CloseDatabase(&r));
            });
            ASSERT_EQ(0, NamesIn(tmp.path())) << "killed at write " << n << ": " << got;
            if (got != "exit 77") {
                EXPECT_EQ(got, "hit set 1152 close 0");
                break;
            }
            ++steps;
        }
        EXPECT_GE(steps, 3) << "writes of a session";

        for (int round = 0; round < 100; ++round) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                setenv("TMPDIR", tmp.path().c_str(), 1);
                ForceUnnamed(way);
                for (;;) {
                    DatabaseOpenRequest r = Request(kReader, OpenIndexes);
                    if (OpenDatabase(&r) == 0)
                        FirstHitSet(100);
                    CloseDatabase(&r);
                }
            }
            usleep(static_cast<useconds_t>(random() % 5000));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            if (way == Unnamed::Named)
                ASSERT_EQ("", TakeUnnamedLeftover(tmp.path())) << "killed in round " << round;
            else
                ASSERT_EQ(0, NamesIn(tmp.path())) << "killed in round " << round;
        }
    }
}
