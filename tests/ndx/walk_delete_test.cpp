// A walk by id whose caller deletes pairs as it goes: after each pair
// handed out, IndexRecordKeyById removes that pair (or another one), and
// NextIndexKey goes on at the first pair after the one it was given.  The
// walk hands out every pair that is still there when it comes to it, once
// each and in order, and ends with 15; the index keeps exactly the pairs
// left alone.  Unique indexes (text keys, and record identifiers as a hit
// set keys them), indexes with equal keys or equal texts told apart by
// record suffixes, and multi-valued indexes with and without flag 4, whose
// lists lose their first, middle and last members and collapse to a plain
// entry; small ones, and trees and companions of several levels.
#include <functional>

#include "del_fixture.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"

namespace {

constexpr uint8_t kLists = kIndexUnique | kIndexMultiValued;
constexpr uint8_t kSuffixLists = kIndexMultiValued | kIndexRecordSuffix;

// One (key, record) pair as the walk hands it out: the key's stored bytes
// and the record number (every record has type 48 and version 1).
struct Pair {
    std::string key;
    uint32_t record;
    bool operator==(const Pair &o) const { return key == o.key && record == o.record; }
};

std::string Show(const std::vector<Pair> &pairs)
{
    std::string s = std::to_string(pairs.size()) + " pairs:";
    for (const Pair &p : pairs)
        s += " " + std::string(p.key.c_str()) + ":" + std::to_string(p.record);
    return s;
}

class WalkDelete : public DelTest {
protected:
    // The indexes walked: flags, key type, how many keys, how many
    // records a key has (0: key i has i % 5 + 1, so that a multi-valued
    // index holds plain entries and lists of 2 to 5 members), and the
    // length of its text keys (long keys give a tree of several levels).
    struct Layout {
        const char *name;
        uint8_t flags;
        uint16_t keyType;
        int keys, perKey;
        size_t length;
        bool ownSuffix;  // under flag 4 the suffix is the record's own (else one for all)
        bool deep;  // the tree of the records (the companion's for lists) has several levels
    };

    // The key of key number i of an index: a text (with a record suffix
    // under flag 4), or for a record-id index the record itself.
    static IndexKey KeyFor(const Layout &l, int i, uint32_t record)
    {
        if (l.keyType == KEY_RECORD_ID) {
            IndexKey k = {};
            std::memcpy(k.bytes, RecordData(record).bytes, 6);
            return k;
        }
        char number[16];
        std::snprintf(number, sizeof number, "key%03d", i);
        std::string text = number;
        text.resize(std::max(l.length, text.size()), '-');
        if (l.flags & kIndexRecordSuffix)
            return TextKey(text, l.ownSuffix ? std::string(reinterpret_cast<const char *>(RecordData(record).bytes), 6)
                                             : std::string("\x01\x00\x00\x30\x01\x00", 6));
        return TextKey(text);
    }

    // Defines the index (with its companion when multi-valued) and fills
    // it round by round, so that lists are numbered out of key order.  The
    // pairs in walk order: by key, then by record.
    std::vector<Pair> Fill(const Layout &l, int id, IndexDesc *d)
    {
        *d = (l.flags & kIndexMultiValued) ? DefineLists(id, l.flags) : Define(id, l.flags, l.keyType, 0x0A08);
        std::vector<Pair> pairs;
        for (int round = 0; round < (l.perKey ? l.perKey : 5); round++)
            for (int i = 0; i < l.keys; i++) {
                if (round >= (l.perKey ? l.perKey : i % 5 + 1))
                    continue;
                const uint32_t record = 1000 * static_cast<uint32_t>(i + 1) + static_cast<uint32_t>(round);
                const IndexKey k = KeyFor(l, i, record);
                const IndexData r = RecordData(record);
                EXPECT_EQ(0, IndexInsert(d, &r, &k)) << i << " " << round;
                pairs.push_back({KeyBytes(*d, k), record});
            }
        // Text keys sort by their text, then by record (a record suffix is
        // the record's or the same for all); a record key by its record.
        const bool byRecord = l.keyType == KEY_RECORD_ID;
        std::sort(pairs.begin(), pairs.end(), [byRecord](const Pair &a, const Pair &b) {
            const int texts = byRecord ? 0 : std::strcmp(a.key.c_str(), b.key.c_str());
            return texts != 0 ? texts < 0 : a.record < b.record;
        });
        return pairs;
    }

    // Removes a pair as a caller does: its record's key, by id.
    static void Remove(int id, const Pair &p)
    {
        IndexKey k = {};
        std::memcpy(k.bytes, p.key.data(), p.key.size());
        RecordId r;
        std::memcpy(r.bytes, RecordData(p.record).bytes, sizeof r.bytes);
        EXPECT_EQ(1, IndexRecordKeyById(id, &r, &k, 0)) << p.key.c_str() << ":" << p.record;
    }

    // The walk by id, with act called on each pair handed out (its place
    // in the walk) before the next one is asked for; bounded.  *rc is the
    // code the last null left.
    static std::vector<Pair> WalkById(int id, const std::function<void(size_t, const Pair &)> &act, int *rc)
    {
        std::vector<Pair> out;
        IndexData v = {};
        LastIndexFileError = -1;
        IndexDesc d;
        EXPECT_EQ(0, LoadIndexDesc(id, &d));
        for (const uint8_t *k = FirstIndexKey(id, &v, nullptr); k != nullptr;) {
            IndexKey key = {};
            std::memcpy(key.bytes, k, sizeof key.bytes);
            out.push_back({KeyBytes(d, key), LoadLe24(v.bytes)});
            if (out.size() > 10000) {
                ADD_FAILURE() << "walk by id does not end";
                break;
            }
            act(out.size() - 1, out.back());
            IndexData next = {};
            k = NextIndexKey(id, &v, k, &next, nullptr);
            v = next;
        }
        *rc = LastIndexFileError;
        return out;
    }

    static const std::vector<Layout> &Layouts()
    {
        static const std::vector<Layout> layouts = {
            {"unique text keys", kIndexUnique, KEY_TEXT, 25, 1, 0, false, false},
            {"unique long text keys", kIndexUnique, KEY_TEXT, 300, 1, 100, false, true},
            {"unique record keys", kIndexUnique, KEY_RECORD_ID, 25, 1, 0, false, false},
            {"equal keys", 0, KEY_TEXT, 9, 3, 0, false, false},
            {"equal texts with record suffixes", kIndexRecordSuffix, KEY_TEXT, 9, 3, 0, true, false},
            {"lists", kLists, KEY_TEXT, 21, 0, 0, false, false},
            {"lists with flag 4", kSuffixLists, KEY_TEXT, 21, 0, 0, false, false},
            {"lists with flag 4 and record suffixes", kSuffixLists, KEY_TEXT, 9, 3, 0, true, false},
            {"long lists", kLists, KEY_TEXT, 4, 150, 0, false, true},
            {"long lists with flag 4", kSuffixLists, KEY_TEXT, 4, 150, 0, false, true},
        };
        return layouts;
    }
};

// At each pair handed out the caller deletes pairs given by their offsets
// from it in the walk: the pair itself (every pair; every second one, which
// takes the first, third, ... member of a list: first, middle and last, and
// leaves a list of two as a plain entry of its second record; every second
// one from the second, which leaves such a list as a plain entry of its
// first record, already walked), the one after it (not walked yet: in a
// list of two the current record is left as a plain entry), one two
// further on, the one before it (walked already), the pair and the one
// after it, or none.  The walk hands out every pair that is left when it
// comes to it, once each and in order, and ends with 15; the index keeps
// the pairs that were not deleted.
TEST_F(WalkDelete, DeletesDuringTheWalkLeaveItWhole)
{
    struct Pattern {
        const char *name;
        std::function<std::vector<long>(size_t)> offsets;
    } patterns[] = {
        {"every pair", [](size_t) { return std::vector<long>{0}; }},
        {"every second pair", [](size_t i) { return i % 2 == 0 ? std::vector<long>{0} : std::vector<long>{}; }},
        {"every second pair from the second",
         [](size_t i) { return i % 2 == 1 ? std::vector<long>{0} : std::vector<long>{}; }},
        {"the next pair", [](size_t i) { return i % 3 == 0 ? std::vector<long>{1} : std::vector<long>{}; }},
        {"the pair two on", [](size_t i) { return i % 3 == 0 ? std::vector<long>{2} : std::vector<long>{}; }},
        {"the pair before", [](size_t i) { return i % 3 == 0 ? std::vector<long>{-1} : std::vector<long>{}; }},
        {"the pair and the next", [](size_t i) { return i % 3 == 0 ? std::vector<long>{0, 1} : std::vector<long>{}; }},
        {"none", [](size_t) { return std::vector<long>{}; }},
    };
    int id = 1;
    for (const Layout &l : Layouts())
        for (const Pattern &p : patterns) {
            SCOPED_TRACE(std::string(l.name) + ", " + p.name);
            const int uid = id++;
            IndexDesc d;
            const std::vector<Pair> all = Fill(l, uid, &d);
            ASSERT_EQ(all.size(), IndexEntryCount(uid));
            if (l.deep) {
                IndexDesc records = d;
                if (l.flags & kIndexMultiValued) {
                    ASSERT_EQ(0, LoadIndexDesc(uid + kFirstOverflowId, &records));
                }
                ASSERT_GT(CheckTree(records), 1);
            }
            // The pairs the walk must hand out, and those it leaves.
            std::vector<bool> gone(all.size(), false);
            std::vector<Pair> expected, kept;
            for (size_t i = 0; i < all.size(); i++) {
                if (gone[i])
                    continue;
                expected.push_back(all[i]);
                for (long off : p.offsets(i)) {
                    const long other = static_cast<long>(i) + off;
                    if (other >= 0 && other < static_cast<long>(all.size()))
                        gone[static_cast<size_t>(other)] = true;
                }
            }
            for (size_t i = 0; i < all.size(); i++)
                if (!gone[i])
                    kept.push_back(all[i]);
            int rc = 0;
            const auto got = WalkById(uid, [&](size_t, const Pair &at) {
                const size_t i = static_cast<size_t>(std::find(all.begin(), all.end(), at) - all.begin());
                if (i == all.size())
                    return;  // not a pair of the index: the comparison below fails
                for (long off : p.offsets(i)) {
                    const long other = static_cast<long>(i) + off;
                    if (other >= 0 && other < static_cast<long>(all.size()))
                        Remove(uid, all[static_cast<size_t>(other)]);
                }
            }, &rc);
            EXPECT_TRUE(expected == got) << Show(got);
            EXPECT_EQ(kIndexNotFound, rc);
            EXPECT_EQ(kept.size(), IndexEntryCount(uid));
            const auto after = WalkById(uid, [](size_t, const Pair &) {}, &rc);
            EXPECT_TRUE(kept == after) << Show(after);
            EXPECT_EQ(kIndexNotFound, rc);
        }
}

}  // namespace
