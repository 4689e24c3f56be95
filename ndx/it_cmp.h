// Ordering of index keys and entries, and two page services that the insert
// and delete code share: the child link of an entry and the fill point of a
// page.
//
// Usage
// -----
//   int r = CompareIndexKeys(desc, a, b, CMP_SECOND_PASS);   // sign counts
//   KeyOrder order(desc, mode);        // once per operation: resolves the
//   r = order.Keys(a, b);              // sort tables a single time
//   r = order.Entry(key, data, page, i);
// A KeyOrder holds views of the description's sort tables and lives for one
// operation only.  Keys passed in are stored keys or keys passed through
// PrepareIndexKey: text keys are terminated.
#ifndef ZX_NDX_IT_CMP_H
#define ZX_NDX_IT_CMP_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_collate.h"

// CompareMode bits.
enum : unsigned {
    CMP_SUFFIX = 0x02,       // order equal keys by their record suffix (flag 4)
    CMP_DATA = 0x04,         // order equal keys by the data
    CMP_DATA_AFTER = 0x08,   // the same, as asked by a find with data
    CMP_MEMBER = 0x10,       // search: the data must be a member of the list
    CMP_SECOND_PASS = 0x20,  // second collation pass with the index's table
    CMP_PREFIX = 0x40        // the searched text is a prefix
};

// Key types with an order of their own.
enum : uint16_t {
    KEY_I8 = 0x0101,
    KEY_U8 = 0x0201,
    KEY_I16 = 0x0302,
    KEY_U16 = 0x0402,
    KEY_WRAPPED32 = 0x0504,
    KEY_U32 = 0x0604,
    KEY_UNORDERED32 = 0x0704,
    KEY_UNORDERED64 = 0x0808,
    KEY_DAY = 0x0904,
    KEY_RECORD_ID = 0x0A06,
    KEY_TEXT = 0x4100
};

// Order of two 6-byte record identifiers: bytes 0..3 as one unsigned
// little-endian number, then byte 4, then byte 5.
int CompareRecordIdBytes(const uint8_t *a, const uint8_t *b);

// Order of two data values after equal keys: bytes 0..3 as an unsigned
// little-endian number, then bytewise over 8 bytes when byte 3 of a is 0xFF
// (a list reference) and over 6 bytes otherwise.  a and b hold 8 bytes.
int CompareEntryData(const uint8_t *a, const uint8_t *b);

// The comparison of one operation: descriptor, mode and resolved collations.
class KeyOrder {
public:
    KeyOrder(const IndexDesc *desc, unsigned mode);
    int Keys(const uint8_t *a, const uint8_t *b) const;
    // (key, data) against entry i of page; data holds an IndexData.
    int Entry(const uint8_t *key, const uint8_t *data, const uint8_t *page, int i) const;
    unsigned Mode() const { return mode_; }

private:
    int Texts(const uint8_t *a, const uint8_t *b) const;
    int OtherKeys(const uint8_t *a, const uint8_t *b) const;
    int EntryData(const uint8_t *data, const uint8_t *ek) const;
    const IndexDesc *desc_;
    unsigned mode_;
    unsigned keySize_;   // 0: text key
    unsigned dataSize_;  // 0: variable data
    Collation first_, second_;
};

// The order in which an insert keeps the entries of an index, as a compare
// mode: by key and suffix, by key in a unique index, by key and data
// otherwise.  Walks check their steps in the same order.
unsigned StoredOrderMode(const IndexDesc *d);

int CompareIndexKeys(const IndexDesc *d, const uint8_t *a, const uint8_t *b, unsigned mode);
// Compares (key, data) with entry i of page (0-based).  data holds at least
// the index's data length (an IndexData buffer).
int CompareIndexEntry(const IndexDesc *d, const uint8_t *key, const uint8_t *data,
                      const uint8_t *page, int i, unsigned mode);

// The common cases inline: the binary searches call these for every step.
inline int KeyOrder::Keys(const uint8_t *a, const uint8_t *b) const
{
    switch (desc_->keyType) {
    case KEY_U32:
    case KEY_DAY: {
        const uint32_t x = LoadLe32(a), y = LoadLe32(b);
        return (x > y) - (x < y);
    }
    case KEY_I16:
        return static_cast<int16_t>(LoadLe16(a)) - static_cast<int16_t>(LoadLe16(b));
    case KEY_TEXT:
        if (!(desc_->flags & kIndexRecordSuffix) && desc_->sortTable == SORT_TABLE_PLAIN)
            return CollateWith(a, b, Collation(), (mode_ & CMP_PREFIX) != 0);
        return OtherKeys(a, b);
    default:
        return OtherKeys(a, b);
    }
}

inline int KeyOrder::Entry(const uint8_t *key, const uint8_t *data, const uint8_t *page, int i) const
{
    const uint8_t *entry = desc_->fixedEntrySize
                               ? PageArea(page) + static_cast<uint32_t>(i) * desc_->fixedEntrySize
                               : PageArea(page) + SlotOffset(page, i);
    const int r = Keys(key, entry + 3);
    if (r || !(mode_ & (CMP_DATA | CMP_DATA_AFTER)))
        return r;
    return EntryData(data, entry + 3);
}

// Start of entry i in a page (no range check).
inline const uint8_t *EntryAt(const IndexDesc *d, const uint8_t *page, int i)
{
    return d->fixedEntrySize ? PageArea(page) + static_cast<uint32_t>(i) * d->fixedEntrySize
                             : PageArea(page) + SlotOffset(page, i);
}
inline uint8_t *EntryAt(const IndexDesc *d, uint8_t *page, int i)
{
    return const_cast<uint8_t *>(EntryAt(d, static_cast<const uint8_t *>(page), i));
}

// Child page of entry i; p0 for i below 0, 0 for i at or past the count.
uint32_t EntryChild(const IndexDesc *d, const uint8_t *page, int i);

// Fill percentage of page; *split gets the first entry whose cumulative fill
// is above percent (-1 when none is, or percent is outside 1..99).
int PageFillPoint(const IndexDesc *d, const uint8_t *page, int percent, int *split);

#endif
