// The file layer on real files in a temporary directory.
#include "zxcore/zxfile.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(FileSizeByName, SizesOfMissingEmptyAndFilledFiles)
{
    TempDir dir;
    EXPECT_EQ(FileSizeByName(dir.file("missing").c_str()), 0);
    EXPECT_EQ(FileLastError, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(FileSizeByName(dir.write("empty", "").c_str()), 0);
    EXPECT_EQ(FileSizeByName(dir.write("data", std::string(70001, 'x')).c_str()), 70001);
    // The handle it opened is closed again: the registry has no entry left.
    for (int fd = 3; fd < FileTableSize(); ++fd)
        EXPECT_EQ(IsFileHandle(fd), 0) << fd;
}
