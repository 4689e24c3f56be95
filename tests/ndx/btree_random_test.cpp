// Random inserts against an in-memory model: after every batch both walks
// equal the model, every entry is found, seeks land on the model's lower
// bound and every page is sound.  Orders that run both ways for some
// pairs (wrapped keys, texts with sign bytes) are judged by the entries
// held instead, also with deletes among the inserts.  A small cache (32 slots) makes pages move in and out all
// the time.
#include "btree_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "ndx/it_del.h"
#include "support/descbuilder.h"

namespace {

struct Entry {
    IndexKey key;
    IndexData data;
};

// A case of text keys drawn with SignedText: one index each.
struct SignedTextCase {
    const char *what;
    uint8_t flags;
    uint16_t table;
    uint32_t records;
};

class BtreeRandom : public SortedBtreeTest {
protected:
    BtreeRandom() { cachePages_ = 32; }
    void SetUp() override
    {
        BtreeTest::SetUp();
        // Table 2 folds case (each pair of codes weighs alike); table 1 is
        // the code itself.  The default table is 1.
        std::vector<uint16_t> t1(SORTCODE_COUNT), t2(SORTCODE_COUNT);
        for (int c = 0; c < SORTCODE_COUNT; c++) {
            t1[c] = static_cast<uint16_t>(c);
            t2[c] = static_cast<uint16_t>(c & ~1);
        }
        UseSortTables({t1, t2});
    }

    // Inserts batches of generated entries and checks the tree against the
    // model after each batch.
    void Run(IndexDesc &d, const std::function<Entry(std::mt19937 &)> &gen, int batches, int perBatch,
             uint32_t seed)
    {
        const unsigned mode = (d.flags & kIndexRecordSuffix) ? (CMP_SECOND_PASS | CMP_SUFFIX)
                              : (d.flags & kIndexUnique)     ? CMP_SECOND_PASS
                                                             : (CMP_SECOND_PASS | CMP_DATA);
        auto less = [&d, mode](const Entry &a, const Entry &b) {
            int r = CompareIndexKeys(&d, a.key.bytes, b.key.bytes, mode);
            if (r == 0 && (mode & CMP_DATA)) {
                uint8_t x[8] = {}, y[8] = {};
                std::memcpy(x, a.data.bytes, 6);
                std::memcpy(y, b.data.bytes, 6);
                r = CompareEntryData(x, y);
            }
            return r < 0;
        };
        std::set<Entry, decltype(less)> model(less);
        std::mt19937 rng(seed);
        for (int b = 0; b < batches; b++) {
            for (int i = 0; i < perBatch; i++) {
                Entry e = gen(rng);
                const bool fresh = model.find(e) == model.end();
                const int expect = fresh ? 0 : (d.flags & kIndexUnique) ? kIndexDuplicateKey : kIndexDuplicateEntry;
                ASSERT_EQ(expect, IndexInsert(&d, &e.data, &e.key)) << "batch " << b << " entry " << i;
                if (fresh)
                    model.insert(e);
            }
            std::vector<Item> want;
            for (const Entry &e : model)
                want.push_back({KeyBytes(d, e.key), DataBytes(d, e.data)});
            ASSERT_EQ(model.size(), d.entryCount);
            std::vector<Item> fwd = Walk(d, +1);
            ASSERT_TRUE(fwd == want) << "forward walk, batch " << b;
            std::vector<Item> back = Walk(d, -1);
            std::reverse(back.begin(), back.end());
            ASSERT_TRUE(back == want) << "backward walk, batch " << b;
            uint64_t entries = 0;
            const int depth = CheckTree(d, &entries);
            ASSERT_EQ(model.size(), entries);
            ASSERT_GE(depth, 1);
            if (HasFailure())
                return;
            // Every entry is found.
            for (const Entry &e : model) {
                IndexKey k = e.key;
                IndexData v = e.data;
                const unsigned findMode = (d.flags & kIndexRecordSuffix) ? unsigned(CMP_SUFFIX)
                                          : (d.flags & kIndexUnique)     ? 1u
                                                                         : unsigned(CMP_DATA);
                ASSERT_EQ(0, IndexFind(&d, &v, &k, findMode)) << "find, batch " << b;
                ASSERT_EQ(KeyBytes(d, e.key), KeyBytes(d, k));
                ASSERT_EQ(DataBytes(d, e.data), DataBytes(d, v));
            }
            // Seeks land on the first entry whose key is not below the probe.
            std::vector<const Entry *> ordered;
            for (const Entry &e : model)
                ordered.push_back(&e);
            for (int i = 0; i < 200; i++) {
                Entry probe = gen(rng);
                auto it = std::partition_point(ordered.begin(), ordered.end(), [&](const Entry *e) {
                    return CompareIndexKeys(&d, e->key.bytes, probe.key.bytes, CMP_SECOND_PASS) < 0;
                });
                IndexKey k = probe.key;
                IndexData v = {};
                const int rc = IndexSeekGE(&d, &v, &k);
                if (it == ordered.end()) {
                    ASSERT_EQ(kIndexNotFound, rc);
                } else {
                    ASSERT_EQ(0, rc);
                    ASSERT_EQ(KeyBytes(d, (*it)->key), KeyBytes(d, k)) << "seek, batch " << b;
                    ASSERT_EQ(DataBytes(d, (*it)->data), DataBytes(d, v));
                }
            }
        }
    }

    // For orders in which some pairs sort each before the other (wrapped
    // keys 2^31 apart, texts whose sign bytes differ), which no model order
    // can follow, the walks are judged by the entries the index holds: an
    // insert is taken, or refused as a duplicate of an entry equal to it (a
    // descent need not meet an equal entry, so the same entry may be taken
    // twice); after every batch both walks return exactly the entries
    // taken, one walk the reverse of the other, every page is sound, and
    // every find and seek ends with 0 on an entry the index holds, or 15.
    // With deletePercent, that share of the steps deletes an entry the
    // index holds instead: it is removed (0; when several held entries are
    // equal to it, a walk tells which one went), or, where the descent
    // does not meet it, stays (15).
    void RunHeld(IndexDesc &d, const std::function<Entry(std::mt19937 &)> &gen, int batches, int perBatch,
                 uint32_t seed, unsigned deletePercent = 0)
    {
        const unsigned mode = StoredOrderMode(&d);
        const int duplicate = (d.flags & kIndexUnique) ? kIndexDuplicateKey : kIndexDuplicateEntry;
        auto equalIn = [&d](unsigned m, const Entry &a, const Entry &b) {
            if (CompareIndexKeys(&d, a.key.bytes, b.key.bytes, m) != 0)
                return false;
            if (!(m & CMP_DATA))
                return true;
            uint8_t x[8] = {}, y[8] = {};
            std::memcpy(x, a.data.bytes, 6);
            std::memcpy(y, b.data.bytes, 6);
            return CompareEntryData(x, y) == 0;
        };
        auto equal = [&](const Entry &a, const Entry &b) { return equalIn(mode, a, b); };
        // A delete seeks its entry by key and suffix, by key in a unique
        // index, by key and data otherwise, with the second pass.
        const unsigned deleteMode = CMP_SECOND_PASS | ((d.flags & kIndexRecordSuffix) ? unsigned(CMP_SUFFIX)
                                                       : (d.flags & kIndexUnique)     ? 0u
                                                                                      : unsigned(CMP_DATA));
        auto byBytes = [](const Item &a, const Item &b) {
            return a.key != b.key ? a.key < b.key : a.data < b.data;
        };
        auto itemOf = [&d](const Entry &e) { return Item{KeyBytes(d, e.key), DataBytes(d, e.data)}; };
        std::vector<Entry> taken;
        std::multiset<Item, decltype(byBytes)> held(byBytes);
        auto forget = [&](size_t i) {
            held.erase(held.find(itemOf(taken[i])));
            taken[i] = taken.back();
            taken.pop_back();
        };
        size_t deleted = 0, deletes = 0;
        std::mt19937 rng(seed);
        for (int b = 0; b < batches; b++) {
            for (int i = 0; i < perBatch; i++) {
                if (deletePercent && !taken.empty() && rng() % 100 < deletePercent) {
                    const Entry e = taken[rng() % taken.size()];
                    deletes++;
                    const int rc = IndexDelete(&d, &e.data, &e.key);
                    ASSERT_TRUE(rc == 0 || rc == kIndexNotFound) << rc << ", batch " << b << " step " << i;
                    if (rc != 0)
                        continue;
                    deleted++;
                    std::vector<size_t> candidates;
                    for (size_t t = 0; t < taken.size(); t++)
                        if (equalIn(deleteMode, e, taken[t]))
                            candidates.push_back(t);
                    ASSERT_FALSE(candidates.empty());
                    size_t gone = candidates[0];
                    if (candidates.size() > 1) {
                        std::vector<Item> walked = Walk(d, +1);
                        std::sort(walked.begin(), walked.end(), byBytes);
                        bool matched = false;
                        for (size_t t : candidates) {
                            std::multiset<Item, decltype(byBytes)> rest = held;
                            rest.erase(rest.find(itemOf(taken[t])));
                            if (std::equal(walked.begin(), walked.end(), rest.begin(), rest.end())) {
                                gone = t;
                                matched = true;
                                break;
                            }
                        }
                        ASSERT_TRUE(matched) << "no entry equal to the deleted one went, batch " << b;
                    }
                    forget(gone);
                    continue;
                }
                const Entry e = gen(rng);
                const int rc = IndexInsert(&d, &e.data, &e.key);
                if (rc == 0) {
                    taken.push_back(e);
                    held.insert(itemOf(e));
                    continue;
                }
                ASSERT_EQ(duplicate, rc) << "batch " << b << " entry " << i;
                ASSERT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const Entry &t) { return equal(e, t); }))
                    << "refused without an equal entry, batch " << b << " entry " << i;
            }
            const std::vector<Item> want(held.begin(), held.end());
            ASSERT_EQ(held.size(), d.entryCount);
            const std::vector<Item> fwd = Walk(d, +1);
            std::vector<Item> back = Walk(d, -1);
            std::reverse(back.begin(), back.end());
            ASSERT_TRUE(back == fwd) << "backward walk, batch " << b;
            std::vector<Item> walked = fwd;
            std::sort(walked.begin(), walked.end(), byBytes);
            ASSERT_TRUE(walked == want) << "forward walk, batch " << b;
            uint64_t entries = 0;
            const int depth = CheckTree(d, &entries);
            if (held.empty()) {
                ASSERT_EQ(0, depth);
            } else {
                ASSERT_GE(depth, 1);
            }
            ASSERT_EQ(held.size(), entries);
            if (HasFailure())
                return;
            auto checkFound = [&](int rc, const IndexKey &k, const IndexData &v, const char *what) {
                ASSERT_TRUE(rc == 0 || rc == kIndexNotFound) << what << " gave " << rc << ", batch " << b;
                if (rc == 0) {
                    ASSERT_NE(held.end(), held.find({KeyBytes(d, k), DataBytes(d, v)})) << what << ", batch " << b;
                }
            };
            const unsigned findMode = (d.flags & kIndexRecordSuffix) ? unsigned(CMP_SUFFIX)
                                      : (d.flags & kIndexUnique)     ? 1u
                                                                     : unsigned(CMP_DATA);
            for (const Entry &e : taken) {
                IndexKey k = e.key;
                IndexData v = e.data;
                checkFound(IndexFind(&d, &v, &k, findMode), k, v, "find");
            }
            for (int i = 0; i < 200; i++) {
                const Entry probe = gen(rng);
                IndexKey k = probe.key;
                IndexData v = {};
                checkFound(IndexSeekGE(&d, &v, &k), k, v, "seek");
                k = probe.key;
                v = {};
                checkFound(IndexFind(&d, &v, &k, 1), k, v, "find of a drawn key");
            }
            if (HasFailure())
                return;
        }
        // Where the order runs both ways a delete's descent may pass its
        // entry by, in texts full of sign bytes most of the time; enough of
        // them must still find it for the deletes to count.
        EXPECT_GE(10 * deleted, deletes);
        if (deletePercent) {
            EXPECT_GE(deleted, 100u);
        }
    }

    // The cases' indexes (ids from firstId) with RunHeld.
    void RunSignedTexts(const std::vector<SignedTextCase> &cases, int firstId, bool everyKey, int batches,
                        unsigned deletePercent);
};

IndexData RandomRecord(std::mt19937 &rng, uint32_t numbers)
{
    IndexData v = {};
    StoreLe24(v.bytes, rng() % numbers);
    v.bytes[3] = static_cast<uint8_t>(48 + rng() % 3);
    StoreLe16(v.bytes + 4, static_cast<uint16_t>(1 + rng() % 2));
    return v;
}

// A text of 1..maxLen bytes over letters from 0x54 on (first plane), now
// and then a second-plane character.
std::string RandomText(std::mt19937 &rng, int maxLen, int letters)
{
    std::string t;
    const size_t n = 1 + rng() % static_cast<unsigned>(maxLen);
    while (t.size() < n) {
        if (rng() % 16 == 0 && t.size() + 2 <= static_cast<size_t>(maxLen)) {
            t += '\x03';
            t += static_cast<char>(0x50 + rng() % 8);
        } else {
            t += static_cast<char>(0x54 + rng() % letters);
        }
    }
    return t;
}

TEST_F(BtreeRandom, UnsignedKeys)
{
    IndexDesc d = Define(1, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    Run(d, [](std::mt19937 &rng) {
        Entry e;
        e.key = U32Key(rng() % 20000);
        e.data = RandomRecord(rng, 1000000);
        return e;
    }, 6, 1000, 1);
}

TEST_F(BtreeRandom, TextKeysWithASortTable)
{
    IndexDesc d = Define(2, kIndexUnique, KEY_TEXT, KEY_RECORD_ID, 2);
    Run(d, [](std::mt19937 &rng) {
        Entry e;
        // Long texts now and then, so that pages split by bytes unevenly.
        e.key = TextKey(RandomText(rng, rng() % 8 == 0 ? 127 : 12, 28));
        e.data = RandomRecord(rng, 1000000);
        return e;
    }, 6, 700, 2);
}

TEST_F(BtreeRandom, TextKeysWithRecordSuffix)
{
    IndexDesc d = Define(3, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID, 2);
    Run(d, [](std::mt19937 &rng) {
        Entry e;
        e.data = RandomRecord(rng, 300);
        e.key = TextKey(RandomText(rng, 6, 6),
                        std::string(reinterpret_cast<const char *>(e.data.bytes), 6));
        return e;
    }, 6, 700, 3);
}

TEST_F(BtreeRandom, NonUniquePairs)
{
    IndexDesc d = Define(4, 0, KEY_U32, KEY_RECORD_ID);
    Run(d, [](std::mt19937 &rng) {
        Entry e;
        e.key = U32Key(rng() % 300);
        e.data = RandomRecord(rng, 20);
        return e;
    }, 6, 1000, 4);
}

TEST_F(BtreeRandom, WrappedKeysOverTheWholeRange)
{
    // Keys anywhere in the 32-bit range, every other one 2^31 from the key
    // drawn before it; or, in an index that is not unique, only one drawn
    // key and the key 2^31 from it, each with many entries.  Either way
    // pairs that sort each before the other stand side by side in a page
    // or across a climb.  With deletes, entries that were kept apart by
    // the ones between them come to stand side by side in any order; in
    // an index of a few keys, such neighbours may be more than 2^31 apart
    // the wrong way round.
    struct Case {
        const char *what;
        uint8_t flags;
        bool onePair;
        int batches, perBatch;
        unsigned deletePercent;
    };
    const Case cases[] = {{"unique, small batches", kIndexUnique, false, 10, 2, 0},
                          {"unique", kIndexUnique, false, 5, 800, 0},
                          {"not unique, one pair of keys", 0, true, 5, 800, 0},
                          {"unique, with deletes", kIndexUnique, false, 6, 800, 40},
                          {"not unique, one pair of keys, with deletes", 0, true, 6, 800, 40},
                          {"unique, few keys, with deletes", kIndexUnique, false, 400, 4, 60},
                          {"not unique, one pair of keys, few entries, with deletes", 0, true, 400, 4, 60}};
    int id = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IndexDesc d = Define(id, c.flags, KEY_WRAPPED32, KEY_RECORD_ID);
        uint32_t last = 0, base = 0;
        bool odd = false;
        RunHeld(d, [&](std::mt19937 &rng) {
            Entry e;
            if (c.onePair) {
                if (!base)
                    base = static_cast<uint32_t>(rng()) | 1u;
                last = rng() % 2 ? base : base + 0x80000000u;
            } else {
                last = odd ? last + 0x80000000u : static_cast<uint32_t>(rng());
                odd = !odd;
            }
            e.key = U32Key(last);
            e.data = RandomRecord(rng, 100000);
            return e;
        }, c.batches, c.perBatch, static_cast<uint32_t>(id++), c.deletePercent);
    }
}

// A short text over a few letters with the sign bytes 0x1B and 0x1C here
// and there, before letters and at the end; with everyKey, at least one.
std::string SignedText(std::mt19937 &rng, bool everyKey = false)
{
    std::string t;
    bool hasSign = false;
    const size_t n = 1 + rng() % 4;
    for (size_t i = 0; i < n; i++) {
        if (rng() % 3 == 0) {
            t += static_cast<char>(rng() % 2 ? 0x1B : 0x1C);
            hasSign = true;
        }
        t += static_cast<char>(0x54 + rng() % 4);
    }
    if (rng() % 5 == 0 || (everyKey && !hasSign))
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(rng() % (t.size() + 1)),
                 static_cast<char>(rng() % 2 ? 0x1B : 0x1C));
    return t;
}

void BtreeRandom::RunSignedTexts(const std::vector<SignedTextCase> &cases, int firstId, bool everyKey,
                                 int batches, unsigned deletePercent)
{
    int id = firstId;
    for (const SignedTextCase &c : cases) {
        SCOPED_TRACE(c.what);
        IndexDesc d = Define(id++, c.flags, KEY_TEXT, KEY_RECORD_ID, c.table);
        RunHeld(d, [&c, everyKey](std::mt19937 &rng) {
            Entry e;
            e.data = RandomRecord(rng, c.records);
            const std::string suffix = (c.flags & kIndexRecordSuffix)
                                           ? std::string(reinterpret_cast<const char *>(e.data.bytes), 6)
                                           : std::string();
            e.key = TextKey(SignedText(rng, everyKey), suffix);
            return e;
        }, batches, 600, static_cast<uint32_t>(id), deletePercent);
    }
}

TEST_F(BtreeRandom, TextKeysWithSignBytes)
{
    // Table 1 weighs each code by itself, table 2 folds pairs of codes.
    RunSignedTexts({{"unique, table 1", kIndexUnique, 1, 1000000},
                    {"unique, table 2", kIndexUnique, 2, 1000000},
                    {"not unique, table 2", 0, 2, 20},
                    {"record suffix, table 1", kIndexRecordSuffix, 1, 300}},
                   9, false, 4, 0);
}

TEST_F(BtreeRandom, TextKeysEachWithASignByteWithDeletes)
{
    // Deletes bring entries side by side that inserts kept apart; such
    // neighbours may stand in any order, and where one of them holds a
    // sign byte the walk cannot tell that from damage and does not judge
    // the step.  Here every key holds one, so the walks must return what
    // the index holds whatever the deletes leave.  (Keys without sign
    // bytes, deleted around, are not drawn: see the walk order tests.)
    RunSignedTexts({{"unique, table 1", kIndexUnique, 1, 1000000},
                    {"not unique, table 2", 0, 2, 20},
                    {"record suffix, table 1", kIndexRecordSuffix, 1, 300}},
                   20, true, 5, 40);
}

TEST_F(BtreeRandom, TreeOfSevenLevelsStaysWalkable)
{
    // Entries of 171 bytes with their slot, inserted in descending order:
    // every page is left with 5 or 6 entries, so 7 levels need about 100000
    // entries.
    IndexDesc d = Define(5, kIndexUnique, KEY_TEXT, 0x0A26);
    const int n = 110000;  // the root splits to a 7th level at 102642
    auto keyOf = [](int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%06d", i);
        return std::string(head) + std::string(121, 'k');
    };
    IndexData v = {};
    for (int i = n - 1; i >= 0; i--) {
        IndexKey k = TextKey(keyOf(i));
        StoreLe32(v.bytes, static_cast<uint32_t>(i));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << i;
    }
    uint64_t entries = 0;
    const int depth = CheckTree(d, &entries);
    EXPECT_GE(depth, 7);
    EXPECT_EQ(static_cast<uint64_t>(n), entries);
    std::vector<Item> fwd = Walk(d, +1);
    ASSERT_EQ(static_cast<size_t>(n), fwd.size());
    for (int i = 0; i < n; i += 997)
        EXPECT_EQ(keyOf(i) + std::string(1, '\0'), fwd[static_cast<size_t>(i)].key);
    std::vector<Item> back = Walk(d, -1);
    ASSERT_EQ(static_cast<size_t>(n), back.size());
    EXPECT_EQ(fwd.front().key, back.back().key);
    for (int i = 0; i < n; i += 1009) {
        IndexKey k = TextKey(keyOf(i));
        IndexData got = {};
        ASSERT_EQ(0, IndexFind(&d, &got, &k, 1));
        EXPECT_EQ(static_cast<uint32_t>(i), LoadLe32(got.bytes));
        EXPECT_LE(d.depth, static_cast<uint32_t>(depth));
    }
}

}  // namespace

namespace {

// Runs body in a child process with the self-check on and gives back what
// it wrote to standard error and standard output (the report counter of a
// child starts at zero).
std::string SelfCheckOutput(const std::function<void()> &body, int *status)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        DebugFlags = 0x80;
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(testing::Test::HasFailure() ? 3 : 0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, status, 0);
    return out;
}

}  // namespace

TEST_F(BtreeRandom, SelfCheckFindsNothingToReport)
{
    IndexDesc d = Define(6, kIndexUnique, KEY_TEXT, KEY_RECORD_ID, 2);
    int status = 0;
    const std::string out = SelfCheckOutput([&] {
        std::mt19937 rng(6);
        for (int i = 0; i < 3000; i++) {
            IndexKey k = TextKey(RandomText(rng, i % 9 == 0 ? 127 : 20, 28));
            IndexData v = RandomRecord(rng, 1000);
            const int rc = IndexInsert(&d, &v, &k);
            if (rc != 0 && rc != kIndexDuplicateKey)
                _exit(4);
        }
        if (Walk(d, +1).size() != d.entryCount || Walk(d, -1).size() != d.entryCount)
            _exit(5);
        // A damaged page handed to an insert is reported.
        uint8_t page[kIndexPageSize] = {};
        SetPageCount(page + 1, 300);
        IndexEntryBuf e;
        IndexKey k = TextKey("x");
        IndexData v = {};
        BuildIndexEntry(&d, &e, &k, &v, 0, 0);
        if (InsertInPage(&d, page + 1, nullptr, 0, &e) != kIndexNoRoom)
            _exit(6);
    }, &status);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(0, WEXITSTATUS(status)) << out;
    // Exactly the one report of the damaged page: nothing from the inserts,
    // the page reads and the walks.
    const size_t at = out.find("\nAssert:ndx/it_add:");
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string::npos, out.find("Assert:", at + 2)) << out;
    EXPECT_EQ(0u, at) << out.substr(0, 2000);
    EXPECT_EQ(std::string::npos, out.find("!break:")) << out.substr(0, 2000);
}
