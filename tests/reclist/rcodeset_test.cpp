// Code-set detection: the tallies of the converters over a record's texts
// and the decision they lead to.
#include "reclist/rcodeset.h"

#include "reclist/classify.h"
#include "reclist/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CodeSetDecision, Table)
{
    struct Case {
        int a, u, i, p;
        int expect;
    } cases[] = {
        {0, 0, 0, 0, 3},      // plain ASCII: the configured code set
        {9, 3, 9, 9, 4},      // UTF-8 above 2 wins whatever the others say
        {-1, 3, -1, -1, 4},
        {4, 0, 4, 4, 5},      // ties go to the earlier candidate
        {0, 0, 3, 3, 2},
        {0, 0, 1, 2, 2},      // 852 must exceed the bar of 2
        {0, 0, 1, 3, 3},
        {3, 0, 4, 4, 2},
        {3, 0, 4, 5, 3},
        {2, 2, 2, 2, 2},      // below every bar: ISO-8859-2
        {-1, -1, -1, -1, 0},  // impossible everywhere
        {-1, -1, -1, 0, 2},
        {-1, 0, -1, 7, 3},
    };
    for (const Case &c : cases) {
        int t[4] = {c.a, c.u, c.i, c.p};
        EXPECT_EQ(DecideCodeSet(t), c.expect) << c.a << " " << c.u << " " << c.i << " " << c.p;
    }
}

namespace {

struct Tallies {
    int a, u, i, p;
};

Tallies TallyOf(std::vector<std::string> texts)
{
    for (int &t : CodeSetTallies)
        t = 0;
    for (std::string &s : texts) {
        std::string buf = s + "#"; // a byte behind the text, as in a record
        TallyCharsets(&buf[0], static_cast<int>(s.size()));
        EXPECT_EQ(buf.substr(0, s.size()), s) << "text changed";
        EXPECT_EQ(buf.back(), '#') << "byte behind the text not put back";
    }
    return {CodeSetTallies[0], CodeSetTallies[1], CodeSetTallies[2], CodeSetTallies[3]};
}

} // namespace

TEST(CodeSetTallies, EvidenceOfEachCodeSet)
{
    // ISO-8859-2 "Árvíz": Á and í are pair hits of ISO-8859-2; 0xC1 is not
    // a character that ANSEL can hold.
    Tallies l2 = TallyOf({"\xC1rv\xEDz"});
    EXPECT_EQ(l2.a, -1);
    EXPECT_EQ(l2.i, 2);
    // UTF-8 "Árvíz": two multi-byte characters.
    Tallies u = TallyOf({u8"Árvíz"});
    EXPECT_EQ(u.u, 2);
    // ANSEL "é" twice.
    Tallies an = TallyOf({"\xE2" "e\xE2" "e"});
    EXPECT_EQ(an.a, 2);
    // Plain ASCII gives no evidence at all.
    Tallies ascii = TallyOf({"abc", "def"});
    EXPECT_EQ(ascii.a + ascii.u + ascii.i + ascii.p, 0);
}

TEST(CodeSetTallies, ImpossibleStaysImpossible)
{
    // 0x88 cannot be ANSEL; later ANSEL evidence does not bring it back.
    Tallies t = TallyOf({"\x88", "\xE2" "e\xE2" "e\xE2" "e"});
    EXPECT_EQ(t.a, -1);
    // 0xE4 followed by 'A' rules out every code set for the record.
    Tallies all = TallyOf({u8"ééé", "x\xE4" "Ay", u8"őőő"});
    EXPECT_EQ(all.a, -1);
    EXPECT_EQ(all.u, -1);
    EXPECT_EQ(all.i, -1);
    EXPECT_EQ(all.p, -1);
}

// The record's texts: subfields of data fields, the text of fields without
// subfields, never the control fields 001-008 (except in a UDC-table record).
TEST(CodeSetDetection, TextsTalliedFromTheFieldTable)
{
    std::string f008 = u8"ééééé";        // would be UTF-8 evidence
    std::string ind = "\xE2" "e";          // indicators are not tallied
    std::string sub1 = u8"Árvíztűrő";      // 4 UTF-8 characters
    std::string ctl = "\xC1\xC1\xC1\xC1";  // a field > 008 without subfields

    Subfield subs[1] = {{'a', static_cast<int>(sub1.size()), &sub1[0]}};
    FieldOccurrence occ008 = {static_cast<int>(f008.size()), &f008[0], 0, 0, nullptr};
    FieldOccurrence occ245 = {2, &ind[0], 1, 1, subs};
    FieldOccurrence occ900 = {static_cast<int>(ctl.size()), &ctl[0], 0, 0, nullptr};
    FieldEntry table[3] = {{8, 1, 1, &occ008}, {245, 1, 1, &occ245}, {900, 1, 1, &occ900}};

    FieldEntry *savedTable = FieldTable;
    int savedCount = FieldCount;
    uint16_t savedKind = RecordKind;
    FieldTable = table;
    FieldCount = 3;

    RecordKind = 49;
    DetectRecordCodeSet();
    EXPECT_EQ(CodeSetTallies[1], 4);  // only the 245 $a is UTF-8 evidence
    EXPECT_EQ(CodeSetTallies[0], -1); // 0xC1 of field 900 is not ANSEL
    EXPECT_EQ(DetectedCodeSet, 4);
    EXPECT_EQ(ConfiguredCodeSet, 3);

    // A UDC-table record tallies its control fields too.
    RecordKind = 54;
    DetectRecordCodeSet();
    EXPECT_EQ(CodeSetTallies[1], 9);

    FieldTable = savedTable;
    FieldCount = savedCount;
    RecordKind = savedKind;
}
