// Walks of indexes whose key order is not antisymmetric: wrapped 32-bit keys
// exactly 2^31 apart, and texts whose sign bytes (0x1B, 0x1C) make each of
// two keys sort before the other.  Such a pair is in order whichever way
// the insert put it, so the walks return both entries in both directions;
// a step to an equal entry or back to a smaller one is still damage.
// Deletes can leave such keys side by side in any order; their walks
// return every entry too.
#include "btree_fixture.h"

#include <algorithm>
#include <memory>

#include "ndx/it_del.h"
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

class BtreeOrder : public SortedBtreeTest {
protected:
    void SetUp() override
    {
        BtreeTest::SetUp();
        // Table 1 weighs every code by itself; it is the default table.
        std::vector<uint16_t> t1(SORTCODE_COUNT);
        for (int c = 0; c < SORTCODE_COUNT; c++)
            t1[c] = static_cast<uint16_t>(c);
        UseSortTables({t1});
    }

    void CheckPair(const PairCase &c, int id);
};

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

// The key of a case (PairCase or DeleteCase) from its bytes; a text key
// takes the record suffix from data where the index has one.
template <class Case>
IndexKey KeyOf(const Case &c, const std::string &bytes, const IndexData &data)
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
    int id;
    uint16_t keyType;
    uint32_t first, second;  // the keys written over the page's two entries
};

TEST_F(BtreeOrder, StepToAnEqualOrSmallerEntryIsDamage)
{
    // Wrapped keys are held to their order in the index of overflow lists,
    // whose list numbers lie in one half of the range.
    const StepCase cases[] = {
        {"u32, back to a smaller key", 10, KEY_U32, 2, 1},
        {"u32, equal keys", 11, KEY_U32, 1, 1},
        {"list numbers, back to a smaller one", kFirstOverflowId + 12, KEY_WRAPPED32, 0x40000000u, 0},
        {"list numbers, equal", kFirstOverflowId + 13, KEY_WRAPPED32, 5, 5},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.what);
        IndexDesc d = Define(c.id, kIndexUnique, c.keyType, KEY_RECORD_ID);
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

struct DeleteCase {
    const char *what;
    uint8_t flags;
    uint16_t keyType;
    uint16_t sortTable;
    std::vector<std::string> keys;  // inserted in this order, entry i with record i + 1
    std::vector<int> deleted;       // indexes into keys; two entries are left
};

TEST_F(BtreeOrder, NeighboursThatDeletesLeaveAreWalked)
{
    // The deletes leave two entries side by side, the second of which
    // sorts before the first both ways.  Nothing tells such a pair from
    // swapped entries, so these indexes do not judge the step: wrapped
    // keys are not held to an order at all, and texts not where either of
    // the two holds a sign byte (0x1B, 0x1C) or opens a skipped run (0x0F).
    // In the first rows each key sorts after the one inserted before it and
    // the last before the first.  In the last two only one of the pair holds
    // such a byte (0x1C, 0x0F): one walk steps to it and the other from it,
    // so a check that scanned only the entry stepped to, or only the one
    // left, would judge one of the two walks.
    //
    // Where only some keys of a text index hold such bytes, deleting one
    // can still leave two neighbours without them out of order: "\x1CTT",
    // "T" and "U" inserted in that order stand as U, \x1CTT, T (table 1),
    // and once \x1CTT is deleted the step from U to T is judged and the
    // walk ends with 11.  That cannot be told from a swapped pair either.
    const DeleteCase cases[] = {
        {"wrapped keys, unique", kIndexUnique, KEY_WRAPPED32, SORT_TABLE_PLAIN,
         {Le32(0), Le32(0x10000000u), Le32(0x70000000u), Le32(0x85000000u)}, {1, 2}},
        {"wrapped keys, not unique", 0, KEY_WRAPPED32, SORT_TABLE_PLAIN,
         {Le32(0), Le32(0x10000000u), Le32(0x70000000u), Le32(0x85000000u)}, {1, 2}},
        {"sign bytes in every key, unique", kIndexUnique, KEY_TEXT, 1,
         {"T\x1B", "UT\x1B", "UU\x1B", "\x1CU"}, {1, 2}},
        {"sign bytes in every key, not unique", 0, KEY_TEXT, 1, {"T\x1B", "UT\x1B", "UU\x1B", "\x1CU"}, {1, 2}},
        {"sign bytes in every key, record suffix", kIndexRecordSuffix, KEY_TEXT, 1,
         {"T\x1B", "UT\x1B", "UU\x1B", "\x1CU"}, {1, 2}},
        {"one signed key, unique", kIndexUnique, KEY_TEXT, 1, {"\x1CTT", "TA", "TB", "TC", "U"}, {1, 2, 3}},
        {"skipped run, not unique", 0, KEY_TEXT, 1, {"B", "\x0FZ", "A"}, {0}},
    };
    int id = 20;
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.what);
        IndexDesc d = Define(id++, c.flags, c.keyType, KEY_RECORD_ID, c.sortTable);
        const size_t n = c.keys.size();
        std::vector<IndexKey> keys;
        std::vector<IndexData> data;
        std::vector<Item> items;
        for (size_t i = 0; i < n; i++) {
            data.push_back(RecordData(static_cast<uint32_t>(i + 1)));
            keys.push_back(KeyOf(c, c.keys[i], data[i]));
            items.push_back({KeyBytes(d, keys[i]), DataBytes(d, data[i])});
            ASSERT_EQ(0, IndexInsert(&d, &data[i], &keys[i])) << i;
        }
        // The order the inserts left: every entry once, and each walk the
        // other turned round.
        const std::vector<Item> all = Walk(d, +1);  // Walk expects the end code 15
        ASSERT_EQ(n, all.size());
        ASSERT_TRUE(std::is_permutation(all.begin(), all.end(), items.begin(), items.end()));
        std::vector<Item> back = Walk(d, -1);
        std::reverse(back.begin(), back.end());
        ASSERT_TRUE(back == all);

        for (int i : c.deleted)
            ASSERT_EQ(0, IndexDelete(&d, &data[i], &keys[i])) << i;
        std::vector<Item> want;
        for (const Item &it : all)
            if (std::none_of(c.deleted.begin(), c.deleted.end(), [&](int i) { return items[i] == it; }))
                want.push_back(it);
        ASSERT_EQ(2u, want.size());
        ASSERT_EQ(2u, d.entryCount);
        // The two left stand out of order: the second does not sort after
        // the first, and the first does not sort before the second.
        const auto at = [&](const Item &it) {
            return static_cast<size_t>(std::find(items.begin(), items.end(), it) - items.begin());
        };
        const size_t first = at(want[0]), second = at(want[1]);
        const unsigned mode = StoredOrderMode(&d);
        const auto order = [&](size_t a, size_t b) {
            int r = CompareIndexKeys(&d, keys[a].bytes, keys[b].bytes, mode);
            if (r == 0 && !(c.flags & kIndexUnique))
                r = CompareEntryData(data[a].bytes, data[b].bytes);
            return r;
        };
        ASSERT_LE(order(second, first), 0);
        ASSERT_GE(order(first, second), 0);

        EXPECT_TRUE(Walk(d, +1) == want);
        back = Walk(d, -1);
        std::reverse(back.begin(), back.end());
        EXPECT_TRUE(back == want);
        EXPECT_EQ(0u, d.depth);
    }
}

}  // namespace
