// B-tree insert: building an entry in its page form, inserting it into one
// page with or without a split, the insert itself (splits pushing the middle
// entry up, the root growing a level), and writing a changed descriptor
// back into its file's catalogue.
//
// Usage
// -----
//   IndexDesc d; LoadIndexDesc(id, &d);
//   IndexKey k = {}; IndexData v = {};   // key and data bytes
//   int rc = IndexInsert(&d, &v, &k);    // 0, 14 (unique key present),
//                                        // 17 (same key and data), 22, ...
// An insert first takes the root page and entry count from the index's
// stored state (its catalogue entry), so several working copies of one
// descriptor never undo each other's splits; it resets the cursor.
// Results are IndexReturnCode values (ndx/index.h).
#ifndef ZX_NDX_IT_ADD_H
#define ZX_NDX_IT_ADD_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_cur.h"

// One entry as it stands in a page (u24 child, key, data) and its length:
// the fixed entry size, or in the variable layout the entry's bytes plus 2
// for its slot.
struct IndexEntryBuf {
    uint8_t bytes[174];
    uint16_t length;
};

// Size of the work buffer of a split: the page head and room for one entry
// more than a page holds, with 174 bytes of headroom below the area.
constexpr int kSplitWorkBytes = 2221;
constexpr int kSplitHeadroom = 174;

// Builds the entry for (key, data) with child (u24).  listFlag: in an index
// with flags 2 and 4 the data becomes a new overflow list first.  The entry
// is measured before anything is copied: above 171 bytes gives 22.
int BuildIndexEntry(const IndexDesc *desc, IndexEntryBuf *entry, const IndexKey *key,
                    const IndexData *data, uint32_t child, int listFlag);

// Inserts entry before entry number position of page.  With newPage the
// page is split: entries below the split stay, the middle entry is left in
// entry (to go up), those above go to newPage.  0, 1, 22.
int InsertInPage(const IndexDesc *desc, uint8_t *page, uint8_t *newPage, int position,
                 IndexEntryBuf *entry);

// Adds (key, data) to the index.  An empty text key inserts nothing (0).
// A multi-valued index without flag 4 refuses a RecordId of record type
// 255 with 22 and stays as it was: its entry would read as a list
// reference (OverflowRecordFits, ndx/it_ovf.h).
// An index whose file is open for reading only: 35, and nothing changes.
int IndexInsert(IndexDesc *desc, const IndexData *data, const IndexKey *key);

// Takes root page and entry count from the index's stored state (its
// catalogue entry; for a working copy of a catalogue descriptor, the set's
// descriptor); nothing for an overflow-list index.  0 or the lookup's code.
int RefreshFromStore(IndexDesc *desc);
// After a change of a catalogue descriptor: hands root and entry count to
// the set's descriptor and marks it dirty when they differ from the old
// ones.  0, 9 or the code of MarkIndexDescDirty.
int PublishCatalogue(IndexDesc *desc, uint32_t oldRoot, uint32_t oldCount);

// Writes the 25 persistent bytes of desc into its catalogue entry when they
// differ.  A catalogue descriptor lives in its file's header: a working copy
// hands its root and entry count to the set's descriptor, which is marked
// dirty when they change.
int StoreIndexDesc(IndexDesc *desc);
// StoreIndexDesc for desc and, for a user index, for the engine-wide
// overflow-list descriptor while that one is valid; nothing for an
// overflow-list index itself.
int SaveIndexDesc(IndexDesc *desc);

#endif
