// Shared memory mappings of files the file layer holds open for reading and
// writing.  A mapped handle's positioned reads and writes that fall inside
// the mapping are copies to and from the file's pages instead of system
// calls; the pages are the file's own page cache, so what is copied in is in
// the file as soon as the copy ends, exactly as after a completed write, and
// a process that dies afterwards leaves it there.  The mapping lies inside
// the file, so a copy changes no length and a file-size limit never applies
// to it (no SIGXFSZ, no SIGBUS); only a growth can meet the limit, and it
// fails as a write does.  Used only by zxfile.cpp.
#ifndef ZX_ZXCORE_ZXFILEMAP_H
#define ZX_ZXCORE_ZXFILEMAP_H

#include <cstdint>

// Serve a positioned read or write from the mapping: true when the whole
// range lay inside it and was copied, false when the caller is to use the
// system call.
bool MappedRead(int fd, void *buf, int32_t count, int32_t position);
bool MappedWrite(int fd, const void *buf, int32_t count, int32_t position);

// Length changes of a mapped file.  MapBeforeTruncate drops the part of the
// mapping that a shorter length would leave outside the file.  MapGrow
// extends a mapped file to `length` with its blocks allocated (so that a
// later copy never meets a full disk) and extends the mapping: 1 done, 0
// failed with errno set (ENOSPC; EFBIG past a file-size limit, where the
// process ignores SIGXFSZ) and the file as it was, -1 when the file is not
// mapped (the caller grows it itself).  MapAfterTruncate maps what a
// successful length change made part of the file.
void MapBeforeTruncate(int fd, int32_t length);
int MapGrow(int fd, int32_t length);
void MapAfterTruncate(int fd, int32_t length);

// Drops the mapping of a handle being closed.
void MapRelease(int fd);

#endif
