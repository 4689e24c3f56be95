// Reading the body layout of a record image with every position checked
// against the data length (internal to the record-buffer modules).
#ifndef ZX_LAB_LABBODY_H
#define ZX_LAB_LABBODY_H

#include "common/lebytes.h"
#include "lab/labrec.h"

namespace labbody {

struct Layout {
    unsigned char *body = nullptr;
    unsigned d = 0;       // data length, never beyond the buffer's capacity
    unsigned n = 0;       // fields
    unsigned f = 0;       // fixed fields
    unsigned v = 0;       // stored offsets
    unsigned numbers = 0; // where the field numbers start
    unsigned data = 0;    // where the field data starts
};

inline unsigned DataLength(const RecordImage *image)
{
    return LoadLe16(image + kImageDataLength);
}

inline void SetDataLength(RecordImage *image, unsigned d)
{
    StoreLe16(image + kImageDataLength, static_cast<uint16_t>(d));
}

inline unsigned StoredOffsetCount(unsigned n, unsigned f)
{
    return n > f ? n - f - 1 : 0;
}

// The layout of rec's image; false without an image or when the field list
// does not fit in the data.
inline bool ReadLayout(const LabRec *rec, Layout *l)
{
    if (!rec || !rec->image)
        return false;
    unsigned d = DataLength(rec->image);
    if (d > rec->capacity)
        d = rec->capacity;
    if (d < 3)
        return false;
    l->body = rec->image + kImageHeaderSize;
    l->d = d;
    l->n = l->body[kBodyFieldCount];
    l->f = l->body[kBodyFixedCount];
    l->v = StoredOffsetCount(l->n, l->f);
    l->numbers = kBodyOffsets + 2 * l->v;
    l->data = l->numbers + l->n;
    return l->data <= d;
}

// Type of field number f as validation sees it: numbers below 16 from the
// common-field descriptor, the others from the record's own; -1 when the
// descriptor is missing or does not describe f.
inline int DescribedType(const FieldTypeTable &types, int f)
{
    return f < 16 ? types.CommonType(f) : types.OwnType(f);
}

// Whether type word t is a text (one NUL-terminated text, or a list of them).
inline bool IsTextKind(unsigned t)
{
    return (t & 0x7FFF) == kTextFieldType;
}

inline unsigned StoredOffset(const Layout &l, unsigned j)
{
    return LoadLe16(l.body + kBodyOffsets + 2 * j);
}

// ValidateLabRecord, which also hands back where the data of the fields
// ends in a sound image: at D when a variable field runs to it, else at the
// end of the fixed data (bytes behind it belong to no field).
int ValidateFields(const LabRec *rec, unsigned *fieldsEnd);

// Length of the NUL-terminated tail behind the body, the NUL counted; 0
// without tail (or when no NUL lies within the block).
unsigned TailLength(const RecordImage *image);

} // namespace labbody

#endif
