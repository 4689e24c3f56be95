/*
 * Finds tagged fields in YAZ's line text, one field per line, and copies a value out as a new
 * string; CopyTrunc is the bounded copy the hit list uses for its fixed fields.
 */
#include "zavlin/marcline.h"

#include <cstdlib>
#include <cstring>

static char *CopyValue(const char *begin, const char *end)
{
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '/'))
        end--;
    size_t n = (size_t)(end - begin);
    char *v = (char *)malloc(n + 1);
    if (!v)
        return nullptr;
    memcpy(v, begin, n);
    v[n] = 0;
    return v;
}

char *MarcLineSubfield(const char *text, const char *tag, const char *subfield)
{
    if (!text || !tag || strlen(tag) != 3)
        return nullptr;
    size_t sublen = subfield ? strlen(subfield) : 0;
    const char *line = text;
    while (*line) {
        const char *eol = strchr(line, '\n');
        if (!eol)
            eol = line + strlen(line);
        size_t linelen = (size_t)(eol - line);
        // A line matches only when its first three characters are the tag and the fourth is a
        // blank, so "2450" or a shorter line never matches "245".
        if (linelen >= 4 && memcmp(line, tag, 3) == 0 && line[3] == ' ') {
            if (!sublen)
                return CopyValue(line + 4, eol);
            // Find the subfield code within this line only.
            for (const char *p = line + 4; p + sublen <= eol; p++) {
                if (memcmp(p, subfield, sublen) != 0)
                    continue;
                // Example: in "245 10 $a Title /$c Name", "$a" puts v at "Title", e stops at "$c",
                // and CopyValue trims " /" to give "Title".
                const char *v = p + sublen + 1; // behind the code and its blank
                // A code at the very end of the line yields an empty string rather than a read
                // past eol.
                if (v > eol)
                    v = eol;
                const char *e = v;
                while (e < eol && *e != '$')
                    e++;
                return CopyValue(v, e);
            }
        }
        // A tagged line without the subfield does not end the search; the next line with the same
        // tag is tried.
        line = *eol ? eol + 1 : eol;
    }
    return nullptr;
}

void CopyTrunc(char *destination, const char *source, int size)
{
    if (size <= 0)
        return;
    if (!source) {
        destination[0] = 0;
        return;
    }
    // strnlen reads at most size - 1 source bytes, so the source need not be terminated within
    // that range.
    size_t n = strnlen(source, (size_t)size - 1);
    memcpy(destination, source, n);
    destination[n] = 0;
}
