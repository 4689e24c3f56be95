// Index file format: header bytes, registry, open and create failures.
#include "ndx_fixture.h"

#include <cstring>

namespace {

std::string Bytes(const std::string &s, size_t at, size_t n) { return s.substr(at, n); }

TEST_F(NdxTest, NewFileIsTheHeaderOnly)
{
    const std::string path = dir_.file("a.ndx");
    int slot = -1;
    ASSERT_EQ(0, IndexFileCreate(path.c_str(), "Teszt", -1, 2047, &slot));
    ASSERT_EQ(0, IndexFileClose(slot, nullptr));
    const std::string f = ReadFileBytes(path);
    ASSERT_EQ(1024u, f.size());
    std::string expected(1024, '\0');
    std::memcpy(&expected[0], "Teszt", 5);
    expected[126] = 0x1A;
    const unsigned char alloc[17] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xFF, 0xFF, 0};
    std::memcpy(&expected[163], alloc, 17);
    EXPECT_EQ(expected, f);
}

TEST_F(NdxTest, LongTitleKeeps124Bytes)
{
    const std::string path = dir_.file("t.ndx");
    const std::string title(200, 'x');
    int slot = -1;
    ASSERT_EQ(0, IndexFileCreate(path.c_str(), title.c_str(), -1, 2047, &slot));
    ASSERT_EQ(0, IndexFileClose(slot, nullptr));
    const std::string f = ReadFileBytes(path);
    EXPECT_EQ(std::string(124, 'x'), Bytes(f, 0, 124));
    EXPECT_EQ(std::string(2, '\0'), Bytes(f, 124, 2));
    EXPECT_EQ('\x1A', f[126]);
}

TEST_F(NdxTest, BodySizeTooLargeCreatesNothing)
{
    const std::string path = dir_.file("big.ndx");
    int slot = 5;
    EXPECT_EQ(4, IndexFileCreate(path.c_str(), "x", -1, 32001, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ("", ReadFileBytes(path));
    EXPECT_EQ(0, IndexRegistrySize());
}

} // namespace
