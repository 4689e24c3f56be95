// Finding fields, their occurrences and elements in a record image.
#include "lab/labbody.h"
#include "lab/labrec.h"

#include "common/strutil.h"

using labbody::Layout;
using labbody::ReadLayout;
using labbody::StoredOffset;

namespace {

const char kModule[] = "lg_off";

struct FieldPlace {
    Layout l;
    int type = -1;
    int position = -1;
    unsigned offset = kNoOffset;
};

// Count of a repeatable field and the offset behind it; false when it does
// not lie within the data.
bool ReadCount(const FieldPlace &p, unsigned *count, unsigned *after)
{
    unsigned o = p.offset;
    if (o + 1 > p.l.d)
        return false;
    unsigned n = p.l.body[o];
    if (n != 0) {
        *count = n;
        *after = o + 1;
        return true;
    }
    if (o + 3 > p.l.d)
        return false;
    *count = LoadLe16(p.l.body + o + 1);
    *after = o + 3;
    return true;
}

// Position of field f in the list (a field is found at its first position).
int PositionOf(const Layout &l, int f)
{
    const unsigned char *numbers = l.body + l.numbers;
    for (unsigned i = 0; i < l.n; ++i)
        if (numbers[i] == f)
            return static_cast<int>(i);
    return -1;
}

// OffsetsReadable for a record that cannot carry them: the break trace.
[[gnu::noinline]] bool OffsetsMissing(const LabRec *rec)
{
    if (!rec)
        BreakTrace(0x5454, 16, kModule, 1);
    else if (!rec->image)
        BreakTrace(0x5454, 18, kModule, 2);
    else if (!rec->desc)
        BreakTrace(0x5151, 17, kModule, 3);
    return false;
}

// Whether rec can carry field offsets; a break trace names what is missing.
inline bool OffsetsReadable(const LabRec *rec)
{
    return (rec && rec->image && rec->desc) || OffsetsMissing(rec);
}

// Offset of the field at list position i of layout l of rec's image.
// Inlined, so that the layout stays in registers.
[[gnu::always_inline]] inline unsigned OffsetAt(const LabRec *rec, const Layout &l, int i)
{
    // A negative position is a missing field, never the data start.
    if (i < 0 || static_cast<unsigned>(i) >= l.n)
        return kNoOffset;
    unsigned pos = static_cast<unsigned>(i);
    unsigned offset;
    if (pos > l.f) {
        offset = StoredOffset(l, pos - l.f - 1);
    } else {
        offset = l.data;
        for (unsigned j = 0; j < pos && offset <= l.d; ++j) {
            int t = FieldTypeOf(rec->desc, l.body[l.numbers + j]);
            offset += FixedFieldSize(static_cast<unsigned>(t) & 0xFFFF);
        }
    }
    return offset <= l.d ? offset : kNoOffset;
}

// The field's type, list position and offset; false when it is absent, has
// no type or its offset lies beyond the data.
bool FindField(const LabRec *rec, int f, FieldPlace *p)
{
    if (!ReadLayout(rec, &p->l) || !OffsetsReadable(rec))
        return false;
    p->position = PositionOf(p->l, f);
    p->offset = OffsetAt(rec, p->l, p->position);
    if (p->offset == kNoOffset)
        return false;
    p->type = FieldType(rec, f);
    return p->type >= 0;
}

// Start of the field after list position i, or D for the last one.
unsigned NextFieldStart(const LabRec *rec, const Layout &l, int i)
{
    if (static_cast<unsigned>(i) + 1 >= l.n)
        return l.d;
    unsigned o = FieldOffsetAt(rec, i + 1);
    return o == kNoOffset ? l.d : o;
}

} // namespace

int FieldIndex(const LabRec *rec, int f)
{
    Layout l;
    if (!ReadLayout(rec, &l) || l.n == 0)
        return -1;
    return PositionOf(l, f);
}

unsigned FieldOffsetAt(const LabRec *rec, int i)
{
    Layout l;
    if (!OffsetsReadable(rec) || !ReadLayout(rec, &l))
        return kNoOffset;
    return OffsetAt(rec, l, i);
}

namespace {

[[gnu::always_inline]] inline unsigned OffsetOf(const LabRec *rec, int f)
{
    Layout l;
    if (!OffsetsReadable(rec) || !ReadLayout(rec, &l))
        return kNoOffset;
    return OffsetAt(rec, l, PositionOf(l, f));
}

} // namespace

unsigned FieldOffset(const LabRec *rec, int f)
{
    return OffsetOf(rec, f);
}

unsigned char *FieldData(const LabRec *rec, int f)
{
    unsigned o = OffsetOf(rec, f);
    if (o == kNoOffset)
        return nullptr;
    return rec->image + kImageHeaderSize + o;
}

unsigned GetFieldByte(const LabRec *rec, int f)
{
    FieldPlace p;
    if (!FindField(rec, f, &p) || p.offset + 1 > p.l.d)
        return 0;
    return p.l.body[p.offset];
}

uint16_t GetFieldU16(const LabRec *rec, int f)
{
    if (f == 0)
        return static_cast<uint16_t>(rec && rec->image ? rec->image[kImageRecordType] : 0);
    FieldPlace p;
    if (!FindField(rec, f, &p) || p.offset + 2 > p.l.d)
        return 0;
    return LoadLe16(p.l.body + p.offset);
}

int16_t GetFieldI16(const LabRec *rec, int f)
{
    return static_cast<int16_t>(GetFieldU16(rec, f));
}

unsigned OccurrenceCount(const LabRec *rec, int f)
{
    if (!rec || !rec->image)
        return 0;
    if (f == 0)
        return 1;
    FieldPlace p;
    if (!FindField(rec, f, &p))
        return 0;
    if (!IsRepeatableType(static_cast<unsigned>(p.type)))
        return 1;
    unsigned count, after;
    return ReadCount(p, &count, &after) ? count : 0;
}

unsigned ElementOffset(const LabRec *rec, int f, unsigned k, unsigned size)
{
    FieldPlace p;
    unsigned count, after;
    if (!FindField(rec, f, &p) || !ReadCount(p, &count, &after) || k >= count)
        return kNoOffset;
    uint64_t o = after + static_cast<uint64_t>(k) * size;
    return o + size <= p.l.d ? static_cast<unsigned>(o) : kNoOffset;
}

unsigned OccurrenceOffset(const LabRec *rec, int f, unsigned k)
{
    FieldPlace p;
    unsigned count, after;
    if (!FindField(rec, f, &p) || !ReadCount(p, &count, &after) || k >= count)
        return kNoOffset;
    uint64_t first = after + 2 * static_cast<uint64_t>(count - 1);
    if (first > p.l.d)
        return kNoOffset;
    uint64_t o = first;
    if (k > 0)
        o += LoadLe16(p.l.body + after + 2 * (k - 1));
    return o <= p.l.d ? static_cast<unsigned>(o) : kNoOffset;
}

unsigned char *FieldValuePtr(const LabRec *rec, int f, unsigned k)
{
    // A field without a type (no record, no descriptor) has no value, and
    // no break trace.
    FieldPlace p;
    if (FieldType(rec, f) < 0 || !FindField(rec, f, &p))
        return nullptr;
    unsigned type = static_cast<unsigned>(p.type);
    const Layout &l = p.l;
    if (!IsRepeatableType(type)) {
        // A fixed value is read whole: one whose bytes pass the data has no
        // value.
        if (k != 0 || (IsFixedType(type) && p.offset + FixedFieldSize(type) > l.d))
            return nullptr;
        return l.body + p.offset;
    }
    unsigned count, after;
    if (!ReadCount(p, &count, &after) || k >= count)
        return nullptr;
    if (!IsVariableType(type)) {
        unsigned size = ElementSize(type);
        uint64_t o = after + static_cast<uint64_t>(k) * size;
        return o + size <= l.d ? l.body + o : nullptr;
    }
    // Occurrence k runs to the start of occurrence k + 1, the last one to
    // the next field (or D).  One without bytes (equal offsets, or the last
    // starting where its field ends) has no value: its text is empty, and
    // reading it would read the next occurrence, the next field or past D.
    uint64_t first = after + 2 * static_cast<uint64_t>(count - 1);
    if (first > l.d)
        return nullptr;
    uint64_t start = first + (k > 0 ? LoadLe16(l.body + after + 2 * (k - 1)) : 0);
    uint64_t stop;
    if (k + 1 < count) {
        stop = first + LoadLe16(l.body + after + 2 * k);
    } else {
        unsigned next = OffsetAt(rec, l, p.position + 1);
        stop = next == kNoOffset ? l.d : next;
    }
    if (stop > l.d)
        stop = l.d;
    return start < stop ? l.body + start : nullptr;
}

unsigned char *OccurrenceData(const LabRec *rec, int f, unsigned k, unsigned *len)
{
    if (len)
        *len = 0;
    // Lengths come from the offsets, so only a sound image is walked.
    if (ValidateLabRecord(rec) != 0)
        return nullptr;
    Layout l;
    int i = FieldIndex(rec, f);
    if (i < 0 || !ReadLayout(rec, &l))
        return nullptr;
    unsigned type = static_cast<unsigned>(FieldType(rec, f)) & 0xFFFF;
    unsigned start, end;
    if (IsFixedType(type)) {
        if (k != 0)
            return nullptr;
        start = FieldOffsetAt(rec, i);
        end = start + FixedFieldSize(type);
    } else if (!IsRepeatableType(type)) {
        if (k != 0)
            return nullptr;
        start = FieldOffsetAt(rec, i);
        end = NextFieldStart(rec, l, i);
    } else if (!IsVariableType(type)) {
        unsigned size = ElementSize(type);
        start = ElementOffset(rec, f, k, size);
        end = start + size;
    } else {
        start = OccurrenceOffset(rec, f, k);
        if (k + 1 < OccurrenceCount(rec, f))
            end = OccurrenceOffset(rec, f, k + 1);
        else
            end = NextFieldStart(rec, l, i);
    }
    if (start == kNoOffset || end == kNoOffset || end < start || end > l.d)
        return nullptr;
    if (len)
        *len = end - start;
    return l.body + start;
}

bool FieldAllowed(const LabRec *rec, int f)
{
    if (!rec || !rec->desc)
        return false;
    if (RecTypeDescribes(rec->desc, f))
        return true;
    return f >= 3 && f <= 17;
}

bool FieldAllowedForClass(int cls, int f)
{
    RecTypeDesc desc = ClassDescriptor(cls);
    if (!desc)
        return false;
    if (RecTypeDescribes(desc, f))
        return true;
    return f >= 3 && f <= 17;
}
