// Converters between SortCode and the code sets of MARC record text:
// ISO-8859-2, code page 852, UTF-8 and ANSEL (MARC-8).
//
// The readers (into SortCode) also return an evidence count: the number of
// characters that are typical of their code set, or -1 when the text cannot
// be in it.  Record code-set detection adds these counts up.
//
// All converters work on 0-terminated byte strings and never read past the
// terminator: a lead byte, a combining mark, an escape or a UTF-8 sequence
// that the terminator cuts short ends the text.  A null text converts as an
// empty one.
//
// Unbounded forms: the caller's buffer must hold the worst case, which is
//   3 * strlen(text) + 1  for InternalToUtf8,
//   2 * strlen(text) + 1  for every reader and for InternalToAnsel,
//   strlen(text) + 1      for the others.
// Bounded forms (suffix N) take the destination size in bytes including the
// terminator, stop before a character that would not fit whole and always
// terminate; a null destination or a size of 0 writes nothing.  Their results
// are those of the unbounded forms over the part of the text converted.
#ifndef ZX_COMMON_MARCCONV_H
#define ZX_COMMON_MARCCONV_H

#include <cstddef>
#include <cstdint>

// Option bits of AnselToInternal.
enum AnselOptions : unsigned {
    // The byte 0xAD reads through the Latin-2 byte table (an em dash) and
    // counts as ANSEL evidence; without it the byte is not ANSEL (result -1).
    ANSEL_AD_EM_DASH = 1
};

// Readers: record text -> SortCode.
int Latin2ToInternal(const char *text, char *out);
int Cp852ToInternal(const char *text, char *out);
int Utf8ToInternal(const char *text, char *out);
int AnselToInternal(const char *text, char *out, unsigned options = 0);

int Latin2ToInternalN(const char *text, char *out, size_t size);
int Cp852ToInternalN(const char *text, char *out, size_t size);
int Utf8ToInternalN(const char *text, char *out, size_t size);
int AnselToInternalN(const char *text, char *out, size_t size, unsigned options = 0);

// The evidence counts alone: what the readers above return for the text,
// without writing the converted text.  The text must be terminated at
// text[length] or before; length lets the counters pass plain ASCII eight
// bytes at a time.
int Latin2Evidence(const char *text, size_t length);
int Cp852Evidence(const char *text, size_t length);
int Utf8Evidence(const char *text, size_t length);
int AnselEvidence(const char *text, size_t length, unsigned options = 0);
// True when the byte counts for none of the four code sets and reads alike
// in all of them (most ASCII bytes): a text of such bytes has the evidence 0
// for every code set.
bool IsNeutralMarcByte(unsigned char byte);
// The same for all 256 bytes at once (true: neutral), for scanning loops.
const bool *NeutralMarcBytes();

// Writers: SortCode -> record text.  Return out.
char *InternalToLatin2(const char *text, char *out);
char *InternalToCp852(const char *text, char *out);
char *InternalToUtf8(const char *text, char *out);
char *InternalToAnsel(const char *text, char *out);

char *InternalToLatin2N(const char *text, char *out, size_t size);
char *InternalToCp852N(const char *text, char *out, size_t size);
char *InternalToUtf8N(const char *text, char *out, size_t size);
char *InternalToAnselN(const char *text, char *out, size_t size);

// The database engine's plain converters (byte and code tables only).
// A null text gives an empty out.
char *Latin2StringToInternal(const char *text, char *out);
char *InternalToPlainLatin2(const char *text, char *out);
// At most size - 1 bytes and a terminator; a null text or a size below 2
// gives an empty out; returns null when out is null or size is 0.
char *InternalToPlainLatin2N(const char *text, char *out, size_t size);

// Single characters.
int Latin2CharToInternal(unsigned char byte);   // code, 0 when none
unsigned char InternalToLatin2Char(int code);   // byte, 0 when none
unsigned char InternalToCwiChar(int code);      // CWI byte, 0 when none

// The tables, for tests and for code that needs them whole.
struct Latin2Pair {
    unsigned char byte;
    uint16_t code;
};
enum : int { LATIN2_PAIRS = 101 };
extern const Latin2Pair Latin2PairTable[LATIN2_PAIRS];

struct Cp852Pair {
    uint16_t code;
    unsigned char byte;
};
enum : int { CP852_PAIRS = 117 };
extern const Cp852Pair Cp852PairTable[CP852_PAIRS];

struct AnselPair {
    unsigned char mark;
    unsigned char letter;   // lower-case base letter; its capital gives code + 1
    uint16_t code;
};
enum : int { ANSEL_PAIRS = 94, ANSEL_SPECIALS = 10 };
extern const AnselPair AnselPairTable[ANSEL_PAIRS];
struct AnselSpecial {
    unsigned char byte;
    uint16_t code;
};
extern const AnselSpecial AnselSpecialTable[ANSEL_SPECIALS];

struct Utf8Entry {
    uint16_t ch;     // the character, written in its UTF-8 form
    uint16_t code;   // the code it reads as
};
enum : int { UTF8_ENTRIES = 264 };
extern const Utf8Entry Utf8Table[UTF8_ENTRIES];

// Lookup tables derived from the tables above when the program is compiled;
// used by the converters, not meant for other callers.
namespace zx_detail {
constexpr uint16_t kNoCode = 0xFFFF;
struct MarcLookup {
    uint16_t latin2ByteToCode[256];    // plain byte table
    unsigned char codeToLatin2[512];   // plain code table
    uint16_t latin2PairRead[256];      // pair table, byte -> code (kNoCode: none)
    unsigned char latin2RecordWrite[512]; // record writer, 0: left out
    uint16_t cp852Read[256];           // kNoCode: through the Latin-2 byte table
    unsigned char cp852Write[512];     // 0: left out
    unsigned char codeToCwi[512];
    signed char utf8Group[256];        // two-byte group of a lead byte, -1: none
    uint16_t utf8Second[9][64];        // code of group + second byte, kNoCode: none
    unsigned char utf8Three[8][2];     // second and third bytes of the E2 group ...
    uint16_t utf8ThreeCode[8];         // ... and their codes
    int utf8ThreeCount;
    unsigned char utf8Out[512][4];     // [0] byte count (0: left out), then bytes
    uint16_t anselMark[28][26];        // mark 0xE0.. x letter a..z -> code, 0: none
    uint16_t anselSpecial[256];        // 0: not a special
    unsigned char anselOut[512][2];    // {mark, letter} or {0, byte}; {0, 0}: left out
};
extern const MarcLookup kMarcLookup;
}

#endif
