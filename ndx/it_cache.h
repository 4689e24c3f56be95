// The process-wide page cache of the index engine and provisional mode.
// Every page of every open index file is read and written through it.
//
// Usage
// -----
//   PageHandle h;                       // pins its slot while it holds one
//   uint32_t pg = desc->root;
//   int rc = GetIndexPage(desc, &pg, &h, nullptr, nullptr, 0);   // read
//   if (rc) return rc;
//   ... read h.page (address after the tag byte, see ndx/index.h) ...
//   ... change it, then: MarkPageDirty(h, desc);
//
//   PageHandle nh; uint32_t newPage;
//   rc = GetIndexPage(desc, &newPage, &nh, &h, nullptr, 1);     // create
//   // nh.page is an empty index page (count 0, free 2040, p0 0); newPage
//   // holds its number; fill it and MarkPageDirty(nh, desc).
//
// A handle keeps its slot from being chosen as a victim until it is
// released (Release(), destruction, or being filled again by GetIndexPage).
// Copies pin again.  The two in-use arguments of GetIndexPage are kept for
// callers that name pages explicitly; a held handle is protected anyway.
// When every probed slot is pinned the request gives 11.
//
// Deleting code frees a page with FreeIndexPage (ndx/it_bas.h), clears it
// (ClearPageGap) and then calls MarkPageSlotFreed(h): the slot stays dirty
// without the valid flag, so the next allocation takes the page from the
// cache without a read, and a read request for it gives 11.  (A freed page
// that is only marked dirty is known by its free tag just the same.)
//
// The cache is set up by SetUpPageCache (OpenIndexSet does it for the first
// set) and freed by FreePageCache (CloseAllIndexSets).  Flushing writes the
// dirty slots with WriteBackDirtySlots.
#ifndef ZX_NDX_IT_CACHE_H
#define ZX_NDX_IT_CACHE_H

#include <cstdint>

#include "ndx/index.h"

// Settings: number of pages (0 = default 65536; the tool run frame limits it
// to 65536) and probe limit (0 = default).
extern uint32_t IndexCachePages;
extern uint32_t IndexCacheProbe;

// 0 or 4; ORed into every dirty marking and every load while on.
extern uint32_t ProvisionalMode;

// Slot flags.
constexpr uint32_t kSlotDirty = 1;
constexpr uint32_t kSlotValid = 2;
constexpr uint32_t kSlotProvisional = 4;

class PageHandle {
public:
    uint8_t *page = nullptr;  // page address after its tag byte
    uint16_t slot = 0;

    PageHandle() = default;
    PageHandle(const PageHandle &other);
    PageHandle &operator=(const PageHandle &other);
    PageHandle(PageHandle &&other) noexcept;
    PageHandle &operator=(PageHandle &&other) noexcept;
    ~PageHandle();

    // Unpins the slot; the handle then holds nothing.
    void Release();
    bool Held() const { return pinGeneration_ != 0; }

private:
    friend void PinPageHandle(PageHandle *h, uint8_t *page, uint16_t slot);
    uint32_t pinGeneration_ = 0;  // cache generation of the pin, 0 none
};

// Sizing.
// The page setting: 0 or above 65536 gives 65536, below 32 gives 32.
uint32_t ClampCachePages(uint32_t setting);
// Largest power of two not above pages, at least 8.
uint32_t CacheSlotCount(uint32_t pages);
uint32_t CacheProbeLimit(uint32_t slots, uint32_t setting);
uint32_t PageHash(uint32_t page, int32_t set, uint32_t slots);

// Builds the cache from the settings when none exists.  0 or 1 (memory).
// With the self-check on it prints "pgs: %u, maxlep:%u\n".
int SetUpPageCache();
// Frees the cache without writing anything (write back first).
void FreePageCache();
bool PageCacheReady();
uint32_t PageCacheSlots();
uint32_t PageCacheProbe();

// Read mode (create 0): the page *page of the index.  Create mode: a new
// page, its number written to *page.  0, 5, 6, 7, 9 or 11; on failure *out
// is left as it was.  7: no open set holds the descriptor's id; 9: the
// descriptor's set number is not that set.
int GetIndexPage(const IndexDesc *desc, uint32_t *page, PageHandle *out, const PageHandle *inUse1,
                 const PageHandle *inUse2, int create);

// Marks the slot's page dirty (with the provisional tag while the mode is on).
void MarkPageDirty(uint16_t slot, const IndexDesc *desc, const uint8_t *page);
inline void MarkPageDirty(const PageHandle &h, const IndexDesc *desc) { MarkPageDirty(h.slot, desc, h.page); }
// After FreeIndexPage and ClearPageGap: the slot holds a freed page (dirty,
// not valid).
void MarkPageSlotFreed(const PageHandle &h);

// Writes one slot's page to its file (buffer from the handle, else the
// slot's own); clears the dirty bit.  0, 5, 7 or 11.
int WriteBackPageSlot(uint16_t slot, const PageHandle *h);
// Writes back every dirty slot (of one set, or all with -1); while
// provisional mode is on only the slots tagged in the mode, unless
// untaggedToo.  First failure.
int WriteBackDirtySlots(int set, bool untaggedToo = false);
// Writes back the set's dirty slots and forgets all its slots.  First
// write failure (the slots are forgotten anyway).
int DropSetPages(int set);

// The buffer of a slot, as a handle (pinned).  11 when the slot has none.
int SlotBuffer(uint16_t slot, PageHandle *out);
// Flags, set and page of a slot (for checks); false outside the cache.
bool PageSlotState(uint16_t slot, int32_t *set, uint32_t *page, uint32_t *flags);

// Provisional mode: Begin returns 0.  End forgets every slot tagged in the
// mode without writing, sets tagged catalogue descriptors and file headers
// to state 0, and switches the mode off.
int BeginProvisional();
void EndProvisional();

// Page buffers outside the cache: n + 1 zeroed bytes, the first 0xFE; the
// address after it, or null.
uint8_t *NewPageBuffer(uint32_t n);
void FreePageBuffer(uint8_t *buf);

#endif
