// The file layer on real files in a temporary directory: registry, the
// write lock between processes, create, sync policy, lengths and services.
#include "zxcore/zxfile.h"

#include "support/childrun.h"
#include "support/leaseholder.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs fn in a forked child and returns its exit code (fn's result).
template <class F> int InChild(F fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

int RegisteredCount()
{
    int n = 0;
    for (int fd = 3; fd < FileTableSize(); ++fd)
        n += IsFileHandle(fd) != 0;
    return n;
}

// 0 when another process gets the write lock refused with 14 and no entry,
// and may still open the file for reading; non-zero says which step failed.
int OtherProcessRefused(const std::string &path)
{
    return InChild([&] {
        int before = RegisteredCount();
        FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
        if (h >= 1)
            return 1;
        if (FileLastError != kFileErrLockRefused)
            return 2;
        if (RegisteredCount() != before)
            return 3;
        FileHandle r = FileOpen(path.c_str(), kOpenReadOnly);
        if (r < 1)
            return 4;
        FileClose(r);
        return 0;
    });
}

int OtherProcessLocks(const std::string &path)
{
    return InChild([&] {
        FileHandle h = FileOpen(path.c_str(), kOpenWriteOnly);
        return h >= 1 ? 0 : 1;
    });
}

mode_t ModeOf(const std::string &path)
{
    struct stat sb;
    EXPECT_EQ(lstat(path.c_str(), &sb), 0) << path;
    return sb.st_mode;
}

struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(umask(m)) {}
    ~Umask() { umask(old); }
};

struct SyncModeRestore {
    uint32_t old = SyncMode;
    ~SyncModeRestore() { SyncMode = old; }
};

} // namespace

TEST(FileLock, RefusedToAnotherProcessAndKeptWhenOtherDescriptorsClose)
{
    TempDir dir;
    const std::string path = dir.write("records.dbf", "0123456789");
    FileHandle w = FileOpen(path.c_str(), kOpenReadWrite);
    ASSERT_GE(w, 3);
    EXPECT_EQ(FileLastError, 0u);
    EXPECT_EQ(OtherProcessRefused(path), 0);

    // A reader of the same file, the size query, and a refused second write
    // open in this process each close a descriptor of the file: the
    // writer's lock must survive all of them.
    FileHandle r = FileOpen(path.c_str(), kOpenReadOnly);
    ASSERT_GE(r, 3);
    EXPECT_EQ(FileClose(r), 1);
    EXPECT_EQ(FileSizeByName(path.c_str()), 10);
    EXPECT_LT(FileOpen(path.c_str(), kOpenWriteOnly), 1);
    EXPECT_EQ(FileLastError, kFileErrLockRefused);
    int raw = open(path.c_str(), O_RDONLY);
    ASSERT_GE(raw, 0);
    close(raw);
    EXPECT_EQ(OtherProcessRefused(path), 0);

    EXPECT_EQ(FileClose(w), 1);
    EXPECT_EQ(IsFileHandle(w), 0);
    EXPECT_EQ(OtherProcessLocks(path), 0) << "closing the writer releases the lock";
}

TEST(FileLock, CreatedFileLockedOnRequest)
{
    TempDir dir;
    const std::string path = dir.path() + "/new.ndx";
    FileHandle h = FileCreate(path.c_str(), -1);
    ASSERT_GE(h, 3);
    EXPECT_EQ(OtherProcessLocks(path), 0) << "a create of a new file takes no lock by itself";
    EXPECT_EQ(FileLockCreated(h), 1);
    EXPECT_EQ(OtherProcessRefused(path), 0);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(OtherProcessLocks(path), 0);
    EXPECT_EQ(FileLockCreated(h), 0) << "a closed handle is not the layer's";
    EXPECT_EQ(FileLastError, kFileErrNotRegistered);
}

TEST(FileLock, RefusedOpenLeavesNothingBehind)
{
    TempDir dir;
    const std::string a = dir.write("a", "x");
    const std::string b = dir.write("b", "y");
    // The other process holds the lock on a while this process tries it.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        FileHandle h = FileOpen(a.c_str(), kOpenReadWrite);
        char c = h >= 1 ? 'L' : 'E';
        (void)!write(fromChild[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');

    int next = dup(0);
    close(next); // the descriptor number the refused open will receive
    EXPECT_EQ(FileOpen(a.c_str(), kOpenReadWrite), -1);
    EXPECT_EQ(FileLastError, kFileErrLockRefused);
    EXPECT_EQ(IsFileHandle(next), 0);
    FileHandle hb = FileOpen(b.c_str(), kOpenReadWrite);
    EXPECT_EQ(hb, next) << "the same descriptor number is free and registrable again";
    EXPECT_EQ(FileLastError, 0u);
    EXPECT_EQ(FileClose(hb), 1);

    (void)!write(toChild[1], "x", 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
}

TEST(FileOpen, AccessModesAndFailures)
{
    TempDir dir;
    const std::string path = dir.write("f", "abc");
    EXPECT_LT(FileOpen(dir.file("missing").c_str(), kOpenReadOnly), 1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ENOENT));
    // Access 3 opens read only, so no write lock can be had.
    EXPECT_EQ(FileOpen(path.c_str(), 3), -1);
    EXPECT_EQ(FileLastError, kFileErrLockRefused);

    FileHandle h = FileOpen(path.c_str(), kOpenReadWrite | kOpenSyncHandle | kOpenAppend | 0x100);
    ASSERT_GE(h, 3);
    uint32_t flags = 0;
    EXPECT_EQ(FileHandleFlags(h, &flags), h);
    EXPECT_EQ(flags, kHandleSync);
    char buf[] = "de";
    EXPECT_EQ(FileSeek(h, 0, 0), 0);
    EXPECT_EQ(FileWrite(h, buf, 2), 2);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(ReadFileBytes(path), "abcde") << "append mode writes at the end";
}

TEST(FileOpen, DescriptorsAbove127AreNeverRegistered)
{
    TempDir dir;
    const std::string path = dir.write("f", "abc");
    std::vector<int> held;
    for (;;) {
        int fd = open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        if (fd >= 127)
            break;
    }
    // Every descriptor below 128 is taken: the next open gets 128.
    EXPECT_EQ(FileOpen(path.c_str(), kOpenReadOnly), -1);
    EXPECT_EQ(FileLastError, kFileErrNotRegistered);
    int probe = open("/dev/null", O_RDONLY);
    EXPECT_EQ(probe, 128) << "the refused descriptor was closed again";
    close(probe);
    EXPECT_EQ(FilePendingMark(128, 1), 0);
    EXPECT_EQ(FilePendingMark(128, 0), 0) << "never marked";
    for (int fd : held)
        close(fd);
}

// With standard descriptors closed the system hands out 0, 1 or 2, which a
// caller would take for a failure (0), or where a stray write to a
// standard stream would land.  Each call that gets a descriptor works as
// with them open, gives one from 3 on, and leaves the closed ones closed,
// for each of the seven combinations: opens in both modes, creates (new,
// replacing a file, replacing a FIFO, which the probe pins), the three
// kinds of unnamed file, the streams, a removal of a FIFO and the
// descriptor check.
TEST(FileOpen, StandardDescriptorsAreNeverHandedOut)
{
    struct Row {
        const char *what;
        std::function<int(const TempDir &)> call; // a descriptor of the layer's, or a negative code
    };
    const auto closeFd = [](int fd) {
        if (fd >= 0)
            close(fd);
        return fd;
    };
    const Row rows[] = {
        {"open for reading", [&](const TempDir &d) { return closeFd(FileOpen(d.file("f").c_str(), kOpenReadOnly)); }},
        {"open for writing", [&](const TempDir &d) { return closeFd(FileOpen(d.file("f").c_str(), kOpenReadWrite)); }},
        {"create new", [&](const TempDir &d) { return closeFd(FileCreate(d.file("new").c_str(), -1)); }},
        {"create replacing a file", [&](const TempDir &d) { return closeFd(FileCreate(d.file("f").c_str(), 0)); }},
        {"create replacing a FIFO",
         [&](const TempDir &d) {
             if (mkfifo(d.file("fifo").c_str(), 0644) != 0)
                 return -100;
             return closeFd(FileCreate(d.file("fifo").c_str(), 0));
         }},
        {"unnamed, O_TMPFILE", [&](const TempDir &d) { return closeFd(FileCreateUnnamed(d.path().c_str(), 0)); }},
        {"unnamed, memory",
         [&](const TempDir &d) {
             FileSetNoTmpfile(1);
             return closeFd(FileCreateUnnamed(d.path().c_str(), 0));
         }},
        {"unnamed, named at first",
         [&](const TempDir &d) {
             FileSetNoTmpfile(1);
             FileSetNoMemfd(1);
             return closeFd(FileCreateUnnamed(d.path().c_str(), 0));
         }},
        {"append stream",
         [&](const TempDir &d) {
             std::FILE *f = FileOpenAppendStream(d.file("log").c_str());
             const int fd = f != nullptr ? fileno(f) : -101;
             if (f != nullptr)
                 std::fclose(f);
             return fd;
         }},
        {"regular stream",
         [&](const TempDir &d) {
             std::FILE *f = FileOpenRegularStream(d.file("f").c_str());
             const int fd = f != nullptr ? fileno(f) : -102;
             if (f != nullptr)
                 std::fclose(f);
             return fd;
         }},
        {"removal of a FIFO",
         [&](const TempDir &d) {
             if (mkfifo(d.file("fifo").c_str(), 0644) != 0)
                 return -100;
             return FileDeleteUnheld(d.file("fifo").c_str()) == 1 ? 3 : -103;
         }},
        {"descriptors available", [&](const TempDir &) { return FileHandlesAvailable(5) == 1 ? 3 : -104; }},
    };
    for (int mask = 1; mask <= 7; ++mask) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", closed mask " + std::to_string(mask));
            TempDir dir;
            dir.write("f", "abc");
            const int r = InChild([&] {
                for (int fd = 0; fd <= 2; ++fd)
                    if (mask & (1 << fd))
                        close(fd);
                FileLastError = 0;
                const int got = row.call(dir);
                for (int fd = 0; fd <= 2; ++fd)
                    if ((mask & (1 << fd)) && fcntl(fd, F_GETFD) != -1)
                        return 10 + fd; // the closed descriptor was left open
                if (got < 3)
                    return got < 0 && got > -110 ? -got : 20 + static_cast<int>(FileLastError & 0x3F);
                return 0;
            });
            EXPECT_EQ(r, 0);
        }
    }
}

TEST(FileRegistry, RangeAndTakenEntries)
{
    for (int fd : {-1, 0, 1, 2, 128, 1000}) {
        FileLastError = 0;
        EXPECT_EQ(RegisterFileHandle(fd, 0), -1) << fd;
        EXPECT_EQ(FileLastError, kFileErrNotRegistered) << fd;
        FileLastError = 0;
        EXPECT_EQ(IsFileHandle(fd), 0) << fd;
        EXPECT_EQ(FileLastError, kFileErrNotRegistered) << fd;
    }
    EXPECT_EQ(FileTableSize(), 128);
    EXPECT_EQ(RegisterFileHandle(100, kHandleSync), 100);
    EXPECT_EQ(RegisterFileHandle(100, 0), -1) << "a taken entry is refused";
    uint32_t flags = 0;
    EXPECT_EQ(FileHandleFlags(100, &flags), 100);
    EXPECT_EQ(flags, kHandleSync);
    UnregisterFileHandle(100);
    flags = 77;
    EXPECT_EQ(FileHandleFlags(100, &flags), 0);
    EXPECT_EQ(flags, 77u) << "the place is left untouched";
    EXPECT_EQ(FileTableSize(), 128);
}

TEST(FileCreate, NewReplaceAndExisting)
{
    TempDir dir;
    Umask mask(077);
    const std::string path = dir.write("old.dbf", "old contents");
    EXPECT_LT(FileCreate(path.c_str(), -1), 1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EEXIST));
    EXPECT_EQ(ReadFileBytes(path), "old contents");

    FileHandle h = FileCreate(path.c_str(), 0);
    ASSERT_GE(h, 3);
    EXPECT_EQ(FileLastError, 0u);
    EXPECT_EQ(IsFileHandle(h), h);
    EXPECT_EQ(FileLength(h), 0) << "the old file is replaced";
    EXPECT_EQ(ModeOf(path) & 07777, 0664u) << "mode 0664 whatever the creation mask";
    EXPECT_EQ(OtherProcessRefused(path), 0) << "a create that replaces comes back locked";
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(OtherProcessLocks(path), 0);

    const std::string fresh = dir.file("fresh");
    h = FileCreate(fresh.c_str(), -1);
    ASSERT_GE(h, 3);
    EXPECT_EQ(ModeOf(fresh) & 07777, 0664u);
    EXPECT_EQ(FileClose(h), 1);
}

TEST(FileCreate, PlantedSymbolicLinkIsReplacedNotFollowed)
{
    TempDir dir;
    const std::string victim = dir.write("victim", "precious");
    const std::string link = dir.file("out.ndx");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

    FileHandle h = FileCreate(link.c_str(), 0);
    ASSERT_GE(h, 3);
    char data[] = "new";
    EXPECT_EQ(FileWrite(h, data, 3), 3);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_TRUE(S_ISREG(ModeOf(link))) << "the link itself is replaced by a file";
    EXPECT_EQ(ReadFileBytes(link), "new");
    EXPECT_EQ(ReadFileBytes(victim), "precious");

    // A dangling link planted for a new file: the create fails and nothing
    // appears at the link's target.
    const std::string target = dir.file("would-be-created");
    const std::string trap = dir.file("trap");
    ASSERT_EQ(symlink(target.c_str(), trap.c_str()), 0);
    EXPECT_LT(FileCreate(trap.c_str(), -1), 1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EEXIST));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// A dangling link at the name, whatever makes it dangle (its target
// missing, in a missing folder, under a file): a replacing create puts a
// file in place of the link and makes nothing at the target, and a
// removal takes the link.  A link loop fails the create with ELOOP and
// stays.
TEST(FileCreate, DanglingLinksAreReplacedAndRemoved)
{
    TempDir dir;
    dir.write("plain", "x");
    const std::string link = dir.file("out.ndx");
    struct Row {
        const char *what;
        std::string target;
    };
    const Row rows[] = {
        {"missing target", dir.file("nowhere")},
        {"target in a missing folder", dir.file("no-folder/nowhere")},
        {"target under a file", dir.file("plain/nowhere")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(symlink(row.target.c_str(), link.c_str()), 0);
        FileHandle h = FileCreate(link.c_str(), 0);
        ASSERT_GE(h, 3) << FileLastError;
        EXPECT_EQ(FileClose(h), 1);
        EXPECT_TRUE(S_ISREG(ModeOf(link)));
        EXPECT_NE(access(row.target.c_str(), F_OK), 0);
        ASSERT_EQ(unlink(link.c_str()), 0);

        ASSERT_EQ(symlink(row.target.c_str(), link.c_str()), 0);
        EXPECT_EQ(FileDeleteUnheld(link.c_str()), 1) << FileLastError;
        struct stat sb;
        EXPECT_NE(lstat(link.c_str(), &sb), 0);
    }
    ASSERT_EQ(symlink(link.c_str(), link.c_str()), 0);
    EXPECT_LT(FileCreate(link.c_str(), 0), 1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ELOOP));
    EXPECT_TRUE(S_ISLNK(ModeOf(link)));
}

TEST(FileCreate, FailedRemovalFailsTheCreate)
{
    TempDir dir;
    const std::string path = dir.file("sub");
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    dir.write("sub/keep", "x");
    EXPECT_EQ(FileCreate(path.c_str(), 0), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EISDIR));
    EXPECT_EQ(ReadFileBytes(dir.file("sub/keep")), "x");
}

TEST(FileIo, ReadWriteSeekLengthTruncate)
{
    TempDir dir;
    const std::string path = dir.file("io");
    FileHandle h = FileCreate(path.c_str(), 0);
    ASSERT_GE(h, 3);
    char data[] = "0123456789";
    EXPECT_EQ(FileWrite(h, data, 10), 10);
    EXPECT_EQ(FileSeek(h, 4, 0), 4);
    EXPECT_EQ(FileLength(h), 10);
    EXPECT_EQ(FileSeek(h, 0, 1), 4) << "FileLength leaves the position";
    char buf[8] = {};
    EXPECT_EQ(FileRead(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(FileSeek(h, -2, 2), 8);
    EXPECT_EQ(FileSeek(h, -20, 1), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(FileRead(h, buf, -1), -1);
    EXPECT_EQ(FileTruncate(h, 5), 1);
    EXPECT_EQ(FileLength(h), 5);
    EXPECT_EQ(FileTruncate(h, -1), 0);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EINVAL));

    // Read and write have one signature: either passes as one function value.
    FileIoFunction io[] = {FileWrite, FileRead};
    EXPECT_EQ(FileSeek(h, 0, 0), 0);
    EXPECT_EQ(io[0](h, data, 2), 2);
    EXPECT_EQ(FileSeek(h, 0, 0), 0);
    EXPECT_EQ(io[1](h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "01234");
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EBADF));
    EXPECT_EQ(FileDelete(path.c_str()), 1);
    EXPECT_EQ(FileDelete(path.c_str()), 0);
}

TEST(FileIo, LengthsBeyond32BitsFailInsteadOfBeingCut)
{
    TempDir dir;
    const std::string path = dir.file("big");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sparse: 4 GiB + 16 bytes, which a 32-bit cut would show as 16.
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 16), 0);
    close(fd);

    EXPECT_EQ(FileSizeByName(path.c_str()), 0);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EOVERFLOW));
    FileHandle h = FileOpen(path.c_str(), kOpenReadOnly);
    ASSERT_GE(h, 3);
    EXPECT_EQ(FileSeek(h, 100, 0), 100);
    EXPECT_EQ(FileLength(h), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EOVERFLOW));
    EXPECT_EQ(FileSeek(h, 0, 2), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EOVERFLOW));
    EXPECT_EQ(FileSeek(h, 0, 1), 100) << "a refused seek leaves the position";
    EXPECT_EQ(FileClose(h), 1);
}

TEST(FileSizeByName, SizesOfMissingEmptyAndFilledFiles)
{
    TempDir dir;
    EXPECT_EQ(FileSizeByName(dir.file("missing").c_str()), 0);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(FileSizeByName(dir.write("empty", "").c_str()), 0);
    EXPECT_EQ(FileSizeByName(dir.write("data", std::string(70001, 'x')).c_str()), 70001);
    for (int fd = 3; fd < FileTableSize(); ++fd)
        EXPECT_EQ(IsFileHandle(fd), 0) << "handle " << fd << " left registered";
}

// A pipe cannot be synced: a sync attempt shows as a failure with EINVAL,
// which makes visible exactly when the layer syncs.
TEST(FileSync, WhenWritesAndFlushesSync)
{
    SyncModeRestore restore;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int fd = p[1];
    char byte[] = "x";
    struct Case {
        uint32_t mode;
        uint32_t handleFlags;
        int32_t write; // FileWrite result
        int flush;     // FileFlush result
    } cases[] = {
        {0, kHandleSync, -1, 1}, {1, kHandleSync, 1, 1}, {2, kHandleSync, 1, 1},
        {0, 0, 1, 1},            {1, 0, 1, 0},           {2, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SyncMode = c.mode;
        ASSERT_EQ(RegisterFileHandle(fd, c.handleFlags), fd);
        EXPECT_EQ(FileWrite(fd, byte, 1), c.write) << "mode " << c.mode << " flags " << c.handleFlags;
        EXPECT_EQ(FileLastError, c.write < 0 ? static_cast<uint32_t>(EINVAL) : 0u);
        EXPECT_EQ(FileFlush(fd), c.flush) << "mode " << c.mode << " flags " << c.handleFlags;
        EXPECT_EQ(FileAfterWrite(fd, 3), c.flush) << "flag 0x2 runs the flush";
        UnregisterFileHandle(fd);
    }
    // Not opened by the layer.
    SyncMode = 1;
    EXPECT_EQ(FileFlush(fd), 0);
    EXPECT_EQ(FileLastError, kFileErrNoSuchHandle);
    // Unregistered writes count as non-sync handles: never synced.
    SyncMode = 0;
    EXPECT_EQ(FileWrite(fd, byte, 1), 1);
    close(p[0]);
    close(p[1]);
}

TEST(FileSync, TruncateSyncsSyncHandlesInModesZeroAndOne)
{
    SyncModeRestore restore;
    TempDir dir;
    const std::string path = dir.write("t", "abcdef");
    FileHandle h = FileOpen(path.c_str(), kOpenReadWrite | kOpenSyncHandle);
    ASSERT_GE(h, 3);
    for (uint32_t mode : {0u, 1u, 2u}) {
        SyncMode = mode;
        EXPECT_EQ(FileTruncate(h, 6 - static_cast<int32_t>(mode)), 1);
        EXPECT_EQ(FileLastError, 0u);
    }
    EXPECT_EQ(FileLength(h), 4);
    SyncMode = 1;
    FileFlushSynced();
    FileFlushAll();
    EXPECT_EQ(FileClose(h), 1);
}

TEST(FilePending, AfterWriteMarksAndMarkReturnsPreviousBit)
{
    SyncModeRestore restore;
    SyncMode = 1;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(RegisterFileHandle(p[1], 0), p[1]);
    // 0x102 marks only: a flush would fail on the pipe.
    EXPECT_EQ(FileAfterWrite(p[1], 0x102), 1);
    EXPECT_NE(FilePendingMark(p[1], 0), 0);
    EXPECT_EQ(FilePendingMark(p[1], 0), 0);
    EXPECT_EQ(FilePendingMark(p[1], 1), 0);
    EXPECT_NE(FilePendingMark(p[1], 1), 0);
    EXPECT_EQ(FilePendingMark(p[0], 0), 0) << "marks are per descriptor";
    FilePendingMark(p[1], 0);
    EXPECT_EQ(FileAfterWrite(p[1], 1), 1) << "flag 0x1 alone does nothing";
    UnregisterFileHandle(p[1]);
    close(p[0]);
    close(p[1]);
}

TEST(SyncModeWords, ParseAndName)
{
    SyncModeRestore restore;
    const struct {
        const char *text;
        int result;
        uint32_t mode; // SyncMode afterwards, starting from 1
    } cases[] = {
        {"mindig", 0, 0}, {"MINDIG", 0, 0}, {"0", 0, 0},     {"normal", 1, 1}, {"1", 1, 1},
        {"sose", 2, 2},   {"SOSEM", 2, 2},  {"2", 2, 2},     {"00", -1, 1},    {"", -1, 1},
        {"mindi", -1, 1}, {"sosemse", -1, 1}, {"3", -1, 1},
    };
    for (const auto &c : cases) {
        SyncMode = 1;
        EXPECT_EQ(ParseSyncMode(c.text), c.result) << c.text;
        EXPECT_EQ(SyncMode, c.mode) << c.text;
    }
    const struct {
        uint32_t mode;
        const char *name;
    } names[] = {{0, "Azonnali"}, {1, "Késleltetett"}, {2, "Nincs"}, {3, "Ismeretlen"}};
    for (const auto &n : names) {
        SyncMode = n.mode;
        EXPECT_STREQ(SyncModeName(), n.name);
    }
    EXPECT_EQ(std::string(names[1].name), std::string("K\xE9sleltetett")) << "program text is ISO-8859-2";
}

TEST(PathKindCheck, DirectoriesAndFiles)
{
    TempDir dir;
    const std::string file = dir.write("f", "x");
    const std::string link = dir.file("l");
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    EXPECT_EQ(PathKindCheck(dir.path().c_str(), kPathKindDirectory), 0);
    EXPECT_EQ(PathKindCheck(dir.path().c_str(), 0), 2);
    EXPECT_EQ(PathKindCheck(file.c_str(), 0), 0);
    EXPECT_EQ(PathKindCheck(file.c_str(), kPathKindDirectory), 2);
    EXPECT_EQ(PathKindCheck(link.c_str(), kPathKindDirectory), 0) << "links are followed";
    EXPECT_EQ(PathKindCheck("/dev/null", kPathKindDirectory), 2) << "a device is no directory";
    EXPECT_EQ(PathKindCheck(dir.file("none").c_str(), kPathKindDirectory), ENOENT);
}

TEST(CanonicalPath, WorksOnTheFirst4095Characters)
{
    TempDir dir;
    char real[kFilePathSize];
    ASSERT_EQ(CanonicalPath(dir.path().c_str(), real), 0);
    const std::string d = real;
    std::string path = d + std::string(4095 - d.size() - 3, '/') + "abc";
    ASSERT_EQ(path.size(), 4095u);
    path += std::string(905, 'z');
    char out[kFilePathSize];
    EXPECT_EQ(CanonicalPath(path.c_str(), out), 0);
    EXPECT_EQ(std::string(out), d + "/abc");
    EXPECT_EQ(CanonicalPath((d + "/no/x").c_str(), out), ENOENT);
}

TEST(SetFileGroup, MissingGroupOrPath)
{
    TempDir dir;
    const std::string f = dir.write("f", "");
    EXPECT_EQ(SetFileGroup(nullptr, "root"), -1);
    EXPECT_EQ(SetFileGroup(f.c_str(), "no-such-group-zx"), -1);
}

TEST(FileOpenAppend, SafeAppendOpen)
{
    TempDir dir;
    Umask mask(077);
    const std::string path = dir.file("tool.log");
    std::FILE *f = FileOpenAppendStream(path.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("one\n", f);
    std::fclose(f);
    EXPECT_EQ(ModeOf(path) & 07777, 0664u);
    f = FileOpenAppendStream(path.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("two\n", f);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), "one\ntwo\n");

    const std::string victim = dir.write("victim", "keep");
    const std::string link = dir.file("planted.log");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(FileOpenAppendStream(link.c_str()), nullptr);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ELOOP));
    EXPECT_EQ(ReadFileBytes(victim), "keep");

    // Something that is not a regular file keeps its mode.
    const std::string fifo = dir.file("pipe.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    f = FileOpenAppendStream(fifo.c_str());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    close(reader);
    EXPECT_EQ(ModeOf(fifo) & 07777, 0600u);
}

namespace {

TEST(FileOpen, OpensRegularFilesAndRefusesFifosDirectoriesAndDevicesWithoutWaiting)
{
    TempDir dir;
    const std::string path = dir.write("f", "abc");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // In a child under an alarm: an open that waits for a writer ends it
    // with SIGALRM (200) instead of hanging the test.
    int r = InChild([&] {
        alarm(10);
        FileHandle h = FileOpen(path.c_str(), kOpenReadOnly);
        if (h < 3 || IsFileHandle(h) != h || (fcntl(h, F_GETFL) & O_NONBLOCK) != 0)
            return 1;
        char buf[4] = {};
        if (FileRead(h, buf, 4) != 3 || std::string(buf) != "abc" || FileClose(h) != 1)
            return 2;
        h = FileOpen(path.c_str(), kOpenReadWrite);
        if (h < 3 || FileClose(h) != 1)
            return 3;

        const int before = RegisteredCount();
        const int probe = open("/dev/null", O_RDONLY);
        close(probe);
        struct Refused {
            const char *path;
            uint32_t mode;
            uint32_t error;
        };
        const Refused refused[] = {
            {fifo.c_str(), kOpenReadOnly, EINVAL},     {fifo.c_str(), kOpenReadWrite, EINVAL},
            {dir.path().c_str(), kOpenReadOnly, EINVAL}, {"/dev/null", kOpenReadOnly, EINVAL},
            {"/dev/null", kOpenWriteOnly, EINVAL},     {dir.file("missing").c_str(), kOpenReadOnly, ENOENT},
        };
        int step = 10;
        for (const Refused &c : refused) {
            if (FileOpen(c.path, c.mode) != -1 || FileLastError != c.error)
                return step;
            ++step;
        }
        if (RegisteredCount() != before)
            return 20;

        std::FILE *f = FileOpenRegularStream(path.c_str());
        if (f == nullptr || std::fread(buf, 1, 4, f) != 3 || FileLastError != 0)
            return 21;
        std::fclose(f);
        if (FileOpenRegularStream(fifo.c_str()) != nullptr || FileLastError != EINVAL)
            return 22;
        if (FileOpenRegularStream(dir.path().c_str()) != nullptr || FileLastError != EINVAL)
            return 23;
        if (FileOpenRegularStream(dir.file("missing").c_str()) != nullptr || FileLastError != ENOENT)
            return 24;
        if (FileOpenRegularStream(nullptr) != nullptr || FileLastError != EINVAL)
            return 25;
        // Nothing refused was left open.
        const int after = open("/dev/null", O_RDONLY);
        close(after);
        return after == probe ? 0 : 26;
    });
    EXPECT_EQ(r, 0);
}

// Every open of the layer takes only a regular file and never waits: a
// FIFO, a directory or a device is refused with EINVAL at every access, and
// FileSizeByName gives 0 for it.  In a child under an alarm, so an open
// that waits fails instead of hanging.  The child starts a session of its
// own, without a controlling terminal, and still has none after the opens:
// a terminal at the name does not become one.
TEST(FileOpen, EveryOpenRefusesFilesThatAreNotRegularWithoutWaiting)
{
    TempDir dir;
    const std::string path = dir.file("special");
    const uint32_t accesses[] = {kOpenReadOnly, kOpenWriteOnly, kOpenReadWrite, 3};
    for (const SpecialFileKind &k : SpecialFileKinds()) {
        ASSERT_TRUE(k.make(path, dir.path())) << k.what;
        const std::string got = InChildUnderAlarm([&] {
            if (setsid() < 0)
                return std::string("no session");
            const int before = RegisteredCount();
            std::string out;
            for (uint32_t access : accesses) {
                const FileHandle h = FileOpen(path.c_str(), access | 0x100);
                out += std::to_string(h) + "/" + std::to_string(FileLastError) + " ";
            }
            const int32_t size = FileSizeByName(path.c_str());
            out += "size " + std::to_string(size) + "/" + std::to_string(FileLastError);
            if (RegisteredCount() != before)
                out += " left registered";
            const int tty = open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (tty >= 0) {
                out += " controlling terminal";
                close(tty);
            }
            return out;
        });
        const std::string refused = "-1/" + std::to_string(EINVAL) + " ";
        EXPECT_EQ(got, refused + refused + refused + refused + "size 0/" + std::to_string(EINVAL)) << k.what;
        RemoveSpecialFile(path);
    }
}

// A regular file that another process holds under a lease opens as a plain
// open does: the open sends the holder its break signal, waits until the
// lease is given up and hands out a descriptor in blocking mode.  Each case
// runs in a child under an alarm, so an open that waits for ever fails.
TEST(FileOpen, RegularFileUnderALeaseOpensOnceTheLeaseIsGivenUp)
{
    struct LeaseCase {
        const char *what;
        int lease;
        uint32_t access;  // FileOpen's access, or 4 for FileOpenRegularStream, 5 for FileSizeByName
    };
    const LeaseCase cases[] = {
        {"read lease, read-write open", F_RDLCK, kOpenReadWrite},
        {"read lease, write-only open", F_RDLCK, kOpenWriteOnly},
        {"write lease, read-only open", F_WRLCK, kOpenReadOnly},
        {"write lease, read-write open", F_WRLCK, kOpenReadWrite},
        {"write lease, stream", F_WRLCK, 4},
        {"write lease, size by name", F_WRLCK, 5},
    };
    TempDir dir;
    const std::string path = dir.write("leased", "abcd");
    for (const LeaseCase &c : cases) {
        SCOPED_TRACE(c.what);
        LeaseHolder lease(path, c.lease);
        if (!lease.held())
            GTEST_SKIP() << "a lease cannot be taken here: " << lease.refusal();
        const std::string got = InChildUnderAlarm([&] {
            char buf[8] = {};
            if (c.access == 5) {
                const int32_t size = FileSizeByName(path.c_str());
                return "size " + std::to_string(size) + "/" + std::to_string(FileLastError);
            }
            if (c.access == 4) {
                std::FILE *f = FileOpenRegularStream(path.c_str());
                if (f == nullptr)
                    return "stream failed/" + std::to_string(FileLastError);
                const size_t n = std::fread(buf, 1, sizeof buf, f);
                std::fclose(f);
                return std::string(buf, n);
            }
            const FileHandle h = FileOpen(path.c_str(), c.access | 0x100);
            std::string out = std::to_string(h > 0) + "/" + std::to_string(FileLastError);
            if (h > 0) {
                if (fcntl(h, F_GETFL) & O_NONBLOCK)
                    out += " non-blocking";
                if (c.access != kOpenWriteOnly)
                    out += " " + std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, pread(h, buf, 4, 0))));
                FileClose(h);
            }
            return out;
        });
        const std::string want = c.access == 5 ? "size 4/0" : c.access == 4 ? "abcd"
                                 : c.access == kOpenWriteOnly ? "1/0" : "1/0 abcd";
        EXPECT_EQ(got, want);
        EXPECT_TRUE(lease.broken()) << "the open did not break the lease";
    }
}

// A leased file takes the descriptor a plain open would: with only 127
// free, both a file under a read lease opened for writing and a plain file
// open as 127.
TEST(FileOpen, LeasedFileTakesTheLowestFreeDescriptor)
{
    TempDir dir;
    const std::string leased = dir.write("leased", "abcd");
    const std::string plain = dir.write("plain", "efgh");
    LeaseHolder lease(leased, F_RDLCK);
    if (!lease.held())
        GTEST_SKIP() << "a lease cannot be taken here: " << lease.refusal();
    const std::string got = InChildUnderAlarm([&] {
        if (!TakeDescriptorsUpTo(126))
            return std::string("no descriptors");
        std::string out;
        for (const std::string &path : {leased, plain}) {
            const FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
            out += std::to_string(h) + "/" + std::to_string(FileLastError) + " ";
            if (h > 0)
                FileClose(h);
        }
        return out;
    });
    EXPECT_EQ(got, "127/0 127/0 ");
    EXPECT_TRUE(lease.broken());
}

// A create that replaces a file, and a removal under the lock, leave a file
// that another process holds open for writing as it is (14); once nobody
// holds it, it is replaced.  A handle for the new file that the layer could
// not register fails the create (9) before anything is removed.
TEST(FileCreate, NeverReplacesAFileAnotherProcessHoldsOrWithoutAHandleForTheNewOne)
{
    TempDir dir;
    const std::string path = dir.write("held.dbf", "old contents");
    struct stat was;
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    const auto sameFile = [&] {
        struct stat now;
        return stat(path.c_str(), &now) == 0 && now.st_ino == was.st_ino && ReadFileBytes(path) == "old contents";
    };
    {
        ProcessHolder holder([&] { return FileOpen(path.c_str(), kOpenReadWrite) >= 1; });
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(FileCreate(path.c_str(), 0), -1);
        EXPECT_EQ(FileLastError, kFileErrLockRefused);
        EXPECT_EQ(FileReplaceable(path.c_str()), kFileErrLockRefused);
        EXPECT_EQ(FileDeleteUnheld(path.c_str()), 0);
        EXPECT_EQ(FileLastError, kFileErrLockRefused);
        EXPECT_EQ(RegisteredCount(), 0) << "the probes leave no handle behind";
        EXPECT_TRUE(sameFile());
        EXPECT_EQ(holder.Release(), "removed 0");
    }

    // No handle for the new file below 128: an existing file and a missing
    // one alike.
    const std::string missing = dir.file("missing.dbf");
    const std::string got = InChildUnderAlarm([&] {
        if (!TakeDescriptorsUpTo(127))
            return std::string("no descriptors");
        std::string out;
        for (const std::string &p : {path, missing})
            out += std::to_string(FileCreate(p.c_str(), 0)) + "/" + std::to_string(FileLastError) + " ";
        return out;
    });
    EXPECT_EQ(got, "-1/9 -1/9 ");
    EXPECT_TRUE(sameFile());
    EXPECT_NE(access(missing.c_str(), F_OK), 0);

    EXPECT_EQ(FileReplaceable(path.c_str()), 0u);
    EXPECT_EQ(FileReplaceable(missing.c_str()), 0u);
    const FileHandle h = FileCreate(path.c_str(), 0);
    ASSERT_GE(h, 3);
    EXPECT_EQ(FileLength(h), 0);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(FileDeleteUnheld(path.c_str()), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The undoing of a failed create removes the name only while it still
// names the file of the handle.
TEST(FileCreate, DeleteHeldRemovesOnlyTheHandlesFile)
{
    TempDir dir;
    const std::string path = dir.file("new.ndx");
    const std::string moved = dir.file("moved.ndx");
    const FileHandle h = FileCreate(path.c_str(), 0);
    ASSERT_GE(h, 3);
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    dir.write("new.ndx", "someone else's");
    EXPECT_EQ(FileDeleteHeld(h, path.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(path), "someone else's");
    EXPECT_EQ(FileDeleteHeld(h, moved.c_str()), 1);
    EXPECT_NE(access(moved.c_str(), F_OK), 0);
    EXPECT_EQ(FileClose(h), 1);
}

} // namespace

// Each closed standard descriptor, alone and together, gets /dev/null; an
// open one keeps its file.
TEST(FileStandardDescriptors, ClosedOnesGetTheNullDevice)
{
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    for (int closedMask = 0; closedMask < 8; ++closedMask) {
        std::string got = InChildUnderAlarm([&] {
            int keep = open("/dev/zero", O_RDONLY);
            struct stat zero;
            fstat(keep, &zero);
            for (int fd = 0; fd <= 2; ++fd) {
                dup2(keep, fd);
                if (closedMask & (1 << fd))
                    close(fd);
            }
            close(keep);
            if (FileOpenStandardDescriptors() != 1)
                return std::string("failed");
            std::string kinds;
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat st;
                if (fstat(fd, &st) != 0)
                    kinds += 'C';
                else if (st.st_rdev == null.st_rdev)
                    kinds += 'N';
                else if (st.st_rdev == zero.st_rdev)
                    kinds += 'Z';
                else
                    kinds += '?';
            }
            return kinds;
        });
        std::string want;
        for (int fd = 0; fd <= 2; ++fd)
            want += (closedMask & (1 << fd)) ? 'N' : 'Z';
        EXPECT_EQ(got, want) << "closed mask " << closedMask;
    }
}
