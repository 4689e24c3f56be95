// Record files: the control block, positioned reads and writes through the
// file layer, block views, XREF entries and the size classes of holes.
#include "db/recfile.h"

#include "common/lebytes.h"
#include "db/reccache.h"

#include <cerrno>
#include <cstring>

// The file that every read, write and table step works on. RecordFileWriteAt updates its copies
// only for writes to its block handle.
RecordFileControl *CurrentRecordFile = nullptr;

// Both handles get the same descriptor. firstFree starts as none (0xFFFFFFFF), the growth unit is
// that of a file created in this run, and the XREF is trusted until CheckXrefTrailer reads
// otherwise.
void InitRecordFileControl(RecordFileControl *f, FileHandle h, uint8_t access)
{
    std::memset(f, 0, sizeof *f);
    f->tableHandle = h;
    f->blockHandle = h;
    f->holeTableOffset = kHoleTableOffset;
    f->holeTableSize = kHoleTableSize;
    f->xrefOffset = kXrefOffset;
    f->workFlags = kWorkLoaded;
    f->firstFree = 0xFFFFFFFFu;
    f->growthUnit = 1;
    f->access = access;
    f->xrefTrusted = 1;
}

// The XREF's trailer must stand at 770 + 9N as {0x82, 0, 0}. For example, with N = 10 it is read
// at 860.
void CheckXrefTrailer(RecordFileControl *f)
{
    unsigned char t[kTrailerSize];
    f->xrefTrusted = RecordFileReadAt(f->tableHandle, FirstBlockPosition(f), t, kTrailerSize) ==
                             static_cast<int32_t>(kTrailerSize) &&
                         t[0] == kBlockControl && t[1] == 0 && t[2] == 0;
    if (!f->xrefTrusted)
        SetErrorFlag(f, kErrTables);
}

// The 22 bytes are N at 0, working flags at 4, error flags at 5, then four u32s at 6, 10, 14 and
// 18; DecodeControlFields reads the same offsets.
void EncodeControlFields(const RecordFileControl *f, unsigned char out[kControlFieldsSize])
{
    StoreLe32(out, f->xrefCount);
    out[4] = f->workFlags;
    out[5] = f->errorFlags;
    StoreLe32(out + 6, f->firstFree);
    StoreLe32(out + 10, f->usedEnd);
    StoreLe32(out + 14, f->liveRecords);
    StoreLe32(out + 18, f->reserved);
}

void DecodeControlFields(RecordFileControl *f, const unsigned char in[kControlFieldsSize])
{
    f->xrefCount = LoadLe32(in);
    f->workFlags = in[4];
    f->errorFlags = in[5];
    f->firstFree = LoadLe32(in + 6);
    f->usedEnd = LoadLe32(in + 10);
    f->liveRecords = LoadLe32(in + 14);
    f->reserved = LoadLe32(in + 18);
}

// Loops until count bytes are read, the file ends (r == 0) or the position limit is reached. EINTR
// is retried. A short count is returned with FileLastError 0, so ShortReadError turns it into 62.
int32_t RecordFileReadAt(FileHandle h, uint64_t pos, void *buf, uint32_t count)
{
    if (pos > kMaxFilePosition) {
        FileLastError = EOVERFLOW;
        return -1;
    }
    uint32_t got = 0;
    while (got < count) {
        const uint64_t at = pos + got;
        if (at > kMaxFilePosition)
            break;
        // The cast to int32_t keeps the position, since `at` has been checked against 0x7FFFFFFF.
        int32_t r = FileReadAt(h, static_cast<unsigned char *>(buf) + got, static_cast<int32_t>(count - got),
                               static_cast<int32_t>(at));
        if (r < 0) {
            if (FileLastError == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<uint32_t>(r);
    }
    FileLastError = 0;
    return static_cast<int32_t>(got);
}

namespace {

// The file layer's error number in its low 16 bits, or the fallback when those are zero.
ExecErr LastFileError(ExecErr fallback)
{
    ExecErr e = static_cast<ExecErr>(FileLastError & 0xFFFF);
    return e != 0 ? e : fallback;
}

} // namespace

namespace {

// The whole range is checked against the position limit before any byte is written, so an
// overflowing write gives 114 and writes nothing.
ExecErr WriteAll(FileHandle h, uint64_t pos, const void *buf, uint32_t count)
{
    if (pos + count > kMaxFilePosition) {
        FileLastError = EOVERFLOW;
        return kErrDiskFull;
    }
    uint32_t done = 0;
    while (done < count) {
        int32_t r = FileWriteAt(h, static_cast<const unsigned char *>(buf) + done, static_cast<int32_t>(count - done),
                                static_cast<int32_t>(pos + done));
        if (r < 0) {
            if (FileLastError == EINTR)
                continue;
            return LastFileError(kErrWriteFault);
        }
        // A write that makes no progress and gives no error would loop forever, so it ends with
        // 29, also left in FileLastError.
        if (r == 0) {
            FileLastError = kErrWriteFault;
            return kErrWriteFault;
        }
        done += static_cast<uint32_t>(r);
    }
    return 0;
}

} // namespace

ExecErr RecordFileWriteAt(FileHandle h, uint64_t pos, const void *buf, uint32_t count)
{
    const ExecErr e = WriteAll(h, pos, buf, count);
    RecordFileControl *f = CurrentRecordFile;
    // The copies are updated or dropped even when the write fails, since part of it may have
    // reached the file.
    if (f != nullptr && f->blockHandle == h)
        CacheWritten(f, pos, buf, count, e == 0);
    return e;
}

// An error left by the file layer is kept. A read that came short without one is reported as 62.
ExecErr ShortReadError()
{
    if ((FileLastError & 0xFFFF) == 0) {
        FileLastError = kErrPastEnd;
        return kErrPastEnd;
    }
    return static_cast<ExecErr>(FileLastError & 0xFFFF);
}

// A held copy saves the read. A miss reads the 14 bytes and keeps them. The bytes are the front
// trailer {type, u16 L} at 0, then the type at 3, L at 4, word1 at 6 and word2 at 10.
ExecErr ReadBlockView(uint32_t pos, BlockView *view)
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[kBlockViewSize];
    if (!CachedRead(f, pos, b, kBlockViewSize)) {
        if (RecordFileReadAt(f->blockHandle, pos, b, kBlockViewSize) != static_cast<int32_t>(kBlockViewSize))
            return ShortReadError();
        CacheReadBytes(f, pos, b, kBlockViewSize);
    }
    view->prevType = b[0];
    view->prevLength = LoadLe16(b + 1);
    view->type = b[3];
    view->length = LoadLe16(b + 4);
    view->word1 = LoadLe32(b + 6);
    view->word2 = LoadLe32(b + 10);
    return 0;
}

namespace {

// The block lies in the data area: behind the XREF and, with its trailer's
// start, inside the used area.
bool InsideUsedArea(const RecordFileControl *f, uint32_t pos, uint16_t length)
{
    // For example, a block at 1000 with L 50 needs usedEnd of at least 1064, where its own trailer
    // starts.
    return pos >= FirstBlockPosition(f) &&
           static_cast<uint64_t>(pos) + length + kBlockViewSize <= f->usedEnd;
}

} // namespace

// The first failing check gives the code. Any failure, a read error included, marks the hole lists
// (0x01).
ExecErr ReadHole(uint32_t pos, BlockView *view)
{
    RecordFileControl *f = CurrentRecordFile;
    ExecErr e = ReadBlockView(pos, view);
    if (e == 0 && view->type != kBlockHole)
        e = kErrBlockType;
    if (e == 0 && !InsideUsedArea(f, pos, view->length))
        e = kErrPastEnd;
    if (e != 0)
        SetErrorFlag(f, kErrHoleList);
    return e;
}

ExecErr ReadRecordBlock(const RecordId *id, uint32_t pos, BlockView *view)
{
    RecordFileControl *f = CurrentRecordFile;
    ExecErr e = ReadBlockView(pos, view);
    if (e == 0 && view->type != kBlockRecord)
        e = kErrBlockType;
    // Only the identifier's bytes 0 to 3 are compared. Its version bytes are not checked here.
    if (e == 0 && view->word1 != LoadLe32(id->bytes))
        e = kErrRecordIdentity;
    if (e == 0 && !InsideUsedArea(f, pos, view->length))
        e = kErrPastEnd;
    if (e == 0 && view->dataLength() > view->length)
        e = kErrDataDamaged;
    if (e != 0)
        SetErrorFlag(f, kErrRecordBlock);
    return e;
}

uint32_t EncodeRecordBlock(unsigned char *buf, const RecordId *id, uint16_t capacity, const void *data, uint16_t n)
{
    buf[0] = kBlockRecord;
    StoreLe16(buf + 1, capacity);
    std::memcpy(buf + 3, id->bytes, 6);
    StoreLe16(buf + 9, n);
    if (n > 0)
        std::memcpy(buf + 11, data, n);
    std::memset(buf + 11 + n, 0, static_cast<size_t>(capacity - n));
    buf[11 + capacity] = kBlockRecord;
    StoreLe16(buf + 12 + capacity, capacity);
    return 11u + capacity + kTrailerSize;
}

ExecErr WriteRecordBlock(uint32_t pos, const RecordId *id, uint16_t capacity, const void *data, uint16_t n,
                         uint32_t tailTotal)
{
    // Header, data, unused bytes and trailer go out in one write.
    static unsigned char buf[11 + 65535 + kTrailerSize + 11];
    RecordFileControl *f = CurrentRecordFile;
    f->workFlags |= kWorkBlockWrite;
    uint32_t size = EncodeRecordBlock(buf, id, capacity, data, n);
    // A tail of 16 to 65535 bytes gets only its 11-byte hole header, with payload tailTotal - 14
    // and both links 0. For example, a total of 40 gives L 26. The hole's own trailer is not part
    // of this write.
    if (tailTotal >= kSmallestHole && tailTotal <= 65535) {
        unsigned char *t = buf + size;
        t[0] = kBlockHole;
        StoreLe16(t + 1, static_cast<uint16_t>(tailTotal - kBlockViewSize));
        StoreLe32(t + 3, 0);
        StoreLe32(t + 7, 0);
        size += 11;
    }
    // The buffer starts with the block's type byte, which lies 3 bytes after the block position
    // because the first 3 are the front trailer.
    return RecordFileWriteAt(f->blockHandle, static_cast<uint64_t>(pos) + 3, buf, size);
}

// The XREF copy is tried first, then the file. Any failed or short read gives 45 whatever the file
// error, and marks 0x10.
ExecErr ReadXrefEntry(uint32_t index, XrefEntry *entry)
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[kXrefEntrySize];
    uint64_t at = static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kXrefEntrySize) * index;
    if (!CachedXrefEntry(f, index, b) &&
        RecordFileReadAt(f->tableHandle, at, b, kXrefEntrySize) != static_cast<int32_t>(kXrefEntrySize)) {
        ShortReadError();
        SetErrorFlag(f, kErrXrefIo);
        return kErrXrefRead;
    }
    entry->type = b[0];
    entry->version = LoadLe16(b + 1);
    entry->length = LoadLe16(b + 3);
    entry->position = LoadLe32(b + 5);
    return 0;
}

ExecErr WriteXrefEntry(uint32_t index, const XrefEntry *entry)
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[kXrefEntrySize];
    b[0] = entry->type;
    StoreLe16(b + 1, entry->version);
    StoreLe16(b + 3, entry->length);
    StoreLe32(b + 5, entry->position);
    f->workFlags |= kWorkBlockWrite;
    uint64_t at = static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kXrefEntrySize) * index;
    // Going through RecordFileWriteAt keeps the XREF copy in step with the entry just written.
    return RecordFileWriteAt(f->tableHandle, at, b, kXrefEntrySize);
}

ExecErr WriteControlFields()
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[kControlFieldsSize];
    EncodeControlFields(f, b);
    ExecErr e = RecordFileWriteAt(f->tableHandle, kControlFieldsPos, b, kControlFieldsSize);
    // The dirty bit is cleared only when the bytes reached the file, so a failed write leaves it
    // set.
    if (e == 0)
        f->workFlags = static_cast<uint8_t>(f->workFlags & ~kWorkControlDirty);
    return e;
}

ExecErr WriteHoleTable()
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[kHoleTableSize];
    for (int c = 0; c < kHoleClassCount; ++c)
        StoreLe32(b + 4 * c, f->holeTable[c]);
    ExecErr e = RecordFileWriteAt(f->tableHandle, f->holeTableOffset, b, kHoleTableSize);
    if (e == 0)
        f->workFlags = static_cast<uint8_t>(f->workFlags & ~kWorkHoleTableDirty);
    return e;
}

// The head at 262 + 4 * listClass is written first. The copy in memory changes only when the write
// succeeds; a failed write marks the tables (0x02) and leaves the old head in memory.
ExecErr SetListHead(int listClass, uint32_t pos)
{
    RecordFileControl *f = CurrentRecordFile;
    unsigned char b[4];
    StoreLe32(b, pos);
    ExecErr e = RecordFileWriteAt(f->tableHandle, f->holeTableOffset + 4u * static_cast<uint32_t>(listClass), b, 4);
    if (e != 0) {
        SetErrorFlag(f, kErrTables);
        return e;
    }
    f->holeTable[listClass] = pos;
    f->workFlags |= kWorkHoleChange;
    return 0;
}

// Classes 0 to 7 are sizes L - 2 below 8. Above that, a class keeps the top four bits of s. For
// example, L 100 gives s 98, p 6 and class 32 + 4 = 36. Without exact, low bits 98 & 7 = 2 move it
// to 37, whose holes are all larger. At 32768 and over, the class is 119, or 120 when not exact
// and above 32768.
uint8_t HoleSizeClass(uint16_t length, int exact)
{
    const uint32_t s = length > 2 ? length - 2u : 0u;
    if (s < 8)
        return static_cast<uint8_t>(s);
    if (s >= 32768) {
        if (exact || s == 32768)
            return 119;
        return 120;
    }
    // s is at least 8 here, so clz gets no zero and p is 3 or more.
    int p = 31 - __builtin_clz(s);
    uint32_t c = 8u * static_cast<uint32_t>(p - 2) + ((s >> (p - 3)) & 7u);
    if (!exact && (s & ((1u << (p - 3)) - 1u)) != 0)
        ++c;
    return static_cast<uint8_t>(c);
}

// Reads the XREF straight from the file, 1024 entries per read, so entries that are not held are
// also seen. Any short read ends the search with its error.
ExecErr FindNextUsedPosition(uint32_t from, uint32_t *next)
{
    static unsigned char chunk[kXrefEntrySize * 1024];
    RecordFileControl *f = CurrentRecordFile;
    uint32_t best = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < f->xrefCount; i += 1024) {
        const uint32_t count = f->xrefCount - i < 1024 ? f->xrefCount - i : 1024;
        const uint64_t at = static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kXrefEntrySize) * i;
        if (RecordFileReadAt(f->tableHandle, at, chunk, count * kXrefEntrySize) !=
            static_cast<int32_t>(count * kXrefEntrySize))
            return ShortReadError();
        for (uint32_t k = 0; k < count; ++k) {
            const unsigned char *e = chunk + kXrefEntrySize * k;
            const uint32_t pos = LoadLe32(e + 5);
            // Only entries with a nonzero length count as blocks in use; their position field is
            // then a block position.
            if (LoadLe16(e + 3) != 0 && pos >= from && pos < best)
                best = pos;
        }
    }
    // Every hole list, with a bound on the steps against a looping list.
    uint32_t steps = 0;
    for (int c = 0; c < kHoleClassCount; ++c) {
        for (uint32_t h = f->holeTable[c]; h != 0;) {
            if (h >= from && h < best)
                best = h;
            BlockView v;
            // The step bound is shared by all 120 lists. A list also stops at a read error or a
            // block that is not a hole, after its current position has been counted.
            if (++steps > 4000000u || ReadBlockView(h, &v) != 0 || v.type != kBlockHole)
                break;
            h = v.word2;
        }
    }
    *next = best;
    return 0;
}
