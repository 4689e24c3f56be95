// Reading the fields of rule records, shared by the rule-text modules.
#ifndef ZX_LAB_RULEFIELDS_H
#define ZX_LAB_RULEFIELDS_H

#include "lab/labrec.h"

#include <cstdint>
#include <cstring>

namespace rulefields {

inline bool Has(const LabRec *r, int f) { return FieldIndex(r, f) >= 0; }
inline unsigned Byte(const LabRec *r, int f) { return Has(r, f) ? GetFieldByte(r, f) : 0; }
inline int SignedByte(const LabRec *r, int f) { return static_cast<int8_t>(Byte(r, f)); }
inline int I16(const LabRec *r, int f) { return Has(r, f) ? GetFieldI16(r, f) : 0; }
// A text field of the rule, or null when absent.  The text must end within
// the field's bytes (up to the next field, or D): a field of another kind,
// which need hold no NUL, is no text, rather than one read past the data.
inline const char *Text(const LabRec *r, int f)
{
    int i = FieldIndex(r, f);
    if (i < 0)
        return nullptr;
    unsigned start = FieldOffsetAt(r, i);
    if (start == kNoOffset)
        return nullptr;
    unsigned d = ImageDataLength(r->image);
    if (d > r->capacity)
        d = r->capacity;
    unsigned end = FieldOffsetAt(r, i + 1);
    if (end == kNoOffset || end > d)
        end = d;
    const unsigned char *data = ImageBody(r->image) + start;
    if (end <= start || !memchr(data, 0, end - start))
        return nullptr;
    return reinterpret_cast<const char *>(data);
}
inline unsigned SubCount(const LabRec *r, int f) { return Has(r, f) ? OccurrenceCount(r, f) : 0; }

// A record buffer freed at the end of its scope.
struct Held {
    LabRec rec;
    Held() = default;
    ~Held() { FreeLabRec(&rec); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

inline bool IsLink(int t) { return t >= 0 && (t & 0x7FFF) == 0x0A06; }
inline bool IsSub(int t) { return t >= 0 && ((t >> 8) & 0xFF) == 0xD0; }

// The source field choice of fields 46, 45 and 44: 0 the record type, 1 the
// identifier, another number a field the source holds; -1 when none.
inline int SourceChoice(const LabRec *source, const LabRec *rule)
{
    for (int f : {46, 45, 44}) {
        if (!Has(rule, f))
            continue;
        int v = GetFieldI16(rule, f);
        if (v == 0 || v == 1)
            return v;
        if (v > 1 && v < 256 && OccurrenceCount(source, v) > 0)
            return v;
    }
    return -1;
}

// Loads the linked record of occurrence k of link field f, or extracts
// occurrence k of sub-record field f, into out.
inline bool OpenLinked(const LabRec *source, int f, unsigned k, LabRec *out)
{
    int t = FieldType(source, f);
    if (IsLink(t)) {
        const unsigned char *v = FieldValuePtr(source, f, k);
        if (v == nullptr)
            return false;
        RecordId id;
        for (int i = 0; i < 6; ++i)
            id.bytes[i] = v[i];
        return LoadLabRecord(out, &id) == 0;
    }
    return ExtractSubRecord(source, f, k, out) == 1;
}

} // namespace rulefields

#endif
