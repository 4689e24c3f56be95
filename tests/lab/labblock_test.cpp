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

// A run of resizes up and down, in small and large steps: every resize
// keeps the bytes both sizes share and gives zero bytes beyond the old size,
// whether the block moves or not.
TEST(LabBlock, ResizesKeepContentsAndZeroTheNewBytes)
{
    const size_t sizes[] = {67, 100, 128, 200, 239, 240, 241, 300, 20, 230, 250, 1000, 999, 1100, 16, 4000,
                            60000, 64, 65535, 100, 65535, 3};
    unsigned char *block = static_cast<unsigned char *>(LabAllocTagged(34, 5));
    ASSERT_NE(block, nullptr);
    size_t size = 34;
    unsigned fill = 1;
    for (size_t want : sizes) {
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<unsigned char>(fill + i);
        unsigned char *resized = static_cast<unsigned char *>(LabRealloc(block, want));
        ASSERT_NE(resized, nullptr) << want;
        size_t usable = want < 16 ? 16 : want;
        EXPECT_EQ(LabBlockSize(resized), usable);
        EXPECT_EQ(LabBlockTag(resized), 5);
        size_t kept = size < usable ? size : usable;
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(resized[i], static_cast<unsigned char>(fill + i)) << size << " -> " << want << " at " << i;
        for (size_t i = kept; i < usable; ++i)
            ASSERT_EQ(resized[i], 0) << size << " -> " << want << " at " << i;
        block = resized;
        size = usable;
        fill += 7;
    }
    LabFree(block);
}

} // namespace
