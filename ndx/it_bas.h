// Index files: the 1024-byte header with its allocation header and the
// stored catalogue descriptor, the registry of open index files, single page
// transfers and the free-page list.
//
// Usage
// -----
// The B-tree code never calls the page transfers itself: it goes through
// the page cache (ndx/it_cache.h).  What it uses from here:
//   - MarkIndexDescDirty(desc) after changing a catalogue descriptor;
//   - FreeIndexPage(rec, page, buf) when it frees a page: rec from
//     IndexFileRecOfSet (ndx/it_set.h), buf the page as cached; then it
//     clears the page (ClearPageGap) and marks the slot as a freed page
//     (MarkPageSlotFreed, ndx/it_cache.h).
// Files are registered by path through IndexFileOpen / IndexFileCreate and
// given back with IndexFileClose; the set layer (ndx/it_set.h) does this for
// its sets.  Registry entries live in stable storage: an IndexFileRec pointer
// stays valid while its entry is open.
// All results are IndexReturnCode values (ndx/index.h).
#ifndef ZX_NDX_IT_BAS_H
#define ZX_NDX_IT_BAS_H

#include <cstdint>

#include "ndx/index.h"

// Registers a file: mode 1 opens an existing file (an entry with the same
// canonical path is shared, not opened again), any other mode creates one
// (replacing the file; refused with 2 while the path is registered).  The
// created file is locked on byte 0.  0, 1 or 2; on failure nothing stays
// registered and the handle is closed.
int AddIndexFileRec(const char *path, IndexFileRec **rec, int *slot, int mode);

// Opens an existing index file, loading its allocation header and stored
// catalogue descriptor into catalogue.  0, 1, 2, 6 or 9; slot -1 on failure
// (a new registration is undone).  A page size other than 2048 or a page
// count above kMaxIndexPage gives 2; a free list that does not fit the page
// count is taken as empty.
int IndexFileOpen(const char *path, IndexDesc *catalogue, int *slot);

// Creates a file with its header: title (may be null), page tag (-1), page
// body size (2047).  0, 1, 2, 4 or 5; slot -1 on failure.
int IndexFileCreate(const char *path, const char *title, int16_t pageTag, uint16_t bodySize,
                    int *slot);

// The same for a file without a name (FileCreateUnnamed in the folder,
// with its flags): it goes when it is closed.  0, 1, 2 (cannot be made), 4
// or 5 (the header cannot be written: the file is gone again); slot -1 on
// failure.
int IndexFileCreateUnnamed(const char *folder, uint32_t fileFlags, const char *title, int16_t pageTag,
                           uint16_t bodySize, int *slot);

// Writes the dirty header and descriptor, frees the entry and closes the
// file.  Cached pages are not touched (the set layer drops them first).
// 0, 3, 5, 7 or 9; 0 for an entry already closed, 7 outside the registry.
// A header that cannot be loaded gives 7, and the file is closed anyway
// (nothing of it was loaded, so nothing is lost).
int IndexFileClose(int slot, IndexDesc *catalogue);

// Writes the dirty header and descriptor (descriptor may be null) and asks
// the file layer for durability when anything was written.  0, 5, 7 or 9.
int IndexFileFlush(int slot, IndexDesc *catalogue);

// The registry entry with its header loaded, or null (out of range, free,
// header unreadable).
IndexFileRec *IndexFileRecord(int slot);
// Number of registry entries (free ones included); 0 when freed.
int IndexRegistrySize();
// The FileHandle of an open entry, or -1.
FileHandle IndexFileHandle(int slot);
// Whether an open entry's file was opened for reading only (a read-only
// session opens its existing files so); false for a free entry.
bool IndexFileReadOnly(int slot);

// Header transfers.  desc may be null.  Loading takes as the page count
// the pages that the file holds when that is more than the header counts,
// so that new pages go after the file's end.
int LoadIndexHeader(IndexFileRec *rec, IndexDesc *desc);
int WriteIndexHeader(IndexFileRec *rec, IndexDesc *desc);

// One page each way; buf is the page address after the tag byte, 2048 bytes
// are moved from buf - 1.  Read: 6 on a failed seek or short read, 11 for a
// page number 0 or above the page count, or a tag other than 0xFF.
// Write: 5 on failure, 11 for page 0 or above kMaxIndexPage.
int ReadIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf);
int WriteIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf);

// Puts page at the head of the free list: tag 0xFE and the old head written
// into buf.  4 for a null record, 11 for a page outside the file or one that
// is the head already (the list would loop), or the provisional
// pre-write's code.
int FreeIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf);

// Takes a page off the free list or appends one; *page receives its number.
// pageToRead: 0xFFFFFF when buf already holds the head page's tag and link
// (it is in the cache), otherwise the head's tag and link are read from the
// file.  A head whose tag is not 0xFE or whose link is neither 0xFFFFFF nor
// a page of the file makes the list unusable: it is emptied and a page is
// appended.  Appending above kMaxIndexPage gives 11.  0, 5, 6 or 11.
int AllocIndexPage(IndexFileRec *rec, uint32_t pageToRead, uint8_t *buf, uint32_t *page);

// 1 when head (the tag and link of the free-list head, 5 bytes from its tag
// byte) can be taken: tag 0xFE, link 0xFFFFFF or a page of the file other
// than the head.
int FreeListHeadUsable(const IndexFileRec *rec, const uint8_t *tagAndLink);

// End of provisional mode: every header tagged in the mode goes to state 0.
void ForgetProvisionalHeaders();

// Marks a catalogue descriptor dirty (writing it and the header first when
// they are dirty from before provisional mode).  0, 5, 7 or 9.
int MarkIndexDescDirty(IndexDesc *catalogue);

// Byte offset of a page in its file (64 bits).
inline int64_t IndexPageOffset(uint32_t page)
{
    return kIndexHeaderSize + (static_cast<int64_t>(page) - 1) * kIndexPageSize;
}

#endif
