// Record operations on an open record file: add, read, update, rewrite and
// delete records by RecordId, and the XREF callbacks of block moves.
#include "db/recops.h"

#include "common/lebytes.h"
#include "db/recblock.h"
#include "db/reccache.h"
#include "db/recshared.h"

#include <cstring>

// Checks run in order: index below xrefCount, type byte equal, version equal unless kAnyVersion,
// and a free entry refused unless the id's first 32-bit word is 0. Each mismatch reads as a
// deleted record, not as damage, so no error flag is set.
ExecErr LookupXrefEntry(RecordId *id, XrefEntry *entry)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint32_t i = RecordIdNumber(id);
    if (i >= f->xrefCount)
        return kErrDeletedRecord;
    ExecErr e = ReadXrefEntry(i, entry);
    if (e != 0)
        return e;
    if (entry->type != RecordIdType(id))
        return kErrDeletedRecord;
    const unsigned version = RecordIdVersion(id);
    if (version != kAnyVersion && version != entry->version)
        return kErrDeletedRecord;
    if (XrefEntryIsFree(f, *entry) && LoadLe32(id->bytes) != 0)
        return kErrDeletedRecord;
    // The stored version is written back into the id, so an id that asked for any version comes
    // back naming the exact one.
    StoreLe16(id->bytes + 4, entry->version);
    return 0;
}

namespace {

// The view at block of the record block that holds id's data: 0 or the
// error it shows.  Checked before any data is handed out.
ExecErr CheckRecordView(RecordFileControl *f, const RecordId *id, const XrefEntry *entry, const unsigned char *block)
{
    // The view is read through the cache, so the block bytes the caller passes in are replaced
    // before they are decoded.
    CacheReadBytes(f, entry->position, block, kBlockViewSize);
    BlockView v;
    v.prevType = block[0];
    v.prevLength = LoadLe16(block + 1);
    v.type = block[3];
    v.length = LoadLe16(block + 4);
    v.word1 = LoadLe32(block + 6);
    v.word2 = LoadLe32(block + 10);
    ExecErr e = 0;
    // The first failing check wins. For example, a block at 1000 with length 200 passes only if
    // 1000 + 200 + kBlockViewSize is at most usedEnd and 1000 is at or past the first block
    // position. Each of these failures marks the record block as damaged.
    if (v.type != kBlockRecord)
        e = kErrBlockType;
    else if (v.word1 != LoadLe32(id->bytes))
        e = kErrRecordIdentity;
    else if (entry->position < FirstBlockPosition(f) ||
             static_cast<uint64_t>(entry->position) + v.length + kBlockViewSize > f->usedEnd)
        e = kErrPastEnd;
    else if (v.dataLength() > v.length)
        e = kErrDataDamaged;
    if (e != 0) {
        SetErrorFlag(f, kErrRecordBlock);
        return e;
    }
    // A sound block whose data length differs from the entry blames the tables rather than the
    // block, hence a different flag and code.
    if (v.dataLength() != entry->length) {
        SetErrorFlag(f, kErrTables);
        return kErrXrefMismatch;
    }
    return 0;
}

// View and data in one read, into the buffer itself: the view lands in the
// last bytes of the prefix, which are put back afterwards.  False when that
// cannot be done (a prefix shorter than the view, no memory, a short read);
// the caller then reads view and data apart, with the errors that gives.
bool ReadBlockAtOnce(const RecordId *id, const XrefEntry *entry, uint16_t prefix, uint16_t *length, void **buffer,
                     ExecErr *err)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint16_t n = entry->length;
    // With no data there is nothing to read in one go. A prefix shorter than the view has no room
    // to host it.
    if (n == 0 || prefix < kBlockViewSize)
        return false;
    unsigned char *buf = static_cast<unsigned char *>(RecordMemoryHooks.allocate(static_cast<uint16_t>(prefix + n)));
    if (buf == nullptr)
        return false;
    // The read starts kBlockViewSize bytes before buf + prefix, so the data lands exactly at buf +
    // prefix and the view fills the prefix's last bytes.
    unsigned char *view = buf + prefix - kBlockViewSize;
    unsigned char kept[kBlockViewSize];
    // Those prefix bytes are saved and put back after the read, so the read changes only the data
    // part of the buffer.
    std::memcpy(kept, view, kBlockViewSize);
    const uint32_t want = kBlockViewSize + n;
    int32_t got = RecordFileReadAt(f->blockHandle, entry->position, view, want);
    unsigned char block[kBlockViewSize];
    std::memcpy(block, view, kBlockViewSize);
    std::memcpy(view, kept, kBlockViewSize);
    // On a short read the buffer is released and false is returned, so the caller repeats the read
    // in two parts and reports the error that way gives.
    if (got != static_cast<int32_t>(want)) {
        RecordMemoryHooks.release(buf);
        return false;
    }
    *err = CheckRecordView(f, id, entry, block);
    // A bad view is a final answer: true with *err set, so the caller makes no second attempt.
    if (*err != 0) {
        RecordMemoryHooks.release(buf);
        return true;
    }
    *length = static_cast<uint16_t>(prefix + n);
    *buffer = buf;
    return true;
}

} // namespace

ExecErr ReadBlockData(const RecordId *id, const XrefEntry *entry, uint16_t prefix, uint16_t *length, void **buffer)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint16_t n = entry->length;
    // The buffer size is a uint16_t. For example, prefix 100 with 65500 data bytes gives 65600,
    // which is refused before any read.
    if (static_cast<uint32_t>(prefix) + n > 65535)
        return kErrNoMemory;
    ExecErr e = 0;
    if (ReadBlockAtOnce(id, entry, prefix, length, buffer, &e))
        return e;
    // The view is read and checked before a buffer is taken; the data then
    // goes straight into the buffer.
    unsigned char block[kBlockViewSize];
    // A view cut short by the end of the file marks the record block and returns the short-read
    // code.
    int32_t got = RecordFileReadAt(f->blockHandle, entry->position, block, kBlockViewSize);
    if (got < static_cast<int32_t>(kBlockViewSize)) {
        SetErrorFlag(f, kErrRecordBlock);
        return ShortReadError();
    }
    e = CheckRecordView(f, id, entry, block);
    if (e != 0)
        return e;
    // The buffer is taken only after the view checks pass, so a damaged record allocates nothing.
    // The prefix bytes are left as allocate gave them.
    unsigned char *buf = static_cast<unsigned char *>(RecordMemoryHooks.allocate(static_cast<uint16_t>(prefix + n)));
    if (buf == nullptr)
        return kErrNoMemory;
    if (n > 0) {
        got = RecordFileReadAt(f->blockHandle, static_cast<uint64_t>(entry->position) + kBlockViewSize, buf + prefix,
                               n);
        if (got < static_cast<int32_t>(n)) {
            RecordMemoryHooks.release(buf);
            SetErrorFlag(f, kErrRecordBlock);
            return ShortReadError();
        }
    }
    *length = static_cast<uint16_t>(prefix + n);
    *buffer = buf;
    return 0;
}

namespace {

ExecErr SelectForChange(uint8_t fileNumber)
{
    // The file stays current even when the change is refused.
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    if (!RecordFileWritable(CurrentRecordFile))
        return kErrChangeRefused;
    return 0;
}

// A RecordLimit of 0 turns the check off. Otherwise the live-record count is compared with the
// limit.
bool LimitReached(const RecordFileControl *f) { return RecordLimit != 0 && f->liveRecords >= RecordLimit; }

} // namespace

ExecErr AddRecord(uint8_t fileNumber, RecordId *id, uint16_t length, const void *data,
                  RecordAssignedCallback assigned, void *argument)
{
    ExecErr e = SelectForChange(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    if (LimitReached(f))
        return kErrRecordLimit;
    if (length > kMaxRecordData)
        return kErrDataTooLong;
    // firstFree heads a chain of free entries, each linking to the next through its position
    // field.
    uint32_t i = f->firstFree;
    uint32_t next = 0;
    XrefEntry entry;
    bool usable = false;
    // Entries in [freshFrom, freshTo) are taken as free without a read. For example, with
    // freshFrom 5, freshTo 7 and firstFree 5, entry 5 links to 6, and a later add at 6 ends the
    // chain with 0xFFFFFFFF.
    if (i > 0 && i < f->xrefCount && i == f->freshFrom && i < f->freshTo) {
        entry = {0xFF, 0, 0, i + 1 < f->freshTo ? i + 1 : 0xFFFFFFFFu};
        usable = true;
        next = entry.position;
    } else if (i > 0 && i < f->xrefCount) {
        e = ReadXrefEntry(i, &entry);
        if (e != 0)
            return e;
        // A first-free field that names a live entry marks the tables and falls through to growing
        // the table, so the live entry is never reused.
        if (XrefEntryIsFree(f, entry)) {
            usable = true;
            next = entry.position;
        } else {
            SetErrorFlag(f, kErrTables);
        }
    }
    if (!usable) {
        const uint32_t oldN = f->xrefCount;
        if (oldN > kXrefMaxGrowFrom)
            return kErrXrefFull;
        // The bytes a new page of entries will take are cleared first; blocks found there are
        // moved and their entries updated by XrefRelocated. Only then is the table grown, and
        // firstFree is set to the next new entry, oldN + 1.
        e = ClearFileRange(f->xrefOffset + kXrefEntrySize * oldN, kXrefPageEntries * kXrefEntrySize, XrefRelocated);
        if (e != 0)
            return e;
        e = GrowXref();
        if (e != 0)
            return e;
        i = oldN;
        e = ReadXrefEntry(i, &entry);
        if (e != 0)
            return e;
        next = oldN + 1;
    }
    // The version rises by one on each reuse and skips kAnyVersion by going to 0, so a stored
    // 65534 gives 0.
    uint16_t version = static_cast<uint16_t>(entry.version + 1);
    if (version == kAnyVersion)
        version = 0;
    SetRecordId(id, i, RecordIdType(id), version);
    // The callback may switch files, so the current file is restored. A refusal returns before
    // anything is stored or unlinked.
    if (assigned != nullptr) {
        RecordFileControl *saved = CurrentRecordFile;
        e = assigned(id, argument);
        CurrentRecordFile = saved;
        if (e != 0)
            return e;
    }
    XrefEntry live = {static_cast<uint8_t>(RecordIdType(id)), version, length, 0};
    e = StoreBlock(id, &live.position, data, length);
    if (e != 0)
        return e;
    // If the entry cannot be written, the new block is freed and firstFree keeps its old value.
    if (WriteXrefEntry(i, &live) != 0) {
        SetErrorFlag(f, kErrXrefIo);
        if (live.position != 0)
            FreeRecordBlock(id, live.position);
        return kErrXrefWrite;
    }
    f->firstFree = next;
    f->workFlags |= kWorkControlChange;
    ++f->liveRecords;
    // The fresh range shrinks only when its first entry was the one just used.
    if (i == f->freshFrom && i < f->freshTo)
        ++f->freshFrom;
    return 0;
}

ExecErr ReadRecord(uint8_t fileNumber, RecordId *id, uint16_t *length, void **buffer)
{
    ExecErr e = SelectRecordFile(fileNumber);
    if (e != 0)
        return e;
    XrefEntry entry;
    e = LookupXrefEntry(id, &entry);
    if (e != 0)
        return e;
    // A record of no data returns no buffer and reads no block. On input, *length holds the
    // prefix.
    if (entry.length == 0) {
        *length = 0;
        *buffer = nullptr;
        return 0;
    }
    return ReadBlockData(id, &entry, *length, length, buffer);
}

ExecErr UpdateRecord(uint8_t fileNumber, RecordId *id, uint16_t prefix, uint16_t length, void *buffer,
                     RecordUpdateCallback update)
{
    ExecErr e = SelectForChange(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    if (LimitReached(f))
        return kErrRecordLimit;
    if (length > kMaxRecordData)
        return kErrDataTooLong;
    XrefEntry old;
    e = LookupXrefEntry(id, &old);
    if (e != 0)
        return e;
    void *oldBuffer = nullptr;
    uint16_t oldLength = 0;
    // The old copy is read with the same prefix, so the callback's old buffer has the same layout
    // as the new one.
    const bool hadData = old.length != 0;
    if (hadData) {
        e = ReadBlockData(id, &old, prefix, &oldLength, &oldBuffer);
        if (e != 0)
            return e;
    }
    XrefEntry fresh = {old.type, old.version, length, 0};
    // The new copy is stored before the entry changes, so until the switch the entry still names
    // the old block.
    e = StoreBlock(id, &fresh.position, static_cast<const unsigned char *>(buffer) + prefix, length);
    if (e != 0) {
        if (oldBuffer != nullptr)
            RecordMemoryHooks.release(oldBuffer);
        return e;
    }
    // dropNew frees the new block and the old copy, and leaves the entry as it was.
    auto dropNew = [&]() {
        CurrentRecordFile = f;
        if (fresh.position != 0)
            FreeRecordBlock(id, fresh.position);
        if (oldBuffer != nullptr)
            RecordMemoryHooks.release(oldBuffer);
    };
    if (hadData && update != nullptr) {
        e = update(id, old.length, oldBuffer, length, buffer);
        CurrentRecordFile = f;
        if (e == 0) {
            // The callback may have worked on this file too: the entry must
            // still name the old block.
            XrefEntry again;
            // A copy of the id is checked so the caller's id is not rewritten. The entry must
            // still name the old block, since the new one was built from the data read before.
            RecordId check = *id;
            e = LookupXrefEntry(&check, &again);
            if (e == 0 && (again.position != old.position || again.length != old.length))
                e = kErrXrefMismatch;
        }
        if (e != 0) {
            dropNew();
            return e;
        }
    }
    // If the switch fails, the old entry is written again, the callback is called with the pairs
    // exchanged, and the new block is dropped.
    if (WriteXrefEntry(RecordIdNumber(id), &fresh) != 0) {
        SetErrorFlag(f, kErrXrefIo);
        WriteXrefEntry(RecordIdNumber(id), &old);
        if (hadData && update != nullptr) {
            update(id, length, buffer, old.length, oldBuffer);
            CurrentRecordFile = f;
        }
        dropNew();
        return kErrXrefWrite;
    }
    // The old block is freed only after the entry names the new one.
    if (hadData)
        FreeRecordBlock(id, old.position);
    if (oldBuffer != nullptr)
        RecordMemoryHooks.release(oldBuffer);
    return 0;
}

ExecErr XrefMoved(const RecordId *id, uint32_t newPosition, uint16_t length)
{
    RecordFileControl *f = CurrentRecordFile;
    // The whole entry is rebuilt from the id's type and version, with the new position and length.
    XrefEntry entry = {static_cast<uint8_t>(RecordIdType(id)), static_cast<uint16_t>(RecordIdVersion(id)), length,
                       newPosition};
    if (WriteXrefEntry(RecordIdNumber(id), &entry) != 0) {
        SetErrorFlag(f, kErrXrefIo);
        return kErrXrefWrite;
    }
    return 0;
}

ExecErr RewriteRecord(uint8_t fileNumber, RecordId *id, uint16_t length, const void *data)
{
    ExecErr e = SelectForChange(fileNumber);
    if (e != 0)
        return e;
    if (length > kMaxRecordData)
        return kErrDataTooLong;
    XrefEntry entry;
    e = LookupXrefEntry(id, &entry);
    if (e != 0)
        return e;
    // RewriteBlock works on the block the entry names and reports each move to XrefMoved.
    return RewriteBlock(id, entry.position, XrefMoved, data, length);
}

ExecErr DeleteRecord(uint8_t fileNumber, const RecordId *id, int keepVersion)
{
    ExecErr e = SelectForChange(fileNumber);
    if (e != 0)
        return e;
    RecordFileControl *f = CurrentRecordFile;
    // Only an exact version deletes, so a stale id cannot remove a record that was reused.
    if (RecordIdVersion(id) == kAnyVersion)
        return kErrDeletedRecord;
    RecordId exact = *id;
    XrefEntry entry;
    e = LookupXrefEntry(&exact, &entry);
    if (e != 0)
        return e;
    const uint32_t i = RecordIdNumber(&exact);
    // The freed entry links to the first free one.  A first-free field of 0
    // or of N and more names no entry (another writer, or a damaged file
    // that still opened, may have left it so): the entry then ends the list
    // with 0xFFFFFFFF, since a link of 0 or above N would not read as free.
    const uint32_t next = f->firstFree > 0 && f->firstFree < f->xrefCount ? f->firstFree : 0xFFFFFFFFu;
    // With keepVersion the stored version is lowered by one so that the next AddRecord's increment
    // gives the same version. For example, version 7 is stored as 6 and comes back as 7.
    XrefEntry freed = {0xFF, static_cast<uint16_t>(keepVersion ? entry.version - 1 : entry.version), 0, next};
    if (WriteXrefEntry(i, &freed) != 0) {
        SetErrorFlag(f, kErrXrefIo);
        return kErrXrefDelete;
    }
    // The freed entry goes to the front of the free chain, so the next AddRecord reuses it first.
    f->firstFree = i;
    f->workFlags |= kWorkControlChange;
    if (f->liveRecords > 0)
        --f->liveRecords;
    // The entry is freed before its block. Records of no data, or without a position, have no
    // block to free.
    if (entry.length != 0 && entry.position != 0)
        return FreeRecordBlock(&exact, entry.position);
    return 0;
}

ExecErr XrefRelocated(const RecordId *id, uint32_t oldPosition, uint32_t newPosition, uint16_t length)
{
    RecordFileControl *f = CurrentRecordFile;
    const uint32_t i = RecordIdNumber(id);
    XrefEntry entry;
    // The same checks as LookupXrefEntry are applied, plus the entry must name exactly oldPosition
    // and length. Any mismatch is blamed on the tables and nothing is written.
    bool named = i < f->xrefCount && ReadXrefEntry(i, &entry) == 0;
    if (named) {
        const unsigned version = RecordIdVersion(id);
        named = entry.type == RecordIdType(id) && (version == kAnyVersion || version == entry.version) &&
                (!XrefEntryIsFree(f, entry) || LoadLe32(id->bytes) == 0) && entry.position == oldPosition &&
                entry.length == length;
    }
    if (!named) {
        SetErrorFlag(f, kErrTables);
        return kErrNotNamed;
    }
    entry.position = newPosition;
    if (WriteXrefEntry(i, &entry) != 0) {
        SetErrorFlag(f, kErrXrefIo);
        return kErrXrefWrite;
    }
    return 0;
}
