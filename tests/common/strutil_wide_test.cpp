#include "common/strutil.h"

#include "zxcore/stdstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Internal-code text of a wide text (built through the tested converters).
std::string Internal(const std::wstring &w)
{
    return WideToInternal(w);
}

TEST(IsEmailList, Items)
{
    const std::string sep = "\x0E";
    const std::string a = Internal(L"a@b.hu"), b = Internal(L"x.y@c.org");
    struct Case { std::string text; int want; };
    const Case cases[] = {
        {a, 1},
        {a + sep + b, 1},
        {a + sep + b + sep, 0},   // an empty item behind the last separator
        {a + sep + sep + b, 0},
        {"", 0},
        {a + sep + Internal(L"nodot@host"), 0},
        // A character that program text lacks must not vanish on the way and
        // leave a valid-looking address behind.
        {Internal(L"a\u0416@b.hu"), 0},
        {Internal(L"a@b\u0416.hu"), 0},
        {Internal(L"\u00E1@b.hu"), 0}, // Latin-2, but above 0x7E
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsEmailList(c.text.c_str()), c.want) << testing::PrintToString(c.text);
    EXPECT_EQ(IsEmailList(nullptr), 0);
}

TEST(XmlText, EscapesAndReferences)
{
    const std::string t = Internal(L"a&b \"q\" 'x' <\u0416> \u00E1");
    EXPECT_EQ(XmlText(t.c_str(), false), "a&b \"q\" 'x' &lt;&#1046;&gt; \xE1");
    EXPECT_EQ(XmlText(t.c_str(), true), "a&amp;b &quot;q&quot; &apos;x&apos; &lt;&#1046;&gt; \xE1");
    EXPECT_EQ(XmlText(nullptr, true), "");
    EXPECT_EQ(XmlText("", true), "");

    // Runs from 0x12 to the next 0x13 are left out; an unclosed one drops the rest.
    const std::string ab = Internal(L"a") + "\x12" + Internal(L"hidden") + "\x13" + Internal(L"b");
    EXPECT_EQ(XmlText(ab.c_str(), true), "ab");
    const std::string open = Internal(L"a") + "\x12" + Internal(L"rest");
    EXPECT_EQ(XmlText(open.c_str(), true), "a");
    const std::string cut = Internal(L"a") + "\x03";
    EXPECT_EQ(XmlText(cut.c_str(), true), "a");
}

TEST(ReferencesToInternal, DecodesReferencesIntoTheInternalCode)
{
    EXPECT_EQ(ReferencesToInternal("a&#1046;\r\nb"), Internal(L"a\u0416") + "\x1F" + Internal(L"b"));
    EXPECT_EQ(ReferencesToInternal("\xE1rv\xEDz"), Internal(L"\u00E1rv\u00EDz"));
    EXPECT_EQ(ReferencesToInternal(nullptr), "");
}

} // namespace
