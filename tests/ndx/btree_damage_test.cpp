// Damaged trees give result codes, never a crash, a hang or a read outside
// a page (run under the sanitizer build as well).
#include "btree_fixture.h"

#include <random>

namespace {

using BtreeDamage = BtreeTest;

std::string KeyText(int i)
{
    char head[16];
    std::snprintf(head, sizeof head, "%05d", i);
    return std::string(head) + std::string(40, static_cast<char>(0x54 + i % 20));
}

bool Allowed(int rc)
{
    switch (rc) {
    case kIndexOk:
    case kIndexWriteFailed:
    case kIndexReadFailed:
    case kIndexBadId:
    case kIndexNoPage:
    case kIndexBadPosition:
    case kIndexDuplicateKey:
    case kIndexNotFound:
    case kIndexDuplicateEntry:
    case kIndexNoRoom:
        return true;
    default:
        return false;
    }
}

// Every operation on a possibly damaged index: codes only, walks bounded.
// A walk that meets a link back to its own path, or an entry that does not
// sort after the one before, ends with 11, so it passes each entry once at
// most; the bound of 17 times the keys only keeps a faulty walk finite.
void Exercise(IndexDesc &d, int keys)
{
    for (int dir : {+1, -1}) {
        ResetIndexCursor(&d);
        IndexKey k = {};
        IndexData v = {};
        int rc = 0, steps = 0;
        while ((rc = IndexStep(&d, &v, nullptr, &k, 0, dir)) == 0 && steps < 17 * keys)
            steps++;
        EXPECT_LT(steps, 17 * keys) << "walk does not end";
        EXPECT_TRUE(Allowed(rc)) << rc;
    }
    for (int i = 0; i < keys; i += 7) {
        IndexKey k = BtreeTest::TextKey(KeyText(i));
        IndexData v = {};
        int rc = IndexFind(&d, &v, &k, 1);
        EXPECT_TRUE(Allowed(rc)) << rc;
        k = BtreeTest::TextKey(KeyText(i) + "a");
        rc = IndexSeekGE(&d, &v, &k);
        EXPECT_TRUE(Allowed(rc)) << rc;
        rc = IndexStep(&d, &v, nullptr, &k, 0, 0);
        EXPECT_TRUE(Allowed(rc) || rc == kIndexNoCursor) << rc;
    }
    for (int i = 0; i < 40; i++) {
        IndexKey k = BtreeTest::TextKey(KeyText(keys + i));
        IndexData v = BtreeTest::RecordData(static_cast<uint32_t>(i));
        int rc = IndexInsert(&d, &v, &k);
        EXPECT_TRUE(Allowed(rc)) << rc;
    }
}

TEST_F(BtreeDamage, CyclicChildGivesCodes)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    const int n = 3000;
    for (int i = 0; i < n; i++) {
        IndexKey k = TextKey(KeyText(i));
        IndexData v = RecordData(static_cast<uint32_t>(i));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    ASSERT_GE(CheckTree(d), 3);
    // The leftmost leaf points back to the root.
    uint32_t p = d.root, leaf = 0;
    while (p) {
        leaf = p;
        PageHandle h = Page(d, p);
        p = PageP0(h.page);
    }
    {
        PageHandle h = Page(d, leaf);
        SetPageP0(h.page, d.root);
        MarkPageDirty(h, &d);
    }
    // A key below every key descends into the cycle: the search, the walk
    // and the insert meet the root again on their path and stop with 11.
    IndexKey low = TextKey("0");
    IndexData v = {};
    EXPECT_EQ(kIndexNoPage, IndexSearch(&d, &v, &low, 0));
    EXPECT_EQ(0u, d.depth);
    EXPECT_EQ(kIndexNoPage, IndexFind(&d, &v, &low, 1));
    v = RecordData(1);
    EXPECT_EQ(kIndexNoPage, IndexInsert(&d, &v, &low));
    ResetIndexCursor(&d);
    EXPECT_EQ(kIndexNoPage, IndexStep(&d, &v, nullptr, &low, 0, +1));
    // Keys away from the cycle are still found.
    IndexKey k = TextKey(KeyText(n - 1));
    EXPECT_EQ(0, IndexFind(&d, &v, &k, 1));
    Exercise(d, n);
}

TEST_F(BtreeDamage, DamagedPagesOnDisk)
{
    const std::string path = dir_.file("bt.ndx");
    {
        IndexDesc d = Define(1, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
        for (int i = 0; i < 2000; i++) {
            IndexKey k = TextKey(KeyText(i));
            IndexData v = RecordData(static_cast<uint32_t>(i));
            ASSERT_EQ(0, IndexInsert(&d, &v, &k));
        }
    }
    ASSERT_EQ(0, CloseAllIndexSets());
    const std::string pristine = ReadFileBytes(path);
    const size_t pages = (pristine.size() - kIndexHeaderSize) / kIndexPageSize;
    ASSERT_GE(pages, 20u);

    std::mt19937 rng(99);
    enum Kind { kSlot, kUnterminated, kCount, kFree, kChild, kBytes, kKinds };
    for (int trial = 0; trial < 60; trial++) {
        std::string bytes = pristine;
        const int kind = trial % kKinds;
        for (int hit = 0; hit < 3; hit++) {
            // Page 1 holds the catalogue; damage the index's pages.
            const size_t page = 2 + rng() % (pages - 1);
            char *pg = &bytes[kIndexHeaderSize + (page - 1) * kIndexPageSize];
            uint8_t *body = reinterpret_cast<uint8_t *>(pg) + 1;
            const int count = PageCount(body);
            const int i = count ? static_cast<int>(rng() % count) : 0;
            switch (kind) {
            case kSlot:
                SetSlotOffset(body, i, static_cast<int>(rng() % 2300) - 200);
                break;
            case kUnterminated: {
                const int off = SlotOffset(body, i);
                if (off >= 0 && off < kPageArea - 10)
                    std::memset(PageArea(body) + off + 3, 'x', static_cast<size_t>(kPageArea - off - 3));
                break;
            }
            case kCount:
                SetPageCount(body, static_cast<uint16_t>(rng() % 300));
                break;
            case kFree:
                SetPageFree(body, static_cast<uint16_t>(rng() % 2100));
                break;
            case kChild: {
                const int off = SlotOffset(body, i);
                if (off >= 0 && off < kPageArea - 3)
                    StoreLe24(PageArea(body) + off, static_cast<uint32_t>(rng() % (pages + 3)));
                break;
            }
            default:
                for (int b = 0; b < 8; b++)
                    pg[rng() % kIndexPageSize] = static_cast<char>(rng());
                break;
            }
        }
        const std::string damaged = dir_.file("damaged.ndx");
        ASSERT_TRUE(WriteFileBytes(damaged, bytes));
        int16_t set = -1;
        ASSERT_EQ(0, OpenIndexSet(damaged.c_str(), "Teszt", 1, -1, &set));
        ASSERT_EQ(0, RegisterIndexId(0, 1, set));
        IndexDesc d;
        int rc = LoadIndexDesc(1, &d);
        EXPECT_TRUE(Allowed(rc)) << rc;
        if (rc == 0)
            Exercise(d, 2000);
        CloseAllIndexSets();
        if (HasFailure()) {
            ADD_FAILURE() << "trial " << trial << " kind " << kind;
            return;
        }
    }
}

}  // namespace
