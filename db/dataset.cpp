// The data-file set of the open database, the stamp blocks of its files and
// its information record.
#include "db/dataset.h"

#include "common/datestr.h"
#include "common/filekind.h"
#include "common/lebytes.h"
#include "common/recordid.h"
#include "db/access.h"
#include "db/dataset_desc.h"
#include "db/recops.h"

#include <cstdlib>
#include <cstring>

// Starts empty: while fileNumbers is null, opening or closing one data file gives 69 until
// InitDataFileSet builds the set.
DataFileSet DataFiles = {0, 0, 0, 0, nullptr};

namespace {

// 255 marks a slot with no open file, an information record not held, and a map entry with no
// physical file.
constexpr uint8_t kNotOpen = 255;
constexpr uint32_t kCodeMemory = 8;
constexpr uint32_t kCodeBadFile = 69;
constexpr uint32_t kCodeNeedsRepair = 64;
constexpr uint32_t kCodeForeign = 111;
constexpr uint32_t kCodeNoDescription = 109;
constexpr uint32_t kCodeIoUnknown = 62;
constexpr uint32_t kCodeBadFileNumber = 65;

// Bits of the open request that decide how file 5 gets write access.
constexpr uint32_t kRequestReadOnly = 0x400;
constexpr uint32_t kRequestRequireClosed = 0x40;
constexpr uint32_t kRequestRequireFormat = 0x2000;

// Image of file 5's stamp block, filled by ReadInfoRecord. Its generation is the current new
// stamp, and CheckStamp copies the whole image over the block of a file it treats as foreign.
uint8_t StampImage[kStampBlockSize];

uint8_t InfoFileNumber = kNotOpen;
uint16_t InfoLength = 0;
uint8_t *InfoBuffer = nullptr;

RecordId InfoRecordId()
{
    RecordId id;
    SetRecordId(&id, 0, 0, 1);
    return id;
}

// True while a record is held, because ReadInfoRecord widens a short record to the minimum size.
bool InfoRead()
{
    return InfoBuffer != nullptr && InfoLength >= kInfoRecordMinSize;
}

// With no information record held, every block counts as foreign, so a strict check then fails
// with 111.
bool SameIdentity(const uint8_t *block)
{
    if (!InfoRead())
        return false;
    return std::memcmp(block + kStampIdentityOffset, InfoBuffer + kInfoIdentityOffset, kStampIdentitySize) == 0;
}

uint32_t FileError()
{
    return FileLastError != 0 ? FileLastError : kCodeIoUnknown;
}

// Closes the record file of a slot.  The slot is emptied when the file is
// closed (0, or 64: closed, needs repair) or names no open file (65); a file
// whose close failed stays open, and its slot keeps its number so that a
// later close can retry it.
uint32_t CloseSlot(unsigned slot)
{
    const uint8_t number = DataFiles.fileNumbers[slot];
    const uint32_t code = CloseRecordFile(number);
    if (code == 0 || code == kCodeNeedsRepair || code == kCodeBadFileNumber)
        DataFiles.fileNumbers[slot] = kNotOpen;
    return code;
}

} // namespace

uint32_t InitDataFileSet()
{
    DataFileCounts counts;
    if (!DescDataFileCounts(&counts))
        return kCodeNoDescription;
    // Files of an earlier set whose close failed are still open and locked:
    // their close is tried again first, and while one of them stays open the
    // set is kept, so that no open file is left without a number.
    if (DataFiles.fileNumbers != nullptr) {
        const uint32_t code = CloseAllDataFiles();
        if (DataFiles.fileNumbers != nullptr)
            return code;
    }
    DataFiles = {0, 0, 0, 0, nullptr};
    // At least one byte is allocated, so a description with no data files still gives a non-null
    // set; any physical number then gives 69, since no slot is below count 0.
    uint8_t *numbers = static_cast<uint8_t *>(std::malloc(counts.count > 0 ? counts.count : 1));
    if (numbers == nullptr)
        return kCodeMemory;
    std::memset(numbers, kNotOpen, counts.count > 0 ? counts.count : 1);
    DataFiles.count = counts.count;
    DataFiles.firstPhysical = counts.firstPhysical;
    DataFiles.logicalCount = counts.logicalCount;
    DataFiles.firstLogical = counts.firstLogical;
    DataFiles.fileNumbers = numbers;
    return 0;
}

uint32_t OpenDataFile(uint8_t physical, uint8_t *fileNumber)
{
    // The slot wraps in 8 bits: with first 5, physical 7 gives slot 2, and physical 4 gives slot
    // 255, which is never below the count and so is refused.
    const unsigned slot = (unsigned)(uint8_t)(physical - DataFiles.firstPhysical);
    if (DataFiles.fileNumbers == nullptr || slot >= DataFiles.count)
        return kCodeBadFile;
    // Opened on first use. The number is stored only when the open succeeds, so a failed open
    // leaves 255 and the next call tries again.
    if (DataFiles.fileNumbers[slot] == kNotOpen) {
        char path[kFilePathSize];
        if (!DescDataFilePath(slot, path, sizeof path))
            return kCodeBadFile;
        uint8_t number = kNotOpen;
        const uint32_t code = OpenRecordFile(path, &number);
        if (code != 0)
            return code;
        DataFiles.fileNumbers[slot] = number;
    }
    if (fileNumber != nullptr)
        *fileNumber = DataFiles.fileNumbers[slot];
    return 0;
}

uint32_t OpenLogicalFile(uint8_t logical, uint8_t *fileNumber)
{
    // Same 8-bit wrap as the physical slot: with first logical 10, logical 9 gives index 255,
    // which is never below logicalCount.
    const uint8_t i = (uint8_t)(logical - DataFiles.firstLogical);
    if (DataFiles.fileNumbers == nullptr || i >= DataFiles.logicalCount)
        return kCodeBadFile;
    uint8_t physical = kNotOpen;
    // A missing entry, or one holding 255, means the record type has no data file.
    if (!DescLogicalMapEntry(i, &physical) || physical == kNotOpen)
        return kCodeBadFile;
    return OpenDataFile(physical, fileNumber);
}

uint32_t EnsureLogicalFileOpen(uint8_t logical)
{
    return OpenLogicalFile(logical, nullptr);
}

uint32_t OpenAllDataFiles()
{
    // Ascending, stopping at the first failure; files opened before it stay open.
    for (unsigned slot = 0; slot < DataFiles.count; slot++) {
        const uint32_t code = OpenDataFile((uint8_t)(DataFiles.firstPhysical + slot), nullptr);
        if (code != 0)
            return code;
    }
    return 0;
}

uint32_t FlushAllDataFiles()
{
    uint32_t result = 0;
    // Every open file is flushed even after a failure, from the highest slot down.
    for (unsigned slot = DataFiles.count; slot-- > 0;) {
        if (DataFiles.fileNumbers[slot] == kNotOpen)
            continue;
        const uint32_t code = FlushRecordFile(DataFiles.fileNumbers[slot]);
        if (code != 0)
            result = code; // the lowest-numbered failure is the one kept
    }
    return result;
}

uint32_t ReloadAllDataFiles()
{
    // Highest slot first, stopping at the first failure, so lower slots are then not reloaded.
    for (unsigned slot = DataFiles.count; slot-- > 0;) {
        if (DataFiles.fileNumbers[slot] == kNotOpen)
            continue;
        const uint32_t code = ReloadRecordFile(DataFiles.fileNumbers[slot]);
        if (code != 0)
            return code;
    }
    return 0;
}

uint32_t CloseDataFile(uint8_t physical)
{
    const unsigned slot = (unsigned)(uint8_t)(physical - DataFiles.firstPhysical);
    if (DataFiles.fileNumbers == nullptr || slot >= DataFiles.count)
        return kCodeBadFile;
    if (DataFiles.fileNumbers[slot] == kNotOpen)
        return 0;
    return CloseSlot(slot);
}

uint32_t CloseAllDataFiles()
{
    uint32_t firstOther = 0;
    bool repair = false;
    bool leftOpen = false;
    // Every file is tried, highest slot first, so the error kept is that of the highest-numbered
    // failing slot.
    for (unsigned slot = DataFiles.count; slot-- > 0;) {
        if (DataFiles.fileNumbers[slot] == kNotOpen)
            continue;
        const uint32_t code = CloseSlot(slot);
        if (code == kCodeNeedsRepair)
            repair = true;
        else if (code != 0 && firstOther == 0)
            firstOther = code;
        // CloseSlot leaves the number in place only when the close failed with a code other than
        // 0, 64 or 65.
        if (DataFiles.fileNumbers[slot] != kNotOpen)
            leftOpen = true;
    }
    // With every file closed the set is empty: a later open of a data file
    // gives 69.  A file whose close failed keeps the set.
    if (!leftOpen) {
        std::free(DataFiles.fileNumbers);
        DataFiles = {0, 0, 0, 0, nullptr};
    }
    // Other errors outrank 64: if slot 3 gives 64 and slot 1 gives 70, the result is 70.
    if (firstOther != 0)
        return firstOther;
    return repair ? kCodeNeedsRepair : 0;
}

void CopyStamp(GenerationStamp *to, const GenerationStamp *from)
{
    *to = *from;
}

int CompareStamps(const GenerationStamp &a, const GenerationStamp &b)
{
    // Differences are taken in unsigned 32 bits and read as signed: day 0 against day 0xFFFFFFFF
    // gives 1, so the first stamp compares later.
    int32_t diff = (int32_t)(a.day - b.day);
    if (diff == 0)
        diff = (int32_t)(a.tick - b.tick);
    return diff > 0 ? 1 : (diff < 0 ? -1 : 0);
}

void ClearStamp(GenerationStamp *stamp)
{
    stamp->day = 0;
    stamp->tick = 0;
}

int IsZeroStamp(const GenerationStamp &stamp)
{
    return stamp.day == 0 && stamp.tick == 0;
}

void NewStamp(GenerationStamp *stamp)
{
    stamp->day = TodayDayNumber();
    stamp->tick = TickTime();
}

GenerationStamp StampAt(const uint8_t *bytes)
{
    return GenerationStamp{LoadLe32(bytes), LoadLe32(bytes + 4)};
}

void PutStamp(uint8_t *bytes, const GenerationStamp &stamp)
{
    StoreLe32(bytes, stamp.day);
    StoreLe32(bytes + 4, stamp.tick);
}

uint32_t StampBlockIO(FileHandle handle, uint8_t *block, bool write)
{
    // Cleared first, so that an error left by an earlier call is not reported.
    FileLastError = 0;
    if (FileSeek(handle, kStampBlockOffset, 0) != kStampBlockOffset)
        return FileError();
    const int32_t n = write ? FileWrite(handle, block, kStampBlockSize) : FileRead(handle, block, kStampBlockSize);
    // A short write always fails (62 when the file layer gave no code). A short read fails only if
    // the layer set an error, so a file shorter than 160 bytes can read as success with the block
    // only partly filled.
    if (n != kStampBlockSize)
        return write ? FileError() : FileLastError;
    return 0;
}

uint32_t CheckStamp(FileHandle handle, uint8_t *block, uint16_t mode)
{
    bool write = (mode & kStampWrite) != 0;
    if (mode & kStampRead) {
        // A short read leaves zeros, not stale bytes, behind what was read.
        std::memset(block, 0, kStampBlockSize);
        const uint32_t code = StampBlockIO(handle, block, false);
        if (code != 0)
            return code;
    }
    // Without strict or renew, the block is only read and/or written as asked.
    if (mode & (kStampStrict | kStampRenew)) {
        const GenerationStamp generation = StampAt(block + kStampGenerationOffset);
        // A block of another database: strict fails with 111; otherwise the in-memory image
        // replaces the whole block and is written.
        if (!SameIdentity(block)) {
            if (mode & kStampStrict)
                return kCodeForeign;
            std::memcpy(block, StampImage, kStampBlockSize);
            write = true;
        } else if (CompareStamps(generation, CurrentNewStamp()) == 0) {
            if (mode & kStampRead)
                return 0;
        } else if (CompareStamps(generation, InfoLastOpenStamp()) == 0) {
            if (!(mode & kStampRenew))
                return 0;
            PutStamp(block + kStampGenerationOffset, CurrentNewStamp());
            write = true;
        } else {
            if (mode & kStampStrict)
                return kCodeForeign;
            std::memcpy(block, StampImage, kStampBlockSize);
            write = true;
        }
    }
    if (write)
        return StampBlockIO(handle, block, true);
    return 0;
}

uint32_t StampDataFile(uint8_t physical, uint8_t *block, uint16_t mode)
{
    uint8_t number = kNotOpen;
    // Opens the file on demand, so stamping a file also leaves it open.
    const uint32_t code = OpenDataFile(physical, &number);
    if (code != 0)
        return code;
    return CheckStamp(RecordFileHandle(number), block, mode);
}

uint32_t CheckAllStamps(uint16_t mode)
{
    bool haveInfoFile = false;
    // Each file gets its own zeroed block, and the first error ends the walk. File 5 is stamped
    // only when its number lies inside the set.
    for (unsigned slot = 0; slot < DataFiles.count; slot++) {
        const uint8_t physical = (uint8_t)(DataFiles.firstPhysical + slot);
        if (physical == kInfoPhysicalFile) {
            haveInfoFile = true;
            continue;
        }
        uint8_t block[kStampBlockSize] = {};
        const uint32_t code = StampDataFile(physical, block, mode);
        if (code != 0)
            return code;
    }
    if (!haveInfoFile)
        return 0;
    uint8_t block[kStampBlockSize] = {};
    return StampDataFile(kInfoPhysicalFile, block, mode);
}

uint32_t CheckStampsAndFlush(uint16_t mode, uint16_t (*callback)(uint16_t mode))
{
    uint32_t code = CheckAllStamps(mode);
    if (code == 0 && callback != nullptr)
        code = callback(mode);
    // Runs even when the check or the callback failed; its own result is not reported.
    FileFlushAll();
    return code;
}

uint8_t *InMemoryStampBlock()
{
    // Writing through this pointer also changes the current new stamp.
    return StampImage;
}

GenerationStamp CurrentNewStamp()
{
    return StampAt(StampImage + kStampGenerationOffset);
}

void SetCurrentNewStamp(const GenerationStamp &stamp)
{
    PutStamp(StampImage + kStampGenerationOffset, stamp);
}

uint32_t ReadInfoRecord(uint32_t requestFlags)
{
    // Any record held before is released first, so a failed read leaves none held.
    ReleaseInfoRecord();
    const uint32_t savedAccess = RecordAccessMode;
    // A non-zero setting is lowered to repair deferred for the open of file 5, then put back
    // whether or not the read worked. If file 5 is already open, the setting has no effect,
    // because OpenDataFile does not reopen it.
    if (savedAccess != 0)
        RecordAccessMode = kAccessRepairDeferred;
    uint8_t number = kNotOpen;
    uint32_t code = OpenDataFile(kInfoPhysicalFile, &number);
    RecordId id = InfoRecordId();
    uint16_t length = 0;
    void *buffer = nullptr;
    if (code == 0)
        code = ReadRecord(number, &id, &length, &buffer);
    RecordAccessMode = savedAccess;
    if (code != 0)
        return code;
    InfoFileNumber = number;

    // A short record is widened to 110 zero-filled bytes: a 60-byte record reads its flags at 74
    // as 0, and WriteInfoRecord later writes all 110 bytes back.
    if (length < kInfoRecordMinSize) {
        uint8_t *wide = static_cast<uint8_t *>(RecordMemoryHooks.allocate(kInfoRecordMinSize));
        if (wide == nullptr) {
            if (buffer != nullptr)
                RecordMemoryHooks.release(buffer);
            return kCodeMemory;
        }
        std::memset(wide, 0, kInfoRecordMinSize);
        if (buffer != nullptr) {
            std::memcpy(wide, buffer, length);
            RecordMemoryHooks.release(buffer);
        }
        buffer = wide;
        length = kInfoRecordMinSize;
    }
    InfoBuffer = static_cast<uint8_t *>(buffer);
    InfoLength = length;

    // A read-only request leaves file 5 at the access it was opened with.
    if (!(requestFlags & kRequestReadOnly)) {
        const bool leftOpen = (InfoFlags() & kInfoFilesOpen) != 0;
        if (requestFlags & (kRequestRequireFormat | kRequestRequireClosed)) {
            // A database left open stays at deferred access: its size is
            // not repaired and changes are refused.
            if (!leftOpen)
                code = EnableRecordFileWrite(number, 1);
        } else {
            code = EnableRecordFileWrite(number, leftOpen ? 0 : 1);
        }
    }
    // Only reads file 5's stamp block into the image, with no identity or generation check; its
    // generation becomes the current new stamp.
    if (code == 0)
        code = StampDataFile(kInfoPhysicalFile, StampImage, kStampRead);
    // A record that could not be made ready is not kept: the open stops
    // here, and its close has no information record to release.
    if (code != 0)
        ReleaseInfoRecord();
    return code;
}

uint32_t WriteInfoRecord()
{
    if (InfoBuffer == nullptr || InfoFileNumber == kNotOpen)
        return kCodeBadFile;
    RecordId id = InfoRecordId();
    uint32_t code = RewriteRecord(InfoFileNumber, &id, InfoLength, InfoBuffer);
    if (code == 0)
        code = FlushRecordFile(InfoFileNumber);
    // Runs whether or not the rewrite and flush worked.
    FileFlushAll();
    return code;
}

void ReleaseInfoRecord()
{
    // With nothing held it only resets the fields, so it can be called again.
    if (InfoBuffer != nullptr)
        RecordMemoryHooks.release(InfoBuffer);
    InfoBuffer = nullptr;
    InfoLength = 0;
    InfoFileNumber = kNotOpen;
}

uint8_t *InfoRecordBytes()
{
    return InfoBuffer;
}

uint16_t InfoRecordLength()
{
    return InfoLength;
}

uint16_t InfoFormatWord()
{
    // Each accessor below gives 0, or does nothing, while no record is held.
    return InfoRead() ? LoadLe16(InfoBuffer + kInfoFormatOffset) : 0;
}

uint32_t InfoFlags()
{
    return InfoRead() ? LoadLe32(InfoBuffer + kInfoFlagsOffset) : 0;
}

void SetInfoFlags(uint32_t flags)
{
    if (InfoRead())
        StoreLe32(InfoBuffer + kInfoFlagsOffset, flags);
}

GenerationStamp InfoLastOpenStamp()
{
    return InfoRead() ? StampAt(InfoBuffer + kInfoLastOpenOffset) : GenerationStamp{0, 0};
}

void SetInfoLastOpenStamp(const GenerationStamp &stamp)
{
    if (InfoRead())
        PutStamp(InfoBuffer + kInfoLastOpenOffset, stamp);
}
