/*
 * Rewrites a CCL query for the treatment its server entry asks for. PrepareQuery copies the query
 * into a buffer of four times its length plus one and applies one treatment. StripArticles and
 * TransliterateToAscii never lengthen the text, while ConvertQueryToUtf8 grows it within the
 * buffer size it is given. The returned copy is malloc'd and belongs to the caller.
 */
#include "zavlin/query.h"

#include "common/marcconv.h"

#include <cstdlib>
#include <cstring>

int ReplaceFirst(char *text, const char *pattern, const char *replacement)
{
    char *at = strstr(text, pattern);
    if (!at)
        return 0;
    size_t plen = strlen(pattern);
    size_t rlen = strlen(replacement);
    // Only shrinking or same-length replacements are made, so the text never grows past its
    // buffer; a longer replacement returns 0 as if the pattern were absent, which also ends the
    // callers' loops.
    if (rlen > plen)
        return 0;
    memcpy(at, replacement, rlen);
    // Moves the tail, terminator included, down to close the gap.
    memmove(at + rlen, at + plen, strlen(at + plen) + 1);
    return 1;
}

void StripArticles(char *query)
{
    // This repeats until none is left: "x a a y" becomes "x a y" and then "x y", since
    // neighbouring articles share a blank.
    while (ReplaceFirst(query, " a ", " "))
        ;
    while (ReplaceFirst(query, " A ", " "))
        ;
    // Runs of blanks collapse two at a time until one remains.
    while (ReplaceFirst(query, "  ", " "))
        ;
    // A leading article has no blank before it, so the loops above miss it.
    if (strncmp(query, "a ", 2) == 0)
        memmove(query, query + 2, strlen(query + 2) + 1);
    if (strncmp(query, "A ", 2) == 0)
        memmove(query, query + 2, strlen(query + 2) + 1);
    // Only the first two bytes go here: "az kutya" becomes " kutya".
    if ((strncmp(query, "az ", 3) == 0 || strncmp(query, "Az ", 3) == 0))
        memmove(query, query + 2, strlen(query + 2) + 1);
}

// ISO-8859-2 letter -> base letter, 0 for bytes left as they are.  Ą, Ń and
// ß keep their bytes.
static unsigned char AsciiFold[256];

static void InitAsciiFold()
{
    struct Pair { unsigned char from; char to; };
    static const Pair pairs[] = {
        // capitals
        {0xA3, 'L'}, {0xA5, 'L'}, {0xC5, 'L'}, {0xA6, 'S'}, {0xA9, 'S'}, {0xAA, 'S'},
        {0xAB, 'T'}, {0xDE, 'T'}, {0xAC, 'Z'}, {0xAE, 'Z'}, {0xAF, 'Z'}, {0xC0, 'R'},
        {0xD8, 'R'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xC4, 'A'}, {0xC6, 'C'},
        {0xC7, 'C'}, {0xC8, 'C'}, {0xC9, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'E'},
        {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'D'}, {0xD0, 'D'}, {0xD2, 'N'}, {0xD3, 'O'},
        {0xD4, 'O'}, {0xD5, 'O'}, {0xD6, 'O'}, {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'},
        {0xDC, 'U'}, {0xDD, 'Y'},
        // small letters
        {0xB1, 'a'}, {0xB3, 'l'}, {0xB5, 'l'}, {0xE5, 'l'}, {0xB6, 's'}, {0xB9, 's'},
        {0xBA, 's'}, {0xBB, 't'}, {0xFE, 't'}, {0xBC, 'z'}, {0xBE, 'z'}, {0xBF, 'z'},
        {0xE0, 'r'}, {0xF8, 'r'}, {0xE1, 'a'}, {0xE2, 'a'}, {0xE3, 'a'}, {0xE4, 'a'},
        {0xE6, 'c'}, {0xE7, 'c'}, {0xE8, 'c'}, {0xE9, 'e'}, {0xEA, 'e'}, {0xEB, 'e'},
        {0xEC, 'e'}, {0xED, 'i'}, {0xEE, 'i'}, {0xEF, 'd'}, {0xF0, 'd'}, {0xF1, 'n'},
        {0xF2, 'n'}, {0xF3, 'o'}, {0xF4, 'o'}, {0xF5, 'o'}, {0xF6, 'o'}, {0xF9, 'u'},
        {0xFA, 'u'}, {0xFB, 'u'}, {0xFC, 'u'}, {0xFD, 'y'},
    };
    for (const Pair &p : pairs)
        AsciiFold[p.from] = (unsigned char)p.to;
}

void TransliterateToAscii(char *query)
{
    // The table is filled on first use; InitAsciiFold sets the 0xE1 entry, so a zero there means
    // not filled yet.
    if (!AsciiFold[0xE1])
        InitAsciiFold();
    // Bytes whose entry is 0, ASCII among them, are left alone; each replacement is one byte for
    // one byte.
    for (unsigned char *p = (unsigned char *)query; *p; p++)
        if (AsciiFold[*p])
            *p = AsciiFold[*p];
}

void ConvertQueryToUtf8(char *query, size_t bufferSize)
{
    size_t len = strlen(query);
    // Work from a copy so the result can be written over the query.
    char *source = (char *)malloc(len + 1);
    if (!source)
        return;
    memcpy(source, query, len + 1);
    size_t out = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char b = (unsigned char)source[i];
        if (b < 0x80) {
            // One byte is kept for the terminator, and the loop stops at the first character that
            // does not fit, leaving a shorter but terminated query.
            if (out + 1 >= bufferSize)
                break;
            query[out++] = (char)b;
            continue;
        }
        // One letter through the internal code: at most two internal bytes,
        // at most three UTF-8 bytes.
        char one[2] = {(char)b, 0};
        char internal[2 * 1 + 1 + 2];
        char utf8[3 * sizeof internal + 1];
        Latin2ToInternalN(one, internal, sizeof internal);
        InternalToUtf8N(internal, utf8, sizeof utf8);
        size_t n = strlen(utf8);
        if (out + n >= bufferSize)
            break;
        memcpy(query + out, utf8, n);
        out += n;
    }
    query[out] = 0;
    free(source);
}

char *PrepareQuery(const char *query, QueryTreatment treatment)
{
    size_t len = strlen(query);
    // This size is the bufferSize ConvertQueryToUtf8 fills up to.
    size_t size = 4 * len + 1;
    char *work = (char *)malloc(size);
    if (!work)
        return nullptr;
    memcpy(work, query, len + 1);
    switch (treatment) {
    case QueryStripArticles:
        StripArticles(work);
        break;
    case QueryToAscii:
        TransliterateToAscii(work);
        break;
    case QueryToUtf8:
        ConvertQueryToUtf8(work, size);
        break;
    case QueryAsTyped:
        break;
    }
    return work;
}
