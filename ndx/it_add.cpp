// B-tree insert with page splits; descriptor write-back into the catalogue.
#include "ndx/it_add.h"

#include <cstring>
#include <memory>
#include <new>

#include "ndx/it_bas.h"
#include "ndx/it_cmp.h"
#include "ndx/it_dat.h"
#include "ndx/it_del.h"
#include "ndx/it_ovf.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {

const char kModule[] = "ndx/it_add";

inline bool IsCatalogueId(int id)
{
    return id >= kFirstCatalogueId && id <= kLastCatalogueId;
}

inline bool IsOverflowId(int id)
{
    return id >= kFirstOverflowId && id < kFirstCatalogueId;
}


// Inserts entry e (bytes b = length - 2) before position p in a
// variable-layout area of n entries: slots at page's area, entry bytes at
// base + offset.
void ShiftInVariable(uint8_t *slotsPage, uint8_t *base, int n, int p, const IndexEntryBuf *e)
{
    const int b = e->length - 2;
    const int lowest = n ? SlotOffset(slotsPage, n - 1) : kPageArea;
    const int top = p ? SlotOffset(slotsPage, p - 1) : kPageArea;
    std::memmove(base + lowest - b, base + lowest, static_cast<size_t>(top - lowest));
    for (int i = n - 1; i >= p; i--)
        SetSlotOffset(slotsPage, i + 1, SlotOffset(slotsPage, i) - b);
    std::memcpy(base + top - b, e->bytes, static_cast<size_t>(b));
    SetSlotOffset(slotsPage, p, top - b);
}

int InsertFixed(const IndexDesc *desc, uint8_t *page, uint8_t *newPage, int p, IndexEntryBuf *e)
{
    const int n = PageCount(page);
    const int size = static_cast<int>(desc->fixedEntrySize);
    if (e->length != size)
        return kIndexNoRoom;
    if (!newPage) {
        uint8_t *area = PageArea(page);
        std::memmove(area + (p + 1) * size, area + p * size, static_cast<size_t>((n - p) * size));
        std::memcpy(area + p * size, e->bytes, static_cast<size_t>(size));
        SetPageCount(page, static_cast<uint16_t>(n + 1));
        SetPageFree(page, static_cast<uint16_t>(PageFree(page) - size));
        return kIndexOk;
    }
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kSplitWorkBytes]);
    if (!work)
        return kIndexNoMemory;
    uint8_t *w = work.get() + kPageHeadBytes;
    const uint8_t *area = PageArea(page);
    std::memcpy(w, area, static_cast<size_t>(p * size));
    std::memcpy(w + p * size, e->bytes, static_cast<size_t>(size));
    std::memcpy(w + (p + 1) * size, area + p * size, static_cast<size_t>((n - p) * size));
    const int h = n / 2;
    std::memcpy(PageArea(page), w, static_cast<size_t>(h * size));
    SetPageCount(page, static_cast<uint16_t>(h));
    SetPageFree(page, static_cast<uint16_t>(kPageArea - h * size));
    std::memcpy(e->bytes, w + h * size, static_cast<size_t>(size));
    std::memcpy(PageArea(newPage), w + (h + 1) * size, static_cast<size_t>((n - h) * size));
    SetPageCount(newPage, static_cast<uint16_t>(n - h));
    SetPageFree(newPage, static_cast<uint16_t>(kPageArea - (n - h) * size));
    return kIndexOk;
}

int InsertVariable(uint8_t *page, uint8_t *newPage, int p, IndexEntryBuf *e)
{
    const int n = PageCount(page);
    const int length = e->length;
    const int lowest = n ? SlotOffset(page, n - 1) : kPageArea;
    if (!newPage) {
        // The slot array grows by one slot, the entries by the entry's bytes.
        if (lowest - (length - 2) < 2 * (n + 1) || PageFree(page) < length)
            return kIndexNoRoom;
        ShiftInVariable(page, PageArea(page), n, p, e);
        SetPageCount(page, static_cast<uint16_t>(n + 1));
        SetPageFree(page, static_cast<uint16_t>(PageFree(page) - length));
        return kIndexOk;
    }
    // Work buffer: page head, slots from its area start, entry bytes 174
    // bytes above their area offsets so that they can grow below offset 0.
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kSplitWorkBytes]());
    if (!work)
        return kIndexNoMemory;
    uint8_t *w = work.get();
    uint8_t *base = w + kPageHeadBytes + kSplitHeadroom;
    std::memcpy(w, page, kPageHeadBytes);
    for (int i = 0; i < n; i++)
        SetSlotOffset(w, i, SlotOffset(page, i));
    std::memcpy(base + lowest, PageArea(page) + lowest, static_cast<size_t>(kPageArea - lowest));
    ShiftInVariable(w, base, n, p, e);
    const int total = n + 1;

    // Split at the first entry whose cumulative fill passes 50 %.
    int s = -1;
    for (int i = 0; i < total; i++) {
        if ((kPageArea - SlotOffset(w, i) + 2 * i) * 100 / kPageArea > 50) {
            s = i;
            break;
        }
    }
    if (s < 1 || s >= total - 1)
        return kIndexNoRoom;
    const int leftLow = SlotOffset(w, s - 1);
    const int upLow = SlotOffset(w, s);
    const int rightLow = SlotOffset(w, total - 1);

    // Entries 0 .. s-1 return at their offsets.
    std::memcpy(PageArea(page) + leftLow, base + leftLow, static_cast<size_t>(kPageArea - leftLow));
    for (int i = 0; i < s; i++)
        SetSlotOffset(page, i, SlotOffset(w, i));
    SetPageCount(page, static_cast<uint16_t>(s));
    SetPageFree(page, static_cast<uint16_t>(leftLow - 2 * s));

    // Entry s goes up.
    const int upBytes = leftLow - upLow;
    std::memcpy(e->bytes, base + upLow, static_cast<size_t>(upBytes));
    e->length = static_cast<uint16_t>(upBytes + 2);

    // Entries s+1 .. n move to the top of the new page.
    const int shift = kPageArea - upLow;
    const int rightBytes = upLow - rightLow;
    std::memcpy(PageArea(newPage) + rightLow + shift, base + rightLow, static_cast<size_t>(rightBytes));
    for (int i = s + 1; i < total; i++)
        SetSlotOffset(newPage, i - s - 1, SlotOffset(w, i) + shift);
    SetPageCount(newPage, static_cast<uint16_t>(total - s - 1));
    SetPageFree(newPage, static_cast<uint16_t>(kPageArea - 2 * (total - s - 1) - rightBytes));
    return kIndexOk;
}

struct PathStep {
    uint32_t page;
    int position;
};

// Gives back the pages taken for an insert that cannot be completed, last
// taken first, so that the free-page list is as it was.
void ReturnTakenPages(const IndexDesc *desc, PageHandle *taken, int n)
{
    for (int i = n - 1; i >= 0; i--)
        if (taken[i].Held())
            ReleaseIndexPage(desc, &taken[i]);
}

// Puts the built entry e into the leaf at the end of the path (its page
// held in *leaf), splitting pages upwards and growing a new root when the
// root splits.  Everything that can fail (a page request, a new page, the
// split itself) happens before the first page changes: each split is
// worked out on a copy of its page, the copies are written into the pages
// only once the whole insert is known to succeed, and the pages taken for
// it go back to the free-page list on a failure.  So a failed insert
// leaves the tree as it was.
int PlaceEntry(IndexDesc *desc, const PathStep *path, int depth, PageHandle *leaf, IndexEntryBuf *e)
{
    PageHandle pages[kMaxTreeLevels];     // the pages changed, leaf first
    PageHandle taken[kMaxTreeLevels + 1]; // new right halves, then a new root
    std::unique_ptr<uint8_t[]> copies;    // the split pages as they will be
    int splits = 0;
    int lv = depth - 1;
    for (; lv >= 0; lv--) {
        PageHandle &h = pages[splits];
        if (lv == depth - 1 && leaf->Held()) {
            h = std::move(*leaf);
        } else {
            uint32_t pg = path[lv].page;
            const int rc = GetIndexPage(desc, &pg, &h, nullptr, nullptr, 0);
            if (rc) {
                ReturnTakenPages(desc, taken, splits);
                return rc;
            }
        }
        if (PageFree(h.page) >= e->length && PageCount(h.page) < kMaxPageEntries)
            break;
        if (!copies) {
            copies.reset(new (std::nothrow) uint8_t[static_cast<size_t>(depth) * kIndexPageSize]);
            if (!copies) {
                ReturnTakenPages(desc, taken, splits);
                return kIndexNoMemory;
            }
        }
        uint8_t *copy = copies.get() + static_cast<size_t>(splits) * kIndexPageSize;
        std::memcpy(copy, h.page - 1, kIndexPageSize);
        uint32_t np = 0;
        int rc = GetIndexPage(desc, &np, &taken[splits], &h, nullptr, 1);
        if (rc == 0)
            rc = InsertInPage(desc, copy + 1, taken[splits].page, path[lv].position, e);
        if (rc) {
            ReturnTakenPages(desc, taken, splits + 1);
            return rc;
        }
        SetPageP0(taken[splits].page, EntryChildAt(e->bytes));
        StoreLe24(e->bytes, np);
        splits++;
    }
    PageHandle &rh = taken[splits];
    uint32_t rp = 0;
    if (lv < 0) {
        // The root splits too: a new root holds the entry that comes up.
        if (depth == kMaxTreeLevels) {
            ReturnTakenPages(desc, taken, splits);
            return kIndexNoRoom; // the tree would need a 17th level
        }
        const int rc = GetIndexPage(desc, &rp, &rh, nullptr, nullptr, 1);
        if (rc) {
            ReturnTakenPages(desc, taken, splits);
            return rc;
        }
    } else {
        const int rc = InsertInPage(desc, pages[splits].page, nullptr, path[lv].position, e);
        if (rc) {
            ReturnTakenPages(desc, taken, splits);
            return rc;
        }
        MarkPageDirty(pages[splits], desc);
    }
    for (int i = 0; i < splits; i++) {
        const uint8_t *copy = copies.get() + static_cast<size_t>(i) * kIndexPageSize;
        std::memcpy(pages[i].page, copy + 1, kIndexPageBody);
        MarkPageDirty(pages[i], desc);
        MarkPageDirty(taken[i], desc);
    }
    if (lv < 0) {
        FillNewRoot(desc, rh.page, e->bytes, e->length, desc->root);
        CheckIndexPage(desc, rh.page);
        MarkPageDirty(rh, desc);
        desc->root = rp;
    }
    return kIndexOk;
}

// Where an index's stored descriptor stands: its catalogue entry, held for
// the length of one insert (an insert into a user index changes no page of
// the catalogue, so the entry stays where it is).
struct StoredDesc {
    IndexDesc *catalogue = nullptr;
    PageHandle page;
    uint8_t *data = nullptr;
};

// Root page and entry count as the index's stored state holds them; the
// catalogue entry of a user or temporary index stays found in *stored.
int RefreshStored(IndexDesc *desc, StoredDesc *stored)
{
    if (IsOverflowId(desc->id))
        return kIndexOk;
    if (IsCatalogueId(desc->id)) {
        IndexSet *s;
        if (FindIndexSet(-1, desc->id, &s) == 0 && &s->catalogue != desc) {
            desc->root = s->catalogue.root;
            desc->entryCount = s->catalogue.entryCount;
        }
        return kIndexOk;
    }
    int rc = FindCatalogueEntry(desc, &stored->catalogue, &stored->page, &stored->data);
    if (rc)
        return rc;
    desc->root = LoadLe24(stored->data + 15);
    desc->entryCount = LoadLe32(stored->data + 18);
    return kIndexOk;
}

// Writes the 25 persistent bytes into a found catalogue entry when they
// differ.
void WriteStored(const IndexDesc *desc, StoredDesc *stored)
{
    uint8_t bytes[kIndexDescBytes];
    StoreIndexDescBytes(desc, bytes);
    if (std::memcmp(stored->data, bytes, sizeof bytes) != 0) {
        std::memcpy(stored->data, bytes, sizeof bytes);
        MarkPageDirty(stored->page, stored->catalogue);
    }
}

}  // namespace

int RefreshFromStore(IndexDesc *desc)
{
    StoredDesc stored;
    return RefreshStored(desc, &stored);
}

// A catalogue descriptor's root and count live in its file header: hand
// them to the set's descriptor and mark it dirty.
int PublishCatalogue(IndexDesc *desc, uint32_t oldRoot, uint32_t oldCount)
{
    IndexSet *s;
    if (FindIndexSet(-1, desc->id, &s) != 0)
        return kIndexBadId;
    IndexDesc *cat = &s->catalogue;
    if (cat != desc) {
        cat->root = desc->root;
        cat->entryCount = desc->entryCount;
    }
    if (desc->root == oldRoot && desc->entryCount == oldCount)
        return kIndexOk;
    return MarkIndexDescDirty(cat);
}

namespace {

// Takes the one member of a list made for an entry that did not reach the
// tree out of the companion again, and stores the companion's descriptor,
// whose root the member's insert and delete may have moved.  The caller's
// failure is the one reported: should this fail too, the member stays.
void DropNewList(const IndexDesc *desc, const uint8_t *ref, const uint8_t *record)
{
    (void)DropOverflowMember(desc, ref, record);
    if (OverflowListIndex.id == desc->id + kFirstOverflowId)
        (void)StoreIndexDesc(&OverflowListIndex);
}

}  // namespace

int BuildIndexEntry(const IndexDesc *desc, IndexEntryBuf *entry, const IndexKey *key,
                    const IndexData *data, uint32_t child, int listFlag)
{
    uint8_t value[kMaxDataBytes];
    std::memcpy(value, data->bytes, sizeof value);
    const bool lists = (desc->flags & kIndexMultiValued) != 0;
    if (listFlag && lists && (desc->flags & kIndexRecordSuffix)) {
        // A key or data that makes no entry is refused before the list is
        // made: a list whose entry never reaches the tree would stay behind.
        if (IndexKeyLength(desc, key->bytes, kMaxKeyBytes) < 0 || IndexDataLength(desc, value, kMaxDataBytes) < 0)
            return kIndexNoRoom;
        uint8_t ref[kMaxDataBytes] = {};
        int rc = NewOverflowList(desc, value, ref, 1);
        if (rc)
            return rc;
        std::memcpy(value, ref, sizeof value);
    }
    const int klen = IndexKeyLength(desc, key->bytes, kMaxKeyBytes);
    const int dlen = IndexDataLength(desc, value, kMaxDataBytes);
    if (klen < 0 || dlen < 0)
        return kIndexNoRoom;
    const int length = desc->fixedEntrySize ? static_cast<int>(desc->fixedEntrySize) : klen + dlen + 5;
    if (length > kMaxEntryBytes || (desc->fixedEntrySize && 3 + klen + dlen != length))
        return kIndexNoRoom;
    std::memset(entry->bytes, 0, static_cast<size_t>(length));
    StoreLe24(entry->bytes, child);
    std::memcpy(entry->bytes + 3, key->bytes, static_cast<size_t>(klen));
    const int copy = (lists && value[3] != 0xFF && dlen > 6) ? 6 : dlen;
    std::memcpy(entry->bytes + 3 + klen, value, static_cast<size_t>(copy));
    entry->length = static_cast<uint16_t>(length);
    return kIndexOk;
}

int InsertInPage(const IndexDesc *desc, uint8_t *page, uint8_t *newPage, int position,
                 IndexEntryBuf *entry)
{
    const int n = PageCount(page);
    const int length = entry->length;
    if (n > kMaxPageEntries || PageFree(page) > kPageArea)
        INDEX_ASSERT(kModule, n > kMaxPageEntries ? n : PageFree(page));
    if (length > kMaxEntryBytes + 2)
        INDEX_ASSERT(kModule, length);
    // A split is for a page that the entry does not fit (by bytes, or a page
    // of small fixed entries that holds the most entries a page may hold).
    if (newPage && ((length < PageFree(page) && n < kMaxPageEntries) ||
                    n <= (kIndexPageBody - length) / kMaxEntryBytes))
        return kIndexNoRoom;
    if (length > kMaxEntryBytes || length < 1 || position < 0 || position > n ||
        n > kMaxPageEntries || (!newPage && n == kMaxPageEntries))
        return kIndexNoRoom;
    int rc = desc->fixedEntrySize ? InsertFixed(desc, page, newPage, position, entry)
                                  : InsertVariable(page, newPage, position, entry);
    if (rc)
        return rc;
    if (newPage) {
        ClearPageGap(desc, newPage);
        CheckIndexPage(desc, newPage);
    }
    ClearPageGap(desc, page);
    CheckIndexPage(desc, page);
    if (PageCount(page) == 0 || (newPage && PageCount(newPage) == 0)) {
        INDEX_ASSERT(kModule, position);
        return kIndexNoRoom;
    }
    return kIndexOk;
}

int IndexInsert(IndexDesc *desc, const IndexData *data, const IndexKey *key)
{
    if (IndexSetReadOnly(desc->setNumber))
        return kIndexChangeRefused;
    if (desc->keyType == KEY_TEXT && key->bytes[0] == 0)
        return kIndexOk;
    // A record that the index's entries could not tell from a list
    // reference makes no entry (as data that has no length does).
    if (!OverflowRecordFits(desc, data->bytes))
        return kIndexNoRoom;
    const unsigned mode = StoredOrderMode(desc);
    StoredDesc stored;
    int rc = RefreshStored(desc, &stored);
    if (rc)
        return rc;
    const uint32_t oldRoot = desc->root, oldCount = desc->entryCount;
    ResetIndexCursor(desc);
    IndexKey k;
    PrepareKeyCopy(desc, key, &k);
    const IndexData v = *data;
    const KeyOrder order(desc, mode);

    // Down to the leaf position, remembering the path.
    PathStep path[kMaxTreeLevels];
    int depth = 0;
    uint32_t q = desc->root;
    PageHandle h;
    bool added = false;
    while (q != 0) {
        if (depth == kMaxTreeLevels)
            return kIndexNoPage;  // deeper than any tree the engine grows: a cycle
        for (int i = 0; i < depth; i++)
            if (path[i].page == q)
                return kIndexNoPage;  // a link back to a page of the path
        rc = GetIndexPage(desc, &q, &h, nullptr, nullptr, 0);
        if (rc)
            return rc;
        int l = 1, r = PageCount(h.page);
        while (l <= r) {
            const int m = (l + r) / 2;
            const int c = order.Entry(k.bytes, v.bytes, h.page, m - 1);
            if (c <= 0)
                r = m - 1;
            if (c >= 0)
                l = m + 1;
        }
        if (l - r == 2) {
            if (!(desc->flags & kIndexMultiValued))
                return (desc->flags & kIndexUnique) ? kIndexDuplicateKey : kIndexDuplicateEntry;
            rc = AddToOverflowList(desc, &h, r, v.bytes);
            if (rc)
                return rc;
            added = true;
            break;
        }
        path[depth].page = q;
        path[depth].position = r;
        depth++;
        q = EntryChild(desc, h.page, r - 1);
    }
    // The leaf stays held: the entry goes there first.
    if (added)
        h.Release();

    if (!added) {
        IndexEntryBuf e;
        rc = BuildIndexEntry(desc, &e, &k, &v, 0, 1);
        if (rc)
            return rc;
        // In an index with flags 2 and 4 the entry holds the list of one
        // just made, behind its key; kept, since a split overwrites e.
        const bool madeList = (desc->flags & kIndexMultiValued) && (desc->flags & kIndexRecordSuffix);
        uint8_t list[kOverflowRefBytes];
        if (madeList)
            std::memcpy(list, e.bytes + 3 + IndexKeyLength(desc, k.bytes, kMaxKeyBytes), sizeof list);
        desc->entryCount++;
        rc = PlaceEntry(desc, path, depth, &h, &e);
        if (rc) {
            // The tree is as it was; so must be the companion.
            desc->entryCount--;
            if (madeList)
                DropNewList(desc, list, v.bytes);
            return rc;
        }
    }

    if (IsOverflowId(desc->id))
        return kIndexOk;
    if (IsCatalogueId(desc->id))
        return PublishCatalogue(desc, oldRoot, oldCount);
    // As SaveIndexDesc, with the entry found before the insert.
    WriteStored(desc, &stored);
    if (desc->id < kFirstOverflowId && OverflowListIndex.id != kNoIndexId)
        return StoreIndexDesc(&OverflowListIndex);
    return kIndexOk;
}

int StoreIndexDesc(IndexDesc *desc)
{
    if (IsCatalogueId(desc->id))
        return kIndexOk;
    StoredDesc stored;
    int rc = FindCatalogueEntry(desc, &stored.catalogue, &stored.page, &stored.data);
    if (rc)
        return rc;
    WriteStored(desc, &stored);
    return kIndexOk;
}

int SaveIndexDesc(IndexDesc *desc)
{
    if (IsOverflowId(desc->id))
        return kIndexOk;
    int rc = StoreIndexDesc(desc);
    if (rc)
        return rc;
    if (desc->id < kFirstOverflowId && OverflowListIndex.id != kNoIndexId)
        return StoreIndexDesc(&OverflowListIndex);
    return kIndexOk;
}
