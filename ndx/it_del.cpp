// B-tree delete with rebalancing; releasing subtrees, clearing and dropping
// indexes; the page primitives of both.
#include "ndx/it_del.h"

#include <cstring>

#include "ndx/it_bas.h"
#include "ndx/it_cmp.h"
#include "ndx/it_dat.h"
#include "ndx/it_ovf.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {

const char kModule[] = "ndx/it_del";

inline bool IsCatalogueId(int id)
{
    return id >= kFirstCatalogueId && id <= kLastCatalogueId;
}

inline bool IsOverflowId(int id)
{
    return id >= kFirstOverflowId && id < kFirstCatalogueId;
}

// Compare mode of the delete's search: a unique index by key alone, a
// suffix index by key and suffix, others by key and data.
unsigned DeleteMode(const IndexDesc *desc)
{
    unsigned mode = CMP_SECOND_PASS;
    if (desc->flags & kIndexRecordSuffix)
        mode |= CMP_SUFFIX;
    else if (!(desc->flags & kIndexUnique))
        mode |= CMP_DATA;
    if (IsOverflowId(desc->id))
        mode |= CMP_DATA_AFTER;
    return mode;
}

// Fill in integer percent; a page at 49 % or below is underfull.
inline int PageFill(const uint8_t *page)
{
    return (kPageArea - PageFree(page)) * 100 / kPageArea;
}
inline bool Underfull(const uint8_t *page)
{
    return PageFill(page) < 50;
}
inline int UsedBytes(const uint8_t *page)
{
    return kPageArea - PageFree(page);
}

// Top of entry i in the variable layout (where the entry before it starts).
inline int EntryTop(const uint8_t *page, int i)
{
    return i == 0 ? kPageArea : SlotOffset(page, i - 1);
}

// Lowest used offset of a variable-layout area.
inline int LowestOffset(const uint8_t *page)
{
    const int n = PageCount(page);
    return n ? SlotOffset(page, n - 1) : kPageArea;
}

void EnterPath(DeletePath *path, uint32_t page, int position)
{
    std::memmove(&path->levels[1], &path->levels[0],
                 sizeof path->levels[0] * static_cast<size_t>(kDeletePathLevels - 1));
    path->levels[0] = CursorLevel();
    path->levels[0].page = page;
    path->levels[0].position = position;
    if (path->depth < kDeletePathLevels)
        path->depth++;
}

// True when page is already on the path: a link back to it is a cycle in a
// damaged file.
bool OnPath(const DeletePath &path, uint32_t page)
{
    for (int k = 0; k < path.depth; k++)
        if (path.levels[k].page == page)
            return true;
    return false;
}

int ReadPage(const IndexDesc *desc, uint32_t page, PageHandle *h)
{
    return GetIndexPage(desc, &page, h, nullptr, nullptr, 0);
}

// Where a delete stores the descriptor at its end.  A user or temporary
// index keeps its catalogue entry found at the start (the page pinned): the
// catalogue's tree does not change while the index's does, so the entry
// stays where it is and is written once, without a second search.
struct DeleteStore {
    uint32_t oldRoot = 0, oldCount = 0;
    IndexDesc *catalogue = nullptr;
    PageHandle page;
    uint8_t *data = nullptr;  // the entry's 40 data bytes
};

// Root page and entry count from the index's stored state.
int BeginStore(IndexDesc *desc, DeleteStore *st)
{
    if (IsCatalogueId(desc->id) || IsOverflowId(desc->id)) {
        const int rc = RefreshFromStore(desc);
        st->oldRoot = desc->root;
        st->oldCount = desc->entryCount;
        return rc;
    }
    const int rc = FindCatalogueEntry(desc, &st->catalogue, &st->page, &st->data);
    if (rc)
        return rc;
    desc->root = LoadLe24(st->data + 15);
    desc->entryCount = LoadLe32(st->data + 18);
    st->oldRoot = desc->root;
    st->oldCount = desc->entryCount;
    return kIndexOk;
}

// Stores the descriptor's persistent part where it lives.
int StoreAfterChange(IndexDesc *desc, DeleteStore *st)
{
    if (IsCatalogueId(desc->id))
        return PublishCatalogue(desc, st->oldRoot, st->oldCount);
    if (IsOverflowId(desc->id))
        return kIndexOk;  // stored with its user index
    if (!st->data)
        return SaveIndexDesc(desc);
    uint8_t bytes[kIndexDescBytes];
    StoreIndexDescBytes(desc, bytes);
    if (std::memcmp(st->data, bytes, sizeof bytes) != 0) {
        std::memcpy(st->data, bytes, sizeof bytes);
        MarkPageDirty(st->page, st->catalogue);
    }
    st->page.Release();
    st->data = nullptr;
    if (desc->id < kFirstOverflowId && OverflowListIndex.id != kNoIndexId)
        return StoreIndexDesc(&OverflowListIndex);
    return kIndexOk;
}

// The root rule: an empty root gives way to its p0.
int ApplyRootRule(IndexDesc *desc, DeleteStore *st)
{
    if (desc->root != 0) {
        PageHandle h;
        int rc = ReadPage(desc, desc->root, &h);
        if (rc)
            return rc;
        if (PageCount(h.page) == 0) {
            const uint32_t below = PageP0(h.page);
            rc = ReleaseIndexPage(desc, &h);
            if (rc)
                return rc;
            desc->root = below;
        }
    }
    return StoreAfterChange(desc, st);
}

// Rebalances upwards from path level 1 after the page of level 0 became
// underfull.
int Rebalance(IndexDesc *desc, DeletePath *path, DeleteStore *st)
{
    for (int k = 1; k < path->depth; k++) {
        CursorLevel &up = path->levels[k];
        CursorLevel &low = path->levels[k - 1];
        PageHandle ph, ch, sh;
        int rc = ReadPage(desc, up.page, &ph);
        if (rc)
            return rc;
        rc = ReadPage(desc, low.page, &ch);
        if (rc)
            return rc;
        uint8_t *parent = ph.page;
        uint8_t *child = ch.page;
        const int pc = PageCount(parent);
        if (pc == 0)
            break;  // an empty root: the root rule below
        int p = up.position;
        if (p < 0)
            p = 0;
        IndexEntryBuf e = {};
        bool lent = false;
        if (p >= pc) {
            // The last child: the sibling is on its left.
            p = pc;
            up.position = p;
            uint32_t spg = EntryChild(desc, parent, p - 2);
            if (spg == 0 || spg == low.page || spg == up.page)
                return kIndexNoPage;
            rc = GetIndexPage(desc, &spg, &sh, &ph, &ch, 0);
            if (rc)
                return rc;
            uint8_t *sib = sh.page;
            int n;
            PageFillPoint(desc, sib, 50, &n);
            const int sc = PageCount(sib);
            if (n < 1) {
                const int need = IndexEntrySize(desc, parent, p - 1) + UsedBytes(child);
                if (PageFree(sib) < need || sc + 1 + PageCount(child) > kMaxPageEntries)
                    return StoreAfterChange(desc, st);
                const uint32_t childP0 = PageP0(child);
                const int childCount = PageCount(child);
                if (!MoveEntries(desc, sib, parent, sc, p - 1, 1))
                    return kIndexCannotMove;
                SetEntryChild(desc, sib, sc, childP0);
                if (childCount > 0 && !MoveEntries(desc, sib, child, sc + 1, 0, childCount))
                    return kIndexCannotMove;
                up.position = p - 1;
                low.page = spg;
                low.position += sc + 1;
                rc = ReleaseIndexPage(desc, &ch);
                if (rc)
                    return rc;
                MarkPageDirty(ph, desc);
                MarkPageDirty(sh, desc);
            } else {
                const int m = (sc - n + 1) / 2;
                if (!MoveEntries(desc, child, parent, 0, p - 1, 1))
                    return kIndexCannotMove;
                SetEntryChild(desc, child, 0, PageP0(child));
                if (m > 1 && !MoveEntries(desc, child, sib, 0, sc - (m - 1), m - 1))
                    return kIndexCannotMove;
                const int last = PageCount(sib) - 1;
                if (last < 0)
                    return kIndexCannotMove;
                SetPageP0(child, EntryChild(desc, sib, last));
                SetEntryChild(desc, sib, last, low.page);
                EntryToBuffer(desc, &e, sib, last);
                RemoveEntryAt(desc, sib, last);
                low.position += m > 1 ? m : 1;
                MarkPageDirty(ch, desc);
                MarkPageDirty(sh, desc);
                MarkPageDirty(ph, desc);
                lent = true;
            }
        } else {
            // The sibling on the right.
            uint32_t spg = EntryChild(desc, parent, p);
            if (spg == 0 || spg == low.page || spg == up.page)
                return kIndexNoPage;
            rc = GetIndexPage(desc, &spg, &sh, &ph, &ch, 0);
            if (rc)
                return rc;
            uint8_t *sib = sh.page;
            int n;
            PageFillPoint(desc, sib, 50, &n);
            const int cc = PageCount(child);
            if (n < 1) {
                const int need = IndexEntrySize(desc, parent, p) + UsedBytes(sib);
                if (PageFree(child) < need || cc + 1 + PageCount(sib) > kMaxPageEntries)
                    return StoreAfterChange(desc, st);
                const uint32_t sibP0 = PageP0(sib);
                const int sibCount = PageCount(sib);
                if (!MoveEntries(desc, child, parent, cc, p, 1))
                    return kIndexCannotMove;
                SetEntryChild(desc, child, cc, sibP0);
                if (sibCount > 0 && !MoveEntries(desc, child, sib, cc + 1, 0, sibCount))
                    return kIndexCannotMove;
                rc = ReleaseIndexPage(desc, &sh);
                if (rc)
                    return rc;
                MarkPageDirty(ph, desc);
                MarkPageDirty(ch, desc);
            } else {
                if (!MoveEntries(desc, child, parent, cc, p, 1))
                    return kIndexCannotMove;
                SetEntryChild(desc, child, cc, PageP0(sib));
                // Half of the sibling's fill above 50 %, in percent of a page.
                const unsigned free = PageFree(sib);
                const unsigned share = free < 1020u ? (1020u - free) * 100u / 4080u : 0u;
                int m;
                PageFillPoint(desc, sib, static_cast<int>(share), &m);
                if (m > 1 && !MoveEntries(desc, child, sib, cc + 1, 0, m - 1))
                    return kIndexCannotMove;
                if (PageCount(sib) < 1)
                    return kIndexCannotMove;
                SetPageP0(sib, EntryChild(desc, sib, 0));
                SetEntryChild(desc, sib, 0, spg);
                EntryToBuffer(desc, &e, sib, 0);
                RemoveEntryAt(desc, sib, 0);
                MarkPageDirty(ch, desc);
                MarkPageDirty(sh, desc);
                MarkPageDirty(ph, desc);
                lent = true;
            }
        }
        const uint32_t parentPage = up.page;
        ph.Release();
        ch.Release();
        sh.Release();
        if (lent) {
            // The entry that went through the parent takes the separator's
            // place there.
            rc = InsertIntoPathPage(desc, parentPage, &e, path);
            if (rc)
                return rc;
        }
        rc = ReadPage(desc, path->levels[k].page, &ph);
        if (rc)
            return rc;
        if (!Underfull(ph.page))
            return StoreAfterChange(desc, st);
        if (k == path->depth - 1)
            break;
    }
    return ApplyRootRule(desc, st);
}

// The underflow test of the page at path level 0 (held: that page, when the
// caller still holds it; otherwise it is requested by its number), then
// rebalancing or the root rule.
int AfterRemoval(IndexDesc *desc, DeletePath *path, DeleteStore *st, PageHandle *held)
{
    PageHandle h;
    if (held && held->Held()) {
        h = std::move(*held);
    } else {
        const int rc = ReadPage(desc, path->levels[0].page, &h);
        if (rc)
            return rc;
    }
    const bool under = Underfull(h.page);
    h.Release();
    if (!under)
        return StoreAfterChange(desc, st);
    if (path->depth <= 1)
        return ApplyRootRule(desc, st);
    return Rebalance(desc, path, st);
}

// A new root holding entry as its only entry, the old root as its p0.
int GrowRoot(IndexDesc *desc, IndexEntryBuf *entry, DeletePath *path, int shift)
{
    if (path->depth >= kDeletePathLevels)
        return kIndexNoRoom;  // the tree would need one level more than it may have
    PageHandle rh;
    uint32_t rp = 0;
    int rc = GetIndexPage(desc, &rp, &rh, nullptr, nullptr, 1);
    if (rc)
        return rc;
    FillNewRoot(desc, rh.page, entry->bytes, entry->length, desc->root);
    CheckIndexPage(desc, rh.page);
    MarkPageDirty(rh, desc);
    desc->root = rp;
    CursorLevel &top = path->levels[path->depth];
    top = CursorLevel();
    top.page = rp;
    top.position = shift;
    path->depth++;
    return kIndexOk;
}

// Releases the subtree of page; stack holds the pages above it.
int FreeSubtreeAt(IndexDesc *desc, uint32_t page, uint32_t *stack, int depth)
{
    if (page == 0)
        return kIndexOk;
    if (depth >= kMaxTreeLevels)
        return kIndexNotFound;
    for (int j = 0; j < depth; j++)
        if (stack[j] == page)
            return kIndexNoPage;
    stack[depth] = page;
    PageHandle h;
    if (ReadPage(desc, page, &h))
        return kIndexNoMemory;
    const int n = PageCount(h.page);
    for (int c = -1; c < n; c++) {
        const uint32_t child = EntryChild(desc, h.page, c);
        if (child == 0)
            break;
        // Not held across the descent: a deep tree would pin a page per level.
        h.Release();
        int rc = FreeSubtreeAt(desc, child, stack, depth + 1);
        if (rc)
            return rc;
        if (ReadPage(desc, page, &h))
            return kIndexNoMemory;
        SetEntryChild(desc, h.page, c, 0);
        MarkPageDirty(h, desc);
    }
    return ReleaseIndexPage(desc, &h);
}

}  // namespace

// ---- page primitives ----

int IndexEntrySize(const IndexDesc *desc, const uint8_t *page, int i)
{
    if (i < 0 || i >= PageCount(page))
        return 0;
    if (desc->fixedEntrySize)
        return static_cast<int>(desc->fixedEntrySize);
    return EntryTop(page, i) - SlotOffset(page, i) + 2;
}

void SetEntryChild(const IndexDesc *desc, uint8_t *page, int i, uint32_t child)
{
    if (i < 0) {
        SetPageP0(page, child);
        return;
    }
    if (i >= PageCount(page))
        return;
    StoreLe24(EntryAt(desc, page, i), child);
}

uint32_t RemoveEntryAt(const IndexDesc *desc, uint8_t *page, int i)
{
    const int n = PageCount(page);
    if (i < 0 || i >= n)
        return 0;
    uint8_t *area = PageArea(page);
    const uint32_t child = EntryChildAt(EntryAt(desc, page, i));
    const bool gapWasClear = PageFree(page) <= kPageArea;
    if (desc->fixedEntrySize) {
        const int e = static_cast<int>(desc->fixedEntrySize);
        std::memmove(area + i * e, area + (i + 1) * e, static_cast<size_t>((n - i - 1) * e));
        std::memset(area + (n - 1) * e, 0, static_cast<size_t>(e));
        SetPageCount(page, static_cast<uint16_t>(n - 1));
        SetPageFree(page, static_cast<uint16_t>(PageFree(page) + e));
    } else {
        const int off = SlotOffset(page, i);
        const int b = EntryTop(page, i) - off;
        const int lowest = LowestOffset(page);
        // The entries after i lie below it: they move up over its bytes.
        std::memmove(area + lowest + b, area + lowest, static_cast<size_t>(off - lowest));
        for (int j = i + 1; j < n; j++)
            SetSlotOffset(page, j - 1, SlotOffset(page, j) + b);
        std::memset(area + lowest, 0, static_cast<size_t>(b));
        std::memset(area + 2 * (n - 1), 0, 2);
        SetPageCount(page, static_cast<uint16_t>(n - 1));
        SetPageFree(page, static_cast<uint16_t>(PageFree(page) + b + 2));
    }
    // The bytes given up are cleared above; a gap that was not clear before
    // is cleared whole.
    if (!gapWasClear)
        ClearPageGap(desc, page);
    return child;
}

int EntryToBuffer(const IndexDesc *desc, IndexEntryBuf *entry, const uint8_t *page, int i)
{
    const int size = IndexEntrySize(desc, page, i);
    if (size == 0)
        return 0;
    const int bytes = desc->fixedEntrySize ? size : size - 2;
    if (bytes < 0 || bytes > static_cast<int>(sizeof entry->bytes))
        return 0;
    std::memcpy(entry->bytes, EntryAt(desc, page, i), static_cast<size_t>(bytes));
    entry->length = static_cast<uint16_t>(size);
    return 1;
}

int MoveEntries(const IndexDesc *desc, uint8_t *target, uint8_t *source, int targetIndex, int first,
                int n)
{
    CheckIndexPage(desc, target);
    CheckIndexPage(desc, source);
    const int tn = PageCount(target);
    const int sn = PageCount(source);
    if (target == source || n < 0 || first < 0 || first + n > sn || targetIndex < 0 ||
        targetIndex > tn || tn + n > kMaxPageEntries)
        return 0;
    if (n == 0)
        return 1;
    uint8_t *ta = PageArea(target);
    uint8_t *sa = PageArea(source);
    if (desc->fixedEntrySize) {
        const int e = static_cast<int>(desc->fixedEntrySize);
        if (PageFree(target) < n * e)
            return 0;
        std::memmove(ta + (targetIndex + n) * e, ta + targetIndex * e,
                     static_cast<size_t>((tn - targetIndex) * e));
        std::memcpy(ta + targetIndex * e, sa + first * e, static_cast<size_t>(n * e));
        std::memmove(sa + first * e, sa + (first + n) * e, static_cast<size_t>((sn - first - n) * e));
        SetPageFree(target, static_cast<uint16_t>(PageFree(target) - n * e));
        SetPageFree(source, static_cast<uint16_t>(PageFree(source) + n * e));
    } else {
        // The moved entries are one block of the source's area.
        const int srcTop = EntryTop(source, first);
        const int srcLow = SlotOffset(source, first + n - 1);
        const int b = srcTop - srcLow;
        if (PageFree(target) < b + 2 * n)
            return 0;
        // Target: the entries from targetIndex on move down by b, their
        // slots n places up; the block goes right below entry targetIndex-1.
        const int tTop = EntryTop(target, targetIndex);
        const int tLow = LowestOffset(target);
        std::memmove(ta + tLow - b, ta + tLow, static_cast<size_t>(tTop - tLow));
        for (int j = tn - 1; j >= targetIndex; j--)
            SetSlotOffset(target, j + n, SlotOffset(target, j) - b);
        std::memcpy(ta + tTop - b, sa + srcLow, static_cast<size_t>(b));
        const int delta = tTop - srcTop;
        for (int j = 0; j < n; j++)
            SetSlotOffset(target, targetIndex + j, SlotOffset(source, first + j) + delta);
        // Source: the entries after the block move up over it.
        const int sLow = LowestOffset(source);
        std::memmove(sa + sLow + b, sa + sLow, static_cast<size_t>(srcLow - sLow));
        for (int j = first + n; j < sn; j++)
            SetSlotOffset(source, j - n, SlotOffset(source, j) + b);
        SetPageFree(target, static_cast<uint16_t>(PageFree(target) - b - 2 * n));
        SetPageFree(source, static_cast<uint16_t>(PageFree(source) + b + 2 * n));
    }
    SetPageCount(target, static_cast<uint16_t>(tn + n));
    SetPageCount(source, static_cast<uint16_t>(sn - n));
    ClearPageGap(desc, target);
    ClearPageGap(desc, source);
    return 1;
}

int ReleaseIndexPage(const IndexDesc *desc, PageHandle *page)
{
    int32_t set;
    uint32_t number, flags;
    if (!page->Held() || !PageSlotState(page->slot, &set, &number, &flags))
        return kIndexNoPage;
    IndexFileRec *rec = IndexFileRecOfSet(-1, desc->id);
    if (rec == nullptr)
        return kIndexNoFile;
    const int rc = FreeIndexPage(rec, number, page->page);
    if (rc) {
        INDEX_ASSERT(kModule, rc);
        return rc;
    }
    ClearPageGap(desc, page->page);
    MarkPageSlotFreed(*page);
    page->Release();
    return kIndexOk;
}

// ---- insertion along a delete path ----

int PathInsertLevel(IndexDesc *desc, int level, IndexEntryBuf *entry, DeletePath *path, int *shift,
                    int *split)
{
    CursorLevel &l = path->levels[level];
    PageHandle h;
    int rc = ReadPage(desc, l.page, &h);
    if (rc)
        return rc;
    const int n = PageCount(h.page);
    int p = l.position < 0 ? 0 : l.position;
    const int pos = p + *shift;
    l.position = pos;
    const int index = p > n ? n : p;
    if (entry->length <= PageFree(h.page) && n < kMaxPageEntries) {
        rc = InsertInPage(desc, h.page, nullptr, index, entry);
        if (rc)
            return rc;
        MarkPageDirty(h, desc);
        *split = 0;
        return kIndexOk;
    }
    PageHandle nh;
    uint32_t np = 0;
    rc = GetIndexPage(desc, &np, &nh, &h, nullptr, 1);
    if (rc)
        return rc;
    rc = InsertInPage(desc, h.page, nh.page, index, entry);
    if (rc)
        return rc;
    const int kept = PageCount(h.page);
    // The path's child is the child at position pos of the n + 1 entries;
    // above the kept part it lies in the new page.
    if (pos > kept) {
        l.page = np;
        l.position = pos - kept - 1;
        *shift = 1;
    } else {
        *shift = 0;
    }
    SetPageP0(nh.page, EntryChildAt(entry->bytes));
    StoreLe24(entry->bytes, np);
    MarkPageDirty(nh, desc);
    MarkPageDirty(h, desc);
    *split = 1;
    return kIndexOk;
}

int PathInsertFrom(IndexDesc *desc, uint32_t target, int top, IndexEntryBuf *entry, DeletePath *path,
                   int *shift, int *split)
{
    int level = top;
    while (level >= 0 && path->levels[level].page != target)
        level--;
    if (level < 0)
        return kIndexNoPage;
    for (;;) {
        int rc = PathInsertLevel(desc, level, entry, path, shift, split);
        if (rc)
            return rc;
        if (!*split || level == top)
            return kIndexOk;
        level++;
    }
}

int InsertIntoPathPage(IndexDesc *desc, uint32_t target, IndexEntryBuf *entry, DeletePath *path)
{
    int shift = 0, split = 0;
    // Rebuilt from its key, data and child: checks the entry as an insert
    // would.
    const int bytes = desc->fixedEntrySize ? entry->length : entry->length - 2;
    if (path->depth < 1 || bytes < 3 || bytes > kMaxEntryBytes)
        return kIndexNoRoom;
    IndexKey k = {};
    IndexData v = {};
    const int klen = IndexKeyLength(desc, entry->bytes + 3, bytes - 3);
    const int dlen = klen < 0 ? -1 : IndexDataLength(desc, entry->bytes + 3 + klen, bytes - 3 - klen);
    if (klen < 0 || dlen < 0 || klen > kMaxKeyBytes || dlen > kMaxDataBytes)
        return kIndexNoRoom;
    std::memcpy(k.bytes, entry->bytes + 3, static_cast<size_t>(klen));
    std::memcpy(v.bytes, entry->bytes + 3 + klen, static_cast<size_t>(dlen));
    int rc = BuildIndexEntry(desc, entry, &k, &v, EntryChildAt(entry->bytes), 0);
    if (rc)
        return rc;
    rc = PathInsertFrom(desc, target, path->depth - 1, entry, path, &shift, &split);
    if (rc)
        return rc;
    if (split)
        return GrowRoot(desc, entry, path, shift);
    return kIndexOk;
}

// ---- the operations ----

int IndexDelete(IndexDesc *desc, const IndexData *data, const IndexKey *key)
{
    if (IndexSetReadOnly(desc->setNumber))
        return kIndexChangeRefused;
    DeleteStore st;
    int rc = BeginStore(desc, &st);
    if (rc)
        return rc;
    if (desc->entryCount == 0 || desc->root == 0)
        return kIndexNotFound;
    ResetIndexCursor(desc);
    IndexKey k;
    PrepareKeyCopy(desc, key, &k);
    const IndexData v = *data;
    const KeyOrder order(desc, DeleteMode(desc));

    // Search, entering every page into the path.
    DeletePath path;
    PageHandle ph;
    uint32_t pg = desc->root;
    int found = -1;
    for (;;) {
        if (path.depth >= kDeletePathLevels)
            return kIndexNotFound;
        if (OnPath(path, pg))
            return kIndexNoPage;
        rc = ReadPage(desc, pg, &ph);
        if (rc)
            return rc;
        int lo = 1, hi = PageCount(ph.page), mid = 0;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            const int c = order.Entry(k.bytes, v.bytes, ph.page, mid - 1);
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                found = mid - 1;
                break;
            }
        }
        EnterPath(&path, pg, found >= 0 ? found : hi);
        if (found >= 0)
            break;
        pg = EntryChild(desc, ph.page, hi - 1);
        if (pg == 0)
            return kIndexNotFound;
    }
    const uint32_t matchPage = pg;

    if (desc->flags & kIndexMultiValued) {
        rc = RemoveFromOverflowList(desc, &ph, found, v.bytes);
        if (rc != kIndexOk && rc != kIndexListEmpty)
            return rc;
        ph.Release();
        if (ReadPage(desc, matchPage, &ph))
            return kIndexNoPage;
        desc->entryCount--;
        if (rc == kIndexOk)  // the record left a list; the entry stays
            return AfterRemoval(desc, &path, &st, &ph);
    } else {
        desc->entryCount--;
    }

    uint32_t left = EntryChild(desc, ph.page, found - 1);
    if (left == 0) {
        RemoveEntryAt(desc, ph.page, found);
        MarkPageDirty(ph, desc);
        return AfterRemoval(desc, &path, &st, &ph);
    }

    // An inner entry: its predecessor, the last entry of the rightmost leaf
    // of its left subtree, takes its place.
    PageHandle lh;
    uint32_t leaf = left;
    for (;;) {
        if (path.depth >= kDeletePathLevels)
            return kIndexNotFound;
        if (OnPath(path, leaf))
            return kIndexNoPage;
        rc = GetIndexPage(desc, &leaf, &lh, &ph, nullptr, 0);
        if (rc)
            return rc;
        const int n = PageCount(lh.page);
        if (n == 0)
            return kIndexNoPage;  // only a root may be empty
        EnterPath(&path, leaf, n);
        const uint32_t next = EntryChild(desc, lh.page, n - 1);
        if (next == 0)
            break;
        leaf = next;
    }
    const uint32_t right = RemoveEntryAt(desc, ph.page, found);
    MarkPageDirty(ph, desc);
    IndexEntryBuf e;
    const int last = PageCount(lh.page) - 1;
    SetEntryChild(desc, lh.page, last, right);
    EntryToBuffer(desc, &e, lh.page, last);
    RemoveEntryAt(desc, lh.page, last);
    MarkPageDirty(lh, desc);
    ph.Release();
    lh.Release();
    rc = InsertIntoPathPage(desc, matchPage, &e, &path);
    if (rc)
        return rc;
    // The leaf is requested again by its number in the underflow test.
    return AfterRemoval(desc, &path, &st, nullptr);
}

int FreeSubtree(IndexDesc *desc, uint32_t page)
{
    uint32_t stack[kMaxTreeLevels];
    return FreeSubtreeAt(desc, page, stack, 0);
}

int DropIndex(IndexDesc *desc, int clear)
{
    if (!clear && desc->id < kFirstTemporaryId)
        return kIndexOk;
    IndexSet *s;
    if (FindIndexSet(-1, desc->id, &s) != 0)
        return kIndexOk;
    if (IndexSetReadOnly(desc->setNumber))
        return kIndexChangeRefused;
    DeleteStore st;
    int rc = BeginStore(desc, &st);
    if (rc)
        return rc;
    st.page.Release();  // the release below may change the catalogue's pages
    st.data = nullptr;
    rc = FreeSubtree(desc, desc->root);
    if (rc)
        return rc;
    desc->root = 0;
    desc->entryCount = 0;
    ResetIndexCursor(desc);
    if (clear) {
        if ((desc->flags & kIndexMultiValued) && desc->id >= 0 && desc->id < kFirstOverflowId) {
            // The members of its lists go with the index.
            IndexDesc *lists = nullptr;
            rc = CompanionOf(desc, &lists);
            if (rc == kIndexOk) {
                rc = DropIndex(lists, 1);
                if (rc)
                    return rc;
            }
        }
        if (IsOverflowId(desc->id))
            return StoreIndexDesc(desc);
        return StoreAfterChange(desc, &st);
    }
    // A temporary index: its catalogue entry and its id go too.
    IndexDesc *cat;
    rc = GetCatalogueDesc(-1, desc->id, &cat);
    if (rc)
        return rc;
    IndexKey k = {};
    StoreLe16(k.bytes, static_cast<uint16_t>(desc->id));
    IndexData none = {};
    rc = IndexDelete(cat, &none, &k);
    if (rc)
        return rc;
    rc = MarkIndexDescDirty(cat);
    if (rc)
        return rc;
    return ForgetIndexId(IndexIdClass(desc->id), desc->id);
}
