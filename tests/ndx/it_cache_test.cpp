// Page cache: sizing, hashing, replacement, pinning, provisional mode and
// the page services.
#include "ndx_fixture.h"

#include <cstring>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One row per sizing case: the page setting and probe setting given, then the slot count and probe
// limit expected from them.
struct SizingCase {
    uint32_t setting, probe, slots, maxlep;
};

TEST(PageCacheSizing, SlotsAndProbeLimitFromTheSettings)
{
    // Worked rows: a setting of 100 gives 64 slots, and a probe of 0 gives a limit of 10. A probe
    // of 20 is kept as 20. A probe of 40 on 64 slots comes back as 32, so an explicit probe is
    // capped. Settings of 5 and 32 both give 32 slots, and 0 or 70000 give 65536. Every slot count
    // here is a power of two.
    const SizingCase cases[] = {{0, 0, 65536, 1024}, {100, 0, 64, 10}, {100, 20, 64, 20},
                                {5, 0, 32, 32},      {1000, 0, 512, 10}, {70000, 0, 65536, 1024},
                                {32, 0, 32, 32},     {64, 40, 64, 32}};
    for (const SizingCase &c : cases) {
        const uint32_t slots = CacheSlotCount(ClampCachePages(c.setting));
        EXPECT_EQ(c.slots, slots) << c.setting;
        EXPECT_EQ(c.maxlep, CacheProbeLimit(slots, c.probe)) << c.setting << "," << c.probe;
    }
    // CacheSlotCount alone turns 3 into 8, so the floor of 32 in the table comes from
    // ClampCachePages, not from the slot count.
    EXPECT_EQ(8u, CacheSlotCount(3));
}

TEST(PageCacheSizing, OneAtATimeHash)
{
    // The hash is taken with the slot count as its third argument, so results stay below it: 48870
    // under 65536, 25 under 32.
    EXPECT_EQ(48870u, PageHash(1, 0, 65536));
    EXPECT_EQ(39081u, PageHash(2, 0, 65536));
    EXPECT_EQ(25u, PageHash(1, 1, 32));
    // Only the set number's low byte enters the hash.
    EXPECT_EQ(PageHash(7, 3, 4096), PageHash(7, 259, 4096));
}

TEST_F(NdxTest, CacheIsBuiltFromTheSettingsAndReportsWithTheSelfCheck)
{
    // Both settings must be in place before the first Set, since opening a set is what builds the
    // cache from them.
    IndexCachePages = 100;
    IndexCacheProbe = 20;
    DebugFlags = 0x80;
    testing::internal::CaptureStdout();
    // Only one report line is expected although two sets are opened. The second Set prints nothing
    // because the cache already exists.
    const int16_t set = Set(dir_.file("s.ndx"));
    Set(dir_.file("t.ndx"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("pgs: 64, maxlep:20\n", out);
    EXPECT_EQ(64u, PageCacheSlots());
    EXPECT_EQ(20u, PageCacheProbe());
    EXPECT_GE(set, 0);
}

// Puts one catalogue entry on a page: key k, 40 data bytes of fill.
void PutEntry(uint8_t *page, uint16_t key, uint8_t fill)
{
    // The page's free space is 2040 minus one 45-byte entry: a 3-byte field, a 2-byte key and 40
    // fill bytes.
    SetPageCount(page, 1);
    SetPageFree(page, 2040 - 45);
    uint8_t *e = PageArea(page);
    StoreLe24(e, 0);
    StoreLe16(e + 3, key);
    std::memset(e + 5, fill, 40);
}

class CacheTest : public NdxTest {
protected:
    // A file of n empty pages, flushed and closed, then opened again with a
    // cold cache.
    int16_t ColdFile(const std::string &name, uint32_t n, uint8_t fill = 0)
    {
        path_ = dir_.file(name);
        int16_t set = Set(path_);
        for (uint32_t i = 0; i < n; ++i) {
            PageHandle h;
            NewPage(Cat(set), &h);
            if (fill)
                PutEntry(h.page, static_cast<uint16_t>(i + 1), fill);
        }
        FlushAll();
        EXPECT_EQ(0, CloseAllIndexSets());
        return Set(path_, 1);
    }
    // Plain read of page pg with no in-use handle and a final argument of 0. Reusing a handle for
    // another Get lets go of its previous page, as the loops below rely on.
    int Get(int16_t set, uint32_t pg, PageHandle *h)
    {
        return GetIndexPage(Cat(set), &pg, h, nullptr, nullptr, 0);
    }
    // Reads, straight from the file, the byte that the tests compare with PutEntry's fill for page
    // pg. This shows whether a cached change has reached the disk.
    uint8_t OnDisk(uint32_t pg) { return static_cast<uint8_t>(FileAt(path_, PageAt(pg) + 13, 1)[0]); }
    std::string path_;
};

TEST_F(CacheTest, DirtyPageReachesTheFileWhenItsSlotIsReused)
{
    // With 32 slots, pages 1 to 32 fill the cache exactly.
    IndexCachePages = 32;
    const int16_t set = ColdFile("lru.ndx", 40);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 1, &h));
    PutEntry(h.page, 1, 0x5A);
    MarkPageDirty(h, Cat(set));
    h.Release();
    for (uint32_t pg = 2; pg <= 32; ++pg)
        ASSERT_EQ(0, Get(set, pg, &h));
    EXPECT_EQ(0, OnDisk(1)); // 31 other requests: still only in the cache
    // Page 33 needs a slot, and page 1, requested before all the others, is the victim. Its dirty
    // contents are written before the slot is reused.
    ASSERT_EQ(0, Get(set, 33, &h));
    EXPECT_EQ(0x5A, OnDisk(1)); // the 32nd took its slot, writing it first
    h.Release();
    ASSERT_EQ(0, Get(set, 1, &h));
    EXPECT_EQ(0x5A, h.page[7 + 5]);
}

TEST_F(CacheTest, LeastRecentlyRequestedIsReplaced)
{
    IndexCachePages = 32;
    const int16_t set = ColdFile("lru2.ndx", 40);
    PageHandle h;
    for (uint32_t pg = 1; pg <= 32; ++pg)
        ASSERT_EQ(0, Get(set, pg, &h));
    // After pages 1 to 32 fill the cache, requesting 1 again moves it to newest, leaving 2 oldest.
    ASSERT_EQ(0, Get(set, 1, &h)); // page 1 used again; page 2 is now the oldest
    const uint16_t slotOf2 = [&] {
        PageHandle t;
        EXPECT_EQ(0, Get(set, 2, &t));
        return t.slot;
    }();
    // Requesting 2 made 3 the oldest.
    PageHandle t3;
    ASSERT_EQ(0, Get(set, 3, &t3));
    const uint16_t slotOf3 = t3.slot;
    t3.Release();
    // Pages 4 to 32, then 1, 2 and 3, are requested again. Page 4 ends up the oldest, so page 33
    // must land in page 4's slot, while the slots recorded for 2 and 3 keep their pages.
    for (uint32_t pg = 4; pg <= 32; ++pg)
        ASSERT_EQ(0, Get(set, pg, &h));
    ASSERT_EQ(0, Get(set, 1, &h));
    ASSERT_EQ(0, Get(set, 2, &h));
    ASSERT_EQ(0, Get(set, 3, &h));
    ASSERT_EQ(0, Get(set, 33, &h)); // the oldest now is 4
    int32_t s;
    uint32_t pg, flags;
    ASSERT_TRUE(PageSlotState(slotOf2, &s, &pg, &flags));
    EXPECT_EQ(2u, pg);
    ASSERT_TRUE(PageSlotState(slotOf3, &s, &pg, &flags));
    EXPECT_EQ(3u, pg);
    ASSERT_TRUE(PageSlotState(h.slot, &s, &pg, &flags));
    EXPECT_EQ(33u, pg);
}

TEST_F(CacheTest, SameRequestSameSlotOtherSetOtherSlot)
{
    // The cache settings are read when a set is opened, so the 64 set after the first ColdFile
    // does not change the cache that file uses.
    const int16_t a = ColdFile("a.ndx", 3, 0x11);
    const std::string pathA = path_;
    IndexCachePages = 64;
    int16_t b = -1;
    {
        // A second file with other contents on the same page numbers.
        const std::string pathB = dir_.file("b.ndx");
        b = Set(pathB);
        for (int i = 0; i < 3; ++i) {
            PageHandle h;
            NewPage(Cat(b), &h);
            PutEntry(h.page, 9, 0x22);
        }
    }
    PageHandle h1, h2, h3;
    ASSERT_EQ(0, Get(a, 2, &h1));
    ASSERT_EQ(0, Get(a, 2, &h2));
    // Set b's page 2 has the same page number as set a's, but the set number enters the hash, so
    // it is cached in its own slot and keeps its own contents.
    ASSERT_EQ(0, Get(b, 2, &h3));
    EXPECT_EQ(h1.slot, h2.slot);
    EXPECT_EQ(h1.page, h2.page);
    EXPECT_NE(h1.slot, h3.slot);
    EXPECT_EQ(0x11, h1.page[12]);
    EXPECT_EQ(0x22, h3.page[12]);
}

TEST_F(CacheTest, PinnedPagesAreNeverVictims)
{
    IndexCachePages = 32;
    const int16_t set = ColdFile("pin.ndx", 100, 0x33);
    // Sixteen handles stay pinned, so the other 84 pages must cycle through the 16 unpinned slots.
    std::vector<PageHandle> held(16);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(0, Get(set, i + 1, &held[i]));
    PageHandle h;
    for (uint32_t pg = 17; pg <= 100; ++pg)
        ASSERT_EQ(0, Get(set, pg, &h)) << pg;
    for (uint32_t i = 0; i < 16; ++i) {
        int32_t s;
        uint32_t pg, flags;
        ASSERT_TRUE(PageSlotState(held[i].slot, &s, &pg, &flags));
        EXPECT_EQ(i + 1, pg);
        // The key PutEntry wrote for page i + 1 is i + 1, so the pinned buffers were never
        // overwritten.
        EXPECT_EQ(i + 1, LoadLe16(PageArea(held[i].page) + 3));
    }
    // Every slot pinned: nothing can be read until one is released.
    h.Release();
    std::vector<PageHandle> more(16);
    // The 16 held pages plus these 16 pin all 32 slots.
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(0, Get(set, 40 + i, &more[i]));
    // With no free slot, a read returns 11. A call with page 0 and a final argument of 1 also
    // returns 11.
    EXPECT_EQ(11, Get(set, 70, &h));
    uint32_t pg = 0;
    EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 1));
    // Releasing one handle frees exactly one slot, so page 70 can be read.
    more[3].Release();
    EXPECT_EQ(0, Get(set, 70, &h));
    h.Release();
    // A copy pins again; the copy keeps the page after the original goes.
    PageHandle copy = held[0];
    held[0].Release();
    more[4].Release();
    for (uint32_t p = 80; p <= 90; ++p) {
        PageHandle t;
        Get(set, p, &t);
    }
    int32_t s;
    uint32_t flags;
    ASSERT_TRUE(PageSlotState(copy.slot, &s, &pg, &flags));
    EXPECT_EQ(1u, pg);
}

TEST_F(CacheTest, NamedInUseHandlesAreNotVictimsEither)
{
    IndexCachePages = 32;
    const int16_t set = ColdFile("inuse.ndx", 40);
    PageHandle held;
    // Page 1 is requested before the 31 others, so it is the least recently requested when page 33
    // arrives.
    ASSERT_EQ(0, Get(set, 1, &held)); // the oldest slot once the others are used
    PageHandle h;
    for (uint32_t pg = 2; pg <= 32; ++pg)
        ASSERT_EQ(0, Get(set, pg, &h));
    h.Release();
    uint32_t pg = 33;
    // Passing held as the in-use handle keeps page 33 out of held's slot.
    ASSERT_EQ(0, GetIndexPage(Cat(set), &pg, &h, &held, nullptr, 0));
    EXPECT_NE(held.slot, h.slot);
}

TEST_F(CacheTest, ProvisionalModeWritesWhatWasDirtyBefore)
{
    const int16_t set = ColdFile("prov.ndx", 3);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 1, &h));
    PutEntry(h.page, 1, 0x44);
    MarkPageDirty(h, Cat(set));
    ASSERT_EQ(0, Get(set, 3, &h));
    PutEntry(h.page, 3, 0x46);
    MarkPageDirty(h, Cat(set));
    h.Release();
    // Pages 1 and 3 are dirty from before the mode. Page 1 is requested in it, and page 3 is not.
    ASSERT_EQ(0, BeginProvisional());
    // Requested in the mode: written first, then read again.
    ASSERT_EQ(0, Get(set, 1, &h));
    EXPECT_EQ(0x44, OnDisk(1));
    EXPECT_EQ(0x44, h.page[12]);
    // Changed only in the mode.
    ASSERT_EQ(0, Get(set, 2, &h));
    PutEntry(h.page, 2, 0x45);
    MarkPageDirty(h, Cat(set));
    int32_t s;
    uint32_t pg, flags;
    ASSERT_TRUE(PageSlotState(h.slot, &s, &pg, &flags));
    // A change made in the mode carries the provisional flag along with dirty and valid.
    EXPECT_EQ(kSlotDirty | kSlotValid | kSlotProvisional, flags);
    h.Release();
    // A flush in the mode writes only the tagged pages: page 3, dirty from
    // before and not requested, stays dirty and unwritten.
    ASSERT_EQ(0, WriteBackDirtySlots(-1));
    EXPECT_EQ(0x45, OnDisk(2));
    EXPECT_EQ(0, OnDisk(3));
    // The file is altered behind the cache so the next read shows whether page 2 came from the
    // slot or from disk.
    PokeFile(path_, PageAt(2) + 13, std::string(1, '\x47'));
    EndProvisional();
    EXPECT_EQ(0u, ProvisionalMode);
    // The mode's slot is forgotten: page 2 comes from the file again.
    ASSERT_EQ(0, Get(set, 2, &h));
    EXPECT_EQ(0x47, h.page[12]);
    h.Release();
    // Outside the mode, the flush finally writes page 3, which stayed dirty all along.
    ASSERT_EQ(0, WriteBackDirtySlots(-1));
    EXPECT_EQ(0x46, OnDisk(3));
}

TEST_F(CacheTest, ProvisionalChangeNotWrittenIsDropped)
{
    const int16_t set = ColdFile("drop.ndx", 2, 0x10);
    ASSERT_EQ(0, BeginProvisional());
    PageHandle h;
    ASSERT_EQ(0, Get(set, 2, &h));
    PutEntry(h.page, 2, 0x99);
    MarkPageDirty(h, Cat(set));
    // A page allocated in the mode, and the header change with it.
    PageHandle n;
    // The file has pages 1 and 2, so allocation appends page 3 and raises the page count.
    EXPECT_EQ(3u, NewPage(Cat(set), &n));
    n.Release();
    h.Release();
    // Neither change was flushed in the mode. Ending it drops both the page change and the page
    // count, as the checks below show.
    EndProvisional();
    ASSERT_EQ(0, Get(set, 2, &h));
    EXPECT_EQ(0x10, h.page[12]);
    EXPECT_EQ(2u, Rec(set)->alloc.pageCount); // header read again from the file
    ASSERT_EQ(0, WriteBackDirtySlots(-1));
    EXPECT_EQ(0x10, OnDisk(2));
}

TEST_F(CacheTest, CatalogueTaggedInTheModeIsRefusedAfterIt)
{
    const int16_t set = ColdFile("cat.ndx", 1);
    ASSERT_EQ(0, BeginProvisional());
    // Marking the catalogue dirty in the mode tags it provisional. After the mode ends, the set
    // cannot be found: the lookup returns 9 and leaves s null.
    ASSERT_EQ(0, MarkIndexDescDirty(Cat(set)));
    EndProvisional();
    IndexSet *s = nullptr;
    EXPECT_EQ(9, FindIndexSet(set, 0, &s));
    EXPECT_EQ(nullptr, s);
}

TEST_F(CacheTest, ProvisionalModeWritesADirtyCatalogueFirst)
{
    const int16_t set = ColdFile("catpre.ndx", 1);
    IndexDesc *cat = Cat(set);
    cat->entryCount = 77;
    // The catalogue is dirty with count 77 before the mode starts.
    ASSERT_EQ(0, MarkIndexDescDirty(cat));
    ASSERT_EQ(0, BeginProvisional());
    ASSERT_EQ(0, MarkIndexDescDirty(cat));
    cat->entryCount = 78;
    // Marking it again in the mode first writes the pre-mode state, so the file holds 77 while 78
    // exists only in memory.
    EXPECT_EQ(77u, LoadLe32(FileAt(path_, 263 + 18, 4).data()));
    EXPECT_EQ(kStateLoaded | kStateDirty | kStateProvisional, cat->state);
    EndProvisional();
    // Ending the mode clears every state flag of the catalogue, including loaded.
    EXPECT_EQ(0, cat->state);
}

TEST_F(CacheTest, ClosingASetDropsItsPages)
{
    // Two files with different contents on page 1; the second is opened
    // under the set number the first had.
    const int16_t first = ColdFile("one.ndx", 1, 0x61);
    const std::string one = path_;
    {
        int16_t other = Set(dir_.file("two.ndx"));
        PageHandle h;
        NewPage(Cat(other), &h);
        PutEntry(h.page, 1, 0x62);
        h.Release();
        ASSERT_EQ(0, CloseIndexSet(other));
    }
    // A user descriptor with id 5 is registered on the first set, so its id can be checked after
    // the close.
    IndexDesc user = UserDesc(first, 5, 0x0302, 0x0A28);
    PageHandle h;
    ASSERT_EQ(0, Get(first, 1, &h));
    PutEntry(h.page, 1, 0x63);
    MarkPageDirty(h, Cat(first));
    h.Release();
    // Closing writes the set's dirty page before dropping its slots.
    ASSERT_EQ(0, CloseIndexSet(first));
    EXPECT_EQ(0x63, static_cast<uint8_t>(FileAt(one, PageAt(1) + 13, 1)[0])); // written first
    IndexSet *s;
    EXPECT_EQ(9, FindIndexSet(-1, 5, &s)); // its ids are forgotten
    // The reopened file reuses the closed set's number. Reading 0x62 proves no stale slot from
    // one.ndx answers for it.
    const int16_t again = Set(dir_.file("two.ndx"), 1);
    EXPECT_EQ(first, again);
    ASSERT_EQ(0, Get(again, 1, &h));
    EXPECT_EQ(0x62, h.page[12]);
    uint32_t pg = 1;
    // The old descriptor is refused with 7 because its id was forgotten at close.
    EXPECT_EQ(7, GetIndexPage(&user, &pg, &h, nullptr, nullptr, 0));
}

TEST_F(CacheTest, AllocationNeverHandsOutAPageInUse)
{
    const int16_t set = ColdFile("inuse2.ndx", 4, 0x70);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 3, &h));
    h.Release();
    // A damaged list names page 3, which the cache holds as an index page.
    Rec(set)->alloc.freeHead = 3;
    Rec(set)->alloc.freeCount = 1;
    PageHandle n;
    // The file has 4 pages, so 5 is appended instead of 3, and the bad head is cleared.
    EXPECT_EQ(5u, NewPage(Cat(set), &n));
    EXPECT_EQ(kNoPage, Rec(set)->alloc.freeHead);
    ASSERT_EQ(0, Get(set, 3, &h));
    EXPECT_EQ(0x70, h.page[12]);
    EXPECT_EQ(1, PageCount(h.page));
}

TEST_F(CacheTest, WrongDescriptorsAreRefused)
{
    const int16_t set = ColdFile("ids.ndx", 2);
    IndexDesc d = *Cat(set);
    d.id = 77; // registered nowhere
    PageHandle h;
    uint32_t pg = 1;
    // An unknown id is refused with 7. An id whose set number differs from the descriptor's is
    // refused with 9.
    EXPECT_EQ(7, GetIndexPage(&d, &pg, &h, nullptr, nullptr, 0));
    d = *Cat(set);
    d.setNumber = static_cast<int16_t>(set + 1); // names another set than its id's
    EXPECT_EQ(9, GetIndexPage(&d, &pg, &h, nullptr, nullptr, 0));
}

TEST(PageServices, PrepareIndexKeyCutsLongTextKeys)
{
    IndexDesc d;
    d.keyType = 0x4100;
    d.dataType = 0x0A06;
    std::vector<uint8_t> key(140, 0);
    // The key is 130 'k' characters followed by a zero byte, longer than the 128-byte work buffer
    // allows.
    std::memset(key.data(), 'k', 130);
    uint8_t work[128];
    const uint8_t *out = nullptr;
    PrepareIndexKey(&d, key.data(), &out, work);
    ASSERT_EQ(work, out);
    // A long text key is copied into work and cut to 127 characters plus the terminator.
    EXPECT_EQ(127u, std::strlen(reinterpret_cast<const char *>(out)));

    d.flags = kIndexRecordSuffix;
    // The 6 suffix bytes sit right after the key's terminator at 130.
    for (int i = 0; i < 6; ++i)
        key[131 + i] = static_cast<uint8_t>(0xA0 + i);
    std::memset(work, 0x55, sizeof work);
    PrepareIndexKey(&d, key.data(), &out, work);
    ASSERT_EQ(work, out);
    // With a suffix, the text is cut to 121 characters, then a zero, then the 6 suffix bytes,
    // filling all 128 bytes of work.
    EXPECT_EQ(std::string(121, 'k'), std::string(reinterpret_cast<const char *>(work)));
    EXPECT_EQ(0, work[121]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(0xA0 + i, work[122 + i]);

    // Short text keys and fixed keys are used as they are.
    key[121] = 0;
    PrepareIndexKey(&d, key.data(), &out, work);
    EXPECT_EQ(key.data(), out);
    d.flags = 0;
    key[121] = 'k';
    // Without a suffix, a 127-character key plus terminator fits in 128 and is used in place.
    key[127] = 0;
    PrepareIndexKey(&d, key.data(), &out, work);
    EXPECT_EQ(key.data(), out);
    d.keyType = 0x0504;
    key[127] = 'k';
    // A fixed key type is never copied, whatever its bytes hold.
    PrepareIndexKey(&d, key.data(), &out, work);
    EXPECT_EQ(key.data(), out);
}

TEST(PageServices, ResetIndexCursorRebuildsTheRunTimePart)
{
    IndexDesc d;
    d.keyType = 0x0504;
    d.dataType = 0x0A06;
    d.depth = 4;
    d.levels[0].position = 3;
    d.levels[5].slots = 9;
    ResetIndexCursor(&d);
    EXPECT_EQ(0u, d.depth);
    EXPECT_EQ(13u, d.fixedEntrySize);
    EXPECT_EQ(1u, d.levels[0].slots);
    EXPECT_EQ(1u, d.levels[0].estimate);
    EXPECT_EQ(-1, d.levels[0].position);
    // Levels 1 to 6 are all cleared to no slots, no estimate and position -1.
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(0u, d.levels[i].slots);
        EXPECT_EQ(-1, d.levels[i].position);
        EXPECT_EQ(0u, d.levels[i].estimate);
    }
    d.keyType = 0x4100;
    ResetIndexCursor(&d);
    EXPECT_EQ(0u, d.fixedEntrySize);
    // A multi-valued index resets the shared overflow cursor too.
    OverflowListIndex.depth = 2;
    d.flags = kIndexMultiValued;
    ResetIndexCursor(&d);
    EXPECT_EQ(0u, OverflowListIndex.depth);
    // OverflowListIndex is shared, global state. It is left alone for a single-valued index and
    // set back to 0 at the end so other tests start clean.
    OverflowListIndex.depth = 2;
    d.flags = 0;
    ResetIndexCursor(&d);
    EXPECT_EQ(2u, OverflowListIndex.depth);
    OverflowListIndex.depth = 0;
}

TEST(PageServices, GapClearingAndFreedPages)
{
    uint8_t *p = NewPageBuffer(2047);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0xFE, PageTag(p));
    std::memset(p, 0x77, 2047);
    // A page tagged 0xFE returns 1 and is zeroed from byte 4 on, while byte 3 keeps its value.
    EXPECT_EQ(1, ResetFreePage(p));
    EXPECT_EQ(0x77, p[3]);
    for (int i = 4; i < 2047; ++i)
        ASSERT_EQ(0, p[i]) << i;

    IndexDesc fixed;
    fixed.keyType = 0x0302;
    fixed.dataType = 0x0A28;
    SetPageTag(p, 0xFF);
    std::memset(p, 0x77, 2047);
    SetPageCount(p, 2);
    // Two entries take up the first 90 bytes of the area, so the gap to clear runs from 90 to the
    // area's end at 2040.
    SetPageFree(p, 2040 - 90);
    // A page tagged 0xFF returns 0 from ResetFreePage.
    EXPECT_EQ(0, ResetFreePage(p));
    ClearPageGap(&fixed, p);
    EXPECT_EQ(0x77, PageArea(p)[89]);
    for (int i = 90; i < 2040; ++i)
        ASSERT_EQ(0, PageArea(p)[i]) << i;

    IndexDesc var;
    var.keyType = 0x4100;
    var.dataType = 0x0A06;
    std::memset(p, 0x77, 2047);
    SetPageCount(p, 3);
    SetPageFree(p, 100);
    // With a variable key type, three entries and 100 free bytes, exactly area bytes 6 through 105
    // are cleared. Bytes 5 and 106 are untouched.
    ClearPageGap(&var, p);
    EXPECT_EQ(0x77, PageArea(p)[5]);
    for (int i = 6; i < 106; ++i)
        ASSERT_EQ(0, PageArea(p)[i]) << i;
    EXPECT_EQ(0x77, PageArea(p)[106]);
    // A gap that would run past the area is left alone.
    SetPageFree(p, 2040);
    PageArea(p)[10] = 0x77;
    ClearPageGap(&var, p);
    EXPECT_EQ(0x77, PageArea(p)[10]);

    // Slot offsets are signed: -150 plus 2000 gives 1850.
    SetSlotOffset(p, 1, -150);
    EXPECT_EQ(-150, SlotOffset(p, 1));
    AddSlotOffset(p, 1, 2000);
    EXPECT_EQ(1850, SlotOffset(p, 1));
    FreePageBuffer(p);
}

} // namespace

namespace {

// Offset of a slot from the start of a page's probe window.
uint32_t WindowOffset(uint16_t slot, uint32_t page, int16_t set)
{
    // The difference is masked by slots - 1, so it wraps for power-of-two slot counts. For
    // example, with 64 slots, home 62 and slot 1 give (1 - 62) & 63 = 3.
    return (slot - PageHash(page, set, PageCacheSlots())) & (PageCacheSlots() - 1);
}

TEST_F(CacheTest, NewPageLiesInTheWindowOfThePageTaken)
{
    IndexCachePages = 64; // 64 slots, windows of 10
    int16_t set = ColdFile("win.ndx", 12);
    // Page 9 is freed last, so it heads the free list.
    for (uint32_t pg : {4u, 9u})
        FreePage(Cat(set), pg);
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    // Head 9 damaged on disk: page 13 is taken, and placed for 13.
    PokeFile(path_, PageAt(9), std::string("\xFF", 1));
    set = Set(path_, 1);
    ASSERT_EQ(10u, PageCacheProbe());
    PageHandle h;
    ASSERT_EQ(13u, NewPage(Cat(set), &h));
    EXPECT_LT(WindowOffset(h.slot, 13, set), 10u);
    PageHandle again;
    ASSERT_EQ(0, Get(set, 13, &again));
    EXPECT_EQ(h.page, again.page);
    // A page freed in the cache is handed out from its own slot.
    h.Release();
    again.Release();
    // Freeing page 5 while it is cached leaves its slot flagged only dirty, not valid.
    FreePage(Cat(set), 5);
    PageHandle freed;
    uint16_t freedSlot = 0;
    {
        int32_t s;
        uint32_t pg, flags;
        for (uint16_t i = 0; i < PageCacheSlots(); ++i)
            if (PageSlotState(i, &s, &pg, &flags) && s == set && pg == 5)
                freedSlot = i;
        ASSERT_TRUE(PageSlotState(freedSlot, &s, &pg, &flags));
        EXPECT_EQ(kSlotDirty, flags);
    }
    // Reallocating 5 reuses that same slot and returns it retagged 0xFF with the whole 2040-byte
    // area free.
    ASSERT_EQ(5u, NewPage(Cat(set), &freed));
    EXPECT_EQ(freedSlot, freed.slot);
    EXPECT_EQ(0xFF, PageTag(freed.page));
    EXPECT_EQ(2040, PageFree(freed.page));
}

TEST_F(CacheTest, DirtyMarkingChecksReportWithTheSelfCheck)
{
    const int16_t set = ColdFile("mark.ndx", 2);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 1, &h));
    DebugFlags = 0x80;
    ::testing::internal::CaptureStderr();
    // Output buffers are flushed before fork so the child does not repeat text buffered by the
    // parent.
    std::fflush(nullptr);
    // The checks run in a child process, and only its stderr reports are counted after it exits.
    pid_t pid = fork();
    if (pid == 0) {
        SetPageTag(h.page, 0xFE);
        MarkPageDirty(h, Cat(set)); // a free page marked dirty
        SetPageTag(h.page, 0xFF);
        IndexDesc other = *Cat(set);
        other.setNumber = 9;
        MarkPageDirty(h, &other); // the slot does not hold that set's page
        MarkPageDirty(h, Cat(set)); // sound: no report
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    DebugFlags = 0;
    EXPECT_EQ(2u, [&] {
        size_t n = 0;
        for (size_t at = err.find("\nAssert:ndx/it_cache:"); at != std::string::npos;
             at = err.find("\nAssert:ndx/it_cache:", at + 1))
            ++n;
        return n;
    }()) << err;
    // One report carries 254, the 0xFE tag set on the page just before the first mark.
    EXPECT_NE(std::string::npos, err.find(" (254) ["));
}

} // namespace

namespace {

TEST_F(CacheTest, ClosingEverythingInProvisionalModeLosesNoPage)
{
    const int16_t set = ColdFile("provclose.ndx", 2);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 1, &h));
    PutEntry(h.page, 1, 0x31);
    MarkPageDirty(h, Cat(set));
    h.Release();
    ASSERT_EQ(0, BeginProvisional());
    ASSERT_EQ(0, Get(set, 2, &h));
    PutEntry(h.page, 2, 0x32);
    MarkPageDirty(h, Cat(set));
    h.Release();
    // One page is dirty from before the mode and one from inside it. Closing every set while still
    // in the mode must write both.
    ASSERT_EQ(0, CloseAllIndexSets());
    EndProvisional();
    EXPECT_EQ(0x31, OnDisk(1));
    EXPECT_EQ(0x32, OnDisk(2));
}

} // namespace

namespace {

TEST_F(CacheTest, FreedPageMarkedOnlyDirtyIsStillAFreePage)
{
    const int16_t set = ColdFile("dirtyfree.ndx", 3);
    PageHandle h;
    ASSERT_EQ(0, Get(set, 2, &h));
    // The page is freed in place and marked dirty, and its slot keeps the valid flag.
    ASSERT_EQ(0, FreeIndexPage(Rec(set), 2, h.page));
    ClearPageGap(Cat(set), h.page);
    MarkPageDirty(h, Cat(set)); // dirty, still flagged valid
    h.Release();
    PageHandle r;
    uint32_t pg = 2;
    // Reading the freed page as an index page is refused with 11.
    EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &r, nullptr, nullptr, 0));
    PageHandle n;
    // Allocation reuses page 2 instead of appending, so the page count stays at 3.
    EXPECT_EQ(2u, NewPage(Cat(set), &n));
    EXPECT_EQ(3u, Rec(set)->alloc.pageCount);
}

} // namespace
