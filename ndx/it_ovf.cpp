// Overflow lists: list references, the companion index, adding and removing
// members, delivering members to the search and the cursor.
#include "ndx/it_ovf.h"

#include <cstring>

#include "ndx/it_add.h"
#include "ndx/it_cmp.h"
#include "ndx/it_cur.h"
#include "ndx/it_del.h"
#include "ndx/it_page.h"

namespace {

inline bool IsUserId(int id)
{
    return id >= 0 && id < kFirstOverflowId;
}

IndexKey ListKey(uint32_t list)
{
    IndexKey k = {};
    StoreLe32(k.bytes, list);
    return k;
}

// A member as companion data: the RecordId, zeros behind it.
IndexData MemberData(const uint8_t *record)
{
    IndexData v = {};
    std::memcpy(v.bytes, record, 6);
    return v;
}

// A RecordId as the 8 data bytes of a multi-valued entry.
void PutRecord(uint8_t *out, const uint8_t *record)
{
    std::memmove(out, record, 6);
    out[6] = 0;
    out[7] = 0;
}

// The page number behind a held handle.
bool HandlePage(const PageHandle *h, uint32_t *page)
{
    int32_t set;
    uint32_t flags;
    return h->Held() && PageSlotState(h->slot, &set, page, &flags);
}

// The entry's 8 data bytes; false when the entry is not in the page or its
// data is not 8 bytes long.
bool EntryData(const IndexDesc *desc, const uint8_t *page, int i, uint8_t *out)
{
    const uint8_t *ks, *ke;
    if (!EntryKeyBounds(desc, page, i, &ks, &ke))
        return false;
    if (IndexDataLength(desc, ke, kMaxDataBytes) != kOverflowRefBytes)
        return false;
    std::memcpy(out, ke, kOverflowRefBytes);
    return true;
}

// The next list number: the highest in use plus one, 1 for an empty
// companion.
int NextListNumber(IndexDesc *comp, uint32_t *list)
{
    if (comp->root == 0) {
        *list = 1;
        return kIndexOk;
    }
    ResetCursorOnly(comp);
    IndexKey k = {};
    IndexData v = {};
    const int rc = IndexStep(comp, &v, nullptr, &k, 0, -1);
    ResetCursorOnly(comp);
    if (rc)
        return rc;
    const uint32_t highest = LoadLe32(k.bytes);
    if (highest + 1 == kNoListNumber || highest == kNoListNumber)
        return kIndexListsExhausted;
    *list = highest + 1;
    return kIndexOk;
}

// Changes the list data of entry i: through the caller's handle while it
// holds the page (a held page stays in the cache), otherwise by page number.
int ChangeListData(IndexDesc *desc, PageHandle *page, uint32_t pageNumber, int i, int delta,
                   const uint8_t *newData);

// A list reference whose list has no member in the companion.  Every list
// of a sound index keeps at least one (the removal of the last one gives 19
// and the caller deletes the key's entry), so the companion is damaged: the
// code is the one of a page that cannot be used, and the key must not look
// absent.  The overflow cursor is reset.
int ListWithoutMembers(IndexDesc *comp)
{
    ResetCursorOnly(comp);
    return kIndexNoPage;
}

// A failure of the companion's cursor inside a list that a walk goes on
// in: the code is passed on and the overflow cursor reset, so that the
// walk's next step moves past the entry instead of meeting it again.
int ListStepFailed(IndexDesc *comp, int rc)
{
    ResetCursorOnly(comp);
    return rc;
}

// Whether the companion holds a member of list: 0, 11 when it holds none,
// or the seek's failure.  Tells "not a member" from a list that is empty.
int ListHasMember(IndexDesc *comp, uint32_t list)
{
    IndexKey k = ListKey(list);
    IndexData v = {};
    const int rc = IndexSeekGE(comp, &v, &k);
    ResetCursorOnly(comp);
    if (rc == kIndexNotFound || (rc == kIndexOk && LoadLe32(k.bytes) != list))
        return kIndexNoPage;
    return rc;
}

}  // namespace

int CompanionOf(const IndexDesc *user, IndexDesc **companion)
{
    *companion = nullptr;
    if (!IsUserId(user->id))
        return kIndexBadId;
    const int id = user->id + kFirstOverflowId;
    if (OverflowListIndex.id != id) {
        IndexDesc loaded;
        const int rc = LoadIndexDesc(id, &loaded);
        if (rc) {
            OverflowListIndex.id = kNoIndexId;
            return rc;
        }
        OverflowListIndex = loaded;
    }
    if (OverflowListIndex.keyType != KEY_WRAPPED32 || (OverflowListIndex.flags & kIndexMultiValued) ||
        IndexTypeSize(OverflowListIndex.dataType) < 6) {
        OverflowListIndex.id = kNoIndexId;
        return kIndexBadId;
    }
    *companion = &OverflowListIndex;
    return kIndexOk;
}

void ResetOverflowCursor()
{
    ResetCursorOnly(&OverflowListIndex);
}

int NewOverflowList(const IndexDesc *desc, const uint8_t *first, uint8_t *secondOrRef, int count)
{
    uint8_t second[6];
    if (!OverflowRecordFits(desc, first))
        return kIndexNoRoom;
    if (count == 2) {
        std::memcpy(second, secondOrRef, sizeof second);
        if (!OverflowRecordFits(desc, second))
            return kIndexNoRoom;
        if (std::memcmp(first, second, sizeof second) == 0)
            return kIndexDuplicateEntry;
    }
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    uint32_t list;
    rc = NextListNumber(comp, &list);
    if (rc)
        return rc;
    IndexKey k = ListKey(list);
    IndexData v = MemberData(first);
    rc = IndexInsert(comp, &v, &k);
    if (rc)
        return rc;
    int rc2 = kIndexOk;
    if (count == 2) {
        v = MemberData(second);
        k = ListKey(list);
        rc2 = IndexInsert(comp, &v, &k);
    }
    MakeOverflowRef(secondOrRef, static_cast<uint32_t>(count == 2 && rc2 == 0 ? 2 : 1), list);
    return rc2;
}

int DropOverflowMember(const IndexDesc *desc, const uint8_t *ref, const uint8_t *record)
{
    IndexDesc *comp;
    const int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    IndexKey k = ListKey(OverflowRefList(ref));
    const IndexData v = MemberData(record);
    return IndexDelete(comp, &v, &k);
}

int AddToOverflowList(IndexDesc *desc, PageHandle *page, int entry, const uint8_t *record)
{
    if (!OverflowRecordFits(desc, record))
        return kIndexNoRoom;
    uint8_t old[kOverflowRefBytes];
    if (!EntryData(desc, page->page, entry, old))
        return kIndexBadPosition;
    uint32_t pageNumber;
    if (!HandlePage(page, &pageNumber))
        return kIndexNoPage;
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    const IndexData added = MemberData(record);
    uint8_t ref[kOverflowRefBytes];
    int delta = 0;
    if (IsOverflowRef(old)) {
        IndexKey k = ListKey(OverflowRefList(old));
        rc = IndexInsert(comp, &added, &k);
        if (rc)
            return rc;
        delta = 1;
    } else {
        if (std::memcmp(old, record, 6) == 0)
            return kIndexDuplicateEntry;
        uint32_t list;
        rc = NextListNumber(comp, &list);
        if (rc)
            return rc;
        IndexKey k = ListKey(list);
        rc = IndexInsert(comp, &added, &k);
        if (rc)
            return rc;
        const IndexData kept = MemberData(old);
        k = ListKey(list);
        rc = IndexInsert(comp, &kept, &k);
        if (rc) {
            // The entry keeps its record; the first member goes again.
            k = ListKey(list);
            IndexDelete(comp, &added, &k);
            return rc;
        }
        MakeOverflowRef(ref, 2, list);
    }
    rc = ChangeListData(desc, page, pageNumber, entry, delta, ref);
    if (rc)
        return rc;
    desc->entryCount++;
    return kIndexOk;
}

int RemoveFromOverflowList(IndexDesc *desc, PageHandle *page, int entry, const uint8_t *record)
{
    uint8_t old[kOverflowRefBytes];
    if (!EntryData(desc, page->page, entry, old))
        return kIndexBadPosition;
    if (!IsOverflowRef(old))
        return std::memcmp(old, record, 6) == 0 ? kIndexListEmpty : kIndexNotFound;
    uint32_t pageNumber;
    if (!HandlePage(page, &pageNumber))
        return kIndexNoPage;
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    const uint32_t list = OverflowRefList(old);
    const uint32_t count = OverflowRefCount(old);
    IndexKey k = ListKey(list);
    const IndexData removed = MemberData(record);
    rc = IndexDelete(comp, &removed, &k);
    if (rc == kIndexNotFound) {
        // Not a member, unless the list has no member at all.
        const int has = ListHasMember(comp, list);
        return has ? has : kIndexNotFound;
    }
    if (rc)
        return rc;
    if (count <= 1)
        return kIndexListEmpty;
    if (count > 2 || (desc->flags & kIndexRecordSuffix))
        return ChangeListData(desc, page, pageNumber, entry, -1, nullptr);
    // One record left: it becomes the entry's plain RecordId.
    k = ListKey(list);
    IndexData rest = {};
    rc = IndexFind(comp, &rest, &k, 1);
    if (rc == kIndexNotFound)
        return kIndexListEmpty;  // a count above the members: the list is empty now
    if (rc)
        return rc;
    uint8_t plain[kOverflowRefBytes];
    PutRecord(plain, rest.bytes);
    rc = ChangeListData(desc, page, pageNumber, entry, 0, plain);
    if (rc)
        return rc;
    k = ListKey(list);
    const IndexData last = MemberData(rest.bytes);
    return IndexDelete(comp, &last, &k);
}

namespace {

// The list data of entry i of a page: 0, or 13 when the entry is not there
// or its data is not 8 bytes long.
int ApplyListChange(IndexDesc *desc, const PageHandle &h, int i, int delta, const uint8_t *newData)
{
    const uint8_t *ks, *ke;
    if (!EntryKeyBounds(desc, h.page, i, &ks, &ke) || IndexDataLength(desc, ke, kMaxDataBytes) != kOverflowRefBytes)
        return kIndexBadPosition;
    uint8_t *data = const_cast<uint8_t *>(ke);
    if (delta != 0)
        StoreLe24(data, (LoadLe24(data) + static_cast<uint32_t>(delta)) & 0xFFFFFF);
    else
        std::memcpy(data, newData, kOverflowRefBytes);
    MarkPageDirty(h, desc);
    return kIndexOk;
}

int ChangeListData(IndexDesc *desc, PageHandle *page, uint32_t pageNumber, int i, int delta,
                   const uint8_t *newData)
{
    if (page->Held())
        return ApplyListChange(desc, *page, i, delta, newData);
    return UpdateListRef(desc, pageNumber, i, delta, newData);
}

}  // namespace

int UpdateListRef(IndexDesc *desc, uint32_t page, int entry, int delta, const uint8_t *newData)
{
    PageHandle h;
    const int rc = GetIndexPage(desc, &page, &h, nullptr, nullptr, 0);
    if (rc)
        return rc;
    return ApplyListChange(desc, h, entry, delta, newData);
}

int CheckOverflowList(IndexDesc *desc, const uint8_t *entryData, uint8_t *record, int mode)
{
    if (!(desc->flags & kIndexMultiValued))
        return kIndexOk;
    if (!IsOverflowRef(entryData)) {
        if (mode == 8)
            return std::memcmp(entryData, record, 6) == 0 ? kIndexOk : kIndexRecordDiffers;
        PutRecord(record, entryData);
        return kIndexOk;
    }
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    const uint32_t list = OverflowRefList(entryData);
    IndexKey k = ListKey(list);
    if (mode == 8) {
        IndexData v = MemberData(record);
        rc = IndexFind(comp, &v, &k, CMP_DATA_AFTER);
        if (rc == kIndexNotFound) {
            // Not a member, unless the list has no member at all.
            const int has = ListHasMember(comp, list);
            return has ? has : kIndexNotFound;
        }
        return rc;
    }
    IndexData v = {};
    rc = IndexSeekGE(comp, &v, &k);
    // Nothing at or after the list number, or the first entry there belongs
    // to a later list: the list has no member.
    if (rc == kIndexNotFound || (rc == kIndexOk && LoadLe32(k.bytes) != list))
        return ListWithoutMembers(comp);
    if (rc)
        return rc;
    PutRecord(record, v.bytes);
    return kIndexOk;
}

int StepOverflowList(IndexDesc *desc, uint8_t *data, int direction, int first, int goOn)
{
    if (desc->depth == 0)
        return kIndexNotFound;
    if (!IsUserId(desc->id))
        return kIndexOk;
    if (first)
        direction = 1;
    const bool list = IsOverflowRef(data);
    if (!list) {
        // A plain RecordId has no list to go on in; entered, it is the
        // member itself.
        if (goOn)
            return kIndexNotFound;
        ResetOverflowCursor();
        return kIndexOk;
    }
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return goOn ? kIndexNotFound : rc;  // no companion: no list was entered
    const uint32_t number = OverflowRefList(data);
    IndexKey k = {};
    IndexData v = {};
    if (goOn) {
        // From the overflow cursor's member, when it stands in this list.
        // Only the end of the list lets the walk move the main cursor on:
        // damage inside the list is reported, never taken for its end.
        rc = IndexStep(comp, &v, nullptr, &k, 0, 0);
        if (rc == kIndexNoCursor)
            return kIndexNotFound;  // not in a list: this one is not entered
        if (rc)
            return ListStepFailed(comp, rc);
        if (LoadLe32(k.bytes) != number)
            return kIndexNotFound;  // the overflow cursor stands in another list
        rc = IndexStep(comp, &v, nullptr, &k, 0, direction > 0 ? 1 : -1);
        if (rc == kIndexNotFound)
            return kIndexNotFound;  // past the companion's end (cursor reset)
        if (rc)
            return ListStepFailed(comp, rc);
        if (LoadLe32(k.bytes) != number)
            return kIndexNotFound;
    } else if (direction != 0) {
        k = ListKey(direction < 0 ? number + 1 : number);
        rc = IndexSeekGE(comp, &v, &k);
        if (direction > 0) {
            if (rc == kIndexNotFound)
                return ListWithoutMembers(comp);  // nothing at or after the list
            if (rc)
                return rc;
        } else {
            // From the first entry of the next list, or from the end, one
            // step back reaches this list's last member.
            if (rc == kIndexNotFound)
                ResetCursorOnly(comp);
            else if (rc)
                return rc;
            rc = IndexStep(comp, &v, nullptr, &k, 0, -1);
            if (rc == kIndexNotFound)
                return ListWithoutMembers(comp);  // nothing before the next list
            if (rc)
                return rc;
        }
        // The entry reached belongs to another list: this one has no member.
        if (LoadLe32(k.bytes) != number)
            return ListWithoutMembers(comp);
    } else {
        rc = IndexStep(comp, &v, nullptr, &k, 0, 0);
        if (rc)
            return rc;
        if (LoadLe32(k.bytes) != number)
            return kIndexNotFound;  // the overflow cursor stands in another list
    }
    PutRecord(data, v.bytes);
    return kIndexOk;
}

int OverflowMemberAfter(IndexDesc *desc, uint8_t *data, const uint8_t *record)
{
    if (!IsOverflowRef(data)) {
        // The entry's one record, compared as the companion orders its
        // data: 6 bytes, zeros behind them.
        ResetOverflowCursor();
        uint8_t member[kOverflowRefBytes] = {}, after[kOverflowRefBytes] = {};
        std::memcpy(member, data, 6);
        std::memcpy(after, record, 6);
        if (CompareEntryData(member, after) <= 0)
            return kIndexNotFound;
        PutRecord(data, member);
        return kIndexOk;
    }
    IndexDesc *comp;
    int rc = CompanionOf(desc, &comp);
    if (rc)
        return rc;
    const uint32_t number = OverflowRefList(data);
    IndexKey k = ListKey(number);
    IndexData v = MemberData(record);
    // On the record, or on the greatest entry below it (the cursor reset
    // when there is none), then one step on.
    rc = IndexSearch(comp, &v, &k, CMP_DATA);
    if (rc != kIndexOk && rc != kIndexNotFound)
        return ListStepFailed(comp, rc);
    rc = IndexStep(comp, &v, nullptr, &k, 0, +1);
    if (rc == kIndexNotFound || (rc == kIndexOk && LoadLe32(k.bytes) != number))
        return ListStepFailed(comp, kIndexNotFound);  // the list has nothing after the record
    if (rc)
        return ListStepFailed(comp, rc);
    // The member reached is the one the search compared above the record,
    // or the one the step found after it in the companion's order.
    PutRecord(data, v.bytes);
    return kIndexOk;
}

uint32_t OverflowMemberCount(const IndexDesc *desc, const uint8_t *data)
{
    if (desc->id >= kFirstOverflowId && desc->id < kFirstCatalogueId)
        return 0;
    if (data[3] < kOverflowRefMark)
        return 1;
    return OverflowRefCount(data);
}
