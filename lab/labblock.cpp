// The record-buffer allocator: zero-filled blocks behind a 16-byte header
// that carries the tag, three carried-over words and the usable size.
#include "lab/labrec.h"

#include "common/lebytes.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kMinUsable = 16;
// Blocks are taken from the heap in whole 128-byte steps of header and
// usable bytes, at least 256, so that an image growing by 64-byte steps
// mostly grows in place.
constexpr size_t kChunkStep = 128;
constexpr size_t kMinChunk = 256;

// Heap bytes behind a block of usable size u.  Every block has at least
// this many, so a resize that keeps Chunk stays in place.
size_t Chunk(size_t usable)
{
    size_t n = kHeader + usable;
    return n <= kMinChunk ? kMinChunk : (n + kChunkStep - 1) / kChunkStep * kChunkStep;
}

unsigned char *Base(const void *block)
{
    return const_cast<unsigned char *>(static_cast<const unsigned char *>(block)) - kHeader;
}

void *NewBlock(size_t n, int16_t tag)
{
    if (n > kLabBlockMax)
        return nullptr;
    size_t usable = n < kMinUsable ? kMinUsable : n;
    // Only the header and the usable bytes are cleared: the rest of the
    // chunk is cleared by the resize that makes it usable.
    unsigned char *base = static_cast<unsigned char *>(malloc(Chunk(usable)));
    if (!base)
        return nullptr;
    memset(base, 0, kHeader + usable);
    StoreLe16(base + 10, static_cast<uint16_t>(tag));
    StoreLe16(base + 14, static_cast<uint16_t>(usable));
    return base + kHeader;
}

} // namespace

void *LabAlloc(size_t n)
{
    return NewBlock(n, -1);
}

void *LabAllocTagged(size_t n, int16_t tag)
{
    return NewBlock(n, tag);
}

void *LabAllocLike(size_t n, const void *model)
{
    if (!model)
        return NewBlock(n, -1);
    const unsigned char *m = Base(model);
    void *block = NewBlock(n, static_cast<int16_t>(LoadLe16(m + 10)));
    if (block) {
        unsigned char *b = Base(block);
        memcpy(b + 6, m + 6, 4);  // carried-over words 1 and 2
        memcpy(b + 12, m + 12, 2); // carried-over word 3
    }
    return block;
}

void *LabRealloc(void *block, size_t n)
{
    if (!block)
        return LabAlloc(n);
    if (n > kLabBlockMax)
        return nullptr;
    size_t usable = n < kMinUsable ? kMinUsable : n;
    size_t old = LoadLe16(Base(block) + 14);
    unsigned char *base = Base(block);
    // In place while the heap bytes suffice and are not mostly idle.
    if (Chunk(usable) > Chunk(old) || 2 * Chunk(usable) < Chunk(old)) {
        base = static_cast<unsigned char *>(realloc(base, Chunk(usable)));
        if (!base)
            return nullptr;
    }
    if (usable > old)
        memset(base + kHeader + old, 0, usable - old);
    StoreLe16(base + 14, static_cast<uint16_t>(usable));
    return base + kHeader;
}

void LabFree(void *block)
{
    if (block)
        free(Base(block));
}

void FreeRecordImage(RecordImage *image)
{
    LabFree(image);
}

int16_t LabBlockTag(const void *block)
{
    return block ? static_cast<int16_t>(LoadLe16(Base(block) + 10)) : -1;
}

size_t LabBlockSize(const void *block)
{
    return block ? LoadLe16(Base(block) + 14) : 0;
}
