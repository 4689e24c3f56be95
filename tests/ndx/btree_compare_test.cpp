#include "btree_fixture.h"

#include "support/descbuilder.h"

namespace {

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

IndexDesc KeyDesc(uint16_t keyType, uint8_t flags = 0, uint16_t sortTable = SORT_TABLE_PLAIN)
{
    IndexDesc d;
    d.keyType = keyType;
    d.dataType = KEY_RECORD_ID;
    d.flags = flags;
    d.sortTable = sortTable;
    d.fixedEntrySize = static_cast<uint32_t>(IndexFixedEntrySize(&d));
    return d;
}

int Cmp(uint16_t type, const std::string &a, const std::string &b, unsigned mode = 0,
        uint8_t flags = 0)
{
    IndexDesc d = KeyDesc(type, flags);
    uint8_t x[kMaxKeyBytes] = {}, y[kMaxKeyBytes] = {};
    std::memcpy(x, a.data(), a.size());
    std::memcpy(y, b.data(), b.size());
    return Sign(CompareIndexKeys(&d, x, y, mode));
}

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

TEST(BtreeCompare, IntegerAndRecordKeys)
{
    EXPECT_EQ(-1, Cmp(KEY_I16, std::string("\xFF\xFF", 2), std::string("\x01\x00", 2)));
    EXPECT_EQ(-1, Cmp(KEY_U16, std::string("\x01\x00", 2), std::string("\xFF\xFF", 2)));
    EXPECT_EQ(-1, Cmp(KEY_I8, "\xFF", "\x01"));
    EXPECT_EQ(1, Cmp(KEY_U8, "\xFF", "\x01"));
    // 0x0504: by the wrapped difference, so 1 comes after 0x80000002;
    // 0x0604 and 0x0904 are plain unsigned.
    EXPECT_EQ(1, Cmp(KEY_WRAPPED32, Le32(1), Le32(0x80000002)));
    EXPECT_EQ(-1, Cmp(KEY_WRAPPED32, Le32(1), Le32(0x80000000)));
    EXPECT_EQ(-1, Cmp(KEY_U32, Le32(1), Le32(0x80000002)));
    EXPECT_EQ(-1, Cmp(KEY_DAY, Le32(1), Le32(0x80000002)));
    EXPECT_EQ(0, Cmp(KEY_U32, Le32(7), Le32(7)));
    // RecordId: bytes 0..3 as one number, then byte 4, then byte 5.
    EXPECT_EQ(-1, Cmp(KEY_RECORD_ID, std::string("\x05\0\0\x30\x00\x01", 6), std::string("\x05\0\0\x30\x01\x00", 6)));
    EXPECT_EQ(1, Cmp(KEY_RECORD_ID, std::string("\x05\0\0\x31\x00\x00", 6), std::string("\x06\0\0\x30\x00\x00", 6)));
    // Unordered types: always after.
    EXPECT_EQ(1, Cmp(KEY_UNORDERED32, Le32(1), Le32(1)));
    EXPECT_EQ(1, Cmp(KEY_UNORDERED64, Le32(1), Le32(2)));
    // Fixed-size texts bytewise over their size; unknown types equal.
    EXPECT_EQ(-1, Cmp(0x4204, "abcd", "abce"));
    EXPECT_EQ(0, Cmp(0x4202, "abX", "abY"));
    EXPECT_EQ(0, Cmp(0x2105, "\x01", "\x02"));
}

TEST(BtreeCompare, SuffixAndData)
{
    const std::string a = std::string("kulcs\0", 6) + std::string("\x01\0\0\x30\x00\x00", 6);
    const std::string b = std::string("kulcs\0", 6) + std::string("\x00\x01\0\x30\x00\x00", 6);
    EXPECT_EQ(0, Cmp(KEY_TEXT, a, b, 0, kIndexRecordSuffix));
    EXPECT_EQ(-1, Cmp(KEY_TEXT, a, b, CMP_SUFFIX, kIndexRecordSuffix));
    EXPECT_EQ(0, Cmp(KEY_TEXT, a, b, CMP_SUFFIX, 0));  // only with flag 4

    // Entries: data compared after equal keys with 0x04 / 0x08.
    IndexDesc d = KeyDesc(KEY_U32);
    uint8_t page[kIndexPageSize] = {};
    uint8_t *p = page + 1;
    SetPageCount(p, 1);
    SetPageFree(p, kPageArea - 13);
    uint8_t *e = PageArea(p);
    StoreLe32(e + 3, 42);
    std::memcpy(e + 7, "\x05\0\0\x30\x01\x00", 6);
    uint8_t key[kMaxKeyBytes] = {};
    StoreLe32(key, 42);
    IndexData lower = {}, same = {}, higher = {};
    std::memcpy(lower.bytes, "\x04\0\0\x30\x09\x09", 6);
    std::memcpy(same.bytes, "\x05\0\0\x30\x01\x00", 6);
    std::memcpy(higher.bytes, "\x05\0\0\x30\x01\x01", 6);
    EXPECT_EQ(0, CompareIndexEntry(&d, key, lower.bytes, p, 0, 0));
    EXPECT_EQ(-1, Sign(CompareIndexEntry(&d, key, lower.bytes, p, 0, CMP_DATA)));
    EXPECT_EQ(0, CompareIndexEntry(&d, key, same.bytes, p, 0, CMP_DATA_AFTER));
    EXPECT_EQ(1, Sign(CompareIndexEntry(&d, key, higher.bytes, p, 0, CMP_DATA)));
    StoreLe32(key, 41);
    EXPECT_EQ(-1, Sign(CompareIndexEntry(&d, key, higher.bytes, p, 0, CMP_DATA)));
    // Overflow-list references compare over 8 bytes.
    uint8_t r1[8] = {2, 0, 0, 0xFF, 1, 0, 0, 0}, r2[8] = {2, 0, 0, 0xFF, 1, 0, 0, 1};
    EXPECT_LT(CompareEntryData(r1, r2), 0);
    uint8_t i1[8] = {2, 0, 0, 0x30, 1, 0, 0, 0}, i2[8] = {2, 0, 0, 0x30, 1, 0, 0, 1};
    EXPECT_EQ(0, CompareEntryData(i1, i2));
}

TEST(BtreeCompare, EntryChildAndFillPoint)
{
    IndexDesc var = KeyDesc(KEY_TEXT);
    uint8_t page[kIndexPageSize] = {};
    uint8_t *p = page + 1;
    SetPageFree(p, kPageArea);
    int split = 7;
    EXPECT_EQ(0, PageFillPoint(&var, p, 50, &split));
    EXPECT_EQ(-1, split);
    EXPECT_EQ(0u, EntryChild(&var, p, 0));

    IndexDesc fixed = KeyDesc(KEY_I16);
    ASSERT_EQ(11u, fixed.fixedEntrySize);
    SetPageCount(p, 185);
    SetPageFree(p, 5);
    SetPageP0(p, 77);
    StoreLe24(PageArea(p) + 11 * 184, 99);
    EXPECT_EQ(99, PageFillPoint(&fixed, p, 50, &split));
    EXPECT_EQ(92, split);
    EXPECT_EQ(99, PageFillPoint(&fixed, p, 0, &split));
    EXPECT_EQ(-1, split);
    EXPECT_EQ(99, PageFillPoint(&fixed, p, 100, &split));
    EXPECT_EQ(-1, split);
    EXPECT_EQ(77u, EntryChild(&fixed, p, -1));
    EXPECT_EQ(99u, EntryChild(&fixed, p, 184));
    EXPECT_EQ(0u, EntryChild(&fixed, p, 185));
    SetPageCount(p, 92);
    EXPECT_EQ(99, PageFillPoint(&fixed, p, 50, &split));
    EXPECT_EQ(-1, split);  // not more entries than the point

    // Variable layout: three entries of 600 bytes.
    SetPageCount(p, 3);
    SetPageFree(p, kPageArea - 3 * 602);
    for (int i = 0; i < 3; i++)
        SetSlotOffset(p, i, kPageArea - 600 * (i + 1));
    EXPECT_EQ(88, PageFillPoint(&var, p, 50, &split));
    EXPECT_EQ(1, split);  // 29 % after entry 0, 58 % after entry 1
    EXPECT_EQ(88, PageFillPoint(&var, p, 29, &split));
    EXPECT_EQ(1, split);
    EXPECT_EQ(88, PageFillPoint(&var, p, 28, &split));
    EXPECT_EQ(0, split);
}

// Sort tables through the description: table 1 weight = code (0x60
// ignored, 0x61 leading-ignored), table 7 reverses the digits.
class BtreeDescCompare : public SortedBtreeTest {
protected:
    void SetUp() override
    {
        BtreeTest::SetUp();
        std::vector<uint16_t> t1(SORTCODE_COUNT), t7(SORTCODE_COUNT), t2(SORTCODE_COUNT);
        for (int c = 0; c < SORTCODE_COUNT; c++) {
            t1[c] = static_cast<uint16_t>(c);
            t7[c] = static_cast<uint16_t>(0x300 - c);
            t2[c] = static_cast<uint16_t>(c & ~1);  // case folded: pairs weigh alike
        }
        t1[0x60] = 0;
        t1[0x61] = 0x2061;
        // Tables 1 to 7: 1, 2 and 7 as above, the others plain copies of 1.
        UseSortTables({t1, t2, t1, t1, t1, t1, t7});
    }
};

const unsigned char *U(const char *s)
{
    return reinterpret_cast<const unsigned char *>(s);
}

TEST_F(BtreeDescCompare, TablesByNumber)
{
    EXPECT_EQ(1u, IndexDefaultSortTable);
    EXPECT_EQ(0, CollateKeys(U("\x60\x70"), U("\x70"), 1, 1, 0));
    EXPECT_EQ(0, CollateKeys(U("\x61\x70"), U("\x70"), 1, 1, 0));
    EXPECT_EQ(0, CollateKeys(U("\x0F\x80\x10\x70"), U("\x70"), 1, 1, 0));
    EXPECT_NE(0, CollateKeys(U("\x70\x61\x71"), U("\x70\x71"), 1, 1, 0));
    EXPECT_GT(CollateKeys(U("\x1C\x70"), U("\x1C\x71"), 1, 1, 0), 0);
    EXPECT_LT(CollateKeys(U("\x70\x0E\x71"), U("\x70\x54"), 1, 1, 0), 0);
    // Table 7 is the secondary table of the default table.
    EXPECT_GT(CollateKeys(U("\x30"), U("\x31"), 1, 7, 0), 0);
    EXPECT_LT(CollateKeys(U("\x30"), U("\x31"), 1, 1, 0), 0);
    EXPECT_LT(CollateKeys(U("\x30"), U("\x31"), 3, 7, 0), 0);  // not the default
    EXPECT_EQ(0, CompareSortChars(U("\x54\x70"), U("\x55"), 2, 2));
    EXPECT_EQ(1, WildcardMatch(U("\x54\x55\x56"), U("\x55\x1A"), 2, 2));
    EXPECT_EQ(0, WildcardMatch(U("\x54\x55\x56"), U("\x55\x1A"), 1, 1));
    EXPECT_EQ(1, SortTableValid(7));
    EXPECT_EQ(0, SortTableValid(9000));  // its slot lies outside
    EXPECT_EQ(0, SortTableValid(0));  // below the first table
    EXPECT_EQ(1, SortTableValid(SORT_TABLE_PLAIN));
}

TEST_F(BtreeDescCompare, TwoPassesOverTheIndexTable)
{
    // Index table 2 folds case; the default table 1 does not.  The first
    // pass (default table) already orders "a" < "A"; a key equal under both
    // tables only in the second pass stays equal.
    IndexDesc d = KeyDesc(KEY_TEXT, 0, 2);
    EXPECT_LT(CompareIndexKeys(&d, U("\x54"), U("\x55"), 0), 0);
    IndexDesc e = KeyDesc(KEY_TEXT, 0, 7);
    // Index table 7: first pass default 1 merged with 7 (digits reversed).
    EXPECT_GT(CompareIndexKeys(&e, U("\x30"), U("\x31"), 0), 0);
    EXPECT_LT(CompareIndexKeys(&e, U("\x54"), U("\x55"), 0), 0);
    // With ignored characters the first pass is equal and the second pass
    // (table 7 alone) decides.
    EXPECT_EQ(0, CompareIndexKeys(&e, U("\x60\x30"), U("\x30"), 0));
    EXPECT_NE(0, CompareIndexKeys(&e, U("\x60\x30"), U("\x30"), CMP_SECOND_PASS));
}

TEST_F(BtreeDescCompare, DescriptorsWithMissingTablesAreRefused)
{
    IndexDesc ok = Define(1, kIndexUnique, KEY_TEXT, KEY_RECORD_ID, 2);
    EXPECT_EQ(2, ok.sortTable);
    // Table 9000 does not exist: the stored descriptor is refused at load.
    IndexDesc bad;
    bad.id = 2;
    bad.keyType = KEY_TEXT;
    bad.dataType = KEY_RECORD_ID;
    bad.sortTable = 9000;
    bad.setNumber = set_;
    ASSERT_EQ(0, RegisterIndexId(0, 2, set_));
    IndexDesc *cat = nullptr;
    ASSERT_EQ(0, GetCatalogueDesc(set_, 0, &cat));
    IndexKey k = I16Key(2);
    IndexData v = {};
    StoreCatalogueData(&bad, v.bytes);
    ASSERT_EQ(0, IndexInsert(cat, &v, &k));
    IndexDesc out;
    EXPECT_EQ(kIndexBadId, LoadIndexDesc(2, &out));
    // Without a description every text table is missing.
    scope_.reset();
    IndexDesc none;
    EXPECT_EQ(kIndexBadId, LoadIndexDesc(1, &none));
    // Sizes: a key above 128 bytes or data above 40 bytes are refused too.
    for (auto types : {std::pair<uint16_t, uint16_t>{0x4281, KEY_RECORD_ID}, {KEY_U32, 0x0A29}}) {
        IndexDesc big;
        big.id = 3;
        big.keyType = types.first;
        big.dataType = types.second;
        big.setNumber = set_;
        ASSERT_EQ(0, RegisterIndexId(0, 3, set_));
        IndexKey bk = I16Key(3);
        StoreCatalogueData(&big, v.bytes);
        IndexData old = {};
        IndexFind(cat, &old, &bk, 1);
        if (cat->depth) {
            // Replace the stored descriptor in place.
            PageHandle h = Page(*cat, cat->levels[cat->depth].page);
            uint8_t *e = EntryAt(cat, h.page, cat->levels[cat->depth].position - 1);
            std::memcpy(e + 5, v.bytes, kCatalogueDataBytes);
            MarkPageDirty(h, cat);
        } else {
            ASSERT_EQ(0, IndexInsert(cat, &v, &bk));
        }
        EXPECT_EQ(kIndexBadId, LoadIndexDesc(3, &out)) << std::hex << types.first;
    }
}

TEST_F(BtreeDescCompare, TextIndexOrderFollowsTheTable)
{
    // With table 2 as the default too, "\x55\x70" and "\x54\x71" are equal in
    // both passes (table 2 folds 0x54/0x55 and 0x70/0x71): unique refuses
    // the second, and a find of either lands on the stored one.
    IndexDefaultSortTable = 2;
    IndexDesc d = Define(4, kIndexUnique, KEY_TEXT, KEY_RECORD_ID, 2);
    IndexKey a = TextKey("\x55\x70"), b = TextKey("\x54\x71"), c = TextKey("\x56");
    IndexData v = RecordData(1);
    ASSERT_EQ(0, IndexInsert(&d, &v, &c));
    ASSERT_EQ(0, IndexInsert(&d, &v, &a));
    EXPECT_EQ(kIndexDuplicateKey, IndexInsert(&d, &v, &b));
    IndexData out = {};
    ASSERT_EQ(0, IndexFind(&d, &out, &b, 1));
    EXPECT_EQ(std::string("\x55\x70"), std::string(reinterpret_cast<const char *>(b.bytes)));
    // With the default table 1 the first pass tells them apart.
    IndexDefaultSortTable = 1;
    IndexDesc e = Define(5, kIndexUnique, KEY_TEXT, KEY_RECORD_ID, 2);
    ASSERT_EQ(0, IndexInsert(&e, &v, &a));
    b = TextKey("\x54\x71");
    ASSERT_EQ(0, IndexInsert(&e, &v, &b));
    std::vector<Item> all = Walk(e, +1);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(std::string("\x54\x71", 3), all[0].key);
}

}  // namespace
