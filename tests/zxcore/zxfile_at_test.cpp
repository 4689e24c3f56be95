// Positioned reads and writes of the file layer, and its write-fault seam.
#include "zxcore/zxfile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileAt, WritesAndReadsAtPositionsWithoutMovingTheFile)
{
    TempDir dir;
    const std::string path = dir.file("at.bin");
    FileHandle h = FileCreate(path.c_str(), 0);
    // Handles 0 to 2 are the standard streams, so a newly created file's handle must be 3 or more.
    ASSERT_GE(h, 3);
    ASSERT_EQ(FileWrite(h, const_cast<char *>("0123456789"), 10), 10);
    ASSERT_EQ(FileSeek(h, 2, 0), 2);
    // FileWriteAt writes at an absolute offset and leaves the position at 2. The write at 12
    // leaves bytes 10 and 11 as zeros, which makes the file 14 bytes long.
    EXPECT_EQ(FileWriteAt(h, "ab", 2, 5), 2);
    EXPECT_EQ(FileWriteAt(h, "XY", 2, 12), 2); // past the end: the gap reads as zeros
    EXPECT_EQ(FileLastError, 0u);
    char buf[16] = {};
    // A 16-byte read at offset 0 of the 14-byte file returns only the 14 bytes that are there. A
    // read at 20, past the end, returns 0.
    EXPECT_EQ(FileReadAt(h, buf, 16, 0), 14);
    EXPECT_EQ(std::string(buf, 14), std::string("01234ab789\0\0XY", 14));
    EXPECT_EQ(FileReadAt(h, buf, 4, 20), 0);
    EXPECT_EQ(FileSeek(h, 0, 1), 2); // the position stayed
    // Bad input is reported through -1 with the code in FileLastError: a negative offset gives
    // EINVAL, an offset of 0x7FFFFFFF gives EOVERFLOW, and an unknown handle gives EBADF.
    EXPECT_EQ(FileReadAt(h, buf, 4, -1), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(FileWriteAt(h, "z", 1, 0x7FFFFFFF), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EOVERFLOW));
    EXPECT_EQ(FileReadAt(99, buf, 1, 0), -1);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(EBADF));
    EXPECT_EQ(FileClose(h), 1);
}

TEST(FileAt, WriteFaultEndsTheProcessAfterTheKthWrite)
{
    TempDir dir;
    const std::string path = dir.file("fault.bin");
    // The fault ends the process, so it is set in a forked child, and the parent checks the
    // child's exit status and the file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileHandle h = FileCreate(path.c_str(), 0);
        if (h < 3)
            _exit(1);
        // With FileSetWriteFault(2, 7), the process exits with status 7 after the second write.
        // FileWriteAt counts as a write just as FileWrite does, so the third write never reaches
        // the file.
        FileSetWriteFault(2, 7);
        FileWrite(h, const_cast<char *>("one "), 4);
        FileWriteAt(h, "two ", 4, 4);
        FileWrite(h, const_cast<char *>("three"), 5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(ReadFileBytes(path), "one two ");
    // Off again after it fired in the child; 0 turns it off here.
    FileSetWriteFault(0, 0);
    FileHandle h = FileOpen(path.c_str(), 2);
    ASSERT_GE(h, 3);
    EXPECT_EQ(FileWriteAt(h, "ONE", 3, 0), 3);
    EXPECT_EQ(FileClose(h), 1);
    EXPECT_EQ(ReadFileBytes(path), "ONE two ");
}

} // namespace
