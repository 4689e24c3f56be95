// A table of damaged files, each opened as a database opens them and then
// walked both ways, searched, inserted into and deleted from: a user index
// of text keys (variable layout) in a database's index file, and a hit set
// of record identifiers (fixed layout) in its hit-set file.  Every walk is
// bounded (ten times the keys); a walk that ends as at the end of the index
// (15) must have returned every key in its place, and a walk that meets the
// damage ends with 11.  The sanitizer build runs the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ndx/it_add.h"
#include "ndx/it_cmp.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_entry.h"
#include "damage_fixture.h"

namespace {

constexpr int kTextId = kDamageTextId;
constexpr int kU32Id = kDamageU32Id;
constexpr int kHitSetId = kDamageHitSetId;

enum class Fixture { kTree, kHitSet };

enum class Damage {
    kNone,             // the files as they were written
    kLeafOverLeaf,     // a leaf copied over a later leaf
    kRootOverLeaf,     // the root copied over a leaf
    kForeignLeaf,      // a leaf of an index of the other layout over a leaf
    kFreeListLoop,     // the last free page links back to the head
    kRootBeyondEnd,    // the stored root names a page past the file
    kRootP0ToRoot,     // the root's p0 is the root itself
    kInnerToItself,    // an inner page's first child is the page itself
    kLeafP0ToItself,   // a leaf's p0 is the leaf itself
    kCountFlipped,     // a leaf's entry count with bit 8 flipped
    kFreeRaised,       // a leaf's free count 8 above the real gap
    kFreeLowered,      // a leaf's free count 8 below the real gap
    kP0Flipped,        // a leaf's p0 byte set: it names the first leaf
    kTagFlipped,       // a leaf's tag byte with bit 4 cleared
    kLeafEmptied       // a leaf made a sound empty page: its keys are lost
};

struct Case {
    const char *name;
    Fixture fixture;
    Damage damage;
    int walkRc;  // end of the forward and backward walks: 15 sound, else 11
};

std::string KeyText(int i) { return DamageKeyText(i); }
IndexData RecordData(uint32_t number) { return DamageRecordData(number); }

// One entry as the test keeps it: the key bytes (text without its NUL, or
// the 6 bytes of a record identifier) and the data given with it.
struct Entry {
    std::string key;
    IndexData data;
};

// Order of two keys of the fixture, as the index keeps them: texts in byte
// order, record identifiers by type and number, then the version bytes.
int FixtureOrder(Fixture f, const std::string &a, const std::string &b)
{
    if (f == Fixture::kTree)
        return a.compare(b);
    const uint8_t *x = reinterpret_cast<const uint8_t *>(a.data());
    const uint8_t *y = reinterpret_cast<const uint8_t *>(b.data());
    const uint32_t p = LoadLe32(x), q = LoadLe32(y);
    if (p != q)
        return p < q ? -1 : 1;
    return std::memcmp(x + 4, y + 4, 2);
}

// The key bytes in a key buffer (a text is terminated by the zeros after it).
IndexKey KeyOf(const std::string &key)
{
    IndexKey k = {};
    std::memcpy(k.bytes, key.data(), key.size());
    return k;
}

std::string KeyFrom(Fixture f, const uint8_t *bytes)
{
    if (f == Fixture::kTree)
        return std::string(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), kMaxKeyBytes));
    return std::string(reinterpret_cast<const char *>(bytes), 6);
}

std::string RidKey(uint32_t number)
{
    RecordId r;
    SetRecordId(&r, number, 40, 1);
    return std::string(reinterpret_cast<const char *>(r.bytes), 6);
}

// Pages of a tree by role, taken from the engine while the file is open.
struct Shape {
    uint32_t root = 0;
    std::vector<uint32_t> leaves;  // left to right
    std::vector<uint32_t> inner;   // inner pages below the root
    int depth = 0;
};

class DamageTable : public DamageFilesTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        DamageFilesTest::SetUp();
        DescribeFiles(false);
    }

    // Builds both files.  The text index holds 2000 keys of which 600 are
    // deleted again (their pages go to the free list); the u32 index 1000
    // keys; the hit set 3000 records of which 1000 are removed again.
    void Build()
    {
        ASSERT_EQ(0, CreateDatabaseIndexes(1));
        ASSERT_EQ(0, OpenHitSetFile());
        ASSERT_EQ(kHitSetId, CreateKeyIndex(0, 0, 0));
        for (int i = 0; i < 2000; i++) {
            IndexKey k = KeyOf(KeyText(i));
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kTextId, &v, &k, 1));
        }
        for (int i = 0; i < 1000; i++) {
            IndexKey k = {};
            StoreLe32(k.bytes, static_cast<uint32_t>(i * 7));
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kU32Id, &v, &k, 1));
        }
        for (int i = 600; i < 1200; i++) {
            IndexKey k = KeyOf(KeyText(i));
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kTextId, &v, &k, 0));
        }
        for (int i = 0; i < 2000; i++)
            if (i < 600 || i >= 1200)
                text_.push_back({KeyText(i), RecordData(static_cast<uint32_t>(i + 1))});
        for (uint32_t n = 1; n <= 3000; n++) {
            RecordId r;
            SetRecordId(&r, n, 40, 1);
            ASSERT_EQ(1, AddRecordKeyById(kHitSetId, &r, nullptr));
        }
        for (uint32_t n = 1001; n <= 2000; n++) {
            IndexKey k = KeyOf(RidKey(n));
            IndexData v = {};
            ASSERT_EQ(0, IndexUpdateById(kHitSetId, &v, &k, 0));
        }
        for (uint32_t n = 1; n <= 3000; n++)
            if (n <= 1000 || n > 2000)
                hits_.push_back({RidKey(n), IndexData()});
        ShapeOf(kTextId, &textShape_);
        ShapeOf(kU32Id, &u32Shape_);
        ShapeOf(kHitSetId, &hitShape_);
        ASSERT_GE(textShape_.depth, 3);
        ASSERT_GE(hitShape_.depth, 2);
        ASSERT_FALSE(textShape_.inner.empty());
        // Written as a crash leaves them: the hit sets stay in their file.
        ASSERT_EQ(0, FlushIndexFiles(-1));
        ASSERT_EQ(0, CloseIndexFiles(-1));
    }

    void ShapeOf(int id, Shape *s)
    {
        IndexDesc d;
        ASSERT_EQ(0, LoadIndexDesc(id, &d));
        s->root = d.root;
        Walk(d, d.root, 1, s);
    }
    void Walk(const IndexDesc &d, uint32_t pg, int level, Shape *s)
    {
        PageHandle h;
        uint32_t p = pg;
        ASSERT_EQ(0, GetIndexPage(&d, &p, &h, nullptr, nullptr, 0));
        s->depth = std::max(s->depth, level);
        const int n = PageCount(h.page);
        std::vector<uint32_t> children;
        for (int i = -1; i < n; i++)
            children.push_back(EntryChild(&d, h.page, i));
        h.Release();
        if (children[0] == 0) {
            s->leaves.push_back(pg);
            return;
        }
        if (level > 1)
            s->inner.push_back(pg);
        for (uint32_t c : children)
            Walk(d, c, level + 1, s);
    }

    // The 2048 bytes of page pg of an image, from its tag byte.
    static uint8_t *PageBytes(std::string &image, uint32_t pg)
    {
        return reinterpret_cast<uint8_t *>(&image[static_cast<size_t>(PageAt(pg))]);
    }
    // Offset of the stored root of index id in the catalogue's root page.
    static size_t StoredRootAt(const std::string &image, int id)
    {
        const uint32_t cat = LoadLe24(reinterpret_cast<const uint8_t *>(image.data()) + kCatalogueDescOffset + 15);
        const size_t area = static_cast<size_t>(PageAt(cat)) + 1 + kPageHeadBytes;
        const int n = LoadLe16(reinterpret_cast<const uint8_t *>(image.data()) + PageAt(cat) + 1);
        for (int i = 0; i < n; i++) {
            const size_t e = area + static_cast<size_t>(i) * 45;
            if (static_cast<int16_t>(LoadLe16(reinterpret_cast<const uint8_t *>(image.data()) + e + 3)) == id)
                return e + 3 + 2 + 15;
        }
        ADD_FAILURE() << "no catalogue entry for " << id;
        return 0;
    }

    void Apply(const Case &c, std::string &image, const std::string &otherImage)
    {
        const Shape &s = c.fixture == Fixture::kTree ? textShape_ : hitShape_;
        const int id = c.fixture == Fixture::kTree ? kTextId : kHitSetId;
        const uint32_t mid = s.leaves[s.leaves.size() / 2];
        uint8_t *leaf = PageBytes(image, mid);  // tag byte; the body follows
        const auto *hdr = reinterpret_cast<const uint8_t *>(image.data());
        switch (c.damage) {
        case Damage::kNone:
            break;
        case Damage::kLeafOverLeaf:
            std::memcpy(PageBytes(image, s.leaves[s.leaves.size() * 3 / 4]),
                        PageBytes(image, s.leaves[s.leaves.size() / 4]), kIndexPageSize);
            break;
        case Damage::kRootOverLeaf:
            std::memcpy(leaf, PageBytes(image, s.root), kIndexPageSize);
            break;
        case Damage::kForeignLeaf: {
            // The tree takes a leaf of the u32 index (fixed layout); the hit
            // set a leaf of the text index (variable layout).
            std::string other = otherImage;
            const uint32_t from = c.fixture == Fixture::kTree ? u32Shape_.leaves[1] : textShape_.leaves[1];
            std::memcpy(leaf, PageBytes(other, from), kIndexPageSize);
            break;
        }
        case Damage::kFreeListLoop: {
            uint32_t head = LoadLe32(hdr + kAllocHeaderOffset);
            ASSERT_NE(kNoPage, head) << "no free page";
            uint32_t last = head;
            for (int n = 0; n < 1000; n++) {
                const uint32_t next = LoadLe32(PageBytes(image, last) + 1);
                if (next == kNoPage)
                    break;
                last = next;
            }
            StoreLe32(PageBytes(image, last) + 1, head);
            StoreLe32(reinterpret_cast<uint8_t *>(&image[kAllocHeaderOffset + 4]), 100000);
            break;
        }
        case Damage::kRootBeyondEnd: {
            const uint32_t pages = LoadLe32(hdr + kAllocHeaderOffset + 8);
            StoreLe24(reinterpret_cast<uint8_t *>(&image[StoredRootAt(image, id)]), pages + 7);
            break;
        }
        case Damage::kRootP0ToRoot:
            SetPageP0(PageBytes(image, s.root) + 1, s.root);
            break;
        case Damage::kInnerToItself: {
            const uint32_t pg = s.inner.empty() ? s.root : s.inner[s.inner.size() / 2];
            uint8_t *body = PageBytes(image, pg) + 1;
            IndexDesc d;
            d.keyType = c.fixture == Fixture::kTree ? KEY_TEXT : KEY_RECORD_ID;
            d.dataType = KEY_RECORD_ID;
            d.fixedEntrySize = static_cast<uint32_t>(IndexFixedEntrySize(&d));
            StoreLe24(EntryAt(&d, body, 0), pg);
            break;
        }
        case Damage::kLeafP0ToItself:
            SetPageP0(leaf + 1, mid);
            break;
        case Damage::kCountFlipped:
            leaf[2] ^= 0x01;
            break;
        case Damage::kFreeRaised:
            SetPageFree(leaf + 1, static_cast<uint16_t>(PageFree(leaf + 1) + 8));
            break;
        case Damage::kFreeLowered:
            SetPageFree(leaf + 1, static_cast<uint16_t>(PageFree(leaf + 1) - 8));
            break;
        case Damage::kP0Flipped:
            SetPageP0(leaf + 1, s.leaves[0]);
            break;
        case Damage::kTagFlipped:
            leaf[0] &= 0xEF;
            break;
        case Damage::kLeafEmptied:
            std::memset(leaf + 1, 0, kIndexPageBody);
            SetPageFree(leaf + 1, kPageArea);
            break;
        }
    }

    // A walk from a reset cursor, at most ten times the keys; its result
    // and the keys met.
    int WalkSteps(int id, Fixture f, int dir, size_t bound, std::vector<std::string> *keys)
    {
        IndexDesc d;
        int rc = LoadIndexDesc(id, &d);
        if (rc)
            return rc;
        IndexKey k = {};
        IndexData v = {};
        while ((rc = IndexStep(&d, &v, nullptr, &k, 0, dir)) == 0) {
            keys->push_back(KeyFrom(f, k.bytes));
            if (keys->size() > bound)
                break;
        }
        return rc;
    }

    // Checks a walk: bounded, in order, and complete when it ends as at the
    // end of the index.
    void CheckWalk(Fixture f, int dir, int rc, const std::vector<std::string> &keys,
                   const std::vector<Entry> &model, int expected)
    {
        const size_t bound = 10 * model.size();
        ASSERT_LE(keys.size(), bound) << "the walk does not end";
        for (size_t i = 1; i < keys.size(); i++)
            ASSERT_GT(dir * FixtureOrder(f, keys[i], keys[i - 1]), 0) << "out of order at step " << i;
        EXPECT_EQ(expected, rc);
        if (rc == kIndexNotFound) {
            std::vector<std::string> all;
            for (const Entry &e : model)
                all.push_back(e.key);
            if (dir < 0)
                std::reverse(all.begin(), all.end());
            EXPECT_TRUE(all == keys) << "a walk to the end missed or added keys: " << keys.size()
                                     << " of " << all.size();
        }
    }

    // Every operation on the damaged index.
    void Exercise(const Case &c)
    {
        const Fixture f = c.fixture;
        const int id = f == Fixture::kTree ? kTextId : kHitSetId;
        std::vector<Entry> model = f == Fixture::kTree ? text_ : hits_;
        const size_t bound = 10 * model.size();
        for (int dir : {+1, -1}) {
            SCOPED_TRACE(dir > 0 ? "forward" : "backward");
            std::vector<std::string> keys;
            const int rc = WalkSteps(id, f, dir, bound, &keys);
            CheckWalk(f, dir, rc, keys, model, c.walkRc);
        }
        if (f == Fixture::kHitSet) {
            // By id, the way hit sets are read: the same bound and order;
            // a null stops the walk.
            std::vector<std::string> keys;
            IndexData v = {};
            for (const uint8_t *k = FirstIndexKey(id, &v, nullptr); k != nullptr && keys.size() <= bound;
                 k = NextIndexKey(id, &v, k, &v, nullptr))
                keys.push_back(KeyFrom(f, k));
            CheckWalk(f, +1, keys.size() == model.size() ? kIndexNotFound : kIndexNoPage, keys, model,
                      c.walkRc);
        }
        for (size_t i = 0; i < model.size(); i += 23) {
            IndexKey k = KeyOf(model[i].key);
            IndexData v = {};
            const int rc = IndexFindById(id, &v, &k);
            EXPECT_TRUE(rc == 0 || rc == kIndexNoPage || rc == kIndexNotFound) << "find " << i << ": " << rc;
            if (rc == 0) {
                EXPECT_EQ(model[i].key, KeyFrom(f, k.bytes));
            }
        }
        // Inserts that allocate pages (and so take the free list), then
        // deletes that free some.
        std::vector<Entry> added;
        for (int i = 0; i < 300; i++) {
            Entry e;
            if (f == Fixture::kTree) {
                e = {KeyText(600 + 2 * i), RecordData(static_cast<uint32_t>(5000 + i))};
            } else {
                e = {RidKey(static_cast<uint32_t>(1001 + 3 * i)), IndexData()};
            }
            IndexKey k = KeyOf(e.key);
            const int rc = IndexUpdateById(id, &e.data, &k, 1);
            EXPECT_TRUE(rc == 0 || rc == kIndexNoPage) << "insert " << i << ": " << rc;
            if (rc == 0)
                added.push_back(e);
        }
        std::vector<std::string> removed;
        for (size_t i = 0; i < model.size(); i += 5) {
            IndexKey k = KeyOf(model[i].key);
            const int rc = IndexUpdateById(id, &model[i].data, &k, 0);
            EXPECT_TRUE(rc == 0 || rc == kIndexNoPage || rc == kIndexNotFound) << "delete " << i << ": " << rc;
            if (rc == 0)
                removed.push_back(model[i].key);
        }
        if (c.walkRc == kIndexNotFound) {
            // A sound tree: every insert and delete did its work, and the
            // walks give exactly the keys now held.
            EXPECT_EQ(300u, added.size());
            EXPECT_EQ((model.size() + 4) / 5, removed.size());
            std::vector<Entry> now;
            for (const Entry &e : model)
                if (std::find(removed.begin(), removed.end(), e.key) == removed.end())
                    now.push_back(e);
            now.insert(now.end(), added.begin(), added.end());
            std::sort(now.begin(), now.end(),
                      [f](const Entry &a, const Entry &b) { return FixtureOrder(f, a.key, b.key) < 0; });
            model = now;
        }
        for (int dir : {+1, -1}) {
            SCOPED_TRACE(dir > 0 ? "forward after the changes" : "backward after the changes");
            std::vector<std::string> keys;
            const int rc = WalkSteps(id, f, dir, bound, &keys);
            ASSERT_LE(keys.size(), bound) << "the walk does not end";
            for (size_t i = 1; i < keys.size(); i++)
                ASSERT_GT(dir * FixtureOrder(f, keys[i], keys[i - 1]), 0) << "out of order at step " << i;
            if (c.walkRc == kIndexNotFound)
                CheckWalk(f, dir, rc, keys, model, kIndexNotFound);
            else
                EXPECT_TRUE(rc == kIndexNotFound || rc == kIndexNoPage) << rc;
        }
    }

    std::vector<Entry> text_, hits_;
    Shape textShape_, u32Shape_, hitShape_;
};

TEST_P(DamageTable, EveryOperationEndsWithACode)
{
    const Case &c = GetParam();
    Build();
    if (HasFatalFailure())
        return;
    const std::string path = c.fixture == Fixture::kTree ? IndexPath() : HitSetPath();
    std::string image = ReadFileBytes(path);
    const std::string other = ReadFileBytes(IndexPath());
    Apply(c, image, other);
    ASSERT_TRUE(WriteFileBytes(path, image));

    // Opened as the database opens its files: the damage is in the pages,
    // which the open does not read.
    ASSERT_EQ(0, OpenExistingIndexes());
    ASSERT_EQ(0, OpenHitSetFile());
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(c.fixture == Fixture::kTree ? kTextId : kHitSetId, &d));
    Exercise(c);
    // The orderly close drops the hit sets, releasing their pages: a page
    // that cannot be read gives 1, a link back up the tree 11.
    const int rc = ShutdownIndexFiles();
    EXPECT_TRUE(rc == 0 || rc == kIndexNoMemory || rc == kIndexNoPage) << rc;
    if (c.walkRc == kIndexNotFound) {
        EXPECT_EQ(0, rc);
    }
}

const Case kCases[] = {
    {"TreeSound", Fixture::kTree, Damage::kNone, kIndexNotFound},
    {"TreeFreeListLoop", Fixture::kTree, Damage::kFreeListLoop, kIndexNotFound},
    {"TreeLeafOverLeaf", Fixture::kTree, Damage::kLeafOverLeaf, kIndexNoPage},
    {"TreeRootOverLeaf", Fixture::kTree, Damage::kRootOverLeaf, kIndexNoPage},
    {"TreeForeignLeaf", Fixture::kTree, Damage::kForeignLeaf, kIndexNoPage},
    {"TreeRootBeyondEnd", Fixture::kTree, Damage::kRootBeyondEnd, kIndexNoPage},
    {"TreeRootP0ToRoot", Fixture::kTree, Damage::kRootP0ToRoot, kIndexNoPage},
    {"TreeInnerToItself", Fixture::kTree, Damage::kInnerToItself, kIndexNoPage},
    {"TreeLeafP0ToItself", Fixture::kTree, Damage::kLeafP0ToItself, kIndexNoPage},
    {"TreeCountFlipped", Fixture::kTree, Damage::kCountFlipped, kIndexNoPage},
    {"TreeFreeRaised", Fixture::kTree, Damage::kFreeRaised, kIndexNoPage},
    {"TreeFreeLowered", Fixture::kTree, Damage::kFreeLowered, kIndexNoPage},
    {"TreeP0Flipped", Fixture::kTree, Damage::kP0Flipped, kIndexNoPage},
    {"TreeTagFlipped", Fixture::kTree, Damage::kTagFlipped, kIndexNoPage},
    {"TreeLeafEmptied", Fixture::kTree, Damage::kLeafEmptied, kIndexNoPage},
    {"HitSetSound", Fixture::kHitSet, Damage::kNone, kIndexNotFound},
    {"HitSetFreeListLoop", Fixture::kHitSet, Damage::kFreeListLoop, kIndexNotFound},
    {"HitSetLeafOverLeaf", Fixture::kHitSet, Damage::kLeafOverLeaf, kIndexNoPage},
    {"HitSetRootOverLeaf", Fixture::kHitSet, Damage::kRootOverLeaf, kIndexNoPage},
    {"HitSetForeignLeaf", Fixture::kHitSet, Damage::kForeignLeaf, kIndexNoPage},
    {"HitSetRootBeyondEnd", Fixture::kHitSet, Damage::kRootBeyondEnd, kIndexNoPage},
    {"HitSetRootP0ToRoot", Fixture::kHitSet, Damage::kRootP0ToRoot, kIndexNoPage},
    {"HitSetLeafP0ToItself", Fixture::kHitSet, Damage::kLeafP0ToItself, kIndexNoPage},
    {"HitSetCountFlipped", Fixture::kHitSet, Damage::kCountFlipped, kIndexNoPage},
    {"HitSetFreeRaised", Fixture::kHitSet, Damage::kFreeRaised, kIndexNoPage},
    {"HitSetFreeLowered", Fixture::kHitSet, Damage::kFreeLowered, kIndexNoPage},
    {"HitSetP0Flipped", Fixture::kHitSet, Damage::kP0Flipped, kIndexNoPage},
    {"HitSetTagFlipped", Fixture::kHitSet, Damage::kTagFlipped, kIndexNoPage},
    {"HitSetLeafEmptied", Fixture::kHitSet, Damage::kLeafEmptied, kIndexNoPage},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamageTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

// The hit set alone: 3000 records added in ascending order (a root over 44
// leaves), closed as a crash leaves it, one page copied over another.
class CopiedHitSetPage : public DamageFilesTest {
protected:
    void SetUp() override
    {
        DamageFilesTest::SetUp();
        DescribeFiles(false);
    }
};

TEST_F(CopiedHitSetPage, WalksEndWithTheDamageAndRepeatNoKey)
{
    const std::string path = dir_.file("hs.tth");
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(kHitSetId, CreateKeyIndex(0, 0, 0));
    for (uint32_t n = 1; n <= 3000; n++) {
        RecordId r;
        SetRecordId(&r, n, 40, 1);
        ASSERT_EQ(1, AddRecordKeyById(kHitSetId, &r, nullptr));
    }
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(kHitSetId, &d));
    const uint32_t root = d.root;
    std::vector<uint32_t> leaves;
    {
        PageHandle h;
        uint32_t p = root;
        ASSERT_EQ(0, GetIndexPage(&d, &p, &h, nullptr, nullptr, 0));
        ASSERT_NE(0u, PageP0(h.page));
        for (int i = -1; i < PageCount(h.page); i++)
            leaves.push_back(EntryChild(&d, h.page, i));
    }
    ASSERT_GE(leaves.size(), 40u);
    ASSERT_EQ(0, FlushIndexFiles(-1));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    const std::string pristine = ReadFileBytes(path);

    // Every page over the middle leaf, and the middle leaf over every leaf.
    // (A leaf copied over the root leaves a smaller tree that is sound in
    // itself: nothing in the file tells it apart.)
    const uint32_t mid = leaves[leaves.size() / 2];
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    copies.push_back({root, mid});
    for (uint32_t leaf : leaves)
        if (leaf != mid) {
            copies.push_back({leaf, mid});
            copies.push_back({mid, leaf});
        }
    for (const auto &c : copies) {
        SCOPED_TRACE("page " + std::to_string(c.first) + " over page " + std::to_string(c.second));
        std::string image = pristine;
        std::memcpy(&image[static_cast<size_t>(PageAt(c.second))], &pristine[static_cast<size_t>(PageAt(c.first))],
                    kIndexPageSize);
        ASSERT_TRUE(WriteFileBytes(path, image));
        ASSERT_EQ(0, OpenHitSetFile());
        ASSERT_EQ(3000u, IndexEntryCount(kHitSetId));
        // By id: the walk stops early, every key once and in order.
        std::vector<uint32_t> seen;
        IndexData v = {};
        for (const uint8_t *k = FirstIndexKey(kHitSetId, &v, nullptr); k != nullptr && seen.size() <= 30000;
             k = NextIndexKey(kHitSetId, &v, k, &v, nullptr)) {
            RecordId r;
            std::memcpy(r.bytes, k, 6);
            seen.push_back(RecordIdNumber(&r));
        }
        ASSERT_LT(seen.size(), 3000u);
        for (size_t i = 1; i < seen.size(); i++)
            ASSERT_LT(seen[i - 1], seen[i]) << "step " << i;
        // By cursor, both ways: 11 where the walk meets the copy.
        for (int dir : {+1, -1}) {
            IndexDesc w;
            ASSERT_EQ(0, LoadIndexDesc(kHitSetId, &w));
            IndexKey k = {};
            int rc, steps = 0;
            while ((rc = IndexStep(&w, &v, nullptr, &k, 0, dir)) == 0 && steps <= 30000)
                steps++;
            EXPECT_EQ(kIndexNoPage, rc) << dir;
            EXPECT_LT(steps, 3000) << dir;
        }
        ASSERT_EQ(0, CloseIndexFiles(-1));
        if (HasFailure())
            return;
    }
}

}  // namespace
