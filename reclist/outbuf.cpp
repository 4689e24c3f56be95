#include "reclist/outbuf.h"

#include <cstdlib>
#include <cstring>

bool OutBufDeferring = false;

namespace {

// Twice the largest reservation: a reservation always fits behind a flush.
constexpr size_t kCapacity = 2 * kOutBufMaxReserve;
char *data = nullptr;
size_t used = 0;
FILE *target = nullptr;

} // namespace

void OutBufFlush()
{
    if (used > 0 && target)
        std::fwrite(data, 1, used, target);
    used = 0;
}

char *OutBufReserve(FILE *stream, size_t n)
{
    if (!data) {
        data = static_cast<char *>(std::malloc(kCapacity));
        if (!data)
            return nullptr;
    }
    if (stream != target) {
        OutBufFlush();
        target = stream;
    }
    if (n > kOutBufMaxReserve)
        return nullptr;
    if (used + n > kCapacity)
        OutBufFlush();
    return data + used;
}

void OutBufCommit(size_t n)
{
    used += n;
}

void OutBufAppend(FILE *stream, const char *text, size_t n)
{
    while (n > 0) {
        const size_t piece = n < kOutBufMaxReserve ? n : kOutBufMaxReserve;
        char *w = OutBufReserve(stream, piece);
        if (!w) {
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

void OutBufDone()
{
    if (!OutBufDeferring)
        OutBufFlush();
}
