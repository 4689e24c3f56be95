// Creating, opening, loading, flushing, reloading and closing record files.
#include "db/recops.h"

#include "common/lebytes.h"
#include "db/recshared.h"
#include "db/reccache.h"

#include <cstring>
#include <new>

namespace {

ExecErr FileError(ExecErr fallback)
{
    ExecErr e = static_cast<ExecErr>(FileLastError & 0xFFFF);
    return e != 0 ? e : fallback;
}

// Reads the hole table and the control fields into *f (its other fields
// stay); nothing of *f changes on failure.
ExecErr LoadTables(RecordFileControl *f)
{
    unsigned char head[6];
    if (RecordFileReadAt(f->tableHandle, kHoleTableHeaderPos, head, sizeof head) != 6)
        return ShortReadError();
    if (head[3] != kBlockHoleTable || LoadLe16(head + 4) != kHoleTableSize) {
        SetErrorFlag(f, kErrTables);
        return kErrBadHoleTable;
    }
    unsigned char table[kHoleTableSize];
    if (RecordFileReadAt(f->tableHandle, kHoleTableOffset, table, kHoleTableSize) != kHoleTableSize)
        return ShortReadError();
    unsigned char control[28];
    if (RecordFileReadAt(f->tableHandle, kControlHeaderPos, control, sizeof control) != sizeof control)
        return ShortReadError();
    if (control[3] != kBlockControl)
        return kErrNoXref;
    for (int c = 0; c < kHoleClassCount; ++c)
        f->holeTable[c] = LoadLe32(table + 4 * c);
    DecodeControlFields(f, control + 6);
    f->workFlags = kWorkLoaded;
    return 0;
}

// After a file was left open (killed between two writes), the blocks behind
// the last one that was completely written are of no record: the block
// chain is followed from the table to the first place that is no block, and
// the rest up to `limit` is filed as holes when nothing in use lies there.
void FileTailAsHoles(RecordFileControl *f, uint32_t limit)
{
    if (!f->xrefTrusted)
        return;
    uint64_t pos = FirstBlockPosition(f);
    while (pos + kBlockViewSize + kTrailerSize <= limit) {
        BlockView v;
        if (ReadBlockView(static_cast<uint32_t>(pos), &v) != 0)
            break;
        if (v.type != kBlockHole && v.type != kBlockRecord)
            break;
        const uint64_t next = pos + kBlockViewSize + v.length;
        if (next + kTrailerSize > limit)
            break;
        pos = next;
    }
    if (pos >= limit || limit - pos < kSmallestHole)
        return;
    uint32_t at = static_cast<uint32_t>(pos);
    uint32_t used = 0;
    if (FindNextUsedPosition(at, &used) != 0 || used < limit)
        return;
    // From the back, so that the chain stays whole at every step.
    uint32_t front = limit - at;
    while (front > 65535)
        front -= 32768;
    for (uint32_t p = limit; p > at + front;) {
        p -= 32768;
        MakeHole(p, 32768);
    }
    MakeHole(at, front);
}

// The size check of an open: a file shorter than its used area is marked;
// a longer one gets its end moved to the file's length when repair is set.
// A file this process holds locked for writing is read and written through
// a shared mapping: a copy in place of each small system call.  Where the
// mapping cannot be had the file is used through system calls as before.
void MapForWriting(FileHandle h)
{
    const uint32_t saved = FileLastError;
    FileMapShared(h);
    FileLastError = saved;
}

ExecErr CheckFileSize(RecordFileControl *f, bool repair)
{
    const int64_t d = static_cast<int64_t>(f->usedEnd) + kTrailerSize - f->physicalSize;
    if (d > 0) {
        SetErrorFlag(f, kErrUsedEnd);
        return 0;
    }
    if (d == 0 || !repair)
        return 0;
    SetErrorFlag(f, kErrEndRepaired);
    const uint32_t length = f->physicalSize;
    f->usedEnd = length;
    unsigned char zero[kTrailerSize] = {0, 0, 0};
    f->workFlags |= kWorkBlockWrite;
    ExecErr e = RecordFileWriteAt(f->blockHandle, length, zero, kTrailerSize);
    if (e != 0)
        return e;
    f->physicalSize = length + kTrailerSize;
    RecordFileControl *saved = CurrentRecordFile;
    CurrentRecordFile = f;
    FileTailAsHoles(f, length);
    CurrentRecordFile = saved;
    return 0;
}

ExecErr LoadRecordFile(RecordFileControl *f)
{
    ExecErr e = LoadTables(f);
    if (e != 0)
        return e;
    f->growthUnit = 1024;
    int32_t length = FileLength(f->tableHandle);
    if (length < 0)
        return FileError(kErrPastEnd);
    f->physicalSize = static_cast<uint32_t>(length);
    if (FirstBlockPosition(f) > f->usedEnd)
        SetErrorFlag(f, kErrUsedEnd);
    CheckXrefTrailer(f);
    e = CheckFileSize(f, RecordFileWritable(f));
    if (e != 0)
        return e;
    if ((f->errorFlags & kErrNeedsRepair) && f->access != 0)
        return kErrNeedsRepairCode;
    return 0;
}

void DiscardOpenFile(RecordFileControl *f, uint8_t number, bool entered)
{
    if (entered)
        RemoveRecordFileSlot(number);
    if (CurrentRecordFile == f)
        CurrentRecordFile = nullptr;
    FileClose(f->tableHandle);
    DropRecordFileCache(f);
    delete f;
}

} // namespace

ExecErr CreateRecordFile(const char *path, uint8_t *fileNumber, const char *text, uint8_t textLength)
{
    // The create never replaces a file that another process holds open for
    // writing, nor one it cannot look at for want of descriptors or memory;
    // the new file comes back locked.
    FileHandle h = FileCreate(path, 0);
    if (h < 1)
        return FileError(kErrWriteFault);
    MapForWriting(h);
    unsigned char header[kHeaderAreaSize];
    std::memset(header, 0, sizeof header);
    size_t n = 0;
    if (text != nullptr)
        n = textLength < 128 ? textLength : strnlen(text, 127);
    std::memcpy(header, text != nullptr ? text : "", n);
    ExecErr e = RecordFileWriteAt(h, 0, header, sizeof header);
    RecordFileControl *f = nullptr;
    uint8_t number = 0;
    bool entered = false;
    if (e == 0) {
        f = new (std::nothrow) RecordFileControl;
        if (f == nullptr)
            e = kErrNoMemory;
    }
    if (e == 0) {
        InitRecordFileControl(f, h, static_cast<uint8_t>(RecordAccessMode));
        e = AddRecordFileSlot(f, &number);
        entered = e == 0;
    }
    if (e == 0) {
        CurrentRecordFile = f;
        e = InitNewRecordFile();
    }
    if (e != 0) {
        // Removed while its lock is held, so that a file another process
        // made at the name meanwhile is never the one removed.
        FileDeleteHeld(h, path);
        if (f != nullptr) {
            DiscardOpenFile(f, number, entered);
        } else {
            FileClose(h);
        }
        return e;
    }
    *fileNumber = number;
    return 0;
}

ExecErr OpenRecordFile(const char *path, uint8_t *fileNumber)
{
    FileHandle h = FileOpen(path, RecordAccessMode != 0 ? 0x102 : 0);
    if (h < 1)
        return FileError(kErrPastEnd);
    if (RecordAccessMode != 0)
        MapForWriting(h);
    RecordFileControl *f = new (std::nothrow) RecordFileControl;
    if (f == nullptr) {
        FileClose(h);
        return kErrNoMemory;
    }
    InitRecordFileControl(f, h, static_cast<uint8_t>(RecordAccessMode));
    uint8_t number = 0;
    ExecErr e = AddRecordFileSlot(f, &number);
    if (e != 0) {
        DiscardOpenFile(f, number, false);
        return e;
    }
    CurrentRecordFile = f;
    e = LoadRecordFile(f);
    if (e != 0) {
        DiscardOpenFile(f, number, true);
        return e;
    }
    *fileNumber = number;
    return 0;
}

ExecErr FlushRecordFile(uint8_t fileNumber)
{
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    if (f->access == 0)
        return 0; // a read-only descriptor writes nothing
    ExecErr result = 0;
    if (f->workFlags & kWorkHoleTableDirty) {
        e = WriteHoleTable();
        if (e != 0) {
            SetErrorFlag(f, kErrTables);
            result = e;
        }
    }
    if (f->workFlags & kWorkControlDirty) {
        e = WriteControlFields();
        if (e != 0) {
            f->workFlags |= kWorkControlChange;
            if (result == 0)
                result = e;
        }
    }
    if (result != 0)
        return result;
    if (f->workFlags & kWorkUnflushed) {
        if (!FileAfterWrite(f->blockHandle, (f->workFlags & kWorkSyncPending) ? 3 : 1))
            return FileError(kErrWriteFault);
        f->workFlags = static_cast<uint8_t>(f->workFlags & ~(kWorkUnflushed | kWorkSyncPending));
    }
    return 0;
}

ExecErr ReloadRecordFile(uint8_t fileNumber)
{
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    if (f->errorFlags & kErrNeedsRepair)
        return kErrNeedsRepairCode;
    if (f->access != 0 && (f->workFlags & (kWorkUnflushed | kWorkHoleTableDirty | kWorkControlDirty))) {
        e = FlushRecordFile(fileNumber);
        if (e != 0)
            return e;
    }
    DropRecordFileCache(f);
    RecordFileControl fresh = *f;
    e = LoadTables(&fresh);
    if (e != 0) {
        f->errorFlags |= fresh.errorFlags;
        return e;
    }
    *f = fresh;
    f->workFlags = kWorkLoaded | kWorkBlockWrite;
    f->freshFrom = f->freshTo = 0;
    CheckXrefTrailer(f);
    return 0;
}

ExecErr EnableRecordFileWrite(uint8_t fileNumber, int keepSize)
{
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    if (RecordFileWritable(f) || !(RecordAccessMode & kAccessWrite) || f->access == 0)
        return 0;
    f->access = kFileAccessWrite;
    e = CheckFileSize(f, keepSize == 0);
    if (e != 0)
        return e;
    return (f->errorFlags & kErrNeedsRepair) ? kErrNeedsRepairCode : 0;
}

ExecErr CloseRecordFile(uint8_t fileNumber)
{
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    DropRecordFileCache(f);
    if ((f->workFlags & (kWorkWritten | kWorkUnflushed)) && f->access != 0) {
        f->workFlags = static_cast<uint8_t>((f->workFlags & 0x1B) | kWorkControlDirty);
        // The tables first: a file cut to its used length always has
        // control fields that name that length.
        ExecErr result = 0;
        if (f->workFlags & kWorkHoleTableDirty) {
            result = WriteHoleTable();
            if (result != 0)
                SetErrorFlag(f, kErrTables);
        }
        e = WriteControlFields();
        if (result == 0)
            result = e;
        if (result != 0) {
            f->workFlags |= 0xE4;
            return result;
        }
        if (RecordFileWritable(f) && !FileTruncate(f->blockHandle, static_cast<int32_t>(f->usedEnd + kTrailerSize))) {
            f->workFlags |= 0xE4;
            return FileError(kErrWriteFault);
        }
    }
    if (!FileClose(f->tableHandle))
        return FileError(kErrWriteFault);
    const bool damaged = (f->errorFlags & kErrNeedsRepair) != 0;
    RemoveRecordFileSlot(fileNumber);
    DropRecordFileCache(f);
    delete f;
    return damaged ? kErrNeedsRepairCode : 0;
}
