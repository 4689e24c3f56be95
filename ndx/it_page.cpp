// Page primitives: slot accessors, gap clearing, freed-page reset, key
// preparation and the soundness test of a page read from its file.
#include <cstring>

#include "ndx/it_dat.h"
#include "ndx/it_page.h"

namespace {
const char kModule[] = "ndx/it_page";

// Passes any value from -173 up to kPageArea and asserts on others, but only while self-checking
// is on; otherwise the value is stored unchecked.
void CheckSlotValue(int value)
{
    if (SelfCheckOn() && (value < -173 || value > kPageArea))
        INDEX_ASSERT(kModule, value);
}
} // namespace

// The slot is read as signed 16 bits, so a value that SetSlotOffset stored as negative comes back
// negative.
int SlotOffset(const uint8_t *page, int i)
{
    return static_cast<int16_t>(LoadLe16(PageArea(page) + 2 * i));
}

void SetSlotOffset(uint8_t *page, int i, int value)
{
    CheckSlotValue(value);
    // A negative value is stored in its two's-complement 16-bit form, which SlotOffset
    // sign-extends back.
    StoreLe16(PageArea(page) + 2 * i, static_cast<uint16_t>(value));
}

void AddSlotOffset(uint8_t *page, int i, int delta)
{
    // The sum goes through SetSlotOffset, so it meets the same range check as a direct store.
    SetSlotOffset(page, i, SlotOffset(page, i) + delta);
}

int ResetFreePage(uint8_t *page)
{
    if (PageTag(page) != kFreePageTag)
        return 0;
    // The first 4 bytes of the page are kept; every later byte of the body becomes zero.
    std::memset(page + 4, 0, kIndexPageBody - 4);
    return 1;
}

void ClearPageGap(const IndexDesc *desc, uint8_t *page)
{
    if (ResetFreePage(page))
        return;
    const int count = PageCount(page);
    const int free = PageFree(page);
    // A free count larger than the area comes from a damaged page: nothing is cleared.
    if (free > kPageArea)
        return;
    const int e = IndexFixedEntrySize(desc);
    // Fixed layout: entries are packed from the start, so with count 10 and E 12 the gap begins at
    // 120. Variable layout: the gap begins behind the 2-byte slots, at 20.
    const long start = e ? static_cast<long>(count) * e : 2L * count;
    if (start + free > kPageArea)
        return;
    std::memset(PageArea(page) + start, 0, static_cast<size_t>(free));
}

void PrepareIndexKey(const IndexDesc *desc, const uint8_t *key, const uint8_t **out, uint8_t *work)
{
    *out = key;
    // Only keys whose type has no fixed size, size 0, can be cut; any other key is used as given.
    if (IndexTypeSize(desc->keyType) != 0)
        return;
    const bool suffix = (desc->flags & kIndexRecordSuffix) != 0;
    const size_t limit = suffix ? kMaxSuffixTextChars : kMaxTextKeyChars;
    const size_t len = std::strlen(reinterpret_cast<const char *>(key));
    if (len <= limit)
        return;
    std::memcpy(work, key, limit);
    work[limit] = 0;
    // The suffix bytes that follow the original NUL (key + len + 1) move to just after the new
    // NUL, so work must hold limit + 1 + kRecordSuffixBytes bytes.
    if (suffix)
        std::memcpy(work + limit + 1, key + len + 1, kRecordSuffixBytes);
    *out = work;
}

int IndexPageSound(const IndexDesc *desc, const uint8_t *page)
{
    if (PageTag(page) != kIndexPageTag)
        return 0;
    const int count = PageCount(page);
    const int free = PageFree(page);
    if (count > kMaxPageEntries || free > kPageArea)
        return 0;
    if (!IndexDescSizesSane(desc))
        return 0;
    const int e = IndexFixedEntrySize(desc);
    // The fixed layout is judged by its sizes alone: count 200, E 10 and free 40 fill 2040
    // exactly.
    if (e != 0)
        return count * e + free == kPageArea;
    const uint8_t *area = PageArea(page);
    const int low = 2 * count + free;
    int prev = kPageArea;
    for (int i = 0; i < count; ++i) {
        const int o = LoadLe16(area + 2 * i);
        // Offsets must fall strictly from the area's end; each entry runs from its offset up to
        // the previous one.
        if (o < low || o >= prev)
            return 0;
        const int len = prev - o;
        // The 2 added bytes are the entry's slot; an entry needs at least its 3 leading bytes
        // before the key.
        if (len + 2 > kMaxEntryBytes || len < 3)
            return 0;
        const int k = IndexKeyLength(desc, area + o + 3, len - 3);
        if (k < 0 || k > kMaxKeyBytes)
            return 0;
        const int d = IndexDataLength(desc, area + o + 3 + k, len - 3 - k);
        if (d < 0 || d > kMaxDataBytes)
            return 0;
        prev = o;
    }
    // The free bytes are the one gap between the slot array and the
    // lowest entry, no more and no less.
    return prev == low;
}

void FillNewRoot(const IndexDesc *desc, uint8_t *page, const uint8_t *entry, int length, uint32_t oldRoot)
{
    if (desc->fixedEntrySize) {
        std::memcpy(PageArea(page), entry, static_cast<size_t>(length));
    } else {
        // The entry's length - 2 bytes end exactly at kPageArea: length 20 puts them at 2022 to
        // 2039, while the free count below subtracts the whole 20, slot included.
        const int off = kPageArea + 2 - length;
        std::memcpy(PageArea(page) + off, entry, static_cast<size_t>(length - 2));
        SetSlotOffset(page, 0, off);
    }
    SetPageCount(page, 1);
    SetPageFree(page, static_cast<uint16_t>(kPageArea - length));
    SetPageP0(page, oldRoot);
}
