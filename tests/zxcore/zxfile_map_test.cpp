// Shared mappings of read-write files: what a mapped handle reads and writes
// is the file itself, at every length the file takes, and the fault seams
// see mapped writes as they see system-call writes.
#include "zxcore/zxfile.h"
#include "support/childrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file's bytes through a descriptor of its own.
std::string Bytes(const std::string &path, size_t from, size_t count)
{
    std::string out(count, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n = fd >= 0 ? pread(fd, &out[0], count, static_cast<off_t>(from)) : -1;
    if (fd >= 0)
        close(fd);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void Poke(const std::string &path, off_t at, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    close(fd);
}

off_t AllocatedBytes(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<off_t>(st.st_blocks) * 512 : -1;
}

TEST(FileMap, OnlyReadWriteHandlesOfRegularFilesAreMapped)
{
    TempDir dir;
    const std::string path = dir.file("m.bin");
    WriteFileBytes(path, "0123456789");
    FileHandle ro = FileOpen(path.c_str(), kOpenReadOnly);
    ASSERT_GE(ro, 3);
    EXPECT_EQ(FileMapShared(ro), 0);
    EXPECT_EQ(FileClose(ro), 1);
    FileHandle app = FileOpen(path.c_str(), kOpenReadWrite | kOpenAppend);
    ASSERT_GE(app, 3);
    EXPECT_EQ(FileMapShared(app), 0);
    EXPECT_EQ(FileWrite(app, const_cast<char *>("AB"), 2), 2); // still appends
    EXPECT_EQ(FileClose(app), 1);
    EXPECT_EQ(ReadFileBytes(path), "0123456789AB");
    EXPECT_EQ(FileMapShared(99), 0);
    EXPECT_EQ(FileLastError, kFileErrNotRegistered);
}

TEST(FileMap, ReadsAndWritesAreTheFileAtEveryLength)
{
    TempDir dir;
    const std::string path = dir.file("m.bin");
    FileHandle h = FileCreate(path.c_str(), 0);
    ASSERT_GE(h, 3);
    ASSERT_EQ(FileMapShared(h), 1); // empty: the mapping starts with growth
    EXPECT_EQ(FileMapShared(h), 1); // a second call changes nothing
    ASSERT_EQ(FileTruncate(h, 10000), 1);
    EXPECT_GE(AllocatedBytes(path), 10000); // blocks allocated under the mapping
    EXPECT_EQ(FileWriteAt(h, "hello", 5, 100), 5);
    EXPECT_EQ(Bytes(path, 100, 5), "hello"); // in the file at once
    Poke(path, 200, "from outside");
    char buf[32] = {};
    EXPECT_EQ(FileReadAt(h, buf, 12, 200), 12);
    EXPECT_EQ(std::string(buf, 12), "from outside");
    // Across the end: the part inside is read, as by the system call.
    EXPECT_EQ(FileReadAt(h, buf, 8, 9996), 4);
    EXPECT_EQ(FileWriteAt(h, "tail", 4, 9998), 4); // past the end: grows the file
    EXPECT_EQ(FileLength(h), 10002);
    EXPECT_EQ(Bytes(path, 9998, 4), "tail");
    // Shorter, then longer again: the cut part comes back as zeros.
    ASSERT_EQ(FileTruncate(h, 102), 1);
    EXPECT_EQ(FileReadAt(h, buf, 5, 100), 2);
    EXPECT_EQ(std::string(buf, 2), "he");
    ASSERT_EQ(FileTruncate(h, 300000), 1);
    EXPECT_EQ(FileReadAt(h, buf, 5, 100), 5);
    EXPECT_EQ(std::string(buf, 5), std::string("he\0\0\0", 5));
    EXPECT_EQ(FileWriteAt(h, "far", 3, 299990), 3);
    EXPECT_EQ(Bytes(path, 299990, 3), "far");
    ASSERT_EQ(FileTruncate(h, 0), 1);
    EXPECT_EQ(FileReadAt(h, buf, 1, 0), 0);
    ASSERT_EQ(FileTruncate(h, 64), 1);
    EXPECT_EQ(FileWriteAt(h, "again", 5, 59), 5);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(Bytes(path, 59, 5), "again");
    EXPECT_EQ(FileSizeByName(path.c_str()), 64);
}

TEST(FileMap, FaultSeamsSeeMappedWrites)
{
    TempDir dir;
    const std::string path = dir.file("m.bin");
    WriteFileBytes(path, std::string(4096, '.'));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
        if (h < 3 || FileMapShared(h) != 1)
            _exit(1);
        FileSetWriteFault(2, 7);
        FileWriteAt(h, "one", 3, 0);
        FileWriteAt(h, "two", 3, 4000);
        FileWriteAt(h, "three", 5, 10);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // Both writes up to the fault are in the file, the third is not.
    EXPECT_EQ(Bytes(path, 0, 13), "one..........");
    EXPECT_EQ(Bytes(path, 4000, 3), "two");

    FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
    ASSERT_GE(h, 3);
    ASSERT_EQ(FileMapShared(h), 1);
    FileSetWriteFailure(2, ENOSPC);
    EXPECT_EQ(FileWriteAt(h, "ok", 2, 20), 2);
    EXPECT_EQ(FileWriteAt(h, "no", 2, 30), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ENOSPC));
    EXPECT_EQ(FileWrite(h, const_cast<char *>("no"), 2), -1);
    FileSetWriteFailure(0, 0);
    EXPECT_EQ(FileWriteAt(h, "yes", 3, 40), 3);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(Bytes(path, 20, 23), "ok" + std::string(18, '.') + "yes");
    EXPECT_EQ(Bytes(path, 0, 4), "one.");
}

// Under a file-size limit, with SIGXFSZ ignored as the programs ignore it:
// a write that crosses the limit writes up to it and fails with EFBIG (the
// short write is no success), a write or a growth past it fails with EFBIG
// and leaves the length, and a copy into a mapped page beyond the limit,
// which changes no length, goes through.  The same for a plain handle, a
// mapped one and the unnamed files (O_TMPFILE, memory); nothing ends the
// process.  "<write across> <truncate> <length> <sequential write>" and for
// a mapped handle the copy under a lower limit.
TEST(FileMap, FileSizeLimitFailsWritesPastItWithEFBIG)
{
    struct Row {
        const char *what;
        int kind; // 0 plain, 1 mapped, 2 O_TMPFILE, 3 memory
        const char *want;
    };
    const Row rows[] = {
        {"plain", 0, "-1/27 0/27 10000 -1/27 10000"},
        {"mapped", 1, "-1/27 0/27 10000 -1/27 10000 copy 4"},
        {"O_TMPFILE", 2, "-1/27 0/27 10000 -1/27 10000"},
        {"memory", 3, "-1/27 0/27 10000 -1/27 10000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.file("m.bin");
        const std::string got = InChildUnderAlarm([&]() -> std::string {
            signal(SIGXFSZ, SIG_IGN);
            FileSetNoTmpfile(row.kind == 3);
            FileHandle h = row.kind >= 2 ? FileCreateUnnamed(dir.path().c_str(), kUnnamedNeverNamed)
                                         : FileCreate(path.c_str(), 0);
            if (h < 3 || FileTruncate(h, 8192) != 1 || (row.kind == 1 && FileMapShared(h) != 1))
                return "set-up failed";
            struct rlimit lim;
            if (getrlimit(RLIMIT_FSIZE, &lim) != 0)
                return "no limit";
            lim.rlim_cur = 10000;
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                return "no limit";
            const std::string block(4096, 'a');
            std::string text;
            const auto result = [&](long r) {
                text += std::to_string(r) + (r <= 0 ? "/" + std::to_string(FileLastError) : "") + " ";
            };
            result(FileWriteAt(h, block.data(), 4096, 8000));
            result(FileTruncate(h, 20000));
            text += std::to_string(FileLength(h)) + " ";
            if (FileSeek(h, 9990, 0) != 9990)
                return "seek failed";
            result(FileWrite(h, const_cast<char *>(block.data()), 100));
            text += std::to_string(FileLength(h));
            if (row.kind == 1) {
                lim.rlim_cur = 1000;
                if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                    return "no limit";
                text += " copy " + std::to_string(FileWriteAt(h, "bbbb", 4, 5000));
            }
            char last = 0;
            if (FileReadAt(h, &last, 1, 9999) != 1 || last != 'a')
                text += " the bytes up to the limit are missing";
            FileClose(h);
            return text;
        });
        EXPECT_EQ(got, row.want);
        if (row.kind == 1) {
            EXPECT_EQ(Bytes(path, 5000, 4), "bbbb");
        }
    }
}

TEST(FileMap, WhatAKilledProcessCopiedInStaysInTheFile)
{
    TempDir dir;
    const std::string path = dir.file("m.bin");
    WriteFileBytes(path, std::string(8192, '.'));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        FileHandle h = FileOpen(path.c_str(), kOpenReadWrite);
        if (h < 3 || FileMapShared(h) != 1)
            _exit(1);
        FileWriteAt(h, "kept", 4, 5000);
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Bytes(path, 5000, 4), "kept");
}

} // namespace
