/*
 * Tests the query preparation routines. ReplaceFirst edits a caller-owned buffer in place, and
 * PrepareQuery returns a newly allocated copy of the query, treated by the chosen mode: stripping
 * articles, transliterating to ASCII, converting to UTF-8, or leaving it as typed. The Prepared
 * helper wraps each PrepareQuery call, so every test compares plain std::strings.
 */
#include "zavlin/query.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// The caller owns PrepareQuery's result and releases it with free. Copying it into a std::string
// first lets the buffer go before the comparison.
static std::string Prepared(const std::string &query, QueryTreatment t)
{
    char *w = PrepareQuery(query.c_str(), t);
    EXPECT_NE(w, nullptr);
    // A null result has already failed the expectation above; mapping it to an empty string keeps
    // a null pointer out of the std::string constructor.
    std::string r = w ? w : "";
    free(w);
    return r;
}

TEST(ReplaceFirst, ReplacesOnlyTheFirstAndMovesTheRest)
{
    char text[32] = "a  b  c";
    // The first double space, at index 1, becomes one space and the rest of the text shifts left
    // by one byte, so the second double space is untouched.
    EXPECT_EQ(ReplaceFirst(text, "  ", " "), 1);
    EXPECT_STREQ(text, "a b  c");
    EXPECT_EQ(ReplaceFirst(text, "xyz", ""), 0);
    EXPECT_STREQ(text, "a b  c");
    // Removing "b" joins the spaces on either side of it: "a b  c" becomes "a   c", with three
    // spaces.
    EXPECT_EQ(ReplaceFirst(text, "b", ""), 1);
    EXPECT_STREQ(text, "a   c");
    // A longer replacement would overrun the text: refused.
    EXPECT_EQ(ReplaceFirst(text, "c", "cc"), 0);
    EXPECT_STREQ(text, "a   c");
}

TEST(StripArticles, HungarianArticles)
{
    struct Case { const char *in, *out; };
    // By these expectations, a standalone "a" or "az" in either case is removed. It is kept inside
    // a word (azert), after an equals sign (ti=a, au=), and when it is the whole query.
    const Case cases[] = {
        {"a  kis  herceg", "kis herceg"},
        {"az ember", " ember"},
        {"Az ember", " ember"},
        {"A az x", " x"},
        {"alma a fa alatt", "alma fa alatt"},
        {"a tenger", "tenger"},
        {"ti a tenger", "ti tenger"},
        {"ti=a tenger", "ti=a tenger"},
        {"a", "a"},
        {"x A y a z", "x y z"},
        {"azert", "azert"},
        {"au=tarbo", "au=tarbo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Prepared(c.in, QueryStripArticles), c.out) << c.in;
}

TEST(TransliterateToAscii, The78LettersAndWhatStays)
{
    // ISO-8859-2 bytes of the letters and the base letter each one becomes.
    const char *from =
        "\xA3\xA5\xC5\xA6\xA9\xAA\xAB\xDE\xAC\xAE\xAF\xC0\xD8\xC1\xC2\xC3\xC4\xC6\xC7"
        "\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD2\xD3\xD4\xD5\xD6\xD9\xDA\xDB\xDC\xDD"
        "\xB1\xB3\xB5\xE5\xB6\xB9\xBA\xBB\xFE\xBC\xBE\xBF\xE0\xF8\xE1\xE2\xE3\xE4\xE6"
        "\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF9\xFA\xFB"
        "\xFC\xFD";
    const std::string expect = "LLLSSSTTZZZRRAAAACCCEEEEIIDDNOOOOUUUUY"
                               "alllsssttzzzrraaaaccceeeeiiddnnoooouuuuy";
    // Both tables are checked at 78 bytes so that position i of from pairs with position i of
    // expect. A miscounted table fails here instead of in the comparison.
    ASSERT_EQ(strlen(from), 78u);
    ASSERT_EQ(expect.size(), 78u);
    EXPECT_EQ(Prepared(from, QueryToAscii), expect);
    // Ą, Ń, ß and everything else keep their bytes.
    EXPECT_EQ(Prepared("\xA1\xD1\xDF x=1 \"q\" \xD7\xF7", QueryToAscii), "\xA1\xD1\xDF x=1 \"q\" \xD7\xF7");
    EXPECT_EQ(Prepared("sz\xE9p \xF5sz", QueryToAscii), "szep osz");
}

TEST(ConvertQueryToUtf8, LettersConvertedAsciiUnchanged)
{
    // One input byte becomes two UTF-8 bytes, so the output is longer than the query.
    EXPECT_EQ(Prepared("\xF5", QueryToUtf8), "\xC5\x91");
    EXPECT_EQ(Prepared("ti=\"sz\xE9p \xF5sz\" and au=x|y", QueryToUtf8),
              std::string("ti=\"sz\xC3\xA9p \xC5\x91sz\" and au=x|y"));
    // An empty query still yields a non-null, empty result.
    EXPECT_EQ(Prepared("", QueryToUtf8), "");
    // The worst case still fits the working buffer of four times the length.
    std::string many(50, '\xF5');
    std::string expect;
    for (int i = 0; i < 50; i++)
        expect += "\xC5\x91";
    EXPECT_EQ(Prepared(many, QueryToUtf8), expect);
}

TEST(PrepareQuery, AsTypedKeepsEveryByte)
{
    // QueryAsTyped returns the query byte for byte, keeping the leading article and the double
    // space that QueryStripArticles would remove.
    EXPECT_EQ(Prepared("a  tenger \xF5", QueryAsTyped), "a  tenger \xF5");
}
