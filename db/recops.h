// Record operations and the table of open record files.
//
// A record file is named by its file number, the index of its slot in the
// RecordFileTable.  A record is addressed by a RecordId: its number is the
// record's XREF index, its type byte must equal the type kept in the entry
// and its version must equal the entry's version unless it is 65535 (any
// version).  Every operation makes its file the CurrentRecordFile first and
// returns an ExecErr code (0 success); damage is marked in the file's error
// flags, and a file with any of 0x5C set needs repair (64 on open for
// writing, reload and close).
#ifndef ZX_DB_RECOPS_H
#define ZX_DB_RECOPS_H

#include "common/errtab.h"
#include "common/recordid.h"
#include "db/access.h"
#include "db/recfile.h"
#include "zxcore/zxfile.h"

#include <cstdint>

// Allocation of the record buffers that the engine hands out (ReadRecord,
// the old copy given to the update callback): allocated with allocate and
// released by the caller with release.  By default malloc and free.
struct RecordMemoryHookPair {
    void *(*allocate)(uint16_t size);
    void (*release)(void *buffer);
};
extern RecordMemoryHookPair RecordMemoryHooks;

// 0: no limit.  When the file's live-record count has reached it, AddRecord
// and UpdateRecord fail with 112.
extern uint32_t RecordLimit;

// The process-wide table of open record files (at most 255 slots).
struct RecordFileTableType {
    RecordFileControl **slots;
    uint8_t slotCount;
    uint8_t usedCount;
};
extern RecordFileTableType RecordFileTable;

// Called by AddRecord with the assigned identifier (number and version
// filled in) before the record is stored; non-zero ends AddRecord with that
// code and stores nothing.
typedef ExecErr (*RecordAssignedCallback)(const RecordId *id, void *argument);

// Called by UpdateRecord after the new copy is stored and before the entry
// is switched to it, only when the old record had data: old length and
// buffer (prefix + old data, released by the engine), new length and the
// caller's buffer.  When the switch fails afterwards it is called once more
// with the pairs exchanged to undo its work.
typedef ExecErr (*RecordUpdateCallback)(const RecordId *id, uint16_t oldLength, void *oldBuffer, uint16_t newLength,
                                        void *newBuffer);

// Header text: the first textLength bytes (below 128), or with textLength 128
// and above the text up to its terminator, at most 127 bytes.  An existing
// file at the path is replaced, but never one that another process holds
// open for writing (14), nor one the create cannot probe or find a handle
// for (9, or the system's code when no descriptor or memory is left): the
// file then stays as it was.
ExecErr CreateRecordFile(const char *path, uint8_t *fileNumber, const char *text, uint8_t textLength);
ExecErr OpenRecordFile(const char *path, uint8_t *fileNumber);
ExecErr CloseRecordFile(uint8_t fileNumber);
ExecErr FlushRecordFile(uint8_t fileNumber);
ExecErr ReloadRecordFile(uint8_t fileNumber);
ExecErr EnableRecordFileWrite(uint8_t fileNumber, int keepSize);
// The file's handle (the file becomes current), or -1 for a number that
// names no open file.
FileHandle RecordFileHandle(uint8_t fileNumber);

// Makes an open file current: 0, or 65 for a number that names no open file.
ExecErr SelectRecordFile(uint8_t fileNumber);

ExecErr AddRecord(uint8_t fileNumber, RecordId *id, uint16_t length, const void *data,
                  RecordAssignedCallback assigned, void *argument);
// length: in the prefix p, out p + n, or 0 (and no buffer) for a record of no
// data.  The buffer comes from RecordMemoryHooks.allocate.
ExecErr ReadRecord(uint8_t fileNumber, RecordId *id, uint16_t *length, void **buffer);
// Stores the length bytes behind the prefix of buffer as the record's data.
ExecErr UpdateRecord(uint8_t fileNumber, RecordId *id, uint16_t prefix, uint16_t length, void *buffer,
                     RecordUpdateCallback update);
ExecErr RewriteRecord(uint8_t fileNumber, RecordId *id, uint16_t length, const void *data);
ExecErr DeleteRecord(uint8_t fileNumber, const RecordId *id, int keepVersion);

// Callbacks of the block moves on the current file: they store the new
// position (and length) of a record in its XREF entry.
ExecErr XrefRelocated(const RecordId *id, uint32_t oldPosition, uint32_t newPosition, uint16_t length);
ExecErr XrefMoved(const RecordId *id, uint32_t newPosition, uint16_t length);

#endif
