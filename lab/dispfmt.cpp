// Display formats: evaluation with its nesting limit, the interpreter of a
// format's items, the main-field text and the two wrappers.
#include "lab/dispfmt.h"

#include "common/internal_text.h"
#include "common/marcconv.h"
#include "lab/dispfmt_util.h"
#include "lab/keyext.h"
#include "lab/ruletext.h"

#include <cstdlib>
#include <cstring>

// Raised by each AliasEval and lowered again before it returns, so it is 0 whenever no evaluation
// is running.
int32_t FormatDepth = 0;
// Reset to 0 on every return of InterpretFormat that follows its item loop.
int32_t SeparatorCount = 0;

namespace {

// Latin-2 wording of the fixed texts; the lengths are what callers rely on.
const char *const kFixedLatin2[] = {
    "*mélységhatár*", // 14
    "*fix szöveg!*",  // 13
    "*más osz.*",     // 10
    "*olvashatatlan*", // 15
    "[---]",          // 5
    "???",            // 3
};

// Converts the six Latin-2 texts to the internal encoding once; each converted text has 40 bytes
// of room.
struct FixedTexts {
    char text[6][40];
    FixedTexts()
    {
        for (int i = 0; i < 6; ++i)
            Latin2StringToInternal(kFixedLatin2[i], text[i]);
    }
};

// Bit 15 of the type is masked off before the comparison; a negative type is never a link.
bool IsLinkType(int t) { return t >= 0 && (t & 0x7FFF) == static_cast<int>(kLinkFieldType); }

} // namespace

const char *FixedText(FixedTextId id)
{
    // Being a function-local static, the conversion runs on the first call only.
    static const FixedTexts texts;
    unsigned i = static_cast<unsigned>(id);
    // Any id outside 0..5 gets the text at kEmptySliceMarker instead.
    return i < 6 ? texts.text[i] : texts.text[kEmptySliceMarker];
}

char *FixedTextCopy(FixedTextId id) { return dispfmt::CopyText(FixedText(id)); }

bool ReadFieldItem(DescRef ref, FieldItem *out)
{
    // Returns false, leaving *out untouched, when out is null or the description is shorter than
    // one field item; fields go into a local copy first.
    if (out == nullptr || !ref.Covers(0, kFieldItemSize))
        return false;
    FieldItem it;
    it.field = *ref.U8(0);
    it.width = *ref.U16(1);
    it.flags = *ref.U16(3);
    it.prefix = ref.Slot(5).TextPtr();
    it.suffix = ref.Slot(9).TextPtr();
    it.empty = ref.Slot(13).TextPtr();
    it.maxOccurrences = *ref.U8(17);
    it.separator = ref.Slot(18).TextPtr();
    it.mask = ref.Slot(22).TextPtr();
    it.format = *ref.I16(22);
    *out = it;
    return true;
}

bool ReadFormat(int n, FormatView *out)
{
    if (!CurrentDbDesc)
        return false;
    // Only the low 9 bits select the format, so the group flag and bits 9 to 14 are ignored;
    // 0x0205 reads format 5.
    DescRef f = CurrentDbDesc.DisplayFormat(static_cast<uint32_t>(n) & 0x1FF);
    if (!f.Covers(0, 6))
        return false;
    out->cls = *f.I16(0);
    out->limit = *f.U16(2);
    out->maxItems = *f.U8(4);
    out->count = *f.U8(5);
    out->ref = f;
    return true;
}

// A group holds a count, then 4-byte pairs of class and format; the first pair whose class equals
// cls decides. Pairs (3,17),(5,40) with cls 5 give 40. No description, no count, a cut-off pair or
// no match gives the main-field format.
int GroupFormat(int n, int cls)
{
    if (!CurrentDbDesc)
        return kFormatMainField;
    DescRef g = CurrentDbDesc.FormatGroup(static_cast<uint32_t>(n) & 0x7FFF);
    std::optional<uint16_t> count = g.U16(0);
    if (!count)
        return kFormatMainField;
    for (uint32_t i = 0; i < *count; ++i) {
        std::optional<int16_t> c = g.I16(2 + 4 * i), f = g.I16(4 + 4 * i);
        if (!c || !f)
            break;
        if (*c == cls)
            return static_cast<uint16_t>(*f);
    }
    return kFormatMainField;
}

int AliasEval(LabRec *rec, char **text, int format)
{
    *text = nullptr;
    // Depth rises before the check, so formats that name each other end in the depth-limit text
    // with result 0 instead of recursing without end.
    ++FormatDepth;
    int r = 0;
    if (FormatDepth > kFormatMaxDepth)
        *text = FixedTextCopy(kDepthLimitText);
    else if (format & 0x8000)
        r = InterpretFormat(rec, text, GroupFormat(format, LabRecClass(rec)));
    else if ((format & 0xFFFF) == kFormatFixedText)
        *text = FixedTextCopy(kFixedFormatText);
    else
        r = InterpretFormat(rec, text, format);
    --FormatDepth;
    return r;
}

namespace {

// Runs a kind-3 item: the item over every link and sub-record field that
// the record holds.  *counts says whether the item counts.
int LinkFieldsItem(LabRec *rec, const FieldItem *item, char **pos, char *end, bool *counts)
{
    // The item is copied so that only the copy's field changes on each pass.
    FieldItem copy = *item;
    int r = 0;
    // With no matching field that has occurrences, nothing is written and r stays 0, so the item
    // still counts.
    bool any = false;
    RecTypeDesc desc = rec->desc;
    if (desc) {
        int first = RecTypeFirstField(desc), n = RecTypeFieldCount(desc);
        // Fields stop at 255 because the field number is stored in a byte.
        for (int f = first; f < first + n && f < 256; ++f) {
            int t = FieldTypeOf(desc, f);
            if (!(IsLinkType(t) || (t >= 0 && IsSubRecordType(static_cast<unsigned>(t)))))
                continue;
            if (OccurrenceCount(rec, f) == 0)
                continue;
            any = true;
            copy.field = static_cast<uint8_t>(f);
            r = FormatFieldItem(rec, &copy, pos, end);
            // A result of 91 does not stop the loop; any other nonzero result ends it.
            if (r != 0 && r != 91)
                break;
        }
    }
    *counts = !any || r == 0;
    return r;
}

} // namespace

int InterpretFormat(LabRec *rec, char **text, int n)
{
    *text = nullptr;
    // Masking keeps the group bit and the 9-bit number, so only a plain main-field number takes
    // this path; it needs no format description.
    if ((n & 0x81FF) == kFormatMainField) {
        int r = MainFieldText(rec, text, 0);
        if (*text)
            StripFilingMarkers(*text);
        return r;
    }
    FormatView fmt;
    // A negative class fits every record; otherwise it is compared with the low byte of the
    // record's class.
    if (!ReadFormat(n, &fmt) || (fmt.cls >= 0 && fmt.cls != (LabRecClass(rec) & 0xFF))) {
        *text = FixedTextCopy(kWrongClassText);
        return 0;
    }
    // end sits at the limit, leaving three zeroed bytes behind it.
    size_t size = static_cast<size_t>(fmt.limit) + 3;
    char *buf = static_cast<char *>(calloc(size, 1));
    if (buf == nullptr)
        return 8;
    *text = buf;
    char *pos = buf;
    char *end = buf + fmt.limit;
    SeparatorCount = 0;
    unsigned produced = 0;
    // Reading stops once maxItems items have counted; an item whose kind cannot be read is skipped
    // and does not count.
    for (unsigned i = 0; i < fmt.count && produced < fmt.maxItems; ++i) {
        DescRef item = fmt.Item(i);
        std::optional<uint16_t> kind = item.U16(0);
        if (!kind)
            continue;
        int r = 0;
        bool counts = true;
        switch (*kind) {
        // A literal text item always counts, so a format holding one never returns 91 here.
        case 0:
            dispfmt::CopyBounded(&pos, item.Slot(2).TextPtr(), end);
            break;
        case 1:
        case 3: {
            FieldItem fi;
            if (!ReadFieldItem(item.At(2), &fi)) {
                counts = false;
                break;
            }
            if (*kind == 1) {
                r = FormatFieldItem(rec, &fi, &pos, end);
                counts = r == 0;
            } else {
                r = LinkFieldsItem(rec, &fi, &pos, end, &counts);
            }
            break;
        }
        case 2: {
            std::optional<int16_t> f = item.I16(2);
            if (!f) {
                counts = false;
                break;
            }
            char *t = nullptr;
            r = AliasEval(rec, &t, static_cast<uint16_t>(*f));
            dispfmt::CopyBounded(&pos, t, end);
            free(t);
            counts = r == 0;
            break;
        }
        default:
            break;
        }
        // An error other than 91 returns at once; the partly filled buffer stays in *text for the
        // caller to free.
        if (r != 0 && r != 91) {
            SeparatorCount = 0;
            return r;
        }
        if (counts)
            ++produced;
    }
    SeparatorCount = 0;
    dispfmt::DropLoneEscape(buf);
    // 91 when no item counted; the buffer is still handed back in *text.
    if (produced == 0)
        return 91;
    StripFilingMarkers(buf);
    return 0;
}

int MainFieldText(LabRec *rec, char **text, int depth)
{
    *text = nullptr;
    // depth counts link hops only; a sub-record is followed at the same depth, and a third hop
    // gives 91.
    if (depth >= 3 || rec == nullptr || !rec->desc)
        return 91;
    int f = -1;
    // Up to three main-field candidates; 255 ends the list early, and the first candidate with an
    // occurrence is used.
    for (int i = 0; i < 3; ++i) {
        int m = RecTypeMainField(rec->desc, i);
        if (m == 255)
            break;
        if (OccurrenceCount(rec, m) > 0) {
            f = m;
            break;
        }
    }
    if (f < 0)
        return 91;
    int t = FieldType(rec, f);
    if (IsLinkType(t) || (t >= 0 && IsSubRecordType(static_cast<unsigned>(t)))) {
        LabRec other;
        bool ok;
        if (IsLinkType(t)) {
            RecordId id;
            const unsigned char *v = FieldValuePtr(rec, f, 0);
            ok = v != nullptr;
            if (ok) {
                // The first 6 bytes of a link value are the linked record's id.
                memcpy(id.bytes, v, 6);
                ok = LoadLabRecord(&other, &id) == 0;
            }
        } else {
            ok = ExtractSubRecord(rec, f, 0, &other) == 1;
        }
        // A link or sub-record that cannot be read gives the unreadable text and result 0.
        if (!ok) {
            FreeLabRec(&other);
            *text = FixedTextCopy(kUnreadableText);
            return 0;
        }
        int r = MainFieldText(&other, text, IsLinkType(t) ? depth + 1 : depth);
        FreeLabRec(&other);
        return r;
    }
    // A text is read within its occurrence's bytes, which also give the
    // buffer's size.
    unsigned len = 0;
    const unsigned char *v;
    // A value that is not text is written into 30 bytes; a text gets its occurrence length plus
    // one for the terminator.
    size_t size = 30;
    bool isText = t >= 0 && (t & 0x7FFF) == static_cast<int>(kTextFieldType);
    if (isText) {
        v = OccurrenceData(rec, f, 0, &len);
        size = static_cast<size_t>(len) + 1;
    } else {
        v = FieldValuePtr(rec, f, 0);
    }
    char *buf = static_cast<char *>(calloc(size, 1));
    if (buf == nullptr)
        return 8;
    if (v != nullptr && isText)
        ValueTextWithin(v, len, t & 0x7FFF, nullptr, buf, static_cast<int>(size));
    else if (v != nullptr)
        ValueText(v, t & 0x7FFF, nullptr, buf, static_cast<int>(size));
    *text = buf;
    return 0;
}

// The block has a 22-byte header with the record's id at offset 16, then the terminated text from
// offset 22.
int FormatTextBlock(LabRec *rec, void **block, int format, const RecordId *ruleId)
{
    *block = nullptr;
    char *t = nullptr;
    int r;
    if (format == kFormatDerivedText)
        r = DerivedText(rec, ruleId, &t);
    else
        r = AliasEval(rec, &t, format & ~0x7E00);
    if (r != 0 && r != 91) {
        free(t);
        return r;
    }
    // A missing or empty text becomes the empty-slice text, so the block always holds some text.
    if (t == nullptr || *t == 0) {
        free(t);
        t = FixedTextCopy(kEmptySliceMarker);
        if (t == nullptr)
            return 8;
    }
    size_t len = strlen(t);
    unsigned char *b = static_cast<unsigned char *>(LabAllocLike(22 + len + 1, nullptr));
    if (b == nullptr) {
        free(t);
        return 8;
    }
    memcpy(b + 22, t, len + 1);
    CopyRecordId(LabRecRecordId(rec), reinterpret_cast<RecordId *>(b + 16));
    free(t);
    *block = b;
    return 0;
}

char *LinkKeyText(const RecordId *id, int format)
{
    // The fixed-text format is checked first, so it is answered even when id is null.
    if ((format & 0x81FF) == kFormatFixedText)
        return FixedTextCopy(kFixedFormatText);
    if (id == nullptr)
        return FixedTextCopy(kUnreadableText);
    RecordId copy;
    CopyRecordId(id, &copy);
    LabRec rec;
    if (LoadLabRecord(&rec, &copy) != 0) {
        FreeLabRec(&rec);
        return FixedTextCopy(kUnreadableText);
    }
    char *t = nullptr;
    int r = AliasEval(&rec, &t, format & ~0x7E00);
    FreeLabRec(&rec);
    // The caller frees the returned text; null comes back only for an error other than 91.
    if (r == 0)
        return t;
    free(t);
    return r == 91 ? FixedTextCopy(kEmptySliceMarker) : nullptr;
}
