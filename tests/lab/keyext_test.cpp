#include "lab/keyext.h"

#include "common/datestr.h"
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "support/descbuilder.h"
#include <cstring>
#include "text_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Word lists 5 ("a", "the": exclusion), 6 ("an": stop words), 7 ("the"),
// slot 8 null.  Key definitions from id 10: 10 text keys, 11 u32 keys.
std::unique_ptr<BuiltDescription> KeyDescription()
{
    DescBuilder b;
    b.WordLists(5, {{In("a"), In("the")}, {In("an")}, {In("the")}}, 5);
    KeyDefSpec text;
    text.keyType = 0x4100;
    KeyDefSpec number;
    number.keyType = 0x0604;
    b.KeyDefinitions(10, {text, number});
    return b.Build();
}

struct Collected {
    std::vector<std::string> keys;
    std::vector<uint32_t> lengths;
    int stopAt = 0;     // 1-based key number whose callback returns stopWith
    int stopWith = 0;
};

int Collect(KeyExtractContext *ctx)
{
    Collected *c = static_cast<Collected *>(ctx->user);
    if (ctx->indexId == 11)
        c->keys.emplace_back(ctx->text, 4);
    else
        c->keys.emplace_back(ctx->text);
    c->lengths.push_back(ctx->length);
    if (c->stopAt != 0 && static_cast<int>(c->keys.size()) == c->stopAt)
        return c->stopWith;
    return 0;
}

class KeyExtraction : public testing::Test {
protected:
    KeyExtraction() : desc_(KeyDescription()), scope_(*desc_)
    {
        blank_ = In(" ");
        rule_.maxLength = 127;
        rule_.separators = blank_.c_str();
    }

    // Runs KeyExtract over text (internal code) and returns the keys as
    // Latin-2 texts.
    std::vector<std::string> Keys(const std::string &text, uint32_t indexId = 10, int *result = nullptr)
    {
        got_ = Collected();
        got_.stopAt = stopAt_;
        got_.stopWith = stopWith_;
        KeyExtractContext ctx;
        ctx.indexId = indexId;
        ctx.text = const_cast<char *>(text.data());
        ctx.length = static_cast<uint32_t>(text.size());
        ctx.rule = &rule_;
        ctx.callback = Collect;
        ctx.user = &got_;
        int r = KeyExtract(&ctx);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        std::vector<std::string> out;
        for (const std::string &k : got_.keys)
            out.push_back(indexId == 11 ? k : Out(k));
        return out;
    }

    std::unique_ptr<BuiltDescription> desc_;
    CurrentDescScope scope_;
    std::string blank_;
    KeyExtractRule rule_;
    Collected got_;
    int stopAt_ = 0, stopWith_ = 0;
};

using KeyList = std::vector<std::string>;

TEST_F(KeyExtraction, PhraseCutToTheMaximumLength)
{
    rule_.maxLength = 10;
    EXPECT_EQ(Keys(In("Hello World Again")), KeyList({"Hello Worl"}));
    EXPECT_EQ(got_.lengths, std::vector<uint32_t>({11}));
    // A plain text gives exactly itself.
    rule_.maxLength = 127;
    EXPECT_EQ(Keys(In("Hello World Again")), KeyList({"Hello World Again"}));
    // A cut never leaves the lead byte of a two-byte character alone.
    rule_.maxLength = 3;
    std::string twoByte = In("ab") + "\x03\x41" + In("c");
    std::vector<std::string> k = Keys(twoByte);
    ASSERT_EQ(got_.keys.size(), 1u);
    EXPECT_EQ(got_.keys[0], In("ab"));
}

TEST_F(KeyExtraction, PhraseWithAnExcludedFirstWord)
{
    rule_.exclusion = 5;
    EXPECT_EQ(Keys(In("The Hobbit")), KeyList({"The Hobbit", "Hobbit"}));
    EXPECT_EQ(Keys(In("The")), KeyList({"The"}));
    EXPECT_EQ(Keys(In("  a  tale")), KeyList({"  a  tale", " tale"}));
    EXPECT_EQ(Keys(In("Hobbit The")), KeyList({"Hobbit The"}));
    // A text that starts with a phrase has no first word.
    EXPECT_EQ(Keys("\x0C" + In("The Hobbit") + "\x0D"), KeyList({"The Hobbit"}));
    // The leading-skip set applies to the rest too.
    std::string skip = In(" ");
    rule_.leadingSkip = skip.c_str();
    EXPECT_EQ(Keys(In("  a  tale")), KeyList({"a  tale", "tale"}));
    // The separator survives in the raw text but the removal set takes it
    // from the cleaned key: no second key (never read past the end).
    rule_.leadingSkip = nullptr;
    rule_.removal = blank_.c_str();
    EXPECT_EQ(Keys(In("The Hobbit")), KeyList({"TheHobbit"}));
    // A null or empty separator set has no members: one key.
    rule_.removal = nullptr;
    rule_.separators = nullptr;
    EXPECT_EQ(Keys(In("The Hobbit")), KeyList({"The Hobbit"}));
    rule_.separators = "";
    EXPECT_EQ(Keys(In("The Hobbit")), KeyList({"The Hobbit"}));
}

TEST_F(KeyExtraction, WordListNumbersAreChecked)
{
    for (int16_t n : {4, 0x0100 | 255, -1}) {
        rule_.exclusion = n;
        rule_.stopWords = static_cast<uint8_t>(n);
        EXPECT_EQ(Keys(In("The Hobbit")), KeyList({"The Hobbit"})) << n;
    }
}

TEST_F(KeyExtraction, WordsAndPhrases)
{
    rule_.flags = 1;
    rule_.exclusion = 7;
    EXPECT_EQ(Keys(In("red ") + "\x0C" + In("the big") + "\x0D" + In(" the dog")),
              KeyList({"red", "the big", "dog"}));
    // An unclosed phrase runs to the end.
    EXPECT_EQ(Keys(In("red ") + "\x0C" + In("the big")), KeyList({"red", "the big"}));
    // Control codes between words are skipped and removed inside words.
    EXPECT_EQ(Keys("\x07" + In("  x") + "\x06" + In("y  z ")), KeyList({"xy", "z"}));
    // Without separators the text is one word.
    rule_.separators = nullptr;
    EXPECT_EQ(Keys(In("red dog")), KeyList({"red dog"}));
}

TEST_F(KeyExtraction, CleaningSteps)
{
    std::string dots = In(".,");
    std::string dashes = In("-");
    rule_.trailingCut = dots.c_str();
    rule_.leadingSkip = dashes.c_str();
    EXPECT_EQ(Keys(In("--abc.,.")), KeyList({"abc"}));
    // All trailing-cut characters, all skipped characters, nothing but
    // control codes, all removed characters: no key.
    EXPECT_EQ(Keys(In(".,.")), KeyList({}));
    EXPECT_EQ(Keys(In("---")), KeyList({}));
    EXPECT_EQ(Keys("\x06\x07\x1F"), KeyList({}));
    EXPECT_EQ(Keys(""), KeyList({}));
    rule_.removal = dots.c_str();
    EXPECT_EQ(Keys(In("a.b,c")), KeyList({"abc"}));
    EXPECT_EQ(Keys(In(".,")), KeyList({}));
    // Maximum length 0 passes nothing on.
    rule_.maxLength = 0;
    EXPECT_EQ(Keys(In("abc")), KeyList({}));
}

TEST_F(KeyExtraction, StopWordsAreBlankedEverywhere)
{
    rule_.stopWords = 6;
    EXPECT_EQ(Keys(In("banana split")), KeyList({"ba split"}));
    rule_.flags = 1;
    EXPECT_EQ(Keys(In("an ant")), KeyList({"t"}));
}

TEST_F(KeyExtraction, NumberRanges)
{
    rule_.flags = 2;
    EXPECT_EQ(Keys(In("1990") + "\x08" + In("1995")), KeyList({"1990", "1991", "1992", "1993", "1994", "1995"}));
    EXPECT_EQ(Keys(In("1995") + "\x08" + In("1990")).size(), 6u);
    EXPECT_EQ(Keys(In("1990") + "\x08" + In("1995") + "\x09" + In("2")), KeyList({"1990", "1992", "1994"}));
    EXPECT_EQ(Keys(In("1990") + "\x08" + In("1995") + "\x09" + In("x0")).size(), 6u);
    KeyList twenty = Keys(In("1900") + "\x08" + In("2000"));
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty.back(), "1919");
    // No number after the range mark: up to this year.
    int y = 0, m = 0, d = 0;
    DayNumberToDate(TodayDayNumber(), &y, &m, &d);
    KeyList open = Keys(In("2020") + "\x08");
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), "2020");
    EXPECT_EQ(open.back(), std::to_string(std::min(y, 2020 + 19)));
    // Both bounds come from before the step mark.
    EXPECT_EQ(Keys(In("5") + "\x08" + "\x09" + In("1 7")).size(), static_cast<size_t>(std::min(y - 5 + 1, 20)));
    // Bounds are clamped to 32 bits.
    EXPECT_EQ(Keys(In("99999999999") + "\x08" + In("99999999999")), KeyList({"2147483647"}));
    // No range: a text index keys the text once; a step mark or a
    // digit-free range gives nothing.
    EXPECT_EQ(Keys(In("abc")), KeyList({"abc"}));
    EXPECT_EQ(Keys(In("abc") + "\x09" + In("2")), KeyList({}));
    EXPECT_EQ(Keys(In("abc") + "\x08" + In("def")), KeyList({}));
    // A binary index gets 4-byte keys and nothing for a plain text.
    KeyList bin = Keys(In("1990") + "\x08" + In("1992"), 11);
    ASSERT_EQ(bin.size(), 3u);
    EXPECT_EQ(LoadLe32(reinterpret_cast<const unsigned char *>(bin[2].data())), 1992u);
    EXPECT_EQ(got_.lengths, std::vector<uint32_t>({4, 4, 4}));
    EXPECT_EQ(Keys(In("abc"), 11), KeyList({}));
    // An index id without a key definition (past the count at 18) gives nothing.
    EXPECT_EQ(Keys(In("1990") + "\x08" + In("1992"), 12), KeyList({}));
    EXPECT_EQ(Keys(In("1990") + "\x08" + In("1992"), 9), KeyList({}));
}

TEST_F(KeyExtraction, TheCallbackStopsTheExtraction)
{
    struct Case {
        uint16_t flags;
        std::string text;
        int result;
    };
    const std::vector<Case> cases = {
        {1, In("a b c d"), 7},
        {2, In("1") + "\x08" + In("9"), 7},
        {0, In("The Hobbit"), 7},
    };
    rule_.exclusion = 5;
    stopAt_ = 2;
    stopWith_ = 7;
    for (const Case &c : cases) {
        rule_.flags = c.flags;
        int r = 0;
        Keys(c.text, 10, &r);
        EXPECT_EQ(r, c.result) << c.flags;
        EXPECT_EQ(got_.keys.size(), 2u) << c.flags;
    }
    // A range key maker gives the low 16 bits of the result.
    stopWith_ = 0x10005;
    rule_.flags = 2;
    int r = 0;
    Keys(In("1") + "\x08" + In("9"), 10, &r);
    EXPECT_EQ(r, 5);
}

TEST_F(KeyExtraction, FilingMarkers)
{
    const std::string X = In("X"), Y = In("Y"), Z = In("Z");
    struct Case {
        std::string text;
        int mode;
        std::string out;
        int result;
    };
    const std::vector<Case> cases = {
        {"\x0F" + X + "\x11" + Z, 1, "XZ", 0},
        {"\x0F" + X + "\x11" + Z, 2, "Z", 0},
        {"\x0F" + X + "\x11" + Z, 3, "XZ", 0},
        {"\x0F" + X + "\x10" + Y + "\x11" + Z, 1, "XZ", 1},
        {"\x0F" + X + "\x10" + Y + "\x11" + Z, 2, "YZ", 1},
        {"\x0F" + X + "\x10" + Y + "\x11" + Z, 0, "YZ", 1},
        {"\x0F" + X + "\x10" + Y, 1, "XY", 1},
        {"\x0F" + X + "\x10" + Y, 2, "Y", 1},
        {"\x0F" + X + "\x10" + Y + "\x0F" + Z + "\x11", 2, "Y\x0F" "Z", 1},
        {"\x0F" + X, 1, "X", 0},
        {Z + "\x0F" + X + "\x11" + Y + "\x0F" + Z + "\x10" + X + "\x11", 2, "ZYX", 1},
    };
    for (const Case &c : cases) {
        std::string t = c.text;
        uint32_t len = 0;
        EXPECT_EQ(ApplyFilingMarkers(&t[0], c.mode, &len), c.result) << c.out;
        std::string got(t.c_str());
        std::string want;
        for (char ch : c.out)
            want += static_cast<unsigned char>(ch) < 0x20 ? std::string(1, ch) : In(std::string(1, ch));
        EXPECT_EQ(got, want) << c.out << " mode " << c.mode;
        EXPECT_EQ(len, got.size() + 1);
    }
    // Without a marker 0F the text stays and the length is not written.
    std::string plain = "\x06" + X;
    uint32_t len = 99;
    EXPECT_EQ(ApplyFilingMarkers(&plain[0], 2, &len), 0);
    EXPECT_EQ(plain, "\x06" + X);
    EXPECT_EQ(len, 99u);

    std::string shown = "\x0F" + X + "\x10" + Y + "\x11" + Z + "\x07";
    EXPECT_EQ(StripFilingMarkers(&shown[0]), 2);
    EXPECT_EQ(Out(shown.c_str()), "XZ");
}

TEST_F(KeyExtraction, FilingPasses)
{
    const std::string X = In("X"), Y = In("Y"), Z = In("Z");
    rule_.filingPasses = 1;
    EXPECT_EQ(Keys("\x0F" + X + "\x10" + Y + "\x11" + Z), KeyList({"YZ", "XZ"}));
    EXPECT_EQ(Keys("\x0F" + X + "\x11" + Z), KeyList({"XZ"}));
    // Without passes the markers are only removed.
    rule_.filingPasses = 0;
    EXPECT_EQ(Keys("\x0F" + X + "\x10" + Y + "\x11" + Z), KeyList({"XYZ"}));
    // Key maker 1: the divider becomes the first separator, no passes.
    rule_.filingPasses = 1;
    rule_.flags = 1;
    EXPECT_EQ(Keys("\x0F" + X + "\x10" + Y + "\x11" + Z), KeyList({"X", "YZ"}));
}

// With rule bit 0 the divider 10 becomes the separator set's first
// character, of one byte (a blank, a comma) or of two in the internal code:
// it separates words, and inside a phrase it stays as that character.
TEST_F(KeyExtraction, TheDividerIsTheFirstSeparatorOfAnyWidth)
{
    const std::string X = In("X"), Y = In("Y"), Z = In("Z");
    const char *const firsts[] = {" ", ",", "#", "$", "@", "\\", "^", "_", "|", "~", "÷"};
    for (const char *first : firsts) {
        SCOPED_TRACE(first);
        const std::string separators = In(first) + In(" ");
        ASSERT_EQ(In(first).size(), strchr(" ,", *first) ? 1u : 2u);
        rule_.separators = separators.c_str();
        rule_.flags = 1;
        EXPECT_EQ(Keys(In("red") + "\x10" + In("dog")), KeyList({"red", "dog"}));
        EXPECT_EQ(Keys("\x10" + In("red") + "\x10\x10" + In("big dog") + "\x10"), KeyList({"red", "big", "dog"}));
        EXPECT_EQ(Keys("\x0F" + X + "\x10" + Y + "\x11" + Z), KeyList({"X", "YZ"}));
        EXPECT_EQ(Keys("\x0C" + In("red") + "\x10" + In("dog") + "\x0D"), KeyList({std::string("red") + first + "dog"}));
        // Segments by word.
        rule_.flags = 8 | 1;
        EXPECT_EQ(Keys(In("a") + "\x14" + In("b") + "\x10" + In("c") + "\x15" + In("d")), KeyList({"b", "c"}));
        // Without bit 0 (the phrase maker) the divider is a control code,
        // which cleaning removes.
        rule_.flags = 0;
        EXPECT_EQ(Keys(In("red") + "\x10" + In("dog")), KeyList({"reddog"}));
    }
}

TEST_F(KeyExtraction, Segments)
{
    rule_.flags = 8;
    const std::string text = In("a") + "\x14" + In("b c") + "\x15" + In("d") + "\x14" + In("e");
    EXPECT_EQ(Keys(text), KeyList({"b c", "e"}));
    rule_.flags = 8 | 4;
    EXPECT_EQ(Keys(text), KeyList({"ab cde", "b c", "e"}));
    EXPECT_EQ(Keys(In("plain")), KeyList({"plain"}));
    rule_.flags = 8;
    EXPECT_EQ(Keys(In("plain")), KeyList({}));
    // The pair of the rule; another pair's markers are plain control codes.
    rule_.segmentPair = 2;
    EXPECT_EQ(Keys(In("x") + "\x18" + In("y") + "\x19" + "\x14" + In("z") + "\x15"), KeyList({"y"}));
    // Segments by word.
    rule_.segmentPair = 0;
    rule_.flags = 8 | 1;
    EXPECT_EQ(Keys(text), KeyList({"b", "c", "e"}));
}

TEST_F(KeyExtraction, TheRuleAsStored)
{
    DescBuilder b;
    b.WordLists(5, {{In("a"), In("the")}}, 5);
    KeyRuleSpec spec;
    spec.flags = 0;
    spec.exclusion = 5;
    spec.separators = In(" ");
    spec.trailingCut = In(".");
    spec.maxLength = 20;
    uint32_t at = b.KeyExtractRule(spec);
    auto built = b.Build();
    CurrentDescScope scope(*built);
    KeyExtractRule stored;
    ASSERT_TRUE(ReadKeyExtractRule(built->RefAt(at), &stored));
    EXPECT_EQ(stored.exclusion, 5);
    EXPECT_EQ(stored.maxLength, 20);
    EXPECT_EQ(stored.removal, nullptr);
    rule_ = stored;
    EXPECT_EQ(Keys(In("A Tale.")), KeyList({"A Tale", "Tale"}));
    EXPECT_FALSE(ReadKeyExtractRule(DescRef(), &stored));
}

} // namespace
