// Byte layout of new and written record files, size classes and the
// filing of freed space.
#include "recfile_fixture.h"

#include "zxcore/zxfile.h"

namespace {

using RecordFileLayout = RecordFileTest;

TEST_F(RecordFileLayout, NewFileIsLaidOutByteForByte)
{
    Create();
    // A new file is 1673 bytes: the 100-entry table ends at 770 + 9 * 100 = 1670, and the
    // three-byte trailer sits at 1670.
    EXPECT_EQ(FileSizeByName(path_.c_str()), 1673);
    Close();
    const std::string f = FileBytes();
    ASSERT_EQ(f.size(), 1673u);
    EXPECT_EQ(f.substr(0, 4), "TEST");
    EXPECT_EQ(f.substr(4, 255), std::string(255, '\0')); // 4..258: rest of the header, empty trailer
    EXPECT_EQ(f.substr(259, 3), Bytes({0x81, 0xE0, 0x01}));
    EXPECT_EQ(f.substr(262, 480), std::string(480, '\0'));
    EXPECT_EQ(f.substr(742, 6), Bytes({0x81, 0xE0, 0x01, 0x82, 0x00, 0x00}));
    // Bytes 748 to 765 hold the table size 100, the first free entry 1, the used end 0x0686 = 1670
    // and zero live records. These are the fields that later tests read with Le32At.
    EXPECT_EQ(f.substr(748, 18), Bytes({0x64, 0, 0, 0, 0x02, 0x00, 0x01, 0, 0, 0, 0x86, 0x06, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.substr(766, 4), std::string(4, '\0'));
    // Entries are 9 bytes from 770, so entry k starts at 770 + 9k. Free entry 1 holds 2, and the
    // last entry, 99, holds 0xFFFFFFFF in the four bytes at +5 where a used entry keeps its block
    // position.
    EXPECT_EQ(f.substr(770, 9), Bytes({0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(f.substr(779, 9), Bytes({0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(f.substr(770 + 9 * 99, 9), Bytes({0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(f.substr(1670, 3), Bytes({0x82, 0x00, 0x00}));
}

TEST_F(RecordFileLayout, HeaderTextTakesLengthOrTerminator)
{
    const std::string longText(200, 'x');
    struct Case {
        const char *text;
        uint8_t length;
        std::string header;
    } cases[] = {
        {"ABCDEF", 3, "ABC"},
        {"ABC\0DEF", 7, std::string("ABC\0DEF", 7)},
        {"ABC", 200, "ABC"},
        {longText.c_str(), 128, std::string(127, 'x')},
        {nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        uint8_t n = 0;
        // Each case writes over the same path. Lengths 3 and 7 keep exactly that many bytes,
        // embedded zero included. With length 200 the text ends at its terminator, and with 128 a
        // 200-character text keeps 127 bytes.
        ASSERT_EQ(CreateRecordFile(path_.c_str(), &n, c.text, c.length), 0);
        ASSERT_EQ(CloseRecordFile(n), 0);
        const std::string f = FileBytes();
        EXPECT_EQ(f.substr(0, c.header.size()), c.header);
        // All 256 header bytes after the kept text must be zero.
        EXPECT_EQ(f.substr(c.header.size(), 256 - c.header.size()), std::string(256 - c.header.size(), '\0'))
            << c.header.size();
    }
}

TEST_F(RecordFileLayout, FirstRecordBlockAndEntry)
{
    Create();
    RecordId id;
    ASSERT_EQ(AddString(file_, 48, "HELLO", &id), 0);
    EXPECT_EQ(RecordIdNumber(&id), 1u);
    EXPECT_EQ(RecordIdVersion(&id), 1u);
    // The block starts at 1670, where the table trailer was. Its header is at 1673, followed by 8
    // bytes of identifier and length and then the data, and its footer at 1670 + 14 + 5 = 1689 is
    // the used end.
    EXPECT_EQ(Control()->usedEnd, 1689u);
    // The first add grows the file to 1048576 bytes. Closing trims it to the used end plus the
    // three-byte trailer, 1689 + 3 = 1692.
    EXPECT_EQ(FileSizeByName(path_.c_str()), 1048576);
    std::string f = FileBytes();
    // Entry 1, at 770 + 9, now holds type 0x30 = 48, version 1 at +1, length 5 at +3 and block
    // position 1670 at +5.
    EXPECT_EQ(f.substr(779, 9), Bytes({0x30, 0x01, 0x00, 0x05, 0x00, 0x86, 0x06, 0x00, 0x00}));
    EXPECT_EQ(f.substr(1673, 19),
              Bytes({0x83, 0x05, 0x00, 0x01, 0x00, 0x00, 0x30, 0x01, 0x00, 0x05, 0x00}) + "HELLO" +
                  Bytes({0x83, 0x05, 0x00}));
    Close();
    f = FileBytes();
    EXPECT_EQ(f.size(), 1692u);
    EXPECT_EQ(Le32At(f, 758), 1689u); // end of the used area
    EXPECT_EQ(Le32At(f, 762), 1u);    // live records
    EXPECT_EQ(Le32At(f, 754), 2u);    // first free entry
    Reopen();
    std::string data;
    ASSERT_EQ(ReadString(file_, id, &data), 0);
    EXPECT_EQ(data, "HELLO");
}

TEST(RecordFileClasses, ExactAndRoundedUp)
{
    struct Case {
        uint16_t length;
        uint8_t exact;
        uint8_t rounded;
    } cases[] = {
        {0, 0, 0},       {2, 0, 0},         {3, 1, 1},         {9, 7, 7},         {10, 8, 8},
        {17, 15, 15},    {18, 16, 16},      {19, 16, 17},      {20, 17, 17},      {21, 17, 18},
        {34, 24, 24},    {35, 24, 25},      {38, 25, 25},      {32769, 103, 104}, {32770, 119, 119},
        {32771, 119, 120}, {65535, 119, 120}, {16386, 96, 96},   {16387, 96, 97},   {4000, 79, 80},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(int(HoleSizeClass(c.length, 1)), int(c.exact)) << c.length;
        EXPECT_EQ(int(HoleSizeClass(c.length, 0)), int(c.rounded)) << c.length;
    }
    // Every hole filed in a request's rounded-up class is large enough.
    for (uint32_t request = 2; request <= 32770; ++request) {
        const uint8_t c = HoleSizeClass(static_cast<uint16_t>(request), 0);
        for (uint32_t hole = request > 40 ? request - 40 : 2; hole < request; ++hole)
            ASSERT_NE(HoleSizeClass(static_cast<uint16_t>(hole), 1), c) << request << " " << hole;
    }
}

TEST_F(RecordFileLayout, FreedBlocksMergeBackwardAndMoveTheEnd)
{
    Create();
    RecordId a, b, c, d;
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'A'), &a), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'B'), &b), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'C'), &c), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'D'), &d), 0);
    // Each 20-byte record takes 14 + 20 = 34 bytes, so the blocks lie at 1670, 1704, 1738 and
    // 1772, and 1670 + 4 * 34 = 1806.
    EXPECT_EQ(Control()->usedEnd, 1806u);
    ASSERT_EQ(DeleteRecord(file_, &b, 0), 0);
    ASSERT_EQ(DeleteRecord(file_, &c, 0), 0);
    std::string f = FileBytes();
    // Freeing B and C leaves one hole at 1704 of 34 + 20 = 54 data bytes. Its header is three
    // bytes in, and a matching footer sits at 1704 + 14 + 54.
    EXPECT_EQ(f.substr(1707, 11), Bytes({0x80, 54, 0, 0, 0, 0, 0, 0, 0, 0, 0})); // hole L=54 at 1704
    EXPECT_EQ(f.substr(1704 + 14 + 54, 3), Bytes({0x80, 54, 0}));
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(54, 1)], 1704u);
    ASSERT_EQ(DeleteRecord(file_, &a, 0), 0);
    f = FileBytes();
    // A is freed after the hole behind it and stays a hole of its own at 1670.
    EXPECT_EQ(f.substr(1673, 3), Bytes({0x80, 20, 0})); // a separate hole at 1670
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(20, 1)], 1670u);
    EXPECT_EQ(Control()->usedEnd, 1806u);
    ASSERT_EQ(DeleteRecord(file_, &d, 0), 0);
    // Freeing the block at the end drops it together with the holes before it, so the used end
    // returns to 1670 and the hole table empties.
    EXPECT_EQ(Control()->usedEnd, 1670u);
    for (int k = 0; k < 120; ++k)
        EXPECT_EQ(Control()->holeTable[k], 0u) << k;
    EXPECT_EQ(Control()->liveRecords, 0u);
    Close();
    EXPECT_EQ(FileBytes().size(), 1673u);
}

TEST_F(RecordFileLayout, LargeFreedBlockSplitsAt32768)
{
    Create();
    RecordId big, after;
    ASSERT_EQ(AddString(file_, 48, std::string(39986, 'x'), &big), 0);
    ASSERT_EQ(AddString(file_, 48, "tail", &after), 0);
    ASSERT_EQ(DeleteRecord(file_, &big, 0), 0);
    const std::string f = FileBytes();
    // The freed span is 14 + 39986 = 40000 bytes. A 32768-byte piece, a hole of 32754 data bytes,
    // is cut from its end, and the remaining 7232 bytes form a hole of 7218 data bytes at 1670.
    EXPECT_EQ(f.substr(1673, 3), Bytes({0x80, 7218 & 0xFF, 7218 >> 8}));
    EXPECT_EQ(f.substr(1670 + 7232 + 3, 3), Bytes({0x80, 32754 & 0xFF, 32754 >> 8}));
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(7218, 1)], 1670u);
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(32754, 1)], 1670u + 7232u);
    std::string data;
    ASSERT_EQ(ReadString(file_, after, &data), 0);
    EXPECT_EQ(data, "tail");
}

TEST_F(RecordFileLayout, FileGrowsInStepsOfOneMebibyte)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, std::string(3313, 'g'), &r), 0);
    Close();
    // The used end is 1670 + 14 + 3313 = 4997, and with the three-byte trailer the closed file is
    // 5000 bytes.
    ASSERT_EQ(FileBytes().size(), 5000u);
    Reopen();
    EXPECT_EQ(Control()->physicalSize, 5000u);
    ASSERT_EQ(AddString(file_, 48, "more", &r), 0);
    EXPECT_EQ(Control()->physicalSize, 1053696u);
    EXPECT_EQ(FileSizeByName(path_.c_str()), 1053696);
}

TEST_F(RecordFileLayout, TableStopsGrowingAt16777200Entries)
{
    Create();
    // GrowXref and MakeHole take no file number, so the file must be selected first.
    ASSERT_EQ(SelectRecordFile(file_), 0);
    // The used end is placed right where the table of that many entries ends, so no block lies in
    // the space the growth adds.
    Control()->xrefCount = 16777100;
    Control()->usedEnd = 770 + 9 * 16777100;
    EXPECT_EQ(GrowXref(), 0);
    // Adding 100 entries reaches exactly 16777200, and the first added entry becomes the first
    // free one. A further growth fails with 49 and leaves the count unchanged.
    EXPECT_EQ(Control()->xrefCount, 16777200u);
    EXPECT_EQ(Control()->firstFree, 16777100u);
    EXPECT_EQ(GrowXref(), 49);
    EXPECT_EQ(Control()->xrefCount, 16777200u);
}

TEST_F(RecordFileLayout, TooSmallHoleIsRefused)
{
    Create();
    ASSERT_EQ(SelectRecordFile(file_), 0);
    EXPECT_EQ(MakeHole(1670, 15), 41);
    EXPECT_TRUE(Control()->errorFlags & 0x01);
}

} // namespace
