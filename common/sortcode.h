// SortCode, the suite's internal character code, and its conversions to and
// from Unicode (UCS-4 and UCS-2 wide texts), program text (the suite's
// ISO-8859-2) and CWI (the Hungarian DOS code page).
//
// A SortCode text is a byte string ended by a 0 byte.  A byte from 1 to 255
// other than 3 is the code of that value (first plane); the byte 3 followed
// by a byte b (1..255) is the code 256 + b (second plane).  An escape that is
// followed by the terminator ends the text.  A code is the rank of its
// character in the master alphabet, so byte order is alphabetical order for
// the first plane.
//
// Wide texts: UCS-4 units are wchar_t (32 bits on every platform we build
// for) and UCS-2 units are char16_t.  Wide characters are always compared as
// unsigned 32-bit values, so nothing above U+FFFF folds onto a BMP character.
//
// Sizes count the terminator and are given in the output's units.  Every
// conversion writes into the caller's buffer and never allocates, except
// InternalToCwi.  A null destination or a size of 0 gives the result 0 and
// writes nothing (the size queries of the CWI conversions aside); a null
// source gives 0.  Outputs are always terminated, also when the size cuts
// them short (Ucs*ToCwi with an explicit count excepted).  A length or limit
// of -1 means the whole text; other negative values mean none of it.
#ifndef ZX_COMMON_SORTCODE_H
#define ZX_COMMON_SORTCODE_H

#include <cstddef>
#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide characters must be UCS-4");

// Code space.
enum : int {
    SORTCODE_COUNT = 512,        // codes 0..511
    SORTCODE_ESCAPE = 0x03,      // lead byte of a second-plane code
    SORTCODE_FIRST_LETTER = 0x54,// from here on: lower case even, capital odd
    SORTCODE_CHARACTERS = 427    // codes that have a character
};

// Control codes with roles of their own (codes below 0x20).
enum SortCodeControl : int {
    SC_PAGE_BREAK = 0x04,
    SC_LINE_BREAK = 0x05,
    SC_IGNORED = 0x06,          // blanked stop word (key extraction)
    SC_TAB = 0x09,
    SC_RAW_LF = 0x0A,           // written by option 16 of the reverse direction
    SC_LIST_SEPARATOR = 0x0E,
    SC_NONFILING_START = 0x0F,
    SC_NONFILING_END = 0x10,
    SC_NONFILING_END2 = 0x11,
    SC_STORED_LF = 0x1F         // line feed of stored text
};

// Option bits of the SortCode <-> Unicode conversions.
enum ConversionOptions : unsigned {
    CONV_LINE_BREAK_LF = 1,     // code 0x05 -> U+000A, repeated ones dropped
    CONV_LF_TO_STORED = 2,      // U+000A -> code 0x1F
    CONV_PLAIN_CONTROLS = 4,    // 04 05 09 1F 21 -> U+000C 0005 0009 000A 0020
    CONV_CRLF = 8,              // CR before LF / CR dropped on input
    CONV_PLACEHOLDER_LF = 16,   // U+F0A7 <-> LF / code 0x0A
    CONV_KEEP_LINE_BREAKS = 32, // no dropping under bit 1
    CONV_ALL_LF = 64,           // 0x05 and 0x1F -> U+000A; implies 1 and 32
    CONV_NO_PRIVATE = 0x200     // leave out placeholders above U+F000; implies 64
};

// Option bits of CwiToUcs2 / CwiToUcs4 for a byte that CWI lacks.
enum CwiOptions : unsigned {
    CWI_KEEP_UNKNOWN = 0x80,    // keep it as the character of the same value
    CWI_SKIP_UNKNOWN = 0x100    // skip it; the result counts skipped bytes
};

// The master alphabet: Unicode value of every code, 0 for none.
extern const uint16_t MasterAlphabet[SORTCODE_COUNT];

// Program text: Unicode values of the bytes 0x97..0xFF (105 entries).
enum : int { PROGRAM_TEXT_FIRST = 0x97, PROGRAM_TEXT_ENTRIES = 105 };
extern const uint16_t ProgramTextTable[PROGRAM_TEXT_ENTRIES];

// CWI pairs used by the Unicode conversions, searched in this order.
struct CwiPair {
    unsigned char byte;
    uint16_t ch;
};
enum : int { CWI_PAIRS = 20 };
extern const CwiPair CwiTable[CWI_PAIRS];

// Single characters.
uint32_t InternalCharToUcs(int code);          // 0 above 511 or without a character
int UcsCharToInternal(uint32_t ch);            // 0 when the alphabet lacks ch
unsigned char UcsCharToLatin2(uint32_t ch);    // program-text byte, 0 when none
uint32_t Latin2CharToUcs(unsigned char byte);  // program-text character

// One UTF-8 character of at most three bytes.  Returns the value, or -1 at
// the terminator, at a stray continuation byte or at a sequence cut short by
// the terminator; *next is set behind the character (left at text on -1).
int Utf8DecodeChar(const char *text, const char **next);
// Writes ch as 1..3 bytes followed by a 0 byte (out needs 4 bytes) and
// returns the byte count; -1 with nothing written for ch >= 0xFFFF.
int Utf8EncodeChar(uint32_t ch, char *out);

// SortCode -> Unicode.  limit: input bytes, -1 for the whole text.
int InternalToUcs4(wchar_t *out, int size, const char *text, int limit, unsigned options);
int InternalToUcs2(char16_t *out, int size, const char *text, int limit, unsigned options);
int InternalToWideChars(wchar_t *out, int size, const char *text, int limit, unsigned options);
int InternalToUcs2Chars(char16_t *out, int size, const char *text, int limit, unsigned options);
int InternalToWideAll(wchar_t *out, int size, const char *text);
wchar_t *InternalToWideOrNull(wchar_t *out, int size, const char *text);

// Unicode -> SortCode.  size in bytes; limit: input characters, -1 for all.
// Returns bytes written (an escaped code counts two); never splits a code.
int Ucs4ToInternal(char *out, int size, const wchar_t *wide, int limit, unsigned options);
int Ucs2ToInternal(char *out, int size, const char16_t *wide, int limit, unsigned options);
int Ucs4ToInternalAll(char *out, int size, const wchar_t *wide);
char *Ucs4ToInternalOrNull(char *out, int size, const wchar_t *wide);

// Program text <-> Unicode.
int Latin2ToUcs4(wchar_t *out, int size, const char *text, int length);
int Latin2ToUcs4All(wchar_t *out, int size, const char *text);
int Ucs4ToLatin2(char *out, int size, const wchar_t *wide, int length);
int Ucs4ToLatin2All(char *out, int size, const wchar_t *wide);

// Unicode -> CWI.  count: input characters, or -1 for the whole text with
// its terminator.  Returns bytes written; null out with size 0 returns the
// bytes needed.  With an explicit count no terminator is added (a 0 character
// within the count is written and ends the conversion); with -1 the output is
// always terminated, also when the size cuts it short.
int Ucs4ToCwi(char *out, int size, const wchar_t *wide, int count);
int Ucs2ToCwi(char *out, int size, const char16_t *wide, int count);
int Ucs4ToCwiAll(char *out, int size, const wchar_t *wide);

// CWI -> Unicode.  count in bytes, -1 for the whole text.  Returns characters
// written (with CWI_SKIP_UNKNOWN: bytes skipped); null out with size 0 returns
// the buffer size needed in bytes.
int CwiToUcs2(char16_t *out, int size, const char *text, int count, unsigned options);
int CwiToUcs4(wchar_t *out, int size, const char *text, int count, unsigned options);
int CwiToUcs4All(wchar_t *out, int size, const char *text);
wchar_t *CwiToUcs4OrNull(wchar_t *out, int size, const char *text);

// SortCode -> CWI through a temporary UCS-4 buffer of size characters.
// Returns bytes written including the terminator; 0 (out untouched) when the
// buffer cannot be had.
int InternalToCwi(char *out, int size, const char *text);

// Reverse lookup Unicode -> code, derived from the master alphabet when the
// program is compiled: a hash on bits 4..15 of the character, each bucket a
// run of {character, code} pairs.
namespace zx_detail {
struct ReverseEntry {
    uint16_t ch;
    uint16_t code;
};
struct ReverseLookup {
    uint16_t start[4097];              // bucket b is entries[start[b] .. start[b+1])
    ReverseEntry entries[SORTCODE_CHARACTERS];
};
extern const ReverseLookup kReverseLookup;
}

#endif
