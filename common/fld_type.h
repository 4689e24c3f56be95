// Field types: the 16-bit type word of a field, the record-type descriptors
// of the loaded database description, the lookups from record type to class,
// from class to descriptor and from field number to type word, and the text
// of one value of a given type in the internal code.
//
// Type word t:
//   0x8000  repeatable (a count and several elements or occurrences)
//   0x4000  variable length
//   0x2000  coded value: high byte 0x21 a one-byte code whose low byte names
//           the name table, 0x22 a two-byte code
//   0xD0xx  a sub-record of record type xx
//   otherwise the low byte is the size in bytes and the high byte the kind.
// Field 0 of every record is 0x0302, the record type.
#ifndef ZX_COMMON_FLD_TYPE_H
#define ZX_COMMON_FLD_TYPE_H

#include "common/dbdesc_access.h"
#include "common/lebytes.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned kFieldRepeatable = 0x8000;
constexpr unsigned kFieldVariable = 0x4000;
constexpr unsigned kFieldCoded = 0x2000;
constexpr unsigned kRecordTypeFieldType = 0x0302;
constexpr unsigned kTextFieldType = 0x4100;
constexpr unsigned kTextListFieldType = 0xC100;
constexpr unsigned kLinkFieldType = 0x0A06;
// The class whose descriptor holds the types of fields 1 to 15 of every record.
constexpr int kCommonFieldClass = 47;
// Separator between the elements of a list text (internal code).
constexpr char kListSeparator = 0x0E;

// A record-type descriptor of the loaded description:
//   u8 x 3   main-field numbers (255 ends the list early)
//   u8       first field number
//   u16      number of fields described
//   u16 x n  type word of each field, from the first field number on
// A view holds a reference into the description, never an address; the
// default view is "none".
struct RecTypeDesc {
    DescRef ref;
    explicit operator bool() const { return !ref.IsNull(); }
};

inline bool IsRepeatableType(unsigned t) { return (t & kFieldRepeatable) != 0; }
inline bool IsVariableType(unsigned t) { return (t & kFieldVariable) != 0; }
inline bool IsFixedType(unsigned t) { return (t & (kFieldRepeatable | kFieldVariable)) == 0; }
inline bool IsSubRecordType(unsigned t) { return ((t >> 8) & 0xFF) == 0xD0; }
// Bytes of a fixed field of type t: a coded kind 2 with high byte 0x22, else
// 1; any other kind its low byte.
inline unsigned FixedFieldSize(unsigned t)
{
    if (t & kFieldCoded)
        return ((t >> 8) & 0xFF) == 0x22 ? 2u : 1u;
    return t & 0xFF;
}
// Bytes of one element of a repeatable fixed-size field of type t.
inline unsigned ElementSize(unsigned t)
{
    if (t & kFieldCoded)
        return (t & 0x7F00) == 0x2200 ? 2u : 1u;
    return t & 0xFF;
}

// The record-type range of the loaded description: first record type and
// number of record types (both 0 without a description).
int DescFirstRecordType();
int DescRecordTypeCount();
// Whether first <= type < first + count.
bool RecordTypeInRange(int type);

// Class of a record type, or -1 (type 255 in the low byte, no description,
// type outside the description's range).
int RecordTypeClass(int type);
// Descriptor of a class, or none (class 255 in the low byte, no description,
// class outside the descriptor table, or an empty table entry).
RecTypeDesc ClassDescriptor(int cls);

// Parts of a descriptor; 0 (or 255 for a main field) for none.
int RecTypeFirstField(RecTypeDesc desc);
int RecTypeFieldCount(RecTypeDesc desc);
int RecTypeMainField(RecTypeDesc desc, int i);
// Whether first <= f < first + count of the descriptor.
bool RecTypeDescribes(RecTypeDesc desc, int f);

// Type word of field f of a record whose class has descriptor desc, or -1:
// field 0 is 0x0302 always; fields 1 to 15 come from the common-field
// descriptor (class 47; a break trace when there is none), higher numbers
// from desc.  Callers testing bit 15 of the 16-bit result read -1 as a
// repeatable variable type, under which the field accessors find nothing.
namespace fld_type_detail {
// FieldTypeOf for numbers below 16.
int LowFieldTypeOf(RecTypeDesc desc, int f);
} // namespace fld_type_detail
inline int FieldTypeOf(RecTypeDesc desc, int f)
{
    if (f < 16)
        return fld_type_detail::LowFieldTypeOf(desc, f);
    const uint8_t *head = desc.ref.Bytes(0, 6); // null for none
    if (!head)
        return -1;
    // The type word lies inside the arena when its end does.
    unsigned k = static_cast<unsigned>(f - head[3]);
    if (k >= LoadLe16(head + 4) ||
        static_cast<uint64_t>(desc.ref.Offset()) + 8 + 2 * static_cast<uint64_t>(k) > desc.ref.Arena()->size)
        return -1;
    return LoadLe16(head + 6 + 2 * k);
}
int FieldTypeOfClass(int cls, int f);

// The type words of one descriptor read once, for a run of lookups within
// one operation (a record's validation, an offset walk): Describes and
// TypeOf answer exactly as RecTypeDescribes and FieldTypeOf on the same
// descriptor, the common-field descriptor being found on the first lookup
// that needs it.  Holds addresses into the description, so it lives no
// longer than the operation.
class FieldTypeTable {
public:
    explicit FieldTypeTable(RecTypeDesc desc) : present_(static_cast<bool>(desc)) { own_.Read(desc); }
    bool Describes(int f) const { return own_.Describes(f); }
    int TypeOf(int f) const { return f >= 16 ? (present_ ? own_.Word(f) : -1) : LowTypeOf(f); }
    // Type of f from this descriptor alone, or -1 when it does not describe
    // f (the common-field rule not applied).
    int OwnType(int f) const { return own_.Word(f); }
    // Type of f (1 to 15) from the common-field descriptor when it describes
    // f, else -1; no break trace.
    int CommonType(int f) const;

private:
    struct Words {
        const uint8_t *words = nullptr;
        int first = 0;
        int count = 0;  // fields declared
        int inside = 0; // of them, whose type word lies inside the description
        bool Describes(int f) const { return f >= first && f < first + count; }
        int Word(int f) const
        {
            // inside <= count: one unsigned test covers both ends.
            unsigned k = static_cast<unsigned>(f - first);
            return k < static_cast<unsigned>(inside) ? LoadLe16(words + 2 * k) : -1;
        }
        // Main-field numbers (3), first field number, field count, types.
        void Read(RecTypeDesc desc)
        {
            const uint8_t *head = desc.ref.Bytes(0, 6);
            if (!head)
                return;
            first = head[3];
            count = LoadLe16(head + 4);
            uint64_t room = (desc.ref.Arena()->size - static_cast<uint64_t>(desc.ref.Offset()) - 6) / 2;
            inside = room < static_cast<uint64_t>(count) ? static_cast<int>(room) : count;
            words = head + 6;
        }
    };
    // TypeOf for numbers below 16.
    int LowTypeOf(int f) const;
    const Words &Common() const;

    bool present_ = false;
    Words own_;
    mutable Words common_;
    mutable bool commonPresent_ = false;
    mutable bool commonRead_ = false;
};

// Name of code value code in name table table of the description, or null
// (no name tables, a table number outside them, a code beyond the list's
// end).  The text is program text (ISO-8859-2), valid while the description
// stays loaded.
const char *CodeName(int table, int code);
// The name list of one name table found once, for the names of a run of
// codes within one operation: Name(code) answers as CodeName(table, code),
// the slots walked once being remembered.
class CodeNames {
public:
    explicit CodeNames(int table);
    const char *Name(int code) const;
    // The start of the name of code, or null where Name is null for a
    // missing or outside slot; its end is still to be found before *limit,
    // the end of the description (a text without one there is no name).
    const char *Start(int code, const char **limit) const
    {
        if (!arena_ || code < 0)
            return nullptr;
        uint32_t wanted = static_cast<uint32_t>(code);
        if (wanted >= sound_ && !Walk(wanted))
            return nullptr;
        const uint8_t *bytes = arena_->bytes;
        *limit = reinterpret_cast<const char *>(bytes + arena_->size);
        return reinterpret_cast<const char *>(bytes + LoadLe32(bytes + list_ + 4 * static_cast<uint64_t>(wanted)));
    }

private:
    // Walks the slots from sound_ on up to wanted's; whether wanted's is
    // sound.
    bool Walk(uint32_t wanted) const;

    const DescArena *arena_ = nullptr; // null: no list
    uint32_t list_ = 0;
    mutable uint32_t sound_ = 0;   // leading slots known to point inside
    mutable bool ended_ = false;   // slot sound_ ends the list
};

// Writes the text of the value at value (laid out as a record stores it) of
// type type into out, at most size bytes counting the terminator, in the
// internal code; mask is a picture mask or null.  Size 0 writes nothing.
// A cut never splits a two-byte character.
// Returns the length of a single value's text (without the terminator); for
// a list, the bytes of the text written with its terminator, so that a
// complete list gives the written length + 1 (0 for an empty list or size 0).
// The elements of a list of texts (0xC100) are its occurrences: each runs
// from its stored offset to the next one's, and one without bytes reads as
// an empty text.
int ValueText(const void *value, int type, const char *mask, char *out, int size);
// ValueText of a value whose bytes are the length bytes at value (a field
// or an occurrence as a record holds it), reading nothing beyond them: a
// value too short for its kind reads as the empty text, a text ends at its
// NUL or with its bytes, a list shows the elements that lie within them and
// its last occurrence ends with them.
int ValueTextWithin(const void *value, size_t length, int type, const char *mask, char *out, int size);

#endif
