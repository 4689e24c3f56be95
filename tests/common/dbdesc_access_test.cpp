// Checked reads of a description arena: root fields and tables of a built
// description, and "absent" for every read that would leave the arena.
#include "common/dbdesc_access.h"

#include "support/descbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns a reference into a std::string so that tests can compare it directly. A missing text
// becomes the marker "<absent>", which keeps an absent text apart from an empty one:
// IndexFileName(1) below reads "", not "<absent>".
std::string TextOf(DescRef r)
{
    const char *t = r.TextPtr();
    return t ? std::string(t) : std::string("<absent>");
}

// A description with one of each common sub-object.
DescBuilder Sample()
{
    DescBuilder b;
    // Each table call takes the id of its first entry along with its contents, for example
    // DataFiles(1, three names) gives FirstDataFile 1 and DataFileCount 3. Lookups by position
    // still start at 0, so DataFileName(0) is "adat1".
    b.DataFiles(1, {"adat1", "adat2", "adat3"});
    // The two numeric lists are read back per record type: PhysicalFileOf(1) gives 255 from {1,
    // 255}, and ClassOfIndex(1) gives 48 from {47, 48}.
    b.RecordTypes(40, {"Konyv", "Szerzo"}, {1, 255}, {47, 48});
    RecTypeSpec common;
    common.firstField = 1;
    common.types = {0x4100, 0x0A06, 0x0302};
    RecTypeSpec book;
    book.mainFields[0] = 16;
    book.firstField = 16;
    book.types = {0xC100};
    // The std::nullopt entry still counts toward RecTypeDescCount, which is 3, but leaves a null
    // slot, so RecTypeDescAt(2) is null.
    b.RecTypeDescs(47, {common, book, std::nullopt});
    b.IndexFiles(2, {"index1", ""});
    // The -1 in the second key definition reads back as the byte 0xFF at offset 4.
    b.KeyDefinitions(5, {{2, 0x4100, 0, 3, 2, 0, 0}, {3, 0x0A06, 0, -1, 1, 0, 0}}, {"Cim", "Azonosito"});
    // A sort table holds 512 16-bit entries, and entry i sits at byte offset 2*i. So weights[0x54]
    // is read at U16(0xA8), and weights[511] at offset 1022.
    std::vector<uint16_t> weights(512, 0);
    weights[0x54] = 100;
    weights[511] = 0x2001;
    // Sort tables are looked up by id: the first table is id 3, and the empty second one is id 4.
    // The empty one is still present, not null.
    b.SortTables(3, {weights, {}}, 3, 7);
    // The empty second word list becomes id 3 and has a count of 0. It is not absent.
    b.WordLists(2, {{"a", "az", "egy"}, {}}, 2);
    b.NameTables(1, {{"nulla", "egy"}, {"x"}});
    b.ExtraNameLists({{"p", "q", "r"}});
    uint32_t lit = b.LiteralItem("Cim: ");
    uint32_t fmt = b.DisplayFormat(-1, 80, 4, {lit});
    // The 0 leaves the second display format slot null, which the test reads back as
    // DisplayFormat(1).IsNull().
    b.DisplayFormats({fmt, 0});
    b.FormatGroups({b.FormatGroup({{47, 0}})});
    b.HitSetName("talalat");
    return b;
}

TEST(DbDescAccess, RootFieldsAndTablesOfABuiltDescription)
{
    DescBuilder b = Sample();
    auto built = b.Build();
    DataBaseInformation d = built->Root();
    ASSERT_TRUE(d);
    // Sample sets neither the name nor the version, so these expected values come from Build
    // itself.
    EXPECT_EQ(*d.Name(), "ZxDbDesc");
    EXPECT_EQ(d.Version(), 134);
    EXPECT_EQ(d.DataFileCount(), 3);
    EXPECT_EQ(d.FirstDataFile(), 1);
    EXPECT_EQ(d.RecordTypeCount(), 2);
    EXPECT_EQ(d.FirstRecordType(), 40);
    EXPECT_EQ(d.IndexFileCount(), 2);
    EXPECT_EQ(d.IndexFileBase(), 2);
    EXPECT_EQ(d.KeyDefCount(), 2);
    EXPECT_EQ(d.FirstKeyDefId(), 5);
    EXPECT_EQ(d.RecTypeDescCount(), 3);
    EXPECT_EQ(d.FirstClass(), 47);
    EXPECT_EQ(d.NameTableCount(), 2);
    EXPECT_EQ(d.FirstNameTable(), 1);
    EXPECT_EQ(d.ExtraNameListCount(), 1);
    EXPECT_EQ(d.FirstSortTable(), 3);
    EXPECT_EQ(d.FirstWordList(), 2);
    EXPECT_EQ(d.FormatWordList(), 2);
    EXPECT_EQ(d.DefaultSortTable(), 3);
    EXPECT_EQ(d.SecondSortTable(), 7);
    EXPECT_EQ(TextOf(d.HitSetName()), "talalat");

    EXPECT_EQ(TextOf(d.DataFileName(0)), "adat1");
    EXPECT_EQ(TextOf(d.DataFileName(2)), "adat3");
    EXPECT_TRUE(d.DataFileName(3).IsNull()); // past the count
    EXPECT_EQ(TextOf(d.RecordTypeName(1)), "Szerzo");
    EXPECT_EQ(TextOf(d.IndexFileName(1)), "");
    EXPECT_EQ(TextOf(d.KeyDefName(1)), "Azonosito");
    EXPECT_EQ(d.PhysicalFileOf(0), std::optional<uint8_t>(1));
    EXPECT_EQ(d.PhysicalFileOf(1), std::optional<uint8_t>(255));
    EXPECT_FALSE(d.PhysicalFileOf(2));
    // ClassOfIndex reads from the same position-indexed list as the {47, 48} given to RecordTypes.
    EXPECT_EQ(d.ClassOfIndex(1), std::optional<uint8_t>(48));

    DescRef common = d.RecTypeDescAt(0);
    ASSERT_FALSE(common.IsNull());
    // The layout of a record type description as read here: firstField is a byte at offset 3, and
    // the type count is a 16-bit value at offset 4 (3 for common). The types follow as 16-bit
    // values from offset 6, so type 1 is at 6+2*1=8.
    EXPECT_EQ(common.U8(3), std::optional<uint8_t>(1));
    EXPECT_EQ(common.U16(4), std::optional<uint16_t>(3));
    EXPECT_EQ(common.U16(6 + 2 * 1), std::optional<uint16_t>(0x0A06));
    // mainFields[0] of the second spec, which is 16, sits at byte 0.
    EXPECT_EQ(d.RecTypeDescAt(1).U8(0), std::optional<uint8_t>(16));
    EXPECT_TRUE(d.RecTypeDescAt(2).IsNull()); // a null slot
    EXPECT_TRUE(d.RecTypeDescAt(3).IsNull()); // past the count

    EXPECT_EQ(d.KeyDef(0).U8(0), std::optional<uint8_t>(2));
    EXPECT_EQ(d.KeyDef(0).U16(1), std::optional<uint16_t>(0x4100));
    EXPECT_EQ(d.KeyDef(1).U8(4), std::optional<uint8_t>(0xFF));
    EXPECT_TRUE(d.KeyDef(2).IsNull());

    // Both reads use the table with id 3, the first one. Entry 511 is read signed, and 0x2001 is
    // positive, so it matches the stored value.
    EXPECT_EQ(d.SortTable(3).U16(2 * 0x54), std::optional<uint16_t>(100));
    EXPECT_EQ(d.SortTable(3).I16(2 * 511), std::optional<int16_t>(0x2001));
    EXPECT_FALSE(d.SortTable(4).IsNull());
    // Id 2 lies below FirstSortTable (3), so it is null, as is the kNoSortTable id.
    EXPECT_TRUE(d.SortTable(2).IsNull());
    EXPECT_TRUE(d.SortTable(kNoSortTable).IsNull());

    // Word lists are also looked up by id, from FirstWordList 2. WordList(1), below that first id,
    // is null.
    DescRef words = d.WordList(2);
    EXPECT_EQ(WordListCount(words), std::optional<uint16_t>(3));
    EXPECT_EQ(TextOf(WordListWord(words, 2)), "egy");
    EXPECT_TRUE(WordListWord(words, 3).IsNull());
    std::vector<std::string> seen;
    // ForEachWord visits the words in order and returns true here, because the walk ran through
    // every word and the callback never asked to stop.
    EXPECT_TRUE(ForEachWord(words, [&](uint32_t, DescRef w) {
        seen.push_back(TextOf(w));
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "az", "egy"}));
    EXPECT_EQ(WordListCount(d.WordList(3)), std::optional<uint16_t>(0));
    EXPECT_TRUE(d.WordList(1).IsNull());

    // Name lists are looked up by id from FirstNameTable 1. Indexing a name past its length gives
    // a null reference.
    DescRef names = d.NameList(1);
    EXPECT_EQ(NameListLength(names), std::optional<uint32_t>(2));
    EXPECT_EQ(TextOf(NameListItem(names, 1)), "egy");
    EXPECT_TRUE(NameListItem(names, 2).IsNull());
    EXPECT_EQ(TextOf(NameListItem(d.NameList(2), 0)), "x");
    seen.clear();
    // ExtraNameLists is a slot array, and Element(0) follows its first slot to the one list that
    // Sample built.
    ForEachName(d.ExtraNameLists().Element(0), [&](uint32_t, DescRef n) {
        seen.push_back(TextOf(n));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"p", "q", "r"}));

    DescRef fmt = d.DisplayFormat(0);
    // The first two fields of the format are the -1 and 80 passed to DisplayFormat. U8(5) reads 1,
    // matching the one item passed in.
    EXPECT_EQ(fmt.I16(0), std::optional<int16_t>(-1));
    EXPECT_EQ(fmt.U16(2), std::optional<uint16_t>(80));
    EXPECT_EQ(fmt.U8(5), std::optional<uint8_t>(1));
    EXPECT_EQ(TextOf(fmt.Slot(6).Slot(2)), "Cim: "); // item 0, its literal
    EXPECT_TRUE(d.DisplayFormat(1).IsNull());
    // The group reads a count of 1 at offset 0, then the 47 of its single entry at offset 2.
    EXPECT_EQ(d.FormatGroup(0).U16(0), std::optional<uint16_t>(1));
    EXPECT_EQ(d.FormatGroup(0).I16(2), std::optional<int16_t>(47));
}

TEST(DbDescAccess, BuilderLaysOutFieldItemsAndKeyRules)
{
    DescBuilder b;
    FieldItemSpec link;
    link.field = 20;
    link.width = 12;
    link.flags = 0x4010;
    link.prefix = "(";
    link.empty = "-";
    link.maxOccurrences = 3;
    link.format = -2;
    // FieldItem returns the item's arena position. The item starts with the 16-bit 3 passed here,
    // and the field spec follows inline from byte 2, which the test reaches with At(2).
    uint32_t linkItem = b.FieldItem(link, 3);
    FieldItemSpec value;
    value.mask = "9999";
    uint32_t valueItem = b.FieldItem(value);
    KeyRuleSpec rule;
    rule.flags = 5;
    rule.separators = " ,";
    rule.exclusion = -1;
    rule.maxLength = 40;
    uint32_t ruleAt = b.KeyExtractRule(rule);
    uint32_t sub = b.SubFormatItem(0x8003);
    auto built = b.Build();

    DescRef item = built->RefAt(linkItem);
    EXPECT_EQ(item.U16(0), std::optional<uint16_t>(3));
    DescRef f = item.At(2);
    EXPECT_EQ(f.U8(0), std::optional<uint8_t>(20));
    EXPECT_EQ(f.U16(1), std::optional<uint16_t>(12));
    EXPECT_EQ(f.U16(3), std::optional<uint16_t>(0x4010));
    EXPECT_EQ(TextOf(f.Slot(5)), "(");
    // Strings left unset in the spec, such as the one at slot 9, give null slots rather than empty
    // texts.
    EXPECT_TRUE(f.Slot(9).IsNull());
    EXPECT_EQ(TextOf(f.Slot(13)), "-");
    EXPECT_EQ(f.U8(17), std::optional<uint8_t>(3));
    EXPECT_TRUE(f.Slot(18).IsNull());
    EXPECT_EQ(f.I16(22), std::optional<int16_t>(-2));
    // Offset 22 of the inline spec holds the I16 format number (-2) for link and a text slot for
    // value's mask. The tests read the same bytes in these two ways.
    EXPECT_EQ(TextOf(built->RefAt(valueItem).At(2).Slot(22)), "9999");
    // 0x8003 has bit 15 set, so the signed read gives the negative int16_t, not 32771.
    EXPECT_EQ(built->RefAt(sub).I16(2), std::optional<int16_t>(static_cast<int16_t>(0x8003)));

    DescRef r = built->RefAt(ruleAt);
    // The key rule as read back: flags 5 at 0, the unset separators-style fields as byte 0 or a
    // null slot, 255 at 17, the exclusion -1 at 19, the separators text slot at 21, and maxLength
    // 40 at 25.
    EXPECT_EQ(r.U16(0), std::optional<uint16_t>(5));
    EXPECT_EQ(r.U8(4), std::optional<uint8_t>(0));
    EXPECT_TRUE(r.Slot(5).IsNull());
    EXPECT_EQ(r.U8(17), std::optional<uint8_t>(255));
    EXPECT_EQ(r.I16(19), std::optional<int16_t>(-1));
    EXPECT_EQ(TextOf(r.Slot(21)), " ,");
    EXPECT_EQ(r.U8(25), std::optional<uint8_t>(40));
}

TEST(DbDescAccess, CurrentDbDescFollowsTheScope)
{
    // With no scope open, CurrentDbDesc is false, its counts read 0 and its tables are null.
    EXPECT_FALSE(CurrentDbDesc);
    EXPECT_EQ(CurrentDbDesc.RecordTypeCount(), 0);
    EXPECT_TRUE(CurrentDbDesc.DataFileNames().IsNull());
    DescBuilder b = Sample();
    auto built = b.Build();
    {
        // The scope makes CurrentDbDesc refer to built for its lifetime only. It must close before
        // built is destroyed, and once it closes, the description is absent again.
        CurrentDescScope scope(*built);
        ASSERT_TRUE(CurrentDbDesc);
        EXPECT_EQ(TextOf(CurrentDbDesc.DataFileName(1)), "adat2");
    }
    EXPECT_FALSE(CurrentDbDesc);
}

// Arena bytes of a small hand-made layout for the absent cases.
struct Raw {
    // The arena points into this vector's buffer. A copy of Raw would keep pointing at the
    // original's bytes.
    std::vector<uint8_t> bytes;
    DescArena arena;
    explicit Raw(std::vector<uint8_t> b) : bytes(std::move(b))
    {
        arena.bytes = bytes.data();
        arena.size = static_cast<uint32_t>(bytes.size());
    }
    // Every reference made here points at the arena member, so it is valid only while this Raw
    // lives.
    DescRef At(uint32_t off) const { return DescRef(&arena, off); }
};

TEST(DbDescAccess, ReadsOutsideTheArenaAreAbsent)
{
    // 0-1 pad, 2: "ab\0", 5: slot -> 2, 9: slot -> 200 (outside), 13: zero
    // slot, 17: "xyz" unterminated to the end.
    Raw r({0, 0, 'a', 'b', 0, 2, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'});
    // Here the size is 20, so size - 1 is the last byte ('z').
    const uint32_t size = r.arena.size;

    EXPECT_EQ(r.At(2).U8(0), std::optional<uint8_t>('a'));
    // The slot bytes 2, 0, 0, 0 read as the little-endian 32-bit value 2, which is where "ab"
    // starts.
    EXPECT_EQ(r.At(5).U32(0), std::optional<uint32_t>(2));
    EXPECT_EQ(TextOf(r.At(5).Slot(0)), "ab");

    // Each case is true when the read misbehaved.
    struct Case {
        const char *what;
        bool wrong;
    };
    // Two cases cover sums that wrap around. 2 + 0xFFFFFFFE wraps to 0 in 32 bits. With 4-byte
    // slots, 0x40000000 elements span 2^32 bytes, which also wraps to 0. Each case shows that a
    // read is checked against the arena rather than against a wrapped sum. Offset 0 counts as
    // null, which is why real data starts at 2.
    const Case cases[] = {
        {"u8 at the last byte is present", !r.At(size - 1).U8(0).has_value() },
        {"u8 one past the end", r.At(size - 1).U8(1).has_value()},
        {"offset outside the arena", r.At(size + 5).U8(0).has_value()},
        {"u16 running past the end", r.At(size - 1).U16(0).has_value()},
        {"i16 running past the end", r.At(size - 1).I16(0).has_value()},
        {"u32 running past the end", r.At(size - 3).U32(0).has_value()},
        {"u32 at an offset near 2^32", r.At(2).U32(0xFFFFFFFEu).has_value()},
        {"bytes running past the end", r.At(size - 2).Bytes(0, 3) != nullptr},
        {"unterminated text", r.At(17).Text().has_value()},
        {"text starting outside", r.At(size).Text().has_value()},
        {"slot pointing outside", !r.At(9).Slot(0).IsNull()},
        {"null slot", !r.At(13).Slot(0).IsNull()},
        {"slot running past the end", !r.At(size - 2).Slot(0).IsNull()},
        {"element index overflowing", !r.At(5).Element(0x40000000u).IsNull()},
        {"inline part outside", !r.At(2).At(size).IsNull()},
        {"null reference", DescRef().U8(0).has_value()},
        {"offset 0 is null", !DescRef(&r.arena, 0).IsNull()},
    };
    // The case's name is printed with any failure, so one loop reports each case on its own.
    for (const Case &c : cases)
        EXPECT_FALSE(c.wrong) << c.what;
}

TEST(DbDescAccess, ListsAndRootsThatLeaveTheArenaAreAbsent)
{
    // Word list at 2 claiming 3 words with room for 2 slots.
    Raw w({0, 0, 3, 0, 12, 0, 0, 0, 12, 0, 0, 0, 'w', 0});
    // A third slot would need bytes 12 to 15, but the arena ends at 14. So the count, the first
    // word and the walk are all absent or false, even though the two slots that are present are
    // readable.
    EXPECT_FALSE(WordListCount(w.At(2)));
    EXPECT_TRUE(WordListWord(w.At(2), 0).IsNull());
    EXPECT_FALSE(ForEachWord(w.At(2), [](uint32_t, DescRef) { return true; }));
    EXPECT_FALSE(WordListCount(DescRef()));

    // Name list at 2 with two items and no null end inside the arena.
    Raw n({0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 'n', 0});
    // The slots at 2 and 6 both point to "n". The end slot would start at 10, where it is neither
    // zero nor whole, so the length is absent while the items inside stay readable.
    EXPECT_FALSE(NameListLength(n.At(2)));
    EXPECT_EQ(TextOf(NameListItem(n.At(2), 1)), "n");
    EXPECT_TRUE(NameListItem(n.At(2), 2).IsNull());
    EXPECT_EQ(NameListLength(n.At(2), 1), std::nullopt);
    int calls = 0;
    // The walk stops after the two readable items, even though the callback keeps asking for more.
    ForEachName(n.At(2), [&](uint32_t, DescRef) { return ++calls < 100; });
    EXPECT_EQ(calls, 2);

    // A root whose 177 bytes do not fit is no root at all.
    Raw small(std::vector<uint8_t>(2 + kDbiRootSize - 1, 0));
    // With one byte fewer than 2 + kDbiRootSize, the root at offset 2 overruns the arena.
    EXPECT_FALSE(DataBaseInformation(small.At(2)));
    Raw exact(std::vector<uint8_t>(2 + kDbiRootSize, 0));
    EXPECT_TRUE(DataBaseInformation(exact.At(2)));
    // Its tables are null, its lookups absent.
    DataBaseInformation d(exact.At(2));
    EXPECT_TRUE(d.SortTable(0).IsNull());
    EXPECT_TRUE(d.DataFileName(0).IsNull());
    EXPECT_FALSE(d.PhysicalFileOf(0));
}

TEST(DbDescAccess, SortTableMustLieWhollyInside)
{
    DescBuilder b;
    uint32_t table = b.SortTable({});
    b.SetRootSlot(kDbiSortTables, b.Slots({table}));
    auto built = b.Build();
    EXPECT_FALSE(built->Root().SortTable(0).IsNull());
    // Cut the arena inside the table.
    DescArena cut = built->Arena();
    // The arena is cut to end one byte before the table's last byte. The root still fits, as the
    // ASSERT shows, but the sort table no longer does.
    cut.size = BuiltDescription::ArenaOffset(table) + kSortTableSize - 1;
    DataBaseInformation d(DescRef(&cut, built->Root().Ref().Offset()));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d.SortTable(0).IsNull());
}

} // namespace
