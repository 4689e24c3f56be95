// Bounded text copies shared by the display-format and rule-text modules.
#ifndef ZX_LAB_DISPFMT_UTIL_H
#define ZX_LAB_DISPFMT_UTIL_H

#include <cstddef>

namespace dispfmt {

// A new malloc copy of text; null for a null text or when memory is short.
char *CopyText(const char *text);
// Copies text to *pos, at most up to and including position last, never
// splitting a two-byte character; terminates behind it and advances *pos.
// A null text, or *pos beyond last, copies nothing.
void CopyBounded(char **pos, const char *text, char *last);
// Bytes of text that fit in room bytes without splitting a two-byte
// character.
size_t FitBytes(const char *text, size_t room);
// Drops a lone escape byte at the end of text.
void DropLoneEscape(char *text);

} // namespace dispfmt

#endif
