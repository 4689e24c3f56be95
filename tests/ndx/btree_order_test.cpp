// Walks of indexes whose key order is not antisymmetric: wrapped 32-bit keys
// exactly 2^31 apart, and texts whose sign bytes (0x1B, 0x1C) make each of
// two keys sort before the other.  Such a pair is in order whichever way
// the insert put it, so the walks return both entries in both directions;
// a step to an equal entry or back to a smaller one is still damage.
#include "btree_fixture.h"

#include <algorithm>
#include <memory>

#include "support/descbuilder.h"

namespace {

struct PairCase {
    const char *what;
    uint8_t flags;
    uint16_t keyType;
    uint16_t sortTable;
    std::string a, b;  // inserted in this order
    std::string probe; // sorts after the first entry of the walk and before the second
};

class BtreeOrder : public BtreeTest {
protected:
    void SetUp() override
    {
        BtreeTest::SetUp();
        // Table 1 weighs every code by itself; it is the default table.
        std::vector<uint16_t> t1(SORTCODE_COUNT);
        for (int c = 0; c < SORTCODE_COUNT; c++)
            t1[c] = static_cast<uint16_t>(c);
        builder_.SortTables(1, {t1}, 1, 0);
        built_ = builder_.Build();
        scope_.reset(new CurrentDescScope(*built_));
        LoadIndexDefaultSortTable();
    }
    void TearDown() override
    {
        scope_.reset();
        BtreeTest::TearDown();
    }

    void CheckPair(const PairCase &c, int id);

    DescBuilder builder_;
    std::unique_ptr<BuiltDescription> built_;
    std::unique_ptr<CurrentDescScope> scope_;
};

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

IndexKey KeyOf(const PairCase &c, const std::string &bytes, const IndexData &data)
{
    if (c.keyType != KEY_TEXT) {
        IndexKey k = {};
        std::memcpy(k.bytes, bytes.data(), bytes.size());
        return k;
    }
    const std::string suffix = (c.flags & kIndexRecordSuffix)
                                   ? std::string(reinterpret_cast<const char *>(data.bytes), kRecordSuffixBytes)
                                   : std::string();
    return BtreeTest::TextKey(bytes, suffix);
}

// Both entries of the pair, walked both ways, searched and sought past.
void BtreeOrder::CheckPair(const PairCase &c, int id)
{
    IndexDesc d = Define(id, c.flags, c.keyType, KEY_RECORD_ID, c.sortTable);
    const IndexData da = RecordData(1), db = RecordData(2);
    const IndexKey ka = KeyOf(c, c.a, da), kb = KeyOf(c, c.b, db);
    // Each key sorts before the other.
    ASSERT_LT(CompareIndexKeys(&d, ka.bytes, kb.bytes, StoredOrderMode(&d)), 0);
    ASSERT_LT(CompareIndexKeys(&d, kb.bytes, ka.bytes, StoredOrderMode(&d)), 0);
    ASSERT_EQ(0, IndexInsert(&d, &da, &ka));
    ASSERT_EQ(0, IndexInsert(&d, &db, &kb));

    const std::vector<Item> fwd = Walk(d, +1);  // Walk expects the end code 15
    ASSERT_EQ(2u, fwd.size());
    // Either order is sound; the walks show which one the insert chose.
    const bool aFirst = fwd[0].key == KeyBytes(d, ka);
    const IndexKey &first = aFirst ? ka : kb, &second = aFirst ? kb : ka;
    const Item ia = {KeyBytes(d, ka), DataBytes(d, da)}, ib = {KeyBytes(d, kb), DataBytes(d, db)};
    const std::vector<Item> want = aFirst ? std::vector<Item>{ia, ib} : std::vector<Item>{ib, ia};
    ASSERT_TRUE(fwd == want);
    std::vector<Item> back = Walk(d, -1);
    std::reverse(back.begin(), back.end());
    ASSERT_TRUE(back == want);

    // Searched: the first entry of the walk is found and the walk goes
    // on from it to the second; a probe between the two lands on the
    // second and is not found.
    IndexKey k = first;
    IndexData v = {};
    ASSERT_EQ(0, IndexFind(&d, &v, &k, 1));
    EXPECT_EQ(fwd[0].data, DataBytes(d, v));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, +1));
    EXPECT_EQ(fwd[1].key, KeyBytes(d, k));
    EXPECT_EQ(fwd[1].data, DataBytes(d, v));
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &k, 0, +1));
    // The second one's descent meets the first, which it sorts below:
    // found or not, never damage.
    k = second;
    v = {};
    const int rc = IndexFind(&d, &v, &k, 1);
    EXPECT_TRUE(rc == 0 || rc == kIndexNotFound) << rc;
    if (rc == 0) {
        EXPECT_EQ(fwd[1].data, DataBytes(d, v));
    }

    IndexKey probe = KeyOf(c, c.probe, RecordData(0));
    IndexKey seen = {};
    std::memcpy(seen.bytes, fwd[0].key.data(), fwd[0].key.size());
    ASSERT_GT(CompareIndexKeys(&d, probe.bytes, seen.bytes, CMP_SECOND_PASS), 0);
    seen = {};
    std::memcpy(seen.bytes, fwd[1].key.data(), fwd[1].key.size());
    ASSERT_LT(CompareIndexKeys(&d, probe.bytes, seen.bytes, CMP_SECOND_PASS), 0);
    k = probe;
    v = {};
    ASSERT_EQ(0, IndexSeekGE(&d, &v, &k));
    EXPECT_EQ(fwd[1].key, KeyBytes(d, k));
    EXPECT_EQ(fwd[1].data, DataBytes(d, v));
    k = probe;
    v = {};
    EXPECT_EQ(kIndexNotFound, IndexFind(&d, &v, &k, 1));
    EXPECT_EQ(0u, d.depth);
}

TEST_F(BtreeOrder, PairsThatSortEachBeforeTheOtherAreWalkedAndSearched)
{
    const PairCase cases[] = {
        {"wrapped keys 2^31 apart, unique", kIndexUnique, KEY_WRAPPED32, SORT_TABLE_PLAIN, Le32(0),
         Le32(0x80000000u), Le32(0xC0000000u)},
        {"wrapped keys 2^31 apart, not unique", 0, KEY_WRAPPED32, SORT_TABLE_PLAIN, Le32(0), Le32(0x80000000u),
         Le32(0xC0000000u)},
        {"sign bytes, unique", kIndexUnique, KEY_TEXT, 1, "\x1C\x70", "\x1B\x71", "\x72"},
        {"sign bytes, not unique", 0, KEY_TEXT, 1, "\x1C\x70", "\x1B\x71", "\x72"},
        {"sign bytes, record suffix", kIndexRecordSuffix, KEY_TEXT, 1, "\x1C\x70", "\x1B\x71", "\x72"},
    };
    int id = 1;
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.what);
        CheckPair(c, id++);
    }
}

struct StepCase {
    const char *what;
    uint16_t keyType;
    uint32_t first, second;  // the keys written over the page's two entries
};

TEST_F(BtreeOrder, StepToAnEqualOrSmallerEntryIsDamage)
{
    const StepCase cases[] = {
        {"u32, back to a smaller key", KEY_U32, 2, 1},
        {"u32, equal keys", KEY_U32, 1, 1},
        {"wrapped, back to a smaller key", KEY_WRAPPED32, 0x40000000u, 0},
        {"wrapped, equal keys", KEY_WRAPPED32, 5, 5},
    };
    int id = 10;
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.what);
        IndexDesc d = Define(id++, kIndexUnique, c.keyType, KEY_RECORD_ID);
        for (uint32_t key : {1u, 2u}) {
            IndexKey k = U32Key(key);
            IndexData v = RecordData(key);
            ASSERT_EQ(0, IndexInsert(&d, &v, &k));
        }
        {
            PageHandle h = Page(d, d.root);
            ASSERT_TRUE(h.page);
            ASSERT_EQ(2, PageCount(h.page));
            const int size = IndexFixedEntrySize(&d);
            StoreLe32(PageArea(h.page) + 3, c.first);
            StoreLe32(PageArea(h.page) + size + 3, c.second);
            MarkPageDirty(h, &d);
        }
        for (int dir : {+1, -1}) {
            ResetIndexCursor(&d);
            IndexKey k = {};
            IndexData v = {};
            ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, dir)) << dir;
            EXPECT_EQ(dir > 0 ? c.first : c.second, LoadLe32(k.bytes));
            EXPECT_EQ(kIndexNoPage, IndexStep(&d, &v, nullptr, &k, 0, dir)) << dir;
            EXPECT_EQ(0u, d.depth);
        }
    }
}

}  // namespace
