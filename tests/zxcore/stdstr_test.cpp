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

namespace {

// Program text bytes are written out, independent of the compile charset.
TEST(StringConversions, InternalAndWide)
{
    EXPECT_EQ(InternalToWide(""), L"");
    EXPECT_EQ(InternalToWide(nullptr), L"");
    // a A á Á, then '$' in the second plane.
    EXPECT_EQ(InternalToWide("\x54\x55\x56\x57\x03\x40"), L"aA\x00E1\x00C1$");
    // Stored line feed (0x1F): U+000A always, with option 8 preceded by U+000D.
    EXPECT_EQ(InternalToWide("\x54\x1F\x68"), L"a\nb");
    EXPECT_EQ(InternalToWide("\x54\x1F\x68", -1, 8), L"a\r\nb");
    EXPECT_EQ(InternalToWide("\x1F\x1F\x1F", -1, 8), L"\r\n\r\n\r\n");
    // The length counts input bytes.
    EXPECT_EQ(InternalToWide("\x54\x55\x56", 2), L"aA");
    EXPECT_EQ(InternalToWide(std::string("\x54\x03\x40", 3)), L"a$");

    EXPECT_EQ(WideToInternal(L"a\r\nb"), "\x54\x1F\x68");
    EXPECT_EQ(WideToInternal(L"$|"), "\x03\x40\x03\x35");
    EXPECT_EQ(WideToInternal(L"ab", 1), "\x54");
    EXPECT_EQ(WideToInternal(L""), "");
    // Round trip of every character of the alphabet that survives both ways.
    std::wstring all = L"aAáÁzZőŐűŰ$~@#^|_\\ЖжαΩ";
    EXPECT_EQ(InternalToWide(WideToInternal(all)), all);
}

TEST(StringConversions, Latin2AndWide)
{
    EXPECT_EQ(Latin2ToWide("\xE1rv\xED\xFB"), L"\x00E1rv\x00ED\x0171");
    EXPECT_EQ(Latin2ToWide("\x97\xA0"), L"\x2014\x00B7");
    EXPECT_EQ(Latin2ToWide("abc", 2), L"ab");
    EXPECT_EQ(Latin2ToWide(""), L"");
    EXPECT_EQ(WideToLatin2(L"\x0151\x0416z\x2014"), "\xF5z\x97");
    // Every program-text byte comes back from its character.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    EXPECT_EQ(WideToLatin2(Latin2ToWide(bytes)), bytes);
}

TEST(StringConversions, CharacterReferences)
{
    EXPECT_EQ(WideToLatin2Ref(L"\x0416\x00E9", -1, true), "&#1046;\xE9");
    EXPECT_EQ(WideToLatin2Ref(L"\x0416\x00E9", -1, false), "\xE9");
    EXPECT_EQ(WideToLatin2Ref(L"a\x0416" L"b", 2, true), "a&#1046;");

    struct Case {
        const char *in;
        const wchar_t *out;
    } cases[] = {
        {"x&#65;y", L"xAy"},
        {"&#x41;", L"&#x41;"},
        {"&#65", L"&#65"},
        {"&#1046;&#337;", L"\x0416\x0151"},
        {"a&#65 &#66;", L"a&#65 B"},
        // A decoded '&' does not start a new reference.
        {"&#38;#65;", L"&#65;"},
        // 0 and values beyond U+10FFFF stay as text, also very long numbers.
        {"&#;", L"&#;"},
        {"&#0;", L"&#0;"},
        {"&#1114112;", L"&#1114112;"},
        {"&#1114111;", L"\x10FFFF"},
        {"&#99999999999999999999;x", L"&#99999999999999999999;x"},
        {"&#&#66;", L"&#B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Latin2RefToWide(c.in), c.out) << c.in;
    // Round trip through references of text that program text lacks.
    std::wstring w = L"Ж and ő and 中";
    EXPECT_EQ(Latin2RefToWide(WideToLatin2Ref(w, true)), w);
}

TEST(StringConversions, Utf8AndControls)
{
    EXPECT_EQ(Utf8ToWide("ab\x80" "cd"), L"ab");
    EXPECT_EQ(Utf8ToWide("\xC3\xA1\xE2\x82\xAC"), L"\x00E1\x20AC");
    EXPECT_EQ(Utf8ToWide("abc", 0), L"");
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), L"");
    EXPECT_EQ(WideToUtf8(L"a\xF0A7\x00E1"), "a\xC3\xA1");
    EXPECT_EQ(WideToUtf8(std::wstring(L"x") + static_cast<wchar_t>(0x1F600) + L"\x20AC"), "x\xE2\x82\xAC");
    EXPECT_EQ(WideToUtf8(L"abc", 2), "ab");
    std::wstring text = L"\x00E1rv\x0151 \x20AC \x0416";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);

    std::wstring mixed = L"a\tb\nc\rd\x0005" L"e\xF0C4" L"f\xEFFF";
    EXPECT_EQ(FilterWideControls(mixed), L"a\tb\ncde" L"f\xEFFF");
}

} // namespace
