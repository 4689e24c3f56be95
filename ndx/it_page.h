// Small services that every index operation starts with: clearing a page's
// free gap, resetting a freed page, preparing a key, resetting a
// descriptor's cursor, and validating a page as read from its file.
//
// Usage
// -----
//   const uint8_t *k; uint8_t work[kMaxKeyBytes];
//   PrepareIndexKey(desc, key, &k, work);   // k: key or its cut copy
//   ResetIndexCursor(desc);                 // depth 0, levels reset
//   ClearPageGap(desc, page);               // after changing a page
#ifndef ZX_NDX_IT_PAGE_H
#define ZX_NDX_IT_PAGE_H

#include <cstdint>

#include "ndx/index.h"

// Freed page (tag 0xFE): zeroes the page from p0 to its end, the free-list
// link stays; 1.  Any other tag: 0, nothing changed.
int ResetFreePage(uint8_t *page);

// Zeroes the free gap of a page (after the entries in the fixed layout,
// after the slot array in the variable layout); a freed page is handled by
// ResetFreePage.  A gap that does not lie inside the area is left alone.
void ClearPageGap(const IndexDesc *desc, uint8_t *page);

// *out = key, or for a text key longer than 127 characters (121 with the
// record suffix) a copy in work (at least 128 bytes) cut to that length and
// terminated, with the suffix copied after the new NUL.
void PrepareIndexKey(const IndexDesc *desc, const uint8_t *key, const uint8_t **out, uint8_t *work);

// Depth 0, fixed entry size recomputed, level 0 {0, 1, -1, 0, 1} and levels
// 1 to 6 {0, 0, -1, 0, 0}; a multi-valued index resets the engine-wide
// overflow-list descriptor's cursor as well.
void ResetIndexCursor(IndexDesc *desc);
// The same on one descriptor only.
void ResetCursorOnly(IndexDesc *desc);

// Makes page (a new, empty page) a root whose only entry is the length
// bytes at entry (in the variable layout with its slot: length counts the
// 2 bytes of the slot, which the entry bytes do not hold) and whose p0 is
// oldRoot.
void FillNewRoot(const IndexDesc *desc, uint8_t *page, const uint8_t *entry, int length, uint32_t oldRoot);

// Checks a page read from the file against its index's layout: tag 0xFF,
// count at most 204, free at most 2040; fixed layout count x E + free = 2040;
// variable layout slots strictly falling inside [2 x count + free, 2040)
// with the lowest entry at exactly 2 x count + free, every entry at most 171 bytes with its slot, keys and data inside their
// entry.  1 sound, 0 not.
int IndexPageSound(const IndexDesc *desc, const uint8_t *page);

#endif
