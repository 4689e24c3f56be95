/*
 * Unit tests for the display-format interpreter. Each test redescribes the database with display
 * formats built through DescBuilder, builds records with RecMaker and compares the text from
 * AliasEval, MainFieldText, FormatTextBlock or LinkKeyText with results worked out by hand. Eval
 * checks after every call that FormatDepth and SeparatorCount are back to zero, so a test that
 * leaves interpreter state behind fails wherever it evaluates. Some expectations compare the raw
 * bytes instead of going through Out, where the exact internal bytes matter.
 */
#include "lab/dispfmt.h"

#include "common/lebytes.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture whose helpers wrap evaluation and the replacement of the whole description, so each test
// states only its items and expected text.
class Formats : public TextTest {
protected:
    // The text of rec under format, in Latin-2; *result gets the code.
    std::string Eval(LabRec *rec, int format, int *result = nullptr)
    {
        char *text = nullptr;
        int r = AliasEval(rec, &text, format);
        // Checked on every evaluation, whatever the result code, so leftover nesting or separator
        // state fails the test that caused it.
        EXPECT_EQ(FormatDepth, 0);
        EXPECT_EQ(SeparatorCount, 0);
        // With a result pointer any code is accepted and handed back; without one, a nonzero code
        // fails the test, so tests expecting 91 must pass the pointer.
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        // A null text is shown as "<null>" so it can be told apart from an empty text;
        // MainFieldText with no main field relies on this.
        std::string out = text ? Out(text) : std::string("<null>");
        free(text);
        return out;
    }
    // One format (number 0) for class cls with the given items.
    void OneFormat(uint16_t limit, uint8_t maxItems, const std::function<std::vector<uint32_t>(DescBuilder &)> &items,
                   int16_t cls = -1)
    {
        // Replaces the entire description, so a format from an earlier OneFormat call in the same
        // test is gone; the new format occupies slot 0.
        Redescribe([&](DescBuilder &b) {
            std::vector<uint32_t> it = items(b);
            b.DisplayFormats({b.DisplayFormat(cls, limit, maxItems, it)});
        });
    }
};

// Builds a field item with only field, width and flags set; prefix, suffix, separator, mask, empty
// text and occurrence count keep their defaults.
FieldItemSpec Item(uint8_t field, uint16_t width, uint16_t flags = 0)
{
    FieldItemSpec s;
    s.field = field;
    s.width = width;
    s.flags = flags;
    return s;
}

TEST_F(Formats, FixedTextsHaveTheirLengths)
{
    // Lengths are in bytes after Out. FixedTextCopy must return a separate heap block with the
    // same text, which the caller frees.
    const std::pair<FixedTextId, size_t> lengths[] = {{kDepthLimitText, 14}, {kFixedFormatText, 13},
                                                      {kWrongClassText, 10}, {kUnreadableText, 15},
                                                      {kEmptySliceMarker, 5}, {kMissingRecordMarker, 3}};
    for (auto [id, n] : lengths) {
        EXPECT_EQ(Out(FixedText(id)).size(), n) << id;
        char *copy = FixedTextCopy(id);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, FixedText(id));
        EXPECT_STREQ(copy, FixedText(id));
        free(copy);
    }
}

TEST_F(Formats, LiteralsAreCutToTheLimit)
{
    // The limit is the last position counted from zero: a limit of 10 keeps positions 0 to 10,
    // which is 11 characters, "abcdefghijk".
    OneFormat(10, 5, [](DescBuilder &b) { return std::vector<uint32_t>{b.LiteralItem(In("abcdefghijklmnopqrst"))}; });
    RecMaker book(kBookType);
    EXPECT_EQ(Eval(book.get(), 0), "abcdefghijk");
    // A literal cut in a two-byte character drops its escape byte.
    OneFormat(3, 5, [](DescBuilder &b) { return std::vector<uint32_t>{b.LiteralItem(In("abc") + "\x03\x41")}; });
    char *text = nullptr;
    EXPECT_EQ(AliasEval(book.get(), &text, 0), 0);
    EXPECT_EQ(std::string(text), In("abc"));
    free(text);
}

TEST_F(Formats, WidthsBlankFillAndRightAlignment)
{
    RecMaker book(kBookType);
    book.U16(20, 7).Text(29, In("ab"));
    OneFormat(40, 5, [](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(Item(29, 5)), b.LiteralItem(In("|"))};
    });
    // Without 0x4000 the value "ab" is padded with blanks to the width of 5, giving "ab   " before
    // the literal.
    EXPECT_EQ(Eval(book.get(), 0), "ab   |");
    OneFormat(40, 5, [](DescBuilder &b) {
        // Flag 0x0010 right-aligns: the value 7 in a width of 5 gets four leading blanks.
        return std::vector<uint32_t>{b.FieldItem(Item(20, 5, 0x0010)), b.LiteralItem(In("|"))};
    });
    EXPECT_EQ(Eval(book.get(), 0), "    7|");
    // A text value is filled with the internal code's character 0x21.
    OneFormat(40, 5, [](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(Item(29, 4, 0x0010))}; });
    char *text = nullptr;
    ASSERT_EQ(AliasEval(book.get(), &text, 0), 0);
    EXPECT_EQ(std::string(text), std::string("\x21\x21") + In("ab"));
    free(text);
    // Right alignment fills only up to the limit of the format.
    OneFormat(3, 5, [](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(Item(20, 8, 0x0010))}; });
    EXPECT_EQ(Eval(book.get(), 0), "   7");
    // Mandatory does not change the blank fill.
    OneFormat(40, 5, [](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(Item(29, 4, 0x0004)), b.LiteralItem(In("|"))};
    });
    // Width 4 pads "ab" with two blanks, the same as with flags 0.
    EXPECT_EQ(Eval(book.get(), 0), "ab  |");
}

TEST_F(Formats, PictureMasks)
{
    RecMaker book(kBookType);
    // The mask "99-99" takes a digit of the value for each 9 and keeps the '-' literal, so "1234"
    // becomes "12-34".
    book.Text(31, In("1234"));
    auto masked = [](uint16_t width) {
        FieldItemSpec s = Item(31, width, 0x4000);
        s.mask = In("99-99");
        s.suffix = In("|");
        return s;
    };
    OneFormat(40, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(masked(10))}; });
    EXPECT_EQ(Eval(book.get(), 0), "12-34|");
    // The literals that do not fit the width are lost.
    OneFormat(40, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(masked(3))}; });
    // Width 3 leaves positions 0 to 2, so the mask output stops after "12-"; the suffix is still
    // added after the cut.
    EXPECT_EQ(Eval(book.get(), 0), "12-|");
    // Limit 2 keeps positions 0 to 2 for the whole format, so "12-" fills it and the suffix has no
    // room left.
    OneFormat(2, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(masked(10))}; });
    EXPECT_EQ(Eval(book.get(), 0), "12-");
}

TEST_F(Formats, OccurrencesSeparatorsPrefixSuffix)
{
    RecMaker book(kBookType);
    book.Texts(18, {In("v1"), In("v2"), In("v3")});
    auto item = [](uint8_t max, uint16_t flags) {
        FieldItemSpec s = Item(18, 30, flags);
        s.maxOccurrences = max;
        s.separator = In("; ");
        s.prefix = In("<");
        s.suffix = In(">");
        return s;
    };
    // A maximum of 2 shows v1 and v2 between one prefix and one suffix, with the separator only
    // between occurrences.
    OneFormat(60, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(item(2, 0x4000))}; });
    EXPECT_EQ(Eval(book.get(), 0), "<v1; v2>");
    // A maximum of 0 behaves like 1 here.
    OneFormat(60, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(item(0, 0x4000))}; });
    EXPECT_EQ(Eval(book.get(), 0), "<v1>");
    // A maximum above the number of occurrences shows all three.
    OneFormat(60, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(item(9, 0x4000))}; });
    EXPECT_EQ(Eval(book.get(), 0), "<v1; v2; v3>");
    // After one item that counts, the next item's first occurrence gets
    // its separator too.
    OneFormat(60, 5, [&](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(item(1, 0x4000)), b.FieldItem(item(1, 0x4000)),
                                     b.FieldItem(item(1, 0x4000))};
    });
    // Three items with a maximum of 1 each give "<v1>; <v1><v1>": only the second item's
    // occurrence is preceded by "; ".
    EXPECT_EQ(Eval(book.get(), 0), "<v1>; <v1><v1>");
    // The count of the occurrences.
    OneFormat(60, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(item(0, 0x0008))}; });
    // Flag 0x0008 with a maximum of 0 shows the number of occurrences, 3, instead of the values.
    EXPECT_EQ(Eval(book.get(), 0), "<3>");
    // The field-number prefix.
    OneFormat(60, 5, [&](DescBuilder &b) {
        FieldItemSpec s = item(1, 0x4000);
        s.prefix = std::string("  \x03\x33", 4);
        return std::vector<uint32_t>{b.FieldItem(s)};
    });
    char *text = nullptr;
    ASSERT_EQ(AliasEval(book.get(), &text, 0), 0);
    // The two blanks come out as the field number "18", the other two bytes are kept, and then the
    // value and suffix follow.
    EXPECT_EQ(std::string(text), In("18") + "\x03\x33" + In("v1>"));
    free(text);
}

TEST_F(Formats, AbsentFieldsAndEmptyResults)
{
    RecMaker book(kBookType);
    // Only field 29 is set, so field 30 used by the items below is absent.
    book.Text(29, In("t"));
    auto absent = [](uint16_t flags) {
        FieldItemSpec s = Item(30, 10, flags);
        s.empty = In("n.a.");
        s.suffix = In("!");
        return s;
    };
    OneFormat(40, 5, [&](DescBuilder &b) { return std::vector<uint32_t>{b.FieldItem(absent(0x4000))}; });
    // For an absent field with 0x4000, the item's empty text "n.a." appears without its suffix
    // "!".
    EXPECT_EQ(Eval(book.get(), 0), "n.a.");
    // An empty item with blank fill is filled to the limit and the suffix's room.
    OneFormat(40, 5, [&](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(absent(0)), b.LiteralItem(In("|"))};
    });
    // "n.a." plus seven blanks is 11 characters, the width of 10 plus the 1 byte of suffix, before
    // the literal "|".
    EXPECT_EQ(Eval(book.get(), 0), "n.a.       |");
    // Mandatory: 91, and the item does not count towards the maximum.
    OneFormat(40, 1, [&](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(absent(0x0004 | 0x4000)), b.LiteralItem(In("x"))};
    });
    // The format allows one producing item; the mandatory absent item uses none of it, so the
    // literal "x" still appears.
    EXPECT_EQ(Eval(book.get(), 0), "x");
    OneFormat(40, 1, [&](DescBuilder &b) {
        return std::vector<uint32_t>{b.FieldItem(absent(0x0004 | 0x0008)), b.FieldItem(absent(0x0004))};
    });
    int r = 0;
    // Both items are mandatory and absent, so nothing is produced and the result is 91 with an
    // empty text.
    EXPECT_EQ(Eval(book.get(), 0, &r), "");
    EXPECT_EQ(r, 91);
    // The maximum of producing items.
    OneFormat(40, 2, [&](DescBuilder &b) {
        return std::vector<uint32_t>{b.LiteralItem(In("a")), b.LiteralItem(In("b")), b.LiteralItem(In("c"))};
    });
    // With a maximum of 2 producing items, the third literal "c" is dropped.
    EXPECT_EQ(Eval(book.get(), 0), "ab");
}

TEST_F(Formats, FormatNumbersClassesAndGroups)
{
    RecMaker book(kBookType);
    book.Text(29, In("Title"));
    RecMaker author(kAuthorType);
    author.Text(16, In("Name"));
    // Format slot 0 is for class 1, slot 1 is for class 3 and slot 2 is empty. Group 0 maps class
    // 3 to format 1 and class 1 to format 0; group 1 has no entries.
    Redescribe([](DescBuilder &b) {
        uint32_t f0 = b.DisplayFormat(1, 20, 5, {b.LiteralItem(In("book"))});
        uint32_t f1 = b.DisplayFormat(3, 20, 5, {b.LiteralItem(In("author"))});
        b.DisplayFormats({f0, f1, 0});
        b.FormatGroups({b.FormatGroup({{3, 1}, {1, 0}}), b.FormatGroup({})});
    });
    EXPECT_EQ(Eval(book.get(), 0), "book");
    EXPECT_EQ(Eval(book.get(), 0x7E00), "book"); // bits 9 to 14 ignored
    // Format 1 is declared for class 3, so evaluating it for a book gives the wrong-class text
    // instead of its literal.
    EXPECT_EQ(Eval(book.get(), 1), Out(FixedText(kWrongClassText)));
    EXPECT_EQ(Eval(book.get(), 2), Out(FixedText(kWrongClassText))); // absent slot
    // 0x8000 selects group 0, which picks the format by the record's class: format 0 for the book,
    // format 1 for the author.
    EXPECT_EQ(Eval(book.get(), 0x8000), "book");
    EXPECT_EQ(Eval(author.get(), 0x8000), "author");
    // Group 1 has no entry for the author's class, so the main field text is shown instead of a
    // format.
    EXPECT_EQ(Eval(author.get(), 0x8001), "Name"); // empty group: main field
    // 511 gives the fixed-format text and 510 gives the main field; adding 0x0200 (bit 9) to 510
    // changes nothing, consistent with bits 9 to 14 being ignored.
    EXPECT_EQ(Eval(book.get(), 511), Out(FixedText(kFixedFormatText)));
    EXPECT_EQ(Eval(book.get(), 510), "Title");
    EXPECT_EQ(Eval(book.get(), 510 | 0x0200), "Title");
}

TEST_F(Formats, MainFieldText)
{
    RecMaker second(kBookType);
    second.Text(30, In("Second"));
    // A book with only field 30 still has a main field text, so the main field is not taken from
    // field 29 alone.
    EXPECT_EQ(Eval(second.get(), 510), "Second");
    RecMaker none(kBookType);
    int r = 0;
    // With no text for the main field, the result is 91 and a null text, hence "<null>".
    EXPECT_EQ(Eval(none.get(), 510, &r), "<null>");
    EXPECT_EQ(r, 91);
    // Filing markers are resolved for display.
    RecMaker marked(kBookType);
    marked.Text(29, "\x0F" + In("The ") + "\x11" + In("Hobbit"));
    // The marker bytes around "The " are removed, leaving the plain title.
    EXPECT_EQ(Eval(marked.get(), 510), "The Hobbit");
    // Through a link, and a link that cannot be read.
    RecMaker author(kAuthorType);
    author.Text(16, In("Tolkien"));
    RecordId authorId = Store(author);
    RecMaker linked(kBookType);
    // The book's main text comes from the linked author's field 16 when the book has no text of
    // its own.
    linked.Link(17, authorId);
    EXPECT_EQ(Eval(linked.get(), 510), "Tolkien");
    RecordId missing;
    SetRecordId(&missing, 999, kAuthorType, 1);
    RecMaker broken(kBookType);
    broken.Link(17, missing);
    // A link to a record that was never stored gives the unreadable-record text instead of
    // failing.
    EXPECT_EQ(Eval(broken.get(), 510), Out(FixedText(kUnreadableText)));
    // Links three deep end in 91.
    char *text = nullptr;
    // The third argument is the depth: at 1 the link is followed and gives "Tolkien"; at 2 the
    // same call gives 91 and leaves the text null.
    EXPECT_EQ(MainFieldText(linked.get(), &text, 1), 0);
    EXPECT_EQ(Out(text), "Tolkien");
    free(text);
    EXPECT_EQ(MainFieldText(linked.get(), &text, 2), 91);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(MainFieldText(author.get(), &text, 3), 91);
    EXPECT_EQ(text, nullptr);
}

TEST_F(Formats, LinksSubRecordsAndIdentifiers)
{
    RecMaker author(kAuthorType);
    author.Text(16, In("Tolkien"));
    RecordId authorId = Store(author);
    RecMaker empty(kAuthorType);
    RecordId emptyId = Store(empty);
    RecordId missing;
    SetRecordId(&missing, 999, kAuthorType, 1);
    RecMaker book(kBookType);
    // Three links: a readable author, an id that was never stored and an author with no name.
    book.Links(26, {authorId, missing, emptyId});
    RecMaker p1(kPartType), p2(kPartType);
    p1.Text(17, In("one"));
    p2.Text(17, In("two"));
    book.Subs(24, {&p1, &p2});
    auto linkItem = [](uint8_t field, int16_t format, uint8_t max) {
        FieldItemSpec s = Item(field, 60, 0x4000);
        s.format = format;
        s.maxOccurrences = max;
        s.separator = In(", ");
        return s;
    };
    Redescribe([&](DescBuilder &b) {
        // f0 shows each link of field 26 through format 1, which requires field 16 of an author;
        // f2 uses 508, f3 shows the sub-records of field 24 through their main field, and f4 uses
        // item kind 3 with field 0.
        uint32_t f0 = b.DisplayFormat(-1, 100, 5, {b.FieldItem(linkItem(26, 1, 3))});
        uint32_t f1 = b.DisplayFormat(3, 30, 5, {b.FieldItem(Item(16, 20, 0x4000 | 0x0004))});
        uint32_t f2 = b.DisplayFormat(-1, 100, 5, {b.FieldItem(linkItem(26, 508, 1))});
        uint32_t f3 = b.DisplayFormat(-1, 100, 5, {b.FieldItem(linkItem(24, 510, 2))});
        uint32_t f4 = b.DisplayFormat(-1, 100, 5, {b.FieldItem(linkItem(0, 510, 9), 3)});
        uint32_t f5 = b.DisplayFormat(-1, 100, 5, {b.FieldItem(linkItem(26, 1, 1)), b.LiteralItem(In("x"))});
        b.DisplayFormats({f0, f1, f2, f3, f4, f5});
    });
    std::string unreadable = Out(FixedText(kUnreadableText)), slice = Out(FixedText(kEmptySliceMarker));
    // Format 1 gives "Tolkien" for the first link, the unreadable text for the missing record, and
    // for the nameless author, whose mandatory item fails, the empty-slice marker.
    EXPECT_EQ(Eval(book.get(), 0), "Tolkien, " + unreadable + ", " + slice);
    // Format 508 shows the linked record's identifier text, and only the first link because the
    // maximum is 1.
    EXPECT_EQ(Eval(book.get(), 2), RecordIdText(&authorId));
    EXPECT_EQ(Eval(book.get(), 3), "one, two");
    // Kind 3 over every link and sub-record field (24 before 26).
    // The item counts in SeparatorCount, so the second field's first
    // occurrence gets the separator as well.
    EXPECT_EQ(Eval(book.get(), 4), "one, two, Tolkien, " + unreadable + ", " + slice);
    // A single shown occurrence whose format gives 91 fails the item.
    RecMaker one(kBookType);
    one.Links(26, {emptyId});
    // The only shown occurrence gives 91, so the link item fails and produces nothing, but the
    // literal after it still appears.
    EXPECT_EQ(Eval(one.get(), 5), "x");
    int r = 0;
    // In format 0 the failing link is the only item, so the whole evaluation gives 91 and an empty
    // text.
    EXPECT_EQ(Eval(one.get(), 0, &r), "");
    EXPECT_EQ(r, 91);
    // With two shown, the empty one stands as the marker.
    RecMaker two(kBookType);
    two.Links(26, {emptyId, authorId});
    // The empty author is one of two shown occurrences, so it appears as the marker and does not
    // fail the item.
    EXPECT_EQ(Eval(two.get(), 0), slice + ", Tolkien");
}

TEST_F(Formats, CyclesStopAtTheDepthLimit)
{
    // A format that includes itself.
    OneFormat(200, 5, [](DescBuilder &b) {
        return std::vector<uint32_t>{b.LiteralItem(In("<")), b.SubFormatItem(0)};
    });
    RecMaker book(kBookType);
    // The self-including format nests eight times, each level adding one "<", before the
    // depth-limit text replaces the next level.
    EXPECT_EQ(Eval(book.get(), 0), std::string(8, '<') + Out(FixedText(kDepthLimitText)));
    // Two authors linked to each other.
    RecMaker a(kAuthorType);
    a.Text(16, In("A"));
    RecordId aId = Store(a);
    RecMaker b(kAuthorType);
    b.Text(16, In("B")).Link(17, aId);
    RecordId bId = Store(b);
    RecMaker a2(kAuthorType);
    a2.Text(16, In("A")).Link(17, bId);
    // Rewriting a so that it links to b closes the cycle a → b → a; b was stored with its link to
    // a.
    Rewrite(aId, a2);
    Redescribe([](DescBuilder &d) {
        FieldItemSpec name = Item(16, 5, 0x4000);
        FieldItemSpec link = Item(17, 150, 0x4000);
        link.format = 0;
        link.prefix = In(">");
        d.DisplayFormats({d.DisplayFormat(3, 200, 5, {d.FieldItem(name), d.FieldItem(link)})});
    });
    // Each level shows the name and then follows the link with the same format, so eight names
    // appear before the depth-limit text.
    EXPECT_EQ(Eval(b.get(), 0), "B>A>B>A>B>A>B>A>" + Out(FixedText(kDepthLimitText)));
}

TEST_F(Formats, OccurrencesStartOnlyBelowTheItemsLastPosition)
{
    RecMaker book(kBookType);
    // Field 18 has a 9-byte value and a 1-byte value; field 29 is "a". The record is stored for
    // the key text check below.
    book.Texts(18, {In("abcdefghi"), In("x")}).Text(29, In("a"));
    RecordId id = Store(book);
    struct Case {
        uint8_t field;
        uint16_t width, flags;
        const char *want;
    };
    // A width of 10 puts the last position right after the first value:
    // the next occurrence does not start there, so no separator stands
    // alone at the end.  An item of width 1 shows no occurrence at all.
    const Case cases[] = {
        {18, 9, 0x4000, "abcdefghi|"},   {18, 10, 0x4000, "abcdefghi|"}, {18, 11, 0x4000, "abcdefghi;x|"},
        {18, 12, 0x4000, "abcdefghi;x|"}, {29, 1, 0x4000, "|"},          {29, 2, 0x4000, "a|"},
        {29, 1, 0, " |"},                 {29, 2, 0, "a |"},
    };
    for (const Case &c : cases) {
        OneFormat(40, 5, [&](DescBuilder &b) {
            FieldItemSpec s = Item(c.field, c.width, c.flags);
            s.separator = In(";");
            s.maxOccurrences = 2;
            return std::vector<uint32_t>{b.FieldItem(s), b.LiteralItem(In("|"))};
        });
        // Each case replaces the format, so the cases are independent.
        EXPECT_EQ(Eval(book.get(), 0), c.want) << "field " << int(c.field) << " width " << c.width;
    }
    // The same text is the key text of the record.
    OneFormat(40, 5, [&](DescBuilder &b) {
        FieldItemSpec s = Item(18, 10, 0x4000);
        s.separator = In(";");
        s.maxOccurrences = 2;
        return std::vector<uint32_t>{b.FieldItem(s)};
    });
    // LinkKeyText loads the stored record by its id and formats it with format 0, giving the same
    // text as Eval gives for width 10.
    char *key = LinkKeyText(&id, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Out(key), "abcdefghi");
    free(key);
}

TEST_F(Formats, LongPrefixesAndSeparatorsAtEveryWidth)
{
    RecMaker book(kBookType);
    const std::vector<std::string> values = {"first value", "second", "third one"};
    book.Texts(18, {In(values[0]), In(values[1]), In(values[2])});
    const std::string prefix = "a prefix longer than most widths "; // 33 bytes
    const std::string sep = " -- a separator -- ";                   // 19 bytes
    const std::string suffix = " (end)";                              // 6 bytes
    auto describe = [&](uint16_t limit, uint16_t width) {
        OneFormat(limit, 5, [&](DescBuilder &b) {
            FieldItemSpec s = Item(18, width, 0x4000);
            s.prefix = In(prefix);
            s.separator = In(sep);
            s.suffix = In(suffix);
            s.maxOccurrences = 3;
            return std::vector<uint32_t>{b.FieldItem(s)};
        });
    };
    // Worked by hand: the item's last position is min(width - 1, limit);
    // the first value ends at offset 44, the second at 69, the third at 97.
    const std::string first = prefix + values[0];
    const std::string two = first + sep + values[1];
    struct Case {
        uint16_t limit, width;
        std::string want;
    };
    // Width 2: the last position is 1, so the prefix is cut to "a ". The suffix may run to min(1 +
    // 6, 120) = 7, so it is added whole, giving "a  (end)".
    const Case cases[] = {
        {120, 0, ""},
        {120, 1, ""},                       // no occurrence, so no suffix either
        {120, 2, "a  (end)"},               // prefix cut at position 1, then the suffix
        {120, 44, first + " (end)"},
        {120, 45, first + " (end)"},        // ends on the last position: no separator
        {120, 46, first + " -" + " (end)"}, // room for a separator's first two bytes
        {120, 70, two + " (end)"},
        {120, 97, two + sep + values[2] + " (end)"},
        {20, 130, "a prefix longer than "}, // the format's limit cuts the suffix too
        {5, 3, "a p (e"},
        {1, 130, "a "},
        {0, 130, ""},
    };
    for (const Case &c : cases) {
        describe(c.limit, c.width);
        EXPECT_EQ(Eval(book.get(), 0), c.want) << "limit " << c.limit << " width " << c.width;
    }
    // Every width: an occurrence starts only while the text is shorter
    // than the last position; prefix, separators and values are cut at
    // the last position, the suffix at min(last + its length, limit).
    for (long limit : {0, 1, 5, 20, 60, 120}) {
        // Widths 0 to 100 one by one, then 109, 118 and 127, to cover widths past the limit
        // without testing every value.
        for (long width = 0; width <= 130; width += (width < 100 ? 1 : 9)) {
            // Width 0 gives -1, so no occurrence starts at all.
            const long last = std::min(width - 1, limit);
            const long suffixLast = std::min(last + static_cast<long>(suffix.size()), limit);
            std::string want;
            auto put = [&](const std::string &piece, long lastPos) {
                // The number of bytes that still fit between the current end of the text and
                // lastPos, inclusive; zero or less adds nothing.
                long room = lastPos - static_cast<long>(want.size()) + 1;
                if (room > 0)
                    want += piece.substr(0, static_cast<size_t>(room));
            };
            bool empty = true;
            // An occurrence starts only while the text is shorter than the last position, so a
            // text ending exactly on it takes no separator.
            for (size_t i = 0; i < values.size() && static_cast<long>(want.size()) < last; ++i) {
                put(i == 0 ? prefix : sep, last);
                put(values[i], last);
                empty = false;
            }
            // The suffix follows only when at least one occurrence was started, matching the
            // width-1 case that shows nothing.
            if (!empty)
                put(suffix, suffixLast);
            describe(static_cast<uint16_t>(limit), static_cast<uint16_t>(width));
            EXPECT_EQ(Eval(book.get(), 0), want) << "limit " << limit << " width " << width;
        }
    }
}

TEST_F(Formats, TextBlocksAndLinkKeyTexts)
{
    RecMaker book(kBookType);
    book.Text(29, In("Title"));
    RecordId id = Store(book);
    RecMaker none(kBookType);
    RecordId noneId = Store(none);
    // Format 0 is for class 1 and has one field item on field 29 with flags 0x4004.
    Redescribe([](DescBuilder &b) { b.DisplayFormats({b.DisplayFormat(1, 20, 5, {b.FieldItem(Item(29, 9, 0x4004))})}); });
    {
        LabRec loaded;
        RecordId copy = id;
        ASSERT_EQ(LoadLabRecord(&loaded, &copy), 0);
        void *block = nullptr;
        // Format 0x7E00 has only ignored bits set, so it acts as format 0.
        ASSERT_EQ(FormatTextBlock(&loaded, &block, 0x7E00, nullptr), 0);
        const unsigned char *b = static_cast<const unsigned char *>(block);
        // Block layout: 16 zero bytes, the 6-byte record id at offset 16, then the text with a
        // terminating NUL at offset 22.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 16), std::string(16, '\0'));
        EXPECT_EQ(memcmp(b + 16, id.bytes, 6), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 22)), In("Title"));
        // For "Title" that is 22 + 5 + 1 = 28 bytes.
        EXPECT_EQ(LabBlockSize(block), 22u + 5 + 1);
        LabFree(block);
        FreeLabRec(&loaded);
    }
    {
        LabRec loaded;
        RecordId copy = noneId;
        ASSERT_EQ(LoadLabRecord(&loaded, &copy), 0);
        void *block = nullptr;
        // For a record without field 29 the call still returns 0, and the block's text is the
        // empty-slice marker.
        ASSERT_EQ(FormatTextBlock(&loaded, &block, 0, nullptr), 0);
        EXPECT_EQ(std::string(static_cast<const char *>(block) + 22), FixedText(kEmptySliceMarker));
        LabFree(block);
        FreeLabRec(&loaded);
    }
    char *t = LinkKeyText(&id, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Out(t), "Title");
    free(t);
    // The stored record without a title gives the marker.
    t = LinkKeyText(&noneId, 0);
    EXPECT_STREQ(t, FixedText(kEmptySliceMarker));
    free(t);
    RecordId missing;
    SetRecordId(&missing, 999, kBookType, 1);
    // An id that was never stored gives the unreadable-record text.
    t = LinkKeyText(&missing, 0);
    EXPECT_STREQ(t, FixedText(kUnreadableText));
    free(t);
    // With format 511 (bit 9 set and ignored) the fixed-format text is returned for this id as
    // well.
    t = LinkKeyText(&missing, 511 | 0x0200);
    EXPECT_STREQ(t, FixedText(kFixedFormatText));
    free(t);
    // LinkKeyText does not go through Eval, so the depth counter is checked here directly.
    EXPECT_EQ(FormatDepth, 0);
}

} // namespace
