// Structural validation of a record image against its record type.
#include "lab/labbody.h"
#include "lab/labrec.h"

using labbody::DescribedType;
using labbody::IsTextKind;
using labbody::Layout;

namespace {

constexpr int kBadRecord = 113;

int Fail(uint32_t code)
{
    LabValidationCode = code;
    return kBadRecord;
}

// Checks the repeatable field of type t in [start, end).  0 or a sub-code.
uint32_t CheckRepeatable(const Layout &l, unsigned t, unsigned start, unsigned end)
{
    const unsigned char *b = l.body;
    if (start + 1 > end)
        return 7;
    unsigned count = b[start];
    unsigned p = start + 1;
    if (count == 0) {
        if (start + 3 > end)
            return 7;
        count = LoadLe16(b + start + 1);
        p = start + 3;
    }
    if (count == 0)
        return 7;
    if (!IsVariableType(t)) {
        uint64_t elementsEnd = p + static_cast<uint64_t>(count) * ElementSize(t);
        return elementsEnd <= end ? 0 : 8;
    }
    uint64_t first = p + 2 * static_cast<uint64_t>(count - 1);
    if (first > end)
        return 9;
    unsigned previous = 0;
    for (unsigned k = 1; k < count; ++k) {
        unsigned o = LoadLe16(b + p + 2 * (k - 1));
        // Offsets never fall: equal ones are an empty occurrence.
        if (o < previous || first + o > end)
            return 9;
        if (IsTextKind(t) && (o == 0 || b[first + o - 1] != 0))
            return 9;
        previous = o;
    }
    if (IsTextKind(t) && (end <= first || b[end - 1] != 0))
        return 10;
    return 0;
}

} // namespace

int ValidateLabRecord(const LabRec *rec)
{
    unsigned fieldsEnd;
    return labbody::ValidateFields(rec, &fieldsEnd);
}

int labbody::ValidateFields(const LabRec *rec, unsigned *fieldsEnd)
{
    if (!rec || !rec->image)
        return Fail(1);
    if (!RecordTypeInRange(rec->image[kImageRecordType]))
        return Fail(1);
    unsigned d = labbody::DataLength(rec->image);
    if (d < 3 || d > rec->capacity)
        return Fail(3);
    Layout l;
    labbody::ReadLayout(rec, &l);
    if (l.n < l.f)
        return Fail(2);
    *fieldsEnd = l.data;
    if (l.n == 0)
        return 0;
    // The data may start at D: then every field is empty, which only a
    // fixed field of size 0 or a variable field that is neither a text nor
    // a list can be (the walk below refuses the others).  MakeFieldRoom
    // makes such an image when the first field added has no bytes.
    if (l.data > l.d)
        return Fail(3);

    FieldTypeTable types(rec->desc);
    unsigned pos = l.data;
    for (unsigned i = 0; i < l.n; ++i) {
        int described = DescribedType(types, l.body[l.numbers + i]);
        if (described < 0)
            return Fail(4);
        unsigned t = static_cast<unsigned>(described);
        if (i < l.f) {
            if (!IsFixedType(t))
                return Fail(6);
            pos += FixedFieldSize(t);
            if (pos > l.d)
                return Fail(3);
            continue;
        }
        if (IsFixedType(t))
            return Fail(5);
        unsigned end = l.d;
        if (i + 1 < l.n) {
            end = labbody::StoredOffset(l, i - l.f);
            // Field offsets never fall and stay within the data.
            if (end < pos || end > l.d)
                return Fail(3);
        }
        if (IsRepeatableType(t)) {
            uint32_t code = CheckRepeatable(l, t, pos, end);
            if (code)
                return Fail(code);
        } else if (IsTextKind(t) && (end <= pos || l.body[end - 1] != 0)) {
            return Fail(10);
        }
        pos = end;
    }
    *fieldsEnd = pos;
    return 0;
}
