// Page primitives of the delete: entry sizes and children, removing an
// entry, copying one out, moving runs of entries between pages, releasing
// a page.  Results are compared byte for byte with pages built directly
// from the expected entries.
#include "del_fixture.h"

namespace {

using DelPage = DelTest;

// Returns the n elements of v that start at index from, so from + n must not pass v.size(); for
// example Cut({a,b,c,d}, 1, 2) gives {b,c}.
template <typename T>
std::vector<T> Cut(const std::vector<T> &v, size_t from, size_t n)
{
    return std::vector<T>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}
// Appends b to a copy of a. The tests chain it to build the entry order a page should have after a
// move.
template <typename T>
std::vector<T> Join(std::vector<T> a, const std::vector<T> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parameter picks the page layout. false gives KEY_U32 keys with a fixed entry size, and true
// gives KEY_TEXT keys of varying length, so every test here runs on both layouts.
class DelPageLayout : public DelTest, public ::testing::WithParamInterface<bool> {
protected:
    // Entries of both layouts: u32 keys (fixed, 13 bytes) and text keys of
    // varying length (variable), each with a distinct child.
    static std::vector<Ent> Entries(bool text, int n, int base = 0)
    {
        std::vector<Ent> v;
        for (int i = 0; i < n; i++) {
            const int k = base + i;
            Ent e;
            if (text) {
                std::string digits = std::to_string(k);
                // The zero padding to four digits keeps text order equal to numeric order for k
                // below 10000. After it come k % 37 copies of one letter, so k = 40 gives "0040"
                // plus three 'o' ('a' + 40 % 26 = 'o').
                digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
                e.key = TextKey(digits + std::string(static_cast<size_t>(k % 37), static_cast<char>('a' + k % 26)));
            } else {
                e.key = U32Key(static_cast<uint32_t>(k));
            }
            // The data is k + 1 and the child is 1000 + k. A child value returned from the page
            // therefore names its entry: the entry at index 4 has child 1004.
            e.data = RecordData(static_cast<uint32_t>(k + 1));
            e.child = static_cast<uint32_t>(1000 + k);
            v.push_back(e);
        }
        return v;
    }
    IndexDesc Desc() { return Define(1, 0, GetParam() ? KEY_TEXT : KEY_U32, KEY_RECORD_ID); }
};

TEST_P(DelPageLayout, EntrySizesAndChildren)
{
    IndexDesc d = Desc();
    const auto ents = Entries(GetParam(), 5);
    auto img = PageImage(d, 77, ents);
    uint8_t *page = img.data() + 1;
    // Each entry is rebuilt with child 0, yet its length must match the stored entry that has
    // child 1000 + i, so the child value does not change an entry's size.
    for (int i = 0; i < 5; i++) {
        IndexEntryBuf b;
        ASSERT_EQ(0, BuildIndexEntry(&d, &b, &ents[static_cast<size_t>(i)].key,
                                     &ents[static_cast<size_t>(i)].data, 0, 0));
        EXPECT_EQ(b.length, IndexEntrySize(&d, page, i)) << i;
    }
    // An index past the count or below zero gives size 0 rather than reading outside the entries.
    EXPECT_EQ(0, IndexEntrySize(&d, page, 5));
    EXPECT_EQ(0, IndexEntrySize(&d, page, -1));

    // Index -1 addresses p0, the leftmost child kept in the page header, and not an entry.
    SetEntryChild(&d, page, -1, 0x123456);
    EXPECT_EQ(0x123456u, PageP0(page));
    SetEntryChild(&d, page, 3, 0xABCDEF);
    EXPECT_EQ(0xABCDEFu, EntryChild(&d, page, 3));
    const std::string before = Bytes(page);
    SetEntryChild(&d, page, 5, 1);  // outside: nothing
    EXPECT_EQ(before, Bytes(page));
}

TEST_P(DelPageLayout, RemoveEntryAtLeavesThePageOfTheOthers)
{
    IndexDesc d = Desc();
    const auto ents = Entries(GetParam(), 9);
    // Removes the first, middle and last of nine entries. The return value is the removed entry's
    // child. Because the whole body is compared, the page must also match a fresh page of the
    // other eight in its free area, so the hole must be closed and the freed bytes left zero.
    for (int i : {0, 4, 8}) {
        auto img = PageImage(d, 5, ents);
        uint8_t *page = img.data() + 1;
        EXPECT_EQ(1000u + static_cast<uint32_t>(i), RemoveEntryAt(&d, page, i));
        auto rest = ents;
        rest.erase(rest.begin() + i);
        EXPECT_EQ(Bytes(PageImage(d, 5, rest)), Bytes(page)) << "removing " << i;
    }
    auto img = PageImage(d, 5, ents);
    const std::string before = Bytes(img);
    // Indexes below zero or at the count return child 0 and leave every byte of the page as it
    // was.
    EXPECT_EQ(0u, RemoveEntryAt(&d, img.data() + 1, -1));
    EXPECT_EQ(0u, RemoveEntryAt(&d, img.data() + 1, 9));
    EXPECT_EQ(before, Bytes(img));
    // The last entry goes: an empty page with its p0.
    auto one = PageImage(d, 5, Cut(ents, 0, 1));
    // Removing the only entry leaves a page equal to an empty page built with the same p0 of 5.
    EXPECT_EQ(1000u, RemoveEntryAt(&d, one.data() + 1, 0));
    EXPECT_EQ(Bytes(PageImage(d, 5, {})), Bytes(one));
}

TEST_P(DelPageLayout, EntryToBufferGivesTheBuiltEntry)
{
    IndexDesc d = Desc();
    const auto ents = Entries(GetParam(), 6);
    auto img = PageImage(d, 0, ents);
    for (int i = 0; i < 6; i++) {
        IndexEntryBuf want, got;
        ASSERT_EQ(0, BuildIndexEntry(&d, &want, &ents[static_cast<size_t>(i)].key,
                                     &ents[static_cast<size_t>(i)].data, ents[static_cast<size_t>(i)].child, 0));
        // Copying out returns 1 for a valid index and 0 for index 6, one past the count.
        ASSERT_EQ(1, EntryToBuffer(&d, &got, img.data() + 1, i));
        ASSERT_EQ(want.length, got.length);
        // In the variable layout the last two bytes of the built entry are left out of the
        // comparison. The fixed layout compares the entry's full length.
        const int bytes = d.fixedEntrySize ? want.length : want.length - 2;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(want.bytes), static_cast<size_t>(bytes)),
                  std::string(reinterpret_cast<char *>(got.bytes), static_cast<size_t>(bytes)));
    }
    IndexEntryBuf b;
    EXPECT_EQ(0, EntryToBuffer(&d, &b, img.data() + 1, 6));
}

TEST_P(DelPageLayout, MoveEntriesKeepsOrderOnBothSides)
{
    IndexDesc d = Desc();
    // Target entries 100.., source entries 0.. (orders do not matter here:
    // the pages are compared with pages built in the expected order).
    const auto tgt = Entries(GetParam(), 6, 100);
    const auto src = Entries(GetParam(), 7, 0);
    // targetIndex is the position in the target where the run lands, and first and n give the run
    // taken from the source. The cases put the run at the start, at the end, in the middle, move
    // the whole source to either end, move the single last entry, and move an empty run, which
    // still returns 1.
    struct Case {
        int targetIndex, first, n;
    } cases[] = {{0, 0, 3}, {6, 4, 3}, {3, 2, 2}, {0, 0, 7}, {6, 0, 7}, {2, 6, 1}, {4, 3, 0}};
    for (const Case &c : cases) {
        auto t = PageImage(d, 11, tgt);
        auto s = PageImage(d, 22, src);
        ASSERT_EQ(1, MoveEntries(&d, t.data() + 1, s.data() + 1, c.targetIndex, c.first, c.n));
        const auto moved = Cut(src, static_cast<size_t>(c.first), static_cast<size_t>(c.n));
        // The expected target is its first targetIndex entries, then the moved run, then its other
        // entries. For {3, 2, 2} that is tgt[0..2], src[2], src[3], tgt[3..5].
        const auto wantT = Join(Join(Cut(tgt, 0, static_cast<size_t>(c.targetIndex)), moved),
                                Cut(tgt, static_cast<size_t>(c.targetIndex), tgt.size() - static_cast<size_t>(c.targetIndex)));
        const auto wantS = Join(Cut(src, 0, static_cast<size_t>(c.first)),
                                Cut(src, static_cast<size_t>(c.first + c.n), src.size() - static_cast<size_t>(c.first + c.n)));
        EXPECT_EQ(Bytes(PageImage(d, 11, wantT)), Bytes(t)) << c.targetIndex << "/" << c.first << "/" << c.n;
        EXPECT_EQ(Bytes(PageImage(d, 22, wantS)), Bytes(s)) << c.targetIndex << "/" << c.first << "/" << c.n;
    }
    // Refused moves change nothing.
    struct Bad {
        int targetIndex, first, n;
    } bad[] = {{7, 0, 1}, {-1, 0, 1}, {0, 5, 3}, {0, -1, 2}, {0, 0, -1}};
    for (const Bad &c : bad) {
        auto t = PageImage(d, 11, tgt);
        auto s = PageImage(d, 22, src);
        const std::string tb = Bytes(t), sb = Bytes(s);
        EXPECT_EQ(0, MoveEntries(&d, t.data() + 1, s.data() + 1, c.targetIndex, c.first, c.n));
        EXPECT_EQ(tb, Bytes(t));
        EXPECT_EQ(sb, Bytes(s));
    }
}

TEST_P(DelPageLayout, MoveEntriesRefusesWhatDoesNotFit)
{
    IndexDesc d = Desc();
    const auto src = Entries(GetParam(), 2, 10);
    auto s = PageImage(d, 0, src);
    const int one = IndexEntrySize(&d, s.data() + 1, 0);
    const int two = one + IndexEntrySize(&d, s.data() + 1, 1);
    // A target with room for the first source entry but not for both.
    std::vector<Ent> tgt;
    // Adds one target entry at a time until free space falls below the two source entries. Text
    // entries differ in size, so the last entry added may also leave less room than the first
    // source entry alone needs. That is why the single move further down only expects success when
    // it is computed to fit.
    for (int k = 1000; PageFree(PageImage(d, 0, tgt).data() + 1) >= two; k++)
        tgt = Join(tgt, Entries(GetParam(), 1, k));
    auto t = PageImage(d, 0, tgt);
    ASSERT_LT(PageFree(t.data() + 1), two);
    const std::string tb = Bytes(t), sb = Bytes(s);
    // The two-entry move is all or nothing. A refusal leaves both pages byte for byte unchanged,
    // with no partial move of the first entry.
    EXPECT_EQ(0, MoveEntries(&d, t.data() + 1, s.data() + 1, 0, 0, 2));
    EXPECT_EQ(tb, Bytes(t));
    EXPECT_EQ(sb, Bytes(s));
    const int fits = one <= PageFree(t.data() + 1) ? 1 : 0;
    EXPECT_EQ(fits, MoveEntries(&d, t.data() + 1, s.data() + 1, 0, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DelPageLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Variable" : "Fixed"; });

TEST_F(DelPage, MoveEntriesStopsAt204Entries)
{
    // One-byte keys and data: 5-byte entries, so bytes alone would let a
    // page hold 408.
    IndexDesc d = Define(2, 0, KEY_U8, KEY_U8);
    ASSERT_EQ(5u, d.fixedEntrySize);
    std::vector<Ent> tgt, src;
    for (int i = 0; i < 200; i++) {
        Ent e = {};
        e.key.bytes[0] = static_cast<uint8_t>(i);
        tgt.push_back(e);
    }
    for (int i = 0; i < 5; i++)
        src.push_back(Ent{});
    auto t = PageImage(d, 0, tgt);
    auto s = PageImage(d, 0, src);
    // 200 entries plus 5 makes 205, which is past the limit of 204, so the move is refused
    // although the bytes would fit. Moving 4 reaches exactly 204 and leaves one entry in the
    // source.
    EXPECT_EQ(0, MoveEntries(&d, t.data() + 1, s.data() + 1, 0, 0, 5));
    EXPECT_EQ(200, PageCount(t.data() + 1));
    EXPECT_EQ(1, MoveEntries(&d, t.data() + 1, s.data() + 1, 0, 0, 4));
    EXPECT_EQ(204, PageCount(t.data() + 1));
    EXPECT_EQ(1, PageCount(s.data() + 1));
}

TEST_F(DelPage, ReleasedPageHeadsTheFreeListAndComesBack)
{
    IndexDesc d = Define(3, kIndexUnique, KEY_U32, KEY_RECORD_ID);
    PageHandle a, b;
    const uint32_t pa = MakePage(d, 0, U32Range(1, 10));
    const uint32_t pb = MakePage(d, 0, U32Range(11, 20));
    IndexFileRec *rec = Rec(set_);
    const uint32_t pages = rec->alloc.pageCount;
    const uint32_t freeBefore = rec->alloc.freeCount;
    a = Page(d, pa);
    // A successful release also empties the handle, so it holds no page afterwards.
    ASSERT_EQ(0, ReleaseIndexPage(&d, &a));
    EXPECT_FALSE(a.Held());
    b = Page(d, pb);
    ASSERT_EQ(0, ReleaseIndexPage(&d, &b));
    // The page released last becomes the head, so the list runs pb then pa.
    EXPECT_EQ(pb, rec->alloc.freeHead);
    EXPECT_EQ(freeBefore + 2, rec->alloc.freeCount);
    // A freed page is no index page any more.
    PageHandle h;
    uint32_t pg = pa;
    // Once a page is freed, asking for it as an index page fails with kIndexNoPage and does not
    // return its old contents.
    EXPECT_EQ(kIndexNoPage, GetIndexPage(&d, &pg, &h, nullptr, nullptr, 0));
    // In the file: tag 0xFE, the link, and nothing else.
    FlushAll();
    const std::string img = FileAt(rec->path, PageAt(pb), kIndexPageSize);
    EXPECT_EQ('\xFE', img[0]);
    // The link to the next free page is a little-endian 32-bit number just after the tag byte.
    EXPECT_EQ(pa, LoadLe32(reinterpret_cast<const uint8_t *>(img.data()) + 1));
    EXPECT_EQ(std::string(kIndexPageSize - 5, '\0'), img.substr(5));
    // Last in, first out; the file does not grow.
    PageHandle n1, n2;
    // New pages come from the free head first: pb, then pa. The page count stays the same and the
    // free count drops back to its value before the two releases.
    EXPECT_EQ(pb, NewPage(&d, &n1));
    EXPECT_EQ(pa, NewPage(&d, &n2));
    EXPECT_EQ(pages, rec->alloc.pageCount);
    EXPECT_EQ(freeBefore, rec->alloc.freeCount);
    // A reused page is handed out with no entries and its whole area free, like a new page.
    EXPECT_EQ(0, PageCount(n2.page));
    EXPECT_EQ(kPageArea, PageFree(n2.page));
    // A handle that holds nothing cannot be released.
    PageHandle none;
    EXPECT_EQ(kIndexNoPage, ReleaseIndexPage(&d, &none));
}

}  // namespace
