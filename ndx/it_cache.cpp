// The page cache: a hash table of slots, each owning one 2048-byte page
// buffer, probed linearly from the page's hash for at most maxlep slots;
// the oldest unpinned slot of the window is the victim.  A side table maps
// (set, page) to its slot so that a hit costs no probing; a page is only
// ever placed inside its probe window, so the table finds exactly what the
// probe would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_dat.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

uint32_t IndexCachePages = 0;
uint32_t IndexCacheProbe = 0;
uint32_t ProvisionalMode = 0;

namespace {
const char kModule[] = "ndx/it_cache";

struct CacheSlot {
    int32_t set;
    uint32_t page;
    uint32_t flags;
    uint32_t stamp;
    uint32_t pins;
    uint64_t layout;  // layout the page was last found sound for, kNoLayout none
};

// Side table: open addressing, linear probing, backward-shift deletion.
// A key is the set number (below 128) in the high byte and the 24-bit page
// number below it, so an entry takes 8 bytes.
struct SideEntry {
    uint32_t key;
    uint32_t slot;
};
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// What the soundness of a page depends on: key and data types and the
// record suffix.  A page found sound for one layout is checked again
// before it is handed to an index of another.
constexpr uint64_t kNoLayout = ~0ULL;

uint64_t LayoutOf(const IndexDesc *desc)
{
    return (static_cast<uint64_t>(desc->flags & kIndexRecordSuffix) << 32) |
           (static_cast<uint64_t>(desc->keyType) << 16) | desc->dataType;
}

struct PageCache {
    bool ready = false;
    uint32_t slots = 0;
    uint32_t maxlep = 0;
    uint32_t useClock = 0;
    CacheSlot *slot = nullptr;
    uint8_t *block = nullptr;  // slots x 2048 bytes, tag byte first
    SideEntry *side = nullptr;
    uint32_t sideMask = 0;
};

PageCache Cache;
uint32_t Generation = 0;  // of the current cache; handles pinned in an older one are inert

uint8_t *SlotPage(uint32_t i) { return Cache.block + static_cast<size_t>(i) * kIndexPageSize + 1; }

uint32_t SlotKey(int32_t set, uint32_t page)
{
    return (static_cast<uint32_t>(set) << 24) | (page & 0xFFFFFF);
}

uint32_t SideHash(uint32_t key)
{
    const uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
    return static_cast<uint32_t>(h >> 32) & Cache.sideMask;
}

int SideFind(uint32_t key)
{
    for (uint32_t i = SideHash(key);; i = (i + 1) & Cache.sideMask) {
        const SideEntry &e = Cache.side[i];
        if (e.key == key)
            return static_cast<int>(e.slot);
        if (e.key == kNoKey)
            return -1;
    }
}

void SideInsert(uint32_t key, uint32_t slot)
{
    uint32_t i = SideHash(key);
    while (Cache.side[i].key != kNoKey && Cache.side[i].key != key)
        i = (i + 1) & Cache.sideMask;
    Cache.side[i].key = key;
    Cache.side[i].slot = slot;
}

void SideErase(uint32_t key)
{
    uint32_t i = SideHash(key);
    while (Cache.side[i].key != key) {
        if (Cache.side[i].key == kNoKey)
            return;
        i = (i + 1) & Cache.sideMask;
    }
    // Backward shift: move later entries of the run into the hole when
    // their home lies at or before it.
    uint32_t hole = i;
    for (uint32_t j = (i + 1) & Cache.sideMask; Cache.side[j].key != kNoKey; j = (j + 1) & Cache.sideMask) {
        const uint32_t home = SideHash(Cache.side[j].key);
        const uint32_t distHole = (hole - home) & Cache.sideMask;
        const uint32_t distJ = (j - home) & Cache.sideMask;
        if (distHole <= distJ) {
            Cache.side[hole] = Cache.side[j];
            hole = j;
        }
    }
    Cache.side[hole].key = kNoKey;
}

// The slot holds no page any more.
void EmptySlot(uint32_t i)
{
    CacheSlot &s = Cache.slot[i];
    if (s.set >= 0)
        SideErase(SlotKey(s.set, s.page));
    s.set = -1;
    s.page = 0;
    s.flags = 0;
    s.stamp = 0xFFFFFFFFu;
    s.layout = kNoLayout;
}

void AssignSlot(uint32_t i, int32_t set, uint32_t page)
{
    CacheSlot &s = Cache.slot[i];
    if (s.set == set && s.page == page)
        return;
    if (s.set >= 0)
        SideErase(SlotKey(s.set, s.page));
    s.set = set;
    s.page = page;
    SideInsert(SlotKey(set, page), i);
}

int HeldSlot(const PageHandle *h)
{
    return h != nullptr && h->Held() ? h->slot : -1;
}

// The victim of a probe window: the unpinned slot of greatest age, first on
// a tie; -1 when every slot is pinned or named in use.  With freeFirst the
// first slot without the valid flag is taken at once.
int ChooseSlot(uint32_t start, int in1, int in2, bool freeFirst)
{
    int best = -1;
    uint32_t bestAge = 0;
    const uint32_t mask = Cache.slots - 1;
    for (uint32_t k = 0; k < Cache.maxlep; ++k) {
        const uint32_t i = (start + k) & mask;
        const CacheSlot &s = Cache.slot[i];
        if (s.pins != 0 || static_cast<int>(i) == in1 || static_cast<int>(i) == in2)
            continue;
        if (freeFirst && !(s.flags & kSlotValid))
            return static_cast<int>(i);
        const uint32_t age = Cache.useClock - s.stamp;
        if (best < 0 || age > bestAge) {
            best = static_cast<int>(i);
            bestAge = age;
        }
    }
    return best;
}

void Touch(uint32_t i)
{
    Cache.slot[i].stamp = Cache.useClock;
    Cache.useClock += 1;
}

// The file of a slot's set (the set in use; its catalogue need not be
// loaded, so pages stay writable after provisional mode ends).
IndexFileRec *SlotFile(int32_t set)
{
    IndexSet *s = IndexSetAt(set);
    if (s == nullptr || s->fileEntry < 0)
        return nullptr;
    return IndexFileRecord(s->fileEntry);
}

int ReadIntoSlot(uint32_t i, IndexFileRec *rec, const IndexDesc *desc, uint32_t page)
{
    uint8_t *buf = SlotPage(i);
    int rc = ReadIndexPage(rec, page, buf);
    if (rc == 0 && !IndexPageSound(desc, buf))
        rc = 11;
    if (rc != 0) {
        EmptySlot(i);
        return rc;
    }
    if (SelfCheckOn()) {
        const int count = PageCount(buf);
        if (count == 0 || count > kMaxPageEntries)
            INDEX_ASSERT(kModule, count);
        CheckIndexPage(desc, buf);
    }
    Cache.slot[i].flags = ProvisionalMode | kSlotValid;
    Cache.slot[i].layout = LayoutOf(desc);
    return 0;
}
} // namespace

void PinPageHandle(PageHandle *h, uint8_t *page, uint16_t slot)
{
    Cache.slot[slot].pins += 1;
    h->Release();
    h->page = page;
    h->slot = slot;
    h->pinGeneration_ = Generation;
}

PageHandle::PageHandle(const PageHandle &other)
{
    if (other.Held() && other.pinGeneration_ == Generation && Cache.ready)
        PinPageHandle(this, other.page, other.slot);
}

PageHandle &PageHandle::operator=(const PageHandle &other)
{
    if (this == &other)
        return *this;
    if (other.Held() && other.pinGeneration_ == Generation && Cache.ready)
        PinPageHandle(this, other.page, other.slot);
    else
        Release();
    return *this;
}

PageHandle::PageHandle(PageHandle &&other) noexcept
    : page(other.page), slot(other.slot), pinGeneration_(other.pinGeneration_)
{
    other.page = nullptr;
    other.pinGeneration_ = 0;
}

PageHandle &PageHandle::operator=(PageHandle &&other) noexcept
{
    if (this != &other) {
        Release();
        page = other.page;
        slot = other.slot;
        pinGeneration_ = other.pinGeneration_;
        other.page = nullptr;
        other.pinGeneration_ = 0;
    }
    return *this;
}

PageHandle::~PageHandle() { Release(); }

void PageHandle::Release()
{
    if (pinGeneration_ != 0 && pinGeneration_ == Generation && Cache.ready && slot < Cache.slots &&
        Cache.slot[slot].pins > 0)
        Cache.slot[slot].pins -= 1;
    pinGeneration_ = 0;
    page = nullptr;
}

uint32_t ClampCachePages(uint32_t setting)
{
    if (setting == 0 || setting > 65536)
        return 65536;
    return setting < 32 ? 32 : setting;
}

uint32_t CacheSlotCount(uint32_t pages)
{
    uint32_t n = 8;
    while (n * 2 <= pages && n < 0x80000000u)
        n *= 2;
    return n;
}

uint32_t CacheProbeLimit(uint32_t slots, uint32_t setting)
{
    if (slots <= 32)
        return 32;
    uint32_t limit = setting != 0 ? setting : slots / 64;
    if (limit > slots / 2)
        limit = slots / 2;
    return limit < 10 ? 10 : limit;
}

uint32_t PageHash(uint32_t page, int32_t set, uint32_t slots)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
                              static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(set)};
    uint32_t h = 0;
    for (uint8_t b : bytes) {
        h += b;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h & (slots - 1);
}

int SetUpPageCache()
{
    if (Cache.ready)
        return 0;
    const uint32_t n = CacheSlotCount(ClampCachePages(IndexCachePages));
    const uint32_t maxlep = CacheProbeLimit(n, IndexCacheProbe);
    CacheSlot *slots = new (std::nothrow) CacheSlot[n];
    uint8_t *block = static_cast<uint8_t *>(std::calloc(n, kIndexPageSize));
    SideEntry *side = new (std::nothrow) SideEntry[2 * static_cast<size_t>(n)];
    if (slots == nullptr || block == nullptr || side == nullptr) {
        delete[] slots;
        std::free(block);
        delete[] side;
        return 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        slots[i] = CacheSlot{-1, 0, 0, 0xFFFFFFFFu, 0, kNoLayout};
    for (uint32_t i = 0; i < 2 * n; ++i)
        side[i].key = kNoKey;
    Cache.slots = n;
    Cache.maxlep = maxlep;
    Cache.useClock = 0;
    Cache.slot = slots;
    Cache.block = block;
    Cache.side = side;
    Cache.sideMask = 2 * n - 1;
    Cache.ready = true;
    Generation += 1;
    if (Generation == 0)
        Generation = 1;
    if (SelfCheckOn())
        std::printf("pgs: %u, maxlep:%u\n", n, maxlep);
    return 0;
}

void FreePageCache()
{
    if (!Cache.ready)
        return;
    delete[] Cache.slot;
    std::free(Cache.block);
    delete[] Cache.side;
    Cache = PageCache();
    Generation += 1;
    if (Generation == 0)
        Generation = 1;
}

bool PageCacheReady() { return Cache.ready; }
uint32_t PageCacheSlots() { return Cache.slots; }
uint32_t PageCacheProbe() { return Cache.maxlep; }

int WriteBackPageSlot(uint16_t slot, const PageHandle *h)
{
    if (!Cache.ready || slot >= Cache.slots)
        return 11;
    CacheSlot &s = Cache.slot[slot];
    uint8_t *buf = h != nullptr && h->page != nullptr ? h->page : SlotPage(slot);
    if (s.set < 0)
        return 7;
    IndexFileRec *rec = SlotFile(s.set);
    if (rec == nullptr)
        return 7;
    int rc = WriteIndexPage(rec, s.page, buf);
    if (rc != 0)
        return rc;
    s.flags &= ~kSlotDirty;
    return 0;
}

int WriteBackDirtySlots(int set, bool untaggedToo)
{
    if (!Cache.ready)
        return 0;
    int rc = 0;
    for (uint32_t i = 0; i < Cache.slots; ++i) {
        const CacheSlot &s = Cache.slot[i];
        if (!(s.flags & kSlotDirty) || (set != -1 && s.set != set))
            continue;
        if (ProvisionalMode && !untaggedToo && !(s.flags & kSlotProvisional))
            continue;
        int r = WriteBackPageSlot(static_cast<uint16_t>(i), nullptr);
        if (rc == 0)
            rc = r;
    }
    return rc;
}

int DropSetPages(int set)
{
    if (!Cache.ready)
        return 0;
    int rc = 0;
    for (uint32_t i = 0; i < Cache.slots; ++i) {
        if (Cache.slot[i].set != set)
            continue;
        if (Cache.slot[i].flags & kSlotDirty) {
            int r = WriteBackPageSlot(static_cast<uint16_t>(i), nullptr);
            if (rc == 0)
                rc = r;
        }
        EmptySlot(i);
    }
    return rc;
}

namespace {
int GetPageRead(const IndexDesc *desc, IndexFileRec *rec, int32_t set, uint32_t pg, PageHandle *out,
                int in1, int in2)
{
    if (pg == 0 || pg > rec->alloc.pageCount)
        return 11;
    int i = SideFind(SlotKey(set, pg));
    if (i >= 0) {
        CacheSlot &s = Cache.slot[i];
        if (!(s.flags & kSlotValid) || SlotPage(static_cast<uint32_t>(i))[-1] != kIndexPageTag)
            return 11; // a freed page is not an index page
        if (ProvisionalMode && (s.flags & (kSlotDirty | kSlotProvisional)) == kSlotDirty) {
            int rc = WriteBackPageSlot(static_cast<uint16_t>(i), nullptr);
            if (rc != 0)
                return rc;
            rc = ReadIntoSlot(static_cast<uint32_t>(i), rec, desc, pg);
            if (rc != 0)
                return rc;
            AssignSlot(static_cast<uint32_t>(i), set, pg);
        } else if (s.layout != LayoutOf(desc)) {
            // Held for an index of another layout (a damaged link may name
            // it): it is handed out only when it is sound for this one too.
            if (!IndexPageSound(desc, SlotPage(static_cast<uint32_t>(i))))
                return 11;
            s.layout = LayoutOf(desc);
        }
    } else {
        i = ChooseSlot(PageHash(pg, set, Cache.slots), in1, in2, false);
        if (i < 0)
            return 11;
        if (Cache.slot[i].flags & kSlotDirty) {
            int rc = WriteBackPageSlot(static_cast<uint16_t>(i), nullptr);
            if (rc != 0)
                return rc;
        }
        EmptySlot(static_cast<uint32_t>(i));
        int rc = ReadIntoSlot(static_cast<uint32_t>(i), rec, desc, pg);
        if (rc != 0)
            return rc;
        AssignSlot(static_cast<uint32_t>(i), set, pg);
    }
    Touch(static_cast<uint32_t>(i));
    PinPageHandle(out, SlotPage(static_cast<uint32_t>(i)), static_cast<uint16_t>(i));
    return 0;
}

int GetPageCreate(const IndexDesc *desc, IndexFileRec *rec, int32_t set, uint32_t *page, PageHandle *out,
                  int in1, int in2)
{
    // Which page will be taken: the free-list head when it can be used,
    // else a page appended to the file.
    uint8_t peek[5] = {0, 0, 0, 0, 0};
    int headSlot = -1;
    uint32_t target = rec->alloc.pageCount + 1;
    const bool listed = rec->alloc.freeHead != kNoPage;
    if (listed) {
        const uint32_t head = rec->alloc.freeHead;
        const int i = SideFind(SlotKey(set, head));
        if (i >= 0) {
            const uint8_t *b = SlotPage(static_cast<uint32_t>(i));
            // A freed page: its buffer carries the free tag, whether the
            // slot was marked freed or merely dirty.
            if (b[-1] == kFreePageTag) {
                headSlot = i;
                std::memcpy(peek, b - 1, 5);
            }
            // Any other slot holds an index page: the list names a page in use
            // and cannot be followed (peek stays zero: not a free page).
        } else {
            const int64_t off = IndexPageOffset(head);
            if (off > INT32_MAX || FileSeek(rec->handle, static_cast<int32_t>(off), 0) != off ||
                FileRead(rec->handle, peek, 5) != 5)
                return 6;
        }
        if (FreeListHeadUsable(rec, peek))
            target = head;
        else
            headSlot = -1;
    }
    if (target > kMaxIndexPage)
        return 11;
    int i = headSlot >= 0 ? headSlot : SideFind(SlotKey(set, target));
    if (i >= 0 && i != headSlot) {
        // A slot already claims the page about to be handed out.
        if (Cache.slot[i].flags & kSlotValid) {
            INDEX_ASSERT(kModule, target);
            return 11;
        }
        if (Cache.slot[i].pins != 0 || i == in1 || i == in2)
            return 11;
    }
    if (i < 0) {
        i = ChooseSlot(PageHash(target, set, Cache.slots), in1, in2, true);
        if (i < 0)
            return 11;
    }
    CacheSlot &s = Cache.slot[i];
    const bool preWrite = i == headSlot ? ProvisionalMode && (s.flags & (kSlotDirty | kSlotProvisional)) == kSlotDirty
                                        : (s.flags & kSlotDirty) != 0;
    if (preWrite) {
        int rc = WriteBackPageSlot(static_cast<uint16_t>(i), nullptr);
        if (rc != 0)
            return rc;
    }
    uint8_t *buf = SlotPage(static_cast<uint32_t>(i));
    if (i != headSlot) {
        EmptySlot(static_cast<uint32_t>(i));
        std::memcpy(buf - 1, peek, 5);
    }
    uint32_t taken = 0;
    int rc = AllocIndexPage(rec, kNoPage, buf, &taken);
    if (rc != 0 || taken != target) {
        // A freed page found in the cache stays as it was; any other slot
        // had its first bytes overwritten and holds no page now.
        if (i != headSlot || rc == 0)
            EmptySlot(static_cast<uint32_t>(i));
        return rc != 0 ? rc : 11;
    }
    buf[-1] = kIndexPageTag;
    std::memset(buf, 0, kIndexPageBody);
    SetPageFree(buf, kPageArea);
    AssignSlot(static_cast<uint32_t>(i), set, taken);
    s.flags = ProvisionalMode | kSlotValid;
    s.layout = LayoutOf(desc);
    Touch(static_cast<uint32_t>(i));
    *page = taken;
    CheckIndexPage(desc, buf);
    PinPageHandle(out, buf, static_cast<uint16_t>(i));
    return 0;
}
} // namespace

int GetIndexPage(const IndexDesc *desc, uint32_t *page, PageHandle *out, const PageHandle *inUse1,
                 const PageHandle *inUse2, int create)
{
    if (!Cache.ready)
        return 11;
    IndexSet *s;
    if (FindIndexSet(-1, desc->id, &s) != 0)
        return 7;
    const int32_t set = s->fileEntry;
    if (set < 0 || set > kLastCatalogueId - kFirstCatalogueId)
        return 7; // sets are numbered 0 to 127 (their catalogue ids)
    if (desc->setNumber != set) {
        // Pages are keyed by set; a descriptor that names another set than
        // the one holding its id would mix two files' pages.
        INDEX_ASSERT(kModule, desc->setNumber);
        return 9;
    }
    IndexFileRec *rec = IndexFileRecord(s->fileEntry);
    if (rec == nullptr)
        return 7;
    SetAssertContext(desc->id);
    const int in1 = HeldSlot(inUse1);
    const int in2 = HeldSlot(inUse2);
    int rc = create ? GetPageCreate(desc, rec, set, page, out, in1, in2)
                    : GetPageRead(desc, rec, set, *page & 0xFFFFFF, out, in1, in2);
    SetAssertContext(0);
    return rc;
}

void MarkPageDirty(uint16_t slot, const IndexDesc *desc, const uint8_t *page)
{
    if (!Cache.ready || slot >= Cache.slots) {
        INDEX_ASSERT(kModule, slot);
        return;
    }
    CacheSlot &s = Cache.slot[slot];
    s.flags |= ProvisionalMode | kSlotDirty;
    if (!SelfCheckOn())
        return;
    const int count = PageCount(page);
    const int free = PageFree(page);
    if (PageTag(page) == kFreePageTag)
        INDEX_ASSERT(kModule, PageTag(page));
    else if (count > kMaxPageEntries)
        INDEX_ASSERT(kModule, count);
    else if (free > kPageArea)
        INDEX_ASSERT(kModule, free);
    else if (count == 0 && free == 0)
        INDEX_ASSERT(kModule, free);
    else if (count == 0 && desc->entryCount > 0 && s.page != desc->root)
        INDEX_ASSERT(kModule, s.page);
    if (SlotPage(slot) != page || s.set != desc->setNumber)
        INDEX_ASSERT(kModule, slot);
}

void MarkPageSlotFreed(const PageHandle &h)
{
    if (!Cache.ready || h.slot >= Cache.slots)
        return;
    Cache.slot[h.slot].flags = ProvisionalMode | kSlotDirty;
}

int SlotBuffer(uint16_t slot, PageHandle *out)
{
    if (!Cache.ready || slot >= Cache.slots)
        return 11;
    PinPageHandle(out, SlotPage(slot), slot);
    return 0;
}

bool PageSlotState(uint16_t slot, int32_t *set, uint32_t *page, uint32_t *flags)
{
    if (!Cache.ready || slot >= Cache.slots)
        return false;
    *set = Cache.slot[slot].set;
    *page = Cache.slot[slot].page;
    *flags = Cache.slot[slot].flags;
    return true;
}

int BeginProvisional()
{
    ProvisionalMode = kStateProvisional;
    return 0;
}

void EndProvisional()
{
    if (Cache.ready)
        for (uint32_t i = 0; i < Cache.slots; ++i)
            if (Cache.slot[i].flags & kSlotProvisional)
                EmptySlot(i);
    for (int n = 0; n < IndexSetCount(); ++n) {
        IndexSet *s = IndexSetAt(n);
        if (s->fileEntry >= 0 && (s->catalogue.state & kStateProvisional))
            s->catalogue.state = 0;
    }
    ForgetProvisionalHeaders();
    ProvisionalMode = 0;
}

uint8_t *NewPageBuffer(uint32_t n)
{
    uint8_t *b = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(n) + 1, 1));
    if (b == nullptr)
        return nullptr;
    b[0] = kFreePageTag;
    return b + 1;
}

void FreePageBuffer(uint8_t *buf)
{
    if (buf != nullptr)
        std::free(buf - 1);
}
