// Steps shared by the modules of the record operations (not for callers of
// the record engine).
#ifndef ZX_DB_RECSHARED_H
#define ZX_DB_RECSHARED_H

#include "db/recfile.h"

ExecErr AddRecordFileSlot(RecordFileControl *f, uint8_t *number);
ExecErr RemoveRecordFileSlot(uint8_t number);

// Changes are allowed only with write access and no deferred size repair.
inline bool RecordFileWritable(const RecordFileControl *f)
{
    return (f->access & (kFileAccessWrite | kFileAccessDeferred)) == kFileAccessWrite;
}

// Looks up the entry of id on the current file (50, 45); sets id's version
// to the entry's.
ExecErr LookupXrefEntry(RecordId *id, XrefEntry *entry);
// Reads the data of the entry's block into a new buffer of prefix + n
// bytes from RecordMemoryHooks (8, 38, 40, 48, 60, 62, file errors).
ExecErr ReadBlockData(const RecordId *id, const XrefEntry *entry, uint16_t prefix, uint16_t *length, void **buffer);

#endif
