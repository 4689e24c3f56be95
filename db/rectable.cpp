// The table of open record files, the current file and the process-wide
// settings of the record engine.
#include "db/recops.h"

#include <cstdlib>
#include <new>

namespace {

// A zero size still asks malloc for one byte, so a request for no bytes gets a real buffer
// whenever memory is available.
void *PlainAllocate(uint16_t size) { return std::malloc(size != 0 ? size : 1); }
void PlainRelease(void *buffer) { std::free(buffer); }

} // namespace

RecordMemoryHookPair RecordMemoryHooks = {PlainAllocate, PlainRelease};
uint32_t RecordLimit = 0;
// The table starts with no slot array; slotCount is the array's length and usedCount the number of
// non-null slots in it.
RecordFileTableType RecordFileTable = {nullptr, 0, 0};

constexpr unsigned kMaxRecordFiles = 255;

// Enters a control block: 0 and its number, 66 or 8.
ExecErr AddRecordFileSlot(RecordFileControl *f, uint8_t *number)
{
    RecordFileTableType &t = RecordFileTable;
    // A free slot is reused before the array grows, and the array grows by only one entry at a
    // time.
    for (unsigned k = 0; k < t.slotCount; ++k) {
        if (t.slots[k] == nullptr) {
            t.slots[k] = f;
            ++t.usedCount;
            *number = static_cast<uint8_t>(k);
            return 0;
        }
    }
    // At most 255 slots, so every slot index fits the uint8_t file number.
    if (t.slotCount >= kMaxRecordFiles)
        return kErrTooManyFiles;
    void *grown = std::realloc(t.slots, (t.slotCount + 1u) * sizeof(RecordFileControl *));
    if (grown == nullptr)
        return kErrNoMemory;
    t.slots = static_cast<RecordFileControl **>(grown);
    t.slots[t.slotCount] = f;
    *number = t.slotCount;
    ++t.slotCount;
    ++t.usedCount;
    return 0;
}

ExecErr RemoveRecordFileSlot(uint8_t number)
{
    RecordFileTableType &t = RecordFileTable;
    if (number >= t.slotCount)
        return kErrBadFileNumber;
    if (t.usedCount == 0)
        return 0;
    if (t.slots[number] == nullptr)
        return 0;
    // Removing the current file clears CurrentRecordFile, so it never points at a control block
    // that has left the table.
    if (CurrentRecordFile == t.slots[number])
        CurrentRecordFile = nullptr;
    t.slots[number] = nullptr;
    --t.usedCount;
    // Once the last file leaves, the array is freed and the counts reset, so the next file added
    // gets number 0.
    if (t.usedCount == 0) {
        std::free(t.slots);
        t.slots = nullptr;
        t.slotCount = 0;
    }
    return 0;
}

ExecErr SelectRecordFile(uint8_t fileNumber)
{
    const RecordFileTableType &t = RecordFileTable;
    if (fileNumber >= t.slotCount || t.slots[fileNumber] == nullptr)
        return kErrBadFileNumber;
    CurrentRecordFile = t.slots[fileNumber];
    return 0;
}

FileHandle RecordFileHandle(uint8_t fileNumber)
{
    // Besides giving the handle, a valid number makes that file current; -1 means the number names
    // no open file.
    if (SelectRecordFile(fileNumber) != 0)
        return -1;
    return CurrentRecordFile->blockHandle;
}
