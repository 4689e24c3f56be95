// Overflow lists of multi-valued indexes (flag 2).  A multi-valued index
// keeps one entry per key; its 8 data bytes are either the one record's
// RecordId (6 bytes and 2 zero bytes) or an OverflowListRef:
//
//     bytes 0..2  member count (u24)
//     byte  3     0xFF (in a RecordId this is the record type)
//     bytes 4..7  list number (u32)
//
// The members of every list of user index u are the entries (list number,
// RecordId) of its companion index u + 512 (key type 0x0504, compared by
// the wrapped difference; data a RecordId; not unique), in record order.
// List numbers are given out as the highest in use plus one.  An index with
// flags 2 and 4 holds a list in every entry, a list of one included; any
// other multi-valued index keeps a single record as a plain RecordId.
// There a RecordId of record type 255 would read as a list reference, so
// such an index takes no record of that type (see OverflowRecordFits).
//
// Usage
// -----
// The B-tree code calls these; nothing else needs to.  Every call works on
// the engine-wide OverflowListIndex descriptor and first makes sure that it
// is the companion of the user index it is given (loading it otherwise), so
// members never go into another index's companion.  The overflow cursor is
// OverflowListIndex's cursor: it follows the main cursor in step modes 1
// and 2 and is reset with it.
// Results are IndexReturnCode values (ndx/index.h).
#ifndef ZX_NDX_IT_OVF_H
#define ZX_NDX_IT_OVF_H

#include <cstdint>

#include "common/lebytes.h"
#include "ndx/index.h"
#include "ndx/it_cache.h"

constexpr int kOverflowRefBytes = 8;
constexpr uint8_t kOverflowRefMark = 0xFF;
constexpr uint32_t kNoListNumber = 0xFFFFFFFF;  // never given out

inline bool IsOverflowRef(const uint8_t *data) { return data[3] == kOverflowRefMark; }
// Whether record (6 bytes) can go into the multi-valued index desc: not a
// record of type 255 where an entry may hold a plain RecordId (flag 2
// without flag 4), since its entry could not be told from a list
// reference.  An index with flags 2 and 4 keeps every record in its
// companion, where it stays a RecordId, and takes any.
inline bool OverflowRecordFits(const IndexDesc *desc, const uint8_t *record)
{
    return (desc->flags & (kIndexMultiValued | kIndexRecordSuffix)) != kIndexMultiValued ||
           record[3] != kOverflowRefMark;
}
inline uint32_t OverflowRefCount(const uint8_t *ref) { return LoadLe24(ref); }
inline uint32_t OverflowRefList(const uint8_t *ref) { return LoadLe32(ref + 4); }
inline void MakeOverflowRef(uint8_t *out, uint32_t count, uint32_t list)
{
    StoreLe24(out, count);
    out[3] = kOverflowRefMark;
    StoreLe32(out + 4, list);
}

// OverflowListIndex as the companion of user index `user` (id below 512),
// loaded from its catalogue when another one (or none) is there.  0, 9 (no
// open set holds the companion, or its descriptor is not a list index) or
// the load's code.
int CompanionOf(const IndexDesc *user, IndexDesc **companion);
// Resets the overflow cursor.
void ResetOverflowCursor();

// New list of user index desc with first (and, count 2, second) as members;
// the reference is written over secondOrRef (8 bytes; with count 2 it holds
// the second RecordId on entry).  0, 17 (two equal records), 20 (list
// numbers exhausted), 22 (a record the index cannot take, see
// OverflowRecordFits; nothing made), the code of reading the highest list
// number, or an insert failure (with count 2 the reference then counts one
// member).
int NewOverflowList(const IndexDesc *desc, const uint8_t *first, uint8_t *secondOrRef, int count);

// Removes record from the companion list that ref names: undoes a
// NewOverflowList of one member whose entry did not reach the tree.  0 or
// the delete's code.
int DropOverflowMember(const IndexDesc *desc, const uint8_t *ref, const uint8_t *record);

// Adds record (6 bytes) to the key of entry `entry` of the page: a plain
// RecordId becomes a list of two.  The entry count rises by one.  0, 13,
// 17 (already a member), 20, 22 (a record the index cannot take, see
// OverflowRecordFits; nothing changed), or a failure of the inserts or
// page request.
int AddToOverflowList(IndexDesc *desc, PageHandle *page, int entry, const uint8_t *record);

// Removes record from the entry's data.  0 (the entry stays, holding a list
// or, when one record is left in an index without flag 4, that record);
// 19 (the entry held just this record, or its list became empty: the caller
// removes the entry); 15 (not a member, also for a plain RecordId that
// differs); 11 (the entry's list has no member in the companion: damage);
// 13; failures of the find and delete.
int RemoveFromOverflowList(IndexDesc *desc, PageHandle *page, int entry, const uint8_t *record);

// Adds delta to the member count of entry `entry` of page number `page`
// (delta not 0) or writes newData's 8 bytes over its data (delta 0), and
// marks the page dirty.  0, 13 or the page request's code.
int UpdateListRef(IndexDesc *desc, uint32_t page, int entry, int delta, const uint8_t *newData);

// For the search.  Mode 8 tests whether record is a member of the entry's
// data: 0, 15 (not in the list), 18 (a plain RecordId that differs).  Any
// other mode delivers the first member (or the plain RecordId) into record
// (8 bytes written), the overflow cursor on it.  In both modes a list that
// has no member in the companion gives 11: every list of a sound index has
// one, so the companion is damaged.  An index without flag 2: 0.
int CheckOverflowList(IndexDesc *desc, const uint8_t *entryData, uint8_t *record, int mode);

// For the cursor: turns an entry's data into a member.  data (8 bytes) in:
// the entry's data; out: the member's RecordId (6 bytes and 2 zero bytes).
// A list is entered at its first member (direction +1, or first set) or
// its last (-1), or with direction 0 the overflow cursor's current member
// is taken.  A plain RecordId (whatever its number) resets the overflow
// cursor and stays.  0; 15 when the main cursor has no position or, with
// direction 0, the overflow cursor stands in another list; 11 when a list
// entered has no member in the companion (damage); codes of the
// companion's cursor (21 with direction 0 when the overflow cursor has no
// position).  0 for a descriptor with an id above 511.
// goOn: the walk goes on in the list of the entry that the main cursor
// stands on, whose data is given: the overflow cursor takes one step in
// direction (not 0) from its current member.  15 when there is no member
// to go on to in that list: the data is a plain RecordId, the companion
// cannot be had, the overflow cursor stands in no list or in another one,
// or the step leaves the list.  Any other failure of the companion (11 for
// damage met inside the list) is returned with the overflow cursor reset,
// so that the next step of the walk goes on past the entry.
int StepOverflowList(IndexDesc *desc, uint8_t *data, int direction, int first, int goOn);

// For a walk that goes on after a member that is gone: the first member
// of the entry's data that sorts after record (6 bytes) in the order of
// the member walk.  data (8 bytes) in: the entry's data; out: that member
// (6 bytes and 2 zero bytes), the overflow cursor on it.  15 when none
// sorts after record, the overflow cursor reset, so that the walk's next
// step of mode 1 moves on past the entry.  Codes of the companion's search
// and step (11 for damage), the overflow cursor reset.
int OverflowMemberAfter(IndexDesc *desc, uint8_t *data, const uint8_t *record);

// Records behind an entry's data: 1 for a plain RecordId, the member count
// of a list; 0 for an overflow-list index's descriptor.
uint32_t OverflowMemberCount(const IndexDesc *desc, const uint8_t *data);

#endif
