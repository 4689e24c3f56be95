// Cursor, search, find, seek and stepping; descriptors by index id.
#include "ndx/it_cur.h"

#include <cstring>

#include "ndx/it_cmp.h"
#include "ndx/it_ovf.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {

inline bool IsListIndex(const IndexDesc *d)
{
    return (d->flags & kIndexMultiValued) != 0;
}

inline bool IsOverflowOrCatalogue(const IndexDesc *d)
{
    return d->id >= kFirstOverflowId && d->id <= kLastCatalogueId;
}

// Whether a walk can hold the index's steps to its key order.  Keys
// without an order cannot be.  Nor can wrapped 32-bit keys drawn from the
// whole range: each insert puts a key between neighbours it sorts after
// and before, but once a delete has taken out the keys between two
// entries, these may sort either way round.  The companion index of the
// overflow lists is the exception: its keys are list numbers counted up
// from 1, which lie in one half of the range, where the wrapped order is
// a total one.
inline bool StepsOrdered(const IndexDesc *d)
{
    if (d->keyType == KEY_UNORDERED32 || d->keyType == KEY_UNORDERED64)
        return false;
    if (d->keyType == KEY_WRAPPED32)
        return d->id >= kFirstOverflowId && d->id < kFirstCatalogueId;
    return true;
}

// Whether a text key holds a byte that sets state the collation shares
// between the two texts it compares (15 opens a skipped run, 27 and 28
// set the sign of the result).  Under a sort table, a pair with such a
// byte may sort either way round, and after deletes its entries may
// stand next to each other in any order.
bool HoldsSharedStateByte(const uint8_t *text, size_t size)
{
    for (size_t i = 0; i < size && text[i] != 0; i++)
        if (text[i] == 15 || text[i] == 27 || text[i] == 28)
            return true;
    return false;
}

// Bounds of entry i inside the area: [*start, *end).  false when i or the
// entry's place is not sound.
bool EntryExtent(const IndexDesc *d, const uint8_t *page, int i, int *start, int *end)
{
    const int n = PageCount(page);
    if (i < 0 || i >= n || n > kMaxPageEntries)
        return false;
    if (d->fixedEntrySize) {
        const int e = static_cast<int>(d->fixedEntrySize);
        *start = i * e;
        *end = *start + e;
        return *end <= kPageArea;
    }
    *start = SlotOffset(page, i);
    *end = i == 0 ? kPageArea : SlotOffset(page, i - 1);
    return *start >= 2 * n && *end <= kPageArea && *end - *start >= 3;
}

// Copies a key of the descriptor (its stored length) from a prepared or
// stored key.
void CopyKeyOut(const IndexKey &from, IndexKey *to)
{
    std::memcpy(to->bytes, from.bytes, sizeof to->bytes);
}

void CopyDataOut(const IndexDesc *d, const uint8_t *from, IndexData *to)
{
    int len = IndexDataLength(d, from, kMaxDataBytes);
    if (len < 0)
        len = kMaxDataBytes;
    std::memcpy(to->bytes, from, static_cast<size_t>(len));
}

// Reads the page of the cursor's level `depth`.
int ReadLevelPage(IndexDesc *d, uint32_t depth, PageHandle *h)
{
    uint32_t pg = d->levels[depth].page;
    return GetIndexPage(d, &pg, h, nullptr, nullptr, 0);
}

// True when page is already on the cursor's path (levels 1 to depth): a
// child link that leads back to it is a cycle in a damaged file.
bool OnCursorPath(const IndexDesc *d, uint32_t page)
{
    for (uint32_t k = 1; k <= d->depth && k < static_cast<uint32_t>(kCursorLevels); k++)
        if (d->levels[k].page == page)
            return true;
    return false;
}


// Ends an operation on a damaged tree: the cursor is reset, the code is
// the one of a page that cannot be used.
int DamagedTree(IndexDesc *d)
{
    ResetIndexCursor(d);
    return kIndexNoPage;
}

// Zeroes the record suffix behind a text key.
void ZeroSuffix(const IndexDesc *d, IndexKey *k)
{
    if (!(d->flags & kIndexRecordSuffix) || IndexTypeSize(d->keyType) != 0)
        return;
    const size_t len = std::strlen(reinterpret_cast<const char *>(k->bytes)) + 1;
    if (len + kRecordSuffixBytes <= sizeof k->bytes)
        std::memset(k->bytes + len, 0, kRecordSuffixBytes);
}

}  // namespace

void PrepareKeyCopy(const IndexDesc *desc, const IndexKey *in, IndexKey *out)
{
    if (IndexTypeSize(desc->keyType) != 0) {
        std::memcpy(out->bytes, in->bytes, sizeof out->bytes);
        return;
    }
    std::memset(out->bytes, 0, sizeof out->bytes);
    const bool suffix = (desc->flags & kIndexRecordSuffix) != 0;
    const size_t limit = suffix ? kMaxSuffixTextChars : kMaxTextKeyChars;
    const void *nul = std::memchr(in->bytes, 0, sizeof in->bytes);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - in->bytes)
                         : sizeof in->bytes;
    const size_t m = n < limit ? n : limit;
    std::memcpy(out->bytes, in->bytes, m);
    if (suffix) {
        // The suffix follows the given text's NUL, as far as the buffer goes.
        for (size_t k = 0; k < kRecordSuffixBytes && n + 1 + k < sizeof in->bytes; k++)
            out->bytes[m + 1 + k] = in->bytes[n + 1 + k];
    }
}

int EntryKeyBounds(const IndexDesc *desc, const uint8_t *page, int i, const uint8_t **keyStart,
                   const uint8_t **keyEnd)
{
    int start, end;
    if (!EntryExtent(desc, page, i, &start, &end))
        return 0;
    const uint8_t *key = PageArea(page) + start + 3;
    const int klen = IndexKeyLength(desc, key, end - start - 3);
    if (klen < 0)
        return 0;
    *keyStart = key;
    *keyEnd = key + klen;
    return 1;
}

int CopyIndexEntry(const IndexDesc *desc, const uint8_t *page, int i, IndexKey *key,
                   IndexData *data)
{
    int start, end;
    if (!EntryExtent(desc, page, i, &start, &end))
        return 0;
    const uint8_t *k = PageArea(page) + start + 3;
    const int room = end - start - 3;
    const int klen = IndexKeyLength(desc, k, room);
    if (klen < 0 || klen > kMaxKeyBytes)
        return 0;
    const int dlen = IndexDataLength(desc, k + klen, room - klen);
    if (dlen < 0 || dlen > kMaxDataBytes)
        return 0;
    std::memcpy(key->bytes, k, static_cast<size_t>(klen));
    std::memcpy(data->bytes, k + klen, static_cast<size_t>(dlen));
    return 1;
}

void SetCursorLevel(IndexDesc *desc, int position, const uint8_t *page, uint32_t pageNumber,
                    uint32_t flags)
{
    const uint32_t depth = desc->depth;
    if (depth < 1 || depth > static_cast<uint32_t>(kMaxTreeLevels))
        return;
    CursorLevel &l = desc->levels[depth];
    if (flags != HINT_KEEP)
        l.flags = flags;
    l.flags &= HINT_MARK_LOW | HINT_MARK_HIGH;
    const int count = PageCount(page);
    l.slots = static_cast<uint32_t>(count) + 1;
    uint64_t product = 1;
    for (uint32_t k = 0; k <= depth && product <= desc->entryCount; k++)
        product *= desc->levels[k].slots ? desc->levels[k].slots : 1;
    l.estimate = desc->entryCount < product ? 1 : static_cast<uint32_t>(desc->entryCount / product);
    if (pageNumber)
        l.page = pageNumber;
    if (l.position != position) {
        l.flags |= HINT_MARK_LOW | HINT_MARK_HIGH;
        l.position = position < count ? position : count;
    }
    if (IsOverflowOrCatalogue(desc))
        return;
    const bool leaf = PageP0(page) == 0;
    const bool lists = IsListIndex(desc);
    if (leaf) {
        bool first = l.position == 1 && (!lists || (l.flags & HINT_MARK_LOW));
        for (uint32_t k = 1; first && k < depth; k++)
            first = desc->levels[k].position == 0 &&
                    (!lists || (desc->levels[k].flags & HINT_MARK_LOW));
        if (first) {
            l.flags |= HINT_FIRST;
            return;
        }
    }
    for (uint32_t k = 1; k < depth; k++) {
        const uint32_t f = desc->levels[k].flags;
        if (!(f & HINT_LAST_INNER) || (lists && !(f & HINT_MARK_HIGH))) {
            l.flags |= HINT_ELSEWHERE;
            return;
        }
    }
    if (position == count) {
        if (lists && !(l.flags & HINT_MARK_HIGH))
            l.flags |= HINT_ELSEWHERE;
        else
            l.flags |= leaf ? HINT_LAST : HINT_LAST_INNER;
    } else {
        l.flags |= HINT_ELSEWHERE;
    }
}

int IndexSearch(IndexDesc *desc, IndexData *data, IndexKey *key, unsigned mode)
{
    ResetIndexCursor(desc);
    IndexKey searched;
    PrepareKeyCopy(desc, key, &searched);
    IndexData given = *data;
    // A list index collects the stored data apart: the caller's buffer gets
    // the member.
    IndexData found = {};
    IndexData *out = IsListIndex(desc) ? &found : data;
    uint32_t pg = desc->root;
    if (pg == 0)
        return kIndexNotFound;
    const KeyOrder order(desc, mode);
    PageHandle h;
    for (;;) {
        if (desc->depth >= static_cast<uint32_t>(kMaxTreeLevels)) {
            ResetIndexCursor(desc);
            return kIndexNotFound;
        }
        if (OnCursorPath(desc, pg))
            return DamagedTree(desc);
        int rc = GetIndexPage(desc, &pg, &h, nullptr, nullptr, 0);
        if (rc)
            return rc;
        desc->depth++;
        const uint8_t *page = h.page;
        if (PageCount(page) == 0 && desc->depth > 1)
            return DamagedTree(desc);  // only a root may be empty
        int lo = 1, hi = PageCount(page), mid = 0;
        bool hit = false;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            const int c = order.Entry(searched.bytes, given.bytes, page, mid - 1);
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                hit = true;
                break;
            }
        }
        SetCursorLevel(desc, hi, page, pg, 0);
        uint32_t next;
        if (hit) {
            SetCursorLevel(desc, mid, page, 0, HINT_KEEP);
            IndexKey k = {};
            if (!CopyIndexEntry(desc, page, mid - 1, &k, out))
                return kIndexBadPosition;
            CopyKeyOut(k, key);
            if (!IsListIndex(desc))
                return kIndexOk;
            rc = CheckOverflowList(desc, found.bytes, data->bytes, (mode & CMP_MEMBER) ? 8 : 1);
            if (rc != kIndexNotFound)
                return rc;
            // Not a member here: an equal key may stand below this entry.
            next = EntryChild(desc, page, mid - 2);
            if (next == 0)
                return kIndexNotFound;
        } else {
            next = EntryChild(desc, page, hi - 1);
            if (next == 0)
                break;
        }
        pg = next;
    }
    // Not found at a leaf: the cursor stays on the greatest entry below.
    while (desc->depth > 0 && desc->levels[desc->depth].position == 0)
        desc->depth--;
    if (desc->depth == 0)
        ResetIndexCursor(desc);
    return kIndexNotFound;
}

int IndexStep(IndexDesc *desc, IndexData *data, IndexData *listData, IndexKey *key, int mode,
              int direction)
{
    desc->fixedEntrySize = static_cast<uint32_t>(IndexFixedEntrySize(desc));
    // Lists exist only behind user indexes (ids 0 to 511), in their
    // companions.  An index of any other id is walked as one without them,
    // whatever its stored flags say: for such an id the overflow lists hand
    // back no member and never move the cursor, so a damaged flags byte
    // would make a member walk repeat one position for ever.
    if (!IsListIndex(desc) || desc->id < 0 || desc->id >= kFirstOverflowId)
        mode = 0;
    if (mode == 2 && !listData)
        mode = 1;
    IndexKey k = {};
    uint8_t raw[kMaxDataBytes] = {};
    PageHandle h;
    int rc;

    if (direction == 0) {
        if (desc->depth == 0)
            return kIndexNoCursor;
        if (ReadLevelPage(desc, desc->depth, &h))
            return kIndexNoPage;
        IndexData v = {};
        if (!CopyIndexEntry(desc, h.page, desc->levels[desc->depth].position - 1, &k, &v))
            return kIndexBadPosition;
        std::memcpy(raw, v.bytes, sizeof raw);
        if (mode == 1) {
            rc = StepOverflowList(desc, raw, 0, 0, 0);
            if (rc)
                return rc;
        } else if (mode == 2) {
            std::memcpy(listData->bytes, v.bytes, sizeof listData->bytes);
            rc = StepOverflowList(desc, raw, 0, 1, 0);
            if (rc)
                return rc;
        }
        CopyKeyOut(k, key);
        CopyDataOut(desc, raw, data);
        return kIndexOk;
    }

    const int dir = direction > 0 ? 1 : -1;
    bool mainMoves = true;
    // The entry the cursor stands on: the step must move on from it in the
    // index's order, or the tree is damaged.  Indexes whose entries need
    // not stand in order are not checked.
    const bool ordered = StepsOrdered(desc);
    uint32_t prevPage = 0;
    int prevIndex = -1;
    uint8_t member[kMaxDataBytes] = {};
    if (mode == 1 && desc->depth > 0) {
        // First within the list of the entry the cursor stands on, when the
        // overflow cursor stands in it.  The end of the list moves the main
        // cursor on; damage met inside it is reported with the main cursor
        // left on the entry (the overflow cursor reset, so that the next
        // step goes on past it).  The page stays held for the step below.
        rc = ReadLevelPage(desc, desc->depth, &h);
        if (rc)
            return rc;
        IndexData v = {};
        if (CopyIndexEntry(desc, h.page, desc->levels[desc->depth].position - 1, &k, &v) &&
            IndexDataLength(desc, v.bytes, kMaxDataBytes) == kOverflowRefBytes && IsOverflowRef(v.bytes)) {
            std::memcpy(member, v.bytes, kOverflowRefBytes);
            rc = StepOverflowList(desc, member, dir, 0, 1);
            if (rc == kIndexOk)
                mainMoves = false;
            else if (rc != kIndexNotFound)
                return rc;
        }
    }

    if (mainMoves) {
        uint32_t sub;
        if (desc->depth > 0) {
            if (!h.Held() && (rc = ReadLevelPage(desc, desc->depth, &h)) != 0)
                return rc;
            CursorLevel &l = desc->levels[desc->depth];
            if (ordered && l.position >= 1 && l.position <= PageCount(h.page)) {
                prevPage = l.page;
                prevIndex = l.position - 1;
            }
            if (dir > 0) {
                sub = EntryChild(desc, h.page, l.position - 1);
            } else if (l.position > 0) {
                SetCursorLevel(desc, l.position - 1, h.page, 0, 0);
                sub = EntryChild(desc, h.page, l.position - 1);
            } else {
                sub = 0;  // nothing left of this level: the climb goes on
            }
        } else {
            sub = desc->root;
        }
        while (sub != 0) {
            if (desc->depth >= static_cast<uint32_t>(kMaxTreeLevels)) {
                ResetIndexCursor(desc);
                return kIndexNotFound;
            }
            if (OnCursorPath(desc, sub))
                return DamagedTree(desc);
            uint32_t pg = sub;
            rc = GetIndexPage(desc, &pg, &h, nullptr, nullptr, 0);
            if (rc)
                return rc;
            desc->depth++;
            const int n = PageCount(h.page);
            if (n == 0 && desc->depth > 1)
                return DamagedTree(desc);  // only a root may be empty
            SetCursorLevel(desc, dir > 0 ? 0 : n, h.page, pg, 0);
            sub = dir > 0 ? PageP0(h.page) : EntryChild(desc, h.page, n - 1);
        }
        if (desc->depth == 0)
            return kIndexNotFound;
        // Climb out of levels that are used up in this direction.
        for (;;) {
            const CursorLevel &l = desc->levels[desc->depth];
            const int n = PageCount(h.page);
            if (desc->depth > 1 && (dir > 0 ? l.position >= n : l.position <= 0)) {
                desc->depth--;
                rc = ReadLevelPage(desc, desc->depth, &h);
                if (rc)
                    return rc;
                continue;
            }
            break;
        }
    } else if (!h.Held() && (rc = ReadLevelPage(desc, desc->depth, &h)) != 0) {
        return rc;
    }

    const CursorLevel &l = desc->levels[desc->depth];
    const int n = PageCount(h.page);
    int e = l.position;
    if (mainMoves) {
        if (dir > 0 ? l.position >= n : l.position <= 0) {
            ResetIndexCursor(desc);
            return kIndexNotFound;
        }
        if (dir > 0)
            e = l.position + 1;
    }
    SetCursorLevel(desc, e, h.page, 0, HINT_KEEP);
    IndexData v = {};
    if (!CopyIndexEntry(desc, h.page, e - 1, &k, &v))
        return kIndexBadPosition;
    if (prevIndex >= 0) {
        // Mostly the same page; after a climb or a descent the page of the
        // entry before is requested again (it is cached: the step began there).
        PageHandle ph;
        const uint8_t *before = h.page;
        if (prevPage != l.page) {
            rc = GetIndexPage(desc, &prevPage, &ph, &h, nullptr, 0);
            if (rc)
                return rc;
            before = ph.page;
        }
        const KeyOrder order(desc, StoredOrderMode(desc));
        const int r = order.Entry(k.bytes, v.bytes, before, prevIndex);
        if (dir > 0 ? r <= 0 : r >= 0) {
            // The order is not antisymmetric everywhere: wrapped keys 2^31
            // apart, and texts whose sign bytes differ, each sort before
            // the other.  An insert puts an entry after one it sorts after
            // and before one it sorts below, so the step is in order when
            // the entry before, compared the other way, is on its side.
            // An equal entry, or one on the wrong side both ways, is damage,
            // unless one of two texts holds a byte of shared collation
            // state: deletes can leave such neighbours in any order.  Both
            // texts are scanned, as either may be the one with the byte.
            // What the check cannot tell apart: once an entry with such a
            // byte is deleted, two plain neighbours it stood between may be
            // left out of order, and their step is judged as damage just
            // as two swapped entries would be.
            IndexKey pk = {};
            IndexData pv = {};
            if (!CopyIndexEntry(desc, before, prevIndex, &pk, &pv))
                return DamagedTree(desc);
            const int back = order.Entry(pk.bytes, pv.bytes, h.page, e - 1);
            const bool textState = desc->keyType == KEY_TEXT && desc->sortTable != SORT_TABLE_PLAIN &&
                                   (HoldsSharedStateByte(k.bytes, sizeof k.bytes) ||
                                    HoldsSharedStateByte(pk.bytes, sizeof pk.bytes));
            if ((dir > 0 ? back >= 0 : back <= 0) && !textState)
                return DamagedTree(desc);
        }
    }
    std::memcpy(raw, v.bytes, sizeof raw);
    if (mode == 2)
        std::memcpy(listData->bytes, v.bytes, sizeof listData->bytes);
    if (mode == 1 || mode == 2) {
        if (!mainMoves) {
            std::memcpy(raw, member, sizeof raw);
        } else {
            rc = StepOverflowList(desc, raw, dir, mode == 2, 0);
            if (rc)
                return rc;
        }
    }
    CopyKeyOut(k, key);
    CopyDataOut(desc, raw, data);
    return kIndexOk;
}

int IndexSeekGE(IndexDesc *desc, IndexData *data, IndexKey *key)
{
    IndexKey work;
    PrepareKeyCopy(desc, key, &work);
    ZeroSuffix(desc, &work);
    IndexData zero = {};
    IndexKey found = work;
    int rc = IndexSearch(desc, &zero, &found, CMP_DATA | CMP_SECOND_PASS);
    if (rc == kIndexNotFound)
        rc = IndexStep(desc, &zero, nullptr, &found, 1, +1);
    if (rc)
        return rc;
    *key = found;
    CopyDataOut(desc, zero.bytes, data);
    return kIndexOk;
}

int IndexSeekAfter(IndexDesc *desc, IndexData *data, IndexKey *key)
{
    if (desc->keyType == KEY_UNORDERED32 || desc->keyType == KEY_UNORDERED64)
        return DamagedTree(desc);
    const bool lists = IsListIndex(desc);
    // A multi-valued index holds one entry per key, whose data is a list:
    // the search places the key, the member is found in its list.
    const unsigned mode = lists ? CMP_SECOND_PASS | CMP_SUFFIX : StoredOrderMode(desc) | CMP_DATA;
    IndexKey after;
    PrepareKeyCopy(desc, key, &after);
    IndexData given = {};
    CopyDataOut(desc, data->bytes, &given);
    IndexKey k = after;
    IndexData v = given;
    int rc = IndexSearch(desc, &v, &k, mode);
    PageHandle h;
    if (rc == kIndexOk && lists) {
        // The key is still there: its first member after the record, if any.
        if ((rc = ReadLevelPage(desc, desc->depth, &h)) != 0)
            return rc;
        IndexData raw = {};
        if (!CopyIndexEntry(desc, h.page, desc->levels[desc->depth].position - 1, &k, &raw))
            return kIndexBadPosition;
        rc = OverflowMemberAfter(desc, raw.bytes, given.bytes);
        if (rc == kIndexOk) {
            CopyKeyOut(k, key);
            CopyDataOut(desc, raw.bytes, data);
            return kIndexOk;
        }
        if (rc != kIndexNotFound)
            return rc;
        h.Release();
    } else if (rc != kIndexOk && rc != kIndexNotFound) {
        return rc;
    }
    // From the pair, or from the greatest entry below it (none: the cursor
    // is reset), one step on; in a multi-valued index the overflow cursor
    // stands in no list, so the step enters the next key's list.  The
    // entry reached is one that the search compared above the pair, or the
    // one that follows the pair itself, which the step holds to the
    // index's order (where its keys have one): a walk that goes on from
    // pairs that are gone moves forwards, in a damaged tree too.
    rc = IndexStep(desc, &v, nullptr, &k, 1, +1);
    if (rc)
        return rc;
    CopyKeyOut(k, key);
    CopyDataOut(desc, v.bytes, data);
    return kIndexOk;
}

int IndexFind(IndexDesc *desc, IndexData *data, IndexKey *key, unsigned mode)
{
    if (desc->keyType == KEY_TEXT && key->bytes[0] == 0)
        return kIndexNotFound;
    IndexKey work;
    PrepareKeyCopy(desc, key, &work);
    IndexData wdata = {};
    if (IsListIndex(desc) && (mode & CMP_DATA))
        mode = (mode & ~static_cast<unsigned>(CMP_DATA)) | CMP_MEMBER;
    const bool dataGiven = (mode & (CMP_DATA | CMP_DATA_AFTER | CMP_MEMBER)) != 0;
    if (dataGiven) {
        CopyDataOut(desc, data->bytes, &wdata);
    } else if (!(mode & CMP_SUFFIX)) {
        ZeroSuffix(desc, &work);
    }
    IndexKey result = work;
    int rc = IndexSearch(desc, &wdata, &result, mode);
    if ((rc == kIndexNotFound || rc == kIndexRecordDiffers) && !dataGiven) {
        rc = IndexStep(desc, &wdata, nullptr, &result, 1, +1);
        if (rc) {
            ResetIndexCursor(desc);
            return rc;
        }
        if (CompareIndexKeys(desc, work.bytes, result.bytes, mode) != 0) {
            ResetIndexCursor(desc);
            return kIndexNotFound;
        }
    } else if (rc) {
        ResetIndexCursor(desc);
        return rc;
    }
    *key = result;
    CopyDataOut(desc, wdata.bytes, data);
    return kIndexOk;
}

int GetCatalogueDesc(int set, int id, IndexDesc **out)
{
    IndexSet *s;
    *out = nullptr;
    if (FindIndexSet(set, id, &s) != 0)
        return kIndexBadId;
    ResetIndexCursor(&s->catalogue);
    *out = &s->catalogue;
    return kIndexOk;
}

int FindCatalogueEntry(const IndexDesc *desc, IndexDesc **catalogue, PageHandle *page,
                       uint8_t **data)
{
    IndexSet *s;
    if (FindIndexSet(-1, desc->id, &s) != 0)
        return kIndexBadId;
    IndexDesc *cat = &s->catalogue;
    *catalogue = cat;
    if (cat->keyType != kCatalogueKeyType || cat->dataType != kCatalogueDataType)
        return kIndexBadId;
    // A direct descent: the catalogue's keys are i16 ids in entries of a
    // fixed size, and its cursor is left as it is.
    const int size = IndexFixedEntrySize(cat);
    const int id = desc->id;
    uint32_t pg = cat->root;
    uint32_t path[kMaxTreeLevels];
    for (int depth = 0; pg != 0; depth++) {
        if (depth >= kMaxTreeLevels)
            return kIndexNotFound;
        for (int j = 0; j < depth; j++)
            if (path[j] == pg) {
                page->Release();
                return kIndexNoPage;  // a link back up the path: a damaged catalogue
            }
        path[depth] = pg;
        int rc = GetIndexPage(cat, &pg, page, nullptr, nullptr, 0);
        if (rc)
            return rc;
        uint8_t *area = PageArea(page->page);
        int lo = 0, hi = PageCount(page->page) - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            uint8_t *entry = area + mid * size;
            const int key = static_cast<int16_t>(LoadLe16(entry + 3));
            if (key == id) {
                *data = entry + 3 + 2;
                return kIndexOk;
            }
            if (id < key)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        pg = EntryChild(cat, page->page, hi);
    }
    page->Release();
    return kIndexNotFound;
}

namespace {

// The stored 40 bytes of id's catalogue entry by a direct descent (the
// catalogue's keys are i16 ids in entries of a fixed size): true when
// found.  Anything else (not found, a page the cache cannot deliver, a page
// whose count does not fit its area) gives false and the caller takes the
// general find, which reports those cases with its own codes.
bool QuickCatalogueData(const IndexDesc *cat, int id, IndexData *out)
{
    const int size = IndexFixedEntrySize(cat);
    if (size != 3 + 2 + kMaxDataBytes)
        return false;
    PageHandle page;
    uint32_t pg = cat->root;
    uint32_t path[kMaxTreeLevels];
    for (int depth = 0; pg != 0 && depth < kMaxTreeLevels; depth++) {
        for (int j = 0; j < depth; j++)
            if (path[j] == pg)
                return false;
        path[depth] = pg;
        if (GetIndexPage(cat, &pg, &page, nullptr, nullptr, 0) != 0)
            return false;
        const uint8_t *area = PageArea(page.page);
        const int count = PageCount(page.page);
        if (count * size > kPageArea)
            return false;
        int lo = 0, hi = count - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const uint8_t *entry = area + mid * size;
            const int key = static_cast<int16_t>(LoadLe16(entry + 3));
            if (key == id) {
                std::memcpy(out->bytes, entry + 3 + 2, kMaxDataBytes);
                return true;
            }
            if (id < key)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        pg = EntryChild(cat, page.page, hi);
    }
    return false;
}

// The descriptor stored for id in the catalogue of set s.
int LoadFromCatalogue(IndexSet *s, int id, IndexDesc *desc)
{
    IndexDesc *cat = &s->catalogue;
    ResetIndexCursor(cat);
    if (cat->keyType != kCatalogueKeyType || cat->dataType != kCatalogueDataType)
        return kIndexBadId;
    IndexData v = {};
    if (!QuickCatalogueData(cat, id, &v)) {
        IndexKey k = {};
        StoreLe16(k.bytes, static_cast<uint16_t>(id));
        const int rc = IndexFind(cat, &v, &k, 1);
        if (rc)
            return rc;
    }
    IndexDesc loaded;
    LoadCatalogueData(v.bytes, &loaded);
    if (loaded.id != id)
        return kIndexBadId;
    // The set that holds the id now is the descriptor's set, whatever number
    // the file had when the entry was written.
    loaded.setNumber = cat->setNumber;
    ResetIndexCursor(&loaded);
    if (!IndexDescSizesSane(&loaded))
        return kIndexBadId;
    if (IndexTypeSize(loaded.keyType) == 0 && loaded.sortTable != SORT_TABLE_PLAIN) {
        Collation c;
        if (!ResolveCollation(IndexDefaultSortTable, loaded.sortTable, &c) ||
            !ResolveCollation(loaded.sortTable, loaded.sortTable, &c))
            return kIndexBadId;
    }
    *desc = loaded;
    return kIndexOk;
}

}  // namespace

int LoadIndexDesc(int id, IndexDesc *desc)
{
    if (id == -1)
        return kIndexBadId;
    IndexSet *s;
    if (FindIndexSet(-1, id, &s) != 0)
        return kIndexBadId;
    int rc = kIndexOk;
    if (id >= kFirstCatalogueId && id <= kLastCatalogueId) {
        *desc = s->catalogue;
    } else {
        rc = LoadFromCatalogue(s, id, desc);
        if (rc)
            return rc;
    }
    if (id < kFirstOverflowId) {
        OverflowListIndex.id = kNoIndexId;
        IndexSet *companion;
        if (FindIndexSet(-1, id + kFirstOverflowId, &companion) == 0) {
            rc = LoadFromCatalogue(companion, id + kFirstOverflowId, &OverflowListIndex);
            if (rc)
                OverflowListIndex.id = kNoIndexId;
        }
    }
    ResetIndexCursor(desc);
    return rc;
}
