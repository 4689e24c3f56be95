// Set-up of the delete and overflow-list tests: pages built entry by entry,
// trees planted by hand, multi-valued indexes with their companions, walks
// in every step mode and the accounting of every page of the file.
#ifndef ZX_TESTS_NDX_DEL_FIXTURE_H
#define ZX_TESTS_NDX_DEL_FIXTURE_H

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "btree_fixture.h"
#include "ndx/it_del.h"
#include "ndx/it_ovf.h"

// One entry of a page built by a test.
struct DelEnt {
    IndexKey key;
    IndexData data;
    uint32_t child;
};

class DelTest : public BtreeTest {
protected:
    using Ent = DelEnt;

    // Starts again with a page cache of the given number of pages.
    void UseCache(uint32_t pages)
    {
        CloseAllIndexSets();
        IndexCachePages = pages;
        set_ = Set(dir_.file("bt.ndx"));
    }

    // A multi-valued user index with its companion (id + 512) in the set.
    IndexDesc DefineLists(int id, uint8_t flags, uint16_t keyType = KEY_TEXT)
    {
        Define(id + kFirstOverflowId, 0, KEY_WRAPPED32, KEY_RECORD_ID);
        return Define(id, flags, keyType, 0x0A08);
    }

    // A page of d with p0 and the entries in order, marked dirty; its number.
    uint32_t MakePage(const IndexDesc &d, uint32_t p0, const std::vector<Ent> &entries)
    {
        PageHandle h;
        const uint32_t pg = NewPage(&d, &h);
        if (!h.page)
            return 0;
        SetPageP0(h.page, p0);
        FillPage(d, h.page, entries);
        MarkPageDirty(h, &d);
        return pg;
    }
    // Fills an empty page buffer with entries.
    static void FillPage(const IndexDesc &d, uint8_t *page, const std::vector<Ent> &entries)
    {
        for (const Ent &e : entries) {
            IndexEntryBuf b;
            ASSERT_EQ(0, BuildIndexEntry(&d, &b, &e.key, &e.data, e.child, 0));
            ASSERT_EQ(0, InsertInPage(&d, page, nullptr, PageCount(page), &b));
        }
    }
    // A page image outside the cache (tag byte included).
    static std::vector<uint8_t> PageImage(const IndexDesc &d, uint32_t p0, const std::vector<Ent> &entries)
    {
        std::vector<uint8_t> img(kIndexPageSize, 0);
        img[0] = kIndexPageTag;
        SetPageFree(img.data() + 1, kPageArea);
        SetPageP0(img.data() + 1, p0);
        FillPage(d, img.data() + 1, entries);
        return img;
    }
    static std::string Bytes(const uint8_t *page)
    {
        return std::string(reinterpret_cast<const char *>(page), kIndexPageBody);
    }
    static std::string Bytes(const std::vector<uint8_t> &img)
    {
        return std::string(reinterpret_cast<const char *>(img.data() + 1), kIndexPageBody);
    }

    static Ent U32Ent(uint32_t key, uint32_t child = 0)
    {
        return {U32Key(key), RecordData(key), child};
    }
    static std::vector<Ent> U32Range(uint32_t from, uint32_t to)
    {
        std::vector<Ent> v;
        for (uint32_t k = from; k <= to; k++)
            v.push_back(U32Ent(k));
        return v;
    }

    // Makes root and entry count of d the index's stored state.
    void Plant(IndexDesc &d, uint32_t root, uint32_t count)
    {
        d.root = root;
        d.entryCount = count;
        ASSERT_EQ(0, SaveIndexDesc(&d));
    }

    // Keys (u32) and children of a page.
    std::vector<uint32_t> U32Keys(const IndexDesc &d, uint32_t pg)
    {
        std::vector<uint32_t> keys;
        PageHandle h = Page(d, pg);
        if (!h.page)
            return keys;
        for (int i = 0; i < PageCount(h.page); i++)
            keys.push_back(LoadLe32(EntryAt(&d, h.page, i) + 3));
        return keys;
    }
    std::vector<uint32_t> Children(const IndexDesc &d, uint32_t pg)
    {
        std::vector<uint32_t> c;
        PageHandle h = Page(d, pg);
        if (!h.page)
            return c;
        c.push_back(PageP0(h.page));
        for (int i = 0; i < PageCount(h.page); i++)
            c.push_back(EntryChild(&d, h.page, i));
        return c;
    }
    // The gap of a page is zero.
    static bool GapIsZero(const IndexDesc &d, const uint8_t *page)
    {
        const int n = PageCount(page);
        const int start = d.fixedEntrySize ? n * static_cast<int>(d.fixedEntrySize) : 2 * n;
        const uint8_t *area = PageArea(page);
        for (int i = start; i < start + PageFree(page) && i < kPageArea; i++)
            if (area[i] != 0)
                return false;
        return true;
    }

    // One step result of any mode.
    struct Step {
        std::string key, data, list;
        bool operator==(const Step &o) const { return key == o.key && data == o.data && list == o.list; }
    };
    // Everything a walk in mode and direction returns from a reset cursor;
    // it must end with 15.
    std::vector<Step> WalkMode(IndexDesc &d, int mode, int dir)
    {
        std::vector<Step> out;
        ResetIndexCursor(&d);
        int rc;
        for (;;) {
            IndexKey k = {};
            IndexData v = {}, l = {};
            rc = IndexStep(&d, &v, mode == 2 ? &l : nullptr, &k, mode, dir);
            if (rc)
                break;
            out.push_back({KeyBytes(d, k), DataBytes(d, v), mode == 2 ? DataBytes(d, l) : std::string()});
            if (out.size() > 1000000)
                break;
        }
        EXPECT_EQ(kIndexNotFound, rc) << "walk mode " << mode << " direction " << dir;
        if (dir < 0)
            std::reverse(out.begin(), out.end());
        return out;
    }

    // Pages of a tree; every page sound and met once (CheckTree).
    std::set<uint32_t> TreePages(IndexDesc &d, uint64_t *entries = nullptr)
    {
        std::set<uint32_t> seen;
        uint64_t n = 0;
        CheckTree(d, d.root, &seen, &n);
        if (entries)
            *entries = n;
        return seen;
    }

    // After a flush: the free list read from the file, each page once.
    std::set<uint32_t> FreePages()
    {
        FlushAll();
        std::set<uint32_t> free;
        IndexFileRec *rec = Rec(set_);
        if (!rec)
            return free;
        const std::string file = ReadFileBytes(rec->path);
        uint32_t pg = rec->alloc.freeHead;
        while (pg != kNoPage) {
            if (pg == 0 || pg > rec->alloc.pageCount || !free.insert(pg).second) {
                ADD_FAILURE() << "free list broken at page " << pg;
                break;
            }
            const size_t at = static_cast<size_t>(PageAt(pg));
            if (file.size() < at + kIndexPageSize || static_cast<uint8_t>(file[at]) != kFreePageTag) {
                ADD_FAILURE() << "free page " << pg << " not tagged as free";
                break;
            }
            pg = LoadLe32(reinterpret_cast<const uint8_t *>(file.data()) + at + 1);
        }
        EXPECT_EQ(rec->alloc.freeCount, free.size());
        return free;
    }

    // Every page of the file is a page of one of the trees (the catalogue's
    // included) or on the free list, and none is both.
    void CheckPageAccounting(const std::vector<IndexDesc *> &descs)
    {
        std::vector<std::set<uint32_t>> parts;
        parts.push_back(TreePages(*Cat(set_)));
        for (IndexDesc *d : descs)
            parts.push_back(TreePages(*d));
        parts.push_back(FreePages());
        std::set<uint32_t> all;
        size_t total = 0;
        for (const auto &p : parts) {
            total += p.size();
            all.insert(p.begin(), p.end());
        }
        const uint32_t count = Rec(set_)->alloc.pageCount;
        EXPECT_EQ(all.size(), total) << "a page is in two places";
        EXPECT_EQ(count, all.size()) << "pages lost";
        if (!all.empty()) {
            EXPECT_EQ(1u, *all.begin());
            EXPECT_EQ(count, *all.rbegin());
        }
    }
};

#endif
