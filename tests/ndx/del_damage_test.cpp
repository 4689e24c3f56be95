// Damaged trees and lists give codes: child links that lead back up, to the
// page itself, to a page another parent holds or past the file; a list
// reference whose companion list is empty, references with wrong counts or
// another key's list, and a companion that is no list index.  The free list
// stays whole: no page is freed twice.
#include "del_fixture.h"

namespace {

class DelDamage : public DelTest {
protected:
    struct Tree {
        uint32_t root, a, b;
    };
    // Root [100 -> b] with p0 a; a holds 1..90, b 101..190.
    Tree Plant3(IndexDesc &d)
    {
        Tree t;
        t.a = MakePage(d, 0, U32Range(1, 90));
        t.b = MakePage(d, 0, U32Range(101, 190));
        t.root = MakePage(d, t.a, {U32Ent(100, t.b)});
        Plant(d, t.root, 181);
        return t;
    }
    void SetChild(IndexDesc &d, uint32_t pg, int i, uint32_t child)
    {
        PageHandle h = Page(d, pg);
        ASSERT_TRUE(h.page);
        SetEntryChild(&d, h.page, i, child);
        MarkPageDirty(h, &d);
    }
    int Delete(IndexDesc &d, uint32_t key)
    {
        IndexKey k = U32Key(key);
        IndexData v = RecordData(key);
        return IndexDelete(&d, &v, &k);
    }
};

TEST_F(DelDamage, ChildLinksThatLeadAstray)
{
    struct Case {
        const char *name;
        int linkOf;  // 0 root, 1 a, 2 b
        int entry;   // -1 p0
        int target;  // 0 root, 1 a, 2 b, 3 past the file
        uint32_t key;
        int deleteRc, searchRc, dropRc;
    } cases[] = {
        // A cycle through p0: the delete's descent, the search and the
        // release all refuse the link back to their own path.
        {"leaf a points up to the root", 1, -1, 0, 0, kIndexNoPage, kIndexNoPage, kIndexNoPage},
        // The predecessor descent meets a again; a leaf (p0 0) is released
        // without following its entries' links.
        {"last entry of a points to a itself", 1, 89, 1, 100, kIndexNoPage, 0, 0},
        // a is freed through the root first; b's link to it then finds a
        // freed page, which cannot be read (no second free).
        {"b shares a with the root", 2, -1, 1, 95, kIndexNotFound, kIndexNotFound, kIndexNoMemory},
        {"a link past the end of the file", 0, 0, 3, 150, kIndexNoPage, kIndexNoPage, kIndexNoMemory},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexDesc d = Define(id++, kIndexUnique, KEY_U32, KEY_RECORD_ID);
        Tree t = Plant3(d);
        const uint32_t pages[] = {t.root, t.a, t.b, 9999};
        SetChild(d, pages[c.linkOf], c.entry, pages[c.target]);
        EXPECT_EQ(c.deleteRc, Delete(d, c.key));
        IndexKey k = U32Key(c.key);
        IndexData v = {};
        EXPECT_EQ(c.searchRc, IndexSearch(&d, &v, &k, CMP_SECOND_PASS));
        EXPECT_EQ(c.dropRc, DropIndex(&d, 1));
        // Whatever was freed is on the free list once.
        FreePages();
    }
}

TEST_F(DelDamage, ListWhoseMembersAreGone)
{
    IndexDesc d = DefineLists(1, kIndexUnique | kIndexMultiValued);
    const IndexKey k1 = TextKey("a"), k2 = TextKey("b"), k3 = TextKey("c");
    const IndexData r1 = RecordData(1), r2 = RecordData(2), r3 = RecordData(3);
    for (const IndexKey &k : {k1, k2, k3})
        for (const IndexData &r : {r1, r2})
            ASSERT_EQ(0, IndexInsert(&d, &r, &k));
    // List 2 (of key b) loses its members behind the index's back.
    for (const IndexData &r : {r1, r2}) {
        IndexKey lk = U32Key(2);
        IndexData m = r;
        ASSERT_EQ(0, IndexDelete(&OverflowListIndex, &m, &lk));
    }
    ASSERT_EQ(0, SaveIndexDesc(&d));

    // Not the next list's members: b has none, which is damage.
    IndexKey fk = k2;
    IndexData v = {};
    EXPECT_EQ(kIndexNoPage, IndexFind(&d, &v, &fk, 0));
    fk = k2;
    v = r1;
    EXPECT_EQ(kIndexNoPage, IndexFind(&d, &v, &fk, CMP_DATA));
    // Walks stop at b with 11.
    for (int mode : {1, 2}) {
        for (int dir : {+1, -1}) {
            ResetIndexCursor(&d);
            int rc, n = 0;
            IndexKey k = {};
            IndexData data = {}, list = {};
            while ((rc = IndexStep(&d, &data, &list, &k, mode, dir)) == 0 && n < 10) {
                EXPECT_NE(KeyBytes(d, k2), KeyBytes(d, k)) << mode << "/" << dir;
                n++;
            }
            EXPECT_EQ(kIndexNoPage, rc);
            EXPECT_EQ(mode == 1 ? 2 : 1, n) << mode << "/" << dir;
        }
    }
    EXPECT_EQ(kIndexNoPage, IndexDelete(&d, &r1, &k2));
    EXPECT_EQ(6u, d.entryCount);
    // A record added to b starts the list again.
    ASSERT_EQ(0, IndexInsert(&d, &r3, &k2));
    fk = k2;
    v = {};
    ASSERT_EQ(0, IndexFind(&d, &v, &fk, 0));
    EXPECT_EQ(3u, LoadLe24(v.bytes));
}

TEST_F(DelDamage, ReferencesWithWrongCountsOrAnotherKeysList)
{
    constexpr int N = kIndexNotFound, D = kIndexNoPage;
    struct Case {
        const char *name;
        uint32_t count, list;  // written over key a's reference (list 1)
        uint32_t dropped;      // record taken out of list 1 first (0: none)
        int rc;                // the delete of (a, 1)
        int listWalkRc;        // walks in modes 1 and 2 afterwards: 11 where a list has no member
        int later[4];          // deletes of (a, 1), (a, 2), (b, 1), (b, 2) afterwards
    } cases[] = {
        {"count 0", 0, 1, 0, 0, N, {N, N, 0, 0}},
        {"count 1 with two members", 1, 1, 0, 0, N, {N, N, 0, 0}},
        // The delete takes b's members: a keeps record 2, b's list is empty.
        {"another key's list", 2, 2, 0, 0, D, {N, 0, D, D}},
        {"a list that does not exist", 2, 77, 0, D, D, {D, D, 0, 0}},
        // The list is empty after the delete: the entry goes with it.
        {"count 2 with one member", 2, 1, 2, 0, N, {N, N, 0, 0}},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexDesc d = DefineLists(id++, kIndexUnique | kIndexMultiValued);
        const IndexKey ka = TextKey("a"), kb = TextKey("b");
        const IndexData r1 = RecordData(1), r2 = RecordData(2);
        for (const IndexKey &k : {ka, kb})
            for (const IndexData &r : {r1, r2})
                ASSERT_EQ(0, IndexInsert(&d, &r, &k));
        uint8_t ref[8];
        MakeOverflowRef(ref, c.count, c.list);
        ASSERT_EQ(0, UpdateListRef(&d, d.root, 0, 0, ref));
        if (c.dropped) {
            IndexKey lk = U32Key(1);
            IndexData m = RecordData(c.dropped);
            ASSERT_EQ(0, IndexDelete(&OverflowListIndex, &m, &lk));
            ASSERT_EQ(0, SaveIndexDesc(&d));
        }
        EXPECT_EQ(c.rc, IndexDelete(&d, &r1, &ka));
        // Every later call still answers with a code.
        for (int mode : {0, 1, 2}) {
            ResetIndexCursor(&d);
            IndexKey k = {};
            IndexData data = {}, list = {};
            int rc, n = 0;
            while ((rc = IndexStep(&d, &data, &list, &k, mode, +1)) == 0 && n < 20)
                n++;
            EXPECT_EQ(mode == 0 ? N : c.listWalkRc, rc) << mode;
        }
        int i = 0;
        for (const IndexKey &k : {ka, kb})
            for (const IndexData &r : {r1, r2}) {
                EXPECT_EQ(c.later[i], IndexDelete(&d, &r, &k)) << i;
                i++;
            }
        TreePages(d);
        FreePages();
    }
}

TEST_F(DelDamage, CompanionThatIsNoListIndex)
{
    Define(1 + kFirstOverflowId, 0, KEY_TEXT, KEY_RECORD_ID);
    IndexDesc d = Define(1, kIndexUnique | kIndexMultiValued, KEY_TEXT, 0x0A08);
    const IndexKey k = TextKey("a");
    const IndexData r1 = RecordData(1), r2 = RecordData(2);
    ASSERT_EQ(0, IndexInsert(&d, &r1, &k));
    EXPECT_EQ(kIndexBadId, IndexInsert(&d, &r2, &k));
    EXPECT_EQ(1u, d.entryCount);
    EXPECT_EQ(0, IndexDelete(&d, &r1, &k));
    EXPECT_EQ(0u, d.root);
}

}  // namespace
