// The CWI conversion of the name tables of a loaded description file: each
// byte converted at most once however the slots overlap, slots into a root
// or onto the tables' own slots refused, and large files whose shared lists
// name an unterminated tail loaded with that tail left alone.
#include "dbdesc_fixture.h"

#include "common/lebytes.h"
#include "support/desccrafted.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using DbDescConvert = DescDirsTest;

const uint8_t *ArenaBytes()
{
    return DescriptionBuffers.Arena()->bytes;
}

// A name table of one list holding slots to these data offsets, ended by a
// null slot; returns the list's data offset.
uint32_t OneNameList(DescBuilder &b, const std::vector<uint32_t> &targets)
{
    std::vector<uint32_t> slots = targets;
    slots.push_back(0);
    const uint32_t list = b.Slots(slots);
    b.SetRootSlot(kDbiNameTables, b.Slots({list}));
    b.SetRootU8(kDbiNameTableCount, 1);
    b.SetRootU8(kDbiFirstNameTable, 1);
    return list;
}

TEST_F(DbDescConvert, EachByteIsConvertedOnceHoweverTheSlotsOverlap)
{
    // CWI 93 8E 85 reads F5 C4 E1; a byte converted twice reads otherwise
    // (8E twice gives 97).
    struct Case {
        const char *what;
        std::function<void(DescBuilder &, uint32_t)> place;
    };
    const Case cases[] = {
        {"one list, whole text first", [](DescBuilder &b, uint32_t x) { OneNameList(b, {x, x + 1, x + 2}); }},
        {"one list, inner texts first", [](DescBuilder &b, uint32_t x) { OneNameList(b, {x + 2, x + 1, x}); }},
        {"the same slots twice", [](DescBuilder &b, uint32_t x) { OneNameList(b, {x + 1, x + 1, x, x}); }},
        {"across all four tables",
         [](DescBuilder &b, uint32_t x) {
             b.KeyDefinitions(0, {{}}, {"k"});
             b.SetSlot(b.RootSlotTarget(kDbiKeyDefNames), x + 1);
             b.RecordTypes(40, {"r"}, {1}, {47});
             b.SetSlot(b.RootSlotTarget(kDbiRecordTypeNames), x + 2);
             OneNameList(b, {x + 1, x});
             b.SetRootSlot(kDbiExtraNameLists, b.Slots({b.Slots({x + 2, x, 0})}));
             b.SetRootU8(kDbiExtraListCount, 1);
         }},
    };
    for (const Case &c : cases) {
        DescBuilder b;
        const uint32_t x = b.Text("\x93\x8E\x85");
        c.place(b, x);
        WriteZxm("once.zxm", b.Zxm("once"));
        DataBaseInformation d = LoadDbDesc("once");
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ArenaBytes()) + BuiltDescription::ArenaOffset(x)),
                  "\xF5\xC4\xE1")
            << c.what;
        FreeDescription();
    }
}

TEST_F(DbDescConvert, SlotsIntoARootAreRefused)
{
    // Each case points a name slot at bytes of the root that read as CWI
    // letters (134 is 0x86, which would read 0xE3, turning the version into
    // 227) and checks that the root reads as stored.
    struct Case {
        const char *what;
        std::function<void(DescBuilder &)> place;
        std::function<void(DataBaseInformation)> check;
    };
    const uint32_t root = DescBuilder::kRootPlace;
    const Case cases[] = {
        {"name-list slot at the version",
         [&](DescBuilder &b) {
             // A raw slot: the arena offset itself, not relocated.
             b.SetU32(OneNameList(b, {root}), BuiltDescription::ArenaOffset(root + kDbiVersion));
         },
         [](DataBaseInformation d) { EXPECT_EQ(d.Version(), 134); }},
        {"key-name slot at a root byte",
         [&](DescBuilder &b) {
             b.SetRootU8(kDbiFirstSortTable, 0x85);
             b.KeyDefinitions(0, {{}}, {"k"});
             b.SetU32(b.RootSlotTarget(kDbiKeyDefNames), BuiltDescription::ArenaOffset(root + kDbiFirstSortTable));
         },
         [](DataBaseInformation d) { EXPECT_EQ(d.FirstSortTable(), 0x85); }},
        {"list that starts at the root's slots",
         [&](DescBuilder &b) {
             b.HitSetName("t\x85");
             b.SetRootU8(kDbiNameTableCount, 1);
             b.SetRootSlot(kDbiNameTables, b.Slots({root + kDbiHitSetName}));
         },
         [](DataBaseInformation d) { EXPECT_EQ(TextOf(d.HitSetName()), "t\x85"); }},
        {"table of lists inside the root",
         [&](DescBuilder &b) {
             b.HitSetName("t\x85");
             b.SetRootU8(kDbiNameTableCount, 1);
             b.SetRootSlot(kDbiNameTables, root + kDbiHitSetName - 4);
             b.SetRootSlot(kDbiHitSetName - 4, root + kDbiHitSetName);
         },
         [](DataBaseInformation d) { EXPECT_EQ(TextOf(d.HitSetName()), "t\x85"); }},
    };
    for (const Case &c : cases) {
        DescBuilder b;
        c.place(b);
        WriteZxm("root.zxm", b.Zxm("root"));
        DataBaseInformation d = LoadDbDesc("root");
        ASSERT_TRUE(d) << c.what;
        SCOPED_TRACE(c.what);
        c.check(d);
        FreeDescription();
    }
}

TEST_F(DbDescConvert, ChildSlotsIntoTheParentsRootAreRefused)
{
    // The child's raw slot holds the arena offset of the parent root's
    // version field.
    DescBuilder child, parent;
    const uint32_t list = OneNameList(child, {DescBuilder::kRootPlace});
    const uint32_t parentRoot = 2 + static_cast<uint32_t>(child.Data().size()) + DescBuilder::kRootPlace;
    child.SetU32(list, parentRoot + kDbiVersion);
    WriteZxm("famr.zxm", child.Zxm("famr"));
    WriteZxm("dbdescp.zxm", parent.Zxm("dbdescp"));
    DataBaseInformation d = LoadDbDesc("famr");
    ASSERT_TRUE(d);
    EXPECT_EQ(NameListItem(d.NameList(1), 0).Offset(), parentRoot + kDbiVersion);
    EXPECT_EQ(LoadLe16(ArenaBytes() + parentRoot + kDbiVersion), 134);
}

TEST_F(DbDescConvert, TablesAreNeverChangedByAConversion)
{
    // A text at data offset 0x183 lies at arena offset 0x185, so a slot
    // naming it holds the bytes 85 01 00 00, which read as the CWI text
    // "\x85\x01".  A second slot that names the first one's bytes as a text
    // is refused: converting them would turn the first slot into 0x1E1.
    struct Case {
        const char *what;
        // Places the slot that names the text and the slot that names the
        // first slot's bytes; returns the first slot's place.
        std::function<uint32_t(DescBuilder &, uint32_t)> place;
        std::function<DescRef(DataBaseInformation)> first;
    };
    const Case cases[] = {
        {"key name naming a name-list slot",
         [](DescBuilder &b, uint32_t text) {
             const uint32_t list = OneNameList(b, {text});
             b.KeyDefinitions(0, {{}}, {"k"});
             b.SetSlot(b.RootSlotTarget(kDbiKeyDefNames), list);
             return list;
         },
         [](DataBaseInformation d) { return NameListItem(d.NameList(1), 0); }},
        {"name-list item naming a key-name slot",
         [](DescBuilder &b, uint32_t text) {
             b.KeyDefinitions(0, {{}}, {"k"});
             const uint32_t keyNames = b.RootSlotTarget(kDbiKeyDefNames);
             b.SetSlot(keyNames, text);
             OneNameList(b, {keyNames});
             return keyNames;
         },
         [](DataBaseInformation d) { return d.KeyDefName(0); }},
    };
    for (const Case &c : cases) {
        DescBuilder b;
        b.Bytes(std::string(0x183 - b.Data().size(), '\0'));
        const uint32_t text = b.Text("\x93");
        ASSERT_EQ(text, 0x183u);
        const uint32_t firstSlot = c.place(b, text);
        WriteZxm("tbl.zxm", b.Zxm("tbl"));
        DataBaseInformation d = LoadDbDesc("tbl");
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(LoadLe32(ArenaBytes() + BuiltDescription::ArenaOffset(firstSlot)), 0x185u) << c.what;
        DescRef first = c.first(d);
        EXPECT_EQ(first.Offset(), 0x185u) << c.what;
        EXPECT_EQ(TextOf(first), "\xF5") << c.what;
        FreeDescription();
    }
}

TEST_F(DbDescConvert, SharedListsNamingAnUnterminatedTailLoad)
{
    // 255 name tables that are one 10,000-slot list, every slot but one
    // naming a 23,000-byte tail without a terminator.
    const SharedTailFile f = MakeSharedTailFile(10000, 23000);
    const std::string zxm = f.b.Zxm("shared");
    ASSERT_GT(zxm.size(), 64000u);
    WriteZxm("shared.zxm", zxm);
    DataBaseInformation d = LoadDbDesc("shared");
    ASSERT_TRUE(d);
    const uint8_t *tail = ArenaBytes() + BuiltDescription::ArenaOffset(f.tail);
    EXPECT_EQ(std::count(tail, tail + 23000, 0x85), 23000) << "the tail is left as it is";
    EXPECT_EQ(DescriptionBuffers.Arena()->size, BuiltDescription::ArenaOffset(f.tail) + 23000);
    for (uint32_t table : {1u, 128u, 255u}) {
        DescRef list = d.NameList(table);
        EXPECT_EQ(list.Offset(), BuiltDescription::ArenaOffset(f.list));
        EXPECT_EQ(NameListLength(list), std::optional<uint32_t>(10000));
        EXPECT_EQ(NameListItem(list, 0).TextPtr(), nullptr) << "an unterminated text is absent";
        EXPECT_EQ(NameListItem(list, 9999).Offset(), BuiltDescription::ArenaOffset(f.tail));
    }
    // The one terminated text is converted once although 255 lists name it.
    EXPECT_EQ(TextOf(NameListItem(d.NameList(7), f.cwiSlot)), "\xF5\xC4");
}

TEST_F(DbDescConvert, ChildListsNamingTheParentsUnterminatedTailLoad)
{
    // A child's 255 name tables are one 10,000-slot list of raw slots into
    // the 64,000-byte unterminated tail of its parent.
    const ChildParentTail f = MakeChildParentTail(10000, 64000);
    WriteZxm("tailr.zxm", f.child.Zxm("tailr"));
    WriteZxm("dbdescp.zxm", f.parent.Zxm("dbdescp"));
    DataBaseInformation d = LoadDbDesc("tailr");
    ASSERT_TRUE(d);
    EXPECT_EQ(DescriptionBuffers.Arena()->size, f.tailArena + 64000);
    const uint8_t *tail = ArenaBytes() + f.tailArena;
    EXPECT_EQ(std::count(tail, tail + 64000, 0x85), 64000) << "the tail is left as it is";
    DescRef list = d.NameList(255);
    EXPECT_EQ(NameListLength(list), std::optional<uint32_t>(10000));
    EXPECT_EQ(NameListItem(list, 5000).Offset(), f.tailArena);
    EXPECT_EQ(NameListItem(list, 5000).TextPtr(), nullptr);
    EXPECT_EQ(LoadLe16(ArenaBytes() + f.parentStart + DescBuilder::kRootPlace + kDbiVersion), 134);
}

} // namespace
