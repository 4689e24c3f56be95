// Builds database descriptions for tests, byte by byte: the root with its
// common sub-objects (data files, record types and their descriptors, index
// files and key definitions, sort tables, word lists, name tables, display
// formats and groups), as an in-memory arena, as a ".zxm" description file
// with its relocations, or as a PE32 description module.
//
//     DescBuilder b;                                    // root "ZxDbDesc", version 134
//     b.DataFiles(1, {"adat1", "adat2"});               // bytes 12, 13 and slot 45
//     b.RecordTypes(40, {"Konyv", "Szerzo"}, {1, 2}, {40, 41});  // 14, 15, 53, 109, 113
//     RecTypeSpec common; common.firstField = 1; common.types = {0x4100, 0x0A06};
//     b.RecTypeDescs(40, {RecTypeSpec{}, RecTypeSpec{}}); // 21, 22, 125
//     auto built = b.Build();                           // arena + root
//     CurrentDescScope scope(*built);                   // CurrentDbDesc = built->Root()
//     ...                                               // restored at scope end
//     tmp.write("test1.zxm", b.Zxm("Test1"));           // the file form
//     tmp.write("test1.wlm", b.ModuleWriter().Bytes()); // the module form
//
// Every placing call returns the data offset of the new object (never 0:
// the data begins with a 24-byte header).  Slots are written with SetSlot
// or through the table helpers; a target of 0 leaves a null slot.  In the
// in-memory arena a slot holds data offset + 2 (the data starts at arena
// offset 2, as in a loaded description file); in the ".zxm" it holds the
// data offset and is listed among the relocations; in the module it holds
// image base + section address + data offset and gets a HIGHLOW entry.
// The ".zxm" form limits the data to 65535 bytes (throws beyond).
#ifndef ZX_TESTS_DESCBUILDER_H
#define ZX_TESTS_DESCBUILDER_H

#include "common/dbdesc_access.h"
#include "pe32.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A RecTypeDesc: three main-field numbers (255 ends), first field number,
// the field types.
struct RecTypeSpec {
    uint8_t mainFields[3] = {255, 255, 255};
    uint8_t firstField = 16;
    std::vector<uint16_t> types;
};

// A key definition (8 bytes).
struct KeyDefSpec {
    uint8_t file = 0; // index-file number plus the base at root byte 17
    uint16_t keyType = 0x4100;
    uint8_t byte3 = 0;
    int8_t sortTable = -1;
    uint8_t flags = 0;
    uint8_t byte6 = 0;
    uint8_t byte7 = 0;
};

// A FieldItem (26 bytes); texts of "" are stored as null pointers when
// the matching flag below is false.
struct FieldItemSpec {
    uint8_t field = 0;
    uint16_t width = 0;
    uint16_t flags = 0;
    std::optional<std::string> prefix, suffix, empty, separator;
    uint8_t maxOccurrences = 0;
    std::optional<std::string> mask; // value fields: picture mask
    std::optional<int16_t> format;   // link and sub-record fields: format number (bytes 22-23)
};

// A KeyExtractRule (26 bytes, packed): flags u16 @0, segment-marker pair
// u16 @2, filing passes u8 @4, slots to the leading-skip @5, trailing-cut
// @9 and removal @13 sets, stop-word list u8 @17, a spare byte @18,
// exclusion list i16 @19, slot to the separator set @21, maximum key
// length u8 @25.  Sets left empty are stored as null slots.
struct KeyRuleSpec {
    uint16_t flags = 0;
    uint16_t segmentPair = 0;
    uint8_t filingPasses = 0;
    std::optional<std::string> leadingSkip, trailingCut, removal;
    uint8_t stopWords = 255;
    uint8_t spare = 0;
    int16_t exclusion = 255;
    std::optional<std::string> separators;
    uint8_t maxLength = 127;
};

// An in-memory description: an arena laid out as the loader leaves a
// description file, and its root.  Not movable (refs point at the arena).
class BuiltDescription {
public:
    explicit BuiltDescription(std::vector<uint8_t> bytes, uint32_t rootOffset);
    BuiltDescription(const BuiltDescription &) = delete;
    BuiltDescription &operator=(const BuiltDescription &) = delete;

    DataBaseInformation Root() const { return DataBaseInformation(DescRef(&arena_, root_)); }
    const DescArena &Arena() const { return arena_; }
    // Arena offset of a data offset of the builder.
    static uint32_t ArenaOffset(uint32_t dataOffset) { return dataOffset + 2; }
    DescRef RefAt(uint32_t dataOffset) const { return DescRef(&arena_, ArenaOffset(dataOffset)); }
    std::vector<uint8_t> &Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    DescArena arena_;
    uint32_t root_;
};

// Sets CurrentDbDesc for a scope and puts the previous value back.
class CurrentDescScope {
public:
    explicit CurrentDescScope(const BuiltDescription &d) : saved_(CurrentDbDesc) { CurrentDbDesc = d.Root(); }
    explicit CurrentDescScope(DataBaseInformation root) : saved_(CurrentDbDesc) { CurrentDbDesc = root; }
    ~CurrentDescScope() { CurrentDbDesc = saved_; }
    CurrentDescScope(const CurrentDescScope &) = delete;
    CurrentDescScope &operator=(const CurrentDescScope &) = delete;

private:
    DataBaseInformation saved_;
};

class DescBuilder {
public:
    static constexpr uint32_t kRootPlace = 24;  // data offset of the root
    static constexpr uint32_t kRootSlot = 20;   // the slot that points to it
    static constexpr uint32_t kRootBytes = 180; // root area reserved (177 used)

    DescBuilder();

    // ---- placing objects (results: data offsets) ----
    uint32_t Bytes(const std::string &bytes);
    uint32_t Text(const std::string &text); // NUL added
    // A table of slots, one per target (0 = null slot).
    uint32_t Slots(const std::vector<uint32_t> &targets);
    // A table of text slots; with nullEnd a null slot follows.
    uint32_t Texts(const std::vector<std::string> &texts, bool nullEnd);
    // A word list: u16 count, then a slot per word.
    uint32_t WordList(const std::vector<std::string> &words);
    uint32_t RecTypeDesc(const RecTypeSpec &spec);
    // 512 u16 weights (shorter input is padded with 0).
    uint32_t SortTable(const std::vector<uint16_t> &weights);
    uint32_t KeyDefs(const std::vector<KeyDefSpec> &defs);
    // FormatGroup: u16 n, then {i16 class, i16 format} pairs.
    uint32_t FormatGroup(const std::vector<std::pair<int16_t, int16_t>> &pairs);
    // DisplayFormat: class, limit L, maximum producing items, item slots.
    uint32_t DisplayFormat(int16_t cls, uint16_t limit, uint8_t maxItems, const std::vector<uint32_t> &items);
    uint32_t LiteralItem(const std::string &text);   // FormatItem kind 0
    uint32_t FieldItem(const FieldItemSpec &spec, uint16_t kind = 1); // kinds 1 and 3
    uint32_t SubFormatItem(int16_t format);          // FormatItem kind 2
    uint32_t KeyExtractRule(const KeyRuleSpec &spec);

    // ---- editing at data offsets ----
    void SetU8(uint32_t at, uint8_t v);
    void SetU16(uint32_t at, uint16_t v);
    void SetU32(uint32_t at, uint32_t v); // raw, not a slot
    void SetSlot(uint32_t at, uint32_t target); // 0 = null slot
    void SetRootU8(uint32_t field, uint8_t v) { SetU8(kRootPlace + field, v); }
    void SetRootU16(uint32_t field, uint16_t v) { SetU16(kRootPlace + field, v); }
    void SetRootSlot(uint32_t field, uint32_t target) { SetSlot(kRootPlace + field, target); }
    uint32_t RootSlotTarget(uint32_t field) const; // 0 when null

    // ---- the common sub-objects, each with its root fields ----
    void DataFiles(uint8_t firstPhysical, const std::vector<std::string> &names); // 12, 13, 45
    // 14, 15, 53 (names), 109 (physical file per type), 113 (class per type).
    void RecordTypes(uint8_t firstType, const std::vector<std::string> &names, const std::vector<uint8_t> &physical,
                     const std::vector<uint8_t> &classes);
    // 21, 22, 125; an empty optional leaves a null descriptor slot.
    void RecTypeDescs(uint8_t firstClass, const std::vector<std::optional<RecTypeSpec>> &descs);
    void IndexFiles(uint8_t base, const std::vector<std::string> &names); // 16, 17, 57
    // 18, 20, 137, and 65 when names are given.
    void KeyDefinitions(uint8_t firstId, const std::vector<KeyDefSpec> &defs, const std::vector<std::string> &names = {});
    // 32, 141, 39, 40.
    void SortTables(uint8_t first, const std::vector<std::vector<uint16_t>> &tables, uint8_t defaultTable,
                    uint8_t secondTable);
    void WordLists(uint8_t first, const std::vector<std::vector<std::string>> &lists, uint8_t formatList); // 34, 145, 38
    void NameTables(uint8_t first, const std::vector<std::vector<std::string>> &lists); // 23, 24, 97
    void ExtraNameLists(const std::vector<std::vector<std::string>> &lists);            // 25, 101
    void DisplayFormats(const std::vector<uint32_t> &formats); // 169 (0 = null entry)
    void FormatGroups(const std::vector<uint32_t> &groups);    // 173
    void HitSetName(const std::string &name);                  // 41

    // ---- results ----
    const std::string &Data() const { return data_; }
    // Data offsets of the (non-null) slots, ascending, with their targets.
    const std::map<uint32_t, uint32_t> &SlotTargets() const { return slots_; }
    // The ".zxm" file: header name at 22, R, B (workSize, default D), D,
    // the relocations, the data.
    std::string Zxm(const std::string &headerName, int workSize = -1) const;
    std::unique_ptr<BuiltDescription> Build() const;
    // A module writer with the data in one section at 0x1000, a HIGHLOW
    // relocation per slot and the export "DataBaseInformation" naming the
    // root slot; tests may change it before Bytes().
    Pe32Writer ModuleWriter(uint32_t imageBase = 0x10000000) const;
    static constexpr uint32_t kModuleSection = 0x1000;

private:
    uint32_t Reserve(uint32_t n); // n zero bytes
    std::vector<uint32_t> TextSlots(const std::vector<std::string> &texts);
    uint32_t OptText(const std::optional<std::string> &t);
    uint32_t NameListTable(const std::vector<std::vector<std::string>> &lists);

    std::string data_;
    std::map<uint32_t, uint32_t> slots_; // slot place -> target (data offsets)
};

#endif
