// Block rewrite and range clearing of the current record file.
#include "db/recblock.h"

#include "db/recfile.h"

namespace {

ExecErr WriteInPlace(uint32_t pos, const RecordId *id, uint16_t capacity, const void *data, uint16_t n,
                     uint32_t tailTotal)
{
    ExecErr e = WriteRecordBlock(pos, id, capacity, data, n, tailTotal);
    if (e != 0)
        SetErrorFlag(CurrentRecordFile, kErrRecordBlock);
    return e;
}

// Gives back the tail behind a rewritten block; a failure loses only the
// tail and marks the hole lists.
void GiveBackTail(uint32_t pos, uint32_t total)
{
    if (ReleaseSpace(pos, total) != 0)
        SetErrorFlag(CurrentRecordFile, kErrHoleList);
}

} // namespace

ExecErr RewriteBlock(const RecordId *id, uint32_t oldPosition, BlockMovedCallback moved, const void *data,
                     uint16_t n)
{
    if (n > kMaxRecordData)
        return kErrDataTooLong;
    const uint32_t need = n < 2 ? 2 : n;
    if (oldPosition == 0) {
        uint32_t pos = 0;
        ExecErr e = StoreBlock(id, &pos, data, n);
        if (e != 0)
            return e;
        return moved(id, pos, n);
    }
    BlockView v;
    ExecErr e = ReadRecordBlock(id, oldPosition, &v);
    if (e != 0)
        return e;
    const uint32_t L = v.length;
    if (n == 0) {
        // No data, no block: the entry first, then the block is freed.
        e = moved(id, 0, 0);
        if (e != 0)
            return e;
        return FreeRecordBlock(id, oldPosition);
    }
    if (need <= L) {
        const bool shrink = L - need > 15;
        const uint16_t capacity = static_cast<uint16_t>(shrink ? need : L);
        e = WriteInPlace(oldPosition, id, capacity, data, n, shrink ? L - need : 0);
        if (e != 0)
            return e;
        e = moved(id, oldPosition, n);
        if (e != 0)
            return e;
        if (shrink)
            GiveBackTail(oldPosition + need + kBlockViewSize, L - need);
        return 0;
    }
    // Grow into the holes in front of the block.
    uint32_t start = oldPosition;
    uint32_t total = L + kBlockViewSize;
    if (v.prevType == kBlockHole)
        MergeHolesBackward(&start, &total, need - L, &v);
    if (total >= need + kBlockViewSize) {
        const bool whole = total - need <= 30;
        const uint16_t capacity = static_cast<uint16_t>(whole ? total - kBlockViewSize : need);
        e = WriteInPlace(start, id, capacity, data, n, whole ? 0 : total - need - kBlockViewSize);
        if (e != 0)
            return e;
        e = moved(id, start, n);
        if (e != 0)
            return e;
        if (!whole)
            GiveBackTail(start + need + kBlockViewSize, total - need - kBlockViewSize);
        return 0;
    }
    // Store anew, then give back the old region with the merged holes.
    uint32_t pos = 0;
    e = StoreBlock(id, &pos, data, n);
    if (e != 0) {
        if (start != oldPosition)
            ReleaseSpace(start, oldPosition - start);
        return e;
    }
    e = moved(id, pos, n);
    if (e != 0) {
        // The copy is named by no entry: give it back, keep the old block.
        BlockView cv;
        if (ReadRecordBlock(id, pos, &cv) == 0)
            GiveBackRegion(pos, cv.length + kBlockViewSize);
        if (start != oldPosition)
            ReleaseSpace(start, oldPosition - start);
        return e;
    }
    return GiveBackRegion(start, total);
}

ExecErr ClearFileRange(uint32_t position, uint32_t size, BlockRelocatedCallback relocated)
{
    static unsigned char data[65536];
    RecordFileControl *f = CurrentRecordFile;
    const uint32_t rangeEnd = position + size;
    const uint32_t oldEnd = f->usedEnd;
    // Copies are appended behind the range, never inside it; a range that
    // ends 1 to 15 bytes before the old end takes a hole of 16 behind it.
    uint32_t raised = 0;
    if (oldEnd < rangeEnd)
        raised = rangeEnd;
    else if (oldEnd > rangeEnd && oldEnd < rangeEnd + kSmallestHole)
        raised = rangeEnd + kSmallestHole;
    if (raised != 0) {
        f->usedEnd = raised;
        f->workFlags |= kWorkControlChange;
    }
    ExecErr e0 = 0;
    int64_t covered = -static_cast<int64_t>(size);
    uint32_t pos = position;
    while (covered < static_cast<int64_t>(kSmallestHole)) {
        // No block fits in fewer than 16 bytes: the rest is free.
        if (pos >= oldEnd || oldEnd - pos < kSmallestHole) {
            pos = pos > oldEnd ? pos : oldEnd;
            break;
        }
        BlockView v;
        ExecErr e = ReadBlockView(pos, &v);
        if (e != 0) {
            SetErrorFlag(f, kErrUsedEnd);
            return e;
        }
        const uint32_t total = v.length + kBlockViewSize;
        if ((v.type != kBlockHole && v.type != kBlockRecord) || static_cast<uint64_t>(pos) + total > oldEnd) {
            // No block here (a process killed between two writes leaves
            // such places): the walk goes on at the next block in use when
            // nothing in use starts here.
            uint32_t next = pos;
            if (f->xrefTrusted) {
                e = FindNextUsedPosition(pos, &next);
                if (e != 0)
                    return e;
            }
            if (next == pos)
                return v.type != kBlockHole && v.type != kBlockRecord ? kErrRecordIdentity : kErrPastEnd;
            if (next > oldEnd)
                next = oldEnd;
            covered += next - pos;
            pos = next;
            continue;
        }
        if (v.type == kBlockHole) {
            if (UnlinkHole(pos, &v, -1) != 0) {
                // A hole that cannot be taken out of its list must not stay
                // reachable from it: the list is dropped.
                SetErrorFlag(f, kErrHoleList);
                e = SetListHead(HoleSizeClass(v.length, 1), 0);
                if (e != 0)
                    return e;
            }
        } else {
            const uint16_t n = v.dataLength();
            if (n > v.length) {
                SetErrorFlag(f, kErrRecordBlock);
                return kErrDataDamaged;
            }
            if (n > 0 && RecordFileReadAt(f->blockHandle, static_cast<uint64_t>(pos) + kBlockViewSize, data, n) !=
                             static_cast<int32_t>(n)) {
                SetErrorFlag(f, kErrRecordBlock);
                return ShortReadError();
            }
            RecordId id;
            id.bytes[0] = static_cast<unsigned char>(v.word1);
            id.bytes[1] = static_cast<unsigned char>(v.word1 >> 8);
            id.bytes[2] = static_cast<unsigned char>(v.word1 >> 16);
            id.bytes[3] = static_cast<unsigned char>(v.word1 >> 24);
            id.bytes[4] = static_cast<unsigned char>(v.version());
            id.bytes[5] = static_cast<unsigned char>(v.version() >> 8);
            uint32_t copy = 0;
            e = StoreBlock(&id, &copy, data, n);
            if (e != 0)
                return e;
            e = relocated(&id, pos, copy, n);
            if (e != 0) {
                // The copy is named by no entry: it is given back; the old
                // block lies in the range and is never filed as a hole.
                if (copy != 0) {
                    BlockView cv;
                    if (ReadRecordBlock(&id, copy, &cv) == 0)
                        GiveBackRegion(copy, cv.length + kBlockViewSize);
                }
                if (e != kErrNotNamed)
                    return e;
            }
        }
        pos += total;
        covered += total;
    }
    // The grown table's trailer, ahead of the table itself: a file left
    // with the new N written and the table not yet still has its trailer.
    const unsigned char trailer[kTrailerSize] = {kBlockControl, 0, 0};
    e0 = RecordFileWriteAt(f->tableHandle, rangeEnd, trailer, kTrailerSize);
    if (e0 != 0)
        return e0;
    if (covered >= static_cast<int64_t>(kSmallestHole))
        return ReleaseSpace(rangeEnd, static_cast<uint32_t>(covered));
    const uint32_t freeTo = pos > raised ? pos : raised;
    if (freeTo > rangeEnd)
        return ReleaseSpace(rangeEnd, freeTo - rangeEnd);
    return 0;
}
