// The read side of the B-tree: copying entries out of pages, the cursor of
// a descriptor, search, find, seek and stepping both ways, and loading
// descriptors by index id.
//
// Usage
// -----
//   IndexDesc d;
//   if (LoadIndexDesc(id, &d)) ...            // cursor reset
//   IndexKey k = {}; IndexData v = {};
//   ... write the key into k.bytes ...
//   int rc = IndexFind(&d, &v, &k, 1);          // 0: cursor on the entry
//   while ((rc = IndexStep(&d, &v, nullptr, &k, 0, +1)) == 0) ...  // 15 at the end
// Keys and data travel only through IndexKey (128 bytes) and IndexData (40
// bytes).  A text key given in is read up to its NUL within the 128 bytes
// (an unterminated one ends there); keys above 127 characters (121 with the
// record suffix) are cut as PrepareIndexKey cuts them.  Every operation works
// on copies and writes at most the 128 and 40 bytes of the caller's buffers.
// Results are IndexReturnCode values (ndx/index.h).
#ifndef ZX_NDX_IT_CUR_H
#define ZX_NDX_IT_CUR_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_cache.h"

struct IndexKey {
    uint8_t bytes[kMaxKeyBytes];
};
struct IndexData {
    uint8_t bytes[kMaxDataBytes];
};

// Deepest tree level that the cursor and the insert handle (the root is 1).
constexpr int kMaxTreeLevels = kCursorLevels - 1;
static_assert(kMaxTreeLevels == 16, "cursor levels 0 to 16");

// Position hints of a cursor level (kept for callers).
enum : uint32_t {
    HINT_FIRST = 1,
    HINT_LAST = 2,
    HINT_ELSEWHERE = 4,
    HINT_LAST_INNER = 8,
    HINT_MARK_LOW = 0x10,
    HINT_MARK_HIGH = 0x20,
    HINT_KEEP = 1000  // SetCursorLevel: keep the flags
};

// Key start and end (where the data begins) of entry i; 1, or 0 when i is
// outside the page, the entry's slot is outside the area or its key does not
// end inside the entry.
int EntryKeyBounds(const IndexDesc *desc, const uint8_t *page, int i, const uint8_t **keyStart,
                   const uint8_t **keyEnd);
// Copies key and data of entry i; 1, or 0 (buffers untouched) when i is out
// of range or the key or data does not lie inside its entry or exceeds 128
// or 40 bytes.
int CopyIndexEntry(const IndexDesc *desc, const uint8_t *page, int i, IndexKey *key,
                   IndexData *data);

// Updates the level at the current depth (1..16; nothing for other depths).
void SetCursorLevel(IndexDesc *desc, int position, const uint8_t *page, uint32_t pageNumber,
                    uint32_t flags);

// Searches (key, data) under mode.  0 found (cursor on it, key and data
// copied out); 15 not found (cursor on the greatest entry below, or reset);
// 13; 18; page codes; 11 with the cursor reset for a child link back to a
// page already on the path (a cycle in a damaged file) or to an empty page
// below the root.
int IndexSearch(IndexDesc *desc, IndexData *data, IndexKey *key, unsigned mode);
// mode 0: each entry with its stored data; 1: each overflow-list member; 2:
// each entry, stored data into listData, first member into data; modes 1
// and 2 act as mode 0 on an index without lists: one without flag 2, or one
// whose id is not a user index's (0 to 511), whatever its flags.  direction
// +1, -1, or 0 (current).  0; 15 at an end (cursor reset); 21 current
// without a position; 11; 13.  A damaged tree gives 11 with the cursor
// reset: a child link back to a page already on the path or to an empty
// page below the root, or an entry reached that does not sort after
// (forwards; before, backwards) the entry the cursor stood on, in the order
// in which an insert keeps them.  In modes 1 and 2 an entry whose overflow
// list has no member in the companion gives 11 with the cursor on that
// entry, so that the next step goes on past it.  Mode 1 goes on in the
// list of the entry the cursor stands on while the overflow cursor stands
// in that list; only the list's end moves the cursor on to the next
// entry.  Damage met inside the list (the companion's step gives 11, or
// another failure) comes back in the same way, the cursor on the entry.
int IndexStep(IndexDesc *desc, IndexData *data, IndexData *listData, IndexKey *key, int mode,
              int direction);
// First entry not below key (key in, found key out).  0, 15 (cursor reset),
// page codes, 13.
int IndexSeekGE(IndexDesc *desc, IndexData *data, IndexKey *key);
// The first pair after (key, data) in the order of a walk of mode 1: by
// key (with its record suffix under flag 4), then by data, in a
// multi-valued index by member record.  The pair itself need not be in
// the index: a walk whose pair was deleted goes on from it.  0 with the
// cursor (and the overflow cursor) on the pair reached, key and data
// copied out; 15 when nothing is after it (cursor reset); 11 for keys
// without an order, which no search can place, and for damage; 13; page
// codes; codes of the companion.
int IndexSeekAfter(IndexDesc *desc, IndexData *data, IndexKey *key);
// Finds key (and data when the mode compares it).  0 with the cursor on
// it; 15 or 18 (cursor reset); other codes with the cursor reset.  An empty
// text key gives 15 without touching the cursor.
int IndexFind(IndexDesc *desc, IndexData *data, IndexKey *key, unsigned mode);

// The catalogue descriptor of the set (or, set -1, of the set that holds
// id), cursor reset.  0 or 9.
int GetCatalogueDesc(int set, int id, IndexDesc **out);
// Loads the descriptor of an index id into desc (cursor reset); for a user
// index also its overflow companion into OverflowListIndex (id -1 when the
// companion is not open).  0, 9 (id -1, no set holds it, a stored
// descriptor whose sizes or sort tables are unusable), or the catalogue
// lookup's code.
int LoadIndexDesc(int id, IndexDesc *desc);

// ---- shared with the insert and delete code ----

// A key given by a caller as the engine compares and stores it: a text key
// terminated within the buffer and cut to 127 characters (121 and the
// suffix behind it with the record suffix); other keys as they are.
void PrepareKeyCopy(const IndexDesc *desc, const IndexKey *in, IndexKey *out);
// Finds the catalogue entry of desc's id: the catalogue descriptor, the page
// (pinned in *page) and the entry's 40 data bytes.  0, 9 or the find's code.
int FindCatalogueEntry(const IndexDesc *desc, IndexDesc **catalogue, PageHandle *page,
                       uint8_t **data);

#endif
