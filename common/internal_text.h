// Small functions over terminated texts in the internal code (SortCode):
// picture masks, removal by range or set, skipping, trailing runs,
// case-insensitive comparison, finds, bounded copy and the decimal text of
// an integer.  None keeps state.
//
// A character is one byte, or the byte 0x03 and a second byte (codes 256 to
// 511).  A character value is the byte, or for a two-byte character b * 256 + 3
// with b its second byte ("a two-byte value": low byte 3).  No walk reads
// past the terminator: a 0x03 followed by the terminator ends the text.
#ifndef ZX_COMMON_INTERNAL_TEXT_H
#define ZX_COMMON_INTERNAL_TEXT_H

#include <cstddef>
#include <cstdint>

// The placeholder characters of a picture mask; every other mask byte is a literal.
extern const char *PictureMaskPlaceholders;

// Inserts the mask's literals into text in place.  end points at the last
// character position of the buffer (a terminator may go one byte beyond);
// what would move beyond end is lost.  Returns the mask characters used.
int InsertMaskLiterals(char *text, const char *mask, char *end);

// Writes source under the mask into out, skipping the first skip positions.
// size is the most bytes the result may hold (a two-byte character counts
// two); out must hold size + 1 bytes.  Returns the bytes written by the mask
// part (what is copied behind it not counted).
int ApplyPictureMask(const char *source, const char *mask, char *out, int skip, int size);

// Removes the characters whose value lies in [lo, hi] (wrapping when lo > hi);
// when neither bound is a two-byte value a two-byte character counts as 3.
// Returns the new length in bytes.
int InternalRemoveRange(char *text, uint16_t lo, uint16_t hi);
// Removes the characters that occur in set.  Returns the new length in bytes.
int InternalRemoveSet(char *text, const char *set);
// Position after count characters, or at the terminator.
const char *InternalSkipChars(const char *text, int count);
// Where the trailing run of set characters begins (the first character is
// never part of it); the terminator's position when there is none.
const char *InternalTrailingStart(const char *text, const char *set);
// Byte comparison in which a byte of a above 83 equals b's byte when they
// differ only in bit 0; 0 when equal, else a's byte minus b's byte.
int InternalCaseCompareN(const char *a, const char *b, size_t limit);
int InternalCaseCompare(const char *a, const char *b); // at most 65534 bytes
// First character in [lo, hi] (as InternalRemoveRange, 32-bit), or nullptr.
const char *InternalFindInRange(const char *text, uint32_t lo, uint32_t hi);
// First character of the given value, or nullptr.
const char *InternalFindChar(const char *text, uint32_t value);
// mode 0: first character in set; other modes: first character not in set;
// nullptr when there is none.
const char *InternalFindSetMember(const char *text, const char *set, int mode);
// Copies at most limit characters (a byte 1, 2 or 3 takes the next byte
// along) and terminates.  out must hold 2 * limit + 1 bytes.
void InternalCopyN(char *out, const char *source, int limit);
// Decimal text of v into buf (12 bytes are enough); returns buf.
char *IntToText(int32_t v, char *buf);

#endif
