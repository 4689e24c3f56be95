// Overflow lists: a second record turns a key's RecordId into a list, the
// members in the companion index, the members in every step mode and in
// finds, list numbers up to their end, lists of one in suffix indexes,
// removal back to a plain RecordId, and lists that stay with their own
// companion when several multi-valued indexes are used in turn.
#include "del_fixture.h"

namespace {

// Test fixture that adds helpers for the expected overflow references and for reading back a
// companion index's members.
class OvfList : public DelTest {
protected:
    // Builds the 8-byte overflow reference that MakeOverflowRef writes for a member count and a
    // list number, as a string that can be compared with an entry's step data.
    static std::string Ref(uint32_t count, uint32_t list)
    {
        uint8_t b[8];
        MakeOverflowRef(b, count, list);
        return std::string(reinterpret_cast<char *>(b), 8);
    }
    // A RecordId as 8 data bytes.
    static std::string Plain(const IndexData &r)
    {
        // Step data is 8 bytes, so a plain entry's 6-byte RecordId is padded with two zero bytes
        // to compare equal.
        return std::string(reinterpret_cast<const char *>(r.bytes), 6) + std::string(2, '\0');
    }
    // (list number, record) pairs of a companion, in order.
    std::vector<std::pair<uint32_t, std::string>> Members(int userId)
    {
        // The companion lives under userId + kFirstOverflowId. Its descriptor is loaded from
        // storage, so only saved roots and counts are seen. Entries come out in the companion's
        // key order: by list number, then by record.
        IndexDesc c;
        EXPECT_EQ(0, LoadIndexDesc(userId + kFirstOverflowId, &c));
        std::vector<std::pair<uint32_t, std::string>> out;
        for (const Item &i : Walk(c, +1))
            out.push_back({LoadLe32(reinterpret_cast<const uint8_t *>(i.key.data())), i.data.substr(0, 6)});
        return out;
    }
    static std::string Rec6(const IndexData &r) { return std::string(reinterpret_cast<const char *>(r.bytes), 6); }
    // IndexInsert and IndexDelete take the data before the key; these wrappers put the key first.
    int Insert(IndexDesc &d, const IndexKey &k, const IndexData &r) { return IndexInsert(&d, &r, &k); }
    int Delete(IndexDesc &d, const IndexKey &k, const IndexData &r) { return IndexDelete(&d, &r, &k); }
};

TEST_F(OvfList, SecondRecordMakesAListAndTheLastOneGoesBackToPlain)
{
    IndexDesc d = DefineLists(1, kIndexUnique | kIndexMultiValued);
    const IndexKey k = TextKey("kulcs");
    const IndexData r1 = RecordData(1), r2 = RecordData(2);
    // r2 goes in before r1, but the members read back later are r1 then r2, so a list is kept
    // sorted by record, not by insertion order.
    ASSERT_EQ(0, Insert(d, k, r2));
    ASSERT_EQ(0, Insert(d, k, r1));
    auto entries = WalkMode(d, 0, +1);
    // Two records under one key still make a single tree entry, whose data is the overflow
    // reference rather than either RecordId.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(std::string("\x02\x00\x00\xFF\x01\x00\x00\x00", 8), entries[0].data);
    // entryCount counts records, not tree entries: it is 2 while the tree holds one entry, and the
    // stored descriptor carries the same count.
    EXPECT_EQ(2u, d.entryCount);
    using M = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}}), Members(1));
    IndexDesc stored;
    ASSERT_EQ(0, LoadIndexDesc(1, &stored));
    EXPECT_EQ(2u, stored.entryCount);

    // The same record again changes nothing.
    EXPECT_EQ(kIndexDuplicateEntry, Insert(d, k, r1));
    EXPECT_TRUE(entries == WalkMode(d, 0, +1));
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}}), Members(1));
    EXPECT_EQ(2u, d.entryCount);

    // Taking a two-member list down to one turns the entry back into r2's plain RecordId and
    // removes list 1 from the companion completely.
    ASSERT_EQ(0, Delete(d, k, r1));
    entries = WalkMode(d, 0, +1);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(Plain(r2), entries[0].data);
    EXPECT_TRUE(Members(1).empty());
    // A root of 0 and a count of 0 in the loaded companion descriptor show that its tree is empty
    // once the last list has gone.
    EXPECT_EQ(0u, OverflowListIndex.root);
    EXPECT_EQ(0u, OverflowListIndex.entryCount);
    EXPECT_EQ(1u, d.entryCount);

    // Deleting the last record of the last key empties the main tree, so its root returns to 0.
    ASSERT_EQ(0, Delete(d, k, r2));
    EXPECT_EQ(0u, d.root);
    EXPECT_EQ(0u, d.entryCount);
    IndexDesc c;
    ASSERT_EQ(0, LoadIndexDesc(1 + kFirstOverflowId, &c));
    CheckPageAccounting({&d, &c});
}

TEST_F(OvfList, MembersInEveryModeAndInFinds)
{
    IndexDesc d = DefineLists(1, kIndexUnique | kIndexMultiValued);
    const IndexKey a = TextKey("alma"), k = TextKey("korte"), z = TextKey("szilva");
    const IndexData r1 = RecordData(1), r2 = RecordData(2), r3 = RecordData(3), r7 = RecordData(7, 49);
    // The test builds alma with one plain record, korte with a list of three and szilva with a
    // list of two, giving an entryCount of 1 + 3 + 2 = 6.
    ASSERT_EQ(0, Insert(d, a, r7));
    for (const IndexData &r : {r3, r1, r2})
        ASSERT_EQ(0, Insert(d, k, r));
    ASSERT_EQ(0, Insert(d, z, r2));
    ASSERT_EQ(0, Insert(d, z, r7));
    EXPECT_EQ(6u, d.entryCount);
    const std::string ka = KeyBytes(d, a), kk = KeyBytes(d, k), kz = KeyBytes(d, z);

    const std::vector<Step> members = {{ka, Plain(r7), ""}, {kk, Plain(r1), ""}, {kk, Plain(r2), ""},
                                       {kk, Plain(r3), ""}, {kz, Plain(r2), ""}, {kz, Plain(r7), ""}};
    EXPECT_TRUE(members == WalkMode(d, 1, +1));
    EXPECT_TRUE(members == WalkMode(d, 1, -1));  // reversed by the walk: descending
    // Mode 0 steps once per entry. korte was the first key to get a second record, so it holds
    // list 1 with 3 members; szilva holds list 2 with 2 members.
    const std::vector<Step> entries = {{ka, Plain(r7), ""}, {kk, Ref(3, 1), ""}, {kz, Ref(2, 2), ""}};
    EXPECT_TRUE(entries == WalkMode(d, 0, +1));
    EXPECT_TRUE(entries == WalkMode(d, 0, -1));
    // Mode 2 hands out each key's first member as the record and the entry's own data as the third
    // field. For alma, which has no list, both fields are r7.
    const std::vector<Step> firsts = {{ka, Plain(r7), Plain(r7)}, {kk, Plain(r1), Ref(3, 1)}, {kz, Plain(r2), Ref(2, 2)}};
    EXPECT_TRUE(firsts == WalkMode(d, 2, +1));
    EXPECT_TRUE(firsts == WalkMode(d, 2, -1));

    // Finds: the first member, membership, a plain record that differs.
    IndexKey fk = k;
    IndexData v = {};
    // A find without CMP_DATA on a list key returns the list's first member, here r1.
    ASSERT_EQ(0, IndexFind(&d, &v, &fk, 0));
    EXPECT_EQ(Plain(r1), DataBytes(d, v));
    // The cursor goes on within the list.
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 1, +1));
    EXPECT_EQ(Plain(r2), DataBytes(d, v));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 1, 0));
    EXPECT_EQ(Plain(r2), DataBytes(d, v));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 1, +1));
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 1, +1));
    EXPECT_EQ(kz, KeyBytes(d, fk));
    EXPECT_EQ(Plain(r2), DataBytes(d, v));
    struct Find {
        IndexKey key;
        IndexData data;
        int rc;
    } finds[] = {{k, r2, 0}, {k, r7, kIndexNotFound}, {a, r7, 0}, {a, r1, kIndexRecordDiffers}, {z, r7, 0}};
    for (Find &f : finds) {
        IndexKey key = f.key;
        IndexData data = f.data;
        // On failure, the message shows the record number read from the first 3 bytes.
        EXPECT_EQ(f.rc, IndexFind(&d, &data, &key, CMP_DATA)) << LoadLe24(f.data.bytes);
        if (f.rc == 0) {
            EXPECT_EQ(Plain(f.data), DataBytes(d, data));
        }
    }

    // The current member comes from the entry's own list: after a step back
    // in mode 0 the overflow cursor still stands in szilva's list.
    ResetIndexCursor(&d);
    // The five forward member steps are alma r7, korte r1, r2 and r3, and then szilva r2. This
    // leaves both cursors in szilva's list.
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 1, +1));
    ASSERT_EQ(kz, KeyBytes(d, fk));
    // A mode 0 step back moves only the main cursor, to korte. The overflow cursor is still
    // standing in szilva's list.
    ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &fk, 0, -1));
    ASSERT_EQ(kk, KeyBytes(d, fk));
    // Re-reading in mode 1 must not hand out szilva's member under korte's key, so it reports
    // kIndexNotFound.
    EXPECT_EQ(kIndexNotFound, IndexStep(&d, &v, nullptr, &fk, 1, 0));
    IndexData list = {};
    // A mode 2 re-read enters korte's own list again, giving its first member and its reference,
    // Ref(3, 1).
    ASSERT_EQ(0, IndexStep(&d, &v, &list, &fk, 2, 0));
    EXPECT_EQ(Plain(r1), DataBytes(d, v));
    EXPECT_EQ(Ref(3, 1), DataBytes(d, list));

    // One of three goes: the entry stays with two.
    ASSERT_EQ(0, Delete(d, k, r2));
    EXPECT_EQ(5u, d.entryCount);
    const auto after = WalkMode(d, 0, +1);
    ASSERT_EQ(3u, after.size());
    EXPECT_EQ(Ref(2, 1), after[1].data);
    // A second delete of the same record finds no member and leaves the count at 5.
    EXPECT_EQ(kIndexNotFound, Delete(d, k, r2));
    EXPECT_EQ(5u, d.entryCount);
}

TEST_F(OvfList, ListNumbersComeAfterTheHighestUntilTheyRunOut)
{
    // Each case seeds the companion with lists numbered inUse, then expects the second record of a
    // key either to get list number `next` or to fail with `rc`. The new number is one past the
    // last key in the companion's order. 0xFFFFFFFE is the last number handed out, so seeding it
    // causes kIndexListsExhausted.
    struct Case {
        std::vector<uint32_t> inUse;
        int rc;
        uint32_t next;
    } cases[] = {
        {{}, 0, 1},
        {{5, 9}, 0, 10},
        {{0xFFFFFFFD}, 0, 0xFFFFFFFE},
        {{0xFFFFFFFE}, kIndexListsExhausted, 0},
        {{0xFFFFFFFE, 1}, 0, 2},  // 0xFFFFFFFE sorts before 1
    };
    // Each case uses a new index id, so it gets its own empty index and companion.
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(id);
        IndexDesc d = DefineLists(id, kIndexUnique | kIndexMultiValued);
        for (uint32_t n : c.inUse) {
            IndexKey lk = U32Key(n);
            // Each seeded list has one member. Its record number is 100 plus n modulo 100; for
            // example, list 9 gets record 109.
            IndexData m = RecordData(100 + n % 100);
            ASSERT_EQ(0, IndexInsert(&OverflowListIndex, &m, &lk));
        }
        // Saving the main descriptor also writes the companion's root and count. Without it,
        // Members, which loads from storage, would not see the seeded lists.
        ASSERT_EQ(0, SaveIndexDesc(&d));
        const auto before = Members(id);
        const IndexKey k = TextKey("k");
        const IndexData r1 = RecordData(1), r2 = RecordData(2);
        ASSERT_EQ(0, Insert(d, k, r1));
        EXPECT_EQ(c.rc, Insert(d, k, r2));
        const auto entries = WalkMode(d, 0, +1);
        ASSERT_EQ(1u, entries.size());
        if (c.rc == 0) {
            // A successful second insert makes a two-member list under number `next` and adds
            // exactly 2 members to the companion.
            EXPECT_EQ(Ref(2, c.next), entries[0].data);
            EXPECT_EQ(2u, d.entryCount);
            EXPECT_EQ(before.size() + 2, Members(id).size());
        } else {
            // A refused list leaves the entry as r1's plain RecordId, the count at 1 and the
            // companion unchanged.
            EXPECT_EQ(Plain(r1), entries[0].data);
            EXPECT_EQ(1u, d.entryCount);
            EXPECT_EQ(before, Members(id));
        }
        id++;
    }
    // A new key of a suffix index needs its list at once.
    IndexDesc s = DefineLists(id, kIndexMultiValued | kIndexRecordSuffix);
    IndexKey lk = U32Key(0xFFFFFFFE);
    IndexData m = RecordData(1);
    ASSERT_EQ(0, IndexInsert(&OverflowListIndex, &m, &lk));
    ASSERT_EQ(0, SaveIndexDesc(&s));
    IndexKey k = TextKey("k", std::string(6, '\x01'));
    // The refusal happens before anything enters the tree: the count and the root both stay 0.
    EXPECT_EQ(kIndexListsExhausted, Insert(s, k, m));
    EXPECT_EQ(0u, s.entryCount);
    EXPECT_EQ(0u, s.root);
}

TEST_F(OvfList, NewListOfTwo)
{
    IndexDesc d = DefineLists(1, kIndexUnique | kIndexMultiValued);
    const IndexData r1 = RecordData(1), r2 = RecordData(2);
    uint8_t ref[8];
    std::memcpy(ref, r1.bytes, 6);
    // ref's first 6 bytes hold the other record. When that record equals the one passed, the call
    // gives kIndexDuplicateEntry.
    EXPECT_EQ(kIndexDuplicateEntry, NewOverflowList(&d, r1.bytes, ref, 2));
    std::memcpy(ref, r2.bytes, 6);
    // On success ref is overwritten with the new list's reference. This is list 1 with two
    // members, r1 and r2.
    ASSERT_EQ(0, NewOverflowList(&d, r1.bytes, ref, 2));
    EXPECT_EQ(Ref(2, 1), std::string(reinterpret_cast<char *>(ref), 8));
    // A count of 1 makes a list of just r2, numbered 2.
    ASSERT_EQ(0, NewOverflowList(&d, r2.bytes, ref, 1));
    EXPECT_EQ(Ref(1, 2), std::string(reinterpret_cast<char *>(ref), 8));
    ASSERT_EQ(0, SaveIndexDesc(&d));  // the companion's root and count
    using M = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}, {2, Rec6(r2)}}), Members(1));
    EXPECT_EQ(1u, OverflowMemberCount(&d, r1.bytes));
    // The member count is read from the reference itself. List 9 does not exist in the companion,
    // yet the count is 2.
    EXPECT_EQ(2u, OverflowMemberCount(&d, reinterpret_cast<const uint8_t *>(Ref(2, 9).data())));
    EXPECT_EQ(0u, OverflowMemberCount(&OverflowListIndex, r1.bytes));
}

TEST_F(OvfList, SuffixIndexHoldsListsOfOne)
{
    IndexDesc d = DefineLists(1, kIndexMultiValued | kIndexRecordSuffix);
    const IndexKey k1 = TextKey("kulcs", std::string("\x01\x00\x00\x30\x01\x00", 6));
    const IndexKey k2 = TextKey("kulcs", std::string("\x02\x00\x00\x30\x01\x00", 6));
    const IndexData r1 = RecordData(1), r2 = RecordData(2);
    // In an index with kIndexRecordSuffix, even the first record gets a list: Ref(1, 1) with one
    // member.
    ASSERT_EQ(0, Insert(d, k1, r1));
    auto entries = WalkMode(d, 0, +1);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(Ref(1, 1), entries[0].data);
    using M = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ((M{{1, Rec6(r1)}}), Members(1));
    ASSERT_EQ(0, Insert(d, k1, r2));
    // k2 differs from k1 in its suffix, so it is a separate entry and gets list 2.
    ASSERT_EQ(0, Insert(d, k2, r1));
    EXPECT_EQ(kIndexDuplicateEntry, Insert(d, k2, r1));
    EXPECT_EQ(3u, d.entryCount);
    const std::vector<Step> members = {
        {KeyBytes(d, k1), Plain(r1), ""}, {KeyBytes(d, k1), Plain(r2), ""}, {KeyBytes(d, k2), Plain(r1), ""}};
    EXPECT_TRUE(members == WalkMode(d, 1, +1));
    EXPECT_TRUE(members == WalkMode(d, 1, -1));

    // Down to one: still a list.
    ASSERT_EQ(0, Delete(d, k1, r1));
    entries = WalkMode(d, 0, +1);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(Ref(1, 1), entries[0].data);
    EXPECT_EQ(kIndexNotFound, Delete(d, k1, r1));
    // Removing the last member removes k1's entry and its list 1, so only list 2 remains.
    ASSERT_EQ(0, Delete(d, k1, r2));
    entries = WalkMode(d, 0, +1);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(KeyBytes(d, k2), entries[0].key);
    EXPECT_EQ((M{{2, Rec6(r1)}}), Members(1));
    EXPECT_EQ(1u, d.entryCount);
}

// An insert into an index with flags 2 and 4 makes its list of one before
// the entry goes into the tree; when the tree cannot take the entry (the
// full root leaf must split and the free-page list's head lies past the end
// of the file) the list goes again, and the companion is as it was.
TEST_F(OvfList, FailedInsertIntoASuffixIndexLeavesTheCompanionAsItWas)
{
    const std::string path = dir_.file("bt.ndx");
    IndexDesc d = DefineLists(1, kIndexMultiValued | kIndexRecordSuffix);
    // Keys of 105 characters and a record suffix: entries of 125 bytes with
    // their slots, 16 of which fill a page.
    const auto key = [](int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%05d", i);
        return TextKey(std::string(head) + std::string(100, 'x'), Rec6(RecordData(static_cast<uint32_t>(i + 1))));
    };
    const auto record = [](int i) { return RecordData(static_cast<uint32_t>(i + 1)); };
    // 16 entries leave less than 125 bytes free in the single root leaf, so a 17th entry forces a
    // split.
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(0, Insert(d, key(i), record(i))) << i;
    {
        PageHandle root = Page(d, d.root);
        ASSERT_TRUE(root.page);
        ASSERT_EQ(0u, PageP0(root.page));
        ASSERT_EQ(16, PageCount(root.page));
        ASSERT_LT(PageFree(root.page), 125);
    }
    // The free-page list: one page, which the cut file does not hold.
    PageHandle h;
    // A freshly allocated page is freed at once. It becomes the head of the free-page list and is
    // the last page of the file, as the size check confirms.
    const uint32_t spare = NewPage(&d, &h);
    h.Release();
    FreePage(&d, spare);
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    const std::string whole = ReadFileBytes(path);
    ASSERT_EQ(static_cast<size_t>(PageAt(spare)) + kIndexPageSize, whole.size());
    // Cutting the file at that page makes the split's page allocation fail with a read error.
    ASSERT_EQ(0, ::truncate(path.c_str(), PageAt(spare)));
    // Reopens the set and registers both the main id and the companion id. The companion must be
    // registered for list operations to find it.
    const auto open = [&] {
        set_ = Set(path, 1);
        ASSERT_EQ(0, RegisterIndexId(IndexIdClass(1), 1, set_));
        ASSERT_EQ(0, RegisterIndexId(IndexIdClass(1 + kFirstOverflowId), 1 + kFirstOverflowId, set_));
        ASSERT_EQ(0, LoadIndexDesc(1, &d));
    };
    open();
    ASSERT_EQ(spare, Rec(set_)->alloc.freeHead);
    const auto entries = WalkMode(d, 0, +1);
    const auto members = Members(1);
    ASSERT_EQ(16u, entries.size());
    ASSERT_EQ(16u, members.size());

    // Each of the five attempts fails. The walks, both counts and the stored companion count show
    // that the list of one made before the tree insert was taken back each time.
    for (int i = 16; i < 21; i++)
        EXPECT_EQ(kIndexReadFailed, Insert(d, key(i), record(i))) << i;
    EXPECT_EQ(16u, d.entryCount);
    EXPECT_TRUE(entries == WalkMode(d, 0, +1));
    EXPECT_EQ(members, Members(1));
    EXPECT_EQ(16u, OverflowListIndex.entryCount);
    IndexDesc comp;
    ASSERT_EQ(0, LoadIndexDesc(1 + kFirstOverflowId, &comp));
    EXPECT_EQ(16u, comp.entryCount);

    // The file mended (its cut page back): the next insert makes list 17.
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    // Appends the cut page's original bytes back onto the file.
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(path) + whole.substr(static_cast<size_t>(PageAt(spare)))));
    open();
    // The failed attempts used up no number: the companion's last list is still 16, so this insert
    // gets list 17.
    ASSERT_EQ(0, Insert(d, key(16), record(16)));
    auto grown = members;
    grown.push_back({17, Rec6(record(16))});
    EXPECT_EQ(grown, Members(1));
    EXPECT_EQ(17u, d.entryCount);
    const auto after = WalkMode(d, 0, +1);
    ASSERT_EQ(17u, after.size());
    EXPECT_EQ(Ref(1, 17), after[16].data);
    EXPECT_EQ(2, CheckTree(d));
}

TEST_F(OvfList, RemovingARecordTwiceLeavesTheOtherKey)
{
    IndexDesc d = DefineLists(1, kIndexUnique | kIndexMultiValued);
    const IndexKey k = TextKey("k"), k2 = TextKey("m");
    const IndexData r1 = RecordData(1), r2 = RecordData(2), r5 = RecordData(5), r6 = RecordData(6);
    ASSERT_EQ(0, Insert(d, k, r1));
    ASSERT_EQ(0, Insert(d, k, r2));
    ASSERT_EQ(0, Insert(d, k2, r5));
    // After r2 is removed, k's entry is r1's plain RecordId again.
    ASSERT_EQ(0, Delete(d, k, r2));
    // The list fell back to r1: removing r2 again must not take r1's key.
    EXPECT_EQ(kIndexNotFound, Delete(d, k, r2));
    // A delete whose record differs from a plain entry's record gives kIndexNotFound. Here k2
    // holds r5 and the delete asks for r6.
    EXPECT_EQ(kIndexNotFound, Delete(d, k2, r6));
    const std::vector<Step> left = {{KeyBytes(d, k), Plain(r1), ""}, {KeyBytes(d, k2), Plain(r5), ""}};
    EXPECT_TRUE(left == WalkMode(d, 1, +1));
    EXPECT_EQ(2u, d.entryCount);
    IndexKey fk = k;
    IndexData v = {};
    ASSERT_EQ(0, IndexFind(&d, &v, &fk, 0));
    EXPECT_EQ(Plain(r1), DataBytes(d, v));
}

TEST_F(OvfList, EveryIndexKeepsItsListsInItsOwnCompanion)
{
    IndexDesc a = DefineLists(1, kIndexUnique | kIndexMultiValued);
    IndexDesc b = DefineLists(2, kIndexUnique | kIndexMultiValued);
    // OverflowListIndex holds one companion at a time, the one loaded last.
    ASSERT_EQ(2 + kFirstOverflowId, OverflowListIndex.id);  // b was loaded last
    const IndexKey k = TextKey("k");
    const IndexData r1 = RecordData(1), r2 = RecordData(2), r3 = RecordData(3);
    // Inserting into a switches the loaded companion to a's own.
    ASSERT_EQ(0, Insert(a, k, r1));
    ASSERT_EQ(0, Insert(a, k, r2));
    EXPECT_EQ(1 + kFirstOverflowId, OverflowListIndex.id);
    // b's companion numbers its lists independently, so b's first list is also list 1.
    for (const IndexData &r : {r3, r2, r1})
        ASSERT_EQ(0, Insert(b, k, r));
    ASSERT_EQ(0, Insert(a, k, r3));
    using M = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}, {1, Rec6(r3)}}), Members(1));
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}, {1, Rec6(r3)}}), Members(2));
    // Walks of both, in turn, each from its own companion.
    const std::vector<Step> all = {{KeyBytes(a, k), Plain(r1), ""}, {KeyBytes(a, k), Plain(r2), ""},
                                   {KeyBytes(a, k), Plain(r3), ""}};
    // The walks alternate between b and a. Each must read members from its own companion, even
    // though the other was loaded in between.
    EXPECT_TRUE(all == WalkMode(b, 1, +1));
    EXPECT_TRUE(all == WalkMode(a, 1, -1));
    // Each delete removes a member only from its own index's list: b loses r2 and a loses r3.
    ASSERT_EQ(0, Delete(b, k, r2));
    ASSERT_EQ(0, Delete(a, k, r3));
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r2)}}), Members(1));
    EXPECT_EQ((M{{1, Rec6(r1)}, {1, Rec6(r3)}}), Members(2));
}

}  // namespace
