// The delete on planted trees: the only entry, keys alone or with data,
// predecessor replacement, merging and lending both ways checked in the page
// bytes, a predecessor that splits its new page and grows the root, and
// clearing and dropping indexes.
#include "del_fixture.h"

#include <random>

namespace {

using DelTree = DelTest;

std::vector<DelEnt> Without(std::vector<DelEnt> v, uint32_t key)
{
    v.erase(std::remove_if(v.begin(), v.end(), [key](const DelEnt &e) { return LoadLe32(e.key.bytes) == key; }),
            v.end());
    return v;
}
std::vector<DelEnt> Join(std::vector<DelEnt> a, const std::vector<DelEnt> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DelTree, OnlyEntryLeavesAnEmptyIndexAndItsPageFree)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    IndexKey k = U32Key(7);
    IndexData v = RecordData(7);
    EXPECT_EQ(kIndexNotFound, IndexDelete(&d, &v, &k));  // empty index
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    const uint32_t root = d.root;
    const uint32_t freeBefore = Rec(set_)->alloc.freeCount;
    ASSERT_EQ(0, IndexDelete(&d, &v, &k));
    EXPECT_EQ(0u, d.root);
    EXPECT_EQ(0u, d.entryCount);
    EXPECT_EQ(root, Rec(set_)->alloc.freeHead);
    EXPECT_EQ(freeBefore + 1, Rec(set_)->alloc.freeCount);
    IndexDesc stored;
    ASSERT_EQ(0, LoadIndexDesc(1, &stored));
    EXPECT_EQ(0u, stored.root);
    EXPECT_EQ(0u, stored.entryCount);
    EXPECT_EQ(kIndexNotFound, IndexDelete(&d, &v, &k));
    CheckPageAccounting({&d});
}

TEST_F(DelTree, WhatTheDataMeansByIndexKind)
{
    // Unique: the key alone.
    IndexDesc u = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    IndexKey k = U32Key(5);
    IndexData r1 = RecordData(1), r2 = RecordData(2), r3 = RecordData(3);
    ASSERT_EQ(0, IndexInsert(&u, &r1, &k));
    EXPECT_EQ(0, IndexDelete(&u, &r3, &k));
    EXPECT_EQ(0u, u.entryCount);

    // Not unique: key and data.
    IndexDesc n = Define(2, 0, KEY_TEXT, KEY_RECORD_ID);
    IndexKey t = TextKey("alma");
    ASSERT_EQ(0, IndexInsert(&n, &r1, &t));
    ASSERT_EQ(0, IndexInsert(&n, &r2, &t));
    const auto before = Walk(n, +1);
    EXPECT_EQ(kIndexNotFound, IndexDelete(&n, &r3, &t));
    EXPECT_TRUE(before == Walk(n, +1));
    EXPECT_EQ(2u, n.entryCount);
    EXPECT_EQ(0, IndexDelete(&n, &r1, &t));
    auto after = Walk(n, +1);
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(DataBytes(n, r2), after[0].data);

    // Record suffix: key and suffix, whatever the data.
    IndexDesc s = Define(3, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID);
    IndexKey s1 = TextKey("szilva", std::string("\x01\x00\x00\x30\x01\x00", 6));
    IndexKey s2 = TextKey("szilva", std::string("\x02\x00\x00\x30\x01\x00", 6));
    ASSERT_EQ(0, IndexInsert(&s, &r1, &s1));
    ASSERT_EQ(0, IndexInsert(&s, &r1, &s2));
    EXPECT_EQ(0, IndexDelete(&s, &r3, &s2));
    after = Walk(s, +1);
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(KeyBytes(s, s1), after[0].key);
}

// A root with one separator (key 100 or 200) over two leaves.
struct TwoLeaves {
    uint32_t root, left, right;
};

class DelPlanted : public DelTest {
protected:
    TwoLeaves Plant2(IndexDesc &d, const std::vector<Ent> &l, uint32_t sep, const std::vector<Ent> &r)
    {
        TwoLeaves t;
        t.left = MakePage(d, 0, l);
        t.right = MakePage(d, 0, r);
        t.root = MakePage(d, t.left, {U32Ent(sep, t.right)});
        Plant(d, t.root, static_cast<uint32_t>(l.size() + r.size() + 1));
        return t;
    }
    std::string PageBytes(const IndexDesc &d, uint32_t pg)
    {
        PageHandle h = Page(d, pg);
        EXPECT_TRUE(GapIsZero(d, h.page));
        return h.page ? Bytes(h.page) : std::string();
    }
    void Delete(IndexDesc &d, uint32_t key)
    {
        IndexKey k = U32Key(key);
        IndexData v = RecordData(key);
        ASSERT_EQ(0, IndexDelete(&d, &v, &k)) << key;
    }
};

TEST_F(DelPlanted, InnerEntryTakesItsPredecessor)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    const auto l = U32Range(1, 90), r = U32Range(101, 190);
    TwoLeaves t = Plant2(d, l, 100, r);
    const std::string right = PageBytes(d, t.right);
    Delete(d, 100);
    // The greatest key of the left subtree stands where 100 stood; both
    // leaves stay above half full, so nothing else moves.
    EXPECT_EQ(Bytes(PageImage(d, t.left, {U32Ent(90, t.right)})), PageBytes(d, t.root));
    EXPECT_EQ(Bytes(PageImage(d, 0, U32Range(1, 89))), PageBytes(d, t.left));
    EXPECT_EQ(right, PageBytes(d, t.right));
    EXPECT_EQ(180u, d.entryCount);
    const auto walk = Walk(d, +1);
    ASSERT_EQ(180u, walk.size());
    EXPECT_EQ(KeyBytes(d, U32Key(90)), walk[89].key);
    EXPECT_EQ(KeyBytes(d, U32Key(101)), walk[90].key);
}

TEST_F(DelPlanted, LeafAboveHalfChangesAlone)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    const auto l = U32Range(1, 90), r = U32Range(101, 190);
    TwoLeaves t = Plant2(d, l, 100, r);
    const std::string root = PageBytes(d, t.root), right = PageBytes(d, t.right);
    Delete(d, 50);
    EXPECT_EQ(Bytes(PageImage(d, 0, Without(l, 50))), PageBytes(d, t.left));
    EXPECT_EQ(root, PageBytes(d, t.root));
    EXPECT_EQ(right, PageBytes(d, t.right));
    EXPECT_EQ(t.root, d.root);
}

// Leaves of 13-byte entries: 78 of them are 49 % of a page (underfull and
// at most half full), 79 are 50 %.
struct MergeCase {
    const char *name;
    uint32_t leftLast, rightLast, deleted;
    bool merges;
};

TEST_F(DelPlanted, UnderfullLeafMergesWhenEverythingFits)
{
    const MergeCase cases[] = {
        {"left leaf with its right sibling", 78, 178, 5, true},
        {"last leaf with its left sibling", 78, 178, 150, true},
        {"left leaf: 156 + 1 entries do not fit", 79, 178, 5, false},
        {"last leaf: 156 + 1 entries do not fit", 78, 179, 150, false},
    };
    int id = 1;
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        IndexDesc d = Define(id++, kIndexUnique, KEY_U32, KEY_RECORD_ID);
        const auto l = U32Range(1, c.leftLast), r = U32Range(101, c.rightLast);
        TwoLeaves t = Plant2(d, l, 100, r);
        const uint32_t count = d.entryCount;
        const std::string root = PageBytes(d, t.root);
        const uint32_t freeBefore = Rec(set_)->alloc.freeCount;
        Delete(d, c.deleted);
        EXPECT_EQ(count - 1, d.entryCount);
        if (c.merges) {
            // Separator and both leaves in the left page, which becomes the
            // root; the right leaf and the old root are free.
            EXPECT_EQ(t.left, d.root);
            EXPECT_EQ(Bytes(PageImage(d, 0, Without(Join(Join(l, {U32Ent(100)}), r), c.deleted))),
                      PageBytes(d, t.left));
            EXPECT_EQ(freeBefore + 2, Rec(set_)->alloc.freeCount);
            EXPECT_EQ(t.root, Rec(set_)->alloc.freeHead);
        } else {
            EXPECT_EQ(t.root, d.root);
            EXPECT_EQ(root, PageBytes(d, t.root));
            EXPECT_EQ(Bytes(PageImage(d, 0, Without(l, c.deleted))), PageBytes(d, t.left));
            EXPECT_EQ(Bytes(PageImage(d, 0, Without(r, c.deleted))), PageBytes(d, t.right));
            EXPECT_EQ(freeBefore, Rec(set_)->alloc.freeCount);
        }
        IndexDesc stored;
        ASSERT_EQ(0, LoadIndexDesc(d.id, &stored));
        EXPECT_EQ(d.root, stored.root);
        EXPECT_EQ(d.entryCount, stored.entryCount);
        EXPECT_EQ(d.entryCount, Walk(d, +1).size());
    }
}

TEST_F(DelPlanted, UnderfullLastLeafBorrowsFromTheLeft)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    // Left sibling 120 entries, its 50 % point at entry 78: m = (120 - 78 +
    // 1) / 2 = 21; the separator and 20 entries go to the leaf, the 21st
    // becomes the separator.
    const auto l = U32Range(1, 120), r = U32Range(201, 279);
    TwoLeaves t = Plant2(d, l, 200, r);
    Delete(d, 250);
    EXPECT_EQ(t.root, d.root);
    EXPECT_EQ(Bytes(PageImage(d, t.left, {U32Ent(100, t.right)})), PageBytes(d, t.root));
    EXPECT_EQ(Bytes(PageImage(d, 0, U32Range(1, 99))), PageBytes(d, t.left));
    EXPECT_EQ(Bytes(PageImage(d, 0, Without(Join(Join(U32Range(101, 120), {U32Ent(200)}), r), 250))),
              PageBytes(d, t.right));
    EXPECT_EQ(199u, d.entryCount);
}

TEST_F(DelPlanted, UnderfullLeafBorrowsFromTheRight)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    // Right sibling 120 entries (free 480): share (1020 - 480) x 100 / 4080
    // = 13 %, fill point 20; the separator and 19 entries go to the leaf,
    // the 20th becomes the separator.
    const auto l = U32Range(1, 79), r = U32Range(101, 220);
    TwoLeaves t = Plant2(d, l, 100, r);
    Delete(d, 5);
    EXPECT_EQ(t.root, d.root);
    EXPECT_EQ(Bytes(PageImage(d, t.left, {U32Ent(120, t.right)})), PageBytes(d, t.root));
    EXPECT_EQ(Bytes(PageImage(d, 0, Without(Join(Join(l, {U32Ent(100)}), U32Range(101, 119)), 5))),
              PageBytes(d, t.left));
    EXPECT_EQ(Bytes(PageImage(d, 0, U32Range(121, 220))), PageBytes(d, t.right));
}

// Text entries of 32 bytes with their slots (20-character keys): 31 are
// 48 % of a page, 32 are 50 %; a page can lend from 33 entries on (its
// 50 % point is entry 32).
std::vector<DelEnt> TextRange(int from, int to)
{
    std::vector<DelEnt> v;
    for (int i = from; i <= to; i++) {
        std::string s = std::to_string(i);
        s.insert(0, 6 - s.size(), '0');
        v.push_back({BtreeTest::TextKey("t" + s + std::string(13, 'v')), BtreeTest::RecordData(static_cast<uint32_t>(i)), 0});
    }
    return v;
}

TEST_F(DelPlanted, VariableLayoutLendsBothWays)
{
    struct Case {
        const char *name;
        int leftLast, rightFirst, rightLast, deleted;
        std::vector<DelEnt> left, separator, right;  // expected
    };
    auto cat = [](std::vector<DelEnt> a, const std::vector<DelEnt> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // From the left: 60 entries, 50 % point at 32, m = 14: the separator and
    // 13 entries go over, the 14th from the end becomes the separator.
    // From the right: 60 entries (free 120), share 22 %, fill point 14: the
    // separator and 13 entries go over, the 14th becomes the separator.
    const Case cases[] = {
        {"left", 60, 101, 132, 120, TextRange(1, 46), TextRange(47, 47),
         cat(cat(TextRange(48, 60), TextRange(100, 100)), cat(TextRange(101, 119), TextRange(121, 132)))},
        {"right", 32, 101, 160, 5, cat(cat(TextRange(1, 4), TextRange(6, 32)), cat(TextRange(100, 100), TextRange(101, 113))),
         TextRange(114, 114), TextRange(115, 160)},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexDesc d = Define(id++, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
        const uint32_t left = MakePage(d, 0, TextRange(1, c.leftLast));
        const uint32_t right = MakePage(d, 0, TextRange(c.rightFirst, c.rightLast));
        DelEnt sep = TextRange(100, 100)[0];
        sep.child = right;
        const uint32_t root = MakePage(d, left, {sep});
        Plant(d, root, static_cast<uint32_t>(c.leftLast + c.rightLast - c.rightFirst + 2));
        IndexKey k = TextRange(c.deleted, c.deleted)[0].key;
        IndexData v = {};
        ASSERT_EQ(0, IndexDelete(&d, &v, &k));
        EXPECT_EQ(root, d.root);
        DelEnt up = c.separator[0];
        up.child = right;
        EXPECT_EQ(Bytes(PageImage(d, left, {up})), PageBytes(d, root));
        EXPECT_EQ(Bytes(PageImage(d, 0, c.left)), PageBytes(d, left));
        EXPECT_EQ(Bytes(PageImage(d, 0, c.right)), PageBytes(d, right));
    }
}

TEST_F(DelPlanted, ClearFreesBottomUpLeftToRight)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    TwoLeaves t = Plant2(d, U32Range(1, 90), 100, U32Range(101, 190));
    ASSERT_EQ(0, DropIndex(&d, 1));
    // Last freed first: the root, then the right leaf, then the left.
    FlushAll();
    const std::string file = ReadFileBytes(Rec(set_)->path);
    auto link = [&file](uint32_t pg) {
        return LoadLe32(reinterpret_cast<const uint8_t *>(file.data()) + PageAt(pg) + 1);
    };
    EXPECT_EQ(t.root, Rec(set_)->alloc.freeHead);
    EXPECT_EQ(t.right, link(t.root));
    EXPECT_EQ(t.left, link(t.right));
    EXPECT_EQ(0u, d.root);
    EXPECT_EQ(0u, d.entryCount);
}

TEST_F(DelTree, InnerPagesMergeAndLendWithTheirChildren)
{
    // Three levels of 42-byte entries; removing a block of keys from the
    // left merges leaves, and inner pages then merge and borrow too: the
    // children of the entries that move must follow them.
    IndexDesc d = Define(1, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    auto text = [](uint32_t i) {
        std::string s = std::to_string(i);
        return std::string(8 - s.size(), '0') + s + std::string(22, 'k');
    };
    std::set<std::string> left;
    for (uint32_t i = 1; i <= 6000; i++) {
        IndexKey key = TextKey(text(i * 3));
        IndexData v = RecordData(i);
        ASSERT_EQ(0, IndexInsert(&d, &v, &key));
        left.insert(text(i * 3));
    }
    ASSERT_GE(CheckTree(d), 3);
    for (uint32_t i = 1; i <= 4500; i++) {
        const uint32_t n = i <= 3000 ? i : 6001 - (i - 3000);
        IndexKey key = TextKey(text(n * 3));
        IndexData v = {};
        ASSERT_EQ(0, IndexDelete(&d, &v, &key)) << n;
        left.erase(text(n * 3));
        if (i % 250 == 0) {
            const auto walk = Walk(d, +1);
            ASSERT_EQ(left.size(), walk.size());
            auto it = left.begin();
            for (const auto &w : walk)
                ASSERT_EQ(KeyBytes(d, TextKey(*it++)), w.key);
            uint64_t entries = 0;
            CheckTree(d, &entries);
            ASSERT_EQ(left.size(), entries);
            ASSERT_EQ(left.size(), d.entryCount);
        }
    }
    CheckPageAccounting({&d});
}

TEST_F(DelTree, PredecessorSplitsItsNewPageAndTheRootGrows)
{
    // A full root of 101-byte entries with one short entry; the leaf left
    // of the short entry ends with a 139-byte entry (a 127-character key),
    // which does not fit where the short one stood.  With full leaves the
    // split root gains a level; with leaves of two entries the leaf is
    // underfull afterwards and rebalancing goes up the grown path, which
    // merges everything back into two levels.
    auto key = [](int i) {
        std::string s = "p" + std::to_string(10 + i);
        return i == 10 ? s : s + std::string(86, 'x');
    };
    struct Shape {
        int leafEntries, depthAfter;
    } shapes[] = {{12, 3}, {2, 2}};
    int id = 1;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.leafEntries);
        IndexDesc d = Define(id++, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
        std::vector<std::string> all;
        std::vector<uint32_t> leaves;
        for (int i = 0; i <= 20; i++) {
            const std::string below = i == 0 ? "a" : key(i - 1) + "y";
            std::vector<Ent> e;
            for (int j = 0; j < shape.leafEntries; j++) {
                std::string t = below + std::to_string(10 + j) + std::string(30, 'w');
                if (i == 10 && j == shape.leafEntries - 1)
                    t = "p19y" + std::string(123, 'z');
                e.push_back({TextKey(t), RecordData(1), 0});
                all.push_back(t);
            }
            leaves.push_back(MakePage(d, 0, e));
        }
        std::vector<Ent> top;
        for (int i = 0; i < 20; i++) {
            top.push_back({TextKey(key(i)), RecordData(3), leaves[static_cast<size_t>(i + 1)]});
            all.push_back(key(i));
        }
        const uint32_t root = MakePage(d, leaves[0], top);
        {
            PageHandle h = Page(d, root);
            ASSERT_LT(PageFree(h.page), 139 - 15);
        }
        Plant(d, root, static_cast<uint32_t>(all.size()));
        std::sort(all.begin(), all.end());
        ASSERT_EQ(2, CheckTree(d));

        IndexKey k = TextKey(key(10));
        IndexData v = {};
        ASSERT_EQ(0, IndexDelete(&d, &v, &k));
        all.erase(std::find(all.begin(), all.end(), key(10)));
        EXPECT_EQ(shape.depthAfter, CheckTree(d));
        if (shape.depthAfter == 3) {
            EXPECT_NE(root, d.root);
        }
        auto walk = Walk(d, +1);
        ASSERT_EQ(all.size(), walk.size());
        for (size_t i = 0; i < all.size(); i++)
            ASSERT_EQ(KeyBytes(d, TextKey(all[i])), walk[i].key) << i;
        EXPECT_EQ(all.size(), d.entryCount);
        // Everything goes, in a scrambled order.
        std::vector<std::string> order = all;
        std::mt19937 rng(7);
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i < order.size(); i++) {
            IndexKey dk = TextKey(order[i]);
            ASSERT_EQ(0, IndexDelete(&d, &v, &dk)) << order[i];
            all.erase(std::find(all.begin(), all.end(), order[i]));
            if (i % 20 == 0) {
                walk = Walk(d, -1);
                std::reverse(walk.begin(), walk.end());
                ASSERT_EQ(all.size(), walk.size());
                for (size_t j = 0; j < all.size(); j++)
                    ASSERT_EQ(KeyBytes(d, TextKey(all[j])), walk[j].key) << j;
                CheckTree(d);
            }
        }
        EXPECT_EQ(0u, d.root);
        EXPECT_EQ(0u, d.entryCount);
    }
    CheckPageAccounting({});
}

TEST_F(DelTree, DropLeavesUserIndexesAloneAndClearFreesEveryPage)
{
    IndexDesc d = DefineLists(4, kIndexUnique | kIndexMultiValued);
    for (int i = 0; i < 3000; i++) {
        IndexKey k = TextKey("kulcs" + std::to_string(i % 700) + std::string(static_cast<size_t>(i % 40), 'q'));
        IndexData r = RecordData(static_cast<uint32_t>(i / 700 + 1));
        ASSERT_EQ(0, IndexInsert(&d, &r, &k)) << i;
    }
    ASSERT_GE(CheckTree(d), 2);
    IndexFileRec *rec = Rec(set_);
    const uint32_t pages = rec->alloc.pageCount, freeCount = rec->alloc.freeCount;
    const auto walk = WalkMode(d, 1, +1);
    ASSERT_EQ(3000u, walk.size());

    EXPECT_EQ(0, DropIndex(&d, 0));
    EXPECT_EQ(3000u, d.entryCount);
    EXPECT_EQ(pages, rec->alloc.pageCount);
    EXPECT_EQ(freeCount, rec->alloc.freeCount);
    EXPECT_TRUE(walk == WalkMode(d, 1, +1));

    ASSERT_EQ(0, DropIndex(&d, 1));
    EXPECT_EQ(0u, d.root);
    EXPECT_EQ(0u, d.entryCount);
    IndexDesc stored;
    ASSERT_EQ(0, LoadIndexDesc(4, &stored));
    EXPECT_EQ(0u, stored.root);
    EXPECT_EQ(0u, stored.entryCount);
    EXPECT_EQ(0u, OverflowListIndex.root);
    EXPECT_EQ(0u, OverflowListIndex.entryCount);
    EXPECT_TRUE(WalkMode(d, 1, +1).empty());
    IndexDesc lists;
    ASSERT_EQ(0, LoadIndexDesc(4 + kFirstOverflowId, &lists));
    CheckPageAccounting({&d, &lists});
    uint64_t catalogueEntries = 0;
    const size_t cataloguePages = TreePages(*Cat(set_), &catalogueEntries).size();
    EXPECT_EQ(pages - cataloguePages, Rec(set_)->alloc.freeCount);
    // The index is still defined and takes entries again.
    IndexKey k = TextKey("uj");
    IndexData r = RecordData(9);
    EXPECT_EQ(0, IndexInsert(&d, &r, &k));
    EXPECT_EQ(pages, Rec(set_)->alloc.pageCount);
}

TEST_F(DelTree, TemporaryIndexIsDroppedWithItsDefinition)
{
    IndexDesc t = Define(kFirstTemporaryId + 3, kIndexUnique | kIndexTemporary, KEY_U32, KEY_RECORD_ID);
    IndexDesc keep = Define(2, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    for (uint32_t i = 0; i < 1000; i++) {
        IndexKey k = U32Key(i);
        IndexData v = RecordData(i);
        ASSERT_EQ(0, IndexInsert(&t, &v, &k));
        ASSERT_EQ(0, IndexInsert(&keep, &v, &k));
    }
    const auto kept = Walk(keep, +1);
    ASSERT_EQ(0, DropIndex(&t, 0));
    IndexDesc gone;
    EXPECT_EQ(kIndexBadId, LoadIndexDesc(t.id, &gone));
    int32_t set = 0;
    ASSERT_EQ(0, LookupIndexId(IndexIdClass(t.id), t.id, &set));
    EXPECT_EQ(-1, set);
    IndexDesc *cat = Cat(set_);
    IndexKey ck = I16Key(t.id);
    IndexData cv = {};
    EXPECT_EQ(kIndexNotFound, IndexFind(cat, &cv, &ck, 1));
    EXPECT_TRUE(kept == Walk(keep, +1));
    // Dropping it again: no set holds the id.
    EXPECT_EQ(0, DropIndex(&t, 0));
    CheckPageAccounting({&keep});
}

}  // namespace
