/*
 * Tests the SortCode character code against its master alphabet, and the converters between it and
 * Unicode (UCS-4 and UCS-2), ISO-8859-2 program text and CWI, plus single-character UTF-8 encoding
 * and decoding. Codes from 256 up are stored as an escape byte followed by the low byte, which the
 * CodeText helper builds. Most checks run a table of cases under each option flag and compare the
 * converter output with the expected text. Output buffers are prefilled with '#', so a missing
 * terminator or a write past the reported length shows up in the compared string. The support
 * Iconv call supplies the reference ISO-8859-2 and UTF-8 results.
 */
#include "support/iconv_peer.h"
#include "common/sortcode.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// SortCode text of one code.
std::string CodeText(int code)
{
    // Codes 256 to 511 take two bytes: the escape byte, then the low eight bits. For example,
    // 0x140 becomes the escape followed by 0x40.
    if (code >= 256)
        return std::string{char(SORTCODE_ESCAPE), char(code & 0xFF)};
    // Codes below 256 are one byte. Code 0 would give a string holding a NUL, so callers start
    // from 1.
    return std::string(1, char(code));
}

// Renders bytes as uppercase two-digit hex, each followed by a space, for failure messages;
// "\x54\x03" gives "54 03 ".
std::string Hex(const std::string &s)
{
    std::string r;
    // Two hex digits, the space and the terminator fill the four bytes exactly.
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

// Builds a wide string from raw code points with no check, so values above 0xFFFF can be placed in
// it.
std::wstring W(std::initializer_list<uint32_t> v)
{
    std::wstring w;
    for (uint32_t c : v)
        w.push_back(static_cast<wchar_t>(c));
    return w;
}

// Reference UTF-8 for one code point. Its four bytes are handed to iconv as UTF-32LE in memory
// order, which matches only on a little-endian host.
std::string Utf32ToUtf8(uint32_t ch)
{
    std::string in(reinterpret_cast<const char *>(&ch), 4);
    return Iconv("UTF-8", "UTF-32LE", in);
}

} // namespace

// ---------------------------------------------------------------------------
// The master alphabet and its reverse lookup.

TEST(MasterAlphabet, HoldsEachCharacterOnceAndTheReverseLookupInvertsIt)
{
    // Counts the codes that hold a character; zero entries are gaps in the alphabet and are not
    // counted.
    int characters = 0;
    std::set<uint16_t> seen;
    for (int c = 0; c < SORTCODE_COUNT; ++c) {
        uint16_t ch = MasterAlphabet[c];
        // The forward lookup must agree with the table for every code, gaps included, where both
        // give 0.
        EXPECT_EQ(InternalCharToUcs(c), ch);
        if (!ch)
            continue;
        ++characters;
        // The insert fails for a repeated character, which would leave the reverse lookup with two
        // answers.
        EXPECT_TRUE(seen.insert(ch).second) << "U+" << std::hex << ch << " twice";
        EXPECT_EQ(UcsCharToInternal(ch), c) << "code " << std::hex << c;
    }
    EXPECT_EQ(characters, SORTCODE_CHARACTERS);
    EXPECT_EQ(characters, 427);
    // Codes without a character.
    for (int c : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0A, 0x4E, 0x53, 0x100, 0x11F, 0x13E,
                  0x146, 0x14F, 0x156, 0x1A2, 0x1AF, 0x1FB, 0x1FF})
        EXPECT_EQ(MasterAlphabet[c], 0) << std::hex << c;
    // Codes outside 0 to 511 yield 0 rather than reading past the table.
    EXPECT_EQ(InternalCharToUcs(512), 0u);
    EXPECT_EQ(InternalCharToUcs(-1), 0u);
}

TEST(MasterAlphabet, PlacesCharactersByRank)
{
    struct Case {
        uint32_t ch;
        int code;
    } cases[] = {
        {' ', 0x20},    {0xB7, 0x21},   {'0', 0x30},    {'9', 0x39},    {'+', 0x3A},
        {0x20AC, 0x4D}, {'a', 0x54},    {'A', 0x55},    {0xE1, 0x56},   {0xC1, 0x57},
        {'b', 0x68},    {0x115, 0x80},  {0x114, 0x81},  {'z', 0xF8},    {0x17B, 0xFF},
        {'~', 0x131},   {'@', 0x132},   {'#', 0x133},   {'^', 0x134},   {'|', 0x135},
        {'_', 0x137},   {'\\', 0x138},  {'$', 0x140},   {0x192, 0x145}, {0xE6, 0x150},
        {0xD8, 0x155},  {0x430, 0x160}, {0x410, 0x161}, {0x451, 0x16C}, {0x401, 0x16D},
        {0x44F, 0x1A0}, {0x42F, 0x1A1}, {0x3B1, 0x1B0}, {0x391, 0x1B1}, {0x3C9, 0x1DE},
        {0x3A9, 0x1DF}, {0x5D0, 0x1E0}, {0x5EA, 0x1FA}, {0xF0A7, 0x1F}, {0xF0C4, 0x06},
        {0xF1BA, 0x128}, {0x2588, 0x13F},
    };
    // Each case pins one character to its code. Lower-case letters sit on even codes with their
    // capital on the next odd code, e.g. 'a' at 0x54 and 'A' at 0x55.
    for (const Case &k : cases)
        EXPECT_EQ(UcsCharToInternal(k.ch), k.code) << "U+" << std::hex << k.ch;
    // Lower case on the even code, its capital next.
    for (int c = SORTCODE_FIRST_LETTER; c < 0x100; c += 2)
        EXPECT_NE(MasterAlphabet[c], MasterAlphabet[c + 1]);
    // Greek has no final sigma; nothing outside the alphabet is found.
    for (uint32_t ch : {0x3C2u, 0x3A2u, 0xA0u, 0xFEu, 0xDEu, 0x0Au, 0x09u, 0x00u, 0xFFFFu})
        EXPECT_EQ(UcsCharToInternal(ch), 0) << std::hex << ch;
}

TEST(MasterAlphabet, CharactersAboveTheBmpAreNeverFound)
{
    // Each of these would fold onto a held character if cut to 16 bits.
    for (uint32_t ch : {0x10061u, 0x100E1u, 0x20430u, 0x1F0A7u, 0xFFFF0020u, 0x80000041u})
        EXPECT_EQ(UcsCharToInternal(ch), 0) << std::hex << ch;
    // The Latin-2 lookup must not truncate either: 0x10041 cut to 16 bits would be 'A'.
    EXPECT_EQ(UcsCharToLatin2(0x10041), 0);
    EXPECT_EQ(UcsCharToLatin2(0x80000041u), 0);
}

// ---------------------------------------------------------------------------
// Program text.

TEST(ProgramText, IsIso88592WithEmDashAndMiddleDot)
{
    // Latin2CharToUcs differs from ISO-8859-2 in two bytes: 0x97 reads as an em dash and 0xA0 as a
    // middle dot. Other bytes below 0xA1, such as 0x98, pass through as their own value.
    EXPECT_EQ(PROGRAM_TEXT_ENTRIES, 105);
    EXPECT_EQ(Latin2CharToUcs(0x97), 0x2014u);
    EXPECT_EQ(Latin2CharToUcs(0xA0), 0xB7u);
    EXPECT_EQ(Latin2CharToUcs(0x98), 0x98u);
    EXPECT_EQ(Latin2CharToUcs(0x41), 0x41u);
    // From 0xA1 up, every byte must match iconv's ISO-8859-2 result, read back as one
    // little-endian UTF-32 code point.
    for (unsigned b = 0xA1; b < 0x100; ++b) {
        std::string u = Iconv("UTF-32LE", "ISO-8859-2", std::string(1, char(b)));
        ASSERT_EQ(u.size(), 4u);
        uint32_t want;
        memcpy(&want, u.data(), 4);
        EXPECT_EQ(Latin2CharToUcs(static_cast<unsigned char>(b)), want) << std::hex << b;
    }
    // Every byte's character writes back as the byte.
    for (unsigned b = 1; b < 0x100; ++b)
        EXPECT_EQ(UcsCharToLatin2(Latin2CharToUcs(static_cast<unsigned char>(b))), b) << std::hex << b;
    EXPECT_EQ(UcsCharToLatin2(0x2014), 0x97);
    // The no-break space and a raw U+0097 have no byte, because their byte values are taken by the
    // middle dot and the em dash. The euro sign is outside Latin-2, so all three give 0.
    EXPECT_EQ(UcsCharToLatin2(0xA0), 0);
    EXPECT_EQ(UcsCharToLatin2(0x97), 0);
    EXPECT_EQ(UcsCharToLatin2(0x20AC), 0);
}

TEST(ProgramText, ConvertsToAndFromWide)
{
    wchar_t w[16];
    // The All variant converts up to the terminator and returns the number of characters written.
    EXPECT_EQ(Latin2ToUcs4All(w, 16, "\x97\xA0\xF5x"), 4);
    EXPECT_EQ(std::wstring(w), W({0x2014, 0xB7, 0x151, 'x'}));

    struct Case {
        const char *text;
        int length;
        int size;
        int result;
        const char *want;   // as Latin-2 bytes
    } cases[] = {
        {"abc", -1, 16, 3, "abc"},
        {"abc", 2, 16, 2, "ab"},
        {"abc", -1, 3, 2, "ab"},   // at most size - 1 characters
        {"abc", 0, 16, 0, ""},
        {"abc", -5, 16, 0, ""},    // only -1 means the whole text
        {"abc", -1, 1, 0, ""},     // size below 2
        {"a\0bc", 4, 16, 1, "a"},  // the terminator ends a given length
    };
    // Each case refills the buffer with '#', so the compared wide string ends only where the
    // converter wrote a terminator.
    for (const Case &k : cases) {
        wmemset(w, L'#', 16);
        int n = Latin2ToUcs4(w, k.size, k.text, k.length);
        EXPECT_EQ(n, k.result) << k.text << " " << k.length;
        EXPECT_EQ(std::wstring(w), std::wstring(k.want, k.want + strlen(k.want))) << k.text << " " << k.length;
    }

    char out[16];
    std::wstring wide = W({0x2014, 0xA0, 'a', 0x10041, 0x151, 0x20AC, 'b'});
    // The no-break space, U+10041 and the euro sign have no Latin-2 byte and are dropped, so four
    // of the seven characters are written.
    EXPECT_EQ(Ucs4ToLatin2All(out, 16, wide.c_str()), 4);
    EXPECT_EQ(std::string(out), "\x97" "a\xF5" "b");
    // With size 3, two bytes fit before the terminator. Dropped characters take no room, so the em
    // dash and 'a' fill it.
    EXPECT_EQ(Ucs4ToLatin2(out, 3, wide.c_str(), -1), 2);   // left-out ones use no place
    EXPECT_EQ(std::string(out), "\x97" "a");
    // A length of 2 reads only the em dash and the no-break space, and only the em dash has a
    // byte.
    EXPECT_EQ(Ucs4ToLatin2(out, 16, wide.c_str(), 2), 1);
    EXPECT_EQ(std::string(out), "\x97");
    // Null destinations with a size write nothing.
    EXPECT_EQ(Latin2ToUcs4(nullptr, 16, "abc", -1), 0);
    EXPECT_EQ(Ucs4ToLatin2(nullptr, 16, wide.c_str(), -1), 0);
    EXPECT_EQ(CwiToUcs4(nullptr, 16, "abc", -1, 0), 0);
    EXPECT_EQ(InternalToUcs2(nullptr, 16, "\x54", -1, 0), 0);
    EXPECT_EQ(Ucs2ToInternal(nullptr, 16, u"a", -1, 0), 0);
}

// ---------------------------------------------------------------------------
// SortCode -> Unicode.

TEST(InternalToUcs4, ConvertsUnderEachOption)
{
    struct Case {
        std::string text;
        int limit;
        unsigned options;
        int size;
        std::wstring want;
    } cases[] = {
        {"\x54\x55\x56\x57", -1, 0, 16, W({'a', 'A', 0xE1, 0xC1})},
        {"\x03\x40\x03\x35", -1, 0, 16, W({'$', '|'})},
        {"\x0A\x4E\x1F", -1, 0, 16, W({' ', ' ', 0xF0A7})},     // no character -> blank
        {"\x1F", -1, CONV_PLACEHOLDER_LF, 16, W({0x0A})},
        {"\x05\x1F", -1, CONV_ALL_LF, 16, W({0x0A, 0x0A})},
        {"\x05\x05", -1, CONV_LINE_BREAK_LF, 16, W({0x0A})},
        {"\x05\x05", -1, CONV_LINE_BREAK_LF | CONV_KEEP_LINE_BREAKS, 16, W({0x0A, 0x0A})},
        {"\x04\x05\x09\x1F\x21", -1, CONV_PLAIN_CONTROLS, 16, W({0x0C, 0x05, 0x09, 0x0A, 0x20})},
        {"\x05", -1, CONV_PLAIN_CONTROLS | CONV_LINE_BREAK_LF, 16, W({0x0A})},
        {"\x54\x1F", -1, CONV_ALL_LF | CONV_CRLF, 16, W({'a', 0x0D, 0x0A})},
        {"\x1F", -1, CONV_ALL_LF | CONV_CRLF, 2, W({0x0A})},    // no room for the CR
        {"\x1F", -1, CONV_ALL_LF | CONV_CRLF, 3, W({0x0D, 0x0A})},
        {"\x06\x54\x09", -1, CONV_NO_PRIVATE, 16, W({'a'})},
        {"\x05\x1F", -1, CONV_NO_PRIVATE, 16, W({0x0A, 0x0A})}, // implies 64
        {"\x54\x55\x56", -1, 0, 3, W({'a', 'A'})},              // cut: terminated
        {"\x54\x55\x56", 2, 0, 16, W({'a', 'A'})},
        {"\x54\x03\x40", 2, 0, 16, W({'a'})},                   // limit between escape and byte
        {"\x54\x03\x40", 3, 0, 16, W({'a', '$'})},
        {"\x54\x03", -1, 0, 16, W({'a'})},                      // escape at the end ends the text
        {std::string("\x54\x03\0\x40", 4), 4, 0, 16, W({'a'})}, // never behind the terminator
        {std::string("\x54\0\x55", 3), 3, 0, 16, W({'a'})},
        {"\x54\x55", -7, 0, 16, W({})},
    };
    // Every case runs through both the UCS-4 and the UCS-2 converter, and the two must agree.
    for (const Case &k : cases) {
        wchar_t out[16];
        wmemset(out, L'#', 16);
        int n = InternalToUcs4(out, k.size, k.text.c_str(), k.limit, k.options);
        EXPECT_EQ(std::wstring(out), k.want) << Hex(k.text) << " options " << k.options;
        // The return value counts the characters written, without the terminator.
        EXPECT_EQ(n, static_cast<int>(k.want.size())) << Hex(k.text);
        char16_t out2[16];
        n = InternalToUcs2(out2, k.size, k.text.c_str(), k.limit, k.options);
        std::wstring w2(out2, out2 + n);
        EXPECT_EQ(w2, k.want) << Hex(k.text);
        // The UCS-2 output must hold its terminator at the returned count.
        EXPECT_EQ(out2[n], 0);
    }
}

TEST(InternalToUcs4, NullOrEmptyArgumentsWriteNothing)
{
    // Prefilled so that a rejected call can be seen to leave the buffer untouched.
    wchar_t out[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(InternalToUcs4(nullptr, 4, "\x54", -1, 0), 0);
    EXPECT_EQ(InternalToUcs4(out, 4, nullptr, -1, 0), 0);
    EXPECT_EQ(InternalToUcs4(out, 0, "\x54", -1, 0), 0);
    EXPECT_EQ(out[0], L'#');
    // The OrNull variant gives nullptr for an empty source and the buffer itself otherwise.
    EXPECT_EQ(InternalToWideOrNull(out, 4, ""), nullptr);
    EXPECT_EQ(InternalToWideOrNull(out, 4, "\x54\x55"), out);
    EXPECT_EQ(InternalToWideAll(out, 4, "\x54\x55"), 2);
    EXPECT_EQ(InternalToWideChars(out, 4, "\x56", -1, 0), 1);
    EXPECT_EQ(out[0], 0xE1);
    char16_t o2[4];
    EXPECT_EQ(InternalToUcs2Chars(o2, 4, "\x57", -1, 0), 1);
    EXPECT_EQ(o2[0], 0xC1);
}

// ---------------------------------------------------------------------------
// Unicode -> SortCode.

TEST(Ucs4ToInternal, ConvertsUnderEachOption)
{
    struct Case {
        std::wstring wide;
        int limit;
        unsigned options;
        int size;
        std::string want;
    } cases[] = {
        {W({'x', 0x0D, 0x0A, 'y'}), -1, CONV_LF_TO_STORED | CONV_CRLF, 16, "\xF0\x1F\xF2"},
        {W({'x', 0x0D, 0x0A, 'y'}), -1, 0, 16, "\xF0\xF2"},   // CR and LF have no code
        {W({'a', 0x10041, 'b'}), -1, 0, 16, "\x54\x68"},       // above the BMP: dropped
        {W({'$', '|'}), -1, 0, 16, "\x03\x40\x03\x35"},
        {W({0xF0A7}), -1, 0, 16, "\x1F"},
        {W({0xF0A7}), -1, CONV_PLACEHOLDER_LF, 16, "\x0A"},
        {W({'a', 0x0D}), -1, CONV_CRLF, 16, "\x54"},           // CR at the end ends the text
        {W({'a', 0x0D, 'b'}), 2, CONV_CRLF, 16, "\x54"},        // nor behind the given length
        {W({'a', 0x0D, 'b'}), 3, CONV_CRLF, 16, "\x54\x68"},
        {W({'a', 'b', 'c'}), 2, 0, 16, "\x54\x68"},
        {W({'a', 'b', 'c'}), -1, 0, 3, "\x54\x68"},            // cut: terminated
        {W({'a', '$'}), -1, 0, 3, "\x54"},                     // an escaped code is not split
        {W({'a', '$'}), -1, 0, 4, "\x54\x03\x40"},
        {W({'a'}), -3, 0, 16, ""},
    };
    for (const Case &k : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        int n = Ucs4ToInternal(out, k.size, k.wide.c_str(), k.limit, k.options);
        // (&k - cases) is the case index, used to name the failing case.
        EXPECT_EQ(std::string(out), k.want) << "case " << (&k - cases);
        EXPECT_EQ(n, static_cast<int>(k.want.size())) << "case " << (&k - cases);
        std::u16string w2;
        for (wchar_t c : k.wide)
            w2.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFF : c));
        memset(out, '#', sizeof out);
        n = Ucs2ToInternal(out, k.size, w2.c_str(), k.limit, k.options);
        EXPECT_EQ(std::string(out), k.want) << "UCS-2 case " << (&k - cases);
    }
    char out[4] = "##";
    EXPECT_EQ(Ucs4ToInternal(nullptr, 4, L"a", -1, 0), 0);
    EXPECT_EQ(Ucs4ToInternal(out, 0, L"a", -1, 0), 0);
    EXPECT_EQ(Ucs4ToInternal(out, 4, nullptr, -1, 0), 0);
    EXPECT_EQ(out[0], '#');
    // Even for empty input, the OrNull variant writes a terminator into out before returning
    // nullptr.
    EXPECT_EQ(Ucs4ToInternalOrNull(out, 4, L""), nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Ucs4ToInternalOrNull(out, 4, L"a"), out);
    // The euro sign has a single-byte code, 0x4D.
    EXPECT_EQ(Ucs4ToInternalAll(out, 4, L"\x20AC"), 1);
    EXPECT_EQ(out[0], '\x4D');
}

TEST(SortCodeUnicode, EveryCharacterRoundTrips)
{
    // Code 0 is skipped because its text would be empty. Every other held code must convert to
    // exactly one character and back to the same one or two bytes, through both UCS-4 and UCS-2.
    for (int c = 1; c < SORTCODE_COUNT; ++c) {
        if (!MasterAlphabet[c])
            continue;
        std::string text = CodeText(c);
        wchar_t w[4];
        ASSERT_EQ(InternalToUcs4(w, 4, text.c_str(), -1, 0), 1);
        EXPECT_EQ(static_cast<uint32_t>(w[0]), MasterAlphabet[c]);
        char back[4];
        EXPECT_EQ(Ucs4ToInternal(back, 4, w, -1, 0), static_cast<int>(text.size()));
        EXPECT_EQ(std::string(back), text) << std::hex << c;
        char16_t u[4];
        ASSERT_EQ(InternalToUcs2(u, 4, text.c_str(), -1, 0), 1);
        EXPECT_EQ(Ucs2ToInternal(back, 4, u, -1, 0), static_cast<int>(text.size()));
        EXPECT_EQ(std::string(back), text) << std::hex << c;
    }
}

// ---------------------------------------------------------------------------
// CWI.

TEST(Cwi, WritesThePairsAndAsciiAndDotsTheRest)
{
    EXPECT_EQ(CWI_PAIRS, 20);
    std::wstring wide = W({0x151, 0x170, 0xA0, 0x141, 'A', 0x2015, 0x10151});
    char out[16];
    memset(out, '#', sizeof out);
    // ASCII passes through, table pairs map to their byte, and anything else becomes '.'. Seven
    // characters plus the terminator give 8.
    EXPECT_EQ(Ucs4ToCwiAll(out, 16, wide.c_str()), 8);
    EXPECT_EQ(std::string(out), "\x93\x98\xFE.A\xAB.");
    // Every pair reads back as its character.
    for (const CwiPair &p : CwiTable) {
        wchar_t w[4];
        char b[2] = {static_cast<char>(p.byte), 0};
        ASSERT_EQ(CwiToUcs4All(w, 4, b), 1);
        EXPECT_EQ(static_cast<uint32_t>(w[0]), p.ch);
        wchar_t one[2] = {static_cast<wchar_t>(p.ch), 0};
        char c[4];
        // Ucs4ToCwiAll counts the terminator, hence 2 for one character.
        EXPECT_EQ(Ucs4ToCwiAll(c, 4, one), 2);
        EXPECT_EQ(static_cast<unsigned char>(c[0]), p.byte);
    }
}

TEST(Cwi, CountsSizesAndTermination)
{
    const std::wstring abc = L"abc";
    char out[8];
    // Size queries.
    EXPECT_EQ(Ucs4ToCwi(nullptr, 0, abc.c_str(), -1), 4);
    EXPECT_EQ(Ucs4ToCwi(nullptr, 0, abc.c_str(), 2), 2);
    EXPECT_EQ(Ucs4ToCwi(nullptr, 5, abc.c_str(), -1), 0);   // null with a size: nothing
    // An explicit count writes exactly that many bytes, unterminated.
    memset(out, '#', sizeof out);
    EXPECT_EQ(Ucs4ToCwi(out, 8, abc.c_str(), 2), 2);
    EXPECT_EQ(std::string(out, 3), "ab#");
    // ... but never reads behind the terminator.
    memset(out, '#', sizeof out);
    // A count of 7 runs past the text and stops at its terminator, which is copied, so 4 bytes are
    // written.
    EXPECT_EQ(Ucs4ToCwi(out, 8, abc.c_str(), 7), 4);
    EXPECT_EQ(std::string(out, 5), std::string("abc\0#", 5));
    // The whole text is terminated, also when the size cuts it.
    memset(out, '#', sizeof out);
    // Size 3 holds two characters and the terminator, and the result counts all three bytes.
    EXPECT_EQ(Ucs4ToCwi(out, 3, abc.c_str(), -1), 3);
    EXPECT_EQ(std::string(out, 4), std::string("ab\0#", 4));
    std::u16string a16 = u"\u0151b";
    EXPECT_EQ(Ucs2ToCwi(out, 8, a16.c_str(), -1), 3);
    EXPECT_EQ(std::string(out), "\x93" "b");
    EXPECT_EQ(Ucs4ToCwi(out, 8, nullptr, -1), 0);
}

TEST(Cwi, ReadsUnderEachOption)
{
    struct Case {
        std::string text;
        int count;
        unsigned options;
        int result;
        std::wstring want;
    } cases[] = {
        {"\x41\x88\x42", -1, 0, 1, W({'A'})},
        {"\x41\x88\x42", -1, CWI_KEEP_UNKNOWN, 3, W({'A', 0x88, 'B'})},
        {"\x41\x88\x42", -1, CWI_SKIP_UNKNOWN, 1, W({'A', 'B'})},   // result: bytes skipped
        {"\x93\xA7\xFE", -1, 0, 3, W({0x151, 0x150, 0xA0})},
        {"\x41\x42\x43", 2, 0, 2, W({'A', 'B'})},
        {std::string("\x41\0\x42", 3), 3, 0, 1, W({'A'})},
    };
    // By default the unknown byte 0x88 ends the conversion. CWI_KEEP_UNKNOWN passes it on as its
    // own code point, and CWI_SKIP_UNKNOWN leaves it out.
    for (const Case &k : cases) {
        wchar_t out[8];
        wmemset(out, L'#', 8);
        EXPECT_EQ(CwiToUcs4(out, 8, k.text.c_str(), k.count, k.options), k.result) << Hex(k.text);
        EXPECT_EQ(std::wstring(out), k.want) << Hex(k.text);
        char16_t o2[8];
        // The UCS-2 variant must return the same count.
        EXPECT_EQ(CwiToUcs2(o2, 8, k.text.c_str(), k.count, k.options), k.result);
    }
    wchar_t out[8];
    EXPECT_EQ(CwiToUcs4All(out, 8, "\x41\x88\x42"), 1);
    // Size queries are in bytes, terminator included. "abc" needs four wchar_t of four bytes each,
    // 16, or four char16_t, 8. A count of 2 plus the terminator gives 3 times 4, 12.
    EXPECT_EQ(CwiToUcs4(nullptr, 0, "abc", -1, 0), 16);
    EXPECT_EQ(CwiToUcs4(nullptr, 0, "abc", 2, 0), 12);
    EXPECT_EQ(CwiToUcs2(nullptr, 0, "abc", -1, 0), 8);
    EXPECT_EQ(CwiToUcs4All(nullptr, 0, "abc"), 16);
    EXPECT_EQ(CwiToUcs4OrNull(nullptr, 0, "abc"), nullptr);
    // A text that stops on an unknown byte before any character gives nullptr.
    EXPECT_EQ(CwiToUcs4OrNull(out, 8, "\x88"), nullptr);
    EXPECT_EQ(CwiToUcs4OrNull(out, 8, "a"), out);
    EXPECT_EQ(CwiToUcs4(out, 8, nullptr, -1, 0), 0);
    EXPECT_EQ(CwiToUcs4(out, 3, "abcd", -1, 0), 2);   // cut: terminated
    EXPECT_EQ(std::wstring(out), L"ab");
}

TEST(Cwi, InternalTextConvertsThroughUnicode)
{
    // ő Ű á a, then Ł (no CWI pair): a dot.
    std::string text = "\xBC\xE9\x56\x54\xA5";
    char out[16];
    memset(out, '#', sizeof out);
    // Five characters and the terminator give 6 bytes, and the size passed leaves exactly that
    // room.
    EXPECT_EQ(InternalToCwi(out, static_cast<int>(text.size() + 1), text.c_str()), 6);
    EXPECT_EQ(std::string(out), "\x93\x98\xA0" "a.");
    // Cut short: still terminated and within the size.
    memset(out, '#', sizeof out);
    // Size 3 holds two bytes and the terminator, and the result 3 includes the terminator.
    EXPECT_EQ(InternalToCwi(out, 3, text.c_str()), 3);
    EXPECT_EQ(std::string(out, 4), std::string("\x93\x98\0#", 4));
    EXPECT_EQ(InternalToCwi(out, 0, text.c_str()), 0);
    EXPECT_EQ(InternalToCwi(nullptr, 4, text.c_str()), 0);
}

// ---------------------------------------------------------------------------
// One UTF-8 character.

TEST(Utf8Char, DecodesAtMostThreeBytesAndNeverPassesTheTerminator)
{
    struct Case {
        std::string bytes;
        int value;
        int advance;
    } cases[] = {
        {"\xC3\xA1", 0xE1, 2},
        {"A", 'A', 1},
        {"\x80", -1, 0},
        {"\xBF", -1, 0},
        {std::string("\xE2\x80\0", 3), -1, 0},
        {std::string("\xC3\0", 2), -1, 0},
        {std::string("\0", 1), -1, 0},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98", 0x07D8, 3},   // four-byte leads read as three bytes
        {"\xC3\x41", 0xC1, 2},         // continuation bytes are not checked
    };
    // The advance is how far next moves. On failure it stays 0, so a lead byte whose continuation
    // is a terminator never moves past it.
    for (const Case &k : cases) {
        const char *next = nullptr;
        EXPECT_EQ(Utf8DecodeChar(k.bytes.c_str(), &next), k.value) << Hex(k.bytes);
        EXPECT_EQ(next - k.bytes.c_str(), k.advance) << Hex(k.bytes);
    }
}

TEST(Utf8Char, EncodesUpToFffeAndAgreesWithIconv)
{
    char out[8];
    // The byte count switches at 0x7F and 0x7FF: one byte up to 0x7F, two up to 0x7FF, then three.
    EXPECT_EQ(Utf8EncodeChar(0x7F, out), 1);
    EXPECT_EQ(Utf8EncodeChar(0x7FF, out), 2);
    EXPECT_EQ(Utf8EncodeChar(0x800, out), 3);
    EXPECT_EQ(Utf8EncodeChar(0xFFFE, out), 3);
    memset(out, '#', sizeof out);
    // 0xFFFF and anything above are refused with -1, and the '#' check shows out is left
    // unwritten.
    EXPECT_EQ(Utf8EncodeChar(0xFFFF, out), -1);
    EXPECT_EQ(Utf8EncodeChar(0x10000, out), -1);
    EXPECT_EQ(Utf8EncodeChar(0x80000041u, out), -1);
    EXPECT_EQ(out[0], '#');
    for (uint32_t v = 1; v < 0xFFFF; ++v) {
        int n = Utf8EncodeChar(v, out);
        ASSERT_GT(n, 0);
        // The encoder also terminates its output, so the decoder can read it as a C string.
        ASSERT_EQ(out[n], 0);
        const char *next;
        ASSERT_EQ(Utf8DecodeChar(out, &next), static_cast<int>(v));
        ASSERT_EQ(next, out + n);
        // Lone surrogates are not valid UTF-32, so they are kept out of the iconv comparison; they
        // still must round-trip through the decoder.
        if (v < 0xD800 || v > 0xDFFF) {
            ASSERT_EQ(std::string(out, n), Utf32ToUtf8(v)) << std::hex << v;
        }
    }
}
