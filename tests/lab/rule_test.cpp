/*
 * Runs the rule texts through their public entry points: character filters, derived, joined and
 * combined texts, and keys built from key rules. Each rule is a record built with RecMaker, whose
 * calls set one numbered field each, so a test reads as a list of field settings followed by the
 * text they should give. Texts are written in Latin-2, passed in through In and read back through
 * Out. Functions that take a RecordId get records saved first with Store. GenerateRuleKeys hands
 * each key to LogKey, which keeps it in a KeyLog.
 */
#include "lab/dispfmt.h"
#include "lab/ruletext.h"

#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Rules = TextTest;

// Fills an area of exactly capacity bytes followed by one guard byte 'X'. The copy is cut at
// capacity bytes and the last byte is forced to NUL, so the input always ends inside the area. For
// example, "No 42 x" at capacity 5 starts as "No 4".
std::string Filtered(const std::string &latin2, RecMaker &rule, size_t capacity = 250)
{
    std::vector<char> area(capacity + 1, 'X');
    std::string in = In(latin2);
    memcpy(area.data(), in.c_str(), std::min(in.size() + 1, capacity));
    area[capacity - 1] = 0;
    ApplyCharFilters(area.data(), capacity, rule.get());
    // ApplyCharFilters has to keep every write within capacity bytes, so the guard byte must still
    // be 'X'.
    EXPECT_EQ(area[capacity], 'X') << "written past the area";
    return Out(area.data());
}

// Texts of DerivedTexts, in Latin-2.
std::vector<std::string> Derived(RecMaker &source, RecMaker &rule, int capacity = 10)
{
    std::vector<char *> list(capacity + 1, nullptr);
    int n = DerivedTexts(source.get(), rule.get(), list.data(), capacity);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(Out(list[i]));
        free(list[i]);
    }
    EXPECT_EQ(list[capacity], nullptr);
    return out;
}

using Texts = std::vector<std::string>;

TEST_F(Rules, CharacterFilters)
{
    RecMaker rule(kDerivedRuleType);
    // With a blank in field 31 and a comma in field 30, both samples reduce to "abc". A rule with
    // none of these fields returns the text unchanged.
    rule.Text(31, In(" ")).Text(30, In(","));
    EXPECT_EQ(Filtered("  abc, def", rule), "abc");
    EXPECT_EQ(Filtered(",, abc", rule), "abc");
    RecMaker none(kDerivedRuleType);
    EXPECT_EQ(Filtered("  abc, def", none), "  abc, def");
    RecMaker removal(kDerivedRuleType);
    // Field 29 drops every dash and field 32 set to 4 keeps four characters. So "a-b-c-d-e"
    // becomes "abcd", not "abcde".
    removal.Text(29, In("-")).Byte(32, 4);
    EXPECT_EQ(Filtered("a-b-c-d-e", removal), "abcd");
    // Allowed characters: a two-byte character is kept or dropped whole.
    RecMaker allowed(kDerivedRuleType);
    // Field 27 lists the characters that may stay, and one of them is the escape pair 0x03 0x41.
    // In the text, 'x' and the pair 0x03 0x42 are dropped, while 'a', the listed pair and 'b' are
    // kept.
    allowed.Text(27, In("ab") + "\x03\x41");
    std::vector<char> area(32, 0);
    std::string text = In("xa") + "\x03\x41" + "\x03\x42" + In("b");
    memcpy(area.data(), text.c_str(), text.size() + 1);
    ApplyCharFilters(area.data(), area.size(), allowed.get());
    EXPECT_EQ(std::string(area.data()), In("a") + "\x03\x41" + In("b"));
}

TEST_F(Rules, ZeroFill)
{
    RecMaker rule(kDerivedRuleType);
    // Field 28 set to 5 pads the first number to five digits. A longer number, or a text without
    // digits, is left as it is.
    rule.Byte(28, 5);
    EXPECT_EQ(Filtered("No 42 x", rule), "No 00042 x");
    EXPECT_EQ(Filtered("No 123456 x", rule), "No 123456 x");
    EXPECT_EQ(Filtered("No x", rule), "No x");
    // The fill is cut at the end of the area.
    EXPECT_EQ(Filtered("No 42 x", rule, 9), "No 00042");
    // At capacity 5 the input is already cut to "No 4". The padded "00004" is then cut at the end
    // of the area, which leaves "No 0".
    EXPECT_EQ(Filtered("No 42 x", rule, 5), "No 0");
    // The input "42" fits in 4 bytes, but its fill "00042" is cut to three bytes and a NUL.
    EXPECT_EQ(Filtered("42", rule, 4), "000");
}

TEST_F(Rules, DerivedTextsOfFields)
{
    RecMaker book(kBookType);
    book.Texts(18, {In("one"), In("two"), In("three")}).Text(29, In("Title"));
    RecMaker count(kDerivedRuleType);
    // Field 26 set to 1 gives the number of occurrences instead of their texts, and the list has
    // three.
    count.Byte(26, 1).U16(36, 47).U16(46, 18);
    EXPECT_EQ(Derived(book, count), Texts({"3"}));
    RecMaker first(kDerivedRuleType);
    first.U16(36, 47).U16(46, 18);
    EXPECT_EQ(Derived(book, first), Texts({"one"}));
    RecMaker every(kDerivedRuleType);
    // Field 35 set to 1 gives every occurrence, where the rule at 594 gives only the first. The
    // capacity argument caps how many texts come back.
    every.U16(37, kBookType).U16(46, 18).Byte(35, 1);
    EXPECT_EQ(Derived(book, every), Texts({"one", "two", "three"}));
    EXPECT_EQ(Derived(book, every, 2), Texts({"one", "two"}));
    EXPECT_EQ(Derived(book, every, 0), Texts({}));
    // Choices: 46 absent in the source, then 45 = the record type.
    RecMaker type(kDerivedRuleType);
    // Field 30 is absent from the book, so the choice in field 45 gives the record type "40". The
    // title named in field 44 does not appear.
    type.U16(36, 1).U16(46, 30).U16(45, 0).U16(44, 29);
    EXPECT_EQ(Derived(book, type), Texts({"40"}));
    RecMaker id(kDerivedRuleType);
    id.U16(36, 47).U16(44, 1);
    EXPECT_EQ(Derived(book, id), Texts({RecordIdText(LabRecRecordId(book.get()))}));
    // A rule for another class or type, or without a usable source.
    RecMaker other(kDerivedRuleType);
    // A rule naming class 2 and the part type does not apply to the book. The rule at 613 names
    // field 31, which the book lacks. Both give no texts.
    other.U16(36, 2).U16(37, kPartType).U16(46, 29);
    EXPECT_EQ(Derived(book, other), Texts({}));
    RecMaker nothing(kDerivedRuleType);
    nothing.U16(36, 47).U16(46, 31);
    EXPECT_EQ(Derived(book, nothing), Texts({}));
}

TEST_F(Rules, DerivedTextsOfLinkedRecords)
{
    RecMaker author(kAuthorType);
    author.Text(16, In("  Tolkien, J."));
    RecordId authorId = Store(author);
    RecordId missing;
    SetRecordId(&missing, 999, kAuthorType, 1);
    RecMaker book(kBookType);
    book.Links(26, {authorId, missing});
    RecMaker main(kDerivedRuleType);
    // The missing link gives the missing-record marker text. Filtering with field 31 and then
    // field 30 turns "  Tolkien, J." into "Tolkien".
    main.U16(36, 47).U16(46, 26).Byte(35, 1).Text(31, In(" ")).Text(30, In(","));
    EXPECT_EQ(Derived(book, main), Texts({"Tolkien", Out(FixedText(kMissingRecordMarker))}));
    // Rules of field 34 for the linked record; the first text is filtered
    // again with the outer rule.
    RecMaker inner(kDerivedRuleType);
    // Field 32 set to 9 cuts the author's text to "  Tolkien", two blanks and seven letters. The
    // outer field 31 then removes the blanks.
    inner.U16(36, 3).U16(46, 16).Byte(32, 9);
    RecMaker outer(kDerivedRuleType);
    outer.U16(36, 47).U16(46, 26).Subs(34, {&inner}).Text(31, In(" "));
    EXPECT_EQ(Derived(book, outer), Texts({"Tolkien"}));
}

TEST_F(Rules, DerivedTextOfAStoredRule)
{
    RecMaker book(kBookType);
    book.Text(29, In("Title"));
    RecMaker wrong(kDerivedRuleType), right(kDerivedRuleType);
    wrong.U16(36, 3).U16(46, 29);
    right.U16(36, 1).U16(46, 29);
    RecMaker list(kDerivedListType);
    // In the stored list, the rule for class 3 gives nothing for the book, so the second rule
    // supplies the title. With no usable text, or with an unknown list id, DerivedText returns 91
    // and leaves text null.
    list.Subs(43, {&wrong, &right});
    RecordId listId = Store(list);
    char *text = nullptr;
    ASSERT_EQ(DerivedText(book.get(), &listId, &text), 0);
    EXPECT_EQ(Out(text), "Title");
    free(text);
    RecMaker empty(kBookType);
    EXPECT_EQ(DerivedText(empty.get(), &listId, &text), 91);
    EXPECT_EQ(text, nullptr);
    RecordId missing;
    SetRecordId(&missing, 999, kDerivedListType, 1);
    EXPECT_EQ(DerivedText(book.get(), &missing, &text), 91);
    // The text block of format 0x0C00 carries the derived text.
    void *block = nullptr;
    ASSERT_EQ(FormatTextBlock(book.get(), &block, 0x0C00, &listId), 0);
    // The derived text starts 22 bytes into the block. The block is released with LabFree, not
    // free.
    EXPECT_EQ(Out(static_cast<const char *>(block) + 22), "Title");
    LabFree(block);
}

TEST_F(Rules, JoinedAndCombinedTexts)
{
    RecMaker book(kBookType);
    book.Texts(18, {In("a"), In("b"), In("c")});
    char out[200];
    RecMaker def(kJoinedRuleType);
    // Field 30 is absent, so the default text in field 40 replaces the whole result, prefix
    // included. The rule at 675 has no default and returns 0.
    def.U16(46, 30).Text(40, In("n.a.")).Text(43, In("["));
    EXPECT_EQ(JoinedText(book.get(), def.get(), out, 100), 1);
    EXPECT_EQ(Out(out), "n.a.");
    RecMaker none(kJoinedRuleType);
    none.U16(46, 30).Text(43, In("["));
    EXPECT_EQ(JoinedText(book.get(), none.get(), out, 100), 0);
    RecMaker join(kJoinedRuleType);
    // Field 43 is the prefix, 41 the separator and 42 the suffix. Field 39 set to 2 shows two of
    // the three occurrences.
    join.U16(46, 18).Text(43, In("[")).Text(41, In(", ")).Text(42, In("]")).Byte(39, 2);
    EXPECT_EQ(JoinedText(book.get(), join.get(), out, 100), 1);
    EXPECT_EQ(Out(out), "[a, b]");
    // The room is counted in bytes; the terminator may fall just past it.
    memset(out, 'X', sizeof out);
    // With room 4, the four bytes "[a, " are written and the terminator lands in out[4]. This
    // relies on out being larger than the room given.
    EXPECT_EQ(JoinedText(book.get(), join.get(), out, 4), 1);
    EXPECT_EQ(std::string(out), In("[a, "));
    // Combined: rules for the class, joined one after the other.
    RecMaker type(kJoinedRuleType);
    type.U16(46, 0).Text(43, In("T"));
    RecMaker combined(kCombinedRuleType);
    // Texts of the rules that apply are joined in order: "T" plus the type "40", nothing from
    // none, then "[a, b]".
    combined.U16(45, 47).Subs(43, {&type, &none, &join});
    char *text = nullptr;
    ASSERT_EQ(CombinedText(book.get(), combined.get(), &text), 1);
    EXPECT_EQ(Out(text), "T40[a, b]");
    free(text);
    RecMaker otherClass(kCombinedRuleType);
    otherClass.U16(45, 2).U16(46, kPartType).Subs(43, {&join});
    // text starts out pointing at out. This shows that a rule for another class leaves the pointer
    // alone, while a rule that applies but gives nothing sets it to null at 701.
    text = reinterpret_cast<char *>(&out[0]);
    EXPECT_EQ(CombinedText(book.get(), otherClass.get(), &text), 0);
    EXPECT_EQ(text, out); // untouched
    RecMaker nothing(kCombinedRuleType);
    nothing.U16(46, kBookType).Subs(43, {&none});
    EXPECT_EQ(CombinedText(book.get(), nothing.get(), &text), 0);
    EXPECT_EQ(text, nullptr);
    // A combined text never exceeds its 124 bytes of room.
    RecMaker big(kBookType);
    std::vector<std::string> many(60, In("abcdefghij"));
    big.Texts(18, many);
    RecMaker all(kJoinedRuleType);
    all.U16(46, 18).Text(41, In(" "));
    RecMaker longOne(kCombinedRuleType);
    // Two joined rules over sixty ten-letter words run far past the room, and the result is cut to
    // exactly 124 bytes.
    longOne.U16(45, 47).Subs(43, {&all, &all});
    ASSERT_EQ(CombinedText(big.get(), longOne.get(), &text), 1);
    EXPECT_EQ(strlen(text), 124u);
    free(text);
}

TEST_F(Rules, JoinedTextWithoutOccurrencesKeepsItsPrefix)
{
    RecMaker nameless(kAuthorType);
    RecordId namelessId = Store(nameless);
    RecMaker book(kBookType);
    book.Texts(18, {In("a"), In("b"), In("c")}).Links(26, {namelessId});
    struct Case {
        uint16_t source;
        int maximum; // field 39 as a signed byte; 0 leaves it out
        const char *want;
        int result;
    };
    // A negative maximum shows no occurrence; a linked record without a
    // main field gives no text.  Either way the prefix stays.
    const Case cases[] = {
        {18, 0, "[a, b, c]", 1}, {18, 1, "[a]", 1}, {18, -1, "[", 0}, {18, -128, "[", 0},
        {0, -1, "[", 0},         {0, 0, "[40]", 1}, {26, 0, "[", 0},
    };
    // out is filled with 'X' first, so each expected text also shows where the terminator was
    // written. A maximum of -1 or -128 shows no occurrence and returns 0, but "[" stays. The same
    // happens with field 26 linked to an author without field 16.
    for (const Case &c : cases) {
        RecMaker join(kJoinedRuleType);
        join.U16(46, c.source).Text(43, In("[")).Text(41, In(", ")).Text(42, In("]"));
        // A maximum of 0 stands for leaving field 39 out, which shows every occurrence.
        if (c.maximum != 0)
            join.Byte(39, static_cast<uint8_t>(static_cast<int8_t>(c.maximum)));
        char out[40];
        memset(out, 'X', sizeof out);
        EXPECT_EQ(JoinedText(book.get(), join.get(), out, 30), c.result) << c.source << " " << c.maximum;
        EXPECT_EQ(Out(out), c.want) << c.source << " " << c.maximum;
    }
    // In a combined text the kept prefix stands before the next joined
    // text; alone it makes nothing.
    RecMaker bare(kJoinedRuleType);
    // 0xFF in field 39 is -1, so bare keeps only its prefix. Followed by the type rule, which has
    // no prefix, this gives "[40". Alone, CombinedText returns 0 and sets text to null.
    bare.U16(46, 18).Byte(39, 0xFF).Text(43, In("["));
    RecMaker type(kJoinedRuleType);
    type.U16(46, 0);
    RecMaker both(kCombinedRuleType), alone(kCombinedRuleType);
    both.U16(45, 47).Subs(43, {&bare, &type});
    alone.U16(45, 47).Subs(43, {&bare});
    char *text = nullptr;
    ASSERT_EQ(CombinedText(book.get(), both.get(), &text), 1);
    EXPECT_EQ(Out(text), "[40");
    free(text);
    EXPECT_EQ(CombinedText(book.get(), alone.get(), &text), 0);
    EXPECT_EQ(text, nullptr);
}

TEST_F(Rules, JoinedTextsOfLinkedRecords)
{
    RecMaker author(kAuthorType);
    author.Text(16, In("Tolkien"));
    RecordId authorId = Store(author);
    RecordId missing;
    SetRecordId(&missing, 999, kAuthorType, 1);
    RecMaker book(kBookType);
    book.Links(26, {authorId, missing, authorId});
    RecMaker join(kJoinedRuleType);
    join.U16(46, 26).Text(41, In("; "));
    char out[200];
    // The middle link is missing and gives the marker text. The separator still stands between
    // each pair of texts.
    EXPECT_EQ(JoinedText(book.get(), join.get(), out, 150), 1);
    EXPECT_EQ(Out(out), "Tolkien; " + Out(FixedText(kMissingRecordMarker)) + "; Tolkien");
    // Combined rules for the linked record.
    RecMaker name(kJoinedRuleType);
    name.U16(46, 16).Text(43, In("by "));
    RecMaker forAuthor(kCombinedRuleType);
    forAuthor.U16(45, 3).Subs(43, {&name});
    RecMaker viaRule(kJoinedRuleType);
    // Field 38 holds combined rules to apply to the linked record. Field 39 set to 1 limits the
    // result to the first link.
    viaRule.U16(46, 26).Byte(39, 1).Subs(38, {&forAuthor});
    EXPECT_EQ(JoinedText(book.get(), viaRule.get(), out, 150), 1);
    EXPECT_EQ(Out(out), "by Tolkien");
}

// Collects the keys in the order they arrive. stopAt is the 1-based call that answers 0. Because
// the count is at least one after each push, the default 0 never stops generation.
struct KeyLog {
    std::vector<std::string> keys;
    int stopAt = 0; // call number that returns 0
};

// Follows the callback form GenerateRuleKeys expects. At 839 a 0 on the second call ends
// generation with a result of 1 and two logged keys, so a key answered with 0 is not counted.
int LogKey(const RecordId *, const char *key, void *context)
{
    KeyLog *log = static_cast<KeyLog *>(context);
    log->keys.emplace_back(key);
    return static_cast<int>(log->keys.size()) == log->stopAt ? 0 : 1;
}

class RuleKeys : public TextTest {
protected:
    // Adds the word list "a", "the" to the description built for every test of this fixture.
    void Describe(DescBuilder &b) override { b.WordLists(5, {{In("a"), In("the")}}, 5); }
};

TEST_F(RuleKeys, AlternativesInOdometerOrder)
{
    RecMaker book(kBookType);
    book.Texts(18, {In("p"), In("q")}).Text(29, In("x")).Text(30, In("y")).Text(31, In("z"));
    RecordId bookId = Store(book);
    RecMaker list(kDerivedRuleType), t29(kDerivedRuleType), t30(kDerivedRuleType), t31(kDerivedRuleType);
    list.U16(36, 47).U16(46, 18).Byte(35, 1);
    t29.U16(36, 47).U16(46, 29);
    t30.U16(36, 47).U16(46, 30);
    t31.U16(36, 47).U16(46, 31);
    RecMaker part1(kKeyPartType), part2(kKeyPartType);
    part1.Subs(43, {&list});
    part2.Byte(41, 1).Subs(43, {&t29, &t30, &t31});
    RecMaker rule(kKeyRuleType);
    rule.Subs(46, {&part1, &part2});
    RecordId ruleId = Store(rule);
    KeyLog log;
    // Part 1 gives p and q, and part 2, with field 41 set, gives x, y and z, for 2 × 3 = 6 keys.
    // The last part varies fastest. Each part is 0x1B, its text and 0x1D, and the key ends with
    // 0x1B followed by '1' for the first key and '0' for the others.
    EXPECT_EQ(GenerateRuleKeys(&bookId, &ruleId, LogKey, &log), 6);
    const std::string p = In("p"), q = In("q"), x = In("x"), y = In("y"), z = In("z");
    auto key = [](const std::string &a, const std::string &b, char first) {
        return "\x1B" + a + "\x1D\x1B" + b + "\x1D\x1B" + std::string(1, first);
    };
    EXPECT_EQ(log.keys, std::vector<std::string>({key(p, x, '1'), key(p, y, '0'), key(p, z, '0'), key(q, x, '0'),
                                                  key(q, y, '0'), key(q, z, '0')}));
    // Without field 41 the first rule that yields ends the part.
    RecMaker part2first(kKeyPartType);
    part2first.Subs(43, {&t29, &t30}).Byte(46, 1);
    RecMaker rule2(kKeyRuleType);
    rule2.Subs(46, {&part1, &part2first});
    RecordId rule2Id = Store(rule2);
    log = KeyLog();
    // Part 2 now stops at x, so only p-x and q-x are made.
    EXPECT_EQ(GenerateRuleKeys(&bookId, &rule2Id, LogKey, &log), 2);
    EXPECT_EQ(log.keys[1], "\x1B" + q + "\x1D\x1C" + x + "\x1D\x1B" + "0");
    // A callback that stops on its second call.
    log = KeyLog();
    log.stopAt = 2;
    EXPECT_EQ(GenerateRuleKeys(&bookId, &ruleId, LogKey, &log), 1);
    EXPECT_EQ(log.keys.size(), 2u);
    // Missing rule or source: nothing.
    RecordId missing;
    SetRecordId(&missing, 999, kKeyRuleType, 1);
    EXPECT_EQ(GenerateRuleKeys(&bookId, &missing, LogKey, &log), 0);
}

TEST_F(RuleKeys, ArticlesEmptyPartsAndCombinedFallback)
{
    RecMaker book(kBookType);
    book.Text(29, In("a cat")).Text(30, In("acat"));
    RecordId bookId = Store(book);
    RecMaker title(kDerivedRuleType), solid(kDerivedRuleType), absent(kDerivedRuleType);
    title.U16(36, 47).U16(46, 29);
    solid.U16(36, 47).U16(46, 30);
    absent.U16(36, 47).U16(46, 31);
    auto run = [&](const std::vector<const RecMaker *> &parts, int skipEmpty) {
        RecMaker rule(kKeyRuleType);
        rule.Subs(46, parts);
        if (skipEmpty)
            rule.Byte(45, 1);
        RecordId id = Store(rule);
        KeyLog log;
        GenerateRuleKeys(&bookId, &id, LogKey, &log);
        return log.keys;
    };
    RecMaker article(kKeyPartType);
    article.Subs(43, {&title}).Byte(45, 1);
    // Field 45 on the part marks the leading "a " of "a cat" with 0x0F before it and 0x11 after
    // it.
    EXPECT_EQ(run({&article}, 0),
              std::vector<std::string>({"\x1B\x0F" + In("a ") + "\x11" + In("cat") + "\x1D\x1B" "1"}));
    // No marking without a blank.
    RecMaker noBlank(kKeyPartType);
    noBlank.Subs(43, {&solid}).Byte(45, 1);
    EXPECT_EQ(run({&noBlank}, 0), std::vector<std::string>({"\x1B" + In("acat") + "\x1D\x1B" "1"}));
    // Empty parts: 29 alone, nothing with field 44, and 29 after an empty last part.
    RecMaker empty(kKeyPartType), leftEmpty(kKeyPartType);
    empty.Subs(43, {&absent});
    leftEmpty.Subs(43, {&absent}).Byte(44, 1);
    // An empty part still adds 0x1B 0x1D. With field 44 set it adds only 0x1B, unless it is the
    // last part.
    EXPECT_EQ(run({&empty, &noBlank}, 0),
              std::vector<std::string>({"\x1B\x1D\x1B" + In("acat") + "\x1D\x1B" "1"}));
    EXPECT_EQ(run({&leftEmpty, &noBlank}, 0), std::vector<std::string>({"\x1B\x1B" + In("acat") + "\x1D\x1B" "1"}));
    EXPECT_EQ(run({&noBlank, &leftEmpty}, 0),
              std::vector<std::string>({"\x1B" + In("acat") + "\x1D\x1B\x1D\x1B" "1"}));
    // A key rule with field 45 passes no key without text.
    EXPECT_EQ(run({&leftEmpty}, 0), std::vector<std::string>({"\x1B\x1D\x1B" "1"}));
    // Field 45 on the key rule drops a key whose parts hold no text.
    EXPECT_EQ(run({&leftEmpty}, 1), std::vector<std::string>({}));
    // Combined rules when the derived rules yield nothing.
    RecMaker joined(kJoinedRuleType);
    joined.U16(46, 30).Text(43, In("J:"));
    RecMaker combined(kCombinedRuleType);
    combined.U16(45, 47).Subs(43, {&joined});
    RecMaker fallback(kKeyPartType);
    fallback.Subs(43, {&absent}).Subs(42, {&combined});
    // The derived rule finds no field 31, so the combined rules in field 42 supply "J:" and the
    // text of field 30.
    EXPECT_EQ(run({&fallback}, 0), std::vector<std::string>({"\x1B" + In("J:acat") + "\x1D\x1B" "1"}));
}

TEST_F(RuleKeys, TwentyPartsExhaustTheSlots)
{
    std::vector<std::string> many;
    for (int i = 0; i < 120; ++i)
        many.push_back(In("v" + std::to_string(i)));
    RecMaker book(kBookType);
    book.Texts(18, many).Text(29, In("t"));
    RecordId bookId = Store(book);
    RecMaker every(kDerivedRuleType), single(kDerivedRuleType);
    every.U16(36, 47).U16(46, 18).Byte(35, 1);
    single.U16(36, 47).U16(46, 29);
    RecMaker wide(kKeyPartType), narrow(kKeyPartType);
    wide.Subs(43, {&every});
    narrow.Subs(43, {&single});
    std::vector<const RecMaker *> parts = {&narrow, &wide};
    for (int i = 0; i < 18; ++i)
        parts.push_back(&narrow);
    parts.push_back(&narrow); // a 21st part is not used
    RecMaker rule(kKeyRuleType);
    rule.Subs(46, parts);
    RecordId ruleId = Store(rule);
    KeyLog log;
    // With 120 occurrences, part 2 is capped at 99 keys, v0 to v98. Each of the 18 parts after it
    // contributes only 0x1B 0x1D, and the 21st part adds nothing.
    EXPECT_EQ(GenerateRuleKeys(&bookId, &ruleId, LogKey, &log), 99);
    ASSERT_EQ(log.keys.size(), 99u);
    // Part 1 took one slot, part 2 the other 99; the parts after it are
    // empty.
    std::string tail;
    for (int i = 0; i < 18; ++i)
        tail += "\x1B\x1D";
    EXPECT_EQ(log.keys[0], "\x1B" + In("t") + "\x1D\x1B" + In("v0") + "\x1D" + tail + "\x1B" "1");
    EXPECT_EQ(log.keys[98], "\x1B" + In("t") + "\x1D\x1B" + In("v98") + "\x1D" + tail + "\x1B" "0");
    for (const std::string &k : log.keys)
        EXPECT_LE(k.size(), 164u);
}

TEST_F(RuleKeys, LongTextsStayInTheBudget)
{
    RecMaker book(kBookType);
    book.Text(29, In(std::string(200, 'w'))).Text(30, In("a ") + In(std::string(150, 'c')));
    RecordId bookId = Store(book);
    RecMaker t29(kDerivedRuleType), t30(kDerivedRuleType);
    t29.U16(36, 47).U16(46, 29);
    t30.U16(36, 47).U16(46, 30);
    RecMaker p1(kKeyPartType), p2(kKeyPartType);
    p1.Subs(43, {&t30}).Byte(45, 1);
    p2.Subs(43, {&t29});
    RecMaker rule(kKeyRuleType);
    rule.Subs(46, {&p1, &p2, &p1});
    RecordId ruleId = Store(rule);
    KeyLog log;
    // The third part repeats p1 but has no budget left, so only one key is made.
    ASSERT_EQ(GenerateRuleKeys(&bookId, &ruleId, LogKey, &log), 1);
    // Part 1 fills the 120 bytes (no article marking without two bytes of
    // budget after the text); part 2 has no budget left and stays empty,
    // and so does the last part, which then gets its 29.
    const std::string text = (In("a ") + In(std::string(150, 'c'))).substr(0, 120);
    EXPECT_EQ(log.keys[0], "\x1B" + text + "\x1D\x1B\x1B\x1D\x1B" "1");
}

} // namespace
