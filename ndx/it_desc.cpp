// Index descriptors: sizes from the type words, the stored forms of the
// persistent part and of a catalogue entry's data, and the cursor reset.
#include <cstring>

#include "ndx/index.h"
#include "ndx/it_page.h"

// Derives an index's entry and field sizes from its key and data type words, and converts a
// descriptor to and from fixed byte layouts: the persistent part in bytes 0 to 24, and a catalogue
// entry that adds depth at 28 and fixed entry size at 32. ResetIndexCursor clears a descriptor's
// cursor levels and, for a multi-valued index, also those of OverflowListIndex, the descriptor
// this file resets alongside it.
IndexDesc OverflowListIndex;

int IndexFixedEntrySize(const IndexDesc *desc)
{
    const int k = IndexTypeSize(desc->keyType);
    const int d = IndexTypeSize(desc->dataType);
    // A type size of 0 on either side means a variable layout, which has no fixed entry size.
    if (k == 0 || d == 0)
        return 0;
    // Example: key size 4 and data size 8 give 3 + 4 + 8 = 15.
    return 3 + k + d;
}

int IndexKeyLength(const IndexDesc *desc, const uint8_t *key, int limit)
{
    const int size = IndexTypeSize(desc->keyType);
    if (size != 0)
        return size <= limit ? size : -1;
    // A variable key runs through its terminating zero, which is counted ("ab" then 0 gives 3),
    // plus kRecordSuffixBytes in a suffix index; -1 when no zero lies within limit or the total
    // exceeds it.
    const void *nul = std::memchr(key, 0, limit > 0 ? static_cast<size_t>(limit) : 0);
    if (nul == nullptr)
        return -1;
    int len = static_cast<int>(static_cast<const uint8_t *>(nul) - key) + 1;
    if (desc->flags & kIndexRecordSuffix)
        len += kRecordSuffixBytes;
    return len <= limit ? len : -1;
}

int IndexDataLength(const IndexDesc *desc, const uint8_t *data, int limit)
{
    const int size = IndexTypeSize(desc->dataType);
    if (size != 0)
        return size <= limit ? size : -1;
    if (limit < 7)
        return -1;
    // Byte 6 of variable data holds the length after a 7-byte head: data[6] = 5 gives 12.
    const int len = 7 + data[6];
    return len <= limit ? len : -1;
}

void StoreIndexDescBytes(const IndexDesc *desc, uint8_t *out)
{
    StoreLe16(out, static_cast<uint16_t>(desc->id));
    out[2] = desc->flags;
    StoreLe16(out + 3, desc->keyType);
    StoreLe16(out + 5, desc->dataType);
    StoreLe16(out + 7, desc->word);
    // Bytes 9 and 10 are written as zero, and LoadIndexDescBytes never reads them.
    out[9] = 0;
    out[10] = 0;
    StoreLe16(out + 11, desc->sortTable);
    StoreLe16(out + 13, desc->displayFormat);
    StoreLe24(out + 15, desc->root);
    StoreLe32(out + 18, desc->entryCount);
    StoreLe16(out + 22, static_cast<uint16_t>(desc->setNumber));
    out[24] = desc->state;
}

void LoadIndexDescBytes(const uint8_t *in, IndexDesc *desc)
{
    desc->id = static_cast<int16_t>(LoadLe16(in));
    desc->flags = in[2];
    desc->keyType = LoadLe16(in + 3);
    desc->dataType = LoadLe16(in + 5);
    desc->word = LoadLe16(in + 7);
    desc->sortTable = LoadLe16(in + 11);
    desc->displayFormat = LoadLe16(in + 13);
    desc->root = LoadLe24(in + 15);
    desc->entryCount = LoadLe32(in + 18);
    desc->setNumber = static_cast<int16_t>(LoadLe16(in + 22));
    desc->state = in[24];
}

void StoreCatalogueData(const IndexDesc *desc, uint8_t *out)
{
    // Zero-filling first leaves bytes 25 to 27 and any bytes past 35 zero.
    std::memset(out, 0, kCatalogueDataBytes);
    StoreIndexDescBytes(desc, out);
    StoreLe32(out + 28, desc->depth);
    StoreLe32(out + 32, desc->fixedEntrySize);
}

void LoadCatalogueData(const uint8_t *in, IndexDesc *desc)
{
    LoadIndexDescBytes(in, desc);
    desc->depth = LoadLe32(in + 28);
    desc->fixedEntrySize = LoadLe32(in + 32);
}

int IndexDescSizesSane(const IndexDesc *desc)
{
    const int k = IndexTypeSize(desc->keyType);
    const int d = IndexTypeSize(desc->dataType);
    if (k > kMaxKeyBytes || d > kMaxDataBytes)
        return 0;
    // A fixed entry (3 + key + data) is then at most 171 bytes.
    return 1;
}

void ResetCursorOnly(IndexDesc *desc)
{
    desc->depth = 0;
    desc->fixedEntrySize = static_cast<uint32_t>(IndexFixedEntrySize(desc));
    for (int i = 0; i < kCursorLevels; ++i) {
        CursorLevel &l = desc->levels[i];
        l.page = 0;
        // Only level 0 starts with one slot and an estimate of 1; every level's position becomes
        // -1.
        l.slots = i == 0 ? 1 : 0;
        l.position = -1;
        l.flags = 0;
        l.estimate = i == 0 ? 1 : 0;
    }
}

void ResetIndexCursor(IndexDesc *desc)
{
    ResetCursorOnly(desc);
    // The pointer test keeps a reset of OverflowListIndex itself from resetting it twice.
    if ((desc->flags & kIndexMultiValued) && desc != &OverflowListIndex)
        ResetCursorOnly(&OverflowListIndex);
}
