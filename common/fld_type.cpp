// Record types, classes and descriptors of the loaded description, and the
// type word of a field.
#include "common/fld_type.h"

#include "common/lebytes.h"
#include "common/strutil.h"

#include <cstring>

namespace {

const char kModule[] = "fld_type";
// Main-field numbers (3), first field number, field count.
constexpr uint32_t kDescHeader = 6;

int DescribedType(RecTypeDesc desc, int f)
{
    // First field number and count in one read.
    const uint8_t *head = desc.ref.Bytes(3, 3);
    if (!head)
        return -1;
    int first = head[0];
    if (f < first || f >= first + LoadLe16(head + 1))
        return -1;
    std::optional<uint16_t> t = desc.ref.U16(kDescHeader + 2 * static_cast<uint32_t>(f - first));
    return t ? *t : -1;
}

} // namespace

int DescFirstRecordType()
{
    return CurrentDbDesc.FirstRecordType();
}

int DescRecordTypeCount()
{
    return CurrentDbDesc.RecordTypeCount();
}

bool RecordTypeInRange(int type)
{
    if (!CurrentDbDesc)
        return false;
    int first = CurrentDbDesc.FirstRecordType();
    return type >= first && type < first + CurrentDbDesc.RecordTypeCount();
}

int RecordTypeClass(int type)
{
    if ((type & 0xFF) == 255 || !RecordTypeInRange(type))
        return -1;
    std::optional<uint8_t> cls =
        CurrentDbDesc.ClassOfIndex(static_cast<uint32_t>(type - CurrentDbDesc.FirstRecordType()));
    return cls ? *cls : -1;
}

RecTypeDesc ClassDescriptor(int cls)
{
    RecTypeDesc desc;
    if ((cls & 0xFF) == 255 || !CurrentDbDesc)
        return desc;
    int first = CurrentDbDesc.FirstClass();
    if (cls < first || cls >= first + CurrentDbDesc.RecTypeDescCount())
        return desc;
    DescRef ref = CurrentDbDesc.RecTypeDescAt(static_cast<uint32_t>(cls - first));
    // A descriptor whose header leaves the description is none.
    if (ref.Covers(0, kDescHeader))
        desc.ref = ref;
    return desc;
}

int RecTypeFirstField(RecTypeDesc desc)
{
    return desc.ref.U8(3).value_or(0);
}

int RecTypeFieldCount(RecTypeDesc desc)
{
    return desc.ref.U16(4).value_or(0);
}

int RecTypeMainField(RecTypeDesc desc, int i)
{
    if (i < 0 || i > 2)
        return 255;
    return desc.ref.U8(static_cast<uint32_t>(i)).value_or(255);
}

bool RecTypeDescribes(RecTypeDesc desc, int f)
{
    if (!desc)
        return false;
    int first = RecTypeFirstField(desc);
    return f >= first && f < first + RecTypeFieldCount(desc);
}

int fld_type_detail::LowFieldTypeOf(RecTypeDesc desc, int f)
{
    if (f == 0)
        return static_cast<int>(kRecordTypeFieldType);
    if (!desc)
        return -1;
    RecTypeDesc common = ClassDescriptor(kCommonFieldClass);
    if (!common) {
        BreakTrace(0, 0, kModule, 1);
        return -1;
    }
    return DescribedType(common, f);
}

int FieldTypeOfClass(int cls, int f)
{
    return FieldTypeOf(ClassDescriptor(cls), f);
}

const FieldTypeTable::Words &FieldTypeTable::Common() const
{
    if (!commonRead_) {
        RecTypeDesc common = ClassDescriptor(kCommonFieldClass);
        commonPresent_ = static_cast<bool>(common);
        common_.Read(common);
        commonRead_ = true;
    }
    return common_;
}

int FieldTypeTable::LowTypeOf(int f) const
{
    if (f == 0)
        return static_cast<int>(kRecordTypeFieldType);
    if (!present_)
        return -1;
    const Words &common = Common();
    if (!commonPresent_) {
        BreakTrace(0, 0, kModule, 1);
        return -1;
    }
    return common.Word(f);
}

int FieldTypeTable::CommonType(int f) const
{
    const Words &common = Common();
    if (!common.Describes(f))
        return -1;
    return f == 0 ? static_cast<int>(kRecordTypeFieldType) : common.Word(f);
}

CodeNames::CodeNames(int table)
{
    if (table < 0 || !CurrentDbDesc)
        return;
    int first = CurrentDbDesc.FirstNameTable();
    int count = CurrentDbDesc.NameTableCount();
    // A count of 0 is a table taken over from a parent description, whose
    // own count is not known here: the slot reads are still bounded.
    if (table < first || (count != 0 && table >= first + count))
        return;
    DescRef list = CurrentDbDesc.NameList(static_cast<uint32_t>(table));
    if (!list || !list.Arena()->bytes)
        return;
    arena_ = list.Arena();
    list_ = list.Offset();
}

bool CodeNames::Walk(uint32_t wanted) const
{
    // The slots up to the code's are walked once: the list ends at a null
    // slot, at a slot pointing outside the description or at its end.
    if (ended_)
        return false;
    const uint8_t *bytes = arena_->bytes;
    const uint64_t size = arena_->size;
    uint32_t sound = sound_;
    while (sound <= wanted) {
        uint64_t slot = list_ + 4 * static_cast<uint64_t>(sound);
        uint32_t target = slot + 4 <= size ? LoadLe32(bytes + slot) : 0;
        if (target == 0 || target >= size) {
            ended_ = true;
            break;
        }
        ++sound;
    }
    sound_ = sound;
    return wanted < sound;
}

const char *CodeNames::Name(int code) const
{
    const char *limit = nullptr;
    const char *text = Start(code, &limit);
    if (!text)
        return nullptr;
    // Names are short: their end is looked for in place.
    for (const char *p = text; p < limit; ++p)
        if (*p == 0)
            return text;
    return nullptr;
}

const char *CodeName(int table, int code)
{
    if (code < 0)
        return nullptr;
    return CodeNames(table).Name(code);
}
