// The record output buffer: listing lines, export cells and messages are
// collected here and go to their stream in large writes.  Whatever else
// writes to the same stream flushes the buffer first (OutBufFlush).
#ifndef ZX_RECLIST_OUTBUF_H
#define ZX_RECLIST_OUTBUF_H

#include <cstddef>
#include <cstdio>

// Room for n bytes (n at most kOutBufMaxReserve) at the end of the buffer
// of the stream; the bytes count once OutBufCommit is called.  Text that
// was collected for another stream is written first.
constexpr size_t kOutBufMaxReserve = 64 * 1024;
char *OutBufReserve(FILE *stream, size_t n);
void OutBufCommit(size_t n);
void OutBufAppend(FILE *stream, const char *text, size_t n);

// Writes what is collected to its stream.
void OutBufFlush();

// With deferring on, RekordKiir and the message writer leave their text in
// the buffer for the caller to flush (the record loop does, before anything
// else is written); off (the default), each of them flushes when done.
extern bool OutBufDeferring;

// Flushes unless deferring is on.
void OutBufDone();

#endif
