#include "common/internal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Internal codes used below: blank 0x20, '.' 0x22, '-' 0x3B, digits 0x30..,
// a 0x54, A 0x55, b 0x68, B 0x69; '|' is the two-byte 0x03 0x35.

// A heap copy of exactly the text and its terminator, so that the sanitizer
// sees any read or write past it.
std::unique_ptr<char[]> Exact(const std::string &s, size_t extra = 0)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1 + extra]);
    memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

TEST(InternalRemove, RangeCases)
{
    struct Case { std::string text; uint16_t lo, hi; std::string want; };
    const std::string t = "\x54\x06\x68\x03\x40\x06";
    const Case cases[] = {
        {t, 6, 6, "\x54\x68\x03\x40"},          // two-byte characters stay
        {t, 1, 5, "\x54\x06\x68\x06"},          // a two-byte character counts as 3
        {t, 6, 31, "\x54\x68\x03\x40"},
        {t, 0x4003, 0x4003, "\x54\x06\x68\x06"}, // a two-byte bound: full values
        {t, 0x60, 0x10, "\x54"},                // lo above hi wraps around
        {"\x54\x03", 6, 6, "\x54"},             // a cut-short escape ends the text
        {"", 6, 6, ""},
    };
    for (const Case &c : cases) {
        auto buf = Exact(c.text);
        EXPECT_EQ(InternalRemoveRange(buf.get(), c.lo, c.hi), (int)c.want.size()) << c.lo << "-" << c.hi;
        EXPECT_EQ(std::string(buf.get()), c.want) << c.lo << "-" << c.hi;
    }
}

TEST(InternalRemove, SetCases)
{
    struct Case { std::string text, set, want; };
    const Case cases[] = {
        {"\x54\x22\x20\x68", "\x20\x22", "\x54\x68"},    // "a. b" without blank and full stop
        {"\x54\x03\x40\x68", "\x03\x40", "\x54\x68"},
        {"\x54\x03\x40\x40", "\x40", "\x54\x03\x40"},    // a byte does not match a two-byte character
        {"\x54\x68\x03", "\x68", "\x54"},                // escape at the end dropped
        {"\x54\x68", "", "\x54\x68"},
    };
    for (const Case &c : cases) {
        auto buf = Exact(c.text);
        EXPECT_EQ(InternalRemoveSet(buf.get(), c.set.c_str()), (int)c.want.size());
        EXPECT_EQ(std::string(buf.get()), c.want);
    }
}

TEST(InternalWalk, SkipAndTrailingStart)
{
    struct Skip { std::string text; int count; size_t want; };
    const Skip skips[] = {
        {"\x03\x40\x54\x68", 0, 0}, {"\x03\x40\x54\x68", 1, 2}, {"\x03\x40\x54\x68", 2, 3},
        {"\x03\x40\x54\x68", 10, 4}, {"\x54\x03", 5, 2}, {"", 3, 0},
    };
    for (const Skip &s : skips) {
        auto buf = Exact(s.text);
        EXPECT_EQ(InternalSkipChars(buf.get(), s.count) - buf.get(), (ptrdiff_t)s.want) << s.count;
    }
    struct Trail { std::string text, set; size_t want; };
    const Trail trails[] = {
        {"\x54\x68\x22\x22", "\x22", 2},   // ab.. -> the first full stop
        {"\x22\x22", "\x22", 1},           // .. -> the second: the first is never examined
        {"\x54", "\x22", 1},               // no run: the terminator
        {"", "\x22", 0},
        {"\x54\x22\x22\x68", "\x22", 4},
        {"\x54\x03\x22\x03\x22", "\x03\x22", 1},
        {"\x54\x03\x22\x22", "\x22", 3},   // the pair 03 22 is not the byte 22
        {"\x54\x22\x03", "\x22", 1},
    };
    for (const Trail &t : trails) {
        auto buf = Exact(t.text);
        EXPECT_EQ(InternalTrailingStart(buf.get(), t.set.c_str()) - buf.get(), (ptrdiff_t)t.want)
            << testing::PrintToString(t.text);
    }
}

TEST(InternalCompare, CaseInsensitiveAboveCode83)
{
    struct Case { std::string a, b; int sign; };
    const Case cases[] = {
        {"\x54", "\x55", 0},       // a, A
        {"\x55", "\x54", 0},       // A, a
        {"\x54", "\x68", -1},      // a, b
        {"\x68\x54", "\x69\x55\x30", -1},
        {"\x54\x68", "\x54", 1},
        {"\x30", "\x31", -1},      // digits: no case
        {"\x53", "\x52", 1},       // 83 is not above 83
        {"", "", 0},
        {"\x03\x55", "\x03\x54", 0},
    };
    for (const Case &c : cases) {
        int r = InternalCaseCompare(c.a.c_str(), c.b.c_str());
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
    }
    EXPECT_EQ(InternalCaseCompare("\x54", "\x68"), 0x54 - 0x68);
    EXPECT_EQ(InternalCaseCompare("\xF0", "\x20"), 0xF0 - 0x20); // full bytes, not signed chars
    std::string a(65534, '\x30'), b(65534, '\x30');
    a += '\x54';
    b += '\x68';
    EXPECT_EQ(InternalCaseCompare(a.c_str(), b.c_str()), 0); // they differ at byte 65535
    EXPECT_NE(InternalCaseCompareN(a.c_str(), b.c_str(), 65535), 0);
    EXPECT_EQ(InternalCaseCompareN("\x54\x68", "\x54\x69\x30", 2), 0);
    EXPECT_EQ(InternalCaseCompareN("\x54\x68", "\x54\x70", 1), 0);
}

TEST(InternalFind, RangeCharAndSet)
{
    const std::string t = "\x06\x54\x03\x40\x40";
    struct Range { uint32_t lo, hi; int want; };
    const Range ranges[] = {
        {0x50, 0x60, 1}, {2, 4, 2}, {0x4003, 0x4003, 2}, {0x40, 0x40, 4}, {0x70, 0x80, -1},
        {0x60, 0x10, 0}, // wraps: 6 lies in it
    };
    auto buf = Exact(t);
    for (const Range &r : ranges) {
        const char *p = InternalFindInRange(buf.get(), r.lo, r.hi);
        EXPECT_EQ(p ? p - buf.get() : -1, r.want) << r.lo << "-" << r.hi;
    }
    EXPECT_EQ(InternalFindInRange("", 0, 0xFFFF), nullptr);
    EXPECT_EQ(InternalFindChar(buf.get(), 0x40) - buf.get(), 4);
    EXPECT_EQ(InternalFindChar(buf.get(), 0x4003) - buf.get(), 2);
    EXPECT_EQ(InternalFindChar(buf.get(), 0x41), nullptr);
    EXPECT_EQ(InternalFindChar("\x54\x03", 3), nullptr);

    EXPECT_EQ(InternalFindSetMember(buf.get(), "\x40\x54", 0) - buf.get(), 1);
    EXPECT_EQ(InternalFindSetMember(buf.get(), "\x06\x54", 1) - buf.get(), 2);
    EXPECT_EQ(InternalFindSetMember("\x22\x22\x20", "\x20\x22", 1), nullptr); // only set characters
    EXPECT_EQ(InternalFindSetMember("", "\x20", 0), nullptr);
    EXPECT_EQ(InternalFindSetMember("\x54", "\x20", 0), nullptr);
}

TEST(InternalCopyN, CharactersNotBytes)
{
    struct Case { std::string src; int limit; std::string want; };
    const Case cases[] = {
        {"\x03\x40\x54\x55", 2, "\x03\x40\x54"},      // two characters, three bytes
        {"\x01\x41\x02\x42\x43", 2, "\x01\x41\x02\x42"},
        {"\x54\x03", 5, "\x54"},                       // a lead byte cut short ends the text
        {"\x54\x01", 5, "\x54"},
        {"\x54\x55", 0, ""},
        {"", 3, ""},
        {"\x54\x55\x68", 10, "\x54\x55\x68"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<char[]> out(new char[2 * (c.limit > 0 ? c.limit : 0) + 1]);
        InternalCopyN(out.get(), c.src.c_str(), c.limit);
        EXPECT_EQ(std::string(out.get()), c.want) << c.limit;
    }
}

TEST(IntToText, Cases)
{
    struct Case { int32_t v; const char *want; };
    const Case cases[] = {
        {-12, "-12"}, {0, "0"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"},
        {7, "7"}, {10, "10"}, {100, "100"}, {-1, "-1"}, {1000000007, "1000000007"},
    };
    for (const Case &c : cases) {
        char buf[12];
        EXPECT_EQ(IntToText(c.v, buf), buf);
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(PictureMask, InsertMaskLiterals)
{
    struct Case { std::string text, mask; size_t bufSize; std::string want; int used; };
    const Case cases[] = {
        {"1234", "99-99", 32, "12-34", 5},
        {"12", "99-99", 32, "12", 2},            // trailing literals not applied
        {"123456", "99-99", 32, "12-34", 5},     // the rest cut off
        {"1234", "9-9-9-9", 6, "1-2-3", 5},      // the buffer ends: what moves beyond is lost
        {"12", "-9", 32, "-1", 2},
        {"1234", "", 32, "", 0},
        {"", "99", 32, "", 0},
        {"\x03\x35" "1", "9/9", 32, "\x03\x35/1", 3},
    };
    for (const Case &c : cases) {
        std::unique_ptr<char[]> buf(new char[c.bufSize]);
        memcpy(buf.get(), c.text.c_str(), c.text.size() + 1);
        char *end = buf.get() + c.bufSize - 2; // the terminator may go one beyond
        EXPECT_EQ(InsertMaskLiterals(buf.get(), c.mask.c_str(), end), c.used) << c.text << " " << c.mask;
        EXPECT_EQ(std::string(buf.get()), c.want) << c.text << " " << c.mask;
    }
    char one[2] = "x";
    EXPECT_EQ(InsertMaskLiterals(one, nullptr, one), 0);
    EXPECT_STREQ(one, "");
}

TEST(PictureMask, ApplyPictureMask)
{
    struct Case { std::string src, mask; int skip, size; std::string want; int result; };
    const Case cases[] = {
        {"1234", "99-99", 0, 20, "12\x3B" "34", 5},
        {"12", "99-99", 0, 20, "12\x3B\x20\x20", 5},       // literal, then two blanks
        {"123456", "99-99", 0, 20, "12\x3B" "3456", 5},    // the rest copied behind
        {"\x54\x68\x6A\x72\x78", "9", 0, 20, "\x54\x68\x6A\x72\x78", 1},
        {"1234", "99-99", 3, 20, "34", 2},                 // skipped positions write nothing
        {"12", "99", 3, 20, "", 0},
        {"1", "9\xE1", 0, 20, "1\x55", 2},                 // 0xE1 stands for a literal 'A'
        {"12", "9|9", 0, 20, "1\x03\x35" "2", 4},          // a literal above 255 takes two bytes
        {"12", "9\x80" "9", 0, 20, "12", 2},              // a literal without internal code writes nothing
        {"12345", "", 2, 20, "345", 0},
        {"abc", "99", 0, 1, "a", 0},                       // size below 2: plain copy
        {"", "", 0, 20, "", 0},
        {"1234", "AB-X", 0, 3, "123", 2},                   // the size stops the walk, one more copied
        // Two-byte characters count two against the size: never more than
        // size bytes whatever the mask says.
        {"\x03\x35\x03\x36\x03\x37\x03\x38", "9999", 0, 5, "\x03\x35\x03\x36", 4},
        {"\x03\x35\x03\x36", "99", 0, 3, "\x03\x35", 2},
        {"\x03\x35\x03\x36\x03\x37", "", 0, 3, "\x03\x35", 0},
    };
    for (const Case &c : cases) {
        std::unique_ptr<char[]> out(new char[c.size + 1]);
        int r = ApplyPictureMask(c.src.c_str(), c.mask.c_str(), out.get(), c.skip, c.size);
        EXPECT_EQ(std::string(out.get()), c.want) << testing::PrintToString(c.src) << " " << c.mask;
        EXPECT_EQ(r, c.result) << testing::PrintToString(c.src) << " " << c.mask;
    }
    char out[8];
    EXPECT_EQ(ApplyPictureMask("12", nullptr, out, 0, 7), 0);
    EXPECT_STREQ(out, "12");
}

// Random texts over bytes that matter to the walks (terminator, lead bytes,
// the escape, codes on both sides of 83), run through every walk on buffers
// of exactly their size.
TEST(InternalWalk, RandomTextsStayInsideTheirBuffers)
{
    std::mt19937 rng(20261215);
    const unsigned char pool[] = {0, 1, 2, 3, 3, 3, 6, 0x13, 0x20, 0x22, 0x35, 0x40, 0x53, 0x54, 0x55, 0x68, 0xE1, 0xFF};
    auto randomText = [&](size_t maxLen) {
        std::string s;
        size_t len = rng() % (maxLen + 1);
        for (size_t i = 0; i < len; ++i) {
            unsigned char c = pool[rng() % sizeof pool];
            s += (char)(c ? c : 3); // bytes inside the text are never 0
        }
        return s;
    };
    const char maskPool[] = "9X0AB-/ |\xE1\x80";
    for (int iter = 0; iter < 4000; ++iter) {
        std::string text = randomText(24);
        std::string set = randomText(4);
        auto t = Exact(text);
        auto s = Exact(set);

        auto r1 = Exact(text);
        int len = InternalRemoveRange(r1.get(), (uint16_t)(rng() % 0x200), (uint16_t)(rng() % 0x200));
        ASSERT_LE(len, (int)text.size());
        EXPECT_EQ(len, (int)strlen(r1.get()));

        auto r2 = Exact(text);
        len = InternalRemoveSet(r2.get(), s.get());
        ASSERT_LE(len, (int)text.size());
        EXPECT_EQ(InternalFindSetMember(r2.get(), s.get(), 0), nullptr);

        const char *p = InternalSkipChars(t.get(), (int)(rng() % 30));
        EXPECT_TRUE(p >= t.get() && p <= t.get() + text.size());
        p = InternalTrailingStart(t.get(), s.get());
        ASSERT_TRUE(p >= t.get() && p <= t.get() + text.size());
        EXPECT_EQ(InternalFindSetMember(p, s.get(), 1), nullptr);

        EXPECT_EQ(InternalCaseCompare(t.get(), t.get()), 0);
        auto other = Exact(randomText(24));
        (void)InternalCaseCompare(t.get(), other.get());
        (void)InternalCaseCompareN(other.get(), t.get(), rng() % 30);

        p = InternalFindInRange(t.get(), rng() % 0x10000, rng() % 0x10000);
        EXPECT_TRUE(!p || (p >= t.get() && p < t.get() + text.size()));
        p = InternalFindChar(t.get(), rng() % 2 ? 0x3503 : 0x54);
        EXPECT_TRUE(!p || (p >= t.get() && p < t.get() + text.size()));
        p = InternalFindSetMember(t.get(), s.get(), (int)(rng() % 2));
        EXPECT_TRUE(!p || (p >= t.get() && p < t.get() + text.size()));

        int limit = (int)(rng() % 12);
        std::unique_ptr<char[]> copy(new char[2 * limit + 1]);
        InternalCopyN(copy.get(), t.get(), limit);
        EXPECT_LE(strlen(copy.get()), (size_t)(2 * limit));

        std::string mask;
        for (size_t i = 0, n = rng() % 8; i < n; ++i)
            mask += maskPool[rng() % (sizeof maskPool - 1)];
        auto m = Exact(mask);
        int size = (int)(rng() % 12);
        std::unique_ptr<char[]> out(new char[size + 1]);
        int r = ApplyPictureMask(t.get(), m.get(), out.get(), (int)(rng() % 4), size);
        EXPECT_LE(strlen(out.get()), (size_t)size);
        EXPECT_LE(r, size);

        size_t bufSize = text.size() + 2 + rng() % 4;
        std::unique_ptr<char[]> ins(new char[bufSize]);
        memcpy(ins.get(), text.c_str(), text.size() + 1);
        InsertMaskLiterals(ins.get(), m.get(), ins.get() + bufSize - 2);
        EXPECT_LT(strnlen(ins.get(), bufSize), bufSize);

        int32_t v = (int32_t)rng();
        char num[12], want[16];
        snprintf(want, sizeof want, "%d", (int)v);
        EXPECT_STREQ(IntToText(v, num), want);
    }
}

} // namespace
