// String utilities of the base library.
#ifndef ZX_COMMON_STRUTIL_H
#define ZX_COMMON_STRUTIL_H

#include <cstdint>

// Reports an internal inconsistency: writes "!break:<file>/<line>: aaaa:bbbb"
// (the codes in four hexadecimal digits) to standard output as it is, without
// code-set conversion and without logging.  The caller then goes on with its
// empty or default result.  Returns the write's result.
int BreakTrace(uint16_t a, uint16_t b, const char *file, unsigned line);

#endif
