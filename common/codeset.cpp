/*
 * Converts text among CWI, ISO-8859-2, CP852 and UTF-8 for the letters of the 22-row table, holds
 * the shared output code set and its detection, and offers small UTF-8 helpers. ConvertCodeSet
 * does the work: it is called once without a destination to learn the size needed, then again with
 * a buffer. ConvertToNewText makes exactly that pair of calls, and the Latin-2 helpers wrap it
 * with OutputCodeSet. Those helpers therefore depend on whether DetectTerminalCodeSet has already
 * replaced the initial ISO-8859-2. Bytes below 0x80 pass unchanged; other bytes are mapped through
 * the table row matched by their byte or their UTF-8 pair.
 */
#include "common/codeset.h"

#include <cstdlib>
#include <cstring>

const char *const CodeSetNames[8] = {
    "ismeretlen", "CWI", "ISO2", "852", "UTF8", "Ansel", "Auto", "nincs",
};

const char *CodeSetName(int codeSet)
{
    // The range check keeps the index inside the eight names.
    if (codeSet < 0 || codeSet > 7)
        return CodeSetNames[0];
    return CodeSetNames[codeSet];
}

int OutputCodeSet = CODESET_ISO2;
int CodeSetOverride = 0;
int TerminalDetected = 0;

// CWI, ISO-8859-2, CP852, UTF-8 (pair), ASCII fold.
const HungarianLetterRow HungarianLetterTable[22] = {
    {0xC4, 0x2D, 0x2D, {0x2D, 0x00}, 0x2D}, // horizontal line / hyphen
    {0x8F, 0xC1, 0xB5, {0xC3, 0x81}, 'A'},  // A acute
    {0xA0, 0xE1, 0xA0, {0xC3, 0xA1}, 'a'},
    {0x90, 0xC9, 0x90, {0xC3, 0x89}, 'E'},  // E acute
    {0x82, 0xE9, 0x82, {0xC3, 0xA9}, 'e'},
    {0x8D, 0xCD, 0xD6, {0xC3, 0x8D}, 'I'},  // I acute
    {0xA1, 0xED, 0xA1, {0xC3, 0xAD}, 'i'},
    {0x95, 0xD3, 0xE0, {0xC3, 0x93}, 'O'},  // O acute
    {0xA2, 0xF3, 0xA2, {0xC3, 0xB3}, 'o'},
    {0x99, 0xD6, 0x99, {0xC3, 0x96}, 'O'},  // O diaeresis
    {0x94, 0xF6, 0x94, {0xC3, 0xB6}, 'o'},
    {0xA7, 0xD5, 0x8A, {0xC5, 0x90}, 'O'},  // O double acute
    {0x93, 0xF5, 0x8B, {0xC5, 0x91}, 'o'},
    {0x97, 0xDA, 0xE9, {0xC3, 0x9A}, 'U'},  // U acute
    {0xA3, 0xFA, 0xA3, {0xC3, 0xBA}, 'u'},
    {0x9A, 0xDC, 0x9A, {0xC3, 0x9C}, 'U'},  // U diaeresis
    {0x81, 0xFC, 0x81, {0xC3, 0xBC}, 'u'},
    {0x98, 0xDB, 0xEB, {0xC5, 0xB0}, 'U'},  // U double acute
    {0x96, 0xFB, 0xFB, {0xC5, 0xB1}, 'u'},
    {0x84, 0xE4, 0x84, {0xC3, 0xA4}, 'a'},  // a diaeresis
    {0x83, 0xE2, 0x83, {0xC3, 0xA2}, 'a'},  // a circumflex
    {0x8C, 0xEE, 0x8C, {0xC3, 0xAE}, 'i'},  // i circumflex
};

// A null check is needed because getenv returns null for an unset variable. The match is by
// substring, so "hu_HU.UTF-8" gives true and "C" gives false.
static bool ContainsUtf8Marker(const char *value)
{
    return value && (strstr(value, ".UTF-8") || strstr(value, ".utf8"));
}

int DetectTerminalCodeSet()
{
    TerminalDetected = 1;
    // The override wins over the environment. A LC_CTYPE without a UTF-8 marker does not decide
    // the result: LANG is still consulted.
    if (CodeSetOverride != 0) {
        OutputCodeSet = CodeSetOverride;
    } else if (ContainsUtf8Marker(getenv("LC_CTYPE"))) {
        OutputCodeSet = CODESET_UTF8;
    } else {
        OutputCodeSet = ContainsUtf8Marker(getenv("LANG")) ? CODESET_UTF8 : CODESET_ISO2;
    }
    return OutputCodeSet;
}

// Byte of a row in a single-byte code set (1 to 3).
static unsigned char RowByte(const HungarianLetterRow &row, int codeSet)
{
    switch (codeSet) {
    case CODESET_CWI: return row.cwi;
    case CODESET_ISO2: return row.iso2;
    // CP852 is the fallback for any other number, so callers must pass only 1 to 3.
    default: return row.cp852;
    }
}

// First row whose byte in the single-byte code set is b, or -1.
static int FindRowByByte(unsigned char b, int codeSet)
{
    for (int i = 0; i < 22; ++i)
        if (RowByte(HungarianLetterTable[i], codeSet) == b)
            return i;
    return -1;
}

static int FindRowByUtf8(unsigned char lead, unsigned char next)
{
    for (int i = 0; i < 22; ++i)
        if (HungarianLetterTable[i].utf8[0] == lead && HungarianLetterTable[i].utf8[1] == next)
            return i;
    return -1;
}

static bool ValidCodeSet(int cs)
{
    // Only 1 to 4 are convertible; unknown, ANSEL, auto and none all give 0.
    return cs >= CODESET_CWI && cs <= CODESET_UTF8;
}

int ConvertCodeSet(const char *source, char *dest, size_t size, int from, int to, int flags)
{
    if (!ValidCodeSet(from) || !ValidCodeSet(to)) {
        if (dest && size > 0)
            dest[0] = '\0';
        return 0;
    }
    if (!source)
        source = "";
    // For the size query, each byte may become a UTF-8 pair, so 2*len+1 is the worst case;
    // otherwise the output is never longer than the input. For example, a one-byte ISO-8859-2 ő
    // asked for as UTF-8 returns 3.
    if (!dest) {
        size_t len = strlen(source);
        if (from != to && to == CODESET_UTF8)
            return (int)(2 * len + 1);
        return (int)(len + 1);
    }
    if (size == 0)
        return 0;
    // A same-code-set copy returns the bytes copied, not characters: a UTF-8 é gives 2.
    if (from == to)
        return (int)CopyTextBounded(dest, size, source);

    const unsigned char *s = (const unsigned char *)source;
    size_t used = 0;  // bytes written
    int written = 0;  // characters written
    const bool fold = (flags & CONVERT_ASCII_FOLD) != 0;
    const bool mark = (flags & CONVERT_MARK_UNKNOWN) != 0;

    // Writes one or two bytes when the room allows; false ends the conversion.
    auto put = [&](unsigned char a, unsigned char b, bool pair) -> bool {
        size_t need = pair ? 2 : 1;
        // One byte is always kept free for the terminator, and a pair is never split. With size 3
        // and used 1, a pair (need 2) is refused.
        if (size - used <= need)
            return false;
        dest[used++] = (char)a;
        if (pair)
            dest[used++] = (char)b;
        ++written;
        return true;
    };
    // Without the mark flag, an unconvertible character is dropped silently and the conversion
    // goes on.
    auto unconvertible = [&]() -> bool { return mark ? put('?', 0, false) : true; };

    while (*s) {
        unsigned char c = *s;
        if (c < 0x80) {
            if (!put(c, 0, false))
                break;
            ++s;
            continue;
        }
        if (from != CODESET_UTF8) {
            int row = FindRowByByte(c, from);
            ++s;
            bool ok;
            if (row < 0) {
                ok = unconvertible();
            } else if (to == CODESET_UTF8 && !fold) {
                const HungarianLetterRow &r = HungarianLetterTable[row];
                // Row 0's UTF-8 is a single hyphen (utf8[1] is 0), so it is written as one byte.
                ok = r.utf8[1] ? put(r.utf8[0], r.utf8[1], true) : put(r.utf8[0], 0, false);
            } else if (to == CODESET_UTF8) {
                ok = put(HungarianLetterTable[row].ascii, 0, false);
            } else {
                // Example: CWI 0x8F finds row 1, whose ISO-8859-2 byte is 0xC1.
                ok = put(RowByte(HungarianLetterTable[row], to), 0, false);
            }
            if (!ok)
                break;
            continue;
        }
        // UTF-8 source: to is 1 to 3 here.
        int len = Utf8CharLength((const char *)s);
        if (len == 0)
            break; // a byte that cannot begin a character ends the text
        bool ok;
        if (len == 2) {
            int row = FindRowByUtf8(s[0], s[1]);
            // A two-byte character outside the table is copied as its pair even into a single-byte
            // code set.
            ok = row >= 0 ? put(RowByte(HungarianLetterTable[row], to), 0, false) : put(s[0], s[1], true);
            s += 2;
        } else if (len > 2) {
            // Three- and four-byte characters never match a row.
            ok = unconvertible();
            s += len;
        } else {
            // Incomplete sequence: skipped, never past the terminator.
            int skip = -len;
            for (int i = 0; i < skip && *s; ++i)
                ++s;
            ok = unconvertible();
        }
        if (!ok)
            break;
    }
    // The terminator always fits because put never fills the last byte.
    dest[used] = '\0';
    return written;
}

char *ConvertToNewText(const char *text, int from, int to, int flags)
{
    int size = ConvertCodeSet(text, nullptr, 0, from, to, flags);
    // A size of 0 or less comes only from invalid code sets.
    if (size <= 0)
        return nullptr;
    char *out = (char *)malloc((size_t)size);
    if (!out)
        return nullptr;
    ConvertCodeSet(text, out, (size_t)size, from, to, flags);
    return out;
}

char *Latin2ToOutputText(const char *text)
{
    // When OutputCodeSet is ANSEL, the conversion is invalid and the result is nullptr.
    return ConvertToNewText(text, CODESET_ISO2, OutputCodeSet, 0);
}

char *OutputToLatin2Text(const char *text)
{
    return ConvertToNewText(text, OutputCodeSet, CODESET_ISO2, 0);
}

void OutputToLatin2InPlace(char *text)
{
    if (!text)
        return;
    char *converted = OutputToLatin2Text(text);
    if (!converted)
        return;
    // The bound of the original length keeps the copy inside the caller's buffer.
    CopyTextBounded(text, strlen(text) + 1, converted);
    free(converted);
}

int Utf8CharLength(const char *text)
{
    const unsigned char *s = (const unsigned char *)text;
    unsigned char c = s[0];
    if (c == 0)
        return 0;
    if (c < 0x80)
        return 1;
    int len;
    if (c >= 0xC0 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3;
    else if (c >= 0xF0 && c <= 0xF7)
        len = 4;
    else
        return 0;
    // Example: C3 A9 gives 2. C3 followed by 'A' fails at i=1 and gives -(1+1) = -2. A lead byte
    // from 0x80 to 0xBF or from 0xF8 up gives 0.
    for (int i = 1; i < len; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return -((len - i) + 1);
    return len;
}

size_t Utf8CharCount(const char *text)
{
    const unsigned char *s = (const unsigned char *)text;
    size_t count = 0;
    while (*s) {
        if (*s < 0x80) {
            ++s;
        } else {
            // A run of high bytes counts as one, so "éé" written as C3 A9 C3 A9 counts 1.
            while (*s >= 0x80)
                ++s;
        }
        ++count;
    }
    return count;
}

size_t CopyTextBounded(char *dest, size_t size, const char *source)
{
    if (size == 0)
        return 0;
    size_t n = 0;
    while (n + 1 < size && source[n]) {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = '\0';
    return n;
}

const char *Utf8NextChar(const char *text)
{
    int len = Utf8CharLength(text);
    // An incomplete sequence is stepped over by its absolute length. At the terminator or at a
    // byte that cannot begin a character, the length is 0 and the pointer comes back unchanged.
    if (len < 0)
        len = -len;
    for (int i = 0; i < len && *text; ++i)
        ++text;
    return text;
}

int32_t Utf8TakeChar(const char **text)
{
    int len = Utf8CharLength(*text);
    if (len == 0)
        return 0;
    if (len < 0)
        return -1;
    uint32_t value = 0;
    // The value follows memory order, so its numeric form depends on byte order: on a
    // little-endian machine C3 A9 reads as 0xA9C3.
    memcpy(&value, *text, (size_t)len);
    *text += len;
    return (int32_t)value;
}
