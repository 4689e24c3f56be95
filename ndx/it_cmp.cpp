// Ordering of index keys and entries; child links and fill points of pages.
#include "ndx/it_cmp.h"

#include <cstring>

namespace {

// Returns -1, 0 or 1 without subtracting. Plain int subtraction could overflow: for a = 0 and b =
// 0xFFFFFFFF this gives -1.
inline int Sign32(uint32_t a, uint32_t b)
{
    return (a > b) - (a < b);
}

// Length of a stored key without its record suffix.
inline unsigned BareKeyLength(unsigned keySize, const uint8_t *key)
{
    // A keySize of 0 marks a NUL-terminated text key, whose length counts the NUL. For "ab" the
    // result is 3.
    return keySize ? keySize : static_cast<unsigned>(std::strlen(reinterpret_cast<const char *>(key))) + 1;
}

}  // namespace

int CompareRecordIdBytes(const uint8_t *a, const uint8_t *b)
{
    // The first four bytes are compared as one unsigned number. Bytes 4 and 5 are compared only
    // when those are equal, each as an unsigned byte.
    int r = Sign32(LoadLe32(a), LoadLe32(b));
    if (r)
        return r;
    if (a[4] != b[4])
        return a[4] < b[4] ? -1 : 1;
    return (a[5] > b[5]) - (a[5] < b[5]);
}

int CompareEntryData(const uint8_t *a, const uint8_t *b)
{
    int r = Sign32(LoadLe32(a), LoadLe32(b));
    if (r)
        return r;
    // Bytes 0..3 are already equal here, so memcmp decides on the bytes after them. Because a[3]
    // equals b[3], both sides agree on the 8-byte or 6-byte length.
    return std::memcmp(a, b, a[3] == 0xFF ? 8 : 6);
}

KeyOrder::KeyOrder(const IndexDesc *desc, unsigned mode)
    : desc_(desc), mode_(mode), keySize_(IndexTypeSize(desc->keyType)),
      dataSize_(IndexTypeSize(desc->dataType))
{
    // Sort tables are resolved only for text keys under a table. first_ pairs the default table
    // with the index's table. second_ is resolved only when the mode can reach the second pass.
    if (desc->keyType == KEY_TEXT && desc->sortTable != SORT_TABLE_PLAIN) {
        ResolveCollation(IndexDefaultSortTable, desc->sortTable, &first_);
        if (mode & (CMP_SECOND_PASS | CMP_SUFFIX))
            ResolveCollation(desc->sortTable, desc->sortTable, &second_);
    }
}

int KeyOrder::Texts(const uint8_t *a, const uint8_t *b) const
{
    const int prefix = (mode_ & CMP_PREFIX) != 0;
    if (desc_->sortTable == SORT_TABLE_PLAIN)
        return CollateWith(a, b, Collation(), prefix);
    int r = CollateWith(a, b, first_, prefix);
    // The index's own table is consulted only to break a tie from the first pass, and only when
    // the mode asks for it.
    if (r || !(mode_ & (CMP_SECOND_PASS | CMP_SUFFIX)))
        return r;
    return CollateWith(a, b, second_, prefix);
}

int KeyOrder::OtherKeys(const uint8_t *a, const uint8_t *b) const
{
    int r;
    switch (desc_->keyType) {
    case KEY_I8:
        // Operands of 8 and 16 bits are widened to int, so this difference cannot overflow.
        r = static_cast<int8_t>(a[0]) - static_cast<int8_t>(b[0]);
        break;
    case KEY_U8:
        r = a[0] - b[0];
        break;
    case KEY_I16:
        r = static_cast<int16_t>(LoadLe16(a)) - static_cast<int16_t>(LoadLe16(b));
        break;
    case KEY_U16:
        r = LoadLe16(a) - LoadLe16(b);
        break;
    case KEY_WRAPPED32: {
        // The sign of the difference with 32-bit wrap-around.
        uint32_t diff = LoadLe32(a) - LoadLe32(b);
        // The bit 31 of the wrapped difference gives the order. For a = 1 and b = 0xFFFFFFFF, diff
        // = 2, so a sorts after b.
        r = diff == 0 ? 0 : (diff & 0x80000000u) ? -1 : 1;
        break;
    }
    case KEY_U32:
    case KEY_DAY:
        r = Sign32(LoadLe32(a), LoadLe32(b));
        break;
    case KEY_RECORD_ID:
        r = CompareRecordIdBytes(a, b);
        break;
    case KEY_TEXT:
        r = Texts(a, b);
        break;
    case KEY_UNORDERED32:
    case KEY_UNORDERED64:
        // No order is defined: such a key goes after whatever it meets.
        return 1;
    default:
        // A key type whose high byte is 0x42 is handled as fixed text.
        if ((desc_->keyType & 0xFF00) == 0x4200) {
            // Fixed-size texts compare bytewise over their size.
            r = keySize_ ? std::memcmp(a, b, keySize_)
                         : std::strcmp(reinterpret_cast<const char *>(a),
                                       reinterpret_cast<const char *>(b));
        } else {
            r = 0;
        }
        break;
    }
    // The record suffix follows a text key's NUL (the fixed layout has no
    // room for one).
    if (r || keySize_ || !(desc_->flags & kIndexRecordSuffix) || !(mode_ & CMP_SUFFIX))
        return r;
    // Reached only for variable-length keys with equal text. The six suffix bytes begin right
    // after each key's NUL.
    return CompareRecordIdBytes(a + BareKeyLength(0, a), b + BareKeyLength(0, b));
}

int KeyOrder::EntryData(const uint8_t *data, const uint8_t *ek) const
{
    // The entry's data starts after the key, plus the suffix bytes when a text key carries them.
    unsigned klen = BareKeyLength(keySize_, ek);
    if (!keySize_ && (desc_->flags & kIndexRecordSuffix))
        klen += kRecordSuffixBytes;
    const uint8_t *ed = ek + klen;
    // Both sides as 8 bytes: the data as far as it goes, zeros after it, so
    // a short data type never reads past its entry.
    unsigned elen = dataSize_ ? dataSize_ : 7u + ed[6];
    if (elen > 8)
        elen = 8;
    uint8_t x[8] = {}, y[8] = {};
    std::memcpy(x, data, elen);
    std::memcpy(y, ed, elen);
    return CompareEntryData(x, y);
}

int CompareIndexKeys(const IndexDesc *d, const uint8_t *a, const uint8_t *b, unsigned mode)
{
    // Each call builds a fresh KeyOrder and so resolves the sort tables again. A KeyOrder kept for
    // a whole operation avoids this.
    return KeyOrder(d, mode).Keys(a, b);
}

int CompareIndexEntry(const IndexDesc *d, const uint8_t *key, const uint8_t *data,
                      const uint8_t *page, int i, unsigned mode)
{
    return KeyOrder(d, mode).Entry(key, data, page, i);
}

uint32_t EntryChild(const IndexDesc *d, const uint8_t *page, int i)
{
    // Index -1 stands for the page's leftmost child, p0.
    if (i < 0)
        return PageP0(page);
    if (i >= PageCount(page))
        return 0;
    return EntryChildAt(EntryAt(d, page, i));
}

int PageFillPoint(const IndexDesc *d, const uint8_t *page, int percent, int *split)
{
    const int n = PageCount(page);
    // Used bytes of the area, as a whole percentage that rounds down.
    const int fill = (kPageArea - PageFree(page)) * 100 / kPageArea;
    *split = -1;
    // When percent lies outside 1..99, *split stays -1.
    if (percent < 1 || percent > 99)
        return fill;
    if (d->fixedEntrySize) {
        // This is how many fixed-size entries fit in percent of the area. A split is set only when
        // the page holds more entries than that.
        int at = percent * kPageArea / static_cast<int>(d->fixedEntrySize) / 100;
        if (n > at)
            *split = at;
        return fill;
    }
    for (int i = 0; i < n; i++) {
        // Slot offsets fall as i grows, so kPageArea minus the offset counts the bytes of entries
        // 0..i, and 2 * i adds their slot bytes.
        if ((kPageArea - SlotOffset(page, i) + 2 * i) * 100 / kPageArea > percent) {
            *split = i;
            break;
        }
    }
    return fill;
}

unsigned StoredOrderMode(const IndexDesc *d)
{
    // Suffix indexes order equal keys by their suffix, and unique indexes need no tiebreak. Every
    // other index orders equal keys by their data.
    if (d->flags & kIndexRecordSuffix)
        return CMP_SECOND_PASS | CMP_SUFFIX;
    if (d->flags & kIndexUnique)
        return CMP_SECOND_PASS;
    return CMP_SECOND_PASS | CMP_DATA;
}
