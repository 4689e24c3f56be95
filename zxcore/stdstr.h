// String-object forms of the code conversions and printf-style formatting
// into new strings.
//
// Narrow strings hold SortCode text, program text (ISO-8859-2) or UTF-8 as
// each function says; wide strings hold UCS-4 values.  Every function returns
// a new string and keeps no state between calls.  "length" counts input
// units; -1 means up to the terminator.
//
// Format convention of the suite: in a wide format "%s" takes a wide string
// and "%S" a narrow one; in a narrow format "%S" takes a wide string.  The
// fix-up functions translate that for the platform's printf family.
#ifndef ZX_ZXCORE_STDSTR_H
#define ZX_ZXCORE_STDSTR_H

#include <cstdarg>
#include <cstddef>
#include <string>

// SortCode -> wide (option 64 is always added; with option 8 a line feed
// is preceded by U+000D).
std::wstring InternalToWide(const char *text, int length = -1, unsigned options = 0);
std::wstring InternalToWide(const std::string &text, unsigned options = 0);
// wide -> SortCode (options 2 and 8 are always added: U+000A becomes code
// 0x1F, U+000D is dropped).
std::string WideToInternal(const wchar_t *wide, int length = -1, unsigned options = 0);
std::string WideToInternal(const std::wstring &wide, unsigned options = 0);
// program text -> wide.
std::wstring Latin2ToWide(const char *text, int length = -1);
std::wstring Latin2ToWide(const std::string &text);
// wide -> program text; characters without a byte are left out.
std::string WideToLatin2(const wchar_t *wide, int length = -1);
std::string WideToLatin2(const std::wstring &wide);
// wide -> program text; a character without a byte is left out, or written
// as "&#<decimal>;" when references is set.
std::string WideToLatin2Ref(const wchar_t *wide, int length, bool references);
std::string WideToLatin2Ref(const std::wstring &wide, bool references);
// program text with decimal character references -> wide.
std::wstring Latin2RefToWide(const char *text, int length = -1);
std::wstring Latin2RefToWide(const std::string &text);
// UTF-8 -> wide, up to the terminator or the first rejected character;
// length only sizes the result in advance (0 gives an empty result).
std::wstring Utf8ToWide(const char *text, int length = -1);
std::wstring Utf8ToWide(const std::string &text);
// wide -> UTF-8; characters from U+F000 up and those the encoder rejects
// are left out.
std::string WideToUtf8(const wchar_t *wide, int length = -1);
std::string WideToUtf8(const std::wstring &wide);
// Keeps U+0009, U+000A and U+0020..U+EFFF, drops every other character.
std::wstring FilterWideControls(const std::wstring &wide);

// Append to out a copy of the format with the string conversions translated
// for vswprintf / vsnprintf.
void FixWideFormat(const wchar_t *format, std::wstring &out);
void FixNarrowFormat(const char *format, std::string &out);

// Bounded printf with the fixed-up format into the caller's buffer of size
// units; the last unit of a given buffer is set to 0.  The result is the
// platform's result, or -1 when the format could not be fixed up.
int WideSnprintf(wchar_t *buffer, size_t size, const wchar_t *format, ...);
int WideVsnprintf(wchar_t *buffer, size_t size, const wchar_t *format, va_list args);
int NarrowSnprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int NarrowVsnprintf(char *buffer, size_t size, const char *format, va_list args);

// The value in decimal, right-aligned in width places, zero- or
// blank-padded; at most 15 characters.
std::string IntToNarrow(int value, int width, bool zero);
std::wstring IntToWide(int value, int width, bool zero);

// printf-style formatting into a new string of any length below the
// largest capacity tried (FormatCapacityLimit units, the terminator and one
// spare unit included).  A formatting error with a system error number
// raises runtime_exception with that number, a longer result raises it with
// EOVERFLOW; allocation failure raises std::bad_alloc.  A cut result is
// never returned.
const size_t FormatCapacityLimit = size_t(1) << 25;
std::string FormatStringV(const char *format, va_list args);
std::string FormatString(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::wstring FormatWideV(const wchar_t *format, va_list args);
std::wstring FormatWide(const wchar_t *format, ...);

#endif
