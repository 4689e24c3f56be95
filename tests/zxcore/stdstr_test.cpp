// String-object formatting: format fix-up, bounded printf forms, integer
// texts, formatting into growing buffers; and the code conversions.
#include "zxcore/stdstr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "zxcore/zxexcept.h"

namespace {

TEST(FormatFixUp, WideAndNarrowTranslation)
{
    struct Case {
        const wchar_t *in;
        const wchar_t *out;
    } wide[] = {
        {L"%s", L"%ls"},       {L"%S", L"%s"},          {L"%10s", L"%10ls"},
        {L"%.3s", L"%.3ls"},   {L"% 4s", L"% 4ls"},     {L"%-10s", L"%-10s"},
        {L"%10.5s", L"%10.5s"}, {L"%%s", L"%%s"},       {L"a%db%sc", L"a%db%lsc"},
        {L"%ls", L"%ls"},      {L"x%", L"x%"},          {L"x%12", L"x%12"},
        {L"%s%S%s", L"%ls%s%ls"},
    };
    for (const Case &c : wide) {
        std::wstring out = L"<";
        FixWideFormat(c.in, out);
        EXPECT_EQ(out, std::wstring(L"<") + c.out) << c.in;
    }
    struct NCase {
        const char *in;
        const char *out;
    } narrow[] = {
        {"%S", "%ls"}, {"%s", "%s"}, {"%8S", "%8ls"}, {"%.2S", "%.2ls"},
        {"%-8S", "%-8S"}, {"%%S", "%%S"}, {"%5d|%S|", "%5d|%ls|"},
    };
    for (const NCase &c : narrow) {
        std::string out;
        FixNarrowFormat(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(BoundedPrintf, SuiteConventionAndTermination)
{
    wchar_t w[16];
    EXPECT_EQ(WideSnprintf(w, 16, L"%s/%S/%d", L"ab", "cd", 7), 7);
    EXPECT_EQ(std::wstring(w), L"ab/cd/7");
    char n[16];
    EXPECT_EQ(NarrowSnprintf(n, 16, "%s+%S", "ab", L"cd"), 5);
    EXPECT_EQ(std::string(n), "ab+cd");
    // A result that does not fit: the buffer is cut and terminated.
    EXPECT_EQ(NarrowSnprintf(n, 4, "%s", "abcdefgh"), 8);
    EXPECT_EQ(std::string(n), "abc");
    EXPECT_LT(WideSnprintf(w, 4, L"%s", L"abcdefgh"), 0);
    EXPECT_EQ(w[3], L'\0');
}

TEST(IntTexts, WidthPaddingAndLimit)
{
    struct Case {
        int value, width;
        bool zero;
        const char *text;
    } cases[] = {
        {7, 3, true, "007"}, {7, 3, false, "  7"}, {-5, 0, false, "-5"},
        {-5, 4, true, "-005"}, {123456, 2, false, "123456"},
        {1, 30, false, "               "}, // cut at 15 places
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IntToNarrow(c.value, c.width, c.zero), c.text) << c.value << "/" << c.width;
        std::string t = c.text;
        EXPECT_EQ(IntToWide(c.value, c.width, c.zero), std::wstring(t.begin(), t.end()));
    }
}

// Calls FormatStringV with a real va_list, as a caller of the V form would.
std::string CallFormatV(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = FormatStringV(format, ap);
    va_end(ap);
    return s;
}

std::wstring CallFormatWideV(const wchar_t *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::wstring s = FormatWideV(format, ap);
    va_end(ap);
    return s;
}

// Results around every capacity boundary (128, 512, 2048, ...) come out
// whole; every try must start from the first argument again, so the
// arguments after the long one are checked too.
TEST(FormatIntoString, GrowsAcrossCapacitiesWithFreshArguments)
{
    for (size_t len : {0, 1, 125, 126, 127, 128, 509, 510, 511, 1000, 2046, 2047, 100000}) {
        std::string body(len, 'x');
        std::string s = CallFormatV("<%s|%d|%s>", body.c_str(), 4242, "end");
        EXPECT_EQ(s, "<" + body + "|4242|end>") << len;
        std::wstring wbody(len, L'y');
        std::wstring w = CallFormatWideV(L"<%s|%d|%S>", wbody.c_str(), 4242, "end");
        EXPECT_EQ(w, L"<" + wbody + L"|4242|end>") << len;
    }
    EXPECT_EQ(FormatString("%S=%d", L"k", 5), "k=5");
    EXPECT_EQ(FormatWide(L"%s=%S", L"k", "v"), L"k=v");
}

TEST(FormatIntoString, EmbeddedZeroKeepsTheWholeResult)
{
    std::string s = FormatString("a%cb", 0);
    EXPECT_EQ(s, std::string("a\0b", 3));
}

// A result beyond the growth limit is refused with an exception instead of
// growing without end or being cut.
TEST(FormatIntoString, RefusesResultBeyondTheLimit)
{
    const int longest = static_cast<int>(FormatCapacityLimit) - 2;
    EXPECT_EQ(FormatString("%*d", longest, 1).size(), static_cast<size_t>(longest));
    try {
        FormatString("%*d", longest + 1, 1);
        FAIL() << "no exception";
    } catch (const runtime_exception &e) {
        EXPECT_EQ(e.code, static_cast<uint32_t>(EOVERFLOW));
    }
    EXPECT_THROW(FormatWide(L"%*d", longest + 1, 1), runtime_exception);
}

TEST(FormatIntoString, PlatformErrorRaises)
{
    // Ж cannot be written in the C locale: the platform fails with EILSEQ.
    EXPECT_THROW(FormatString("%S", L"\x416"), runtime_exception);
    EXPECT_THROW(FormatWide(L"%S", "\xE9"), runtime_exception);
}

} // namespace
