// Records in memory: the record image, the record buffer that carries it
// with its record-type descriptor, and the operations on both.
//
// Record image (all integers little-endian, unaligned):
//    0 u16 reserved (0)           2 u16 reserved (0)
//    4 u16 D, body bytes          6 6 bytes RecordId (type at 9, version at 10)
//   12 u16 reserved (0)          14 u16 reserved (0)
//   16 u16 flags: 0x40 a NUL-terminated text tail follows the body
//   18 u32 reserved (0)          22 i16 reserved (-1 in a new record)
//   24 6 bytes reserved (0)      30 body, D bytes; then the tail
// Body (offsets relative to the body's first byte):
//    0 u8 reserved (0)   1 u8 N fields   2 u8 F fixed fields (F <= N)
//    3 V x u16 offsets of the fields at positions F+1 .. N-1 (V = N-F-1 or 0)
//    3+2V  N x u8 field numbers in list order
//    3+2V+N  field data: fixed fields first, by their sizes, then the
//            variable area, each field running to the next one (or to D).
//            A variable field (or a fixed one of size 0) may be empty;
//            where every field is, the data starts at D.
#ifndef ZX_LAB_LABREC_H
#define ZX_LAB_LABREC_H

#include "common/fld_type.h"
#include "common/recordid.h"

#include <cstddef>
#include <cstdint>

// The bytes of a record image: a 30-byte header, the body, the tail.
typedef unsigned char RecordImage;

constexpr unsigned kImageHeaderSize = 30;
constexpr unsigned kImageDataLength = 4;
constexpr unsigned kImageRecordId = 6;
constexpr unsigned kImageRecordType = 9;
constexpr unsigned kImageVersion = 10;
constexpr unsigned kImageFlags = 16;
constexpr unsigned kImageReserved18 = 18;
constexpr unsigned kImageReserved22 = 22;
constexpr uint16_t kImageHasTail = 0x40;
constexpr unsigned kBodyFieldCount = 1;
constexpr unsigned kBodyFixedCount = 2;
constexpr unsigned kBodyOffsets = 3;
// A missing offset.
constexpr unsigned kNoOffset = 65535;
// Largest usable size of an allocator block (its size is a u16).
constexpr size_t kLabBlockMax = 65535;

// The record buffer.
struct LabRec {
    uint16_t capacity = 0;        // bytes after the header for body and tail
    RecordImage *image = nullptr; // null when empty
    RecTypeDesc desc;             // descriptor of the record's class, or none
    uint16_t flags = 0;           // cleared by every operation binding an image
};

// Process-wide cells.
extern uint32_t LabError;          // 4096 + type: type out of range; 1: field not allowed
extern uint32_t LabValidationCode; // sub-code 1 to 10 of the last failed validation
extern uint32_t RecordSerial;      // serial of new records (starts at 1)

// ---- allocator -------------------------------------------------------------
// Every image lives in a block whose address is preceded by a 16-byte header:
// 6 zero bytes, carried-over words 1 and 2, the i16 tag (-1 none), carried-
// over word 3, and the u16 usable size.  Blocks are zero-filled.  Sizes above
// 65535 are refused (null).
void *LabAlloc(size_t n);
void *LabAllocTagged(size_t n, int16_t tag);
void *LabAllocLike(size_t n, const void *model);
// A null block is allocated as by LabAlloc; on failure the old block stays.
void *LabRealloc(void *block, size_t n);
void LabFree(void *block);
void FreeRecordImage(RecordImage *image);
int16_t LabBlockTag(const void *block);
size_t LabBlockSize(const void *block);

// ---- records ---------------------------------------------------------------
// A new record of type type with a body of size bytes (only the first three
// are cleared): null identifier, serial version.  1, or 0 with nothing
// changed.
int NewLabRecord(LabRec *rec, int type, unsigned size);
// A new empty record (D = 3, capacity 34).
int NewEmptyLabRecord(LabRec *rec, int type);
// Binds the image already in rec: capacity = D, the descriptor of its class,
// reserved u32 and tail flag cleared, flags 0.
RecordImage *AttachRecordImage(LabRec *rec);
void FreeLabRec(LabRec *rec);
// A copy of the image with its tail (flag 0x40 kept only for a non-empty
// tail), or null.
RecordImage *CopyRecordImage(const RecordImage *image);
// Occurrence k of sub-record field f as a record of its own in out.  1 or 0.
int ExtractSubRecord(const LabRec *rec, int f, unsigned k, LabRec *out);

// Loads the stored record id into rec: 69 without rec or id, else the file
// of the identifier's type (OpenLogicalFile) and LoadLabRecordFrom.
int LoadLabRecord(LabRec *rec, RecordId *id);
// Loads through record file number file.  The read image is validated
// before it is handed out (113, block freed); a record without data gives a
// new empty record of the identifier's type (8 when memory is short).
int LoadLabRecordFrom(int file, LabRec *rec, RecordId *id);

// ---- fields ----------------------------------------------------------------
// Type word of field f by the record's descriptor (FieldTypeOf), -1
// without a record.
inline int FieldType(const LabRec *rec, int f)
{
    return rec ? FieldTypeOf(rec->desc, f) : -1;
}
int FieldIndex(const LabRec *rec, int f);
unsigned FieldOffsetAt(const LabRec *rec, int i);
unsigned FieldOffset(const LabRec *rec, int f);
unsigned char *FieldData(const LabRec *rec, int f);
unsigned GetFieldByte(const LabRec *rec, int f);
uint16_t GetFieldU16(const LabRec *rec, int f);
int16_t GetFieldI16(const LabRec *rec, int f);
unsigned OccurrenceCount(const LabRec *rec, int f);
unsigned ElementOffset(const LabRec *rec, int f, unsigned k, unsigned size);
unsigned OccurrenceOffset(const LabRec *rec, int f, unsigned k);
unsigned char *FieldValuePtr(const LabRec *rec, int f, unsigned k);
// Occurrence k with its length; null for an absent occurrence or an image
// that does not validate.
unsigned char *OccurrenceData(const LabRec *rec, int f, unsigned k, unsigned *len);
bool FieldAllowed(const LabRec *rec, int f);
bool FieldAllowedForClass(int cls, int f);
// Room for a new field f of n data bytes; the body offset where the caller
// writes them, or 65535 (invalid image, field not allowed, no memory, or an
// image that would leave 16 bits).  The first variable field drops any bytes
// behind the fixed data that belong to no field.  65535 with LabError 1
// too where no bytes the caller writes could make the image sound: an
// allowed field that the descriptors do not describe, fixed not matching
// the field's kind, a fixed field of n other than its size, a variable
// field of no bytes of a kind that cannot be empty (only one that is
// neither a text nor a list can).
unsigned MakeFieldRoom(LabRec *rec, int f, unsigned n, int fixed);
// Adds need bytes to D, growing the block in steps of 64 bytes; the tail
// moves behind them.  1 or 0 (LabError 1 past 65535 bytes).
int GrowRecordImage(LabRec *rec, unsigned need);
// 0, or 113 with the sub-code in LabValidationCode.
int ValidateLabRecord(const LabRec *rec);

// ---- header accessors ------------------------------------------------------
int IsAnyVersion(const RecordId *id);
void SetRecordIdType(RecordId *id, int type);
int RecordIdClass(const RecordId *id);
int ImageRecordType(const RecordImage *image);
void SetImageRecordType(RecordImage *image, int type);
int ImageClass(const RecordImage *image);
int LabRecType(const LabRec *rec);
int LabRecClass(const LabRec *rec);
RecordId *ImageRecordId(RecordImage *image);
const RecordId *ImageRecordId(const RecordImage *image);
RecordId *LabRecRecordId(const LabRec *rec);
unsigned char *ImageBody(RecordImage *image);
const unsigned char *ImageBody(const RecordImage *image);
int ImageTailOffset(const RecordImage *image);
unsigned ImageDataLength(const RecordImage *image);

#endif
