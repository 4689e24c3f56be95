#include "common/console.h"

#include "common/codeset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void *(*ConsoleAllocate)(size_t size) = malloc;

namespace {
const int kWorkSize = 8194;   // formatted text, then (usually) the converted text
const int kFormatLimit = 8192; // the formatted text is cut after 8191 bytes
}

int ConsoleVPrintf(FILE *stream, const char *format, va_list args)
{
    if (!TerminalDetected)
        DetectTerminalCodeSet();
    FILE *out = stream ? stream : stdout;

    char *work = (char *)ConsoleAllocate(kWorkSize);
    if (!work) {
        fputs("!NOMEM!", out);
        return 7;
    }
    int n = vsnprintf(work, kFormatLimit, format, args);
    if (n <= 0) {
        free(work);
        return 0;
    }
    int len = n < kFormatLimit ? n : kFormatLimit - 1;
    if (n >= kFormatLimit) {
        // A cut text still ends with the line ends that its format ends
        // with, so that the next line does not run on behind it.
        int k = 0;
        for (size_t f = strlen(format); f > 0 && format[f - 1] == '\n' && k < len; --f)
            ++k;
        memset(work + len - k, '\n', (size_t)k);
    }

    // ANSEL has no letter conversion: program texts go out in the ASCII
    // fold of the letter table, so that they are not lost.
    int to = OutputCodeSet;
    int flags = 0;
    if (to == CODESET_ANSEL) {
        to = CODESET_UTF8;
        flags = CONVERT_ASCII_FOLD;
    }
    int size = ConvertCodeSet(work, nullptr, 0, CODESET_ISO2, to, flags);
    if (size <= 0) {
        free(work);
        return len;
    }
    char *dest;
    char *block = nullptr;
    if (size < kFormatLimit - len) {
        dest = work + len + 1;
    } else {
        block = (char *)ConsoleAllocate((size_t)size);
        if (!block) {
            free(work);
            return len;
        }
        dest = block;
    }
    int result = ConvertCodeSet(work, dest, (size_t)size, CODESET_ISO2, to, flags);
    if (result != 0)
        fputs(dest, out);
    free(work);
    free(block);
    return result;
}

namespace {

// Byte by byte conversion of program text for one output code set: the
// letter converter works on each byte of an ISO-8859-2 text on its own.
struct ByteTable {
    int codeSet = -1;
    bool valid = false;
    bool identity = false; // every byte but 0 comes out as itself
    unsigned char length[256] = {};
    char bytes[256][2] = {};
};
// Each thread keeps its own table: records may be listed on several threads.
thread_local ByteTable table;

const ByteTable &TableFor(int codeSet)
{
    if (table.codeSet == codeSet)
        return table;
    table.codeSet = codeSet;
    int to = codeSet;
    int flags = 0;
    if (to == CODESET_ANSEL) {
        to = CODESET_UTF8;
        flags = CONVERT_ASCII_FOLD;
    }
    table.valid = ConvertCodeSet("", nullptr, 0, CODESET_ISO2, to, flags) > 0;
    for (int b = 0; b < 256; ++b) {
        char in[2] = {(char)b, 0};
        char out[8] = {};
        table.length[b] = 0;
        if (b != 0 && b < 0x80) {
            out[0] = (char)b;
            table.length[b] = 1;
        } else if (b != 0 && table.valid) {
            ConvertCodeSet(in, out, sizeof out, CODESET_ISO2, to, flags);
            size_t n = strlen(out);
            table.length[b] = (unsigned char)(n <= 2 ? n : 0);
        }
        memcpy(table.bytes[b], out, 2);
    }
    table.identity = true;
    for (int b = 0; b < 256; ++b) {
        if (b != 0 && (table.length[b] != 1 || (unsigned char)table.bytes[b][0] != b))
            table.identity = false;
    }
    return table;
}

} // namespace

size_t ConsoleConvertText(const char *text, size_t length, char *out)
{
    if (!TerminalDetected)
        DetectTerminalCodeSet();
    const ByteTable &t = TableFor(OutputCodeSet);
    if (!t.valid)
        return 0;
    const unsigned char *p = (const unsigned char *)text;
    const bool zeros = memchr(text, 0, length) != nullptr;
    if (t.identity && !zeros) {
        memcpy(out, text, length);
        return length;
    }
    char *w = out;
    size_t i = 0;
    if (!zeros) {
        // Every ASCII byte comes out as itself: the run in front of the next
        // other byte is found in eight bytes at a time and copied with them
        // (out has room for two bytes a byte, so the whole eight fit).
        while (i < length) {
            if (length - i >= 8) {
                uint64_t word;
                memcpy(&word, p + i, 8);
                const uint64_t high = word & 0x8080808080808080ull;
                memcpy(w, &word, 8);
                if (!high) {
                    w += 8;
                    i += 8;
                    continue;
                }
                const size_t ascii = (size_t)__builtin_ctzll(high) >> 3;
                w += ascii;
                i += ascii;
            } else if (p[i] < 0x80) {
                *w++ = (char)p[i++];
                continue;
            }
            const unsigned b = p[i++];
            memcpy(w, t.bytes[b], 2);
            w += t.length[b];
        }
        return (size_t)(w - out);
    }
    for (;;) {
        // ASCII runs are copied eight bytes at a time.
        while (i + 8 <= length) {
            uint64_t word;
            memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            memcpy(w, &word, 8);
            w += 8;
            i += 8;
        }
        if (i >= length)
            break;
        // Up to the next run of ASCII: every byte through the table.
        const size_t stop = i + 8 < length ? i + 8 : length;
        for (; i < stop; ++i) {
            const unsigned b = p[i];
            memcpy(w, t.bytes[b], 2);
            w += t.length[b];
        }
    }
    return (size_t)(w - out);
}

int ConsoleStreamVPrintf(FILE *stream, const char *format, va_list args)
{
    return ConsoleVPrintf(stream ? stream : stdout, format, args);
}

int ConsoleStdoutVPrintf(const char *format, va_list args)
{
    return ConsoleVPrintf(stdout, format, args);
}

int ConsolePrintfDefault(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = ConsoleVPrintf(nullptr, format, args);
    va_end(args);
    return r;
}

int ConsolePrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = ConsoleStdoutVPrintf(format, args);
    va_end(args);
    return r;
}

int ConsoleFprintf(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = ConsoleStreamVPrintf(stream, format, args);
    va_end(args);
    return r;
}
