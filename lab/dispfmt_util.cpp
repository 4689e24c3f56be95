/*
 * Copies internal-code text within bounds, where 03 plus a non-zero byte is one character:
 * FitBytes measures what fits, CopyBounded copies that much and terminates, and DropLoneEscape
 * trims a trailing 03.
 */
#include "lab/dispfmt_util.h"

#include <cstdlib>
#include <cstring>

namespace dispfmt {

char *CopyText(const char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text) + 1;
    char *c = static_cast<char *>(malloc(n));
    if (c != nullptr)
        memcpy(c, text, n);
    return c;
}

size_t FitBytes(const char *text, size_t room)
{
    size_t at = 0;
    while (text[at]) {
        // A 03 right before the terminator counts as one byte on its own.
        size_t n = (static_cast<unsigned char>(text[at]) == 0x03 && text[at + 1] != 0) ? 2 : 1;
        if (at + n > room)
            break;
        at += n;
    }
    return at;
}

void CopyBounded(char **pos, const char *text, char *last)
{
    if (text == nullptr || *pos > last)
        return;
    // Room counts last itself, so *pos equal to last gives 1; the terminator then lands one byte
    // past last.
    size_t room = static_cast<size_t>(last - *pos) + 1;
    size_t n = FitBytes(text, room);
    memcpy(*pos, text, n);
    *pos += n;
    **pos = 0;
}

void DropLoneEscape(char *text)
{
    char *p = text;
    while (*p) {
        if (static_cast<unsigned char>(*p) == 0x03) {
            if (p[1] == 0) {
                *p = 0;
                return;
            }
            p += 2;
        } else {
            ++p;
        }
    }
}

} // namespace dispfmt
