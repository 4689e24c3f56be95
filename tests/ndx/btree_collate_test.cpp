#include "ndx/it_collate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const unsigned char *U(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.c_str());
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// A stored sort table (1024 bytes, little-endian weights).
struct TableBytes {
    unsigned char b[SORT_TABLE_BYTES] = {};
    void Set(int code, uint16_t w) { StoreLe16(b + 2 * code, w); }
    Collation Alone() const { return Collation{b, nullptr}; }
};

// Weight = code, except code 0x60 (ignored) and 0x61 (ignored in the
// leading part, 0x61 elsewhere).
TableBytes TestTable()
{
    TableBytes t;
    for (int c = 0; c < SORTCODE_COUNT; c++)
        t.Set(c, static_cast<uint16_t>(c));
    t.Set(0x60, 0);
    t.Set(0x61, 0x2061);
    return t;
}

struct CollateCase {
    const char *a;
    const char *b;
    int sign;
    int prefix;
};

TEST(BtreeCollate, ControlBytesWeightsAndSign)
{
    TableBytes tb = TestTable();
    Collation t = tb.Alone();
    const CollateCase cases[] = {
        {"\x60\x70", "\x70", 0, 0},          // weight 0 ignored
        {"\x61\x70", "\x70", 0, 0},          // 0x2000 ignored in the leading part
        {"\x60\x70", "\x61\x70", 0, 0},
        {"\x0F\x80\x10\x70", "\x70", 0, 0},  // skipped run
        {"\x0F\x80\x11\x70", "\x70", 0, 0},  // 0x11 ends it too
        {"\x70\x61\x71", "\x70\x71", -1, 0}, // 0x61 counts after the leading part
        {"\x1C\x70", "\x1C\x71", 1, 0},      // 0x1C reverses
        {"\x1B\x70", "\x1B\x71", -1, 0},
        {"\x70\x0E\x71", "\x70\x54", -1, 0}, // list separator weighs 1
        {"\x70\x1D\x71", "\x70\x54", -1, 0}, // 0x1D weighs 1 as well
        {"\x0E\x61\x70", "\x0E\x70", -1, 0}, // 0x0E ends the leading part
        {"\x1D\x61\x70", "\x1D\x70", 0, 0},  // 0x1D does not
        {"\x70\x01\x02\x05\x70", "\x70\x70", 0, 0},  // other controls ignored
        {"\x70", "\x70\x71", -1, 0},         // a prefix sorts first
        {"\x70\x71", "\x70", 1, 0},
        {"\x70", "\x70\x71", 0, 1},          // equal as a prefix
        {"\x70\x72", "\x70\x71", 1, 1},
        {"\x70\x71", "\x70", 0x71, 1},       // prefix longer than the text
        {"", "", 0, 0},
        {"", "\x70", -1, 0},
        {"\x03\x60", "\xFF", 1, 0},          // second plane: 0x160 above 0xFF
        {"\x70\x03", "\x70", 0, 0},          // escape before the end ends the text
    };
    for (const CollateCase &c : cases) {
        std::string a(c.a), b(c.b);
        int r = CollateWith(U(a), U(b), t, c.prefix);
        if (c.prefix && c.sign > 1)
            EXPECT_EQ(r, c.sign);
        else
            EXPECT_EQ(Sign(r), c.sign) << "case " << &c - cases;
    }
}

TEST(BtreeCollate, PlainByteOrder)
{
    Collation plain;
    EXPECT_LT(CollateWith(U("abc"), U("abd"), plain, 0), 0);
    EXPECT_GT(CollateWith(U("\xE1"), U("b"), plain, 0), 0);  // unsigned bytes
    EXPECT_EQ(CollateWith(U("ab"), U("abc"), plain, 1), 0);
    EXPECT_LT(CollateWith(U("ab"), U("abc"), plain, 0), 0);
    EXPECT_EQ(CollateWith(U(""), U("x"), plain, 1), 0);
}

TEST(BtreeCollate, SecondaryTableGivesCodesOutsideTheLetters)
{
    // Main: weight = code.  Secondary: everything weighs 0x100 - code, so
    // digits (below 84) and second-plane codes reverse, letters do not.
    TableBytes main = TestTable();
    TableBytes second;
    for (int c = 0; c < SORTCODE_COUNT; c++)
        second.Set(c, static_cast<uint16_t>(0x300 - c));
    Collation both{main.b, second.b};
    EXPECT_GT(CollateWith(U("\x30"), U("\x31"), both, 0), 0);   // digits reversed
    EXPECT_LT(CollateWith(U("\x54"), U("\x55"), both, 0), 0);   // 84: main table
    EXPECT_LT(CollateWith(U("\xFE"), U("\xFF"), both, 0), 0);   // 255: main table
    EXPECT_GT(CollateWith(U("\x03\x01"), U("\x03\x02"), both, 0), 0);
    EXPECT_LT(CollateWith(U("\x03\x01"), U("\x03\x02"), main.Alone(), 0), 0);
    EXPECT_EQ(CollationWeight(both, 0x53), 0x300 - 0x53u);
    EXPECT_EQ(CollationWeight(both, 0x54), 0x54u);
}

TEST(BtreeCollate, CharsCompareOneCharacter)
{
    TableBytes tb = TestTable();
    Collation t = tb.Alone();
    Collation plain;
    EXPECT_EQ(CompareCharsWith(U("\x70\x71"), U("\x70\x72"), t), 0);
    EXPECT_LT(CompareCharsWith(U("\x70"), U("\x71"), t), 0);
    // A second-plane code is one character of two bytes.
    EXPECT_LT(CompareCharsWith(U("\x03\x60"), U("\x60"), plain), 0);  // escape byte first
    EXPECT_GT(CompareCharsWith(U("\x03\x60"), U("\x60"), t), 0);      // code 0x160
    EXPECT_EQ(CompareCharsWith(U("\x03\x60\x70"), U("\x03\x60\x71"), plain), 0);
}

struct WildCase {
    const char *text;
    const char *pattern;
    int match;
};

TEST(BtreeCollate, WildcardMatch)
{
    TableBytes tb = TestTable();
    Collation t = tb.Alone();
    Collation plain;
    const WildCase cases[] = {
        {"abc", "\x1A", 1},
        {"", "", 1},
        {"a", "", 0},
        {"", "\x1A\x1A", 1},
        {"ab", "abc", 0},
        {"abc", "abc", 1},
        {"abc", "a\x1A", 1},
        {"abc", "\x1A" "c", 1},
        {"abc", "\x1A" "b", 0},
        {"abcbd", "a\x1A" "bd", 1},   // needs backtracking past the first b
        {"abcbd", "a\x1A" "b\x1A" "d", 1},
        {"aXbXc", "a\x1A" "c", 1},
        {"\x03\x60", "\x1A\x60", 0},  // a second plane byte never matches alone
        {"\x03\x60", "\x1A\x03\x60", 1},
        {"\x60\x03\x60", "\x1A\x60", 0},
        {"x\x03\x60y", "x\x1A" "y", 1},
    };
    for (const WildCase &c : cases) {
        std::string text(c.text), pattern(c.pattern);
        EXPECT_EQ(WildcardMatchWith(U(text), U(pattern), plain), c.match)
            << "plain, case " << &c - cases;
        EXPECT_EQ(WildcardMatchWith(U(text), U(pattern), t), c.match)
            << "table, case " << &c - cases;
    }
    // Characters compare by weight: 0x70 and 0x71 differ, but a table that
    // gives them one weight matches them.
    TableBytes same = TestTable();
    same.Set(0x71, 0x70);
    EXPECT_EQ(WildcardMatchWith(U("\x70\x71"), U("\x71\x70"), same.Alone()), 1);
    EXPECT_EQ(WildcardMatchWith(U("\x70\x71"), U("\x71\x70"), t), 0);
}

TEST(BtreeCollate, WildcardMatchIsNotExponential)
{
    // 'a' * 4000 against (a*)^30 b: a naive recursive match explores an
    // exponential number of splits.
    std::string text(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 30; i++)
        pattern += "a\x1A";
    pattern += "b";
    EXPECT_EQ(WildcardMatchWith(U(text), U(pattern), Collation()), 0);
    pattern.back() = 'a';
    EXPECT_EQ(WildcardMatchWith(U(text), U(pattern), Collation()), 1);
}

// The iterative match agrees with a plain recursive one on random short
// texts over a small alphabet.
int RecursiveMatch(const unsigned char *t, const unsigned char *p)
{
    if (*p == 0)
        return *t == 0;
    if (*p == 0x1A) {
        for (const unsigned char *s = t;; s++) {
            if (RecursiveMatch(s, p + 1))
                return 1;
            if (*s == 0)
                return 0;
        }
    }
    if (*t == 0 || *t != *p)
        return 0;
    return RecursiveMatch(t + 1, p + 1);
}

TEST(BtreeCollate, WildcardMatchAgreesWithRecursiveModel)
{
    std::mt19937 rng(16);
    const char alphabet[] = {'a', 'b', 'c'};
    for (int n = 0; n < 20000; n++) {
        std::string text, pattern;
        int tl = rng() % 8, pl = rng() % 7;
        for (int i = 0; i < tl; i++)
            text += alphabet[rng() % 3];
        for (int i = 0; i < pl; i++)
            pattern += (rng() % 3 == 0) ? '\x1A' : alphabet[rng() % 3];
        ASSERT_EQ(WildcardMatchWith(U(text), U(pattern), Collation()),
                  RecursiveMatch(U(text), U(pattern)))
            << text << " / " << pattern;
    }
}

}  // namespace
