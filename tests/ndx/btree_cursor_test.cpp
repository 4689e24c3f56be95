/*
 * Exercises the B-tree cursor calls IndexSearch, IndexStep, IndexSeekGE and IndexFind on small
 * trees built with the fixture's Define, key builders and IndexInsert. Each test checks the result
 * codes and where each call leaves the descriptor's cursor (depth, per-level position and hints).
 * The calls run in sequence because each one starts from the cursor state the one before it left.
 * Descriptor loading through the set's catalogue, and a multi-valued index used without its
 * companion, are covered as well.
 */
#include "btree_fixture.h"

namespace {

using BtreeCursor = BtreeTest;

// Reads the first four key bytes little-endian, the same layout U32Key writes, so a copied-out key
// can be compared as a number.
uint32_t Key32(const IndexKey &k)
{
    return LoadLe32(k.bytes);
}

// With no entries, every lookup reports kIndexNotFound and leaves depth 0. Only a direction-0
// step, which asks for the current entry of a reset cursor, reports kIndexNoCursor instead.
TEST_F(BtreeCursor, EmptyIndex)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    IndexKey k = U32Key(5);
    IndexData v = {};
    EXPECT_EQ(kIndexNotFound, IndexSearch(&d, &v, &k, 0));
    EXPECT_EQ(0u, d.depth);
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &k, 0, -1));
    EXPECT_EQ(kIndexNoCursor, IndexStep(&d, &v, nullptr, &k, 0, 0));
    EXPECT_EQ(kIndexNotFound, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &k, 1));
}

TEST_F(BtreeCursor, SearchLeavesTheCursorBelowTheKey)
{
    IndexDesc d = Define(2, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    // Keys are inserted out of order (20, 10, 30), so the steps below show that order comes from
    // the keys and not from insertion. Each record number equals its key.
    for (uint32_t key : {20u, 10u, 30u}) {
        IndexKey k = U32Key(key);
        IndexData v = RecordData(key);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    IndexKey k = U32Key(5);
    IndexData v = {};
    // Below every key: reset; the next step gives the first entry.
    EXPECT_EQ(kIndexNotFound, IndexSearch(&d, &v, &k, 0));
    EXPECT_EQ(0u, d.depth);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(10u, Key32(k));
    EXPECT_EQ(10u, LoadLe24(v.bytes));
    // Above every key: on the last entry; forwards 15, then the first again.
    k = U32Key(35);
    EXPECT_EQ(kIndexNotFound, IndexSearch(&d, &v, &k, 0));
    // Direction 0 returns the entry the cursor is on: here the last one, 30, where the failed
    // search left it.
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, 0));
    EXPECT_EQ(30u, Key32(k));
    // Stepping past the end resets the cursor (depth 0), so the following +1 step starts over at
    // the first entry.
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(0u, d.depth);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(10u, Key32(k));
    // Backwards from a reset cursor: the last entry.
    ResetIndexCursor(&d);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, -1));
    EXPECT_EQ(30u, Key32(k));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, -1));
    EXPECT_EQ(20u, Key32(k));
    // Between keys: on the greatest below.
    k = U32Key(25);
    EXPECT_EQ(kIndexNotFound, IndexSearch(&d, &v, &k, 0));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, 0));
    EXPECT_EQ(20u, Key32(k));
    // Found: key and data copied out.
    k = U32Key(30);
    v = {};
    ASSERT_EQ(0, IndexSearch(&d, &v, &k, 0));
    EXPECT_EQ(30u, LoadLe24(v.bytes));
    // Byte 3 is the type RecordData stores by default, so the whole data was copied out, not just
    // the record number.
    EXPECT_EQ(48, v.bytes[3]);
    // Seek and find.
    k = U32Key(15);
    ASSERT_EQ(0, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(20u, Key32(k));
    EXPECT_EQ(20u, LoadLe24(v.bytes));
    k = U32Key(31);
    EXPECT_EQ(kIndexNotFound, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(0u, d.depth);
    k = U32Key(15);
    // Unlike IndexSearch, a failed IndexFind resets the cursor instead of leaving it beside the
    // key.
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &k, 1));
    EXPECT_EQ(0u, d.depth);
}

TEST_F(BtreeCursor, FindOfAnEmptyTextLeavesTheCursor)
{
    IndexDesc d = Define(3, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    for (const char *t : {"alma", "barack", "citrom"}) {
        IndexKey k = TextKey(t);
        IndexData v = RecordData(1);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    IndexKey k = TextKey("barack");
    IndexData v = {};
    ASSERT_EQ(0, IndexFind(&d, &v, &k, 1));
    // Depth and leaf position are saved to prove that the failed find of an empty text leaves them
    // untouched. The following step therefore continues from "barack" to "citrom".
    const uint32_t depth = d.depth;
    const int32_t pos = d.levels[depth].position;
    IndexKey empty = TextKey("");
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &empty, 1));
    EXPECT_EQ(depth, d.depth);
    EXPECT_EQ(pos, d.levels[depth].position);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_STREQ("citrom", reinterpret_cast<const char *>(k.bytes));
    // A prefix find stops on an entry that starts with it.
    IndexKey pre = TextKey("ci");
    // The full stored text, not just the prefix, is copied back into pre.
    ASSERT_EQ(0, IndexFind(&d, &v, &pre, CMP_PREFIX));
    EXPECT_STREQ("citrom", reinterpret_cast<const char *>(pre.bytes));
}

TEST_F(BtreeCursor, SeekGoesToTheFirstOfEqualKeys)
{
    IndexDesc d = Define(4, 0, KEY_TEXT, KEY_RECORD_ID);
    // Odd records get "kulcs" and even ones "masik", inserted from 200 down to 1 into a non-unique
    // index. The seek and walk see the "kulcs" entries in rising record order 1, 3, ..., 199, so
    // equal keys are ordered by their data, not by insertion.
    for (uint32_t r = 200; r >= 1; r--) {
        IndexKey k = TextKey(r % 2 ? "kulcs" : "masik");
        IndexData v = RecordData(r);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    IndexKey k = TextKey("kulcs");
    IndexData v = {};
    ASSERT_EQ(0, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(1u, LoadLe24(v.bytes));
    for (uint32_t r = 3; r < 200; r += 2) {
        ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
        EXPECT_EQ(r, LoadLe24(v.bytes));
    }
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_STREQ("masik", reinterpret_cast<const char *>(k.bytes));
    EXPECT_EQ(2u, LoadLe24(v.bytes));
    // A find without data lands on some "kulcs"; with data on that one.
    k = TextKey("kulcs");
    ASSERT_EQ(0, IndexFind(&d, &v, &k, 1));
    EXPECT_EQ(1u, LoadLe24(v.bytes) % 2);
    k = TextKey("kulcs");
    v = RecordData(77);
    // CMP_DATA also matches the data. Record 77 is odd, so it is a "kulcs" entry; 78 is even,
    // stored under "masik", and so is not found.
    ASSERT_EQ(0, IndexFind(&d, &v, &k, CMP_DATA));
    EXPECT_EQ(77u, LoadLe24(v.bytes));
    k = TextKey("kulcs");
    v = RecordData(78);
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &k, CMP_DATA));
    EXPECT_EQ(0u, d.depth);
}

TEST_F(BtreeCursor, SuffixFindWithAndWithoutTheSuffix)
{
    IndexDesc d = Define(5, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID);
    // Each suffix's first three bytes are read by LoadLe24 as its record number, so the s2 entry
    // carries record 9. In the key, the suffix follows "nev" and its NUL, at offset 4.
    const std::string s1("\x05\0\0\x30\x01\0", 6), s2("\x09\0\0\x30\x01\0", 6);
    // s2 is inserted first, so the seek below landing on s1 shows the order comes from the suffix
    // rather than from insertion.
    for (const std::string &s : {s2, s1}) {
        IndexKey k = TextKey("nev", s);
        IndexData v = RecordData(LoadLe24(s.data()));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    IndexKey k = TextKey("nev", s2);
    IndexData v = {};
    ASSERT_EQ(0, IndexFind(&d, &v, &k, CMP_SUFFIX));
    EXPECT_EQ(9u, LoadLe24(v.bytes));
    EXPECT_EQ(s2, std::string(reinterpret_cast<const char *>(k.bytes) + 4, 6));
    k = TextKey("nev", std::string("\x07\0\0\x30\x01\0", 6));
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &k, CMP_SUFFIX));
    // Without the suffix any entry of the text is found; its suffix comes back.
    k = TextKey("nev", std::string("\x07\0\0\x30\x01\0", 6));
    ASSERT_EQ(0, IndexFind(&d, &v, &k, 1));
    const std::string got(reinterpret_cast<const char *>(k.bytes) + 4, 6);
    EXPECT_TRUE(got == s1 || got == s2);
    // Seek ignores the given suffix and lands on the first.
    k = TextKey("nev", s2);
    ASSERT_EQ(0, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(s1, std::string(reinterpret_cast<const char *>(k.bytes) + 4, 6));
}

TEST_F(BtreeCursor, SeekNeverWritesPastTheKey)
{
    IndexDesc d = Define(6, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    IndexKey k = TextKey(std::string(127, 'z'));
    IndexData v = RecordData(1);
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    struct {
        IndexKey key;
        uint8_t guard[16];
    } probe;
    // The guard bytes sit right after the key in the struct, so any write past the key's end would
    // change their 0xA5 pattern.
    std::memset(probe.guard, 0xA5, sizeof probe.guard);
    std::memset(probe.key.bytes, 'y', sizeof probe.key.bytes);  // unterminated
    ASSERT_EQ(0, IndexSeekGE(&d, &v, &probe.key));
    EXPECT_EQ(std::string(127, 'z'), std::string(reinterpret_cast<const char *>(probe.key.bytes)));
    for (uint8_t g : probe.guard)
        EXPECT_EQ(0xA5, g);
}

TEST_F(BtreeCursor, NoCompanionLeavesTheOverflowDescriptorInvalid)
{
    // Planting 99 first shows that Define's descriptor load itself sets the id to kNoIndexId.
    OverflowListIndex.id = 99;
    IndexDesc d = Define(7, 0, KEY_TEXT, 0x0A08);
    EXPECT_EQ(kNoIndexId, OverflowListIndex.id);
    EXPECT_EQ(kIndexBadId, LoadIndexDesc(-1, &d));
    EXPECT_EQ(kIndexBadId, LoadIndexDesc(400, &d));  // no set holds it
    IndexDesc *cat = nullptr;
    EXPECT_EQ(kIndexBadId, GetCatalogueDesc(77, 0, &cat));
    EXPECT_EQ(nullptr, cat);
    // A catalogue id loads a copy of the set's descriptor.
    ASSERT_EQ(0, GetCatalogueDesc(set_, 0, &cat));
    IndexDesc c;
    // Loading by the catalogue's own id must give the same root and a cursor at depth 0.
    ASSERT_EQ(0, LoadIndexDesc(cat->id, &c));
    EXPECT_EQ(cat->root, c.root);
    EXPECT_EQ(0u, c.depth);
}

TEST_F(BtreeCursor, DescriptorsLoadFromACatalogueOfSeveralLevels)
{
    // 120 entries fill more than two catalogue pages: ids are found in the
    // root and below it, each with its own stored descriptor.
    constexpr int kIds = 120;
    for (int id = 1; id <= kIds; ++id)
        Define(id, id % 2 ? kIndexUnique : 0, id % 3 ? KEY_TEXT : KEY_U32, 0x0A08);
    IndexDesc *cat = nullptr;
    ASSERT_EQ(0, GetCatalogueDesc(set_, 0, &cat));
    ASSERT_GE(cat->entryCount, static_cast<uint32_t>(kIds));
    // CheckTree counts a leaf as depth 1, so a result above 1 means the catalogue has at least one
    // inner page.
    ASSERT_GT(CheckTree(*cat), 1);
    for (int id = 1; id <= kIds; ++id) {
        SCOPED_TRACE(id);
        IndexDesc d;
        ASSERT_EQ(0, LoadIndexDesc(id, &d));
        EXPECT_EQ(id, d.id);
        EXPECT_EQ(id % 2 ? kIndexUnique : 0, d.flags);
        EXPECT_EQ(id % 3 ? KEY_TEXT : KEY_U32, d.keyType);
        EXPECT_EQ(0u, d.depth);
    }
    // An id no catalogue page holds (registered, never stored).
    ASSERT_EQ(0, RegisterIndexId(IndexIdClass(kIds + 1), kIds + 1, set_));
    IndexDesc d;
    EXPECT_EQ(kIndexNotFound, LoadIndexDesc(kIds + 1, &d));
}

TEST_F(BtreeCursor, MultiValuedIndexWithoutItsCompanion)
{
    // No companion index is open: a key keeps its one record as a plain
    // RecordId, and a second record, which needs a list, gives 9.
    IndexDesc d = Define(8, kIndexUnique | kIndexMultiValued, KEY_TEXT, 0x0A08);
    EXPECT_EQ(kNoIndexId, OverflowListIndex.id);
    IndexKey k = TextKey("egy");
    IndexData r1 = RecordData(1), r2 = RecordData(2);
    ASSERT_EQ(0, IndexInsert(&d, &r1, &k));
    // A second record for the same key fails with kIndexBadId and leaves the count at 1. The first
    // record stays readable by search and by steps in both directions.
    EXPECT_EQ(kIndexBadId, IndexInsert(&d, &r2, &k));
    EXPECT_EQ(1u, d.entryCount);
    IndexData v = {};
    EXPECT_EQ(0, IndexSearch(&d, &v, &k, 0));
    EXPECT_EQ(1u, LoadLe24(v.bytes));
    ResetIndexCursor(&d);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(1u, LoadLe24(v.bytes));
    ResetIndexCursor(&d);
    v = IndexData{};
    // Mode 1 backwards from a reset cursor finds the one entry; the next backward step has nothing
    // before it.
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 1, -1));
    EXPECT_EQ(1u, LoadLe24(v.bytes));
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &k, 1, -1));
}

TEST_F(BtreeCursor, PositionHintsAndEstimates)
{
    IndexDesc d = Define(9, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    // 1000 consecutive keys give a tree of depth 2. Its levels are indexed 1 and 2, and level 2 is
    // the leaf page holding the first entry.
    for (uint32_t i = 1; i <= 1000; i++) {
        IndexKey k = U32Key(i);
        IndexData v = RecordData(i);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    IndexKey k = U32Key(1);
    IndexData v = {};
    ResetIndexCursor(&d);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    ASSERT_EQ(2u, d.depth);
    EXPECT_TRUE(d.levels[2].flags & HINT_FIRST);
    // A leaf's slot count is its entry count plus one. The estimate divides the 1000 keys by the
    // product of both levels' slots: for example, 5 and 41 slots give 1000 / 205 = 4.
    EXPECT_EQ(PageCount(Page(d, d.levels[2].page).page) + 1u, d.levels[2].slots);
    const uint64_t product = uint64_t(d.levels[1].slots) * d.levels[2].slots;
    EXPECT_EQ(1000u / product, d.levels[2].estimate);
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    // After a second forward step the cursor is no longer on the first entry, and the leaf's hint
    // reports HINT_ELSEWHERE.
    EXPECT_TRUE(d.levels[2].flags & HINT_ELSEWHERE);
    ResetIndexCursor(&d);
    // Stepping backwards from a reset cursor reaches the last key, 1000, and marks level 1 with
    // HINT_LAST_INNER and the leaf with HINT_LAST.
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, -1));
    EXPECT_EQ(1000u, Key32(k));
    EXPECT_TRUE(d.levels[1].flags & HINT_LAST_INNER);
    EXPECT_TRUE(d.levels[d.depth].flags & HINT_LAST);
}

}  // namespace
