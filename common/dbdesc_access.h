// Checked reads of a loaded database description.
//
// A loaded description lives in one DescArena: a run of bytes in which
// every relocated pointer slot holds a u32 arena offset (0 = null) instead of
// an address.  A DescRef names an object by (arena, offset); every read
// through it first checks that the whole object read lies inside the arena,
// and a failed check gives "absent" (an empty optional, a null DescRef, a
// null text pointer) which callers treat as the missing case of the data.
// Nothing here ever reads outside the arena, however damaged the bytes.
//
// The root is a DataBaseInformation; CurrentDbDesc holds the root of the
// open database (null when none is loaded).  Typical use:
//
//     if (!CurrentDbDesc) return -1;                      // no description
//     uint8_t first = CurrentDbDesc.FirstRecordType();    // root fields
//     DescRef desc = CurrentDbDesc.RecTypeDescAt(cls - CurrentDbDesc.FirstClass());
//     std::optional<uint16_t> count = desc.U16(4);        // reads in a sub-object
//     if (!count) return -1;                              // absent: treat as missing
//     DescRef name = CurrentDbDesc.DataFileName(i);       // slot -> text object
//     const char *text = name.TextPtr();                  // nullptr when absent
//
// Integers are little-endian and unaligned.  Root fields of a root are
// always present (the loader checks the root's whole extent), so the root's
// numeric accessors return plain values (0 for a null root); pointer fields
// return DescRef.  Pointers and views handed out (TextPtr, Text, Bytes) are
// for immediate use: do not keep them beyond the current operation; keep a
// DescRef instead.  The bytes stay valid until FreeDescription or the next
// load.
//
// Tests build arenas with tests/support/descbuilder.h and set CurrentDbDesc
// directly; the loader (db/dbdesc.h) fills it from files.
#ifndef ZX_COMMON_DBDESC_ACCESS_H
#define ZX_COMMON_DBDESC_ACCESS_H

#include "common/lebytes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// The bytes of one loaded description.  Offsets into it are u32; offset 0
// is never the place of an object, so a zero slot means null.
struct DescArena {
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
};

// A reference to an object inside an arena: null, or (arena, offset).
class DescRef {
public:
    DescRef() = default;
    DescRef(const DescArena *arena, uint32_t offset) : arena_(offset != 0 ? arena : nullptr), off_(arena_ ? offset : 0) {}

    bool IsNull() const { return arena_ == nullptr; }
    explicit operator bool() const { return arena_ != nullptr; }
    uint32_t Offset() const { return off_; }
    const DescArena *Arena() const { return arena_; }

    // Whether bytes [k, k + n) of the object lie inside the arena.
    bool Covers(uint32_t k, uint32_t n) const
    {
        return arena_ != nullptr && arena_->bytes != nullptr &&
               static_cast<uint64_t>(off_) + k + n <= arena_->size;
    }

    std::optional<uint8_t> U8(uint32_t k) const
    {
        if (!Covers(k, 1))
            return std::nullopt;
        return arena_->bytes[off_ + k];
    }
    std::optional<uint16_t> U16(uint32_t k) const
    {
        if (!Covers(k, 2))
            return std::nullopt;
        return LoadLe16(arena_->bytes + off_ + k);
    }
    std::optional<int16_t> I16(uint32_t k) const
    {
        if (!Covers(k, 2))
            return std::nullopt;
        return static_cast<int16_t>(LoadLe16(arena_->bytes + off_ + k));
    }
    std::optional<uint32_t> U32(uint32_t k) const
    {
        if (!Covers(k, 4))
            return std::nullopt;
        return LoadLe32(arena_->bytes + off_ + k);
    }

    // The n bytes at k, or nullptr when they do not all lie inside.
    const uint8_t *Bytes(uint32_t k, uint32_t n) const { return Covers(k, n) ? arena_->bytes + off_ + k : nullptr; }

    // The NUL-terminated text at k (terminator inside the arena), or absent.
    std::optional<std::string_view> Text(uint32_t k = 0) const
    {
        if (!Covers(k, 1))
            return std::nullopt;
        const uint8_t *start = arena_->bytes + off_ + k;
        const void *nul = std::memchr(start, 0, arena_->size - off_ - k);
        if (nul == nullptr)
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char *>(start),
                                static_cast<const uint8_t *>(nul) - start);
    }
    // The same as a C text; nullptr when absent.
    const char *TextPtr(uint32_t k = 0) const
    {
        std::optional<std::string_view> t = Text(k);
        return t ? t->data() : nullptr;
    }

    // The object that the relocated slot at k points to: null for a zero
    // slot, and absent (null) when the slot or its target lies outside.
    DescRef Slot(uint32_t k) const
    {
        std::optional<uint32_t> v = U32(k);
        if (!v || *v == 0 || *v >= arena_->size)
            return DescRef();
        return DescRef(arena_, *v);
    }
    // Element i of a table of slots that starts here.
    DescRef Element(uint32_t i) const
    {
        if (i > (UINT32_MAX - 3) / 4)
            return DescRef();
        return Slot(4 * i);
    }
    // The object that starts k bytes into this one (an inline part); null
    // when that place lies outside the arena.
    DescRef At(uint32_t k) const
    {
        if (!Covers(k, 1))
            return DescRef();
        return DescRef(arena_, off_ + k);
    }

private:
    const DescArena *arena_ = nullptr;
    uint32_t off_ = 0;
};

// Word lists: a u16 count followed by that many slots to texts.  The count
// is absent when the list is null or its slots do not all lie inside.
std::optional<uint16_t> WordListCount(DescRef list);
// Word i (a text object), or null when i is past the count, the list is
// absent or the slot is null.
DescRef WordListWord(DescRef list, uint32_t i);
// Calls f(i, word) for each word in order; f returns false to stop early.
// Returns false when the list is absent.
template <class F> bool ForEachWord(DescRef list, F &&f)
{
    std::optional<uint16_t> n = WordListCount(list);
    if (!n)
        return false;
    for (uint32_t i = 0; i < *n; ++i)
        if (!f(i, list.Slot(2 + 4 * i)))
            break;
    return true;
}

// Name lists: slots to texts ended by a null slot.  The length is the
// number of slots before the null end; absent when no null end lies inside
// the arena within limit slots.
std::optional<uint32_t> NameListLength(DescRef list, uint32_t limit = 65536);
// Item i: null when the list ends (or leaves the arena) at or before i.
DescRef NameListItem(DescRef list, uint32_t i);
// Calls f(i, item) for each item up to the null end (at most limit);
// f returns false to stop early.
template <class F> void ForEachName(DescRef list, F &&f, uint32_t limit = 65536)
{
    for (uint32_t i = 0; i < limit; ++i) {
        DescRef item = list.Element(i);
        if (item.IsNull() || !f(i, item))
            return;
    }
}

// Byte offsets of the root's fields.
enum DbiField : uint32_t {
    kDbiName = 0,              // 10 bytes, "ZxDbDesc", terminated
    kDbiVersion = 10,          // u16
    kDbiDataFileCount = 12,    // u8, physical data files
    kDbiFirstDataFile = 13,    // u8, physical number of the first
    kDbiRecordTypeCount = 14,  // u8, record types (logical data files)
    kDbiFirstRecordType = 15,  // u8
    kDbiIndexFileCount = 16,   // u8
    kDbiIndexFileBase = 17,    // u8, base of index-file numbers in key definitions
    kDbiKeyDefCount = 18,      // u16, also the texts of the table at 65
    kDbiFirstKeyDefId = 20,    // u8, index id of key definition 0
    kDbiRecTypeDescCount = 21, // u8
    kDbiFirstClass = 22,       // u8
    kDbiNameTableCount = 23,   // u8, lists at 97
    kDbiFirstNameTable = 24,   // u8
    kDbiExtraListCount = 25,   // u8, lists at 101
    kDbiFirstSortTable = 32,   // u8
    kDbiFirstWordList = 34,    // u8
    kDbiFormatWordList = 38,   // u8, the word list of display formats
    kDbiDefaultSortTable = 39, // u8
    kDbiSecondSortTable = 40,  // u8
    kDbiHitSetName = 41,       // slot: text
    kDbiDataFileNames = 45,    // slot: table of text slots, one per physical file
    kDbiParentTable49 = 49,    // slot, inherited when null
    kDbiRecordTypeNames = 53,  // slot: table of text slots, one per record type
    kDbiIndexFileNames = 57,   // slot: table of text slots, one per index file
    kDbiParentTable61 = 61,    // slot, inherited when null
    kDbiKeyDefNames = 65,      // slot: table of text slots, one per key definition
    kDbiParentTable69 = 69,    // slot, inherited when null
    kDbiNameTables = 97,       // slot: table of name-list slots
    kDbiExtraNameLists = 101,  // slot: table of name-list slots
    kDbiDataFileMap = 109,     // slot: u8 per logical number, physical file (255 none)
    kDbiClassMap = 113,        // slot: u8 per record type, record class
    kDbiParentTable117 = 117,  // slot, inherited when null
    kDbiRecTypeDescs = 125,    // slot: table of RecTypeDesc slots, one per class
    kDbiKeyDefs = 137,         // slot: key definitions, 8 bytes each
    kDbiSortTables = 141,      // slot: table of sort-table slots
    kDbiWordLists = 145,       // slot: table of word-list slots
    kDbiDisplayFormats = 169,  // slot: table of display-format slots
    kDbiFormatGroups = 173,    // slot: table of format-group slots
    kDbiRootSize = 177         // bytes the root occupies
};

constexpr uint32_t kKeyDefinitionSize = 8;
constexpr uint32_t kSortTableSize = 1024; // 512 u16 weights
constexpr uint32_t kNoSortTable = 65535;

// The root of a description.
class DataBaseInformation {
public:
    DataBaseInformation() = default;
    // A root is accepted only when its whole extent lies inside the arena;
    // otherwise the result is null.
    explicit DataBaseInformation(DescRef root) : ref_(root.Covers(0, kDbiRootSize) ? root : DescRef()) {}

    explicit operator bool() const { return !ref_.IsNull(); }
    bool IsNull() const { return ref_.IsNull(); }
    DescRef Ref() const { return ref_; }
    const DescArena *Arena() const { return ref_.Arena(); }

    // ---- numeric fields (0 for a null root) ----
    std::optional<std::string_view> Name() const { return ref_.Text(kDbiName); }
    uint16_t Version() const { return Word(kDbiVersion); }
    uint8_t DataFileCount() const { return Byte(kDbiDataFileCount); }
    uint8_t FirstDataFile() const { return Byte(kDbiFirstDataFile); }
    uint8_t RecordTypeCount() const { return Byte(kDbiRecordTypeCount); }
    uint8_t FirstRecordType() const { return Byte(kDbiFirstRecordType); }
    uint8_t IndexFileCount() const { return Byte(kDbiIndexFileCount); }
    uint8_t IndexFileBase() const { return Byte(kDbiIndexFileBase); }
    uint16_t KeyDefCount() const { return Word(kDbiKeyDefCount); }
    uint8_t FirstKeyDefId() const { return Byte(kDbiFirstKeyDefId); }
    uint8_t RecTypeDescCount() const { return Byte(kDbiRecTypeDescCount); }
    uint8_t FirstClass() const { return Byte(kDbiFirstClass); }
    uint8_t NameTableCount() const { return Byte(kDbiNameTableCount); }
    uint8_t FirstNameTable() const { return Byte(kDbiFirstNameTable); }
    uint8_t ExtraNameListCount() const { return Byte(kDbiExtraListCount); }
    uint8_t FirstSortTable() const { return Byte(kDbiFirstSortTable); }
    uint8_t FirstWordList() const { return Byte(kDbiFirstWordList); }
    uint8_t FormatWordList() const { return Byte(kDbiFormatWordList); }
    uint8_t DefaultSortTable() const { return Byte(kDbiDefaultSortTable); }
    uint8_t SecondSortTable() const { return Byte(kDbiSecondSortTable); }

    // ---- pointer fields (null when the slot is 0 or points outside) ----
    DescRef HitSetName() const { return ref_.Slot(kDbiHitSetName); }
    DescRef DataFileNames() const { return ref_.Slot(kDbiDataFileNames); }
    DescRef ParentTable49() const { return ref_.Slot(kDbiParentTable49); }
    DescRef RecordTypeNames() const { return ref_.Slot(kDbiRecordTypeNames); }
    DescRef IndexFileNames() const { return ref_.Slot(kDbiIndexFileNames); }
    DescRef ParentTable61() const { return ref_.Slot(kDbiParentTable61); }
    DescRef KeyDefNames() const { return ref_.Slot(kDbiKeyDefNames); }
    DescRef ParentTable69() const { return ref_.Slot(kDbiParentTable69); }
    DescRef NameTables() const { return ref_.Slot(kDbiNameTables); }
    DescRef ExtraNameLists() const { return ref_.Slot(kDbiExtraNameLists); }
    DescRef DataFileMap() const { return ref_.Slot(kDbiDataFileMap); }
    DescRef ClassMap() const { return ref_.Slot(kDbiClassMap); }
    DescRef ParentTable117() const { return ref_.Slot(kDbiParentTable117); }
    DescRef RecTypeDescs() const { return ref_.Slot(kDbiRecTypeDescs); }
    DescRef KeyDefs() const { return ref_.Slot(kDbiKeyDefs); }
    DescRef SortTables() const { return ref_.Slot(kDbiSortTables); }
    DescRef WordLists() const { return ref_.Slot(kDbiWordLists); }
    DescRef DisplayFormats() const { return ref_.Slot(kDbiDisplayFormats); }
    DescRef FormatGroups() const { return ref_.Slot(kDbiFormatGroups); }

    // ---- entries of the tables ----
    // Text of physical slot i (i < DataFileCount), of record type index i
    // (type - FirstRecordType, i < RecordTypeCount), of index file i
    // (i < IndexFileCount), of key definition k (k < KeyDefCount).
    DescRef DataFileName(uint32_t i) const { return i < DataFileCount() ? DataFileNames().Element(i) : DescRef(); }
    DescRef RecordTypeName(uint32_t i) const
    {
        return i < RecordTypeCount() ? RecordTypeNames().Element(i) : DescRef();
    }
    DescRef IndexFileName(uint32_t i) const { return i < IndexFileCount() ? IndexFileNames().Element(i) : DescRef(); }
    DescRef KeyDefName(uint32_t k) const { return k < KeyDefCount() ? KeyDefNames().Element(k) : DescRef(); }

    // Map bytes for logical index i (record type - FirstRecordType, below
    // RecordTypeCount): the physical data-file number (255 none) and the
    // record class.  Absent outside the range or the arena.
    std::optional<uint8_t> PhysicalFileOf(uint32_t i) const
    {
        return i < RecordTypeCount() ? DataFileMap().U8(i) : std::nullopt;
    }
    std::optional<uint8_t> ClassOfIndex(uint32_t i) const
    {
        return i < RecordTypeCount() ? ClassMap().U8(i) : std::nullopt;
    }
    // The RecTypeDesc of descriptor index i (class - FirstClass, below
    // RecTypeDescCount); null when absent or when the slot is null.
    DescRef RecTypeDescAt(uint32_t i) const
    {
        return i < RecTypeDescCount() ? RecTypeDescs().Element(i) : DescRef();
    }
    // Key definition k (8 bytes), k < KeyDefCount.
    DescRef KeyDef(uint32_t k) const
    {
        if (k >= KeyDefCount())
            return DescRef();
        DescRef d = KeyDefs().At(k * kKeyDefinitionSize);
        return d.Covers(0, kKeyDefinitionSize) ? d : DescRef();
    }
    // Sort table of that number (number - FirstSortTable is its entry); null
    // for 65535, a number below the first, or a table not wholly inside.
    DescRef SortTable(uint32_t number) const
    {
        if (number == kNoSortTable || number < FirstSortTable())
            return DescRef();
        DescRef t = SortTables().Element(number - FirstSortTable());
        return t.Covers(0, kSortTableSize) ? t : DescRef();
    }
    // Word list of that number (number - FirstWordList is its entry).
    DescRef WordList(uint32_t number) const
    {
        return number < FirstWordList() ? DescRef() : WordLists().Element(number - FirstWordList());
    }
    // Name list of name table `number` (number - FirstNameTable is its
    // entry in the table at 97).  Not bounded by NameTableCount, which
    // belongs to the description that owns the table (a child may inherit
    // the parent's table).
    DescRef NameList(uint32_t number) const
    {
        return number < FirstNameTable() ? DescRef() : NameTables().Element(number - FirstNameTable());
    }
    // Entry n of the display-format table and of the group table.
    DescRef DisplayFormat(uint32_t n) const { return DisplayFormats().Element(n); }
    DescRef FormatGroup(uint32_t n) const { return FormatGroups().Element(n); }

private:
    uint8_t Byte(uint32_t k) const { return ref_.U8(k).value_or(0); }
    uint16_t Word(uint32_t k) const { return ref_.U16(k).value_or(0); }

    DescRef ref_;
};

// The root of the open database's description; null when none is loaded.
// Set by the database open from LoadDbDesc, cleared by FreeDescription.
extern DataBaseInformation CurrentDbDesc;

#endif
