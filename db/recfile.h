// Record files (".dbf"): byte layout, the in-memory control block of an open
// file and the space management inside it (size classes, holes, storing and
// freeing record blocks, growth of the XREF and of the file).
//
// Layout (all integers little-endian, unaligned):
//   0     256  header text, rest zero (128..159: stamp block of data files)
//   256   3    empty trailer {0, 0, 0}
//   259   3    {0x81, u16 480}, then the hole table: 120 u32 list heads
//   742   3    hole-table trailer {0x81, u16 480}
//   745   3    {0x82, u16 0}, then 22 bytes of control fields at 748
//   770   9N   the XREF, entry i at 770 + 9i, then its trailer {0x82, u16 0}
//   770+9N     blocks up to the end of the used area, then the last trailer
// A block at position P: the 3-byte trailer of the block in front, then
// {u8 type, u16 L, 8 bytes}, the payload of L bytes and its own trailer
// {type, L} at P + 14 + L, which is the next block's position.
//
// Every step works on CurrentRecordFile and returns an ExecErr code.
#ifndef ZX_DB_RECFILE_H
#define ZX_DB_RECFILE_H

#include "common/errtab.h"
#include "common/recordid.h"
#include "zxcore/zxfile.h"

#include <cstdint>

constexpr uint32_t kHeaderAreaSize = 256;
constexpr uint32_t kHoleTableHeaderPos = 256; // 6 bytes: empty trailer, 0x81, u16 480
constexpr uint32_t kHoleTableOffset = 262;
constexpr uint16_t kHoleTableSize = 480;
constexpr int kHoleClassCount = 120;
constexpr uint32_t kControlHeaderPos = 742; // hole-table trailer, then 0x82 u16 0
constexpr uint32_t kControlFieldsPos = 748;
constexpr uint32_t kControlFieldsSize = 22;
constexpr uint32_t kXrefOffset = 770;
constexpr uint32_t kXrefEntrySize = 9;
constexpr uint32_t kXrefPageEntries = 100;
constexpr uint32_t kXrefMaxGrowFrom = 16777115; // N above this cannot grow
constexpr uint32_t kBlockViewSize = 14;
constexpr uint32_t kTrailerSize = 3;
constexpr uint32_t kSmallestHole = 16;
constexpr uint32_t kGrowthStep = 1048576;
// Longest record data: a block's total (data + 14) fits 16 bits.
constexpr uint32_t kMaxRecordData = 65521;
// The file layer addresses positions up to 2^31 - 1.
constexpr uint64_t kMaxFilePosition = 0x7FFFFFFF;

constexpr uint8_t kBlockHole = 0x80;
constexpr uint8_t kBlockHoleTable = 0x81;
constexpr uint8_t kBlockControl = 0x82;
constexpr uint8_t kBlockRecord = 0x83;

// Working flags.
constexpr uint8_t kWorkHoleTableDirty = 0x01;
constexpr uint8_t kWorkControlDirty = 0x02;
constexpr uint8_t kWorkSyncPending = 0x04;
constexpr uint8_t kWorkWritten = 0x20;
constexpr uint8_t kWorkLoaded = 0x40;
constexpr uint8_t kWorkUnflushed = 0x80;
constexpr uint8_t kWorkControlChange = 0xA2;
constexpr uint8_t kWorkHoleChange = 0xA1;
constexpr uint8_t kWorkBlockWrite = 0xA0;

// Error flags (persistent).
constexpr uint8_t kErrHoleList = 0x01;
constexpr uint8_t kErrTables = 0x02;
constexpr uint8_t kErrRecordBlock = 0x04;
constexpr uint8_t kErrUsedEnd = 0x08;
constexpr uint8_t kErrXrefIo = 0x10;
constexpr uint8_t kErrXrefGrowth = 0x40;
constexpr uint8_t kErrEndRepaired = 0x80;
constexpr uint8_t kErrNeedsRepair = 0x5C;

// Access of an open file: bit 0x2 write, bit 0x4 size repair deferred.
constexpr uint8_t kFileAccessWrite = 0x2;
constexpr uint8_t kFileAccessDeferred = 0x4;

// Result codes of the record engine.
constexpr ExecErr kErrChangeRefused = 35;   // "Adatbázis módosítás letiltva"
constexpr ExecErr kErrBadHoleTable = 36;
constexpr ExecErr kErrHoleChain = 37;
constexpr ExecErr kErrBlockType = 38;
constexpr ExecErr kErrRecordIdentity = 40;
constexpr ExecErr kErrHoleTooSmall = 41;
constexpr ExecErr kErrNoXref = 42;
constexpr ExecErr kErrXrefGrow = 43;
constexpr ExecErr kErrXrefDelete = 44;
constexpr ExecErr kErrXrefRead = 45;
constexpr ExecErr kErrXrefWrite = 46;
constexpr ExecErr kErrXrefMismatch = 48;
constexpr ExecErr kErrXrefFull = 49;
constexpr ExecErr kErrDeletedRecord = 50;
constexpr ExecErr kErrNotNamed = 58;        // "FR: nagyobb a luk"
constexpr ExecErr kErrDataDamaged = 60;
constexpr ExecErr kErrDataTooLong = 61;
constexpr ExecErr kErrPastEnd = 62;
constexpr ExecErr kErrNeedsRepairCode = 64;
constexpr ExecErr kErrBadFileNumber = 65;
constexpr ExecErr kErrTooManyFiles = 66;
constexpr ExecErr kErrNoMemory = 8;
constexpr ExecErr kErrWriteFault = 29;       // "DOS: file írás hiba"
constexpr ExecErr kErrRecordLimit = 112;
constexpr ExecErr kErrDiskFull = 114;        // growth past what the file layer addresses

struct RecordFileCache;

// The in-memory control block of an open record file.
struct RecordFileControl {
    FileHandle tableHandle; // hole table, control fields, XREF
    FileHandle blockHandle; // blocks; the same descriptor
    uint32_t holeTableOffset;
    uint32_t holeTable[kHoleClassCount];
    uint16_t holeTableSize;
    uint32_t xrefOffset;
    // The 22 control bytes of offset 748, decoded.
    uint32_t xrefCount;   // N
    uint8_t workFlags;
    uint8_t errorFlags;
    uint32_t firstFree;   // 0xFFFFFFFF: none
    uint32_t usedEnd;     // where the next block would be appended
    uint32_t liveRecords;
    uint32_t reserved;
    uint32_t physicalSize; // 0 in a file created in this run until it grows
    uint16_t growthUnit;   // 1024 opened from disk, 1 created in this run
    uint8_t access;
    // The XREF's trailer stands where N says the table ends, so that N can
    // be trusted to find the blocks in use (places that are no block are
    // stepped over only then).
    uint8_t xrefTrusted;
    // Entries [freshFrom, freshTo) are as the last growth of the XREF wrote
    // them in this run (free, version 0, each linked to the next), so that
    // handing them out needs no read.
    uint32_t freshFrom;
    uint32_t freshTo;
    // Copies of what the file holds, kept by a writing process (db/reccache.h).
    RecordFileCache *cache;
};

// A file control block with the defaults of a new or opened file.
void InitRecordFileControl(RecordFileControl *f, FileHandle h, uint8_t access);
void EncodeControlFields(const RecordFileControl *f, unsigned char out[kControlFieldsSize]);
void DecodeControlFields(RecordFileControl *f, const unsigned char in[kControlFieldsSize]);

extern RecordFileControl *CurrentRecordFile;

// The 14 bytes at a block position.
struct BlockView {
    uint8_t prevType;
    uint16_t prevLength;
    uint8_t type;
    uint16_t length;  // payload L
    uint32_t word1;   // hole: previous hole; record: RecordId bytes 0-3
    uint32_t word2;   // hole: next hole; record: version (low), data length (high)
    uint16_t version() const { return static_cast<uint16_t>(word2); }
    uint16_t dataLength() const { return static_cast<uint16_t>(word2 >> 16); }
};

// Error flags go with the working flags 0xA2, so they reach the file.
inline void SetErrorFlag(RecordFileControl *f, uint8_t bits)
{
    f->errorFlags |= bits;
    f->workFlags |= kWorkControlChange;
}

// Low-level I/O on the current file.  Reads give the bytes read or -1
// (FileLastError set); writes give 0, the file layer's error, or 29 for a
// write that stops short without an error number.
int32_t RecordFileReadAt(FileHandle h, uint64_t pos, void *buf, uint32_t count);
ExecErr RecordFileWriteAt(FileHandle h, uint64_t pos, const void *buf, uint32_t count);
// The ExecErr of the last failed read: the file layer's error number (low 16
// bits), or 62 when the read came short without one (FileLastError 62).
ExecErr ShortReadError();

// Reads the view at pos: 0, or the error of ShortReadError.
ExecErr ReadBlockView(uint32_t pos, BlockView *view);
// A hole inside the used area (38, 62; error flag 0x01 on failure).
ExecErr ReadHole(uint32_t pos, BlockView *view);
// A record block of the identifier inside the used area (38, 40, 62; error
// flag 0x04 on failure).  The identifier bytes 0 to 3 must match.
ExecErr ReadRecordBlock(const RecordId *id, uint32_t pos, BlockView *view);
// Writes a record block {0x83, capacity, id bytes 0-5 (version from id), n,
// data, unused bytes zero, trailer} at pos in one write.  With tailTotal
// (16 or more) the header of a hole of that total, in no list yet, goes out
// in the same write behind the trailer, so that the block chain stays whole
// until the tail is filed.
// The bytes of a record block from its header on (header, data, unused
// bytes zero, trailer): 11 + capacity + 3.
uint32_t EncodeRecordBlock(unsigned char *buf, const RecordId *id, uint16_t capacity, const void *data, uint16_t n);
ExecErr WriteRecordBlock(uint32_t pos, const RecordId *id, uint16_t capacity, const void *data, uint16_t n,
                         uint32_t tailTotal = 0);

// XREF entries.
struct XrefEntry {
    uint8_t type;
    uint16_t version;
    uint16_t length;
    uint32_t position;
};
ExecErr ReadXrefEntry(uint32_t index, XrefEntry *entry);  // 45, error flag 0x10
ExecErr WriteXrefEntry(uint32_t index, const XrefEntry *entry); // the file layer's error
inline bool XrefEntryIsFree(const RecordFileControl *f, const XrefEntry &e)
{
    return e.position == 0xFFFFFFFFu || (e.position >= 1 && e.position <= f->xrefCount);
}

// Checks the XREF trailer at 770 + 9N and sets xrefTrusted; a missing
// trailer marks the tables (error flag 0x02).
void CheckXrefTrailer(RecordFileControl *f);

// Writes the 22 control bytes at 748.
ExecErr WriteControlFields();
// Writes the whole hole table at 262.
ExecErr WriteHoleTable();

uint8_t HoleSizeClass(uint16_t length, int exact);
ExecErr MakeHole(uint32_t pos, uint32_t total);
// Holes up to this payload are written whole in one write.
constexpr uint16_t kSmallHoleInOneWrite = 256;
// MakeHole whose first write also carries the frontLength bytes of buf that
// end at pos + 3 (the block in front, with its trailer); buf has room for
// 11 + kSmallHoleInOneWrite + 3 more bytes.  *frontWritten tells whether
// they reached the file.
ExecErr MakeHoleBehind(uint32_t pos, uint32_t total, unsigned char *buf, uint32_t frontLength, bool *frontWritten);
// listClass: the list the hole was taken from, whose head is updated when
// the hole heads it (-1: the exact class of its length).
ExecErr UnlinkHole(uint32_t pos, const BlockView *view, int listClass);
// Sets the head of a list, in memory and at once in the file, so that the
// table on disk never names space that has been reused.
ExecErr SetListHead(int listClass, uint32_t pos);
// First block position: behind the XREF and its trailer's start.
inline uint64_t FirstBlockPosition(const RecordFileControl *f)
{
    return static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kXrefEntrySize) * f->xrefCount;
}
ExecErr ReleaseSpace(uint32_t pos, uint32_t total);
ExecErr StoreBlock(const RecordId *id, uint32_t *position, const void *data, uint16_t n);
ExecErr FreeRecordBlock(const RecordId *id, uint32_t pos);
ExecErr GrowXref();
// Writes the tables of a new file (header text already written).
ExecErr InitNewRecordFile();

// Shared with the block rewrite: the backward merge of holes in front of a
// region starting at *start with *total bytes (first: the view of the block
// at the region's start, whose first bytes are the trailer in front); stops
// at need (0: no limit) or when a total would pass 65535.  Returns the
// number of merged holes.
int MergeHolesBackward(uint32_t *start, uint32_t *total, uint32_t need, const BlockView *first);
// The least position at or after `from` of a block in use: named by an
// XREF entry, or a hole in a list.  0xFFFFFFFF when there is none.
ExecErr FindNextUsedPosition(uint32_t from, uint32_t *next);

// Gives a freed region back: split at 32768 when it ends before the end of
// the used area, else moves the end back.
ExecErr GiveBackRegion(uint32_t start, uint32_t total);

#endif
