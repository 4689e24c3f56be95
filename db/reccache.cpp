// Copies of the XREF and of recent block views of a record file open for
// writing.
#include "db/reccache.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Each XREF chunk holds 1024 entries of 9 bytes, 9216 bytes. Entry i is in chunk i / 1024, at byte
// (i % 1024) * 9.
constexpr uint32_t kChunkEntries = 1024;
constexpr uint32_t kChunkBytes = kChunkEntries * kXrefEntrySize;
// Views are kept by place: slot (position / 32) % 128, so that a write looks
// only at the slots of the places it covers.
constexpr int kViewSlots = 128;
constexpr int kViewShift = 5;

// Positions in the same 32-byte place share one slot, so a place keeps at most one view. Places
// 128 apart also collide, and the newer view replaces the older.
inline int ViewSlot(uint64_t pos) { return static_cast<int>((pos >> kViewShift) % kViewSlots); }

// Only the first `valid` bytes are copies of the file. The rest of `bytes` is not known, so a
// lookup past `valid` reloads the chunk.
struct XrefChunk {
    uint32_t valid; // bytes from the chunk's start that mirror the file
    unsigned char bytes[kChunkBytes];
};

// All fields are zeroed when the cache is made. That gives empty view slots (key 0) and no chunk
// table (null, count 0).
struct RecordFileCache {
    XrefChunk **chunks;
    uint32_t chunkCount;
    // Views: position + 1 (0 an empty slot) and the 14 bytes there.
    uint64_t viewKey[kViewSlots];
    unsigned char view[kViewSlots][kBlockViewSize];
};

namespace {

// A file with access 0 never gets a cache. With make false, lookups and updates do not make one.
RecordFileCache *CacheOf(RecordFileControl *f, bool make)
{
    if (f == nullptr || f->access == 0)
        return nullptr;
    if (f->cache == nullptr && make) {
        f->cache = new (std::nothrow) RecordFileCache;
        if (f->cache != nullptr)
            std::memset(f->cache, 0, sizeof *f->cache);
    }
    return f->cache;
}

// Chunk k starts 9216 * k bytes behind the XREF's offset. For example, chunk 2 with the XREF at
// 770 starts at 19202.
uint64_t ChunkStart(const RecordFileControl *f, uint32_t k)
{
    return static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kChunkBytes) * k;
}

void DropChunk(RecordFileCache *c, uint32_t k)
{
    std::free(c->chunks[k]);
    c->chunks[k] = nullptr;
}

} // namespace

// Only whole 14-byte view reads are served. The slot's key must name exactly this position, not
// just another position in the same place.
bool CachedRead(RecordFileControl *f, uint64_t pos, void *buf, uint32_t count)
{
    RecordFileCache *c = CacheOf(f, false);
    if (c == nullptr || count != kBlockViewSize)
        return false;
    const int s = ViewSlot(pos);
    if (c->viewKey[s] != pos + 1)
        return false;
    std::memcpy(buf, c->view[s], kBlockViewSize);
    return true;
}

// Keeps only the first 14 bytes of what was read at pos, as a view.
void CacheReadBytes(RecordFileControl *f, uint64_t pos, const void *buf, uint32_t count)
{
    // Only places behind the tables are blocks; the header area is also
    // written by others (the stamp block).
    if (pos < kXrefOffset || count < kBlockViewSize)
        return;
    RecordFileCache *c = CacheOf(f, true);
    if (c == nullptr)
        return;
    const int s = ViewSlot(pos);
    c->viewKey[s] = pos + 1;
    std::memcpy(c->view[s], buf, kBlockViewSize);
}

// Returns false when memory runs out or the chunk's bytes on file end before the entry; the caller
// then reads the file itself.
bool CachedXrefEntry(RecordFileControl *f, uint32_t index, unsigned char out[kXrefEntrySize])
{
    RecordFileCache *c = CacheOf(f, true);
    if (c == nullptr)
        return false;
    const uint32_t k = index / kChunkEntries;
    if (k >= c->chunkCount) {
        // The chunk table at least doubles. For example, with 0 chunks and index 5000: k is 4 and
        // want is max(5, 0) = 5.
        const uint32_t want = k + 1 > 2 * c->chunkCount ? k + 1 : 2 * c->chunkCount;
        void *grown = std::realloc(c->chunks, sizeof(XrefChunk *) * want);
        if (grown == nullptr)
            return false;
        c->chunks = static_cast<XrefChunk **>(grown);
        for (uint32_t i = c->chunkCount; i < want; ++i)
            c->chunks[i] = nullptr;
        c->chunkCount = want;
    }
    const uint32_t at = (index % kChunkEntries) * kXrefEntrySize;
    XrefChunk *chunk = c->chunks[k];
    // A chunk that exists but is too short (the file ended inside it when it was loaded) is read
    // again from its start.
    if (chunk == nullptr || chunk->valid < at + kXrefEntrySize) {
        if (chunk == nullptr) {
            chunk = static_cast<XrefChunk *>(std::malloc(sizeof(XrefChunk)));
            if (chunk == nullptr)
                return false;
            c->chunks[k] = chunk;
        }
        const int32_t got = RecordFileReadAt(f->tableHandle, ChunkStart(f, k), chunk->bytes, kChunkBytes);
        // A failed read (-1) leaves the chunk with nothing valid.
        chunk->valid = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (chunk->valid < at + kXrefEntrySize)
            return false;
    }
    std::memcpy(out, chunk->bytes + at, kXrefEntrySize);
    return true;
}

// Keeps the copies true after a write. On success the written bytes are copied into every
// overlapping view and chunk. On failure those copies are dropped, because the file's content
// there is no longer known.
void CacheWritten(RecordFileControl *f, uint64_t pos, const void *buf, uint32_t count, bool done)
{
    RecordFileCache *c = CacheOf(f, false);
    if (c == nullptr || count == 0)
        return;
    const uint64_t end = pos + count;
    const unsigned char *src = static_cast<const unsigned char *>(buf);
    // The views that can overlap the write start from pos - 13 to end - 1.
    const uint64_t firstPlace = (pos >= kBlockViewSize - 1 ? pos - (kBlockViewSize - 1) : 0) >> kViewShift;
    // For example, a write at pos 100 of 3 bytes gives firstPlace (100 - 13) >> 5 = 2 and
    // lastPlace 102 >> 5 = 3, so slots 2 and 3 are checked.
    const uint64_t lastPlace = (end - 1) >> kViewShift;
    // A write spanning 128 or more places checks every slot once, rather than wrapping around.
    const int slots = lastPlace - firstPlace + 1 >= static_cast<uint64_t>(kViewSlots)
                          ? kViewSlots
                          : static_cast<int>(lastPlace - firstPlace + 1);
    for (int i = 0; i < slots; ++i) {
        const int s = static_cast<int>((firstPlace + static_cast<uint64_t>(i)) % kViewSlots);
        if (c->viewKey[s] == 0)
            continue;
        const uint64_t v = c->viewKey[s] - 1;
        // The slot may hold a view of another position in the same place, so the real overlap is
        // checked against the stored position.
        if (v + kBlockViewSize <= pos || v >= end)
            continue;
        if (!done) {
            c->viewKey[s] = 0;
            continue;
        }
        // [from, to) is the overlap of the view's 14 bytes and the written bytes, in file
        // positions.
        const uint64_t from = v > pos ? v : pos;
        const uint64_t to = v + kBlockViewSize < end ? v + kBlockViewSize : end;
        std::memcpy(c->view[s] + (from - v), src + (from - pos), static_cast<size_t>(to - from));
    }
    // Writes wholly in front of the XREF (hole table, control fields) touch no chunk.
    if (end <= f->xrefOffset)
        return;
    const uint64_t rel = pos > f->xrefOffset ? pos - f->xrefOffset : 0;
    // Starts at the chunk holding the first written byte and stops at the first chunk starting at
    // or after end.
    for (uint64_t k = rel / kChunkBytes; k < c->chunkCount && ChunkStart(f, static_cast<uint32_t>(k)) < end; ++k) {
        XrefChunk *chunk = c->chunks[k];
        if (chunk == nullptr)
            continue;
        if (!done) {
            DropChunk(c, static_cast<uint32_t>(k));
            continue;
        }
        const uint64_t start = ChunkStart(f, static_cast<uint32_t>(k));
        const uint64_t from = start > pos ? start : pos;
        const uint64_t to = start + kChunkBytes < end ? start + kChunkBytes : end;
        const uint32_t a = static_cast<uint32_t>(from - start);
        const uint32_t b = static_cast<uint32_t>(to - start);
        if (a > chunk->valid)
            continue; // a gap before the written bytes: keep what is known
        // Copies only when the written bytes begin inside or right at the valid prefix. `valid`
        // then grows, and the known bytes stay one unbroken run from the chunk's start.
        std::memcpy(chunk->bytes + a, src + (from - pos), b - a);
        if (b > chunk->valid)
            chunk->valid = b;
    }
}

// Frees every chunk, the chunk table and the cache. Later lookups start from nothing.
void DropRecordFileCache(RecordFileControl *f)
{
    RecordFileCache *c = f->cache;
    if (c == nullptr)
        return;
    for (uint32_t k = 0; k < c->chunkCount; ++k)
        std::free(c->chunks[k]);
    std::free(c->chunks);
    delete c;
    f->cache = nullptr;
}
