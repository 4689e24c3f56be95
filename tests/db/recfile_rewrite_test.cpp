// Block rewrite, allocation from holes and range clearing.
#include "recfile_fixture.h"

#include "db/recblock.h"

namespace {

using RecordFileRewrite = RecordFileTest;

// Entries are 9 bytes each, entry 0 starting at offset 770, and a record's block position is the
// 32-bit value 5 bytes into its entry. Entry 1's position is therefore read at 770 + 9 + 5 = 784.
uint32_t EntryPosition(const std::string &f, uint32_t number) { return Le32At(f, 770 + 9 * number + 5); }
// The data length is the 16-bit value 3 bytes into the entry, just before the position.
uint16_t EntryLength(const std::string &f, uint32_t number) { return Le16At(f, 770 + 9 * number + 3); }
// Block type and payload length of the block at a position.
std::pair<int, int> BlockAt(const std::string &f, uint32_t pos)
{
    // Byte 3 of a block holds its type (0x83 for record blocks and 0x80 for holes in these tests)
    // and bytes 4 and 5 its capacity. The header is 14 bytes, so a block at p with capacity c ends
    // at p + 14 + c.
    return {static_cast<unsigned char>(f[pos + 3]), Le16At(f, pos + 4)};
}

TEST_F(RecordFileRewrite, ShrinkKeepsOrCutsTheCapacity)
{
    Create();
    RecordId a, b;
    // a's block runs from 1670 to 1724 (14 + 40 bytes), and b's follows it.
    ASSERT_EQ(AddString(file_, 48, std::string(40, 'a'), &a), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(40, 'b'), &b), 0);
    // 10 bytes below the capacity: kept.
    ASSERT_EQ(RewriteRecord(file_, &a, 30, std::string(30, 'A').data()), 0);
    std::string f = FileBytes();
    EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x83, 40));
    // Byte 12 of the header holds the data length on its own, so a block can keep its 40-byte
    // capacity while holding 30 bytes.
    EXPECT_EQ(Le16At(f, 1670 + 12), 30u);
    EXPECT_EQ(EntryLength(f, 1), 30u);
    // 16 below: the block shrinks and its tail becomes a hole.
    ASSERT_EQ(RewriteRecord(file_, &a, 24, std::string(24, 'Z').data()), 0);
    f = FileBytes();
    EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x83, 24));
    // Cutting 40 down to 24 frees 16 bytes from 1708. Less the 14-byte header, that leaves a hole
    // of 2, which is filed under its size class.
    EXPECT_EQ(BlockAt(f, 1708), std::make_pair(0x80, 2));
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(2, 1)], 1708u);
    std::string data;
    ASSERT_EQ(ReadString(file_, a, &data), 0);
    EXPECT_EQ(data, std::string(24, 'Z'));
    // The last block shrinking moves the end back.
    const uint32_t bpos = EntryPosition(f, 2);
    ASSERT_EQ(RewriteRecord(file_, &b, 10, "0123456789"), 0);
    EXPECT_EQ(Control()->usedEnd, bpos + 14 + 10);
    ASSERT_EQ(ReadString(file_, b, &data), 0);
    EXPECT_EQ(data, "0123456789");
}

TEST_F(RecordFileRewrite, GrowingRecordMovesIntoTheHoleInFront)
{
    Create();
    RecordId a, b, c;
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'a'), &a), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'b'), &b), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'c'), &c), 0);
    ASSERT_EQ(DeleteRecord(file_, &a, 0), 0);
    // a's deleted 34-byte block at 1670 lies right in front of b's at 1704. Together they make 68
    // bytes, so b moves back to 1670 with a capacity of 68 - 14 = 54.
    ASSERT_EQ(RewriteRecord(file_, &b, 40, std::string(40, 'B').data()), 0);
    const std::string f = FileBytes();
    EXPECT_EQ(EntryPosition(f, 2), 1670u);
    EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x83, 54)); // 68 - 40 <= 30: takes all
    // The 20-byte hole was used up, so its size class holds no hole.
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(20, 1)], 0u);
    std::string data;
    ASSERT_EQ(ReadString(file_, b, &data), 0);
    EXPECT_EQ(data, std::string(40, 'B'));
    ASSERT_EQ(ReadString(file_, c, &data), 0);
    EXPECT_EQ(data, std::string(20, 'c'));
}

TEST_F(RecordFileRewrite, GrowingWithoutRoomStoresAnew)
{
    Create();
    RecordId a, b;
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'a'), &a), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(20, 'b'), &b), 0);
    // a's 20-byte block cannot hold 100 bytes and b follows it. The new data therefore goes to the
    // old end, 1704 + 34 = 1738, and a's old block becomes a 20-byte hole.
    ASSERT_EQ(RewriteRecord(file_, &a, 100, std::string(100, 'A').data()), 0);
    const std::string f = FileBytes();
    EXPECT_EQ(EntryPosition(f, 1), 1738u);
    EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x80, 20));
    std::string data;
    ASSERT_EQ(ReadString(file_, a, &data), 0);
    EXPECT_EQ(data, std::string(100, 'A'));
}

TEST_F(RecordFileRewrite, EmptyRecordGetsABlockAndBack)
{
    Create();
    RecordId e, keep;
    ASSERT_EQ(AddString(file_, 48, "", &e), 0);
    ASSERT_EQ(AddString(file_, 48, "keep", &keep), 0);
    const uint32_t end = Control()->usedEnd;
    // e had no block, so the 3 bytes go into a new block at the end, where usedEnd stood before.
    ASSERT_EQ(RewriteRecord(file_, &e, 3, "abc"), 0);
    std::string f = FileBytes();
    EXPECT_EQ(EntryPosition(f, 1), end);
    EXPECT_EQ(EntryLength(f, 1), 3u);
    std::string data;
    ASSERT_EQ(ReadString(file_, e, &data), 0);
    EXPECT_EQ(data, "abc");
    // Rewritten to no data: no block, position 0, the space is given back.
    ASSERT_EQ(RewriteRecord(file_, &e, 0, ""), 0);
    f = FileBytes();
    EXPECT_EQ(EntryPosition(f, 1), 0u);
    EXPECT_EQ(EntryLength(f, 1), 0u);
    // The block was the last one, so giving it back returns usedEnd to its earlier value.
    EXPECT_EQ(Control()->usedEnd, end);
    ASSERT_EQ(ReadString(file_, e, &data), 0);
    EXPECT_EQ(data, "");
    EXPECT_EQ(RecordIdVersion(&e), 1u);
}

TEST_F(RecordFileRewrite, HoleIsSplitOrTakenWhole)
{
    // x's deleted block leaves a 54-byte hole at 1670 (14 + 40). Each case asks for request bytes
    // and states the capacity given and, when the hole is split, the size of the hole that
    // follows.
    struct Case {
        size_t request;
        int capacity;
        int tailLength; // -1: no tail hole
    } cases[] = {{20, 20, 6}, {24, 40, -1}, {1, 2, 24}, {38, 40, -1}};
    for (const Case &c : cases) {
        Create();
        RecordId x, y, z;
        ASSERT_EQ(AddString(file_, 48, std::string(40, 'x'), &x), 0);
        ASSERT_EQ(AddString(file_, 48, "y", &y), 0);
        ASSERT_EQ(DeleteRecord(file_, &x, 0), 0);
        ASSERT_EQ(AddString(file_, 48, std::string(c.request, 'z'), &z), 0);
        const std::string f = FileBytes();
        EXPECT_EQ(EntryPosition(f, RecordIdNumber(&z)), 1670u) << c.request;
        EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x83, c.capacity)) << c.request;
        if (c.tailLength >= 0) {
            const uint32_t tail = 1670 + 14 + static_cast<uint32_t>(c.capacity);
            EXPECT_EQ(BlockAt(f, tail), std::make_pair(0x80, c.tailLength)) << c.request;
            EXPECT_EQ(Control()->holeTable[HoleSizeClass(static_cast<uint16_t>(c.tailLength), 1)], tail);
        }
        std::string data;
        ASSERT_EQ(ReadString(file_, z, &data), 0);
        EXPECT_EQ(data, std::string(c.request, 'z'));
        // Each case creates and closes its own file, so every case starts from a fresh layout.
        Close();
    }
}

TEST_F(RecordFileRewrite, ClearingMovesRecordsAndUnlinksHoles)
{
    Create();
    RecordId r1, r2, r3, e;
    // r1 takes 1670 to 2270 (14 + 586), r2 takes 2270 to 2670 and r3 takes 2670 to 2694. Deleting
    // r2 files a 386-byte hole at 2270.
    ASSERT_EQ(AddString(file_, 48, std::string(586, '1'), &r1), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(386, '2'), &r2), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(10, '3'), &r3), 0);
    ASSERT_EQ(DeleteRecord(file_, &r2, 0), 0);
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(386, 1)], 2270u);
    // Empty records add entries but no blocks, and the entry count stays at 100.
    for (int i = 0; i < 97; ++i)
        ASSERT_EQ(AddString(file_, 48, "", &e), 0);
    EXPECT_EQ(Control()->xrefCount, 100u);
    // This add grows the table to 200 entries. The 100 new 9-byte entries need 900 bytes from
    // 1670, where 100 entries from 770 end, so 1670 to 2570 is cleared. r1 moves to the end at
    // 2694, and the 100 bytes of r2's hole past 2570 stay as a hole of 86.
    ASSERT_EQ(AddString(file_, 48, "", &e), 0);
    EXPECT_EQ(Control()->xrefCount, 200u);
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(386, 1)], 0u);
    const std::string f = FileBytes();
    EXPECT_EQ(EntryPosition(f, 1), 2694u);
    EXPECT_EQ(BlockAt(f, 2570), std::make_pair(0x80, 86));
    std::string data;
    ASSERT_EQ(ReadString(file_, r1, &data), 0);
    EXPECT_EQ(data, std::string(586, '1'));
    ASSERT_EQ(ReadString(file_, r3, &data), 0);
    EXPECT_EQ(data, std::string(10, '3'));
}

// Answers every relocation with 58, so each move the clearing asks for is refused.
ExecErr RefuseRelocation(const RecordId *, uint32_t, uint32_t, uint16_t) { return 58; }

TEST_F(RecordFileRewrite, RefusedRelocationGivesBackTheCopy)
{
    Create();
    RecordId r1, r2;
    ASSERT_EQ(AddString(file_, 48, std::string(586, '1'), &r1), 0);
    ASSERT_EQ(AddString(file_, 48, std::string(586, '2'), &r2), 0);
    const uint32_t end = Control()->usedEnd;
    // ClearFileRange takes no file argument, so the file is selected first.
    ASSERT_EQ(SelectRecordFile(file_), 0);
    // This clears 1670 to 2570, which covers r1 (1670 to 2270) and the start of r2 (2270 to 2870).
    ASSERT_EQ(ClearFileRange(1670, 900, RefuseRelocation), 0);
    // Both copies were given back; the old blocks were never filed as holes.
    EXPECT_EQ(Control()->usedEnd, 1670u + 900u);
    // Before the clear, end stood at 2870, after r2.
    EXPECT_LE(Control()->usedEnd, end);
    const std::string f = FileBytes();
    // r1's block is still in place at 1670.
    EXPECT_EQ(BlockAt(f, 1670), std::make_pair(0x83, 586));
    // Any filed hole must lie at or past 2570, outside the cleared range.
    for (int k = 0; k < 120; ++k) {
        if (Control()->holeTable[k] != 0) {
            EXPECT_GE(Control()->holeTable[k], 1670u + 900u) << k;
        }
    }
}

} // namespace
