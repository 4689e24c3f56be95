/*
 * Builds description bytes for tests in a growing string, data_, while slots_ records every
 * pointer-sized field together with the data offset it targets. Placing methods append zero-filled
 * room with Reserve, fill it little-endian and return its offset. The root-level methods place
 * their sub-objects first and then set root fields at kRootPlace. Because slot targets live in
 * slots_, each output form rewrites them its own way: Zxm keeps data offsets and lists
 * relocations, Build adds 2 for the arena, and ModuleWriter adds the image base and section
 * address.
 */
#include "descbuilder.h"

#include "common/lebytes.h"

#include <algorithm>
#include <stdexcept>

// arena_ points at the buffer of bytes_ as it stands after the move into the member. Writes
// through Bytes() reach the arena, but resizing the vector would leave arena_.bytes and
// arena_.size stale.
BuiltDescription::BuiltDescription(std::vector<uint8_t> bytes, uint32_t rootOffset)
    : bytes_(std::move(bytes)), root_(rootOffset)
{
    arena_.bytes = bytes_.data();
    arena_.size = static_cast<uint32_t>(bytes_.size());
}

DescBuilder::DescBuilder()
{
    // 204 zero bytes, the 24-byte header plus the 180-byte root area. Every later Reserve
    // therefore returns 204 or more, and no object lands at offset 0, which stands for a null
    // slot.
    data_.assign(kRootPlace + kRootBytes, '\0');
    // 24 is stored here, so R0 - 4 is 20, the slot that the next line aims at the root.
    SetU16(16, kRootSlot + 4); // R0: the root slot lies at R0 - 4
    SetSlot(kRootSlot, kRootPlace);
    data_.replace(kRootPlace, 8, "ZxDbDesc");
    SetRootU16(kDbiVersion, 134);
}

// Always appends, so objects never overlap, and each returned offset equals the data length before
// the call.
uint32_t DescBuilder::Reserve(uint32_t n)
{
    uint32_t at = static_cast<uint32_t>(data_.size());
    data_.append(n, '\0');
    return at;
}

uint32_t DescBuilder::Bytes(const std::string &bytes)
{
    uint32_t at = Reserve(static_cast<uint32_t>(bytes.size()));
    data_.replace(at, bytes.size(), bytes);
    return at;
}

// Text("adat1") takes 6 bytes, the NUL included.
uint32_t DescBuilder::Text(const std::string &text)
{
    return Bytes(text + std::string(1, '\0'));
}

// Four bytes per target. SetSlot records non-zero targets in slots_, while a 0 target leaves a
// null slot that no output form relocates.
uint32_t DescBuilder::Slots(const std::vector<uint32_t> &targets)
{
    uint32_t at = Reserve(4 * static_cast<uint32_t>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i)
        SetSlot(at + 4 * static_cast<uint32_t>(i), targets[i]);
    return at;
}

std::vector<uint32_t> DescBuilder::TextSlots(const std::vector<std::string> &texts)
{
    std::vector<uint32_t> t;
    for (const std::string &s : texts)
        t.push_back(Text(s));
    return t;
}

// The texts are placed first, so the table follows them, and the table's offset is what callers
// store.
uint32_t DescBuilder::Texts(const std::vector<std::string> &texts, bool nullEnd)
{
    std::vector<uint32_t> t = TextSlots(texts);
    if (nullEnd)
        t.push_back(0);
    return Slots(t);
}

// The texts go first, then the u16 count, then the slot table right after it, so a reader finds
// the slots at the count's offset + 2; the offset of the count is returned.
uint32_t DescBuilder::WordList(const std::vector<std::string> &words)
{
    std::vector<uint32_t> t = TextSlots(words);
    uint32_t at = Reserve(2);
    SetU16(at, static_cast<uint16_t>(words.size()));
    Slots(t);
    return at;
}

// Six header bytes (three main fields, the first field, a u16 count) followed by a u16 per type,
// so two types take 10 bytes.
uint32_t DescBuilder::RecTypeDesc(const RecTypeSpec &spec)
{
    uint32_t at = Reserve(6 + 2 * static_cast<uint32_t>(spec.types.size()));
    for (int i = 0; i < 3; ++i)
        SetU8(at + i, spec.mainFields[i]);
    SetU8(at + 3, spec.firstField);
    SetU16(at + 4, static_cast<uint16_t>(spec.types.size()));
    for (std::size_t i = 0; i < spec.types.size(); ++i)
        SetU16(at + 6 + 2 * static_cast<uint32_t>(i), spec.types[i]);
    return at;
}

// At most 512 weights are written: extra ones are dropped and missing ones stay 0.
uint32_t DescBuilder::SortTable(const std::vector<uint16_t> &weights)
{
    uint32_t at = Reserve(kSortTableSize);
    for (std::size_t i = 0; i < weights.size() && i < 512; ++i)
        SetU16(at + 2 * static_cast<uint32_t>(i), weights[i]);
    return at;
}

// Each definition fills one kKeyDefinitionSize block; a sortTable of -1 is stored as 0xFF by the
// byte cast.
uint32_t DescBuilder::KeyDefs(const std::vector<KeyDefSpec> &defs)
{
    uint32_t at = Reserve(kKeyDefinitionSize * static_cast<uint32_t>(defs.size()));
    for (std::size_t i = 0; i < defs.size(); ++i) {
        uint32_t d = at + kKeyDefinitionSize * static_cast<uint32_t>(i);
        SetU8(d, defs[i].file);
        SetU16(d + 1, defs[i].keyType);
        SetU8(d + 3, defs[i].byte3);
        SetU8(d + 4, static_cast<uint8_t>(defs[i].sortTable));
        SetU8(d + 5, defs[i].flags);
        SetU8(d + 6, defs[i].byte6);
        SetU8(d + 7, defs[i].byte7);
    }
    return at;
}

// Two pairs take 10 bytes: the count, the first pair's class at +2 and format at +4, then the
// second pair at +6 and +8. Negative values are stored as two's complement.
uint32_t DescBuilder::FormatGroup(const std::vector<std::pair<int16_t, int16_t>> &pairs)
{
    uint32_t at = Reserve(2 + 4 * static_cast<uint32_t>(pairs.size()));
    SetU16(at, static_cast<uint16_t>(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SetU16(at + 2 + 4 * static_cast<uint32_t>(i), static_cast<uint16_t>(pairs[i].first));
        SetU16(at + 4 + 4 * static_cast<uint32_t>(i), static_cast<uint16_t>(pairs[i].second));
    }
    return at;
}

// The six-byte header is followed directly by the item slots, and the count byte holds the low 8
// bits of items.size().
uint32_t DescBuilder::DisplayFormat(int16_t cls, uint16_t limit, uint8_t maxItems, const std::vector<uint32_t> &items)
{
    uint32_t at = Reserve(6);
    SetU16(at, static_cast<uint16_t>(cls));
    SetU16(at + 2, limit);
    SetU8(at + 4, maxItems);
    SetU8(at + 5, static_cast<uint8_t>(items.size()));
    Slots(items);
    return at;
}

// The text is placed before the item, so the item's six bytes stay together: kind 0 at +0 and the
// text slot at +2.
uint32_t DescBuilder::LiteralItem(const std::string &text)
{
    uint32_t t = Text(text);
    uint32_t at = Reserve(6);
    SetU16(at, 0);
    SetSlot(at + 2, t);
    return at;
}

uint32_t DescBuilder::OptText(const std::optional<std::string> &t)
{
    return t ? Text(*t) : 0;
}

// All optional texts are placed before the item so that its 28 bytes are contiguous: the u16 kind,
// then the 26-byte field at +2, with absent texts giving null slots. Bytes 22-25 of the field hold
// either the format number in their first two bytes or the mask slot; a mask given together with a
// format is placed, but nothing points to it.
uint32_t DescBuilder::FieldItem(const FieldItemSpec &spec, uint16_t kind)
{
    uint32_t prefix = OptText(spec.prefix), suffix = OptText(spec.suffix), empty = OptText(spec.empty),
             sep = OptText(spec.separator), mask = OptText(spec.mask);
    uint32_t at = Reserve(2 + 26);
    SetU16(at, kind);
    uint32_t f = at + 2;
    SetU8(f, spec.field);
    SetU16(f + 1, spec.width);
    SetU16(f + 3, spec.flags);
    SetSlot(f + 5, prefix);
    SetSlot(f + 9, suffix);
    SetSlot(f + 13, empty);
    SetU8(f + 17, spec.maxOccurrences);
    SetSlot(f + 18, sep);
    if (spec.format)
        SetU16(f + 22, static_cast<uint16_t>(*spec.format));
    else
        SetSlot(f + 22, mask);
    return at;
}

// Four bytes: kind 2, then the format number as two's complement.
uint32_t DescBuilder::SubFormatItem(int16_t format)
{
    uint32_t at = Reserve(4);
    SetU16(at, 2);
    SetU16(at + 2, static_cast<uint16_t>(format));
    return at;
}

// Texts first, then the 26-byte rule, whose packed layout puts slots at the unaligned offsets 5,
// 9, 13 and 21.
uint32_t DescBuilder::KeyExtractRule(const KeyRuleSpec &spec)
{
    uint32_t lead = OptText(spec.leadingSkip), trail = OptText(spec.trailingCut), removal = OptText(spec.removal),
             sep = OptText(spec.separators);
    uint32_t at = Reserve(26);
    SetU16(at, spec.flags);
    SetU16(at + 2, spec.segmentPair);
    SetU8(at + 4, spec.filingPasses);
    SetSlot(at + 5, lead);
    SetSlot(at + 9, trail);
    SetSlot(at + 13, removal);
    SetU8(at + 17, spec.stopWords);
    SetU8(at + 18, spec.spare);
    SetU16(at + 19, static_cast<uint16_t>(spec.exclusion));
    SetSlot(at + 21, sep);
    SetU8(at + 25, spec.maxLength);
    return at;
}

// Writing past the end grows data_ with zeros. SetU8 and SetU16 leave slots_ alone, so a narrow
// write over a slot's bytes is overwritten again when an output form rewrites that slot.
void DescBuilder::SetU8(uint32_t at, uint8_t v)
{
    if (data_.size() < at + 1)
        data_.resize(at + 1, '\0');
    data_[at] = static_cast<char>(v);
}

void DescBuilder::SetU16(uint32_t at, uint16_t v)
{
    if (data_.size() < at + 2)
        data_.resize(at + 2, '\0');
    StoreLe16(&data_[at], v);
}

// Unlike SetU8 and SetU16, this drops any slot at this place, so the raw value is not rewritten as
// a pointer.
void DescBuilder::SetU32(uint32_t at, uint32_t v)
{
    if (data_.size() < at + 4)
        data_.resize(at + 4, '\0');
    StoreLe32(&data_[at], v);
    slots_.erase(at);
}

// The bytes written here hold the plain target, but the output forms use slots_; a target of 0
// removes any earlier slot at this place.
void DescBuilder::SetSlot(uint32_t at, uint32_t target)
{
    if (data_.size() < at + 4)
        data_.resize(at + 4, '\0');
    StoreLe32(&data_[at], target);
    if (target == 0)
        slots_.erase(at);
    else
        slots_[at] = target;
}

uint32_t DescBuilder::RootSlotTarget(uint32_t field) const
{
    // Looks in slots_ rather than data_, so a null field or one written with SetU32 reads as 0.
    auto it = slots_.find(kRootPlace + field);
    return it == slots_.end() ? 0 : it->second;
}

void DescBuilder::DataFiles(uint8_t firstPhysical, const std::vector<std::string> &names)
{
    SetRootU8(kDbiDataFileCount, static_cast<uint8_t>(names.size()));
    SetRootU8(kDbiFirstDataFile, firstPhysical);
    SetRootSlot(kDbiDataFileNames, Texts(names, false));
}

void DescBuilder::RecordTypes(uint8_t firstType, const std::vector<std::string> &names,
                              const std::vector<uint8_t> &physical, const std::vector<uint8_t> &classes)
{
    // The count is taken from the longest of the three lists; an empty list leaves its root slot
    // unset.
    std::size_t n = std::max(names.size(), std::max(physical.size(), classes.size()));
    SetRootU8(kDbiRecordTypeCount, static_cast<uint8_t>(n));
    SetRootU8(kDbiFirstRecordType, firstType);
    if (!names.empty())
        SetRootSlot(kDbiRecordTypeNames, Texts(names, false));
    if (!physical.empty())
        SetRootSlot(kDbiDataFileMap, Bytes(std::string(physical.begin(), physical.end())));
    if (!classes.empty())
        SetRootSlot(kDbiClassMap, Bytes(std::string(classes.begin(), classes.end())));
}

void DescBuilder::RecTypeDescs(uint8_t firstClass, const std::vector<std::optional<RecTypeSpec>> &descs)
{
    // Descriptors are placed before their slot table, and an absent descriptor gets a null slot.
    std::vector<uint32_t> t;
    for (const auto &d : descs)
        t.push_back(d ? RecTypeDesc(*d) : 0);
    SetRootU8(kDbiRecTypeDescCount, static_cast<uint8_t>(descs.size()));
    SetRootU8(kDbiFirstClass, firstClass);
    SetRootSlot(kDbiRecTypeDescs, Slots(t));
}

void DescBuilder::IndexFiles(uint8_t base, const std::vector<std::string> &names)
{
    SetRootU8(kDbiIndexFileCount, static_cast<uint8_t>(names.size()));
    SetRootU8(kDbiIndexFileBase, base);
    SetRootSlot(kDbiIndexFileNames, Texts(names, false));
}

void DescBuilder::KeyDefinitions(uint8_t firstId, const std::vector<KeyDefSpec> &defs,
                                 const std::vector<std::string> &names)
{
    // This count is 16 bits wide, unlike the 8-bit counts written by the other sub-object methods.
    SetRootU16(kDbiKeyDefCount, static_cast<uint16_t>(defs.size()));
    SetRootU8(kDbiFirstKeyDefId, firstId);
    SetRootSlot(kDbiKeyDefs, KeyDefs(defs));
    if (!names.empty())
        SetRootSlot(kDbiKeyDefNames, Texts(names, false));
}

void DescBuilder::SortTables(uint8_t first, const std::vector<std::vector<uint16_t>> &tables, uint8_t defaultTable,
                             uint8_t secondTable)
{
    // No count field is set here; the slot table simply holds one slot per table given.
    std::vector<uint32_t> t;
    for (const auto &w : tables)
        t.push_back(SortTable(w));
    SetRootU8(kDbiFirstSortTable, first);
    SetRootU8(kDbiDefaultSortTable, defaultTable);
    SetRootU8(kDbiSecondSortTable, secondTable);
    SetRootSlot(kDbiSortTables, Slots(t));
}

void DescBuilder::WordLists(uint8_t first, const std::vector<std::vector<std::string>> &lists, uint8_t formatList)
{
    std::vector<uint32_t> t;
    for (const auto &l : lists)
        t.push_back(WordList(l));
    SetRootU8(kDbiFirstWordList, first);
    SetRootU8(kDbiFormatWordList, formatList);
    SetRootSlot(kDbiWordLists, Slots(t));
}

// Each list becomes its own null-terminated text table, and the result is a table of slots
// pointing to those tables.
uint32_t DescBuilder::NameListTable(const std::vector<std::vector<std::string>> &lists)
{
    std::vector<uint32_t> t;
    for (const auto &l : lists)
        t.push_back(Texts(l, true));
    return Slots(t);
}

void DescBuilder::NameTables(uint8_t first, const std::vector<std::vector<std::string>> &lists)
{
    SetRootU8(kDbiNameTableCount, static_cast<uint8_t>(lists.size()));
    SetRootU8(kDbiFirstNameTable, first);
    SetRootSlot(kDbiNameTables, NameListTable(lists));
}

void DescBuilder::ExtraNameLists(const std::vector<std::vector<std::string>> &lists)
{
    SetRootU8(kDbiExtraListCount, static_cast<uint8_t>(lists.size()));
    SetRootSlot(kDbiExtraNameLists, NameListTable(lists));
}

void DescBuilder::DisplayFormats(const std::vector<uint32_t> &formats)
{
    SetRootSlot(kDbiDisplayFormats, Slots(formats));
}

void DescBuilder::FormatGroups(const std::vector<uint32_t> &groups)
{
    SetRootSlot(kDbiFormatGroups, Slots(groups));
}

void DescBuilder::HitSetName(const std::string &name)
{
    SetRootSlot(kDbiHitSetName, Text(name));
}

std::string DescBuilder::Zxm(const std::string &headerName, int workSize) const
{
    // Both limits throw std::length_error: the data length and every slot target must fit in 16
    // bits.
    if (data_.size() > 65535)
        throw std::length_error("description data over 65535 bytes");
    std::string data = data_;
    std::string relocs;
    // slots_ is ordered by place, so the relocations come out ascending. Each target is stored as
    // its data offset, and each relocation entry is the slot's place plus 2, the same shift
    // ArenaOffset applies: the root slot at 20 gives entry 22.
    for (const auto &s : slots_) {
        if (s.second > 65535)
            throw std::length_error("slot target over 65535");
        StoreLe32(&data[s.first], s.second);
        char r[2];
        StoreLe16(r, static_cast<uint16_t>(s.first + 2));
        relocs.append(r, 2);
    }
    // The 38-byte header: ZXM1 at 0, up to 9 bytes of name at 22 (longer names are cut), the
    // relocation count at 32, the work size at 34 and the data size at 36.
    std::string h(38, '\0');
    h.replace(0, 4, "ZXM1");
    h.replace(22, std::min<std::size_t>(headerName.size(), 9), headerName.substr(0, 9));
    const uint32_t d = static_cast<uint32_t>(data.size());
    StoreLe16(&h[32], static_cast<uint16_t>(slots_.size()));
    // A negative workSize stands for the data size, so the default writes D at both 34 and 36.
    StoreLe16(&h[34], static_cast<uint16_t>(workSize < 0 ? d : static_cast<uint32_t>(workSize)));
    StoreLe16(&h[36], static_cast<uint16_t>(d));
    return h + relocs + data;
}

std::unique_ptr<BuiltDescription> DescBuilder::Build() const
{
    // Two leading zero bytes shift every offset by 2. Each slot is rewritten to its target's arena
    // offset, which puts the root at 26.
    std::vector<uint8_t> bytes(2 + data_.size(), 0);
    std::copy(data_.begin(), data_.end(), bytes.begin() + 2);
    for (const auto &s : slots_)
        StoreLe32(&bytes[2 + s.first], BuiltDescription::ArenaOffset(s.second));
    return std::make_unique<BuiltDescription>(std::move(bytes), BuiltDescription::ArenaOffset(kRootPlace));
}

Pe32Writer DescBuilder::ModuleWriter(uint32_t imageBase) const
{
    Pe32Writer w;
    w.imageBase = imageBase;
    Pe32Section s;
    s.virtualAddress = kModuleSection;
    s.raw = data_;
    for (const auto &slot : slots_) {
        // With the default image base, the root slot (target 24) holds 0x10001018. Each slot also
        // gets a relocation of type 3 at its section-relative address.
        StoreLe32(&s.raw[slot.first], imageBase + kModuleSection + slot.second);
        w.relocations.push_back({kModuleSection + slot.first, 3});
    }
    w.sections.push_back(s);
    // The export names the root slot at 0x1014, whose contents point at the root.
    w.exports.push_back({"DataBaseInformation", kModuleSection + kRootSlot});
    return w;
}
