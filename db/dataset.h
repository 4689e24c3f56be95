// The data files of the open database, their stamps and the information
// record.
//
// The description numbers the data files twice: physical numbers name the
// record files, logical numbers are the record types, and the description's
// map says which physical file holds each type.  The set opens each record
// file on first use.  Every data file carries a 32-byte stamp block at offset
// 128 (database identity, generation of the opening it belongs to, further
// bytes); the information record (record {0, 0, 1} of physical file 5)
// holds the identity, the last-open generation and the open/repair flags.
#ifndef ZX_DB_DATASET_H
#define ZX_DB_DATASET_H

#include "zxcore/zxfile.h"

#include <cstdint>

// A generation: today's day number and the tick time of the opening.
struct GenerationStamp {
    uint32_t day;
    uint32_t tick;
};

// Layout of the stamp block (also the in-memory image).
constexpr int32_t kStampBlockOffset = 128;
constexpr int kStampBlockSize = 32;
constexpr int kStampIdentityOffset = 0;   // 8 bytes
constexpr int kStampGenerationOffset = 8; // 8 bytes: u32 day, u32 tick
constexpr int kStampIdentitySize = 8;

// Stamp mode bits.
constexpr uint16_t kStampRead = 0x1;   // read the file's block first
constexpr uint16_t kStampWrite = 0x2;  // write the block at the end
constexpr uint16_t kStampStrict = 0x4; // a mismatch fails with 111
constexpr uint16_t kStampRenew = 0x8;  // a file at the last-open stamp gets the new one

// Layout of the information record (at least kInfoRecordMinSize in memory).
constexpr uint8_t kInfoPhysicalFile = 5;
constexpr uint16_t kInfoRecordMinSize = 110;
constexpr int kInfoFormatOffset = 0;    // u16
constexpr int kInfoIdentityOffset = 2;  // 8 bytes
constexpr int kInfoLastOpenOffset = 26; // GenerationStamp
constexpr int kInfoFlagsOffset = 74;    // u32

// Information-record flags.
constexpr uint32_t kInfoFilesOpen = 0x1;      // the data files are (or were left) open
constexpr uint32_t kInfoNeedsRepair = 0x2;    // the data files need repair
constexpr uint32_t kInfoIndexesOpen = 0x100;  // the indexes are (or were left) open
constexpr uint32_t kInfoIndexesOther = 0x200; // tested with 0x100 by a require-closed open

// The set (process-wide, for the one open database).
struct DataFileSet {
    uint8_t count;         // physical data files
    uint8_t firstPhysical; // physical number of the first file
    uint8_t logicalCount;  // entries of the map
    uint8_t firstLogical;  // logical number of the first map entry
    uint8_t *fileNumbers;  // count record-file numbers, 255 = not open
};
extern DataFileSet DataFiles;

// Set-up from the loaded description: 0, 8 (memory), 109 (no description),
// or the error of a file of the earlier set that still cannot be closed.
uint32_t InitDataFileSet();
// 0 and the record-file number, an error of OpenRecordFile, or 69 for a
// number outside the set.
uint32_t OpenDataFile(uint8_t physical, uint8_t *fileNumber);
// The file of a record type: 0 and its number, 69, or an OpenRecordFile error.
uint32_t OpenLogicalFile(uint8_t logical, uint8_t *fileNumber);
uint32_t EnsureLogicalFileOpen(uint8_t logical);
uint32_t OpenAllDataFiles();
uint32_t FlushAllDataFiles();
uint32_t ReloadAllDataFiles();
// A file whose close fails stays open and keeps its slot, so that a later
// close retries it.
uint32_t CloseDataFile(uint8_t physical);
// Closes every file (all are tried): 0, 64, or the first error other than
// 64.  The set is emptied when every file is closed; while a file whose
// close failed is open the set keeps it (InitDataFileSet tries it again).
uint32_t CloseAllDataFiles();

// Stamps.
void CopyStamp(GenerationStamp *to, const GenerationStamp *from);
// Sign of the first non-zero difference (day first), as signed 32 bits.
int CompareStamps(const GenerationStamp &a, const GenerationStamp &b);
void ClearStamp(GenerationStamp *stamp);
int IsZeroStamp(const GenerationStamp &stamp);
void NewStamp(GenerationStamp *stamp);
GenerationStamp StampAt(const uint8_t *bytes);
void PutStamp(uint8_t *bytes, const GenerationStamp &stamp);

// Reads (write = false) or writes the 32 bytes at offset 128 of a handle.
// 0, or the file layer's error (62 when it reported none).
uint32_t StampBlockIO(FileHandle handle, uint8_t *block, bool write);
uint32_t CheckStamp(FileHandle handle, uint8_t *block, uint16_t mode);
uint32_t StampDataFile(uint8_t physical, uint8_t *block, uint16_t mode);
// Every physical file but 5 in ascending order, then 5.
uint32_t CheckAllStamps(uint16_t mode);
// CheckAllStamps, then (when it succeeded and there is one) the callback
// with the same mode, then FileFlushAll.  The first error.
uint32_t CheckStampsAndFlush(uint16_t mode, uint16_t (*callback)(uint16_t mode));

// The in-memory stamp block (image of file 5's) and its generation, the
// new stamp.
uint8_t *InMemoryStampBlock();
GenerationStamp CurrentNewStamp();
void SetCurrentNewStamp(const GenerationStamp &stamp);

// The information record.
uint32_t ReadInfoRecord(uint32_t requestFlags);
uint32_t WriteInfoRecord();
void ReleaseInfoRecord();
// Its buffer (null while not read) and length.
uint8_t *InfoRecordBytes();
uint16_t InfoRecordLength();
uint16_t InfoFormatWord();
uint32_t InfoFlags();
void SetInfoFlags(uint32_t flags);
GenerationStamp InfoLastOpenStamp();
void SetInfoLastOpenStamp(const GenerationStamp &stamp);

#endif
