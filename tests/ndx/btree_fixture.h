// Set-up of the B-tree tests: one index set in a temporary directory,
// indexes defined in its catalogue, keys built byte by byte, and walks of
// the tree that check every page.
#ifndef ZX_TESTS_NDX_BTREE_FIXTURE_H
#define ZX_TESTS_NDX_BTREE_FIXTURE_H

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ndx/it_add.h"
#include "ndx/it_cmp.h"
#include "ndx/it_cur.h"
#include "ndx_fixture.h"
#include "support/descbuilder.h"

class BtreeTest : public NdxTest {
protected:
    void SetUp() override
    {
        NdxTest::SetUp();
        IndexCachePages = cachePages_;
        savedDefault_ = IndexDefaultSortTable;
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
        set_ = Set(dir_.file("bt.ndx"));
    }
    void TearDown() override
    {
        IndexDefaultSortTable = savedDefault_;
        NdxTest::TearDown();
    }

    // Defines index id in the set's catalogue (as a key definition does)
    // and loads its descriptor.
    IndexDesc Define(int id, uint8_t flags, uint16_t keyType, uint16_t dataType,
                     uint16_t sortTable = SORT_TABLE_PLAIN, int16_t set = -2)
    {
        if (set == -2)
            set = set_;
        IndexDesc d;
        d.id = static_cast<int16_t>(id);
        d.flags = flags;
        d.keyType = keyType;
        d.dataType = dataType;
        d.sortTable = sortTable;
        d.setNumber = set;
        d.state = kStateLoaded;
        EXPECT_EQ(0, RegisterIndexId(IndexIdClass(id), id, set));
        IndexDesc *cat = nullptr;
        EXPECT_EQ(0, GetCatalogueDesc(set, 0, &cat));
        IndexKey k = {};
        StoreLe16(k.bytes, static_cast<uint16_t>(id));
        IndexData v = {};
        StoreCatalogueData(&d, v.bytes);
        EXPECT_EQ(0, IndexInsert(cat, &v, &k));
        IndexDesc out;
        EXPECT_EQ(0, LoadIndexDesc(id, &out));
        return out;
    }

public:
    static IndexKey U32Key(uint32_t v)
    {
        IndexKey k = {};
        StoreLe32(k.bytes, v);
        return k;
    }
    static IndexKey I16Key(int v)
    {
        IndexKey k = {};
        StoreLe16(k.bytes, static_cast<uint16_t>(v));
        return k;
    }
    // A text key, with a record suffix (6 bytes) after its NUL when given.
    static IndexKey TextKey(const std::string &text, const std::string &suffix = "")
    {
        IndexKey k = {};
        std::memcpy(k.bytes, text.data(), std::min(text.size(), sizeof k.bytes));
        if (!suffix.empty() && text.size() + 1 + suffix.size() <= sizeof k.bytes)
            std::memcpy(k.bytes + text.size() + 1, suffix.data(), suffix.size());
        return k;
    }
    static IndexData RecordData(uint32_t number, unsigned type = 48, unsigned version = 1)
    {
        IndexData v = {};
        StoreLe24(v.bytes, number);
        v.bytes[3] = static_cast<uint8_t>(type);
        StoreLe16(v.bytes + 4, static_cast<uint16_t>(version));
        return v;
    }

    // Stored bytes of a key of desc and of its data.
    static std::string KeyBytes(const IndexDesc &d, const IndexKey &k)
    {
        int len = IndexKeyLength(&d, k.bytes, kMaxKeyBytes);
        return std::string(reinterpret_cast<const char *>(k.bytes), len < 0 ? 0 : len);
    }
    static std::string DataBytes(const IndexDesc &d, const IndexData &v)
    {
        int len = IndexDataLength(&d, v.bytes, kMaxDataBytes);
        return std::string(reinterpret_cast<const char *>(v.bytes), len < 0 ? 0 : len);
    }

protected:
    struct Item {
        std::string key, data;
        bool operator==(const Item &o) const { return key == o.key && data == o.data; }
    };

    // Every entry in the direction from a reset cursor (mode 0); the walk
    // must end with 15.
    std::vector<Item> Walk(IndexDesc &d, int dir)
    {
        std::vector<Item> out;
        ResetIndexCursor(&d);
        IndexKey k = {};
        IndexData v = {};
        int rc;
        while ((rc = IndexStep(&d, &v, nullptr, &k, 0, dir)) == 0) {
            out.push_back({KeyBytes(d, k), DataBytes(d, v)});
            if (out.size() > 10000000)
                break;
        }
        EXPECT_EQ(rc, kIndexNotFound);
        return out;
    }

    // The page p of d, held.
    PageHandle Page(const IndexDesc &d, uint32_t p)
    {
        PageHandle h;
        EXPECT_EQ(0, GetIndexPage(&d, &p, &h, nullptr, nullptr, 0));
        return h;
    }

    // Checks every page of the tree: sound layout, keys in order inside
    // each page, no page met twice; returns the depth and counts entries.
    int CheckTree(IndexDesc &d, uint32_t p, std::set<uint32_t> *seen, uint64_t *entries)
    {
        if (p == 0)
            return 0;
        EXPECT_TRUE(seen->insert(p).second) << "page " << p << " met twice";
        PageHandle h = Page(d, p);
        if (!h.page)
            return 0;
        EXPECT_EQ(1, IndexPageSound(&d, h.page)) << "page " << p;
        const int n = PageCount(h.page);
        EXPECT_GT(n, 0) << "page " << p;
        *entries += static_cast<uint64_t>(n);
        std::vector<uint32_t> children;
        children.push_back(PageP0(h.page));
        for (int i = 0; i < n; i++)
            children.push_back(EntryChild(&d, h.page, i));
        h.Release();
        int depth = -1;
        for (uint32_t c : children) {
            int sub = CheckTree(d, c, seen, entries);
            if (depth >= 0) {
                EXPECT_EQ(depth, sub) << "unbalanced below page " << p;
            }
            depth = sub;
        }
        return depth + 1;
    }
    int CheckTree(IndexDesc &d, uint64_t *entries = nullptr)
    {
        std::set<uint32_t> seen;
        uint64_t n = 0;
        int depth = CheckTree(d, d.root, &seen, &n);
        if (entries)
            *entries = n;
        return depth;
    }

    int16_t set_ = -1;
    uint32_t cachePages_ = 64;  // page cache of the set (derived fixtures may change it)

private:
    unsigned savedDefault_ = SORT_TABLE_PLAIN;
};

// A B-tree test whose indexes collate through sort tables of a
// description: UseSortTables builds one with tables 1, 2, ... (table 1 the
// default) and makes it the current description until the test ends.
class SortedBtreeTest : public BtreeTest {
protected:
    void UseSortTables(const std::vector<std::vector<uint16_t>> &tables)
    {
        builder_.SortTables(1, tables, 1, 0);
        built_ = builder_.Build();
        scope_.reset(new CurrentDescScope(*built_));
        LoadIndexDefaultSortTable();
    }
    void TearDown() override
    {
        scope_.reset();
        BtreeTest::TearDown();
    }

    DescBuilder builder_;
    std::unique_ptr<BuiltDescription> built_;
    std::unique_ptr<CurrentDescScope> scope_;
};

#endif
