// Shared types of the index engine: result codes, the in-memory index
// descriptor with its cursor, the registry entry of an open index file, the
// index set, and the layout of an index page with its accessors.
//
// Usage
// -----
// An index page is 2048 bytes: one tag byte (0xFF index page, 0xFE free
// page) and 2047 bytes that the engine addresses from the entry count.  Every
// `uint8_t *page` below is that address, just after the tag byte:
//
//     page[-1]        tag
//     page[0..1]      entry count (PageCount / SetPageCount)
//     page[2..3]      free bytes of the entry area (PageFree / SetPageFree)
//     page[4..6]      p0, leftmost child (PageP0 / SetPageP0)
//     page[7..2046]   entry area of kPageArea bytes (PageArea)
//
// Fixed layout (IndexFixedEntrySize(desc) != 0): entry i at
// PageArea(page) + i * E.  Variable layout: the area starts with u16 slots
// (SlotOffset / SetSlotOffset / AddSlotOffset), entry i at
// PageArea(page) + SlotOffset(page, i).  An entry is u24 child, key, data.
//
// Descriptors are plain memory structures; their stored forms (25 persistent
// bytes, 40 bytes of catalogue data) are read and written field by field with
// LoadIndexDescBytes / StoreIndexDescBytes / StoreCatalogueData /
// LoadCatalogueData.  Key and data sizes come from the type words through
// IndexTypeSize; IndexKeyLength and IndexDataLength measure one stored entry.
//
// Pages themselves are reached only through the page cache (ndx/it_cache.h);
// files, sets and descriptors through ndx/it_bas.h and ndx/it_set.h; the
// id maps and the self-check through ndx/it_dat.h.
#ifndef ZX_NDX_INDEX_H
#define ZX_NDX_INDEX_H

#include <cstddef>
#include <cstdint>

#include "common/lebytes.h"
#include "zxcore/zxfile.h"

// Results of the index engine.  Functions return int holding one of these.
enum IndexReturnCode {
    kIndexOk = 0,
    kIndexNoMemory = 1,         // registry, sets, work buffer, id maps
    kIndexCannotOpen = 2,       // file cannot be opened or created, bad header
    kIndexCannotClose = 3,      // FileClose failed
    kIndexBadBodySize = 4,      // body size >= 32001; free of an unregistered file
    kIndexWriteFailed = 5,      // page or header write, or flush, failed
    kIndexReadFailed = 6,       // page or header read failed
    kIndexNoFile = 7,           // registry entry / set out of range, no file
    kIndexUnused8 = 8,
    kIndexBadId = 9,            // no valid set holds the id; bad catalogue descriptor
    kIndexKeyTooLong = 10,      // key type too long for an index
    kIndexNoPage = 11,          // page 0 or above the count, no buffer, not an index page
    kIndexCannotMove = 12,      // entries could not be moved (delete)
    kIndexBadPosition = 13,     // entry position outside its page
    kIndexDuplicateKey = 14,    // key present in a unique index
    kIndexNotFound = 15,        // not found, end of index, path too deep
    kIndexUnused16 = 16,
    kIndexDuplicateEntry = 17,  // same key and data present
    kIndexRecordDiffers = 18,
    kIndexListEmpty = 19,       // overflow list empty / entry holds no list
    kIndexListsExhausted = 20,
    kIndexNoCursor = 21,        // the cursor has no position
    kIndexNoRoom = 22,          // entry does not fit or cannot be made, page cannot be split
    // A change of an index whose file is open for reading only (a
    // read-only session): refused before anything changes.  The number is
    // the one record files give for the same refusal ("Adatbázis
    // módosítás letiltva"), outside the codes above.
    kIndexChangeRefused = 35
};

// ---- Page layout -------------------------------------------------------

constexpr int kIndexPageSize = 2048;    // stride and transfer size, tag included
constexpr int kIndexPageBody = 2047;    // bytes after the tag
constexpr int kIndexHeaderSize = 1024;  // file header before page 1
constexpr int kPageHeadBytes = 7;       // count, free, p0
constexpr int kPageArea = 2040;         // entry area
constexpr int kMaxPageEntries = 204;
constexpr int kMaxEntryBytes = 171;     // one entry, with its slot in the variable layout
constexpr int kMaxKeyBytes = 128;
constexpr int kMaxDataBytes = 40;
constexpr int kMaxTextKeyChars = 127;   // 121 with the record suffix
constexpr int kMaxSuffixTextChars = 121;
constexpr int kRecordSuffixBytes = 6;
constexpr uint8_t kIndexPageTag = 0xFF;
constexpr uint8_t kFreePageTag = 0xFE;
constexpr uint32_t kNoPage = 0xFFFFFF;        // end of the free list
constexpr uint32_t kMaxIndexPage = 1048575;   // highest page the file layer can address

inline uint8_t PageTag(const uint8_t *page) { return page[-1]; }
inline void SetPageTag(uint8_t *page, uint8_t tag) { page[-1] = tag; }
inline uint16_t PageCount(const uint8_t *page) { return LoadLe16(page); }
inline void SetPageCount(uint8_t *page, uint16_t n) { StoreLe16(page, n); }
inline uint16_t PageFree(const uint8_t *page) { return LoadLe16(page + 2); }
inline void SetPageFree(uint8_t *page, uint16_t n) { StoreLe16(page + 2, n); }
inline uint32_t PageP0(const uint8_t *page) { return LoadLe24(page + 4); }
inline void SetPageP0(uint8_t *page, uint32_t p) { StoreLe24(page + 4, p); }
inline uint8_t *PageArea(uint8_t *page) { return page + kPageHeadBytes; }
inline const uint8_t *PageArea(const uint8_t *page) { return page + kPageHeadBytes; }
// Link of a free page (tag 0xFE): the 4 bytes after the tag.
inline uint32_t FreePageLink(const uint8_t *page) { return LoadLe32(page); }

// Slot i of a variable-layout page, read as a signed 16-bit value (work
// areas of a split may hold offsets down to -173).  The setters report a
// value outside -173..2040 with the self-check on and store it anyway.
int SlotOffset(const uint8_t *page, int i);
void SetSlotOffset(uint8_t *page, int i, int value);
void AddSlotOffset(uint8_t *page, int i, int delta);

// Entry child link (u24 at the start of an entry).
inline uint32_t EntryChildAt(const uint8_t *entry) { return LoadLe24(entry); }

// ---- Descriptors -------------------------------------------------------

// Index flags.
constexpr uint8_t kIndexUnique = 1;
constexpr uint8_t kIndexMultiValued = 2;
constexpr uint8_t kIndexRecordSuffix = 4;
constexpr uint8_t kIndexTemporary = 8;
constexpr uint8_t kIndexDerivedText = 16;

// State bits of a descriptor, a file header and a cache slot's tag.
constexpr uint8_t kStateDirty = 1;
constexpr uint8_t kStateLoaded = 2;
constexpr uint8_t kStateProvisional = 4;

// Index id classes.
constexpr int kFirstOverflowId = 512;
constexpr int kFirstCatalogueId = 1024;
constexpr int kLastCatalogueId = 1151;
constexpr int kFirstTemporaryId = 1152;
constexpr int16_t kNoIndexId = -1;  // 65535

constexpr uint16_t kCatalogueKeyType = 0x0302;
constexpr uint16_t kCatalogueDataType = 0x0A28;
constexpr uint16_t kPlainByteOrder = 65535;  // sort table: plain bytes

constexpr int kIndexDescBytes = 25;    // persistent part
constexpr int kCatalogueDataBytes = 40;
// Cursor levels 0 (sentinel) to 16: the B-tree code walks and grows trees of
// at most 16 levels.
constexpr int kCursorLevels = 17;

// One level of a cursor path (level 0 is a sentinel).
struct CursorLevel {
    uint32_t page = 0;      // u24
    uint32_t slots = 0;     // entry count + 1
    int32_t position = -1;  // 1-based entry, 0 before the first, -1 unset
    uint32_t flags = 0;     // position hints
    uint32_t estimate = 0;
};

struct IndexDesc {
    // persistent part (25 bytes stored)
    int16_t id = kNoIndexId;
    uint8_t flags = 0;
    uint16_t keyType = 0;
    uint16_t dataType = 0;
    uint16_t word = 0;            // caller's word, kept unchanged
    uint16_t sortTable = kPlainByteOrder;
    uint16_t displayFormat = 0;
    uint32_t root = 0;            // u24, 0 = empty index
    uint32_t entryCount = 0;
    int16_t setNumber = -1;
    uint8_t state = 0;            // kState* bits
    // run-time part, rebuilt by ResetIndexCursor
    uint32_t depth = 0;
    uint32_t fixedEntrySize = 0;  // 0 = variable layout
    CursorLevel levels[kCursorLevels];
};

// Size of a key or data type word: bit 0x2000 gives 2 (high byte 0x22) or 1;
// otherwise the low byte; 0 means variable.
inline int IndexTypeSize(uint16_t type)
{
    if (type & 0x2000)
        return (type >> 8) == 0x22 ? 2 : 1;
    return type & 0xFF;
}

// 3 + key size + data size when both are fixed, else 0 (variable layout).
int IndexFixedEntrySize(const IndexDesc *desc);

// Length of the key stored at key (text: string length + NUL, plus the
// record suffix with flag 4), at most limit bytes looked at; -1 when a text
// key is not terminated (or its suffix does not fit) within limit.
int IndexKeyLength(const IndexDesc *desc, const uint8_t *key, int limit);
// Length of the data stored at data; -1 when variable data does not fit in
// limit bytes.
int IndexDataLength(const IndexDesc *desc, const uint8_t *data, int limit);

// 25 persistent bytes.  Load keeps the run-time part as it is.
void StoreIndexDescBytes(const IndexDesc *desc, uint8_t *out25);
void LoadIndexDescBytes(const uint8_t *in25, IndexDesc *desc);
// 40 bytes of a catalogue entry: the 25 bytes (state as in memory), three
// zero bytes, depth (u32 at 28), fixed entry size (u32 at 32), four zero
// bytes.  Load takes the 25 bytes, depth and fixed entry size.
void StoreCatalogueData(const IndexDesc *desc, uint8_t *out40);
void LoadCatalogueData(const uint8_t *in40, IndexDesc *desc);

// 1 when the descriptor's sizes are usable: key at most 128 bytes, data at
// most 40, a fixed entry at most 171.
int IndexDescSizesSane(const IndexDesc *desc);

// The engine-wide descriptor of the overflow-list index of the user index
// loaded last (id -1 while none).  ResetIndexCursor of a multi-valued index
// resets its cursor too.
extern IndexDesc OverflowListIndex;

// ---- File registry and sets ---------------------------------------------

constexpr int kIndexPathSize = 252;

// Allocation header, 17 bytes at offset 163 of the file.
struct IndexAllocHeader {
    uint32_t freeHead = kNoPage;
    uint32_t freeCount = 0;
    uint32_t pageCount = 0;
    uint16_t pageSize = kIndexPageSize;
    uint16_t pageTag = 0xFFFF;
    uint8_t last = 0;
};
constexpr int kAllocHeaderOffset = 163;
constexpr int kAllocHeaderBytes = 17;
constexpr int kCatalogueDescOffset = 263;

// Sync need bits.
constexpr uint32_t kSyncWritten = 1;
constexpr uint32_t kSyncGrown = 2;

// One open index file.  An empty path marks a free entry.  The path is the
// canonical path of the file.
struct IndexFileRec {
    char path[kIndexPathSize] = {};
    FileHandle handle = -1;
    uint32_t headerState = 0;  // kState* bits
    uint32_t syncNeed = 0;     // kSync* bits
    IndexAllocHeader alloc;
    bool readOnly = false;     // the handle was opened for reading only
};

// One index set: an open file with its catalogue descriptor.  A set's number
// is its file's registry entry number.
struct IndexSet {
    int16_t fileEntry = -1;  // registry entry; -1 (0xFFFF) marks a free set
    int16_t companion = -1;  // set number of the ".pos" companion, -1 none
    IndexDesc catalogue;
};

#endif
