/*
 * Keeps each thread's output buffer for one stream at a time; a reservation for another stream
 * first writes out what was collected for the previous stream. OutBufAppendSlow copies text in
 * pieces of at most kOutBufMaxReserve and falls back to writing straight to the stream when no
 * room can be had.
 */
#include "reclist/outbuf.h"

#include <cstdlib>
#include <cstring>


void OutBufFlush()
{
    if (OutBufUsed > 0 && OutBufTarget)
        std::fwrite(OutBufData, 1, OutBufUsed, OutBufTarget);
    OutBufUsed = 0;
}

char *OutBufReserveSlow(FILE *stream, size_t n)
{
    if (!OutBufData) {
        OutBufData = static_cast<char *>(std::malloc(kOutBufCapacity));
        if (!OutBufData)
            return nullptr;
    }
    if (stream != OutBufTarget) {
        OutBufFlush();
        OutBufTarget = stream;
    }
    if (n > kOutBufMaxReserve)
        return nullptr;
    if (OutBufUsed + n > kOutBufCapacity)
        OutBufFlush();
    return OutBufData + OutBufUsed;
}

void OutBufAppendSlow(FILE *stream, const char *text, size_t n)
{
    while (n > 0) {
        const size_t piece = n < kOutBufMaxReserve ? n : kOutBufMaxReserve;
        char *w = OutBufReserve(stream, piece);
        if (!w) {
            // Flushing before the direct write keeps the bytes on the stream in order.
            OutBufFlush();
            std::fwrite(text, 1, n, stream);
            return;
        }
        std::memcpy(w, text, piece);
        OutBufCommit(piece);
        text += piece;
        n -= piece;
    }
}

void OutBufRelease()
{
    OutBufFlush();
    std::free(OutBufData);
    OutBufData = nullptr;
    OutBufTarget = nullptr;
}

void OutBufDone()
{
    if (!OutBufDeferring)
        OutBufFlush();
}
