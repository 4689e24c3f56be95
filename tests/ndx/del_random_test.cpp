// Random walks of inserts and deletes against an in-memory model, for u32
// keys, text keys, text keys with a record suffix and multi-valued keys of
// one to five records (with and without the suffix), with page caches of
// 32 and 64 pages.  Every 250 operations the walks in modes 0, 1 and 2 both
// ways equal the model, every page is sound, and tree pages and free pages
// make up the file; at the end everything is deleted and inserted again.
// The seed of a failing run is in the failure's trace.
#include "del_fixture.h"

#include <random>

namespace {

// U32Unique and TextSuffix identify an item by key, with the suffix for TextSuffix. The other
// kinds also count the data as part of an item's identity.
enum class Kind { U32Unique, Text, TextSuffix, ListText, ListSuffix };

// name labels the test and its trace, cache is the page count passed to UseCache, and seed starts
// the mt19937 that drives the run.
struct RandomParam {
    const char *name;
    Kind kind;
    uint32_t cache;
    uint32_t seed;
};

// Lets the test framework print a parameter as its name and seed, not as raw bytes.
void PrintTo(const RandomParam &p, std::ostream *os)
{
    *os << p.name << " (seed " << p.seed << ")";
}

struct Pair {
    IndexKey key;
    IndexData data;
};

// The number is padded to five digits and followed by n % 100 copies of a letter. For example, 123
// gives "00123" plus 23 copies of 't', so keys range from 5 to 104 characters and give pages
// varied entry sizes.
std::string Text(uint32_t n)
{
    std::string s = std::to_string(n);
    s.insert(0, 5 - s.size(), '0');
    return s + std::string(n % 100, static_cast<char>('a' + n % 26));
}

class DelRandom : public DelTest, public ::testing::WithParamInterface<RandomParam> {
protected:
    bool Lists() const { return kind_ == Kind::ListText || kind_ == Kind::ListSuffix; }
    bool Suffix() const { return kind_ == Kind::TextSuffix || kind_ == Kind::ListSuffix; }
    // Keys are always compared with a second pass. The suffix kinds also compare the appended
    // record bytes.
    unsigned KeyMode() const { return Suffix() ? (CMP_SECOND_PASS | CMP_SUFFIX) : unsigned(CMP_SECOND_PASS); }
    // Whether the data belongs to an item's identity.
    bool DataCounts() const { return kind_ == Kind::Text || Lists(); }

    // The engine's own key comparison is used, so the model sorts items in the same order as the
    // tree.
    int KeyOrder(const Pair &a, const Pair &b) const { return CompareIndexKeys(&d_, a.key.bytes, b.key.bytes, KeyMode()); }
    // Only the first six data bytes are compared, each side padded with zeros to eight.
    static int DataOrder(const Pair &a, const Pair &b)
    {
        uint8_t x[8] = {}, y[8] = {};
        std::memcpy(x, a.data.bytes, 6);
        std::memcpy(y, b.data.bytes, 6);
        return CompareEntryData(x, y);
    }
    // This is the model's ordering. When DataCounts is false, equal keys mean the same item
    // whatever the data, so a set holds one item per key.
    struct Less {
        const DelRandom *t;
        bool operator()(const Pair &a, const Pair &b) const
        {
            const int r = t->KeyOrder(a, b);
            if (r != 0 || !t->DataCounts())
                return r < 0;
            return DataOrder(a, b) < 0;
        }
    };

    Pair Generate(std::mt19937 &rng) const
    {
        Pair p;
        auto record = [&rng](uint32_t n) { return RecordData(n, 48 + rng() % 2, 1); };
        switch (kind_) {
        case Kind::U32Unique:
            // Keys are multiples of 7 below 420000, and every insert draws one at random, so
            // repeated keys still occur.
            p.key = U32Key((rng() % 60000) * 7);
            p.data = RecordData(rng() % 100000);
            break;
        case Kind::Text:
            p.key = TextKey(Text(rng() % 8000));
            p.data = RecordData(rng() % 3);
            break;
        case Kind::TextSuffix: {
            // The suffix is record 1, 2 or 3, appended as six bytes to the text key, so one text
            // can appear with up to three suffixes.
            const IndexData s = RecordData(rng() % 3 + 1);
            p.key = TextKey(Text(rng() % 5000), std::string(reinterpret_cast<const char *>(s.bytes), 6));
            p.data = RecordData(rng() % 1000);
            break;
        }
        case Kind::ListText:
            p.key = TextKey(Text(rng() % 3000));
            p.data = record(1 + rng() % 5);
            break;
        case Kind::ListSuffix: {
            const IndexData s = RecordData(rng() % 2 + 1);
            p.key = TextKey(Text(rng() % 2000), std::string(reinterpret_cast<const char *>(s.bytes), 6));
            p.data = record(1 + rng() % 5);
            break;
        }
        }
        return p;
    }

    // For list kinds the walks give six record bytes followed by two zero bytes, so model data is
    // reduced to that form before comparing.
    std::string Plain(const IndexData &r) const
    {
        if (!Lists())
            return DataBytes(d_, r);
        return std::string(reinterpret_cast<const char *>(r.bytes), 6) + std::string(2, '\0');
    }

    void SetUpIndex()
    {
        kind_ = GetParam().kind;
        UseCache(GetParam().cache);
        switch (kind_) {
        case Kind::U32Unique:
            d_ = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
            break;
        case Kind::Text:
            d_ = Define(1, 0, KEY_TEXT, KEY_RECORD_ID);
            break;
        case Kind::TextSuffix:
            d_ = Define(1, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID);
            break;
        case Kind::ListText:
            d_ = DefineLists(1, kIndexUnique | kIndexMultiValued);
            break;
        case Kind::ListSuffix:
            d_ = DefineLists(1, kIndexMultiValued | kIndexRecordSuffix);
            break;
        }
    }

    // The index against the model: walks in every mode both ways, pages,
    // entry counts, the companion's entries and the page accounting.
    template <typename Model>
    void Check(const Model &model, const std::string &where)
    {
        SCOPED_TRACE(where);
        ASSERT_EQ(model.size(), d_.entryCount);
        std::vector<Step> members, entries, firsts;
        uint64_t groups = 0, listed = 0;
        for (auto it = model.begin(); it != model.end();) {
            auto end = it;
            size_t n = 0;
            // For list kinds a group is the run of model items with one key. Otherwise the n == 0
            // condition stops each group after a single item.
            while (end != model.end() && KeyOrder(*end, *it) == 0 && (Lists() || n == 0)) {
                members.push_back({KeyBytes(d_, end->key), Plain(end->data), ""});
                ++end;
                ++n;
            }
            groups++;
            // For ListText a list is expected only when more than one record shares a key.
            // ListSuffix expects a list even for a single record.
            const bool list = Lists() && (n > 1 || kind_ == Kind::ListSuffix);
            if (list)
                listed += n;
            // The list number is the engine's: only count and mark are known.
            std::string stored = list ? std::string(1, static_cast<char>(n)) + std::string(2, '\0') + "\xFF" : Plain(it->data);
            entries.push_back({KeyBytes(d_, it->key), stored, ""});
            firsts.push_back({KeyBytes(d_, it->key), Plain(it->data), stored});
            it = end;
        }
        // Cuts an eight-byte value with 0xFF at index 3 down to its first four bytes, so a stored
        // list is compared by count and mark only. With three records that is "\x03\0\0\xFF".
        auto masked = [](std::vector<Step> v, bool inList) {
            for (Step &s : v) {
                std::string &b = inList ? s.list : s.data;
                if (b.size() == 8 && static_cast<uint8_t>(b[3]) == 0xFF)
                    b.resize(4);
            }
            return v;
        };
        // Backward walks are reversed inside WalkMode, so both directions are compared with the
        // same ascending vectors.
        for (int dir : {+1, -1}) {
            ASSERT_TRUE(members == WalkMode(d_, 1, dir)) << "mode 1, direction " << dir;
            ASSERT_TRUE(entries == masked(WalkMode(d_, 0, dir), false)) << "mode 0, direction " << dir;
            if (Lists()) {
                ASSERT_TRUE(firsts == masked(WalkMode(d_, 2, dir), true)) << "mode 2, direction " << dir;
            }
        }
        uint64_t treeEntries = 0;
        TreePages(d_, &treeEntries);
        // The main tree holds one entry per group. The companion must hold one entry per record of
        // a list, both in its pages and in its stored count.
        ASSERT_EQ(groups, treeEntries);
        std::vector<IndexDesc *> trees = {&d_};
        IndexDesc companion;
        if (Lists()) {
            ASSERT_EQ(0, LoadIndexDesc(d_.id + kFirstOverflowId, &companion));
            uint64_t members = 0;
            TreePages(companion, &members);
            ASSERT_EQ(listed, members);
            ASSERT_EQ(listed, companion.entryCount);
            trees.push_back(&companion);
        }
        CheckPageAccounting(trees);
    }

    IndexDesc d_;
    Kind kind_ = Kind::U32Unique;
};

TEST_P(DelRandom, InterleavedInsertsAndDeletesFollowTheModel)
{
    const RandomParam &p = GetParam();
    SCOPED_TRACE(std::string(p.name) + ", seed " + std::to_string(p.seed) + ", cache " + std::to_string(p.cache));
    SetUpIndex();
    if (HasFatalFailure())
        return;
    // The engine's self-check runs after every page read, creation, change
    // and insert; it must find nothing to report.
    DebugFlags |= 0x80;
    // Captures stderr for the whole test. On destruction it fails if the self-check wrote
    // "Assert:" or "!break:", and shows up to 2000 characters of the output.
    struct Reports {
        Reports() { ::testing::internal::CaptureStderr(); }
        ~Reports()
        {
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(std::string::npos, err.find("Assert:")) << err.substr(0, 2000);
            EXPECT_EQ(std::string::npos, err.find("!break:")) << err.substr(0, 2000);
        }
    } reports;
    std::set<Pair, Less> model(Less{this});
    std::mt19937 rng(p.seed);
    const int ops = kind_ == Kind::U32Unique ? 16000 : 10000;
    // A repeated item in the unique u32 index is refused as a duplicate key. The other kinds
    // report a duplicate entry.
    const int dupCode = kind_ == Kind::U32Unique ? kIndexDuplicateKey : kIndexDuplicateEntry;
    auto pick = [&]() {
        auto it = model.begin();
        // Picks a uniformly random model item by stepping through the set, which needs a non-empty
        // model.
        std::advance(it, static_cast<long>(rng() % model.size()));
        return *it;
    };
    for (int op = 1; op <= ops; op++) {
        // During the first 55% of operations 80 in 100 are inserts, and after that 35. For 10000
        // operations, operations 1 to 5500 mostly grow the tree and the rest mostly shrink it.
        const unsigned insertShare = op <= ops * 55 / 100 ? 80 : 35;
        const std::string at = "operation " + std::to_string(op);
        if (rng() % 100 < insertShare) {
            Pair e = Generate(rng);
            // One insert in eight repeats an existing item. For U32Unique the key is reused with
            // new data, and it must still be refused because the model treats it as the same item.
            if (!model.empty() && rng() % 8 == 0) {
                const IndexData data = e.data;
                e = pick();  // again; a unique index also with other data
                if (kind_ == Kind::U32Unique)
                    e.data = data;
            }
            const bool fresh = model.find(e) == model.end();
            ASSERT_EQ(fresh ? 0 : dupCode, IndexInsert(&d_, &e.data, &e.key)) << at;
            if (fresh)
                model.insert(e);
        } else if (!model.empty() && rng() % 5 != 0) {
            Pair e = pick();
            if (!DataCounts())
                e.data = RecordData(rng() % 77777);  // by key (and suffix) alone
            ASSERT_EQ(0, IndexDelete(&d_, &e.data, &e.key)) << at;
            model.erase(e);
        } else {
            Pair e = Generate(rng);
            if (model.find(e) != model.end())
                continue;
            ASSERT_EQ(kIndexNotFound, IndexDelete(&d_, &e.data, &e.key)) << at;
        }
        if (op % 250 == 0) {
            Check(model, at);
            if (HasFatalFailure())
                return;
        }
    }

    // Everything goes, then comes back into the same pages.
    std::vector<Pair> all(model.begin(), model.end());
    std::shuffle(all.begin(), all.end(), rng);
    for (const Pair &e : all) {
        ASSERT_EQ(0, IndexDelete(&d_, &e.data, &e.key));
        model.erase(e);
    }
    Check(model, "everything deleted");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(0u, d_.root);
    EXPECT_EQ(0u, d_.entryCount);
    IndexFileRec *rec = Rec(set_);
    const uint32_t pages = rec->alloc.pageCount;
    const size_t cataloguePages = TreePages(*Cat(set_)).size();
    // With every entry gone, each page outside the catalogue's tree must be on the free list.
    EXPECT_EQ(pages - cataloguePages, rec->alloc.freeCount);
    std::shuffle(all.begin(), all.end(), rng);
    for (const Pair &e : all) {
        ASSERT_EQ(0, IndexInsert(&d_, &e.data, &e.key));
        model.insert(e);
    }
    Check(model, "everything inserted again");
    // Reinserting the same items in another order must reuse freed pages, so the file's page count
    // does not grow.
    EXPECT_EQ(pages, rec->alloc.pageCount);
}

// Each kind runs with caches of 32 and 64 pages and its own fixed seed, so any failure can be
// repeated.
const RandomParam kRuns[] = {
    {"U32Unique32", Kind::U32Unique, 32, 11},   {"U32Unique64", Kind::U32Unique, 64, 12},
    {"Text32", Kind::Text, 32, 21},             {"Text64", Kind::Text, 64, 22},
    {"TextSuffix32", Kind::TextSuffix, 32, 31}, {"TextSuffix64", Kind::TextSuffix, 64, 32},
    {"ListText32", Kind::ListText, 32, 41},     {"ListText64", Kind::ListText, 64, 42},
    {"ListSuffix32", Kind::ListSuffix, 32, 51}, {"ListSuffix64", Kind::ListSuffix, 64, 52},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DelRandom, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RandomParam> &i) { return std::string(i.param.name); });

}  // namespace
