// The record output buffer: listing lines, export cells and messages are
// collected here and go to their stream in large writes.  Whatever else
// writes to the same stream flushes the buffer first (OutBufFlush).
#ifndef ZX_RECLIST_OUTBUF_H
#define ZX_RECLIST_OUTBUF_H

#include <cstddef>
#include <cstdio>
#include <cstring>

// Room for n bytes (n at most kOutBufMaxReserve) at the end of the buffer
// of the stream; the bytes count once OutBufCommit is called.  Text that
// was collected for another stream is written first.
constexpr size_t kOutBufMaxReserve = 64 * 1024;
constexpr size_t kOutBufCapacity = 2 * kOutBufMaxReserve; // a reservation always fits behind a flush

// The buffer itself (null until first used), its bytes in use and the
// stream they are for; the functions below keep them.
// Each thread that writes records has a buffer of its own.
inline thread_local char *OutBufData = nullptr;
inline thread_local size_t OutBufUsed = 0;
inline thread_local FILE *OutBufTarget = nullptr;

// OutBufReserve and OutBufAppend when the room is not there at once.
char *OutBufReserveSlow(FILE *stream, size_t n);
void OutBufAppendSlow(FILE *stream, const char *text, size_t n);

inline char *OutBufReserve(FILE *stream, size_t n)
{
    if (OutBufData && stream == OutBufTarget && n <= kOutBufMaxReserve && OutBufUsed + n <= kOutBufCapacity)
        return OutBufData + OutBufUsed;
    return OutBufReserveSlow(stream, n);
}

inline void OutBufCommit(size_t n)
{
    OutBufUsed += n;
}

inline void OutBufAppend(FILE *stream, const char *text, size_t n)
{
    if (OutBufData && stream == OutBufTarget && n <= kOutBufMaxReserve && OutBufUsed + n <= kOutBufCapacity) {
        std::memcpy(OutBufData + OutBufUsed, text, n);
        OutBufUsed += n;
        return;
    }
    OutBufAppendSlow(stream, text, n);
}

// Writes what is collected to its stream.
void OutBufFlush();

// With deferring on, RekordKiir and the message writer leave their text in
// the buffer for the caller to flush (the record loop does, before anything
// else is written); off (the default), each of them flushes when done.
inline thread_local bool OutBufDeferring = false;

// Flushes unless deferring is on.
void OutBufDone();

// Flushes, then frees the calling thread's buffer.
void OutBufRelease();

#endif
