// Loading descriptions from description files: the header name, the root
// check, relocated slots, parents and the CWI conversion of name tables.
#include "dbdesc_fixture.h"

#include "common/lebytes.h"

#include <string>

namespace {

using DbDescFile = DescDirsTest;

TEST_F(DbDescFile, LoadsByHeaderNameIgnoringCase)
{
    DescBuilder b = SampleDescription();
    WriteZxm("test1.zxm", b.Zxm("Test1"));
    testing::internal::CaptureStderr();
    DataBaseInformation d = LoadDbDesc("TEST1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(d);
    EXPECT_EQ(d.Version(), 134);
    EXPECT_EQ(TextOf(d.DataFileName(1)), "adat2");
    EXPECT_EQ(TextOf(d.HitSetName()), "talalat");
    EXPECT_EQ(d.DataFileNames().Offset(), BuiltDescription::ArenaOffset(b.RootSlotTarget(kDbiDataFileNames)));
    EXPECT_EQ(TextOf(d.DisplayFormat(0).Slot(6).Slot(2)), "Cim: ");
    EXPECT_EQ(TextOf(d.DisplayFormat(0).Slot(10).At(2).Slot(18)), "; ");
    EXPECT_EQ(d.KeyDef(0).U16(1), std::optional<uint16_t>(0x4100));
    EXPECT_EQ(d.SortTable(3).U16(4), std::optional<uint16_t>(2));

    // The blob loader alone gives the same root.
    DataBaseInformation blob = LoadDbDescBlob("test1");
    ASSERT_TRUE(blob);
    EXPECT_EQ(TextOf(blob.RecordTypeName(0)), "Konyv");
}

TEST_F(DbDescFile, RefusesAnotherNameVersionOrRootName)
{
    struct Case {
        const char *what;
        std::string header;
        uint16_t version;
        const char *rootName;
        bool loads;
    };
    const Case cases[] = {
        {"header name of another file", "test2", 134, "ZxDbDesc", false},
        {"header name longer than the base", "test1x", 134, "ZxDbDesc", false},
        {"header name in capitals", "TEST1", 134, "ZxDbDesc", true},
        {"root name in other case", "test1", 134, "ZXDBDESC", true},
        {"other root name", "test1", 134, "ZxDbDesd", false},
        {"root name with a tail", "test1", 134, "ZxDbDescX", false},
        {"other version", "test1", 135, "ZxDbDesc", false},
        {"module version in a file", "test1", 200, "ZxDbDesc", false},
    };
    for (const Case &c : cases) {
        DescBuilder b = SampleDescription();
        b.SetRootU16(kDbiVersion, c.version);
        std::string name(c.rootName);
        for (std::size_t i = 0; i < 10; ++i)
            b.SetU8(DescBuilder::kRootPlace + static_cast<uint32_t>(i), i < name.size() ? name[i] : 0);
        WriteZxm("test1.zxm", b.Zxm(c.header));
        EXPECT_EQ(static_cast<bool>(LoadDbDesc("TEST1")), c.loads) << c.what;
        FreeDescription();
    }
}

TEST_F(DbDescFile, MissingFileGivesNoRoot)
{
    EXPECT_FALSE(LoadDbDesc("nincs"));
    EXPECT_FALSE(LoadDbDesc(""));
    EXPECT_FALSE(LoadDbDesc(nullptr));
    EXPECT_FALSE(LoadDbDescBlob("nincs"));
}

TEST_F(DbDescFile, FreeReleasesTheRootAndLeavesReferencesAbsent)
{
    WriteZxm("test1.zxm", SampleDescription().Zxm("test1"));
    CurrentDbDesc = LoadDbDesc("test1");
    ASSERT_TRUE(CurrentDbDesc);
    DescRef names = CurrentDbDesc.DataFileNames();
    EXPECT_FALSE(DescriptionBuffers.Empty());
    FreeDescription();
    EXPECT_FALSE(CurrentDbDesc);
    EXPECT_TRUE(DescriptionBuffers.Empty());
    EXPECT_FALSE(names.U32(0));
    FreeDescription(); // nothing left to release
    EXPECT_FALSE(CurrentDbDesc);
}

TEST_F(DbDescFile, FailedLoadKeepsWhatWasLoaded)
{
    WriteZxm("test1.zxm", SampleDescription().Zxm("test1"));
    DataBaseInformation d = LoadDbDesc("test1");
    ASSERT_TRUE(d);
    EXPECT_FALSE(LoadDbDesc("nincs"));
    EXPECT_EQ(TextOf(d.DataFileName(0)), "adat1");
}

// A child with the inheritable slots null and CWI texts, and a parent that
// fills them.
struct Family {
    DescBuilder child, parent;
    uint32_t parentTables[6] = {};
};

Family MakeFamily()
{
    Family f;
    f.child = SampleDescription();
    f.child.RecordTypes(40, {"\x93\x85z", "Szerzo"}, {1, 2}, {47, 48});
    f.child.SetRootSlot(kDbiNameTables, 0);
    f.child.SetRootU8(kDbiNameTableCount, 0);
    const uint32_t fields[6] = {kDbiParentTable117, kDbiParentTable49, kDbiParentTable61,
                                kDbiParentTable69,  kDbiExtraNameLists, kDbiNameTables};
    for (int i = 0; i < 6; ++i)
        f.parent.SetRootSlot(fields[i], f.parent.Text("parent" + std::to_string(fields[i])));
    // The parent's name tables: two lists, the second sharing a text with
    // the first, all in CWI (8E, read twice, would turn into 97 instead of
    // C4); the extra lists: one list.
    uint32_t shared = f.parent.Text("\x93\x8E");
    uint32_t list0 = f.parent.Slots({f.parent.Text("\x85"), shared, 0});
    uint32_t list1 = f.parent.Slots({shared, 0});
    f.parent.SetRootSlot(kDbiNameTables, f.parent.Slots({list0, list1}));
    f.parent.SetRootU8(kDbiNameTableCount, 2);
    f.parent.SetRootU8(kDbiFirstNameTable, 1);
    f.parent.SetRootSlot(kDbiExtraNameLists, f.parent.Slots({f.parent.Slots({f.parent.Text("\x93"), 0})}));
    f.parent.SetRootU8(kDbiExtraListCount, 1);
    return f;
}

TEST_F(DbDescFile, NameEndingInRTakesNullTablesFromDbdescp)
{
    Family f = MakeFamily();
    f.child.SetRootSlot(kDbiParentTable49, f.child.Text("own49")); // a filled slot stays
    WriteZxm("abcder.zxm", f.child.Zxm("abcder"));
    WriteZxm("dbdescp.zxm", f.parent.Zxm("dbdescp"));

    DataBaseInformation d = LoadDbDesc("abcdeR");
    ASSERT_TRUE(d);
    EXPECT_EQ(TextOf(d.ParentTable117()), "parent117");
    EXPECT_EQ(TextOf(d.ParentTable49()), "own49");
    EXPECT_EQ(TextOf(d.ParentTable61()), "parent61");
    EXPECT_EQ(TextOf(d.ParentTable69()), "parent69");
    // The child's own table at 53 is converted: CWI 93 85 reads F5 E1.
    EXPECT_EQ(TextOf(d.RecordTypeName(0)), "\xF5\xE1z");
    // The parent's tables, walked with the parent's counts, each text
    // converted once although two lists name it.
    EXPECT_EQ(d.NameTableCount(), 0);
    EXPECT_EQ(TextOf(NameListItem(d.NameList(1), 0)), "\xE1");
    EXPECT_EQ(TextOf(NameListItem(d.NameList(1), 1)), "\xF5\xC4");
    EXPECT_EQ(TextOf(NameListItem(d.NameList(2), 0)), "\xF5\xC4");
    EXPECT_EQ(TextOf(NameListItem(d.ExtraNameLists().Element(0), 0)), "\xF5");
    // The parent's data lies behind the child's in the same arena.
    EXPECT_GT(d.ParentTable117().Offset(), d.Ref().Offset());
}

TEST_F(DbDescFile, ChildCountsWalkTheChildsOwnLists)
{
    DescBuilder child = SampleDescription();
    child.NameTables(1, {{"\x85", "b"}, {"\x93"}});
    child.ExtraNameLists({{"\x85"}});
    WriteZxm("plain.zxm", child.Zxm("plain"));
    DataBaseInformation d = LoadDbDesc("plain");
    ASSERT_TRUE(d);
    EXPECT_EQ(TextOf(NameListItem(d.NameList(1), 0)), "\xE1");
    EXPECT_EQ(TextOf(NameListItem(d.NameList(2), 0)), "\xF5");
    EXPECT_EQ(TextOf(NameListItem(d.ExtraNameLists().Element(0), 0)), "\xE1");
    EXPECT_EQ(TextOf(d.KeyDefName(0)), "Cim");
}

TEST_F(DbDescFile, KeyNamesAreConvertedByTheKeyCount)
{
    DescBuilder b = SampleDescription();
    b.KeyDefinitions(0, {{}, {}, {}}, {"\x85", "x", "\x93"});
    WriteZxm("keys.zxm", b.Zxm("keys"));
    DataBaseInformation d = LoadDbDesc("keys");
    ASSERT_TRUE(d);
    EXPECT_EQ(TextOf(d.KeyDefName(0)), "\xE1");
    EXPECT_EQ(TextOf(d.KeyDefName(2)), "\xF5");
}

TEST_F(DbDescFile, ParentRules)
{
    Family f = MakeFamily();
    struct Case {
        const char *name;  // requested
        const char *file;  // the child's file and header name
        const char *parentFile;
        bool inherits;
    };
    const Case cases[] = {
        {"abca", "abca", "dbdesca", true},           // seventh byte lies behind the name
        {"ABCA", "abca", "dbdesca", true},
        {"abcdefghr", "abcdefgh", "dbdescp", false}, // nine characters: no parent
        {"abcdefgr", "abcdefgr", "dbdescp", true},   // eight characters
        {"abcdefga", "abcdefsa", "dbdesca", true},   // seventh byte becomes 's'
        {"abcdex", "abcdex", "dbdescp", false},      // other last letter
    };
    for (const Case &c : cases) {
        WriteZxm(std::string(c.file) + ".zxm", f.child.Zxm(c.file));
        WriteZxm(std::string(c.parentFile) + ".zxm", f.parent.Zxm(c.parentFile));
        DataBaseInformation d = LoadDbDesc(c.name);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d.ParentTable117().IsNull(), !c.inherits) << c.name;
        if (c.inherits) {
            EXPECT_EQ(TextOf(d.ParentTable117()), "parent117") << c.name;
        }
        FreeDescription();
        std::remove((zxm_ + "/" + c.file + ".zxm").c_str());
        std::remove((zxm_ + "/" + c.parentFile + ".zxm").c_str());
    }
}

TEST_F(DbDescFile, MissingOrDamagedParentGivesNoRoot)
{
    Family f = MakeFamily();
    WriteZxm("abcder.zxm", f.child.Zxm("abcder"));
    EXPECT_FALSE(LoadDbDesc("abcder"));
    WriteZxm("dbdescp.zxm", f.parent.Zxm("dbdesca")); // wrong header name
    EXPECT_FALSE(LoadDbDesc("abcder"));
    WriteZxm("dbdescp.zxm", f.parent.Zxm("dbdescp"));
    EXPECT_TRUE(LoadDbDesc("abcder"));
}

TEST(DbDescRelocate, SlotsBecomeArenaOffsets)
{
    // Data at arena offset 2: a slot at data 0 -> t 8, a slot at data 4 -> t 0.
    std::vector<uint8_t> arena = {0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 'a', 0};
    uint8_t table[4];
    StoreLe16(table, 2);     // slot at data offset 0
    StoreLe16(table + 2, 6); // slot at data offset 4
    ASSERT_TRUE(RelocateSlots(arena.data(), 2, 10, table, 4));
    EXPECT_EQ(LoadLe32(&arena[2]), 10u);
    EXPECT_EQ(LoadLe32(&arena[6]), 2u); // data offset 0 is arena offset 2, not null

    struct Bad {
        uint16_t r, t;
        const char *what;
    };
    const Bad bad[] = {{0, 0, "r below 2"}, {1, 0, "r of 1"}, {9, 0, "slot past the data"},
                       {12, 0, "slot starting at the end"}, {2, 10, "target at the end"}, {2, 0xFFFF, "target far out"}};
    for (const Bad &b : bad) {
        std::vector<uint8_t> a(12, 0);
        if (b.r >= 2 && b.r - 2 + 2 <= 10)
            StoreLe16(&a[b.r], b.t);
        uint8_t t[2];
        StoreLe16(t, b.r);
        EXPECT_FALSE(RelocateSlots(a.data(), 2, 10, t, 2)) << b.what;
    }
}

} // namespace
