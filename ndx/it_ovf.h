// Overflow lists of multi-valued indexes: the members of a key's list are
// entries (list number, RecordId) of the companion index (user id + 512),
// reached through the engine-wide OverflowListIndex descriptor.
//
// The calls that the B-tree code makes.  Lists are not built yet: every call
// answers 9 for a multi-valued descriptor (and what the list code gives for
// an index without lists).
#ifndef ZX_NDX_IT_OVF_H
#define ZX_NDX_IT_OVF_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_cache.h"

// OverflowListRef: u24 member count, 0xFF, u32 list number.
constexpr int kOverflowRefBytes = 8;

// New list with first (and, count 2, second) as members; the reference is
// written over secondOrRef (8 bytes).  0, 17, 20 or an insert failure.
int NewOverflowList(const uint8_t *first, uint8_t *secondOrRef, int count);

// Adds record (6 bytes) to the list of entry `entry` of the page.  0, 13,
// 17, 20 or a failure of the insert or page request.
int AddToOverflowList(IndexDesc *desc, PageHandle *page, int entry, const uint8_t *record);

// For the search: mode 8 tests whether record is a member of the entry's
// data (0, 15, 18); any other mode delivers the first member into record.
// An index without flag 2: 0.
int CheckOverflowList(IndexDesc *desc, const uint8_t *entryData, uint8_t *record, int mode);

// For the cursor: turns an entry's data (8 bytes; null: the overflow
// cursor's current member) into a member stepped in direction.  0 or 15;
// 0 for a descriptor without lists.
int StepOverflowList(IndexDesc *desc, uint8_t *data, int direction, int first);

#endif
