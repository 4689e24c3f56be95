/*
 * Drives inserts into the index through the fixture's descriptors and checks the pages byte for
 * byte. It covers how fixed-size and variable-size pages fill and where they split, which inserts
 * are refused, how long keys are cut, how working copies of a descriptor and of the catalogue stay
 * in step, that every key type walks in order, and the limit on the number of levels. Each test
 * defines its own index id and inserts through IndexInsert. It then reads pages back with Page,
 * PageCount, PageFree and EntryAt, or walks and checks the whole tree with Walk and CheckTree.
 */
#include "btree_fixture.h"

#include "ndx/it_page.h"

namespace {

using BtreeInsert = BtreeTest;

// Gives 127 characters, which with their terminator make a 128-byte key; with the 3 bytes before
// the key and 6 of record data, that is the 137-byte entry the variable-page test counts.
std::string Text127(int i)
{
    // Distinct first characters keep the keys in insertion order.
    return std::string(1, static_cast<char>(0x41 + i)) + std::string(126, 'x');
}

TEST_F(BtreeInsert, FixedPageFillsWith185AndSplitsInTheMiddle)
{
    // A fixed entry is 3 bytes before the key, 2 of key and 6 of record data, so 11; the key is
    // read at e + 3 and the data at e + 5 below.
    IndexDesc d = Define(1, kIndexUnique, KEY_I16, KEY_RECORD_ID);
    ASSERT_EQ(11u, d.fixedEntrySize);
    // 185 entries of 11 bytes take 2035 of the 2040-byte area, leaving the 5 free bytes checked
    // next, since fixed pages keep no slots.
    for (int key = 1; key <= 185; key++) {
        IndexKey k = I16Key(key);
        IndexData v = RecordData(static_cast<uint32_t>(key));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << key;
    }
    const uint32_t first = d.root;
    {
        PageHandle h = Page(d, first);
        EXPECT_EQ(185, PageCount(h.page));
        EXPECT_EQ(5, PageFree(h.page));
        // p0 is 0 while this page is the only one; after the split the new root's p0 names it.
        EXPECT_EQ(0u, PageP0(h.page));
    }
    IndexKey k = I16Key(186);
    IndexData v = RecordData(186);
    // The 186th entry overflows the page: the middle entry, key 93, goes up into a new root, the
    // first page keeps keys 1..92 and a new right page takes 94..186, so 92 + 1 + 93 = 186.
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    // The old root stays on as the left page, so the root number must change.
    EXPECT_NE(first, d.root);
    EXPECT_EQ(186u, d.entryCount);

    PageHandle root = Page(d, d.root);
    ASSERT_EQ(1, PageCount(root.page));
    // The new root holds only the raised entry: 2040 - 11 = 2029 bytes free.
    EXPECT_EQ(2040 - 11, PageFree(root.page));
    EXPECT_EQ(first, PageP0(root.page));
    const uint8_t *e = EntryAt(&d, root.page, 0);
    EXPECT_EQ(93, LoadLe16(e + 3));
    EXPECT_EQ(93u, LoadLe24(e + 5));  // its data came up with it
    // The raised entry's child link names the right page, while the root's p0 names the left one.
    const uint32_t right = EntryChildAt(e);

    PageHandle left = Page(d, first);
    EXPECT_EQ(92, PageCount(left.page));
    // 92 entries of 11 bytes leave 2040 - 1012 = 1028 free; the right page, with 93, leaves 1017.
    EXPECT_EQ(1028, PageFree(left.page));
    EXPECT_EQ(1, LoadLe16(EntryAt(&d, left.page, 0) + 3));
    EXPECT_EQ(92, LoadLe16(EntryAt(&d, left.page, 91) + 3));
    PageHandle rp = Page(d, right);
    EXPECT_EQ(93, PageCount(rp.page));
    EXPECT_EQ(1017, PageFree(rp.page));
    EXPECT_EQ(94, LoadLe16(EntryAt(&d, rp.page, 0) + 3));
    EXPECT_EQ(186, LoadLe16(EntryAt(&d, rp.page, 92) + 3));
    // The gaps stay zeroed.
    const uint8_t *gap = PageArea(left.page) + 92 * 11;
    // The whole tail of the left page's area, past its 92nd entry, must read as zero once the
    // upper half has moved out.
    EXPECT_EQ(std::string(1028, '\0'), std::string(reinterpret_cast<const char *>(gap), 1028));
}

TEST_F(BtreeInsert, VariablePageSplitsByBytes)
{
    // Text keys give entries of varying length (fixedEntrySize 0), so each entry also takes a
    // 2-byte slot.
    IndexDesc d = Define(2, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    ASSERT_EQ(0u, d.fixedEntrySize);
    for (int i = 0; i < 14; i++) {
        IndexKey k = TextKey(Text127(i));
        IndexData v = RecordData(static_cast<uint32_t>(i));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << i;
    }
    const uint32_t first = d.root;
    {
        PageHandle h = Page(d, first);
        EXPECT_EQ(14, PageCount(h.page));
        // 14 entries of 137 bytes plus 14 slots of 2 bytes: 2040 - 1918 - 28 = 94 free.
        EXPECT_EQ(94, PageFree(h.page));
        // Entry 0 highest: 137 bytes below the end of the area.
        EXPECT_EQ(2040 - 137, SlotOffset(h.page, 0));
        // Entries are packed downward from the end of the area in slot order, entry 13 lowest at
        // 2040 - 1918.
        EXPECT_EQ(2040 - 14 * 137, SlotOffset(h.page, 13));
    }
    IndexKey k = TextKey(Text127(14));
    IndexData v = RecordData(14);
    // The 15th entry needs 139 bytes but only 94 are free, so the page splits by bytes: 7 entries
    // each side and the 8th, key 7, raised.
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));

    PageHandle root = Page(d, d.root);
    ASSERT_EQ(1, PageCount(root.page));
    // 2040 less one entry of 137 and its slot of 2.
    EXPECT_EQ(1901, PageFree(root.page));
    EXPECT_EQ(first, PageP0(root.page));
    EXPECT_EQ(2040 - 137, SlotOffset(root.page, 0));
    const uint8_t *e = EntryAt(&d, root.page, 0);
    EXPECT_EQ(Text127(7), std::string(reinterpret_cast<const char *>(e + 3)));
    PageHandle left = Page(d, first);
    PageHandle right = Page(d, EntryChildAt(e));
    for (PageHandle *h : {&left, &right}) {
        EXPECT_EQ(7, PageCount(h->page));
        // 7 entries of 139 bytes with their slots: 2040 - 973 = 1067 free, and each half starts
        // again at the top of its area.
        EXPECT_EQ(1067, PageFree(h->page));
        EXPECT_EQ(2040 - 137, SlotOffset(h->page, 0));
        EXPECT_EQ(1, IndexPageSound(&d, h->page));
    }
    EXPECT_EQ(Text127(0), std::string(reinterpret_cast<const char *>(EntryAt(&d, left.page, 0) + 3)));
    EXPECT_EQ(Text127(8), std::string(reinterpret_cast<const char *>(EntryAt(&d, right.page, 0) + 3)));
    EXPECT_EQ(Text127(14), std::string(reinterpret_cast<const char *>(EntryAt(&d, right.page, 6) + 3)));
}

TEST_F(BtreeInsert, InsertInPageMiddleAndSplitPositions)
{
    // Entries put in the middle of a page keep the area packed and the
    // slots falling; a split of 11 + 1 entries of 171 bytes goes 5 / 1 / 6
    // or 6 / 1 / 5 as the cumulative fill passes 50 %.
    IndexDesc d = Define(3, kIndexUnique, KEY_TEXT, 0x0A26);  // 38 data bytes
    // 3 + 128 + 38 = 169 bytes per entry, 171 with the slot.
    for (int i = 0; i < 11; i++) {
        // Multiplying by 7 modulo 11 visits each key 0..10 once, in the order 0, 7, 3, 10, 6, 2,
        // 9, 5, 1, 8, 4, so most inserts land between entries already stored.
        int at = (i * 7) % 11;
        IndexKey k = TextKey(Text127(at));
        IndexData v = RecordData(static_cast<uint32_t>(at));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << at;
    }
    {
        PageHandle h = Page(d, d.root);
        ASSERT_EQ(11, PageCount(h.page));
        EXPECT_EQ(2040 - 11 * 171, PageFree(h.page));
        for (int i = 0; i < 11; i++) {
            // Whatever the insert order, entry i sits at 2040 - (i + 1) * 169, so an insert in the
            // middle moves the lower entries down to keep the area in key order.
            EXPECT_EQ(2040 - (i + 1) * 169, SlotOffset(h.page, i));
            EXPECT_EQ(Text127(i), std::string(reinterpret_cast<const char *>(EntryAt(&d, h.page, i) + 3)));
        }
    }
    IndexKey k = TextKey(Text127(11));
    IndexData v = RecordData(11);
    // Twelve entries of 171 bytes (2052) exceed the 2040-byte area, so this insert splits.
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    PageHandle root = Page(d, d.root);
    const uint8_t *e = EntryAt(&d, root.page, 0);
    // Cumulative fill of entries 0..5: (6 * 169 + 10) * 100 / 2040 = 50.
    EXPECT_EQ(Text127(6), std::string(reinterpret_cast<const char *>(e + 3)));
    PageHandle left = Page(d, PageP0(root.page));
    PageHandle right = Page(d, EntryChildAt(e));
    // Keys 0..5 stay left and 7..11 go right: 6 + 1 + 5 = 12.
    EXPECT_EQ(6, PageCount(left.page));
    EXPECT_EQ(5, PageCount(right.page));
    // 2040 - 1026 = 1014 free on the left and 2040 - 855 = 1185 on the right.
    EXPECT_EQ(2040 - 6 * 171, PageFree(left.page));
    EXPECT_EQ(2040 - 5 * 171, PageFree(right.page));
}

TEST_F(BtreeInsert, RefusalsAndDuplicates)
{
    IndexDesc u = Define(4, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    IndexKey k = TextKey("kulcs");
    IndexData r1 = RecordData(1), r2 = RecordData(2);
    ASSERT_EQ(0, IndexInsert(&u, &r1, &k));
    // A unique index refuses a second entry with the same key even when its data differs, and the
    // count stays at 1.
    EXPECT_EQ(kIndexDuplicateKey, IndexInsert(&u, &r2, &k));
    EXPECT_EQ(1u, u.entryCount);

    IndexDesc n = Define(5, 0, KEY_TEXT, KEY_RECORD_ID);
    ASSERT_EQ(0, IndexInsert(&n, &r1, &k));
    // Without kIndexUnique the same key with other data is a second entry; only a pair with equal
    // key and equal data is refused.
    EXPECT_EQ(0, IndexInsert(&n, &r2, &k));
    EXPECT_EQ(kIndexDuplicateEntry, IndexInsert(&n, &r1, &k));
    EXPECT_EQ(2u, n.entryCount);
    std::vector<Item> all = Walk(n, +1);
    ASSERT_EQ(2u, all.size());
    // Equal keys are ordered by their data, record 1 before record 2.
    EXPECT_EQ(DataBytes(n, r1), all[0].data);
    EXPECT_EQ(DataBytes(n, r2), all[1].data);

    // An empty text key is not stored and makes no page.
    IndexDesc e = Define(6, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    IndexKey empty = TextKey("");
    EXPECT_EQ(0, IndexInsert(&e, &r1, &empty));
    EXPECT_EQ(0u, e.root);
    EXPECT_EQ(0u, e.entryCount);

    // 127 characters with 40 bytes of data: 173 bytes with the slot.
    IndexDesc big = Define(7, kIndexUnique, KEY_TEXT, 0x0A28);
    IndexKey longKey = TextKey(Text127(0));
    IndexData data40 = RecordData(1);
    // 3 + 128 + 40 = 171 bytes, 173 with the slot; it is refused before any page is made, so the
    // root stays 0.
    EXPECT_EQ(kIndexNoRoom, IndexInsert(&big, &data40, &longKey));
    EXPECT_EQ(0u, big.root);
    // 170 bytes (172 with the slot) are refused as well.
    IndexDesc big2 = Define(8, kIndexUnique, KEY_TEXT, 0x0A27);
    EXPECT_EQ(kIndexNoRoom, IndexInsert(&big2, &data40, &longKey));
    // The longest entry that fits: 171 bytes with its slot.
    IndexDesc fits = Define(9, kIndexUnique, KEY_TEXT, 0x0A26);
    // 38 data bytes give the 169-byte entry, 171 with its slot, and that one is taken.
    EXPECT_EQ(0, IndexInsert(&fits, &data40, &longKey));
}

TEST_F(BtreeInsert, SuffixIndexOneEntryPerKeyAndSuffix)
{
    IndexDesc d = Define(10, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID);
    IndexData v = RecordData(1);
    // Same text, suffixes differing only in their first byte; b goes in first.
    IndexKey a = TextKey("alma", std::string("\x01\x00\x00\x30\x01\x00", 6));
    IndexKey b = TextKey("alma", std::string("\x02\x00\x00\x30\x01\x00", 6));
    ASSERT_EQ(0, IndexInsert(&d, &v, &b));
    ASSERT_EQ(0, IndexInsert(&d, &v, &a));
    // In a suffix index, key and suffix together decide what counts as a duplicate, so the same
    // pair is refused whatever the data.
    EXPECT_EQ(kIndexDuplicateEntry, IndexInsert(&d, &v, &a));
    std::vector<Item> all = Walk(d, +1);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(KeyBytes(d, a), all[0].key);  // ordered by the suffix
    EXPECT_EQ(KeyBytes(d, b), all[1].key);
    // 4 letters, a terminator and 6 suffix bytes: 11.
    EXPECT_EQ(11u, all[0].key.size());
}

TEST_F(BtreeInsert, LongKeysAreCutLikePrepareIndexKey)
{
    IndexDesc d = Define(11, kIndexUnique, KEY_TEXT, KEY_RECORD_ID);
    IndexKey k = {};
    std::memset(k.bytes, 'q', sizeof k.bytes);  // unterminated: 128 characters
    IndexData v = RecordData(5);
    // The insert cuts it to 127 characters and a terminator, the 128 bytes the walk returns.
    ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    std::vector<Item> all = Walk(d, +1);
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(std::string(127, 'q') + std::string(1, '\0'), all[0].key);
    // The same text of any longer length finds it.
    IndexKey again = {};
    std::memset(again.bytes, 'q', 127);
    IndexData found = {};
    EXPECT_EQ(0, IndexFind(&d, &found, &again, 1));
    EXPECT_EQ(5u, LoadLe24(found.bytes));

    IndexDesc s = Define(12, kIndexRecordSuffix, KEY_TEXT, KEY_RECORD_ID);
    IndexKey sk = {};
    // 122 characters, then the zero left by the initializer, then the suffix from offset 123.
    std::memset(sk.bytes, 'r', 122);
    std::memcpy(sk.bytes + 123, "\x07\x00\x00", 3);
    ASSERT_EQ(0, IndexInsert(&s, &v, &sk));
    all = Walk(s, +1);
    ASSERT_EQ(1u, all.size());
    // The text is cut to 121 characters so that text, terminator and 6 suffix bytes make 121 + 1 +
    // 6 = 128 bytes.
    EXPECT_EQ(std::string(121, 'r') + std::string("\0\x07\0\0\0\0\0", 7), all[0].key);
}

TEST_F(BtreeInsert, DescriptorReachesTheCatalogueAndCopiesStayInStep)
{
    IndexDesc a = Define(20, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    IndexDesc b;
    // b is a second working copy loaded by id, while a is the copy Define returned.
    ASSERT_EQ(0, LoadIndexDesc(20, &b));
    // Two working copies insert in turn; each takes the other's splits.
    for (uint32_t i = 0; i < 2000; i++) {
        // Even keys go through b and odd keys through a, so each copy's root and count must follow
        // splits made through the other.
        IndexDesc &d = (i % 2) ? a : b;
        IndexKey k = U32Key(i);
        IndexData v = RecordData(i);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << i;
    }
    IndexDesc c;
    ASSERT_EQ(0, LoadIndexDesc(20, &c));
    EXPECT_EQ(2000u, c.entryCount);
    EXPECT_EQ(a.root, c.root);
    EXPECT_EQ(b.root, c.root);
    uint64_t n = 0;
    // CheckTree returns the depth and counts entries into n; 2000 entries do not fit one page, so
    // the depth is at least 2.
    EXPECT_GE(CheckTree(c, &n), 2);
    EXPECT_EQ(2000u, n);
    EXPECT_EQ(2000u, Walk(c, +1).size());

    // After closing and reopening the file the descriptor is still there.
    ASSERT_EQ(0, CloseAllIndexSets());
    // Reopening the set file and registering id 20 against it lets LoadIndexDesc read the
    // descriptor stored in the file.
    set_ = Set(dir_.file("bt.ndx"), 1);
    ASSERT_EQ(0, RegisterIndexId(0, 20, set_));
    IndexDesc r;
    ASSERT_EQ(0, LoadIndexDesc(20, &r));
    EXPECT_EQ(2000u, r.entryCount);
    EXPECT_EQ(2000u, Walk(r, -1).size());
}

TEST_F(BtreeInsert, CatalogueCopyHandsItsRootToTheSet)
{
    IndexDesc *cat = nullptr;
    // cat points at the set's own catalogue descriptor, and copy is a separate working copy of it.
    ASSERT_EQ(0, GetCatalogueDesc(set_, 0, &cat));
    IndexDesc copy;
    ASSERT_EQ(0, LoadIndexDesc(cat->id, &copy));
    for (int id = 1; id <= 300; id++) {
        IndexDesc d;
        d.id = static_cast<int16_t>(id);
        d.keyType = KEY_U32;
        d.dataType = KEY_RECORD_ID;
        d.setNumber = set_;
        IndexKey k = I16Key(id);
        IndexData v = {};
        // Each entry's data is a descriptor for ids 1..300, stored by StoreCatalogueData and keyed
        // by its id.
        StoreCatalogueData(&d, v.bytes);
        // Odd ids go through copy and even ids through cat directly.
        IndexDesc &target = (id % 2) ? copy : *cat;
        ASSERT_EQ(0, IndexInsert(&target, &v, &k)) << id;
    }
    // The count in cat includes the 150 inserts made through copy, and both end with the same
    // root.
    EXPECT_EQ(300u, cat->entryCount);
    EXPECT_EQ(cat->root, copy.root);
    EXPECT_GE(CheckTree(*cat), 2);
    EXPECT_EQ(300u, Walk(*cat, +1).size());
}

TEST_F(BtreeInsert, EveryKeyTypeKeepsItsOrder)
{
    struct TypeCase {
        uint16_t type;
        std::vector<std::string> ascending;  // stored key bytes in order
    };
    // Values are little-endian and compare by value, not byte by byte: the signed 8-bit list runs
    // -128, -1, 0, 127, and each wrapped key lies less than 2^31 above the one before it, modulo
    // 2^32.
    const std::vector<TypeCase> cases = {
        {KEY_I8, {"\x80", "\xFF", std::string(1, '\0'), "\x7F"}},
        {KEY_U8, {std::string(1, '\0'), "\x7F", "\x80", "\xFF"}},
        {KEY_I16, {std::string("\x00\x80", 2), std::string("\xFF\xFF", 2), std::string("\x01\x00", 2)}},
        {KEY_U16, {std::string("\x01\x00", 2), std::string("\xFF\x7F", 2), std::string("\xFF\xFF", 2)}},
        {KEY_U32, {std::string("\x01\0\0\0", 4), std::string("\x02\0\0\x80", 4), std::string("\xFF\xFF\xFF\xFF", 4)}},
        {KEY_DAY, {std::string("\x01\0\0\0", 4), std::string("\x02\0\0\x80", 4)}},
        {KEY_WRAPPED32, {std::string("\x02\0\0\x80", 4), std::string("\x01\0\0\0", 4), std::string("\x05\0\0\0", 4)}},
        {KEY_RECORD_ID, {std::string("\x05\0\0\x30\x00\x01", 6), std::string("\x05\0\0\x30\x01\x00", 6),
                         std::string("\x01\0\0\x31\x00\x00", 6)}},
        {0x4203, {std::string("ab\0", 3), std::string("ab\x01", 3), std::string("b\0\0", 3)}},
    };
    // One id per case from 30 on; the unordered index takes the next one.
    int id = 30;
    for (const TypeCase &c : cases) {
        IndexDesc d = Define(id++, kIndexUnique, c.type, KEY_RECORD_ID);
        // Inserting in reverse of the listed order means the walk can only match if the index
        // orders the keys itself.
        for (size_t i = c.ascending.size(); i-- > 0;) {
            IndexKey k = {};
            std::memcpy(k.bytes, c.ascending[i].data(), c.ascending[i].size());
            IndexData v = RecordData(static_cast<uint32_t>(i));
            ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << std::hex << c.type << " " << i;
        }
        std::vector<Item> all = Walk(d, +1);
        ASSERT_EQ(c.ascending.size(), all.size()) << std::hex << c.type;
        for (size_t i = 0; i < all.size(); i++)
            EXPECT_EQ(c.ascending[i], all[i].key) << std::hex << c.type << " " << i;
        for (size_t i = 0; i < c.ascending.size(); i++) {
            IndexKey k = {};
            std::memcpy(k.bytes, c.ascending[i].data(), c.ascending[i].size());
            IndexData v = {};
            // Each stored key must also be found again by its own bytes.
            EXPECT_EQ(0, IndexFind(&d, &v, &k, 1)) << std::hex << c.type << " " << i;
        }
    }
    // 0x0704 keys are stored but never found.
    IndexDesc u = Define(id, 0, KEY_UNORDERED32, KEY_RECORD_ID);
    IndexKey k = U32Key(7);
    IndexData v = RecordData(7);
    ASSERT_EQ(0, IndexInsert(&u, &v, &k));
    IndexData out = {};
    // The insert succeeds, yet the find reports not found.
    EXPECT_EQ(kIndexNotFound, IndexFind(&u, &out, &k, 1));
}

}  // namespace

namespace {

// A path of `levels` pages linked through p0, each holding `full` entries of
// 171 bytes: the shape that an insert below every key walks.
uint32_t BuildChain(IndexDesc &d, int levels, int full, std::vector<uint32_t> *pages)
{
    // below carries the page made on the previous pass; it is 0 for the first page, which becomes
    // the leaf.
    uint32_t below = 0;
    for (int lv = 0; lv < levels; lv++) {
        PageHandle h;
        uint32_t pg = 0;
        // pg starts at 0 and receives the number of the page handed out.
        EXPECT_EQ(0, GetIndexPage(&d, &pg, &h, nullptr, nullptr, 1));
        for (int i = 0; i < full; i++) {
            // The same keys, "Ba", "Bb" and on, each padded to 127 characters, go into every
            // level, so any key below "Ba" descends through p0 at each level.
            IndexKey k = BtreeTest::TextKey("B" + std::string(1, static_cast<char>('a' + i)) + std::string(125, 'z'));
            IndexData v = {};
            IndexEntryBuf e;
            EXPECT_EQ(0, BuildIndexEntry(&d, &e, &k, &v, 0, 0));
            EXPECT_EQ(171, e.length);
            EXPECT_EQ(0, InsertInPage(&d, h.page, nullptr, i, &e));
        }
        // Each page's p0 points at the page built before it, chaining the root down to the first
        // page.
        SetPageP0(h.page, below);
        MarkPageDirty(h, &d);
        below = pg;
        pages->push_back(pg);
    }
    // The last page built is the root, so pages runs from leaf to root.
    d.root = below;
    d.entryCount = static_cast<uint32_t>(levels * full);
    EXPECT_EQ(0, StoreIndexDesc(&d));
    return below;
}

std::string PageBytes(const IndexDesc &d, uint32_t p)
{
    PageHandle h;
    EXPECT_EQ(0, GetIndexPage(&d, &p, &h, nullptr, nullptr, 0));
    // The whole page body is copied so that a refused insert can be shown to have written nothing.
    return std::string(reinterpret_cast<const char *>(h.page), kIndexPageBody);
}

}  // namespace

TEST_F(BtreeInsert, SixteenLevelsAtMost)
{
    IndexDesc d = Define(40, kIndexUnique, KEY_TEXT, 0x0A26);
    std::vector<uint32_t> pages;
    // kMaxTreeLevels levels of 11 entries; the stored count of 176 checked below shows that is 16
    // levels.
    BuildChain(d, kMaxTreeLevels, 11, &pages);
    std::vector<std::string> before;
    for (uint32_t p : pages)
        before.push_back(PageBytes(d, p));
    // "A" sorts below every "B" key, so its descent follows p0 down to the leaf, and every page it
    // passes is full.
    IndexKey low = TextKey("A" + std::string(126, 'z'));  // 171 bytes as well
    IndexData v = {};
    // Every page on the path is full: the root would split into a 17th
    // level.  Refused before anything is written.
    EXPECT_EQ(kIndexNoRoom, IndexInsert(&d, &v, &low));
    for (size_t i = 0; i < pages.size(); i++)
        EXPECT_EQ(before[i], PageBytes(d, pages[i])) << "page " << pages[i];
    IndexDesc stored;
    ASSERT_EQ(0, LoadIndexDesc(40, &stored));
    EXPECT_EQ(176u, stored.entryCount);
    EXPECT_EQ(pages.back(), stored.root);
    // The path can still be searched to its leaf.
    IndexKey probe = TextKey("Baa");
    // "Baa" sorts below "Ba" followed by z's, so it reaches the leaf without a match.
    EXPECT_EQ(kIndexNotFound, IndexSearch(&d, &v, &probe, 0));
    EXPECT_EQ(0u, d.depth);  // below every key: reset

    // With room in the leaf the same insert goes in at level 16.
    IndexDesc e = Define(41, kIndexUnique, KEY_TEXT, 0x0A26);
    std::vector<uint32_t> pages2;
    BuildChain(e, kMaxTreeLevels, 11, &pages2);
    {
        PageHandle h;
        // pages2.front() is the leaf; dropping its last entry and zeroing the freed 171 bytes
        // makes room for exactly one.
        uint32_t leaf = pages2.front();
        ASSERT_EQ(0, GetIndexPage(&e, &leaf, &h, nullptr, nullptr, 0));
        SetPageCount(h.page, 10);
        SetPageFree(h.page, static_cast<uint16_t>(PageFree(h.page) + 171));
        ClearPageGap(&e, h.page);
        MarkPageDirty(h, &e);
    }
    EXPECT_EQ(0, IndexInsert(&e, &v, &low));
    ASSERT_EQ(0, IndexFind(&e, &v, &low, 1));
    // The find records a depth of 16, the full path from root to leaf.
    EXPECT_EQ(16u, e.depth);
    // A level splitting below the root is still fine: the leaf splits into
    // the 15th level's page, which has room.
    IndexDesc f = Define(42, kIndexUnique, KEY_TEXT, 0x0A26);
    std::vector<uint32_t> pages3;
    BuildChain(f, kMaxTreeLevels, 11, &pages3);
    {
        PageHandle h;
        // pages3[1] is the page directly above the leaf, so the leaf's split raises its middle
        // entry into a page with room and goes no higher.
        uint32_t mid = pages3[1];
        ASSERT_EQ(0, GetIndexPage(&f, &mid, &h, nullptr, nullptr, 0));
        SetPageCount(h.page, 10);
        SetPageFree(h.page, static_cast<uint16_t>(PageFree(h.page) + 171));
        ClearPageGap(&f, h.page);
        MarkPageDirty(h, &f);
    }
    EXPECT_EQ(0, IndexInsert(&f, &v, &low));

    // Seventeen levels: the descent stops at the limit (a damaged tree).
    IndexDesc g = Define(43, kIndexUnique, KEY_TEXT, 0x0A26);
    std::vector<uint32_t> pages4;
    // 17 levels of 2 entries each.
    BuildChain(g, kMaxTreeLevels + 1, 2, &pages4);
    // The insert ends with kIndexNoPage, while the search reports not found.
    EXPECT_EQ(kIndexNoPage, IndexInsert(&g, &v, &low));
    EXPECT_EQ(kIndexNotFound, IndexSearch(&g, &v, &low, 0));
}
