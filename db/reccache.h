// What a writing process already knows of its record file: copies of the
// XREF (in chunks of 1024 entries) and of a few block views, so that an
// operation need not read back what it has just read or written.  Only a
// file opened for writing keeps them: the lock on byte 0 keeps every other
// writer out, and every write of the engine goes through RecordFileWriteAt,
// which updates the copies with the bytes it wrote (or drops them when a
// write fails).  Nothing is held back from the file: the copies only save
// reads.
#ifndef ZX_DB_RECCACHE_H
#define ZX_DB_RECCACHE_H

#include "db/recfile.h"

#include <cstdint>

// The copy of the bytes [pos, pos + count) when it is held, else false.
bool CachedRead(RecordFileControl *f, uint64_t pos, void *buf, uint32_t count);
// Keeps bytes just read from the file at pos (views and XREF chunks only).
void CacheReadBytes(RecordFileControl *f, uint64_t pos, const void *buf, uint32_t count);
// Reads entry bytes through the XREF copy, loading its chunk on a miss:
// true when the 9 bytes could be had from the copy.
bool CachedXrefEntry(RecordFileControl *f, uint32_t index, unsigned char out[kXrefEntrySize]);
// A write of the engine: done (bytes written) or failed (what the file
// holds there is not known any more).
void CacheWritten(RecordFileControl *f, uint64_t pos, const void *buf, uint32_t count, bool done);
// Before the file is cut shorter, and when the file is closed or reloaded.
void DropRecordFileCache(RecordFileControl *f);

#endif
