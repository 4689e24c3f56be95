// Making room for a new field in a record image, and growing the image.
#include "lab/labbody.h"
#include "lab/labrec.h"

#include "common/strutil.h"

#include <cstring>

using labbody::Layout;
using labbody::ReadLayout;

namespace {

const char kModule[] = "l_newoff";
constexpr unsigned kGrowthStep = 64;
constexpr unsigned kMaxFields = 255;

// Whether a new field f of n bytes, fixed or variable as asked, can leave
// rec's image sound once its caller has written the bytes.  Validation
// types the field as the descriptors describe it: a field they do not
// describe (an allowed number outside them) is refused, and so is a fixed
// field asked for in the variable area or the other way round.  A fixed
// field holds just its size, which the walk over the fixed data counts on.
// A variable field of no bytes is final as it is made, since its caller has
// nothing to write: it must be neither a text (which holds its NUL) nor a
// list (which holds its count).
bool FieldRoomSound(const LabRec *rec, int f, unsigned n, int fixed)
{
    // As validation types it (labbody::DescribedType); a number from 16 on
    // is looked up in the record's own descriptor alone, without a table.
    int described = f >= 16 ? FieldTypeOf(rec->desc, f) : labbody::DescribedType(FieldTypeTable(rec->desc), f);
    if (described < 0)
        return false;
    unsigned t = static_cast<unsigned>(described);
    if (fixed)
        return IsFixedType(t) && FixedFieldSize(t) == n;
    if (IsFixedType(t))
        return false;
    return n != 0 || (!IsRepeatableType(t) && !labbody::IsTextKind(t));
}

} // namespace

int GrowRecordImage(LabRec *rec, unsigned need)
{
    if (!rec || !rec->image)
        return 0;
    RecordImage *image = rec->image;
    unsigned d = labbody::DataLength(image);
    unsigned tail = labbody::TailLength(image);
    size_t tailAt = kImageHeaderSize + d;
    size_t m = (static_cast<size_t>(tail) + kImageHeaderSize + need + d) & ~static_cast<size_t>(kGrowthStep - 1);
    // Lengths, offsets and the block size are 16-bit: the image stops there.
    if (m + kGrowthStep > kLabBlockMax) {
        LabError = 1;
        return 0;
    }
    RecordImage *grown = static_cast<RecordImage *>(LabRealloc(image, m + kGrowthStep));
    if (!grown)
        return 0;
    rec->image = grown;
    d += need;
    labbody::SetDataLength(grown, d);
    rec->capacity = static_cast<uint16_t>(m + kGrowthStep - kImageHeaderSize);
    if (tail) {
        memmove(grown + kImageHeaderSize + d, grown + tailAt, tail);
        memset(grown + tailAt, 0, need);
    }
    return 1;
}

unsigned MakeFieldRoom(LabRec *rec, int f, unsigned n, int fixed)
{
    // Offsets are only moved within a sound image.
    unsigned fieldsEnd;
    if (labbody::ValidateFields(rec, &fieldsEnd) != 0)
        return kNoOffset;
    if (!FieldAllowed(rec, f)) {
        LabError = 1;
        BreakTrace(0x4040, 1, kModule, 1);
        return kNoOffset;
    }
    Layout l;
    if (!ReadLayout(rec, &l))
        return kNoOffset;
    if (l.n >= kMaxFields || n > kLabBlockMax || !FieldRoomSound(rec, f, n, fixed)) {
        LabError = 1;
        return kNoOffset;
    }
    unsigned oldD = l.d;
    unsigned tail = labbody::TailLength(rec->image);
    unsigned extra = (!fixed && l.n > l.f) ? 2 : 0;
    unsigned room = n + 1 + extra;
    // The first variable field starts at the end of the fixed data, and the
    // last field runs to D: bytes behind the fixed data that belong to no
    // field would become the start of the new field.  They are dropped, so
    // that the field holds just the n bytes its caller writes.
    unsigned kept = (!fixed && fieldsEnd < oldD) ? fieldsEnd : oldD;
    unsigned d = kept + room;
    // The dropped bytes give room of their own: the image grows only by
    // what they do not cover.  A tail that moves down needs no room.
    if (d > oldD && static_cast<size_t>(d) + tail > rec->capacity) {
        if (!GrowRecordImage(rec, d - oldD))
            return kNoOffset;
    } else {
        RecordImage *image = rec->image;
        memmove(image + kImageHeaderSize + d, image + kImageHeaderSize + oldD, tail);
        labbody::SetDataLength(image, d);
    }
    unsigned char *body = ImageBody(rec->image);
    unsigned start = l.data;
    unsigned shift = fixed ? n + 1 : (extra ? 3 : 1);
    memmove(body + start + shift, body + start, kept - start);
    for (unsigned j = 0; j < l.v; ++j) {
        unsigned char *slot = body + kBodyOffsets + 2 * j;
        StoreLe16(slot, static_cast<uint16_t>(LoadLe16(slot) + shift));
    }
    body[kBodyFieldCount] = static_cast<unsigned char>(l.n + 1);
    if (fixed) {
        // The new field becomes the first fixed field, its data right after
        // the field numbers, before the old fixed data.
        memmove(body + l.numbers + 1, body + l.numbers, l.n);
        body[l.numbers] = static_cast<unsigned char>(f);
        body[kBodyFixedCount] = static_cast<unsigned char>(l.f + 1);
        return start + 1;
    }
    if (extra) {
        memmove(body + l.numbers + 2, body + l.numbers, l.n);
        StoreLe16(body + l.numbers, static_cast<uint16_t>(d - n));
        body[l.numbers + 2 + l.n] = static_cast<unsigned char>(f);
    } else {
        body[l.numbers + l.n] = static_cast<unsigned char>(f);
    }
    return d - n;
}
