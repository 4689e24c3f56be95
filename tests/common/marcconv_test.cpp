#include "support/iconv_peer.h"
#include "support/shared_data.h"
#include "common/marcconv.h"
#include "common/sortcode.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string CodeText(int code)
{
    if (code >= 256)
        return std::string{char(SORTCODE_ESCAPE), char(code & 0xFF)};
    return std::string(1, char(code));
}

std::string Hex(const std::string &s)
{
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

std::string FromUtf32(const char *to, uint32_t ch)
{
    return Iconv(to, "UTF-32LE", std::string(reinterpret_cast<const char *>(&ch), 4));
}

// The converters, by code set, in a form the tables below can hold.
using Reader = int (*)(const char *, char *);
using Writer = char *(*)(const char *, char *);
using ReaderN = int (*)(const char *, char *, size_t);
using WriterN = char *(*)(const char *, char *, size_t);

int Ansel(const char *t, char *o) { return AnselToInternal(t, o); }
int AnselZavlin(const char *t, char *o) { return AnselToInternal(t, o, ANSEL_AD_EM_DASH); }
int AnselN(const char *t, char *o, size_t n) { return AnselToInternalN(t, o, n); }
int AnselZavlinN(const char *t, char *o, size_t n) { return AnselToInternalN(t, o, n, ANSEL_AD_EM_DASH); }

struct CodeSetConv {
    const char *name;
    Reader read;
    ReaderN readN;
    Writer write;
    WriterN writeN;
    size_t writeFactor;   // worst-case output bytes per input byte of the writer
};

const CodeSetConv kCodeSets[] = {
    {"ISO-8859-2", Latin2ToInternal, Latin2ToInternalN, InternalToLatin2, InternalToLatin2N, 1},
    {"CP852", Cp852ToInternal, Cp852ToInternalN, InternalToCp852, InternalToCp852N, 1},
    {"UTF-8", Utf8ToInternal, Utf8ToInternalN, InternalToUtf8, InternalToUtf8N, 3},
    {"ANSEL", Ansel, AnselN, InternalToAnsel, InternalToAnselN, 2},
};

struct ReadResult {
    std::string out;
    int count;
};

ReadResult Read(Reader r, const std::string &text)
{
    std::vector<char> out(2 * text.size() + 1, '#');
    int n = r(text.c_str(), out.data());
    return {std::string(out.data()), n};
}

std::string Write(Writer w, const std::string &text, size_t factor = 3)
{
    std::vector<char> out(factor * text.size() + 1, '#');
    EXPECT_EQ(w(text.c_str(), out.data()), out.data());
    return std::string(out.data());
}

std::string SharedData(const std::string &name);

} // namespace

// ---------------------------------------------------------------------------
// Tables.

TEST(MarcTables, HaveTheirSizesAndFirstPairsWin)
{
    EXPECT_EQ(LATIN2_PAIRS, 101);
    EXPECT_EQ(CP852_PAIRS, 117);
    EXPECT_EQ(ANSEL_PAIRS, 94);
    EXPECT_EQ(ANSEL_SPECIALS, 10);
    EXPECT_EQ(UTF8_ENTRIES, 264);
    std::set<int> bytes;
    for (const Latin2Pair &p : Latin2PairTable)
        EXPECT_TRUE(bytes.insert(p.byte).second) << std::hex << int(p.byte);
    // Every UTF-8 entry is a character of the alphabet or reads as a
    // neighbouring letter; every entry's code holds a character.
    for (const Utf8Entry &e : Utf8Table)
        EXPECT_NE(MasterAlphabet[e.code], 0) << std::hex << e.ch;
    // First pair wins in code page 852, in both directions.
    char out[8];
    EXPECT_EQ(Write(InternalToCp852, "\x6E"), "\x9F");   // č
    EXPECT_EQ(Write(InternalToCp852, "\x80"), "\xC1");   // ĕ
    EXPECT_EQ(Write(InternalToCp852, "\x66"), "\xB1");   // å
    EXPECT_EQ(Cp852ToInternal("\xBC", out), 1);
    EXPECT_EQ(std::string(out), "\x7E");                 // ê (ę has A9)
}

TEST(MarcTables, SingleCharacterTables)
{
    struct Case {
        unsigned char byte;
        int code;
    } bytes[] = {
        {'|', 0x135}, {'$', 0x140}, {0x97, 0x2F}, {0xA0, 0x21}, {0x0A, 0x1F}, {0x04, 0x04},
        {0x18, 0x12B}, {0x1B, 0x129}, {0xA5, 0xA1}, {0xB5, 0xA0}, {0xAD, 0x2F}, {0xCC, 0x81},
        {0xEC, 0x80}, {0xE1, 0x56}, {0xF7, 0x121}, {0x85, 0}, {0x9F, 0}, {0x07, 0}, {0x12, 0},
    };
    for (const Case &k : bytes)
        EXPECT_EQ(Latin2CharToInternal(k.byte), k.code) << std::hex << int(k.byte);
    for (unsigned b = 0x80; b < 0xA0; ++b) {
        if (b != 0x97) {
            EXPECT_EQ(Latin2CharToInternal(static_cast<unsigned char>(b)), 0) << std::hex << b;
        }
    }

    struct CodeCase {
        int code;
        unsigned char latin2;
        unsigned char cwi;
    } codes[] = {
        {0x04, 0x04, 0x04}, {0x05, 0x05, 0x05}, {0x09, 0x09, 0},   {0x0E, ';', ';'},
        {0x1F, 0x0A, 0x0A}, {0x21, 0xA0, 0xFE}, {0x2D, '"', '"'},  {0x2E, 0xAD, 0xC4},
        {0x2F, 0x97, 0xC4}, {0x58, 'a', 0x85},  {0x67, 'A', 0},    {0xD8, 't', 0},
        {0x80, 0xEC, 0},    {0x81, 0xCC, 0},    {0x126, '<', 0xAE}, {0x127, '>', 0xAF},
        {0x136, '|', '|'},  {0x135, '|', 0xB3}, {0x121, 0xF7, 0xF6}, {0x120, 0, 0xF1},
        {0x4D, 0, 0},       {0x27, 0, 0},       {0x29, 0, '?'},    {0x1E0, 0, 0},
        {0x128, 0, 0xF0},   {0x13D, 0, 0xEC},   {0x13F, 0, 0xDB},  {0x4C, 0xDF, 0xE1},
        {0x49, 0xA7, 0x15}, {0xBD, 0xD5, 0xA7}, {0x140, '$', '$'}, {0x100, 0, 0},
        {0x06, 0, 0},       {512, 0, 0},        {-1, 0, 0},
    };
    for (const CodeCase &k : codes) {
        EXPECT_EQ(InternalToLatin2Char(k.code), k.latin2) << std::hex << k.code;
        EXPECT_EQ(InternalToCwiChar(k.code), k.cwi) << std::hex << k.code;
    }
    // The plain code table inverts the plain byte table wherever both have
    // an entry, except where they fold on purpose.
    const std::set<unsigned> folds = {0x18, 0x19, 0x1A, 0x1B, 0xA5, 0xB5, 0xAD, 0xDE, 0xFE};
    for (unsigned b = 1; b < 256; ++b) {
        int code = Latin2CharToInternal(static_cast<unsigned char>(b));
        if (code && !folds.count(b)) {
            EXPECT_EQ(InternalToLatin2Char(code), b) << std::hex << b;
        }
    }
}

// ---------------------------------------------------------------------------
// Readers.

TEST(MarcReaders, ConvertAndCountEvidence)
{
    struct Case {
        Reader read;
        std::string text;
        std::string want;
        int count;
    } cases[] = {
        // ISO-8859-2: pair hits count; a byte from 0x80 that is no pair makes -1.
        {Latin2ToInternal, "\xC1rv\xEDzt\xFBr\xF5", "\x57\xC4\xEC\x90\xF8\xD4\xE8\xC4\xBC", 4},
        {Latin2ToInternal, "ab", "\x54\x68", 0},
        {Latin2ToInternal, "a\x85", "\x54\x85", -1},
        {Latin2ToInternal, "\x85\xE9\xF5", "\x85\x7A\xBC", 1},
        {Latin2ToInternal, "\xF7", "\x03\x21", 1},
        {Latin2ToInternal, "|", "\x03\x35", 0},
        {Latin2ToInternal, "\x07", "", 0},
        {Latin2ToInternal, "\x12\x96\xA0", "\x12\x2E\x21", 3},
        {Latin2ToInternal, "\xE3\xC3", "\x5C\x5D", 2},         // ă Ă
        {Latin2ToInternal, "\xA2\xB4\xFF", "\x4B\x2B\x2A", 3},  // spacing diacritics
        {Latin2ToInternal, "\x0A", "\x1F", 0},
        // Code page 852: never negative; F9 and FA read as u.
        {Cp852ToInternal, "\xF9\xFA", "\xDA\xDA", 2},
        {Cp852ToInternal, "\x8B\x8A\xA0\xC7\xD4\xE1\xF8", "\xBC\xBD\x56\x5C\x74\x4C\x4B", 7},
        {Cp852ToInternal, "\xB3x|", "\xA4\xF0\x03\x35", 0},   // no pair: the Latin-2 byte table
        {Cp852ToInternal, "\x85\x88", "\xEA\xA4", 2},
        // UTF-8: multi-byte characters count; stray bytes become '*'.
        {Utf8ToInternal, "\xC3\xA1", "\x56", 1},
        {Utf8ToInternal, "\xC4\x83\xC4\x82", "\x5C\x5D", 2},  // ă Ă
        {Utf8ToInternal, "\xC4\x95\xC4\xBC", "", 0},          // ĕ ļ have no entry
        {Utf8ToInternal, "\x80", "\x3C", 0},
        {Utf8ToInternal, "\xC5\x91\xC5\xB0z", "\xBC\xE9\xF8", 2},
        {Utf8ToInternal, "\xE2\x80\x94\xE2\x82\xAC\xE2\x80\x9D", "\x2F\x4D\x2C", 3},
        {Utf8ToInternal, "\xE2\x80\xA6x", "\xF0", 0},         // a miss drops the sequence
        {Utf8ToInternal, "\xC3\x90\xC4\x90", "\x77\x77", 2},  // Ð and Đ
        {Utf8ToInternal, "\xC7\x8E", "\x5C", 1},
        {Utf8ToInternal, "\xD0\x81\xD1\x8F\xCE\xA9", "\x03\x6D\x03\xA0\x03\xDF", 3},
        {Utf8ToInternal, "\xF0\x9F\x98\x80", "\x3C\x3C\x3C\x3C", 0},
        {Utf8ToInternal, "\xC2\xB7", "", 0},                  // middle dot has no entry
        // ANSEL.
        {Ansel, "\xE2" "e", "\x7A", 1},
        {Ansel, "\xE2" "E", "\x7B", 1},
        {Ansel, "\xE2q", "\xC2", 0},
        {Ansel, "\xA1", "\xA5", 1},
        {Ansel, "\x88", "", -1},
        {Ansel, "\x88\xE2" "e\xA1", "\x7A\xA5", -1},
        {Ansel, "\xEEo\xEEU\xE9" "c", "\xBC\xE9\x6E", 3},
        {Ansel, "\x1B(Bab", "\x69\x54\x68", 1},               // escape and next byte dropped
        {Ansel, "\xC3xy", "\xF2", 1},
        {Ansel, "\x97\xA0", "\x2F\x21", 2},
        {Ansel, "\xAD", "", -1},
        {Ansel, "\x80|", "\x03\x35", 0},
        {Ansel, "\xE2\xE8u", "\xE6", 1},                      // two marks: the first is left out
        {Ansel, "\xF0" "c\xFB" "N", "\x70\xAF", 2},
        // Zavlin's reading of ANSEL: 0xAD is an em dash.
        {AnselZavlin, "a\xAD" "b", "\x54\x2F\x68", 1},
        {AnselZavlin, "\x88\xAD", "\x2F", -1},
    };
    for (const Case &k : cases) {
        ReadResult r = Read(k.read, k.text);
        EXPECT_EQ(Hex(r.out), Hex(k.want)) << "case " << (&k - cases) << ": " << Hex(k.text);
        EXPECT_EQ(r.count, k.count) << "case " << (&k - cases) << ": " << Hex(k.text);
    }
}

TEST(MarcReaders, NeverReadBehindTheTerminator)
{
    // Text that ends in the middle of a character; the bytes behind the
    // terminator would make a character if they were read.
    struct Case {
        Reader read;
        std::string text;   // includes the terminator and what follows it
        std::string want;
    } cases[] = {
        {Ansel, std::string("a\xE2\0" "e", 4), "\x54"},
        {Ansel, std::string("a\x1B\0" "bc", 5), "\x54"},
        {Ansel, std::string("a\xC3\0" "bc", 5), "\x54"},
        {Utf8ToInternal, std::string("a\xC3\0\xA1", 4), "\x54"},
        {Utf8ToInternal, std::string("a\xE2\0\x80\x94", 5), "\x54"},
        {Utf8ToInternal, std::string("a\xE2\x80\0\x94", 5), "\x54"},
        {Latin2ToInternal, std::string("a\0\xE1", 3), "\x54"},
        {Cp852ToInternal, std::string("a\0\xA0", 3), "\x54"},
    };
    for (const Case &k : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        k.read(k.text.data(), out);
        EXPECT_EQ(Hex(out), Hex(k.want)) << Hex(k.text);
    }
    // A missing text converts as an empty one.
    for (const CodeSetConv &cs : kCodeSets) {
        char out[4] = "##";
        EXPECT_EQ(cs.read(nullptr, out), 0) << cs.name;
        EXPECT_EQ(out[0], 0);
        out[0] = '#';
        EXPECT_EQ(cs.write(nullptr, out), out);
        EXPECT_EQ(out[0], 0);
    }
    // Writers: an escape at the end of a SortCode text ends it.
    for (const CodeSetConv &cs : kCodeSets) {
        std::string text("\x54\x03\0\x40", 4);
        char out[16];
        memset(out, '#', sizeof out);
        cs.write(text.data(), out);
        EXPECT_EQ(std::string(out), "a") << cs.name;
    }
}

// ---------------------------------------------------------------------------
// Writers.

TEST(MarcWriters, WriteEachCodeSet)
{
    struct Case {
        Writer write;
        std::string text;
        std::string want;
    } cases[] = {
        {InternalToLatin2, "\x2C\x2A\x4B", "\"`\xB0"},
        {InternalToLatin2, "\x58", "a"},
        {InternalToLatin2, "\x03\xB0", ""},
        {InternalToLatin2, "\x67\x66", "Aa"},
        {InternalToLatin2, "\xD8\xD9", "\xFE\xDE"},            // ţ Ţ from the pairs
        {InternalToLatin2, "\x5C\x5D", "\xE3\xC3"},
        {InternalToLatin2, "\xA3\xA2", "\xA5\xB5"},            // Ļ ļ as Ľ ľ
        {InternalToLatin2, "\x54\x05\x09\x0E\x12\x1F\x20", "a\x0A "},
        {InternalToLatin2, "\x03\x21\x03\x35\x03\x40\x21\x2E\x2F", "\xF7|$\xA0\xAD\x97"},
        {InternalToPlainLatin2, "\x67\xD8", "At"},
        {InternalToPlainLatin2, "\x05\x09\x0E\x1F", "\x05\x09;\x0A"},
        {InternalToCp852, "\xBC\xBD\x56\x4B\x4C\x74", "\x8B\x8A\xA0\xF8\xE1\xD4"},
        {InternalToCp852, "\x12\x05\x20\x1F\x21", " \x0A\xAA"},
        {InternalToCp852, "\xB4", "o"},                        // ò: no code-page byte
        {InternalToUtf8, "\x77\x76", "\xC4\x90\xC4\x91"},      // Đ đ as themselves
        {InternalToUtf8, "\x5C\x5D", "\xC4\x83\xC4\x82"},
        {InternalToUtf8, "\x03\xE0", "*"},
        {InternalToUtf8, "\x05", ""},
        {InternalToUtf8, "\x2C\x2D\x2E", "\"\xE2\x80\x9E\xE2\x80\x93"},
        {InternalToUtf8, "\x21\x1F\x03\x40\x03\x35", "\xC2\xA0\x0A$|"},
        {InternalToUtf8, "\x80\x81", "\xC4\x9B\xC4\x9A"},      // ĕ Ĕ stand for ě Ě
        {InternalToAnsel, "\x54\x20\x20\x68", "a b"},
        {InternalToAnsel, "\x54\x05\x05\x68", "a  b"},
        {InternalToAnsel, "\xBC", "\xEEo"},
        {InternalToAnsel, "\xA5", "\xA1"},
        {InternalToAnsel, "\x58\x59", "\xE1" "a\xE1" "A"},
        {InternalToAnsel, "\x5D\x77\x03\x51", "\xE6" "A\xA3\xA5"},
        {InternalToAnsel, "\x20\x21\x54\x1F", " a\x0A"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(Hex(Write(k.write, k.text)), Hex(k.want)) << "case " << (&k - cases) << ": " << Hex(k.text);
}

TEST(MarcWriters, PlainConvertersHandleNullAndSize)
{
    char out[8];
    memset(out, '#', sizeof out);
    EXPECT_EQ(Latin2StringToInternal(nullptr, out), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(std::string(Latin2StringToInternal("\xE1|\x85\x0A", out)), "\x56\x03\x35\x1F");
    memset(out, '#', sizeof out);
    EXPECT_EQ(InternalToPlainLatin2(nullptr, out), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(InternalToPlainLatin2N("\x54\x55", nullptr, 4), nullptr);
    EXPECT_EQ(InternalToPlainLatin2N("\x54\x55", out, 0), nullptr);
    memset(out, '#', sizeof out);
    EXPECT_EQ(InternalToPlainLatin2N("\x54\x55", out, 1), out);
    EXPECT_EQ(std::string(out, 2), std::string("\0#", 2));
    EXPECT_EQ(InternalToPlainLatin2N("\x54\x55\x56", out, 3), out);
    EXPECT_EQ(std::string(out), "aA");
    EXPECT_EQ(std::string(InternalToPlainLatin2N(nullptr, out, 4)), "");
}

// ---------------------------------------------------------------------------
// Round trips and peers.

// Whether a code set holds a code's character: for the code pages, what the
// standard code page holds; for UTF-8, what the converter's table holds (the
// rest is written as '*'); for ANSEL, ASCII and the pair and special tables.
bool Holds(const CodeSetConv &cs, int code)
{
    uint32_t ch = MasterAlphabet[code];
    std::string name = cs.name;
    if (name == "UTF-8")
        return ch == '*' || Write(InternalToUtf8, CodeText(code)) != "*";
    if (name == "ANSEL") {
        if (ch >= 0x20 && ch < 0x7F)
            return true;
        for (const AnselPair &p : AnselPairTable)
            if (p.code == code || p.code + 1 == code)
                return true;
        for (const AnselSpecial &s : AnselSpecialTable)
            if (s.code == code)
                return true;
        return false;
    }
    return ch < 0xE000 && !FromUtf32(cs.name, ch).empty();
}

TEST(MarcRoundTrip, EveryCharacterThatACodeSetHoldsComesBack)
{
    // Code page 852 signs whose positions the tables give to letters.
    const std::set<int> cp852Signs = {0x121, 0x126, 0x127, 0x13F};   // ÷ « » █
    const int minimum[] = {170, 170, 350, 200};
    for (const CodeSetConv &cs : kCodeSets) {
        int held = 0;
        for (int c = 0x20; c < SORTCODE_COUNT; ++c) {
            if (!MasterAlphabet[c] || !Holds(cs, c))
                continue;
            std::string text = CodeText(c);
            std::string w = Write(cs.write, text, cs.writeFactor);
            std::string back = Read(cs.read, w).out;
            if (std::string(cs.name) == "CP852" && cp852Signs.count(c)) {
                EXPECT_NE(Hex(back), Hex(text)) << "code " << std::hex << c << " now comes back";
                continue;
            }
            ++held;
            EXPECT_EQ(Hex(back), Hex(text)) << cs.name << " code " << std::hex << c << " written " << Hex(w);
        }
        EXPECT_GE(held, minimum[&cs - kCodeSets]) << cs.name;
    }
    // What UTF-8 output lacks: √ ≤ ≥ ≈, the nine placeholders, ª º, two
    // further placeholders, ∞ █ ₧ ƒ and the 27 Hebrew letters.
    int starred = 0;
    for (int c = 0x20; c < SORTCODE_COUNT; ++c)
        starred += MasterAlphabet[c] && c != 0x3C && Write(InternalToUtf8, CodeText(c)) == "*";
    EXPECT_EQ(starred, 4 + 9 + 2 + 2 + 4 + 27);
}

TEST(MarcRoundTrip, AgreesWithTheStandardCodePages)
{
    // For every character that the standard code page holds, the writer
    // gives the standard bytes and the reader reads them back, except where
    // the tables fold on purpose.
    struct Known {
        const char *codeSet;
        int code;
    };
    const Known known[] = {
        {"UTF-8", 0x1F},  {"UTF-8", 0x21},                                      // LF; nbsp
        {"UTF-8", 0x80},  {"UTF-8", 0x81},  {"UTF-8", 0xA2},  {"UTF-8", 0xA3},  // ě Ě; ľ Ľ
        {"CP852", 0x121}, {"CP852", 0x126}, {"CP852", 0x127}, {"CP852", 0x13F}, // signs given to letters
    };
    for (int s = 0; s < 3; ++s) {
        const CodeSetConv &cs = kCodeSets[s];
        int checked = 0;
        for (int c = 0x20; c < SORTCODE_COUNT; ++c) {
            if (!MasterAlphabet[c] || MasterAlphabet[c] >= 0xE000 || !Holds(cs, c))
                continue;
            std::string peer = FromUtf32(cs.name, MasterAlphabet[c]);
            if (peer.empty())
                continue;
            bool isKnown = false;
            for (const Known &k : known)
                isKnown |= strcmp(k.codeSet, cs.name) == 0 && k.code == c;
            std::string w = Write(cs.write, CodeText(c), cs.writeFactor);
            if (isKnown) {
                EXPECT_NE(Hex(w), Hex(peer)) << cs.name << " " << std::hex << c << " is no longer a fold";
                continue;
            }
            ++checked;
            EXPECT_EQ(Hex(w), Hex(peer)) << cs.name << " code " << std::hex << c;
            EXPECT_EQ(Hex(Read(cs.read, peer).out), Hex(CodeText(c))) << cs.name << " reading " << Hex(peer);
        }
        EXPECT_GT(checked, 90) << cs.name;
    }
}

TEST(MarcRoundTrip, AnselPairsAndSpecialsReadBackAsWritten)
{
    for (const AnselPair &p : AnselPairTable) {
        for (int upper = 0; upper < 2; ++upper) {
            int code = p.code + upper;
            std::string w = Write(InternalToAnsel, CodeText(code));   // đ ł: specials
            ASSERT_EQ(w.size(), static_cast<unsigned char>(w[0]) < 0xE0 ? 1u : 2u) << std::hex << code;
            ReadResult r = Read(Ansel, w);
            EXPECT_EQ(Hex(r.out), Hex(CodeText(code))) << Hex(w);
            EXPECT_EQ(r.count, 1);
        }
        // Whatever pair the writer chose, this pair reads as its letter.
        std::string two{char(p.mark), char(p.letter)};
        ReadResult r = Read(Ansel, two);
        EXPECT_EQ(r.count, 1) << Hex(two);
        EXPECT_EQ(r.out.size(), 1u);
    }
    for (const AnselSpecial &s : AnselSpecialTable) {
        EXPECT_EQ(Hex(Write(InternalToAnsel, CodeText(s.code))), Hex(std::string(1, char(s.byte))));
        EXPECT_EQ(Hex(Read(Ansel, std::string(1, char(s.byte))).out), Hex(CodeText(s.code)));
    }
}

// ---------------------------------------------------------------------------
// Evidence counts for texts in one code set read by all four readers.

TEST(MarcEvidence, MixedTextsSpeakForTheirCodeSet)
{
    // "Árvíztűrő tükörfúrógép", "Łódź" and a plain ASCII title, each in the
    // four code sets; the counts of the four readers in the order ANSEL,
    // ISO-8859-2, UTF-8, CP852.
    struct Case {
        const char *label;
        std::string text;
        int ansel, latin2, utf8, cp852;
    } cases[] = {
        {"ASCII", "The title : a subtitle / by me", 0, 0, 0, 0},
        {"ISO-8859-2 Hungarian", "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p", -1, 9, 0, 8},
        // ISO-8859-2 counts the pair hits after the last byte that is no pair
        // (0x91, the second byte of ő), minus one.
        {"UTF-8 Hungarian", u8"Árvíztűrő tükörfúrógép", -1, 9, 9, 10},
        {"CP852 Hungarian", "\xB5rv\xA1zt\xFBr\x8B t\x81k\x94rf\xA3r\xA2g\x82p", -1, -1, 0, 9},
        {"ANSEL Hungarian", "\xE2" "Arv\xE2izt\xEEur\xEEo t\xE8uk\xE8orf\xE2ur\xE2og\xE2" "ep", 9, 9, 0, 9},
        {"ISO-8859-2 Polish", "\xA3\xF3" "d\xBC", -1, 3, 0, 2},
        {"UTF-8 Polish", u8"Łódź", -1, 3, 3, 4},
        {"ANSEL Polish", "\xA1\xE2od\xE2z", 3, 3, 0, 3},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(Read(Ansel, k.text).count, k.ansel) << k.label << " ANSEL";
        EXPECT_EQ(Read(Latin2ToInternal, k.text).count, k.latin2) << k.label << " ISO-8859-2";
        EXPECT_EQ(Read(Utf8ToInternal, k.text).count, k.utf8) << k.label << " UTF-8";
        EXPECT_EQ(Read(Cp852ToInternal, k.text).count, k.cp852) << k.label << " CP852";
    }
}

// ---------------------------------------------------------------------------
// Bounded forms.

namespace {

// Splits a SortCode text into its characters.
std::vector<std::string> Codes(const std::string &text)
{
    std::vector<std::string> r;
    for (size_t i = 0; i < text.size();) {
        size_t n = static_cast<unsigned char>(text[i]) == SORTCODE_ESCAPE ? 2 : 1;
        r.push_back(text.substr(i, n));
        i += n;
    }
    return r;
}

// Every output of a bounded writer for a size must be the unbounded output
// of some prefix of the text's characters: nothing is cut inside one.
void CheckBoundedWriter(const CodeSetConv &cs, const std::string &text)
{
    const std::string full = Write(cs.write, text, cs.writeFactor);
    std::set<std::string> prefixes;
    std::vector<std::string> codes = Codes(text);
    std::string pre;
    prefixes.insert(Write(cs.write, ""));
    for (const std::string &c : codes) {
        pre += c;
        prefixes.insert(Write(cs.write, pre, cs.writeFactor));
    }
    for (size_t size = 1; size <= full.size() + 2; ++size) {
        std::unique_ptr<char[]> out(new char[size]);   // exact size: the sanitizer sees overruns
        EXPECT_EQ(cs.writeN(text.c_str(), out.get(), size), out.get());
        std::string got(out.get());
        EXPECT_LT(got.size(), size);
        EXPECT_TRUE(prefixes.count(got)) << cs.name << " size " << size << ": " << Hex(got);
        if (size > full.size()) {
            EXPECT_EQ(got, full) << cs.name << " size " << size;
        }
    }
    char keep = '#';
    EXPECT_EQ(cs.writeN(text.c_str(), &keep, 0), &keep);
    EXPECT_EQ(keep, '#');
    EXPECT_EQ(cs.writeN(text.c_str(), nullptr, 16), nullptr);
}

// The same for a bounded reader: its output is a prefix of the unbounded
// output that ends between two characters of the input.
void CheckBoundedReader(const CodeSetConv &cs, const std::string &text)
{
    const ReadResult full = Read(cs.read, text);
    for (size_t size = 1; size <= full.out.size() + 2; ++size) {
        std::unique_ptr<char[]> out(new char[size]);
        int n = cs.readN(text.c_str(), out.get(), size);
        std::string got(out.get());
        EXPECT_LT(got.size(), size);
        EXPECT_EQ(full.out.compare(0, got.size(), got), 0) << cs.name << " size " << size;
        if (got.size() < full.out.size()) {
            EXPECT_NE(static_cast<unsigned char>(got.empty() ? 0 : got.back()), SORTCODE_ESCAPE)
                << cs.name << " size " << size << ": a second-plane code was split";
        }
        if (size > full.out.size()) {
            EXPECT_EQ(n, full.count) << cs.name;
        }
    }
    char keep = '#';
    EXPECT_EQ(cs.readN(text.c_str(), &keep, 0), 0);
    EXPECT_EQ(keep, '#');
    EXPECT_EQ(cs.readN(text.c_str(), nullptr, 16), 0);
}

} // namespace

TEST(MarcBounded, WritersStopAtACharacterBoundaryAndTerminate)
{
    // a ő $ – Ł ÷ | Greek alpha, a blank run and a line feed.
    const std::string text = "\x54\xBC\x03\x40\x2E\xA5\x03\x21\x03\x35\x03\xB0\x20\x20\x05\x1F\x58\x77";
    for (const CodeSetConv &cs : kCodeSets)
        CheckBoundedWriter(cs, text);
}

TEST(MarcBounded, ReadersStopAtACharacterBoundaryAndTerminate)
{
    const std::string texts[] = {
        "\xC1rv\xEDzt|\xFBr\xF5 $\xF7",                  // ISO-8859-2
        "\xB5rv\xA1zt|\x8B\x8A$",                        // CP852
        u8"Árvíztűrő — Ёж | $ €",                        // UTF-8
        "\xE2" "Arv|\xE2izt\xEEur\xEEo $\xA1\x1B(B\xAD", // ANSEL
    };
    for (const CodeSetConv &cs : kCodeSets)
        for (const std::string &t : texts)
            CheckBoundedReader(cs, t);
    CodeSetConv zavlin = kCodeSets[3];
    zavlin.read = AnselZavlin;
    zavlin.readN = AnselZavlinN;
    CheckBoundedReader(zavlin, texts[3]);
}

// ---------------------------------------------------------------------------
// Random byte strings of every length through every reader.  Input and
// output buffers are allocated at their exact sizes, so the sanitizer build
// reports any read behind the terminator or write behind the worst case.

TEST(MarcFuzz, RandomBytesThroughEveryReaderAndWriter)
{
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> lowHigh(0, 3);
    for (int len = 0; len <= 96; ++len) {
        for (int round = 0; round < 40; ++round) {
            std::unique_ptr<char[]> in(new char[len + 1]);
            for (int i = 0; i < len; ++i) {
                // Bias towards the bytes that start sequences or escapes.
                static const unsigned char special[] = {0x03, 0x1B, 0xC3, 0xE2, 0xC5, 0xD0, 0xE0, 0xFB, 0x80, 0xAD};
                in[i] = static_cast<char>(lowHigh(rng) == 0 ? special[byte(rng) % sizeof special] : byte(rng));
            }
            in[len] = 0;
            const size_t worstIn = 2 * static_cast<size_t>(len) + 1;
            for (const CodeSetConv &cs : kCodeSets) {
                // Reader, unbounded and bounded.
                std::unique_ptr<char[]> sort(new char[worstIn]);
                int n = cs.read(in.get(), sort.get());
                ASSERT_GE(n, cs.read == Cp852ToInternal || cs.read == Utf8ToInternal ? 0 : -1) << cs.name;
                ASSERT_LT(strlen(sort.get()), worstIn);
                size_t small = 1 + static_cast<size_t>(byte(rng)) % (worstIn + 1);
                std::unique_ptr<char[]> part(new char[small]);
                cs.readN(in.get(), part.get(), small);
                ASSERT_LT(strlen(part.get()), small);
                // Writers over the SortCode text just read and over the raw
                // bytes taken as SortCode.
                for (const char *src : {static_cast<const char *>(sort.get()), static_cast<const char *>(in.get())}) {
                    size_t srcLen = strlen(src);
                    size_t worstOut = cs.writeFactor * srcLen + 1;
                    std::unique_ptr<char[]> out(new char[worstOut]);
                    cs.write(src, out.get());
                    ASSERT_LT(strlen(out.get()), worstOut);
                    size_t cut = 1 + static_cast<size_t>(byte(rng)) % worstOut;
                    std::unique_ptr<char[]> outN(new char[cut]);
                    cs.writeN(src, outN.get(), cut);
                    ASSERT_LT(strlen(outN.get()), cut);
                }
            }
            std::unique_ptr<char[]> z(new char[worstIn]);
            AnselToInternal(in.get(), z.get(), ANSEL_AD_EM_DASH);
            Latin2StringToInternal(in.get(), z.get());
            std::unique_ptr<char[]> plain(new char[len + 1]);
            InternalToPlainLatin2(in.get(), plain.get());
            InternalToPlainLatin2N(in.get(), plain.get(), len + 1);

            // The Unicode readers: SortCode, program text, CWI, one UTF-8
            // character at a time.
            std::unique_ptr<wchar_t[]> wide(new wchar_t[len + 1]);
            for (unsigned opt : {0u, 1u, 4u, 8u, 16u, 64u, 0x200u, 0x3Fu}) {
                int w = InternalToUcs4(wide.get(), len + 1, in.get(), -1, opt);
                ASSERT_LE(w, len);
                std::unique_ptr<char[]> back(new char[worstIn]);
                Ucs4ToInternal(back.get(), static_cast<int>(worstIn), wide.get(), -1, opt);
            }
            InternalToUcs4(wide.get(), len + 1, in.get(), len / 2, CONV_CRLF);
            Latin2ToUcs4All(wide.get(), len + 1, in.get());
            Latin2ToUcs4(wide.get(), len + 1, in.get(), len / 2);
            CwiToUcs4(wide.get(), len + 1, in.get(), -1, CWI_KEEP_UNKNOWN);
            CwiToUcs4(wide.get(), len + 1, in.get(), len, CWI_SKIP_UNKNOWN);
            CwiToUcs4All(wide.get(), len + 1, in.get());
            std::unique_ptr<char[]> cwi(new char[len + 1]);
            InternalToCwi(cwi.get(), len + 1, in.get());
            for (const char *p = in.get(); *p;) {
                const char *next = p;
                if (Utf8DecodeChar(p, &next) < 0 || next == p)
                    ++p;
                else
                    p = next;
                ASSERT_LE(p, in.get() + len);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// ANSEL against real peers.

namespace {

std::string SharedData(const std::string &name)
{
    return std::string(ZX_SHARED_DATA) + "/" + name;
}

std::vector<std::string> FileLines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// True when every character of the UTF-8 text has a code in the alphabet.
bool InternalHolds(const std::string &utf8)
{
    std::string u32 = Iconv("UTF-32LE", "UTF-8", utf8);
    if (u32.size() != 4 * (u32.size() / 4) || (u32.empty() && !utf8.empty()))
        return false;
    for (size_t i = 0; i < u32.size(); i += 4) {
        uint32_t ch;
        memcpy(&ch, u32.data() + i, 4);
        if (!UcsCharToInternal(ch))
            return false;
    }
    return true;
}

std::string AnselToUtf8(const std::string &marc8)
{
    std::string sort = Read(Ansel, marc8).out;
    return Write(InternalToUtf8, sort);
}

} // namespace

TEST(MarcAnselPeerRealData, Marc8LinesGiveTheirUtf8Lines)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    const std::vector<std::string> m8 = FileLines(SharedData("marc21/test_marc8.txt"));
    const std::vector<std::string> u8 = FileLines(SharedData("marc21/test_utf8.txt"));
    ASSERT_EQ(m8.size(), u8.size());
    ASSERT_GT(m8.size(), 1000u);
    int covered = 0, heldBehindEscapes = 0, notHeld = 0;
    for (size_t i = 0; i < m8.size(); ++i) {
        if (m8[i].empty())
            continue;
        if (!InternalHolds(u8[i])) {
            ++notHeld;      // CJK, Arabic, Hebrew points: the alphabet lacks them
            continue;
        }
        if (m8[i].find('\x1B') != std::string::npos) {
            // Held (Hebrew letters), but written through a MARC-8 character
            // set escape, which the reader drops with the byte after it.
            ++heldBehindEscapes;
            continue;
        }
        ++covered;
        EXPECT_EQ(AnselToUtf8(m8[i]), u8[i]) << "line " << i + 1;
    }
    RecordProperty("covered", covered);
    RecordProperty("held_behind_escapes", heldBehindEscapes);
    RecordProperty("not_held", notHeld);
    printf("ANSEL peer lines: %d covered, %d held but behind character-set escapes, %d not held\n",
           covered, heldBehindEscapes, notHeld);
    EXPECT_EQ(covered, 58);
    EXPECT_EQ(heldBehindEscapes, 132);
    EXPECT_EQ(notHeld, 1325);
}

TEST(MarcAnselPeer, TextsAgreeWithYaz)
{
    const std::vector<std::string> lines = FileLines(ZX_TEST_DATA "/marc8/yaz_peer.tsv");
    ASSERT_GT(lines.size(), 200u);
    int covered = 0, notHeld = 0;
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string marc8;
        for (size_t i = 0; i + 1 < tab; i += 2)
            marc8.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        const std::string want = line.substr(tab + 1);
        if (!InternalHolds(want)) {
            ++notHeld;      // hook above, comma above, cedillas and hooks on other letters
            continue;
        }
        // The second half of a double tilde reads as a tilde of its own.
        if (static_cast<unsigned char>(marc8[0]) == 0xFB && marc8.size() == 2) {
            EXPECT_NE(AnselToUtf8(marc8), want);
            continue;
        }
        ++covered;
        EXPECT_EQ(Hex(AnselToUtf8(marc8)), Hex(want)) << want;
    }
    printf("YAZ peer texts: %d covered, %d with characters the alphabet lacks\n", covered, notHeld);
    EXPECT_GE(covered, 120);
}

TEST(MarcFuzzRealData, EveryRealRecordFileThroughEveryConverter)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    // Each file's bytes, cut into terminated pieces at field and subfield
    // marks, as RECLIST hands subfield texts to the converters.
    const char *files[] = {
        "1251.dat", "alphatag.dat", "bad_eacc_encoding.dat", "bad_indicator.dat", "bad_marc8_escape.dat",
        "bad_records.mrc", "bad_subfield_code.dat", "diacritic.dat", "marc.dat", "marc8.dat",
        "multi_isbn.dat", "one.dat", "regression45.dat", "test.dat", "testunimarc.dat",
        "utf8_errors.dat", "utf8_invalid.mrc", "utf8_with_leader_flag.dat", "utf8_without_leader_flag.dat",
        "test_marc8.txt", "test_utf8.txt",
    };
    size_t pieces = 0;
    for (const char *name : files) {
        std::ifstream in(SharedData(std::string("marc21/") + name), std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        for (size_t i = 0; i <= bytes.size(); ++i) {
            if (i < bytes.size() && bytes[i] != 0x1E && bytes[i] != 0x1F && bytes[i] != 0x1D && bytes[i] != 0 &&
                bytes[i] != '\n')
                continue;
            const size_t len = i - start;
            std::unique_ptr<char[]> text(new char[len + 1]);
            memcpy(text.get(), bytes.data() + start, len);
            text[len] = 0;
            start = i + 1;
            ++pieces;
            std::unique_ptr<char[]> sort(new char[2 * len + 1]);
            for (const CodeSetConv &cs : kCodeSets) {
                cs.read(text.get(), sort.get());
                for (const CodeSetConv &to : kCodeSets) {
                    std::unique_ptr<char[]> out(new char[to.writeFactor * strlen(sort.get()) + 1]);
                    to.write(sort.get(), out.get());
                }
                std::unique_ptr<char[]> cwi(new char[strlen(sort.get()) + 1]);
                InternalToCwi(cwi.get(), static_cast<int>(strlen(sort.get()) + 1), sort.get());
            }
            AnselToInternal(text.get(), sort.get(), ANSEL_AD_EM_DASH);
        }
    }
    EXPECT_GT(pieces, 5000u);
}
