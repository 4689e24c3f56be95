// Space management of a record file: filing and unlinking holes, giving
// space back, storing and freeing record blocks, growing the XREF and the
// tables of a new file.
#include "db/recfile.h"

#include "common/lebytes.h"
#include "db/reccache.h"

#include <cstring>

namespace {

ExecErr WriteLink(uint32_t at, uint32_t value)
{
    unsigned char b[4];
    StoreLe32(b, value);
    CurrentRecordFile->workFlags |= kWorkBlockWrite;
    return RecordFileWriteAt(CurrentRecordFile->blockHandle, at, b, 4);
}

} // namespace

ExecErr MakeHoleBehind(uint32_t pos, uint32_t total, unsigned char *buf, uint32_t frontLength, bool *frontWritten)
{
    *frontWritten = false;
    RecordFileControl *f = CurrentRecordFile;
    if (total < kSmallestHole) {
        SetErrorFlag(f, kErrHoleList);
        return kErrHoleTooSmall;
    }
    const uint16_t length = static_cast<uint16_t>(total - kBlockViewSize);
    const uint8_t c = HoleSizeClass(length, 1);
    uint32_t next = f->holeTable[c];
    if (next != 0) {
        BlockView head;
        if (ReadHole(next, &head) != 0 || head.word1 != 0 || WriteLink(next + 6, pos) != 0) {
            // The rest of this list cannot be trusted: drop it.
            next = 0;
            SetErrorFlag(f, kErrHoleList);
        }
    }
    f->workFlags |= kWorkHoleChange;
    // Header, payload and trailer of a small hole go out in one write (the
    // payload of a hole holds nothing, so it is cleared); a larger hole
    // gets its header and then its trailer.
    unsigned char *b = buf + frontLength;
    const uint64_t at = static_cast<uint64_t>(pos) + 3 - frontLength;
    const bool oneWrite = length <= kSmallHoleInOneWrite;
    b[0] = kBlockHole;
    StoreLe16(b + 1, length);
    StoreLe32(b + 3, 0);
    StoreLe32(b + 7, next);
    unsigned char *t = oneWrite ? b + 11 + length : b + 11;
    if (oneWrite)
        std::memset(b + 11, 0, length);
    t[0] = kBlockHole;
    StoreLe16(t + 1, length);
    ExecErr e = 0;
    if (oneWrite) {
        e = RecordFileWriteAt(f->blockHandle, at, buf, frontLength + 11u + length + kTrailerSize);
        *frontWritten = e == 0;
    } else {
        e = RecordFileWriteAt(f->blockHandle, at, buf, frontLength + 11u);
        *frontWritten = e == 0;
        if (e == 0)
            e = RecordFileWriteAt(f->blockHandle, static_cast<uint64_t>(pos) + kBlockViewSize + length, t,
                                  kTrailerSize);
    }
    if (e != 0) {
        SetErrorFlag(f, kErrHoleList);
        SetListHead(c, 0);
        return e;
    }
    // The view of the new hole is known when the trailer in front went out
    // with it.
    if (frontLength >= kTrailerSize)
        CacheReadBytes(f, pos, buf + frontLength - kTrailerSize, kBlockViewSize);
    SetListHead(c, pos);
    return 0;
}

ExecErr MakeHole(uint32_t pos, uint32_t total)
{
    unsigned char b[11 + kSmallHoleInOneWrite + kTrailerSize];
    bool written = false;
    return MakeHoleBehind(pos, total, b, 0, &written);
}

ExecErr UnlinkHole(uint32_t pos, const BlockView *view, int listClass)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint32_t prev = view->word1;
    const uint32_t next = view->word2;
    if (prev != 0) {
        BlockView pv;
        ExecErr e = ReadHole(prev, &pv);
        if (e != 0)
            return e;
        if (pv.word2 != pos) {
            SetErrorFlag(f, kErrTables);
            return kErrHoleChain;
        }
        e = WriteLink(prev + 10, next);
        if (e != 0) {
            SetErrorFlag(f, kErrHoleList);
            return e;
        }
    } else {
        const int c = listClass >= 0 ? listClass : HoleSizeClass(view->length, 1);
        // A hole that says it heads a list must be that list's head;
        // otherwise it is in no list and the head stays.
        if (f->holeTable[c] != pos) {
            SetErrorFlag(f, kErrTables);
            return kErrHoleChain;
        }
        ExecErr e = SetListHead(c, next);
        if (e != 0)
            return e;
    }
    if (next != 0) {
        BlockView nv;
        ExecErr e = ReadHole(next, &nv);
        if (e != 0)
            return e;
        if (nv.word1 != pos) {
            SetErrorFlag(f, kErrTables);
            return kErrHoleChain;
        }
        e = WriteLink(next + 6, prev);
        if (e != 0) {
            SetErrorFlag(f, kErrHoleList);
            return e;
        }
    }
    return 0;
}

ExecErr ReleaseSpace(uint32_t pos, uint32_t total)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint64_t end = static_cast<uint64_t>(pos) + total;
    if (end >= f->usedEnd) {
        if (end > f->usedEnd)
            SetErrorFlag(f, kErrUsedEnd);
        f->usedEnd = pos;
        f->workFlags |= kWorkControlChange;
        return 0;
    }
    // A total that does not fit one hole is filed in pieces of 32768, from
    // the back, so that the block chain from pos stays whole throughout.
    ExecErr result = 0;
    uint32_t front = total;
    while (front > 65535)
        front -= 32768;
    for (uint32_t at = pos + total; at > pos + front;) {
        at -= 32768;
        ExecErr e = MakeHole(at, 32768);
        if (result == 0)
            result = e;
    }
    ExecErr e = MakeHole(pos, front);
    if (result == 0)
        result = e;
    f->workFlags |= kWorkControlChange;
    return result;
}

namespace {

// Grows the file so that `need` bytes fit: 0 or the file layer's error
// (114 when the file layer cannot address that far).
ExecErr GrowFile(uint64_t need)
{
    RecordFileControl *f = CurrentRecordFile;
    if (need > kMaxFilePosition)
        return kErrDiskFull;
    const uint32_t unit = f->growthUnit != 0 ? f->growthUnit : 1;
    uint64_t size = static_cast<uint64_t>(f->physicalSize) + kGrowthStep;
    size = (size + unit - 1) / unit * unit;
    if (size < need)
        size = need;
    if (size > kMaxFilePosition)
        size = kMaxFilePosition;
    if (!FileTruncate(f->blockHandle, static_cast<int32_t>(size))) {
        ExecErr e = static_cast<ExecErr>(FileLastError & 0xFFFF);
        if (e != 0)
            return e;
        return 0; // no error number: go on without growing
    }
    if (!FileFlush(f->blockHandle))
        f->workFlags |= 0xA4;
    f->workFlags |= kWorkControlChange;
    f->physicalSize = static_cast<uint32_t>(size);
    return 0;
}

// Takes a hole for a block of capacity `capacity`: the hole's position and
// the capacity to use, or false when the block is to be appended.
bool TakeHole(uint16_t capacity, uint32_t *pos, uint16_t *useCapacity, uint32_t *tailTotal)
{
    *tailTotal = 0;
    RecordFileControl *f = CurrentRecordFile;
    const uint8_t c = HoleSizeClass(capacity, 0);
    if (c >= 120)
        return false;
    int k = c;
    while (k < 120 && f->holeTable[k] == 0)
        ++k;
    if (k >= 120)
        return false;
    const uint32_t p = f->holeTable[k];
    BlockView v;
    if (ReadHole(p, &v) != 0)
        return false;
    if (v.length < capacity)
        return false;
    if (UnlinkHole(p, &v, k) != 0)
        return false;
    *pos = p;
    if (k == c || v.length - capacity <= 16) {
        *useCapacity = v.length;
    } else {
        *useCapacity = capacity;
        *tailTotal = static_cast<uint32_t>(v.length - capacity);
    }
    return true;
}

} // namespace

ExecErr StoreBlock(const RecordId *id, uint32_t *position, const void *data, uint16_t n)
{
    RecordFileControl *f = CurrentRecordFile;
    if (n == 0) {
        *position = 0;
        return 0;
    }
    if (n > kMaxRecordData)
        return kErrDataTooLong;
    const uint16_t need = n < 2 ? 2 : n;
    uint32_t pos = 0;
    uint16_t capacity = need;
    uint32_t tailTotal = 0;
    const bool inHole = TakeHole(need, &pos, &capacity, &tailTotal);
    if (!inHole) {
        pos = f->usedEnd;
        const uint64_t total = static_cast<uint64_t>(need) + kBlockViewSize;
        const uint64_t end = static_cast<uint64_t>(pos) + total + kTrailerSize;
        if (end > kMaxFilePosition)
            return kErrDiskFull;
        if (end > f->physicalSize) {
            ExecErr e = GrowFile(end);
            if (e != 0)
                return e;
        }
    }
    ExecErr e = 0;
    if (tailTotal != 0 && (static_cast<uint64_t>(pos) + capacity + kBlockViewSize + tailTotal >= f->usedEnd ||
                           tailTotal > kSmallHoleInOneWrite + kBlockViewSize)) {
        // A tail at the end of the used area moves the end back; a large
        // tail is filed (header, then trailer) before the block is written.
        ReleaseSpace(pos + capacity + kBlockViewSize, tailTotal);
        tailTotal = 0;
    }
    if (tailTotal != 0) {
        // The block and the rest of the hole behind it (filed as a hole of
        // its own, header, cleared payload and trailer) in one write, so
        // that no state between the two reaches the file.
        static unsigned char buf[11 + 65535 + kTrailerSize + 11 + kSmallHoleInOneWrite + kTrailerSize];
        f->workFlags |= kWorkBlockWrite;
        const uint32_t size = EncodeRecordBlock(buf, id, capacity, data, n);
        bool written = false;
        e = MakeHoleBehind(pos + capacity + kBlockViewSize, tailTotal, buf, size, &written);
        f->workFlags |= kWorkControlChange;
        if (written)
            e = 0; // only the tail is lost (error flag 0x01)
    } else {
        e = WriteRecordBlock(pos, id, capacity, data, n);
    }
    if (e != 0) {
        SetErrorFlag(f, kErrRecordBlock);
        return e;
    }
    if (!inHole) {
        f->usedEnd = pos + capacity + kBlockViewSize;
        f->workFlags |= kWorkControlChange;
    }
    *position = pos;
    return 0;
}

int MergeHolesBackward(uint32_t *start, uint32_t *total, uint32_t need, const BlockView *first)
{
    RecordFileControl *f = CurrentRecordFile;
    int merged = 0;
    uint32_t gained = 0;
    // The trailer in front of the region: from the view of the block at its
    // start, then from the view of each merged hole.
    uint8_t type = first->prevType;
    uint16_t length = first->prevLength;
    while (need == 0 || gained < need) {
        if (type != kBlockHole)
            break;
        const uint32_t holeTotal = length + kBlockViewSize;
        if (*total + holeTotal > 65535 || holeTotal > *start)
            break;
        const uint32_t hp = *start - holeTotal;
        BlockView v;
        if (ReadHole(hp, &v) != 0)
            break;
        if (v.length + kBlockViewSize != holeTotal) {
            SetErrorFlag(f, kErrHoleList);
            break;
        }
        if (UnlinkHole(hp, &v, -1) != 0)
            break;
        *start = hp;
        *total += holeTotal;
        gained += holeTotal;
        ++merged;
        type = v.prevType;
        length = v.prevLength;
    }
    return merged;
}

ExecErr GiveBackRegion(uint32_t start, uint32_t total)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint64_t end = static_cast<uint64_t>(start) + total;
    ExecErr result = 0;
    if (end < f->usedEnd) {
        const uint32_t low = total & 0x7FFF;
        if (total >= 32768 && low >= kSmallestHole) {
            // The hole behind first: the chain from start stays whole.
            result = ReleaseSpace(start + low, total - low);
            ExecErr e = MakeHole(start, low);
            if (result == 0)
                result = e;
        } else {
            result = ReleaseSpace(start, total);
        }
    } else {
        if (end > f->usedEnd)
            SetErrorFlag(f, kErrUsedEnd);
        f->usedEnd = start;
    }
    f->workFlags |= kWorkControlChange;
    return result;
}

ExecErr FreeRecordBlock(const RecordId *id, uint32_t pos)
{
    BlockView v;
    ExecErr e = ReadRecordBlock(id, pos, &v);
    if (e != 0)
        return e;
    uint32_t start = pos;
    uint32_t total = v.length + kBlockViewSize;
    MergeHolesBackward(&start, &total, 0, &v);
    return GiveBackRegion(start, total);
}

ExecErr GrowXref()
{
    RecordFileControl *f = CurrentRecordFile;
    const uint32_t n = f->xrefCount;
    if (n > kXrefMaxGrowFrom)
        return kErrXrefFull;
    unsigned char page[kXrefPageEntries * kXrefEntrySize + kTrailerSize];
    for (uint32_t i = 0; i < kXrefPageEntries; ++i) {
        unsigned char *e = page + kXrefEntrySize * i;
        e[0] = 0xFF;
        StoreLe16(e + 1, 0);
        StoreLe16(e + 3, 0);
        StoreLe32(e + 5, i + 1 < kXrefPageEntries ? n + i + 1 : 0xFFFFFFFFu);
    }
    unsigned char *t = page + kXrefPageEntries * kXrefEntrySize;
    t[0] = kBlockControl;
    StoreLe16(t + 1, 0);
    f->firstFree = n;
    f->xrefCount = n + kXrefPageEntries;
    f->workFlags |= kWorkControlChange;
    ExecErr e = WriteControlFields();
    if (e != 0) {
        SetErrorFlag(f, kErrXrefGrowth);
        return e;
    }
    f->workFlags |= kWorkBlockWrite;
    e = RecordFileWriteAt(f->tableHandle, static_cast<uint64_t>(f->xrefOffset) + static_cast<uint64_t>(kXrefEntrySize) * n,
                          page, sizeof page);
    if (e != 0) {
        SetErrorFlag(f, kErrXrefGrowth);
        f->freshFrom = f->freshTo = 0;
        return kErrXrefGrow;
    }
    f->freshFrom = n;
    f->freshTo = n + kXrefPageEntries;
    return 0;
}

ExecErr InitNewRecordFile()
{
    RecordFileControl *f = CurrentRecordFile;
    // 256..747: empty trailer, hole-table header, empty table, its trailer
    // and the control header.
    unsigned char b[kControlFieldsPos - kHoleTableHeaderPos];
    std::memset(b, 0, sizeof b);
    b[3] = kBlockHoleTable;
    StoreLe16(b + 4, kHoleTableSize);
    unsigned char *t = b + (kControlHeaderPos - kHoleTableHeaderPos);
    t[0] = kBlockHoleTable;
    StoreLe16(t + 1, kHoleTableSize);
    t[3] = kBlockControl;
    StoreLe16(t + 4, 0);
    f->workFlags |= kWorkBlockWrite;
    ExecErr e = RecordFileWriteAt(f->tableHandle, kHoleTableHeaderPos, b, sizeof b);
    if (e != 0)
        return e;
    f->workFlags |= 0xA4;
    f->usedEnd = kXrefOffset + kXrefPageEntries * kXrefEntrySize;
    e = GrowXref();
    if (e != 0)
        return e;
    f->firstFree = 1;
    f->freshFrom = 1;
    XrefEntry zero = {0, 1, 0, 0};
    e = WriteXrefEntry(0, &zero);
    if (e != 0) {
        SetErrorFlag(f, kErrXrefIo);
        return kErrXrefWrite;
    }
    f->workFlags |= kWorkControlChange;
    return 0;
}
