// Entry points that take keys away: update by id, record keys of unique
// and derived-text indexes, detaching and dropping hit sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ndx/it_add.h"
#include "ndx/it_entry.h"
#include "ndx/it_set.h"
#include "files_fixture.h"

namespace {

// Tests the calls that take keys out of indexes: update by id, record keys of unique, non-unique
// and record-identifier indexes, derived-text keys, moving a hit set's contents to a new hit set,
// and dropping temporary indexes or the hit sets at shutdown. Each test opens a hit-set file as
// set 0 and a database index file as set 2, with the plain sort table and a replaceable
// derived-text source. The helpers build record identifiers and zero-padded text keys. Entries
// reads an index back in key order, so each removal can be checked entry by entry.
RecordId Rid(uint32_t number)
{
    RecordId r;
    SetRecordId(&r, number, 40, 1);
    return r;
}

// Copies the text into a zeroed key without its terminator; the zero fill ends it, so the result
// reads back as a string only while the text is shorter than the key buffer.
IndexKey Text(const std::string &t)
{
    IndexKey k = {};
    std::memcpy(k.bytes, t.data(), t.size());
    return k;
}

// Text the derived-text index gets for every record. Both null and the empty string give no entry,
// as DerivedTextKeys checks.
const char *SourceText = nullptr;
const char *Source(const IndexDesc *, const RecordId *) { return SourceText; }

// Records of an index in key order, as (key text or number, record number).
std::vector<std::pair<std::string, uint32_t>> Entries(int id)
{
    std::vector<std::pair<std::string, uint32_t>> out;
    IndexDesc d;
    // An id that does not load yields an empty list rather than a failure.
    if (LoadIndexDesc(id, &d) != 0)
        return out;
    IndexKey k = {};
    IndexData v = {};
    // Steps forward from a zeroed key and zeroed data until IndexStep stops returning 0. Each key
    // is read back as a zero-terminated string and the first six data bytes as the record
    // identifier.
    while (IndexStep(&d, &v, nullptr, &k, 0, +1) == 0) {
        RecordId r;
        std::memcpy(r.bytes, v.bytes, 6);
        out.emplace_back(std::string(reinterpret_cast<const char *>(k.bytes)), RecordIdNumber(&r));
    }
    return out;
}

} // namespace

class EntryRemoveTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
        // The previous derived-text source is kept so TearDown can put it back.
        saved_ = DerivedTextSource;
        DerivedTextSource = Source;
        HitSetFileSet = OpenIndexFile(dir_.file("hs.tth").c_str(), "t", 0, 0);
        ASSERT_EQ(0, HitSetFileSet);
        ASSERT_EQ(2, OpenIndexFile(dir_.file("ix.ndx").c_str(), "t", 0, 1));
    }
    void TearDown() override
    {
        // Restores the source and clears SourceText so one test's text does not carry into the
        // next.
        DerivedTextSource = saved_;
        SourceText = nullptr;
        FilesTest::TearDown();
    }
    DerivedTextFunction saved_ = nullptr;
};

TEST_F(EntryRemoveTest, UpdateByIdInsertsAndDeletes)
{
    // DefineKey returns the new index id, 3, in set 2.
    ASSERT_EQ(3, DefineKey(2, 3, 0x0604, 0x0A06, 65535, 0, 0, 0));
    IndexKey k = {};
    StoreLe32(k.bytes, 77);
    const RecordId r = Rid(5);
    IndexData v = {};
    std::memcpy(v.bytes, r.bytes, 6);
    // The last argument selects the action: 1 inserts the entry and 0 deletes it.
    EXPECT_EQ(0, IndexUpdateById(3, &v, &k, 1));
    EXPECT_EQ(1u, IndexEntryCount(3));
    EXPECT_EQ(0, IndexUpdateById(3, &v, &k, 0));
    EXPECT_EQ(0u, IndexEntryCount(3));
    // Deleting the same entry a second time fails with 15, and an undefined id 4 gives 9.
    EXPECT_EQ(15, IndexUpdateById(3, &v, &k, 0));
    EXPECT_EQ(9, IndexUpdateById(4, &v, &k, 1));
}

TEST_F(EntryRemoveTest, UniqueIndexRemovesOnlyTheOwnersKey)
{
    ASSERT_EQ(3, DefineKey(2, 3, 0x4100, 0x0A06, 65535, 0, 1, 0));
    const RecordId r1 = Rid(1), r2 = Rid(2);
    const IndexKey k = Text("kulcs");
    EXPECT_EQ(1, IndexRecordKeyById(3, &r1, &k, 1));
    EXPECT_EQ(1, IndexRecordKeyById(3, &r2, &k, 1));  // 14: the key is R1's
    EXPECT_EQ(1u, IndexEntryCount(3));
    // R2 takes its key back: R1's entry stays.
    EXPECT_EQ(1, IndexRecordKeyById(3, &r2, &k, 0));
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"kulcs", 1}}), Entries(3));
    EXPECT_EQ(1, IndexRecordKeyById(3, &r1, &k, 0));
    EXPECT_TRUE(Entries(3).empty());
    // Removing a key that is already gone still returns 1.
    EXPECT_EQ(1, IndexRecordKeyById(3, &r1, &k, 0));

    RecordId null;
    SetNullRecordId(&null);
    // A null record adds nothing but still reports 1; id 9, which was never defined, gives 0.
    EXPECT_EQ(1, IndexRecordKeyById(3, &null, &k, 1));
    EXPECT_EQ(0u, IndexEntryCount(3));
    EXPECT_EQ(0, IndexRecordKeyById(9, &r1, &k, 1));
}

TEST_F(EntryRemoveTest, NullGivenKeyIsNoKey)
{
    // A hit set keyed by record identifiers: a key that is a null RecordId
    // names no record, whatever record comes with it.
    const int id = CreateKeyIndex(0, 0, 0);
    // 1152 is the id the first key index in the hit-set file gets; the detach test below gets 1153
    // for the next one.
    ASSERT_EQ(1152, id);
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(id, &d));
    const RecordId r1 = Rid(1), r2 = Rid(2);
    RecordId null;
    SetNullRecordId(&null);
    IndexKey nullKey = {};
    std::memcpy(nullKey.bytes, null.bytes, 6);
    IndexKey key2 = {};
    std::memcpy(key2.bytes, r2.bytes, 6);

    struct Case {
        const char *what;
        const RecordId *record;
        const IndexKey *key;
        int add;
        uint32_t entries;  // afterwards
    } cases[] = {
        {"null key, real record, add", &r1, &nullKey, 1, 0},
        {"real key, real record, add", &r1, &key2, 1, 1},
        {"null key, real record, remove", &r1, &nullKey, 0, 1},
        {"real key, no record, add", nullptr, &key2, 1, 1},
        {"real key, no record, remove", nullptr, &key2, 0, 1},
        {"no key: the record's own, add", &r1, nullptr, 1, 2},
    };
    // The cases run in order against one index, so each entries count includes the earlier cases.
    // Only the second and the last case add an entry; the last uses the record's own identifier as
    // its key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1, IndexRecordKey(&d, c.record, c.key, c.add));
        EXPECT_EQ(c.entries, d.entryCount);
        EXPECT_EQ(c.entries, IndexEntryCount(id));
    }
    IndexData found = {};
    IndexKey probe = nullKey;
    // The null key was never stored, and key2 maps to r1 from the second case.
    EXPECT_EQ(15, IndexFind(&d, &found, &probe, 0));
    probe = key2;
    ASSERT_EQ(0, IndexFind(&d, &found, &probe, 0));
    EXPECT_EQ(0, std::memcmp(found.bytes, r1.bytes, 6));
}

TEST_F(EntryRemoveTest, NonUniqueIndexRemovesTheExactEntry)
{
    ASSERT_EQ(3, DefineKey(2, 3, 0x4100, 0x0A06, 65535, 0, 0, 0));
    const RecordId r1 = Rid(1), r2 = Rid(2);
    const IndexKey k = Text("k");
    ASSERT_EQ(1, IndexRecordKeyById(3, &r1, &k, 1));
    ASSERT_EQ(1, IndexRecordKeyById(3, &r2, &k, 1));
    EXPECT_EQ(2u, IndexEntryCount(3));
    // Removing with r2 takes only the entry whose data is r2, which leaves r1's entry under the
    // same key.
    EXPECT_EQ(1, IndexRecordKeyById(3, &r2, &k, 0));
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"k", 1}}), Entries(3));
}

TEST_F(EntryRemoveTest, DerivedTextKeys)
{
    const int id = CreateKeyIndex(0, 1, 0);
    ASSERT_EQ(1152, id);
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(id, &d));
    const RecordId r1 = Rid(1), r2 = Rid(2), r3 = Rid(3);
    // A record without text: success, nothing stored.
    SourceText = "";
    EXPECT_EQ(1, IndexRecordKey(&d, &r1, nullptr, 1));
    SourceText = nullptr;
    EXPECT_EQ(1, IndexRecordKey(&d, &r1, nullptr, 1));
    // Neither the empty text nor the null text stored an entry.
    EXPECT_EQ(0u, IndexEntryCount(id));
    SourceText = "abc";
    for (const RecordId *r : {&r1, &r2, &r3})
        ASSERT_EQ(1, IndexRecordKey(&d, r, nullptr, 1));
    SourceText = "abd";
    // r1 now has entries under both abc and abd, which gives four in all.
    ASSERT_EQ(1, IndexRecordKey(&d, &r1, nullptr, 1));
    EXPECT_EQ(4u, IndexEntryCount(id));
    SourceText = "abc";
    // SourceText is set back to abc before the call, so r2's entry under abc is the one removed
    // and the count drops to 3.
    EXPECT_EQ(1, IndexRecordKey(&d, &r2, nullptr, 0));
    EXPECT_EQ(3u, IndexEntryCount(id));

    // A removal with a null record takes every entry of the key.
    IndexData none = {};
    RecordId null;
    SetNullRecordId(&null);
    std::memcpy(none.bytes, null.bytes, 6);
    ASSERT_EQ(0, LoadIndexDesc(id, &d));
    const IndexKey abc = Text("abc"), abd = Text("abd");
    EXPECT_EQ(1, UpdateDerivedKey(&d, &none, &abc, 0));
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"abd", 1}}), Entries(id));
    // A second removal of abc finds nothing but still returns 1.
    EXPECT_EQ(1, UpdateDerivedKey(&d, &none, &abc, 0));
    // With a record: that entry only; add through the same call.
    IndexData v2 = {};
    std::memcpy(v2.bytes, r2.bytes, 6);
    // v2 is added under abd so that removing v1 afterwards leaves exactly r2's entry.
    EXPECT_EQ(1, UpdateDerivedKey(&d, &v2, &abd, 1));
    IndexData v1 = {};
    std::memcpy(v1.bytes, r1.bytes, 6);
    EXPECT_EQ(1, UpdateDerivedKey(&d, &v1, &abd, 0));
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"abd", 2}}), Entries(id));
    EXPECT_EQ(1, UpdateDerivedKey(&d, &v1, &abd, 0));

    // Other indexes are not derived-text indexes.
    IndexDesc plain;
    ASSERT_EQ(0, LoadIndexDesc(CreateKeyIndex(0, 0, 0), &plain));
    // A plain key index rejects the call with 0 and gains no entry.
    EXPECT_EQ(0, UpdateDerivedKey(&plain, &v1, &abd, 1));
    EXPECT_EQ(0u, plain.entryCount);
}

TEST_F(EntryRemoveTest, DetachMovesTheContentsToANewHitSet)
{
    const int a = CreateKeyIndex(0, 0, 0x77);
    ASSERT_EQ(1152, a);
    for (uint32_t n = 1; n <= 5; ++n) {
        const RecordId r = Rid(n * 10);
        ASSERT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    }
    // The contents go to a new hit set with the next id, and the old id keeps its definition with
    // an empty tree.
    const int moved = DetachIndexContents(a);
    ASSERT_EQ(1153, moved);
    EXPECT_EQ(0u, IndexEntryCount(a));
    EXPECT_EQ(5u, IndexEntryCount(moved));
    IndexDesc da, dm;
    ASSERT_EQ(0, LoadIndexDesc(a, &da));
    ASSERT_EQ(0, LoadIndexDesc(moved, &dm));
    EXPECT_EQ(0u, da.root);
    EXPECT_NE(0u, dm.root);
    // Both descriptors keep the key type, the flags and the word given at creation (0x77).
    for (IndexDesc *d : {&da, &dm}) {
        EXPECT_EQ(0x0A06, d->keyType);
        EXPECT_EQ(9, d->flags);
        EXPECT_EQ(0x77, d->word);
    }
    // The stored id is compared as a signed 16-bit value.
    EXPECT_EQ(static_cast<int>(moved), static_cast<int16_t>(dm.id));
    std::vector<uint32_t> seen;
    IndexData v;
    // NextIndexKey fills a separate data buffer, which is copied back into v before the next step.
    for (const uint8_t *k = FirstIndexKey(moved, &v, nullptr); k != nullptr;) {
        RecordId r;
        std::memcpy(r.bytes, k, 6);
        seen.push_back(RecordIdNumber(&r));
        IndexData next;
        k = NextIndexKey(moved, &v, k, &next, nullptr);
        v = next;
    }
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40, 50}), seen);
    // The old id goes on as an empty hit set of the same kind.
    const RecordId r = Rid(10);
    EXPECT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    EXPECT_EQ(1u, IndexEntryCount(a));
    EXPECT_EQ(5u, IndexEntryCount(moved));

    // An index outside the hit-set file is not detached, and no hit set is
    // made for it.
    ASSERT_EQ(3, DefineKey(2, 3, 0x0A06, 0x0A06, 65535, 0, 1, 0));
    // The call returns -1 both for an index in the database file and for an id that is not
    // defined.
    EXPECT_EQ(-1, DetachIndexContents(3));
    EXPECT_EQ(-1, DetachIndexContents(2000));
    // The hit-set file still lists two indexes, the original and the detached one.
    EXPECT_EQ(2u, Listing(HitSetFileSet).size());
}

TEST_F(EntryRemoveTest, TemporaryIndexesAreDroppedOthersKept)
{
    const int a = CreateKeyIndex(0, 0, 0);
    for (uint32_t n = 1; n <= 300; ++n) {
        const RecordId r = Rid(n);
        ASSERT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    }
    ASSERT_EQ(3, DefineKey(2, 3, 0x0A06, 0x0A06, 65535, 0, 1, 0));
    const RecordId r = Rid(1);
    ASSERT_EQ(1, AddRecordKeyById(3, &r, nullptr));
    // DeleteTempIndex returns 0 but leaves the non-temporary index 3 and its entry in place.
    EXPECT_EQ(0, DeleteTempIndex(3));
    EXPECT_EQ(1u, IndexEntryCount(3));
    EXPECT_EQ(0, DeleteTempIndex(a));
    IndexDesc d;
    // The hit set is gone: loading it gives 9, the hit-set file lists nothing, and a second delete
    // returns 1.
    EXPECT_EQ(9, LoadIndexDesc(a, &d));
    EXPECT_TRUE(Listing(HitSetFileSet).empty());
    EXPECT_EQ(1, DeleteTempIndex(a));
    // With the clear flag any index is emptied and stays defined.
    EXPECT_EQ(0, DeleteTempSet(3, 1));
    EXPECT_EQ(0u, IndexEntryCount(3));
    EXPECT_EQ(0, LoadIndexDesc(3, &d));
}

TEST_F(EntryRemoveTest, ShutdownDropsTheHitSetsOnly)
{
    const int a = CreateKeyIndex(0, 0, 0);
    const RecordId r = Rid(4);
    ASSERT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    ASSERT_EQ(3, DefineKey(2, 3, 0x0A06, 0x0A06, 65535, 0, 1, 0));
    ASSERT_EQ(1, AddRecordKeyById(3, &r, nullptr));
    // A temporary index in a database file is dropped only with its set.
    const int t = DefineKey(2, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0);
    ASSERT_GE(t, 1152);
    // After shutdown both files are reopened with other flags to see what was kept: set 0 holds no
    // hit sets, while index 3 and the temporary index t are still listed in set 2.
    ASSERT_EQ(0, ShutdownIndexFiles());
    ASSERT_EQ(0, OpenIndexFile(dir_.file("hs.tth").c_str(), nullptr, 1, 0));
    EXPECT_TRUE(Listing(0).empty());
    ASSERT_EQ(2, OpenIndexFile(dir_.file("ix.ndx").c_str(), nullptr, 1, 1));
    std::map<int, std::string> ix = Listing(2);
    EXPECT_EQ(1u, ix.count(3));
    EXPECT_EQ(1u, ix.count(t));
}
