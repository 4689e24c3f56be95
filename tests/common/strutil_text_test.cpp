#include "common/strutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IsEmailAddress, Cases)
{
    struct Case { const char *text; int want; };
    const Case cases[] = {
        {"a@b.hu", 1},
        {"a@b", 0},          // no dot in the domain
        {"a.@b.hu", 0},      // local part ends with a dot
        {".a@b.hu", 1},      // only the domain forbids leading or doubled dots
        {"a..b@b.hu", 1},
        {"a@.b.hu", 0},
        {"a@b..hu", 0},
        {"a@b.hu.", 1},      // trailing dot accepted
        {"a b@b.hu", 0},
        {"a,b@b.hu", 0},
        {"a@b c.hu", 0},
        {"\xE1@b.hu", 0},    // above 0x7E
        {"a@b.h\xFA", 0},
        {"ab.hu", 0},        // no at sign
        {"", 0},
        {"@b.hu", 0},
        {"a@", 0},
        {"a@b@c.hu", 0},
        {"a\"b@c.hu", 0},    // a double quote inside an unquoted part
        {"\"a\\ b\"@c.hu", 1},
        {"\"a b\"@c.hu", 0},
        {"\"a\\\"b\"@c.hu", 1}, // an escaped quote does not close
        {"x.\"q\"@c.hu", 1},
        {"\"q\".x@c.hu", 1},
        {"\"q\"x@c.hu", 0},  // after the closing quote only '@' or '.'
        {"\"open@c.hu", 0},  // ends inside the quoted part
        {"\"a\\", 0},        // backslash at the very end
        {"\"a\\\x01\"@c.hu", 0},
        {"a(b)@c.hu", 0},
        {"a@[1.2]", 0},
        {"a;b@c.hu", 0},
        {"a:b@c.hu", 0},
        {"a\\b@c.hu", 0},
        {"a<b>@c.hu", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsEmailAddress(c.text), c.want) << c.text;
    EXPECT_EQ(IsEmailAddress(nullptr), 0);
}

TEST(LetterSwap, EveryByteMapsOnceByTheFirstRow)
{
    struct Case { std::string latin2, cwi; };
    const Case toCwi[] = {
        {"\xF5", "\x93"}, {"\xE1\xE9\xEE", "\xA0\x82\x8C"}, {"\x97", "\xC4"},
        {"\xC4", "\x8E"}, {"\xA0", "\xFE"}, {"abc \xB3", "abc \xB3"},
    };
    for (const Case &c : toCwi) {
        std::string t = c.latin2;
        Latin2ToCwiInPlace(&t[0]);
        EXPECT_EQ(t, c.cwi) << c.latin2;
    }
    const Case toLatin2[] = {
        {"\xF5", "\x93"}, {"\xE1", "\x85"}, {"\xE9", "\x8A"}, {"\xEE", "\x8B"},
        {"\xE3", "\x86"}, {"\xEC", "\x88"},
        // The CWI byte of Ä is 0x8E while 0xC4 is the em dash's: each is
        // mapped once, never through a second row.
        {"\x97\xC4", "\xC4\x8E"},
        {"\xA0\xE1", "\xFE\xA0"},
    };
    for (const Case &c : toLatin2) {
        std::string t = c.cwi;
        CwiToLatin2InPlace(&t[0]);
        EXPECT_EQ(t, c.latin2) << c.cwi;
    }
    // A whole word goes there and back.
    std::string word = "Árvíztűrő tükörfúrógép";
    std::string t = word;
    Latin2ToCwiInPlace(&t[0]);
    EXPECT_EQ(t, "\x8Frv\xA1zt\x96r\x93 t\x81k\x94rf\xA3r\xA2g\x82p");
    CwiToLatin2InPlace(&t[0]);
    EXPECT_EQ(t, word);
    Latin2ToCwiInPlace(nullptr);
}

TEST(UrlForm, Decode)
{
    struct Case { const char *text; std::string want; };
    const Case cases[] = {
        {"+a+b%41%00c%zz+", "a bAc"},
        {"a&amp;b", "a&b"},
        {"a&b", "a&b"},
        {"  x  y  ", "x  y"},
        {"%41%4a%4A", "AJJ"},
        {"%e1", "\xE1"},
        {"%", ""},     // a trailing '%' never reads past the text
        {"ab%4", "ab\x04"},
        {"ab%", "ab"},
        {"%zz+a", " a"}, // a percent sequence that appends nothing still counts as an item
        {"%+a", ""},     // the two characters behind '%' are consumed whatever they are
        {"%%41", "1"}, // "%%4" gives nothing (not a number), then '1'
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UrlFormDecode(c.text), c.want) << c.text;
}

TEST(UrlForm, Encode)
{
    struct Case { const char *text; std::string want; };
    const Case cases[] = {
        {"a<b & c", "a%3Cb+%26+c"},
        {"100%", "100%"},
        {"a&lt;b", "a%3Cb"},
        {"&amp;lt;", "%26lt%3B"}, // "&amp;" is turned back last: the "&lt;" it makes stays
        {"!\"#$&'+:;<=>?@", "%21%22%23%24%26%27%2B%3A%3B%3C%3D%3E%3F%40"},
        {"()*,-./09AZaz", "()*,-./09AZaz"},
        {"\x80\xE1\xFE\xFF", "%80%E1%FE\xFF"},
        {"a b", "a+b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UrlFormEncode(c.text), c.want) << c.text;
}

TEST(HtmlText, Escapes)
{
    EXPECT_EQ(HtmlText("a&b \"c\" 'd' <e>", false), "a&amp;b &quot;c&quot; &apos;d&apos; &lt;e&gt;");
    EXPECT_EQ(HtmlText("line\r\nnext", false), "line&#10;next");
    EXPECT_EQ(HtmlText("line\r\nnext\n", true), "line<br>next<br>");
    EXPECT_EQ(HtmlText(nullptr, true), "");
    EXPECT_EQ(HtmlText("", true), "");
    EXPECT_EQ(HtmlTextOfString(std::string("a\0b", 3), false), std::string("a\0b", 3));
}

TEST(ReplaceAll, Cases)
{
    struct Case { std::string s, find, repl, want; int result; };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 1},
        {"abcabc", "bc", "", "aa", 1},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"", "a", "b", "", 0},
        {"a.b.c", ".", "..", "a..b..c", 1},
    };
    for (Case c : cases) {
        EXPECT_EQ(ReplaceAll(c.s, c.find, c.repl), c.result) << c.find;
        EXPECT_EQ(c.s, c.want) << c.find;
    }
}

TEST(SplitText, Cases)
{
    using V = std::vector<std::string>;
    struct Case { std::string text, seps; bool keep; V want; };
    const Case cases[] = {
        {",a,,b,", ",", true, {"", "a", "", "b", ""}},
        {",a,,b,", ",", false, {"a", "b"}},
        {"", ",", true, {}},
        {"abc", ",", true, {"abc"}},
        {",", ",", true, {"", ""}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
        {"a\x0E" "b", "\x0E", true, {"a", "b"}},
    };
    for (const Case &c : cases) {
        V out = {"stale"};
        SplitText(out, c.text, c.seps, c.keep);
        EXPECT_EQ(out, c.want) << c.text << " keep " << c.keep;
    }
}

} // namespace
