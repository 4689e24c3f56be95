// Pages that the engine may not trust as they stand: a page held in the
// cache for an index of another layout, a file whose header counts fewer
// pages than it holds, and inserts that fail half way up a split.
#include "btree_fixture.h"

#include <unistd.h>

#include "ndx/it_del.h"

namespace {

class BtreeTrust : public BtreeTest {
protected:
    static std::string TextOf(int i, size_t width = 20)
    {
        char head[16];
        std::snprintf(head, sizeof head, "%05d", i);
        return std::string(head) + std::string(width - 5, 'x');
    }

    // Every page of d's tree.
    std::set<uint32_t> TreePages(IndexDesc &d)
    {
        std::set<uint32_t> seen;
        uint64_t n = 0;
        CheckTree(d, d.root, &seen, &n);
        return seen;
    }

    // Points d's root at page p, in memory and in its catalogue entry.
    static void SetRoot(IndexDesc &d, uint32_t p)
    {
        d.root = p;
        ASSERT_EQ(0, StoreIndexDesc(&d));
    }

    // Registers id in the reopened set and loads its descriptor.
    int Load(int id, IndexDesc *d)
    {
        const int rc = RegisterIndexId(IndexIdClass(id), id, set_);
        return rc ? rc : LoadIndexDesc(id, d);
    }

    void Reopen(const std::string &path)
    {
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        set_ = Set(path, 1);
    }
};

// Codes of every kind of operation on d with its root as it now stands.
std::vector<int> Operations(IndexDesc &d, const IndexKey &present, const IndexData &presentData,
                            const IndexKey &fresh, const IndexData &freshData)
{
    std::vector<int> rc;
    IndexKey k = present;
    IndexData v = {};
    rc.push_back(IndexFind(&d, &v, &k, 1));
    ResetIndexCursor(&d);
    rc.push_back(IndexStep(&d, &v, nullptr, &k, 0, +1));
    ResetIndexCursor(&d);
    rc.push_back(IndexStep(&d, &v, nullptr, &k, 0, -1));
    rc.push_back(IndexInsert(&d, &freshData, &fresh));
    rc.push_back(IndexDelete(&d, &presentData, &present));
    return rc;
}

struct LayoutCase {
    const char *what;
    bool textAsks;  // the text index is pointed at the u32 index's pages, or the reverse
};

TEST_F(BtreeTrust, CachedPageOfAnotherLayoutIsCheckedForTheAskingIndex)
{
    IndexDesc u32 = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    IndexDesc text = Define(2, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    const int n = 400;
    for (int i = 0; i < n; i++) {
        IndexKey k = U32Key(static_cast<uint32_t>(i * 3));
        IndexData v = RecordData(static_cast<uint32_t>(i));
        ASSERT_EQ(0, IndexInsert(&u32, &v, &k));
        k = TextKey(TextOf(i));
        ASSERT_EQ(0, IndexInsert(&text, &v, &k));
    }
    ASSERT_EQ(2, CheckTree(u32));
    ASSERT_EQ(2, CheckTree(text));
    const std::vector<Item> u32Keys = Walk(u32, +1), textKeys = Walk(text, +1);
    const uint32_t u32Root = u32.root, textRoot = text.root;

    const LayoutCase cases[] = {{"text index asks for u32 pages", true},
                                {"u32 index asks for text pages", false}};
    for (const LayoutCase &c : cases) {
        IndexDesc &asker = c.textAsks ? text : u32;
        IndexDesc &owner = c.textAsks ? u32 : text;
        const uint32_t askerRoot = asker.root;
        const IndexKey present = c.textAsks ? TextKey(TextOf(7)) : U32Key(21);
        const IndexKey fresh = c.textAsks ? TextKey(TextOf(7) + "a") : U32Key(22);
        const IndexData presentData = RecordData(7), freshData = RecordData(9999);
        const std::set<uint32_t> pages = TreePages(owner);
        ASSERT_GT(pages.size(), 2u);
        int refused = 0;
        for (uint32_t p : pages) {
            // The page as it is cached for its own index, walked just now.
            Walk(owner, +1);
            PageHandle h = Page(owner, p);
            ASSERT_TRUE(h.page);
            const int cold = IndexPageSound(&asker, h.page) ? 0 : kIndexNoPage;
            h.Release();
            SetRoot(asker, p);
            PageHandle got;
            uint32_t pg = p;
            EXPECT_EQ(cold, GetIndexPage(&asker, &pg, &got, nullptr, nullptr, 0)) << c.what << " page " << p;
            got.Release();
            if (cold == 0) {
                SetRoot(asker, askerRoot);
                continue;
            }
            refused++;
            EXPECT_EQ(std::vector<int>(5, kIndexNoPage),
                      Operations(asker, present, presentData, fresh, freshData))
                << c.what << " page " << p;
            SetRoot(asker, askerRoot);
            // The owner still has its page and all its entries.
            EXPECT_TRUE((c.textAsks ? u32Keys : textKeys) == Walk(owner, +1)) << c.what << " page " << p;
        }
        SetRoot(asker, askerRoot);
        // Not a page of one layout is sound for the other: every link was refused.
        EXPECT_EQ(static_cast<int>(pages.size()), refused) << c.what;
    }
    EXPECT_EQ(u32Root, u32.root);
    EXPECT_EQ(textRoot, text.root);
    EXPECT_TRUE(u32Keys == Walk(u32, +1));
    EXPECT_TRUE(textKeys == Walk(text, +1));
    EXPECT_EQ(2, CheckTree(u32));
    EXPECT_EQ(2, CheckTree(text));

    // Read cold, the same links give the same codes.
    Reopen(dir_.file("bt.ndx"));
    ASSERT_EQ(0, Load(2, &text));
    SetRoot(text, u32Root);
    const IndexKey present = TextKey(TextOf(7)), fresh = TextKey(TextOf(7) + "a");
    EXPECT_EQ(std::vector<int>(5, kIndexNoPage),
              Operations(text, present, RecordData(7), fresh, RecordData(9999)));
}

// A free-page list whose pages beyond the first `good` lie past the end of
// the file: taking the (good + 1)-th new page fails with a read failure.
struct SplitFailCase {
    const char *what;
    int depth;  // of the tree when the insert starts
    int good;   // new pages that can be had
};

TEST_F(BtreeTrust, InsertThatCannotFinishItsSplitsLeavesTheTreeAsItWas)
{
    // Entries of 132 bytes with their slots: 15 fill a page.
    const size_t width = 120;
    const SplitFailCase cases[] = {
        {"root leaf splits, no page for the new root", 1, 1},
        {"leaf splits, no page for the root's split", 2, 1},
        {"leaf and root split, no page for the new root", 2, 2},
    };
    int run = 0;
    for (const SplitFailCase &c : cases) {
        const std::string path = dir_.file("split" + std::to_string(run++) + ".ndx");
        CloseAllIndexSets();
        set_ = Set(path);
        IndexDesc d = Define(3, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
        // Ascending keys until the next one overflows the rightmost page of
        // every level.
        int next = 0;
        for (;; next++) {
            ASSERT_LT(next, 1000) << c.what;
            if (d.root != 0 && CheckTree(d) == c.depth) {
                PageHandle r = Page(d, d.root);
                ASSERT_TRUE(r.page);
                const bool rootFull = PageFree(r.page) < 132;
                const uint32_t last = PageP0(r.page) ? EntryChild(&d, r.page, PageCount(r.page) - 1) : 0;
                r.Release();
                bool leafFull = true;
                if (last) {
                    PageHandle l = Page(d, last);
                    ASSERT_TRUE(l.page);
                    leafFull = PageFree(l.page) < 132;
                }
                if (rootFull && leafFull)
                    break;
            }
            IndexKey k = TextKey(TextOf(next, width));
            IndexData v = RecordData(static_cast<uint32_t>(next));
            ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << c.what;
        }
        // The free list: `good` pages, then one that the file will not hold.
        std::vector<uint32_t> spare;
        for (int i = 0; i <= c.good; i++) {
            PageHandle h;
            spare.push_back(NewPage(&d, &h));
        }
        for (int i = c.good; i >= 0; i--)
            FreePage(&d, spare[static_cast<size_t>(i)]);
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        ASSERT_EQ(spare.back() + 0u, (ReadFileBytes(path).size() - 1024) / 2048) << c.what;
        ASSERT_EQ(0, ::truncate(path.c_str(), PageAt(spare.back())));
        set_ = Set(path, 1);
        ASSERT_EQ(0, Load(3, &d));
        const IndexAllocHeader before = Rec(set_)->alloc;
        ASSERT_EQ(spare.front(), before.freeHead) << c.what;
        const std::vector<Item> keys = Walk(d, +1);
        ASSERT_EQ(static_cast<size_t>(next), keys.size()) << c.what;
        const uint32_t root = d.root;

        IndexKey k = TextKey(TextOf(next, width));
        IndexData v = RecordData(static_cast<uint32_t>(next));
        EXPECT_EQ(kIndexReadFailed, IndexInsert(&d, &v, &k)) << c.what;

        // The tree, its stored descriptor and the free list are as before.
        EXPECT_EQ(root, d.root) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(next), d.entryCount) << c.what;
        IndexDesc stored;
        ASSERT_EQ(0, LoadIndexDesc(3, &stored));
        EXPECT_EQ(root, stored.root) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(next), stored.entryCount) << c.what;
        EXPECT_TRUE(keys == Walk(d, +1)) << c.what;
        uint64_t entries = 0;
        EXPECT_EQ(c.depth, CheckTree(d, &entries)) << c.what;
        EXPECT_EQ(static_cast<uint64_t>(next), entries) << c.what;
        for (int i = 0; i < next; i += 5) {
            IndexKey f = TextKey(TextOf(i, width));
            IndexData fv = {};
            EXPECT_EQ(0, IndexFind(&d, &fv, &f, 1)) << c.what << " key " << i;
        }
        EXPECT_EQ(before.freeHead, Rec(set_)->alloc.freeHead) << c.what;
        EXPECT_EQ(before.freeCount, Rec(set_)->alloc.freeCount) << c.what;
        EXPECT_EQ(before.pageCount, Rec(set_)->alloc.pageCount) << c.what;
    }
}

TEST_F(BtreeTrust, TextRootWithTooSmallFreeCountIsRefusedBeforeAnyChange)
{
    IndexDesc d = Define(4, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    int n = 0;
    for (; CheckTree(d) < 2 || n < 60; n++) {
        IndexKey k = TextKey(TextOf(n, 60));
        IndexData v = RecordData(static_cast<uint32_t>(n));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    const uint32_t root = d.root;
    const std::string path = dir_.file("bt.ndx");
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    PokeFile(path, PageAt(root) + 3, std::string("\x00\x00", 2));
    const std::string damaged = ReadFileBytes(path);
    set_ = Set(path, 1);
    ASSERT_EQ(0, Load(4, &d));
    // Enough keys after the last to split the rightmost leaf.
    for (int i = 0; i < 40; i++) {
        IndexKey k = TextKey(TextOf(n + i, 60));
        IndexData v = RecordData(static_cast<uint32_t>(n + i));
        EXPECT_EQ(kIndexNoPage, IndexInsert(&d, &v, &k)) << i;
    }
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    EXPECT_TRUE(damaged == ReadFileBytes(path)) << "the file changed";
}

struct CountCase {
    const char *what;
    bool halve;       // the header counts half the pages
    size_t partial;   // bytes of a page being appended when the writer ended
};

TEST_F(BtreeTrust, NewPagesGoAfterThePagesTheFileHolds)
{
    const CountCase cases[] = {
        {"header counts half the pages", true, 0},
        {"a partly written page after the counted ones", false, 700},
        {"both", true, 1},
    };
    int run = 0;
    for (const CountCase &c : cases) {
        const std::string path = dir_.file("count" + std::to_string(run++) + ".ndx");
        CloseAllIndexSets();
        set_ = Set(path);
        IndexDesc d = Define(5, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
        const int n = 300;
        for (int i = 0; i < n; i++) {
            IndexKey k = TextKey(TextOf(2 * i, 40));
            IndexData v = RecordData(static_cast<uint32_t>(i));
            ASSERT_EQ(0, IndexInsert(&d, &v, &k));
        }
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        std::string bytes = ReadFileBytes(path);
        const uint32_t pages = static_cast<uint32_t>((bytes.size() - 1024) / 2048);
        ASSERT_GT(pages, 10u);
        if (c.halve) {
            uint8_t count[4];
            StoreLe32(count, pages / 2);
            PokeFile(path, 163 + 8, std::string(reinterpret_cast<char *>(count), 4));
        }
        if (c.partial) {
            bytes = ReadFileBytes(path) + std::string(c.partial, '\x5A');
            WriteFileBytes(path, bytes);
        }
        set_ = Set(path, 1);
        ASSERT_EQ(0, Load(5, &d));
        EXPECT_EQ(pages + (c.partial ? 1 : 0), Rec(set_)->alloc.pageCount) << c.what;
        // Odd keys fall between the stored ones: every leaf splits.
        for (int i = 0; i < n; i++) {
            IndexKey k = TextKey(TextOf(2 * i + 1, 40));
            IndexData v = RecordData(static_cast<uint32_t>(n + i));
            ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << c.what << " key " << 2 * i + 1;
        }
        EXPECT_GT(Rec(set_)->alloc.pageCount, pages + 5) << c.what;
        Reopen(path);
        ASSERT_EQ(0, Load(5, &d));
        uint64_t entries = 0;
        CheckTree(d, &entries);
        EXPECT_EQ(static_cast<uint64_t>(2 * n), entries) << c.what;
        EXPECT_EQ(static_cast<size_t>(2 * n), Walk(d, +1).size()) << c.what;
        for (int i = 0; i < 2 * n; i++) {
            IndexKey k = TextKey(TextOf(i, 40));
            IndexData v = {};
            EXPECT_EQ(0, IndexFind(&d, &v, &k, 1)) << c.what << " key " << i;
        }
    }
}

} // namespace
