// The converting printf family: every program text (ISO-8859-2) written to
// the console, a report stream or the log is formatted here (at most 8191
// bytes a call) and converted to OutputCodeSet before it is written.
#ifndef ZX_COMMON_CONSOLE_H
#define ZX_COMMON_CONSOLE_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#define ZX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

// Each returns the number of characters written (a UTF-8 pair counts once),
// 7 after "!NOMEM!", 0 when nothing was formatted, or the formatted length
// when no conversion could be set up (nothing written then).
// A stream of nullptr means standard output.
int ConsoleVPrintf(FILE *stream, const char *format, va_list args) ZX_PRINTF_LIKE(2, 0);
int ConsoleStreamVPrintf(FILE *stream, const char *format, va_list args) ZX_PRINTF_LIKE(2, 0);
int ConsoleStdoutVPrintf(const char *format, va_list args) ZX_PRINTF_LIKE(1, 0);
int ConsolePrintfDefault(const char *format, ...) ZX_PRINTF_LIKE(1, 2);
int ConsolePrintf(const char *format, ...) ZX_PRINTF_LIKE(1, 2);
int ConsoleFprintf(FILE *stream, const char *format, ...) ZX_PRINTF_LIKE(2, 3);

// Converts program text (ISO-8859-2) to OutputCodeSet as the functions above
// convert their formatted text, without formatting and without a length
// limit: text[0 .. length) (no zero byte inside) into out, which must hold
// 2 * length bytes.  Returns the bytes written (0 when the output code set
// admits no conversion, in which case the functions above write nothing).
size_t ConsoleConvertText(const char *text, size_t length, char *out);

// Allocator of the work buffers (malloc; tests put in one that fails).
extern void *(*ConsoleAllocate)(size_t size);

#endif
