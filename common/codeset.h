// Code-set numbering, the output code set of console and log, terminal
// detection and the small letter converter among CWI, ISO-8859-2, CP852 and
// UTF-8 that every program text passes through on its way out.
#ifndef ZX_COMMON_CODESET_H
#define ZX_COMMON_CODESET_H

#include <cstddef>
#include <cstdint>

// Numbers of the character code sets shared by the suite's programs.
typedef int CodeSet;
enum : int {
    CODESET_UNKNOWN = 0, // not determined ("ismeretlen")
    CODESET_CWI = 1,     // Hungarian DOS code page
    CODESET_ISO2 = 2,    // ISO-8859-2
    CODESET_852 = 3,     // code page 852
    CODESET_UTF8 = 4,    // UTF-8
    CODESET_ANSEL = 5,   // ANSEL / MARC-8
    CODESET_AUTO = 6,    // automatic
    CODESET_NONE = 7     // none ("nincs")
};

// Name of each code set, indexed by its number (0 to 7).
extern const char *const CodeSetNames[8];
// Name of a code set; "ismeretlen" for a number outside 0 to 7.
const char *CodeSetName(int codeSet);

// Code set of everything written to the console and the log (initially 2).
extern int OutputCodeSet;
// 0, or the code set 1 to 4 named by a "/c:" option (set by JoinCommandLine).
extern int CodeSetOverride;
// 0 until DetectTerminalCodeSet has run once.
extern int TerminalDetected;

// One row of the letter table: the character's byte in CWI, ISO-8859-2 and
// CP852, its UTF-8 byte pair (a single byte in utf8[0] when utf8[1] is 0)
// and its ASCII fold.
struct HungarianLetterRow {
    unsigned char cwi;
    unsigned char iso2;
    unsigned char cp852;
    unsigned char utf8[2];
    unsigned char ascii;
};
// Row 0 is CWI's horizontal line (a hyphen elsewhere); rows 1 to 21 are the
// letters Á á É é Í í Ó ó Ö ö Ő ő Ú ú Ü ü Ű ű ä â î.
extern const HungarianLetterRow HungarianLetterTable[22];

// Flag bits of ConvertCodeSet.
enum : int {
    CONVERT_ASCII_FOLD = 0x01,  // target 4 means the ASCII fold, not UTF-8
    CONVERT_MARK_UNKNOWN = 0x02 // write '?' for a character that cannot be converted
};

// Sets OutputCodeSet from the "/c:" override, else from LC_CTYPE or LANG
// (".UTF-8"/".utf8" give 4, anything else 2) and returns it.
int DetectTerminalCodeSet();

// Converts source between the code sets 1 to 4 (letters of the table only).
// Without a destination (nullptr) returns the destination size needed.
// With one, writes at most size bytes including the terminator and returns
// the number of characters written (a UTF-8 pair counts once).  Invalid code
// sets give 0 and an empty destination.
int ConvertCodeSet(const char *source, char *dest, size_t size, int from, int to, int flags);

// Allocating forms (the caller frees the result with free()); nullptr when
// the size is 0 or memory runs out.
char *ConvertToNewText(const char *text, int from, int to, int flags);
char *Latin2ToOutputText(const char *text);
char *OutputToLatin2Text(const char *text);
// Converts text from OutputCodeSet to ISO-8859-2 over itself (the result is
// never longer); nothing happens when no conversion can be set up.
void OutputToLatin2InPlace(char *text);

// UTF-8 utilities.
// Length of the character at text: 0 at the terminator or a byte that cannot
// begin a character; 1 to 4 for a complete character; -(k+1) for an
// incomplete sequence, k being the continuation bytes still missing where
// the first bad one was met.
int Utf8CharLength(const char *text);
// Characters in text: each byte below 0x80 counts one, each run of bytes
// from 0x80 up counts one.
size_t Utf8CharCount(const char *text);
// Copies at most size-1 bytes, terminates when size >= 1, returns the bytes copied.
size_t CopyTextBounded(char *dest, size_t size, const char *source);
// text moved past the character at text (never past the terminator).
const char *Utf8NextChar(const char *text);
// The character's bytes as a 32-bit value whose memory holds the bytes in
// their order, the pointer moved past it; -1 for an incomplete sequence, 0
// at the end or at a byte that cannot begin a character (pointer unchanged).
int32_t Utf8TakeChar(const char **text);

#endif
