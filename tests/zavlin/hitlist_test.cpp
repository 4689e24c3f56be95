/*
 * Tests the path from a decoded record's line text to a hit slot: PickRecord takes the identifier
 * and four report parts with their fallbacks, FillHitSlot copies them into the slot through
 * BuildReportText, and FreePicked releases what PickRecord allocated. Each test calls them in that
 * order, and a PickedRecord is freed before it is filled again.
 */
#include "zavlin/hitlist.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// The report text never runs past its slot, whatever the parts hold, and
// keeps its three separators.
TEST(BuildReportText, PartsCutSoSeparatorsFit)
{
    // The four lengths of the parts given, then the four lengths expected after cutting. The title
    // alone is capped at 461, and then date, responsibility and ISBN take in turn what is left of
    // 508 bytes. For example 461 + 4 + 43 = 508, which with the three separators makes 511
    // characters.
    struct Case { size_t title, date, resp, isbn; size_t l1, l2, l3, l4; };
    const Case cases[] = {
        {10, 4, 10, 13, 10, 4, 10, 13},
        {600, 4, 10, 13, 461, 4, 10, 13},       // title cut to 461
        {600, 600, 600, 600, 461, 47, 0, 0},    // date takes what is left
        {461, 4, 600, 600, 461, 4, 43, 0},
        {0, 0, 0, 600, 0, 0, 0, 508},
        {100, 600, 0, 0, 100, 408, 0, 0},
        {0, 0, 600, 600, 0, 0, 508, 0},
    };
    for (const Case &c : cases) {
        HitSlot slot;
        // Filling with 'X' makes a missing terminator visible: strnlen would then reach the size
        // of the slot.
        memset(slot.text, 'X', sizeof slot.text);
        std::string t(c.title, 't'), d(c.date, 'd'), r(c.resp, 'r'), i(c.isbn, 'i');
        BuildReportText(slot.text, t.c_str(), d.c_str(), r.c_str(), i.c_str());
        std::string expect = std::string(c.l1, 't') + "\\" + std::string(c.l2, 'd') + "\\" +
                             std::string(c.l3, 'r') + "\\" + std::string(c.l4, 'i');
        ASSERT_LT(strnlen(slot.text, sizeof slot.text), sizeof slot.text) << c.title;
        EXPECT_EQ(std::string(slot.text), expect) << c.title << "/" << c.date << "/" << c.resp;
    }
    HitSlot slot;
    // A null part is written as an empty one, so only the separators and the date remain.
    BuildReportText(slot.text, nullptr, "2001", nullptr, nullptr);
    EXPECT_STREQ(slot.text, "\\2001\\\\");
}

// Joins the five picked fields with '|', with "<null>" for each absent one, and frees the record
// before returning.
static std::string Picked(const char *lineText)
{
    PickedRecord p;
    PickRecord(lineText, 0, &p);
    auto s = [](const char *v) { return v ? std::string(v) : std::string("<null>"); };
    std::string r = s(p.identifier) + "|" + s(p.title) + "|" + s(p.date) + "|" +
                    s(p.responsibility) + "|" + s(p.isbn);
    FreePicked(&p);
    return r;
}

// The title joins 245 $a and $b with " : ", and 245 $c wins over 100 for responsibility, which
// joins $a and $j with a blank. An identifier of "1" gives way to "ISBN" plus the 020 $a without
// blanks, or to NincsRecAzon when there is no 020, as a missing 001 does. Without a 245, 787 $v is
// the title, and an empty 001 stays empty.
TEST(PickRecord, IdentifierTitleAndResponsibilityFallbacks)
{
    struct Case { const char *text, *expect; };
    const Case cases[] = {
        {"001 HU1\n245 10 $a Cim : $b alcim / $c Szerzo\n260    $c 2001.\n020    $a 963-1\n",
         "HU1|Cim : : alcim|2001.|Szerzo|963-1"},
        {"001 1\n020    $a 963 11 1234-5\n", "ISBN9631112345|<cim nelkul>|<null>|<null>|963 11 1234-5"},
        {"001 1\n", "NincsRecAzon|<cim nelkul>|<null>|<null>|<null>"},
        {"245 10 $b csak alcim\n", "NincsRecAzon|<cim nelkul>|<null>|<null>|<null>"},
        {"001 X\n787    $v Kapcsolt\n100 1  $a Nagy $j ifj.\n", "X|Kapcsolt|<null>|Nagy ifj.|<null>"},
        {"001 X\n100 1  $j ifj.\n", "X|<cim nelkul>|<null>|ifj.|<null>"},
        {"001 X\n100 1  $a Nagy\n245 10 $a T\n", "X|T|<null>|Nagy|<null>"},
        {"001 X\n100 1  $a Nagy\n245 10 $a T $c Kis\n", "X|T|<null>|Kis|<null>"},
        {"001 \n245 10 $a T\n", "|T|<null>|<null>|<null>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Picked(c.text), c.expect) << c.text;
}

TEST(FillHitSlot, EmptyIdentifierRejects)
{
    PickedRecord p;
    PickRecord("001 \n245 10 $a T\n", 0, &p);
    HitSlot slot;
    memset(&slot, 0, sizeof slot);
    EXPECT_FALSE(FillHitSlot(&slot, &p));
    FreePicked(&p);

    // An identifier of 80 characters is cut to 49 in the slot, and a record with only a title
    // still gets all three separators.
    std::string longId(80, 'I');
    std::string text = "001 " + longId + "\n245 10 $a T\n";
    PickRecord(text.c_str(), 0, &p);
    ASSERT_TRUE(FillHitSlot(&slot, &p));
    EXPECT_EQ(std::string(slot.identifier), std::string(49, 'I'));
    EXPECT_STREQ(slot.text, "T\\\\\\");
    FreePicked(&p);
}

// A hit line's fields hold no separator of the line and no control byte:
// '|' in the identifier, '\' in the text parts, and bytes below 0x20 and DEL
// everywhere become blanks.
TEST(FillHitSlot, SeparatorsAndControlBytesBecomeBlanks)
{
    struct Case {
        const char *lineText;
        const char *identifier, *text;
    };
    // '|' is blanked only in the identifier ("Kis|Pal" keeps it in the text), and '\' only in the
    // text parts. Leading blanks from control bytes are kept, as in "   X".
    const Case cases[] = {
        {"001 ID|7\n245 10 $a C:\\DOS $c Kis|Pal\n260    $c 1999\n", "ID 7", "C: DOS\\1999\\Kis|Pal\\"},
        {"001 ID-8\r\n245 10 $a Cim\x1B(B\r\n", "ID-8", "Cim (B \\\\\\"},
        {"001 \x1B\x7F X\n245 10 $a A\tB\x7F\n020    $a 963\\1\x01\n", "   X", "A B \\\\\\963 1 "},
        {"001 1\n020    $a 96|3\x1B\n", "ISBN96 3", "<cim nelkul>\\\\\\96|3 "},
    };
    for (const Case &c : cases) {
        PickedRecord p;
        PickRecord(c.lineText, 0, &p);
        HitSlot slot;
        memset(&slot, 0, sizeof slot);
        EXPECT_TRUE(FillHitSlot(&slot, &p)) << c.lineText;
        EXPECT_STREQ(slot.identifier, c.identifier) << c.lineText;
        EXPECT_STREQ(slot.text, c.text) << c.lineText;
        FreePicked(&p);
    }
}

// An identifier of nothing but separators and control bytes is empty, as a
// blank one is: the record is rejected and the slot keeps what it held.
TEST(FillHitSlot, IdentifierOfSeparatorsOnlyRejects)
{
    // Filling the slot with 'S' shows that a rejected record leaves both fields untouched.
    for (const char *lineText : {"001 ||||||||\n245 10 $a T\n", "001 |\r\x1B\n245 10 $a T\n"}) {
        PickedRecord p;
        PickRecord(lineText, 0, &p);
        HitSlot slot;
        memset(&slot, 'S', sizeof slot);
        EXPECT_FALSE(FillHitSlot(&slot, &p)) << lineText;
        EXPECT_EQ(slot.identifier[0], 'S');
        EXPECT_EQ(slot.text[0], 'S');
        FreePicked(&p);
    }
}

TEST(BuildReportText, BackslashesAndControlBytesInPartsBecomeBlanks)
{
    HitSlot slot;
    // Each backslash or control byte becomes one blank, so "\r\n" leaves two blanks.
    BuildReportText(slot.text, "a\\b\r\nc", "\x1B" "2001", "x\\", "\\");
    EXPECT_STREQ(slot.text, "a b  c\\ 2001\\x \\ ");
}
