// The field item of a display format: the occurrences of one field with
// prefix, separators, suffix, empty text, count, alignment and blank fill.
#include "lab/dispfmt.h"

#include "common/internal_text.h"
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "lab/dispfmt_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// kBlank pads unflagged items and right-aligned number types, and opens the numbered-prefix
// pattern; kFillChar pads right-aligned values of every other type.
constexpr char kBlank = 0x20;
constexpr char kFillChar = 0x21;

// Writing inside an item: positions are offsets from the item's start, so
// that a limit before the start (an item of width 0) needs no pointer
// outside the buffer.
struct ItemWriter {
    char *base;
    ptrdiff_t pos = 0;

    char *At() const { return base + pos; }
    // Room up to and including position last (never negative).
    size_t Room(ptrdiff_t last) const { return last >= pos ? static_cast<size_t>(last - pos + 1) : 0; }
    // Nothing is written when last is before pos, as with width 0 where last is -1; otherwise the
    // terminator may land at last + 1.
    void Copy(const char *text, ptrdiff_t last)
    {
        if (text == nullptr || last < pos)
            return;
        size_t n = dispfmt::FitBytes(text, Room(last));
        memcpy(At(), text, n);
        pos += static_cast<ptrdiff_t>(n);
        *At() = 0;
    }
    void Fill(char c, ptrdiff_t last)
    {
        while (pos <= last)
            base[pos++] = c;
        base[pos] = 0;
    }
};

bool IsLink(int t) { return t >= 0 && (t & 0x7FFF) == static_cast<int>(kLinkFieldType); }
bool IsSub(int t) { return t >= 0 && IsSubRecordType(static_cast<unsigned>(t)); }

// Right-aligned values of these types are padded with kBlank instead of kFillChar.
bool IsNumberType(int t)
{
    switch (t) {
    case 0x0302:
    case 0x0402:
    case 0x0504:
    case 0x0604:
    case 0x0704:
        return true;
    default:
        return false;
    }
}

// The text of a link or sub-record occurrence: a new buffer, or null with
// the result 91 (only for a single shown occurrence) or another code.
int LinkedText(LabRec *rec, const FieldItem *item, int t, unsigned i, unsigned shown, char **out)
{
    *out = nullptr;
    LabRec other;
    bool ok;
    if (IsLink(t)) {
        const unsigned char *v = FieldValuePtr(rec, item->field, i);
        if (v == nullptr) {
            ok = false;
        } else {
            RecordId id;
            memcpy(id.bytes, v, sizeof id.bytes);
            // 0x81FF keeps bit 15 and the low 9 bits, so 0x05FC matches 508 while a group number
            // never does; the linked record is then not loaded.
            if ((item->format & 0x81FF) == kFormatRecordId) {
                char internal[2 * kRecordIdTextSize + 1];
                Latin2StringToInternal(RecordIdText(&id), internal);
                *out = dispfmt::CopyText(internal);
                return 0;
            }
            ok = LoadLabRecord(&other, &id) == 0;
        }
    } else {
        ok = ExtractSubRecord(rec, item->field, i, &other) == 1;
    }
    // A record that cannot be loaded or extracted shows the unreadable text and does not fail the
    // item.
    if (!ok) {
        FreeLabRec(&other);
        *out = FixedTextCopy(kUnreadableText);
        return 0;
    }
    char *t2 = nullptr;
    int r = AliasEval(&other, &t2, static_cast<uint16_t>(item->format));
    FreeLabRec(&other);
    // An empty sub-format makes the whole item empty (91) only when it is the single occurrence to
    // show; among several it becomes the empty-slice marker.
    if (r == 91) {
        free(t2);
        if (shown == 1)
            return 91;
        *out = FixedTextCopy(kEmptySliceMarker);
        return 0;
    }
    if (r != 0) {
        free(t2);
        return r;
    }
    *out = t2;
    return 0;
}

} // namespace

int FormatFieldItem(LabRec *rec, const FieldItem *item, char **pos, char *end)
{
    ItemWriter w{*pos};
    const ptrdiff_t endOff = end - *pos;
    const int f = item->field;
    const int t = FieldType(rec, f);
    const ptrdiff_t width = item->width;
    // limit is the item's last position, never after end; width 0 gives -1 and nothing is written.
    // limit2 lets the suffix pass the width: width 10, suffix 3 and end 50 ahead give 9 and 12.
    const ptrdiff_t limit = width - 1 < endOff ? width - 1 : endOff;
    const ptrdiff_t suffixLen = item->suffix ? static_cast<ptrdiff_t>(strlen(item->suffix)) : 0;
    const ptrdiff_t limit2 = limit + suffixLen < endOff ? limit + suffixLen : endOff;
    const unsigned n = OccurrenceCount(rec, f);
    const bool mandatory = (item->flags & kItemMandatory) != 0;
    // shape is the flags without kItemMandatory; fill and right alignment test it for exact
    // values.
    const uint16_t shape = item->flags & ~kItemMandatory;

    // The prefix: "  " 03 33 stands for the field number and 03 33.
    char numbered[24];
    const char *prefix = item->prefix;
    if (prefix && prefix[0] == kBlank && prefix[1] == kBlank && prefix[2] == 0x03 && prefix[3] == 0x33) {
        IntToText(f, numbered);
        strcat(numbered, "\x03\x33");
        prefix = numbered;
    }

    bool empty = true;
    if (item->flags & kItemCount) {
        if (n == 0 && mandatory)
            return 91;
        w.Copy(prefix, limit);
        unsigned char v[2];
        StoreLe16(v, static_cast<uint16_t>(n));
        // size covers the positions through limit and one byte more.
        ptrdiff_t size = limit + 2 - w.pos;
        if (size > 0)
            w.pos += ValueText(v, 0x0402, nullptr, w.At(), static_cast<int>(size));
        empty = false;
    } else if (n == 0) {
        if (mandatory)
            return 91;
        w.Copy(item->empty, limit);
    } else {
        unsigned k = item->maxOccurrences == 0 ? 1 : item->maxOccurrences;
        if (n < k)
            k = n;
        // An occurrence starts only while pos is below the limit: the
        // item's last position alone never takes a separator or a value,
        // and an item of width 1 shows no occurrence.
        for (unsigned i = 1; i <= k && w.pos < limit; ++i) {
            // SeparatorCount, raised by items carrying kItemSeparatorCount, puts a separator
            // before the first occurrence too when it equals 1.
            if (i > 1 || SeparatorCount == 1)
                w.Copy(item->separator, limit);
            if (IsLink(t) || IsSub(t)) {
                char *text = nullptr;
                int r = LinkedText(rec, item, t, i - 1, k, &text);
                // A failure returns with *pos after what was written so far.
                if (r != 0) {
                    *pos = w.At();
                    return r;
                }
                // The prefix follows any separator and is written once, before the first
                // occurrence.
                if (i == 1)
                    w.Copy(prefix, limit);
                w.Copy(text, limit);
                free(text);
                empty = false;
                continue;
            }
            const unsigned char *v = FieldValuePtr(rec, f, i - 1);
            if (i == 1)
                w.Copy(prefix, limit);
            // An occurrence counts as shown even when its value is missing or there is no room for
            // it.
            empty = false;
            ptrdiff_t size = limit + 2 - w.pos;
            if (v == nullptr || size <= 0)
                continue;
            int m = ValueText(v, t & 0x7FFF, nullptr, w.At(), static_cast<int>(size));
            if (m < 0)
                m = 0;
            if (item->mask && *item->mask) {
                int used = InsertMaskLiterals(w.At(), item->mask, w.base + limit);
                ptrdiff_t stop = limit + 1 - w.pos;
                // The advance is clamped so pos never passes limit + 1.
                w.pos += used < stop ? used : stop;
                *w.At() = 0;
            } else if (k == 1 && shape == kItemRightAlign && m < width) {
                ptrdiff_t gap = width - m;
                ptrdiff_t room = limit + 1 - w.pos - m;
                if (gap > room)
                    gap = room > 0 ? room : 0;
                memmove(w.At() + gap, w.At(), static_cast<size_t>(m));
                memset(w.At(), IsNumberType(t & 0x7FFF) ? kBlank : kFillChar, static_cast<size_t>(gap));
                w.pos += gap + m;
                *w.At() = 0;
            } else {
                w.pos += m;
            }
        }
    }
    // Unflagged items are padded to their width, and empty ones over the suffix room as well.
    if (shape == 0)
        w.Fill(kBlank, limit);
    if (empty) {
        if (shape == 0)
            w.Fill(kBlank, limit2);
    } else {
        w.Copy(item->suffix, limit2);
    }
    // Raised after the item is written, so only later items see it.
    if (item->flags & kItemSeparatorCount)
        ++SeparatorCount;
    *pos = w.At();
    return 0;
}
