// Damaged files made by rule and at random, each opened as a database opens
// them and then walked both ways, searched, inserted into and deleted from.
// The files: a database index file with a text index (variable layout, three
// levels), a u32 index (fixed layout), a list index (text keys with lists of
// records in the companion ".pos" file) and pages on its free list, and a
// hit-set file with one hit set.  The damages: every tree link (the stored
// roots, every p0 and every child of an inner page), the free-list head and
// links, and the header's page count set to other pages of the file; files
// cut short; pages copied over others; flips and copied pages in the lists'
// file; and random flips of one to four bytes anywhere, the header included.
//
// Every operation must end with one of the engine's codes; every walk is
// bounded (ten times the keys), a walk that ends as at the end of the index
// (15) has given its entries in the index's order, none twice, and a find
// that succeeds answers the key asked for.
//
// The committed run takes a sample of the link cases and a few hundred
// random cases.  ZX_DAMAGE_ALL_LINKS=1 sets every link to every page;
// ZX_DAMAGE_FLIP_CASES, ZX_DAMAGE_COPY_CASES and ZX_DAMAGE_LIST_CASES set the
// numbers of flips, of pages copied over others and of damages to the
// lists' file; ZX_DAMAGE_SEED sets the seed and ZX_DAMAGE_CACHE_PAGES the
// page cache (256 pages): to hunt with many more cases by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ndx/it_cmp.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_entry.h"
#include "damage_fixture.h"

namespace {

constexpr int kTextId = kDamageTextId;
constexpr int kU32Id = kDamageU32Id;
constexpr int kMultiId = kDamageListId;
constexpr int kHitSetId = kDamageHitSetId;

unsigned EnvCount(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

std::string KeyText(int i) { return DamageKeyText(i); }
IndexData RecordData(uint32_t number) { return DamageRecordData(number); }

IndexKey TextKey(int i)
{
    IndexKey k = {};
    const std::string s = KeyText(i);
    std::memcpy(k.bytes, s.data(), s.size());
    return k;
}

IndexKey U32Key(uint32_t v)
{
    IndexKey k = {};
    StoreLe32(k.bytes, v);
    return k;
}

IndexKey RidKey(uint32_t number)
{
    RecordId r;
    SetRecordId(&r, number, 40, 1);
    IndexKey k = {};
    std::memcpy(k.bytes, r.bytes, 6);
    return k;
}

// One entry as the test uses it.
struct Entry {
    IndexKey key;
    IndexData data;
};

// A link stored in one of the files: where it is, its width, and the index
// whose operations follow it.
struct Link {
    std::string what;
    bool hitSetFile = false;
    size_t at = 0;
    int width = 3;
    int id = kTextId;
};

// What one index holds and what the exercise does to it.
struct Model {
    int id = 0;
    std::vector<Entry> held;   // in key order
    std::vector<Entry> added;  // keys that are not held
};

bool ValidCode(int rc) { return rc >= kIndexOk && rc <= kIndexNoRoom; }

// The long tables of cases run in parts that CTest runs side by side (the
// tests made with TEST_P below): part p of kParts takes the cases whose
// number modulo kParts is p.  Every part draws the whole random sequence, so
// the parts together run exactly the cases of one whole run.
constexpr unsigned kParts = 8;

class RandomDamage : public DamageFilesTest, public ::testing::WithParamInterface<unsigned> {
protected:
    bool Mine(size_t c) const { return c % kParts == GetParam(); }

    void SetUp() override
    {
        DamageFilesTest::SetUp();
        // Room for both indexes of the index file: a walk of one leaves its
        // pages cached while the other's damaged links are followed.
        IndexCachePages = EnvCount("ZX_DAMAGE_CACHE_PAGES", 256);
        DescribeFiles(true);
    }

    // The text index: 2000 keys of which 600 are deleted again (their pages
    // go to the free list); the u32 index: 1000 keys; the hit set: 3000
    // records of which 1000 are removed again.
    void Build()
    {
        ASSERT_EQ(0, CreateDatabaseIndexes(1));
        ASSERT_EQ(0, OpenHitSetFile());
        ASSERT_EQ(kHitSetId, CreateKeyIndex(0, 0, 0));
        text_.id = kTextId;
        u32_.id = kU32Id;
        hits_.id = kHitSetId;
        for (int i = 0; i < 2000; i++) {
            IndexKey k = TextKey(i);
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kTextId, &v, &k, 1));
        }
        for (int i = 600; i < 1200; i++) {
            IndexKey k = TextKey(i);
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kTextId, &v, &k, 0));
        }
        for (int i = 0; i < 2000; i++) {
            if (i < 600 || i >= 1200)
                text_.held.push_back({TextKey(i), RecordData(static_cast<uint32_t>(i + 1))});
            else if (i % 2 == 0)
                text_.added.push_back({TextKey(i), RecordData(static_cast<uint32_t>(5000 + i))});
        }
        for (int i = 0; i < 1000; i++) {
            IndexKey k = U32Key(static_cast<uint32_t>(i * 7));
            IndexData v = RecordData(static_cast<uint32_t>(i + 1));
            ASSERT_EQ(0, IndexUpdateById(kU32Id, &v, &k, 1));
            u32_.held.push_back({k, v});
            if (i < 300)
                u32_.added.push_back({U32Key(static_cast<uint32_t>(i * 7 + 3)), RecordData(9000)});
        }
        for (uint32_t n = 1; n <= 3000; n++) {
            RecordId r;
            SetRecordId(&r, n, 40, 1);
            ASSERT_EQ(1, AddRecordKeyById(kHitSetId, &r, nullptr));
        }
        for (uint32_t n = 1001; n <= 2000; n++) {
            IndexKey k = RidKey(n);
            IndexData v = {};
            ASSERT_EQ(0, IndexUpdateById(kHitSetId, &v, &k, 0));
        }
        for (uint32_t n = 1; n <= 3000; n++) {
            if (n <= 1000 || n > 2000)
                hits_.held.push_back({RidKey(n), IndexData()});
            else if (n % 3 == 0)
                hits_.added.push_back({RidKey(n), IndexData()});
        }
        // The list index: 300 keys with four records each, in lists.
        multi_.id = kMultiId;
        for (int i = 0; i < 300; i++)
            for (uint32_t r = 0; r < 4; r++) {
                IndexKey k = TextKey(3 * i);
                IndexData v = RecordData(static_cast<uint32_t>(10 * i) + r + 1);
                ASSERT_EQ(0, IndexUpdateById(kMultiId, &v, &k, 1));
                multi_.held.push_back({k, v});
                if (r == 0)
                    multi_.added.push_back({TextKey(3 * i + 1), v});
                if (r == 0 && i % 2 == 0)
                    multi_.added.push_back({k, RecordData(static_cast<uint32_t>(10 * i) + 8)});
            }
        int depth = 0;
        TreeLinks(kTextId, false, &depth);
        ASSERT_GE(depth, 3);
        TreeLinks(kU32Id, false, &depth);
        TreeLinks(kMultiId, false, &depth);
        TreeLinks(kHitSetId, true, &depth);
        ASSERT_GE(depth, 2);
        ASSERT_EQ(0, FlushIndexFiles(-1));
        ASSERT_EQ(0, CloseIndexFiles(-1));
        index_ = ReadFileBytes(IndexPath());
        hitSet_ = ReadFileBytes(HitSetPath());
        list_ = ReadFileBytes(ListPath());
        FileLinks(index_, false);
        FileLinks(hitSet_, true);
    }

    // The links of one tree as the engine sees it: the p0 of every page and
    // the child of every entry of an inner page.
    void TreeLinks(int id, bool hitSetFile, int *depth)
    {
        IndexDesc d;
        ASSERT_EQ(0, LoadIndexDesc(id, &d));
        *depth = 0;
        TreePage(d, d.root, 1, hitSetFile, depth);
    }
    void TreePage(const IndexDesc &d, uint32_t pg, int level, bool hitSetFile, int *depth)
    {
        PageHandle h;
        uint32_t p = pg;
        ASSERT_EQ(0, GetIndexPage(&d, &p, &h, nullptr, nullptr, 0));
        *depth = std::max(*depth, level);
        const size_t body = static_cast<size_t>(PageAt(pg)) + 1;
        const std::string where = "index " + std::to_string(d.id) + " page " + std::to_string(pg);
        links_.push_back({where + " p0", hitSetFile, body + 4, 3, d.id});
        std::vector<uint32_t> children;
        children.push_back(PageP0(h.page));
        if (children[0] != 0)
            for (int i = 0; i < PageCount(h.page); i++) {
                const size_t at = body + static_cast<size_t>(EntryAt(&d, h.page, i) - h.page);
                links_.push_back({where + " child " + std::to_string(i), hitSetFile, at, 3, d.id});
                children.push_back(EntryChild(&d, h.page, i));
            }
        h.Release();
        if (children[0] != 0)
            for (uint32_t c : children)
                TreePage(d, c, level + 1, hitSetFile, depth);
    }

    // The links of a written file: the stored root of every index in its
    // catalogue (and the catalogue's own), the free-list head and links.
    void FileLinks(const std::string &image, bool hitSetFile)
    {
        const auto *b = reinterpret_cast<const uint8_t *>(image.data());
        const int firstId = hitSetFile ? kHitSetId : kTextId;
        links_.push_back({"catalogue root", hitSetFile, kCatalogueDescOffset + 15, 3, firstId});
        const uint32_t cat = LoadLe24(b + kCatalogueDescOffset + 15);
        const size_t area = static_cast<size_t>(PageAt(cat)) + 1 + kPageHeadBytes;
        const int n = LoadLe16(b + PageAt(cat) + 1);
        for (int i = 0; i < n; i++) {
            const size_t e = area + static_cast<size_t>(i) * 45;
            const int id = static_cast<int16_t>(LoadLe16(b + e + 3));
            if (id == kTextId || id == kU32Id || id == kHitSetId)
                links_.push_back({"stored root of " + std::to_string(id), hitSetFile, e + 3 + 2 + 15, 3, id});
        }
        links_.push_back({"free-list head", hitSetFile, kAllocHeaderOffset, 4, firstId});
        links_.push_back({"page count", hitSetFile, kAllocHeaderOffset + 8, 4, firstId});
        uint32_t pg = LoadLe32(b + kAllocHeaderOffset);
        for (int steps = 0; pg != kNoPage && steps < 1000; steps++) {
            links_.push_back({"free page " + std::to_string(pg) + " link", hitSetFile,
                              static_cast<size_t>(PageAt(pg)) + 1, 4, firstId});
            pg = LoadLe32(b + PageAt(pg) + 1);
        }
    }

    Model &ModelOf(int id)
    {
        return id == kTextId ? text_ : id == kU32Id ? u32_ : id == kMultiId ? multi_ : hits_;
    }

    // One step of a walk is in order after the last: later in the index's
    // stored order (key, then data where the index keeps equal keys).  A
    // flipped key type or sort table can make the index one whose walks
    // cannot be judged: keys without an order, wrapped keys outside the
    // index of overflow lists, and, under a sort table, texts of which one
    // holds a byte of collation state shared by both (15, 27, 28).
    static bool After(const IndexDesc &d, const Entry &a, const Entry &b, int dir)
    {
        if (d.keyType == KEY_UNORDERED32 || d.keyType == KEY_UNORDERED64)
            return true;
        if (d.keyType == KEY_WRAPPED32 && (d.id < kFirstOverflowId || d.id >= kFirstCatalogueId))
            return true;
        auto sharedState = [](const IndexKey &k) {
            for (size_t i = 0; i < sizeof k.bytes && k.bytes[i] != 0; i++)
                if (k.bytes[i] == 15 || k.bytes[i] == 27 || k.bytes[i] == 28)
                    return true;
            return false;
        };
        if (d.keyType == KEY_TEXT && d.sortTable != SORT_TABLE_PLAIN && (sharedState(a.key) || sharedState(b.key)))
            return true;
        const unsigned mode = StoredOrderMode(&d);
        int r = KeyOrder(&d, mode).Keys(b.key.bytes, a.key.bytes);
        if (r == 0 && (mode & CMP_DATA))
            r = CompareEntryData(b.data.bytes, a.data.bytes);
        return dir * r > 0;
    }

    // A walk from a reset cursor, bounded by ten times the keys; checks the
    // codes and, for a walk that ends with 15, the order.  Its result and
    // the number of entries met into *rcOut and *steps when given.
    void Walk(int id, int dir, int *rcOut = nullptr, size_t *steps = nullptr)
    {
        const Model &m = ModelOf(id);
        const size_t bound = 10 * (m.held.size() + m.added.size());
        IndexDesc d;
        int rc = LoadIndexDesc(id, &d);
        ASSERT_TRUE(ValidCode(rc)) << rc;
        if (rc)
            return;
        std::vector<Entry> seen;
        Entry e = {};
        while ((rc = IndexStep(&d, &e.data, nullptr, &e.key, 0, dir)) == 0) {
            seen.push_back(e);
            ASSERT_LE(seen.size(), bound) << "the walk " << dir << " of " << id << " does not end";
        }
        ASSERT_TRUE(ValidCode(rc)) << "walk " << dir << " of " << id << ": " << rc;
        if (rcOut != nullptr)
            *rcOut = rc;
        if (steps != nullptr)
            *steps = seen.size();
        if (rc != kIndexNotFound)
            return;
        for (size_t i = 1; i < seen.size(); i++)
            ASSERT_TRUE(After(d, seen[i - 1], seen[i], dir))
                << "walk " << dir << " of " << id << " ended with 15, out of order at step " << i;
    }

    // A walk over every member of every list, both ways: bounded, with
    // codes only (the members of a damaged list cannot be judged).
    void WalkMembers(int id, size_t *forward = nullptr)
    {
        const Model &m = ModelOf(id);
        const size_t bound = 10 * (m.held.size() + m.added.size());
        for (int dir : {+1, -1}) {
            IndexDesc d;
            if (LoadIndexDesc(id, &d) != 0)
                return;
            IndexKey k = {};
            IndexData v = {};
            size_t steps = 0;
            int rc;
            while ((rc = IndexStep(&d, &v, nullptr, &k, 1, dir)) == 0)
                ASSERT_LE(++steps, bound) << "the member walk " << dir << " does not end";
            ASSERT_TRUE(ValidCode(rc)) << "member walk " << dir << ": " << rc;
            if (forward != nullptr && dir > 0)
                *forward = rc == kIndexNotFound ? steps : 0;
        }
    }

    // The walk of a hit set by id, as hit sets are read: bounded, in order.
    void WalkById(int id)
    {
        const Model &m = ModelOf(id);
        const size_t bound = 10 * (m.held.size() + m.added.size());
        IndexDesc d;
        if (LoadIndexDesc(id, &d) != 0)
            return;
        std::vector<Entry> seen;
        IndexData v = {};
        for (const uint8_t *k = FirstIndexKey(id, &v, nullptr); k != nullptr; k = NextIndexKey(id, &v, k, &v, nullptr)) {
            Entry e = {};
            std::memcpy(e.key.bytes, k, 6);
            seen.push_back(e);
            ASSERT_LE(seen.size(), bound) << "the walk of " << id << " by id does not end";
            if (seen.size() > 1) {
                ASSERT_TRUE(After(d, seen[seen.size() - 2], seen.back(), +1)) << "step " << seen.size();
            }
        }
    }

    // Walks, finds of sampled keys, inserts, deletes of sampled keys and of
    // a run of keys, and the walks again.
    void Exercise(int id)
    {
        Model &m = ModelOf(id);
        for (int dir : {+1, -1}) {
            Walk(id, dir);
            if (HasFatalFailure())
                return;
        }
        if (id == kMultiId) {
            WalkMembers(id);
            if (HasFatalFailure())
                return;
        }
        if (id == kHitSetId) {
            WalkById(id);
            if (HasFatalFailure())
                return;
        }
        for (size_t i = 0; i < m.held.size(); i += 37) {
            Entry e = m.held[i];
            const int rc = IndexFindById(id, &e.data, &e.key);
            ASSERT_TRUE(ValidCode(rc)) << "find " << i << ": " << rc;
            // A key found is the key asked for.
            IndexDesc d;
            if (rc == 0 && LoadIndexDesc(id, &d) == 0) {
                ASSERT_EQ(0, KeyOrder(&d, StoredOrderMode(&d)).Keys(e.key.bytes, m.held[i].key.bytes))
                    << "find " << i << " answered another key";
            }
        }
        inserted_ = removed_ = 0;
        for (size_t i = 0; i < m.added.size(); i++) {
            const int rc = IndexUpdateById(id, &m.added[i].data, &m.added[i].key, 1);
            ASSERT_TRUE(ValidCode(rc)) << "insert " << i << ": " << rc;
            inserted_ += rc == 0;
        }
        // Every seventh key, and a run of a fifth of them that empties
        // pages (merges and frees).
        const size_t runFrom = m.held.size() / 3, runTo = runFrom + m.held.size() / 5;
        for (size_t i = 0; i < m.held.size(); i++) {
            if (i % 7 != 0 && (i < runFrom || i >= runTo))
                continue;
            const int rc = IndexUpdateById(id, &m.held[i].data, &m.held[i].key, 0);
            ASSERT_TRUE(ValidCode(rc)) << "delete " << i << ": " << rc;
            removed_ += rc == 0;
        }
        for (int dir : {+1, -1}) {
            Walk(id, dir);
            if (HasFatalFailure())
                return;
        }
    }

    // Writes the damaged image, opens the files as a database does, walks
    // the neighbour index first (its pages cached), exercises the damaged
    // one, walks the neighbour again and shuts down.
    void RunCase(bool hitSetFile, const std::string &image, int id)
    {
        RunFiles(hitSetFile ? index_ : image, hitSetFile ? image : hitSet_, list_, id);
    }
    void RunFiles(const std::string &index, const std::string &hitSet, const std::string &list, int id)
    {
        ASSERT_TRUE(WriteFileBytes(IndexPath(), index));
        ASSERT_TRUE(WriteFileBytes(HitSetPath(), hitSet));
        ASSERT_TRUE(WriteFileBytes(ListPath(), list));
        int rc = OpenExistingIndexes();
        ASSERT_TRUE(ValidCode(rc)) << "open: " << rc;
        rc = OpenHitSetFile();
        ASSERT_TRUE(ValidCode(rc)) << "hit-set open: " << rc;
        IndexDesc d;
        if (LoadIndexDesc(id, &d) == 0)
            loaded_++;
        const int neighbour = id == kTextId || id == kMultiId ? kU32Id : id == kU32Id ? kTextId : 0;
        if (neighbour != 0)
            Walk(neighbour, +1);
        if (!HasFatalFailure())
            Exercise(id);
        if (neighbour != 0 && !HasFatalFailure())
            Exercise(neighbour);
        rc = ShutdownIndexFiles();
        EXPECT_TRUE(ValidCode(rc)) << "shutdown: " << rc;
        CloseIndexFiles(-1);
    }

    // The pages of a written file (1 to its page count).
    static uint32_t PagesOf(const std::string &image)
    {
        return LoadLe32(reinterpret_cast<const uint8_t *>(image.data()) + kAllocHeaderOffset + 8);
    }

    Model text_, u32_, hits_, multi_;
    std::vector<Link> links_;
    std::string index_, hitSet_, list_;
    unsigned loaded_ = 0;  // cases whose damaged index could be loaded
    size_t inserted_ = 0, removed_ = 0;  // by the last Exercise
};

// The files as written: every walk ends at the end with every entry and
// every insert and delete of the exercise does its work, so the damaged
// cases below are taken as far as the damage lets them.
TEST_F(RandomDamage, SoundFilesWalkEveryEntry)
{
    Build();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(0, OpenExistingIndexes());
    ASSERT_EQ(0, OpenHitSetFile());
    for (int id : {kTextId, kU32Id, kMultiId, kHitSetId})
        for (int dir : {+1, -1}) {
            int rc = -1;
            size_t steps = 0;
            Walk(id, dir, &rc, &steps);
            EXPECT_EQ(kIndexNotFound, rc) << id << " " << dir;
            // The list index: one entry for each key's list.
            EXPECT_EQ(id == kMultiId ? 300u : ModelOf(id).held.size(), steps) << id << " " << dir;
        }
    size_t members = 0;
    WalkMembers(kMultiId, &members);
    EXPECT_EQ(multi_.held.size(), members);
    // And every insert and delete of the exercise does its work.
    for (int id : {kTextId, kU32Id, kMultiId, kHitSetId}) {
        const Model &m = ModelOf(id);
        Exercise(id);
        EXPECT_EQ(m.added.size(), inserted_) << id;
        EXPECT_GT(removed_, m.held.size() / 4) << id;
        int rc = -1;
        size_t steps = 0;
        if (id == kMultiId) {
            Walk(id, +1, &rc, &steps);
            EXPECT_EQ(kIndexNotFound, rc) << id;
            WalkMembers(id, &steps);
        } else {
            Walk(id, +1, &rc, &steps);
            EXPECT_EQ(kIndexNotFound, rc) << id;
        }
        EXPECT_EQ(m.held.size() - removed_ + m.added.size(), steps) << id;
    }
    EXPECT_EQ(0, ShutdownIndexFiles());
}

// Every link set to other pages: by default each link to one page chosen at
// random and to a page of another index (or past the end); with
// ZX_DAMAGE_ALL_LINKS=1 every link to every page of its file, and also to 0
// and to pages past the end.  A part takes every kParts-th link.
TEST_P(RandomDamage, LinksToOtherPagesEndWithACode)
{
    Build();
    if (HasFatalFailure())
        return;
    const bool all = EnvCount("ZX_DAMAGE_ALL_LINKS", 0) != 0;
    std::mt19937 rng(EnvCount("ZX_DAMAGE_SEED", 1));
    unsigned cases = 0;
    size_t mine = 0;
    for (size_t l = 0; l < links_.size(); l++) {
        const Link &link = links_[l];
        const std::string &pristine = link.hitSetFile ? hitSet_ : index_;
        const uint32_t pages = PagesOf(pristine);
        const auto *b = reinterpret_cast<const uint8_t *>(pristine.data());
        const uint32_t old = link.width == 3 ? LoadLe24(b + link.at) : LoadLe32(b + link.at);
        std::vector<uint32_t> to;
        if (all) {
            for (uint32_t p = 0; p <= pages + 2; p++)
                to.push_back(p);
            to.push_back(kNoPage);
            to.push_back(pages + 1000);
            if (link.width == 4) {
                to.push_back(kMaxIndexPage);
                to.push_back(kMaxIndexPage + 1);
                to.push_back(0xFFFFFFFFu);
            }
        } else if (link.width == 4) {
            // Free-list links and the page count: also far past the end.
            to.push_back(1 + rng() % pages);
            to.push_back(pages + 1 + rng() % 64);
            to.push_back(kMaxIndexPage + rng() % 2);
            to.push_back(0xFFFFFFFFu);
        } else {
            to.push_back(1 + rng() % pages);
            // A page of another tree of the same file, or past the end.
            const Link &other = links_[rng() % links_.size()];
            if (other.hitSetFile == link.hitSetFile && other.at >= kIndexHeaderSize && other.id != link.id)
                to.push_back(static_cast<uint32_t>((other.at - 1024) / 2048 + 1));
            else
                to.push_back(pages + 1);
        }
        if (!Mine(l))
            continue;
        mine++;
        for (uint32_t p : to) {
            if (p == old)
                continue;
            SCOPED_TRACE(link.what + " set to " + std::to_string(p) + " (was " + std::to_string(old) + ")");
            std::string image = pristine;
            auto *w = reinterpret_cast<uint8_t *>(&image[link.at]);
            if (link.width == 3)
                StoreLe24(w, p);
            else
                StoreLe32(w, p);
            RunCase(link.hitSetFile, image, link.id);
            cases++;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(cases, 2 * mine / 3);
    // The opens keep the damaged files: the damage is in the pages.
    EXPECT_GT(loaded_, cases * 9 / 10);
    std::printf("%u link damages over %zu of %zu links, %u with the index loaded\n", cases, mine, links_.size(),
                loaded_);
}

// Files cut short: inside the header, at page boundaries and inside pages,
// so that the header counts pages beyond the end.
TEST_F(RandomDamage, TruncatedFilesEndWithACode)
{
    Build();
    if (HasFatalFailure())
        return;
    for (bool hitSetFile : {false, true}) {
        const std::string &pristine = hitSetFile ? hitSet_ : index_;
        const uint32_t pages = PagesOf(pristine);
        std::vector<size_t> lengths = {1, 200, 1023, 1024, 1025};
        for (uint32_t p : {1u, 2u, pages / 3, pages / 2, pages - 2, pages - 1})
            for (size_t extra : {0, 1, 700, 2047})
                lengths.push_back(static_cast<size_t>(PageAt(p + 1)) + extra);
        for (size_t n : lengths) {
            if (n >= pristine.size())
                continue;
            SCOPED_TRACE(std::string(hitSetFile ? "hit-set" : "index") + " file cut to " + std::to_string(n));
            RunCase(hitSetFile, pristine.substr(0, n), hitSetFile ? kHitSetId : kTextId);
            if (HasFailure())
                return;
        }
    }
}

// Pages copied over other pages, from the same file or the other one: sound
// pages of another index, of another layout or of the free list in the
// place of a page of the tree.  A part takes every kParts-th case.
TEST_P(RandomDamage, PagesCopiedOverOthersEndWithACode)
{
    Build();
    if (HasFatalFailure())
        return;
    const unsigned count = EnvCount("ZX_DAMAGE_COPY_CASES", 100);
    const unsigned seed = EnvCount("ZX_DAMAGE_SEED", 1);
    std::mt19937 rng(seed);
    for (unsigned c = 0; c < count; c++) {
        const bool hitSetFile = rng() % 4 == 0;
        const bool fromOther = rng() % 3 == 0;
        std::string image = hitSetFile ? hitSet_ : index_;
        const std::string &source = fromOther != hitSetFile ? hitSet_ : index_;
        const uint32_t to = 1 + rng() % PagesOf(image);
        const uint32_t from = 1 + rng() % PagesOf(source);
        if (!fromOther && from == to)
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c) + ": page " +
                     std::to_string(from) + (fromOther ? " of the other file" : "") + " over page " +
                     std::to_string(to) + (hitSetFile ? " of the hit-set file" : " of the index file"));
        image.replace(static_cast<size_t>(PageAt(to)), kIndexPageSize,
                      source.substr(static_cast<size_t>(PageAt(from)), kIndexPageSize));
        const int id = hitSetFile ? kHitSetId : rng() % 2 ? kTextId : kU32Id;
        if (!Mine(c))
            continue;
        RunCase(hitSetFile, image, id);
        if (HasFailure())
            return;
    }
}

// The list index: flips in the lists' file and its list pages copied over
// others, the key index walked, its members walked, searched, inserted
// into and deleted from.  A part takes every kParts-th case.
TEST_P(RandomDamage, DamagedListsEndWithACode)
{
    Build();
    if (HasFatalFailure())
        return;
    const unsigned count = EnvCount("ZX_DAMAGE_LIST_CASES", 100);
    const unsigned seed = EnvCount("ZX_DAMAGE_SEED", 1);
    std::mt19937 rng(seed);
    const uint32_t pages = PagesOf(list_);
    unsigned mine = 0;
    for (unsigned c = 0; c < count; c++) {
        std::string image = list_;
        std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(c) + ":";
        if (rng() % 3 == 0) {
            const uint32_t from = 1 + rng() % pages, to = 1 + rng() % pages;
            image.replace(static_cast<size_t>(PageAt(to)), kIndexPageSize,
                          list_.substr(static_cast<size_t>(PageAt(from)), kIndexPageSize));
            what += " page " + std::to_string(from) + " over " + std::to_string(to);
        } else {
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; i++) {
                const size_t at = rng() % 3 == 0 ? rng() % kIndexHeaderSize
                                  : rng() % 2    ? static_cast<size_t>(PageAt(1 + rng() % pages)) + rng() % 136
                                                 : rng() % image.size();
                const uint8_t x = static_cast<uint8_t>(1 + rng() % 255);
                image[at] = static_cast<char>(static_cast<uint8_t>(image[at]) ^ x);
                what += " " + std::to_string(at) + "^" + std::to_string(x);
            }
        }
        if (!Mine(c))
            continue;
        mine++;
        SCOPED_TRACE(what);
        RunFiles(index_, hitSet_, image, kMultiId);
        if (HasFailure())
            return;
    }
    EXPECT_GT(loaded_, mine / 2);
}

// Random flips of one to four bytes: a sixth each in the header, the heads
// of pages, the first slots or entries of pages and the catalogue's
// entries, the rest anywhere; three of four in the index file.  A part
// takes every kParts-th case.
TEST_P(RandomDamage, RandomByteFlipsEndWithACode)
{
    Build();
    if (HasFatalFailure())
        return;
    const unsigned count = EnvCount("ZX_DAMAGE_FLIP_CASES", 150);
    const unsigned seed = EnvCount("ZX_DAMAGE_SEED", 1);
    std::mt19937 rng(seed);
    unsigned mine = 0;
    for (unsigned c = 0; c < count; c++) {
        const bool hitSetFile = rng() % 4 == 0;
        std::string image = hitSetFile ? hitSet_ : index_;
        const uint32_t pages = PagesOf(image);
        const uint32_t catalogue = LoadLe24(reinterpret_cast<const uint8_t *>(image.data()) + kCatalogueDescOffset + 15);
        const int flips = 1 + static_cast<int>(rng() % 4);
        std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(c) +
                           (hitSetFile ? " hit-set file:" : " index file:");
        for (int i = 0; i < flips; i++) {
            size_t at;
            switch (rng() % 6) {
            case 0:
                at = rng() % kIndexHeaderSize;
                break;
            case 1:
                at = static_cast<size_t>(PageAt(1 + rng() % pages)) + rng() % (1 + kPageHeadBytes);
                break;
            case 2:
                // The slots of a variable page, the first entries of a
                // fixed one.
                at = static_cast<size_t>(PageAt(1 + rng() % pages)) + 1 + kPageHeadBytes + rng() % 128;
                break;
            case 3:
                // The catalogue's entries: the stored descriptors.
                at = static_cast<size_t>(PageAt(catalogue)) + 1 + rng() % (kPageHeadBytes + 4 * 45);
                break;
            default:
                at = rng() % image.size();
                break;
            }
            const uint8_t x = static_cast<uint8_t>(1 + rng() % 255);
            image[at] = static_cast<char>(static_cast<uint8_t>(image[at]) ^ x);
            what += " " + std::to_string(at) + "^" + std::to_string(x);
        }
        if (!Mine(c))
            continue;
        mine++;
        SCOPED_TRACE(what);
        RunCase(hitSetFile, image, hitSetFile ? kHitSetId : kTextId);
        if (HasFailure())
            return;
    }
    EXPECT_GT(loaded_, mine / 2);
    std::printf("%u of %u flips, %u with the index loaded\n", mine, count, loaded_);
}

INSTANTIATE_TEST_SUITE_P(Part, RandomDamage, ::testing::Range(0u, kParts));

}  // namespace
