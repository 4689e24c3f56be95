// B-tree delete: removing an entry (predecessor replacement for inner
// entries, re-insertion along the search path, merging and lending between
// siblings, collapse of an empty root), releasing whole subtrees, clearing
// and dropping an index; and the page primitives these share.
//
// Usage
// -----
//   IndexDesc d; LoadIndexDesc(id, &d);
//   IndexKey k = {}; IndexData v = {};     // key, and the data of the entry
//   int rc = IndexDelete(&d, &v, &k);      // 0, 15 (not present), 12, 11, ...
//   DropIndex(&d, 1);                      // every page freed, index empty
// The data given to a delete is compared as the index orders its entries: a
// unique index is searched by key alone, a suffix index by key and suffix,
// any other index by key and data; a multi-valued index removes the record
// from the key's overflow list and removes the entry with its last record.
// Like the insert, a delete takes the root page and entry count from the
// index's stored state first and stores them again at its end.
// Results are IndexReturnCode values (ndx/index.h).
#ifndef ZX_NDX_IT_DEL_H
#define ZX_NDX_IT_DEL_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_add.h"
#include "ndx/it_cache.h"
#include "ndx/it_cur.h"

// The pages one delete visits, newest first: level 0 is the deepest page,
// level depth - 1 the root.  Of a level only page and position are used;
// the position is the number of entries of that page below the path (the
// child followed is the child of that entry, p0 for 0).  It holds as many
// levels as the cursor; a deeper path gives 15.
constexpr int kDeletePathLevels = kMaxTreeLevels;

struct DeletePath {
    CursorLevel levels[kDeletePathLevels];
    int16_t depth = 0;
};

// ---- page primitives ----

// Bytes of entry i: the fixed entry size, or in the variable layout its
// bytes plus 2 for its slot.  0 when i is outside the page.
int IndexEntrySize(const IndexDesc *desc, const uint8_t *page, int i);
// Sets the child of entry i; i = -1 sets p0.  Nothing for i outside.
void SetEntryChild(const IndexDesc *desc, uint8_t *page, int i, uint32_t child);
// Removes entry i and returns the child it had; i outside the page: nothing,
// 0.  The freed bytes join the page's gap, which is cleared.
uint32_t RemoveEntryAt(const IndexDesc *desc, uint8_t *page, int i);
// Copies entry i (child, key, data) into entry with its length (as
// IndexEntrySize).  0 when i is outside the page, else 1.
int EntryToBuffer(const IndexDesc *desc, IndexEntryBuf *entry, const uint8_t *page, int i);
// Moves source entries first .. first + n - 1 before entry targetIndex of
// target, keeping their order; both pages close or open their gaps.  1
// moved; 0, nothing changed, when the target lacks the room (bytes, slots,
// or 204 entries) or an index is outside its page.
int MoveEntries(const IndexDesc *desc, uint8_t *target, uint8_t *source, int targetIndex,
                int first, int n);
// Pushes the page of the handle on its file's free list, clears it and
// leaves its cache slot as a freed page; the handle is released.  0, 7 (no
// file), 11 (no page held) or the free list's code.
int ReleaseIndexPage(const IndexDesc *desc, PageHandle *page);

// ---- insertion along a delete path ----

// Inserts entry into the page of path level `level` at the level's
// position; the level's position grows by *shift.  A page that the entry
// does not fit is split: *split = 1, the middle entry is left in entry (its
// child the new page), and the level follows the half that holds the path's
// child (*shift = 1 when that is the new page).  Codes of the page cache or
// of InsertInPage.
int PathInsertLevel(IndexDesc *desc, int level, IndexEntryBuf *entry, DeletePath *path, int *shift,
                    int *split);
// Finds the level of the target page (searching from level top down) and
// inserts there, then the middle entries upwards up to level top.  11 when
// no level holds the page.
int PathInsertFrom(IndexDesc *desc, uint32_t target, int top, IndexEntryBuf *entry, DeletePath *path,
                   int *shift, int *split);
// Inserts entry into the target page of the path, splitting upwards; a split
// of the root grows the tree by a level (the path gains a top level).
int InsertIntoPathPage(IndexDesc *desc, uint32_t target, IndexEntryBuf *entry, DeletePath *path);

// ---- the operations ----

// Removes (key, data).  0; 15 not present, empty index or a path deeper
// than kDeletePathLevels; 11 (also for a child link back to a page already
// on the path: a cycle); 12 (entries could not be moved while lending);
// codes of the page cache, the overflow lists, InsertInPage and
// SaveIndexDesc; 35 when the index's file is open for reading only
// (nothing changes).
int IndexDelete(IndexDesc *desc, const IndexData *data, const IndexKey *key);

// Releases the page and everything below it, bottom-up, every child link
// cleared before the child is freed.  0; 1 when a page cannot be read; 11
// for a child link already on the path (a cycle); 15 below the deepest
// level a tree can have.
int FreeSubtree(IndexDesc *desc, uint32_t page);

// clear 1: every page released; the index stays defined and empty (root 0,
// entry count 0, stored); a multi-valued user index's overflow lists are
// cleared with it.  clear 0: only a temporary index (id 1152 and above) is
// dropped: pages released, its catalogue entry and id-map entry removed;
// any other id is left alone.  An id that no open set holds: 0.  An index
// whose file is open for reading only: 35, and nothing changes.
int DropIndex(IndexDesc *desc, int clear);

#endif
