#include "lab/labrec.h"

#include "common/lebytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const unsigned char *Header(const void *block)
{
    return static_cast<const unsigned char *>(block) - 16;
}

TEST(LabBlock, HeaderAndZeroFill)
{
    unsigned char *small = static_cast<unsigned char *>(LabAlloc(3));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(LabBlockSize(small), 16u); // at least 16 usable bytes
    EXPECT_EQ(LabBlockTag(small), -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(small[i], 0) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Header(small)[i], 0) << i;
    EXPECT_EQ(LoadLe16(Header(small) + 14), 16);
    LabFree(small);

    void *tagged = LabAllocTagged(100, 77);
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(LabBlockTag(tagged), 77);
    EXPECT_EQ(LabBlockSize(tagged), 100u);
    // The carried-over words and the tag go over to a block made like it.
    unsigned char *h = const_cast<unsigned char *>(Header(tagged));
    StoreLe16(h + 6, 0x1111);
    StoreLe16(h + 8, 0x2222);
    StoreLe16(h + 12, 0x3333);
    void *like = LabAllocLike(20, tagged);
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(LabBlockTag(like), 77);
    EXPECT_EQ(LoadLe16(Header(like) + 6), 0x1111);
    EXPECT_EQ(LoadLe16(Header(like) + 8), 0x2222);
    EXPECT_EQ(LoadLe16(Header(like) + 12), 0x3333);
    EXPECT_EQ(LabBlockSize(like), 20u);
    void *plain = LabAllocLike(20, nullptr);
    EXPECT_EQ(LabBlockTag(plain), -1);
    LabFree(plain);
    LabFree(like);

    // Resizing keeps the tag and the contents; the new bytes are zero.
    memset(tagged, 0xAB, 100);
    unsigned char *grown = static_cast<unsigned char *>(LabRealloc(tagged, 300));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(LabBlockTag(grown), 77);
    EXPECT_EQ(LabBlockSize(grown), 300u);
    EXPECT_EQ(grown[99], 0xAB);
    EXPECT_EQ(grown[100], 0);
    EXPECT_EQ(grown[299], 0);
    unsigned char *shrunk = static_cast<unsigned char *>(LabRealloc(grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(LabBlockSize(shrunk), 16u);
    EXPECT_EQ(shrunk[15], 0xAB);
    // Beyond 16 bits: refused, the old block stays.
    EXPECT_EQ(LabRealloc(shrunk, 65536), nullptr);
    EXPECT_EQ(LabBlockSize(shrunk), 16u);
    LabFree(shrunk);

    EXPECT_EQ(LabAlloc(65536), nullptr);
    void *largest = LabAlloc(65535);
    EXPECT_NE(largest, nullptr);
    LabFree(largest);
    void *fresh = LabRealloc(nullptr, 8);
    EXPECT_EQ(LabBlockSize(fresh), 16u);
    EXPECT_EQ(LabBlockTag(fresh), -1);
    LabFree(fresh);
    LabFree(nullptr);
    FreeRecordImage(nullptr);
}

} // namespace
