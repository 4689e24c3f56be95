/*
 * Edits, searches and formats text in an internal code where byte 0x03 and the byte after it form
 * one character, valued second byte × 256 + 3, and any other nonzero byte is a character of its
 * own. A zero byte ends the text, and so does an escape followed directly by zero. CharAt is the
 * one decoder shared by the removal, search, skip and bounded-copy walks, so they agree on where
 * characters start and end. Range tests compare whole values only when a bound is itself a
 * two-byte value, and otherwise compare the low byte alone. ApplyPictureMask lays source
 * characters into the placeholder slots of a mask, converts the mask's other characters into the
 * internal code, and appends any source that is left over.
 */
#include "common/internal_text.h"

#include "common/marcconv.h"

#include <cstring>

// A mask byte equal to one of these takes one source character; every other mask byte is written
// as itself.
const char *PictureMaskPlaceholders = "ABX90";

namespace {

typedef const unsigned char *Bytes;

// Length of the character at p (0 at the end of the text) and its value.
inline int CharAt(Bytes p, uint32_t *value)
{
    if (p[0] == 0)
        return 0;
    if (p[0] == 0x03) {
        if (p[1] == 0)
            return 0; // an escape cut short by the terminator ends the text
        *value = (uint32_t)p[1] * 256 + 3;
        return 2;
    }
    *value = p[0];
    return 1;
}

// Position of the terminator as the walks see it.
inline Bytes EndOf(Bytes p)
{
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0)
        p += n;
    // After an escape cut short, p is on the 0x03, so the terminator is the next byte.
    return *p ? p + 1 : p;
}

inline bool IsTwoByteValue(uint32_t v)
{
    return (v & 0xFF) == 3;
}

// The value a character is compared with against a range.
inline uint32_t RangeValue(uint32_t v, bool twoByteBounds)
{
    // Without two-byte bounds, the value 0x4103 compares as 0x03.
    return twoByteBounds ? v : (v & 0xFF);
}

bool ValueInSet(Bytes set, uint32_t v)
{
    return InternalFindChar((const char *)set, v) != nullptr;
}

bool IsPlaceholder(unsigned char c)
{
    // Without the c test, strchr would match the terminator of the list for a zero byte.
    return c && strchr(PictureMaskPlaceholders, c) != nullptr;
}

// Copies whole characters of source, at most limit characters and at most
// room bytes; terminates.  Returns the bytes copied.
int CopyBounded(char *out, Bytes source, int limit, int room)
{
    int used = 0;
    int chars = 0;
    uint32_t v;
    int n;
    // The limit counts characters and the room counts bytes; a two-byte character that would pass
    // the room is left out whole.
    while (chars < limit && (n = CharAt(source, &v)) > 0 && used + n <= room) {
        memcpy(out + used, source, (size_t)n);
        used += n;
        source += n;
        ++chars;
    }
    out[used] = '\0';
    return used;
}

// Writes all digits of v but the last and returns the position behind them.
char *WriteDecimalDigits(char *out, uint32_t v)
{
    if (v >= 10) {
        out = WriteDecimalDigits(out, v / 10);
        *out++ = (char)('0' + (v / 10) % 10);
    }
    return out;
}

} // namespace

int InternalRemoveRange(char *text, uint16_t lo, uint16_t hi)
{
    const bool twoByte = IsTwoByteValue(lo) || IsTwoByteValue(hi);
    Bytes p = (Bytes)text;
    char *w = text;
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0) {
        // One unsigned 16-bit subtraction tests both bounds. With lo 0x41 and hi 0x5A, the value
        // 0x40 gives d = 0xFFFF, which is above 0x19, so the character is kept. The write position
        // never passes the read position, so the text is compacted in place.
        uint16_t d = (uint16_t)(RangeValue(v, twoByte) - lo);
        if (d > (uint16_t)(hi - lo)) {
            memmove(w, p, (size_t)n);
            w += n;
        }
        p += n;
    }
    *w = '\0';
    return (int)(w - text);
}

int InternalRemoveSet(char *text, const char *set)
{
    Bytes p = (Bytes)text;
    char *w = text;
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0) {
        if (!ValueInSet((Bytes)set, v)) {
            memmove(w, p, (size_t)n);
            w += n;
        }
        p += n;
    }
    *w = '\0';
    return (int)(w - text);
}

const char *InternalSkipChars(const char *text, int count)
{
    Bytes p = (Bytes)text;
    uint32_t v;
    for (int i = 0; i < count; ++i) {
        int n = CharAt(p, &v);
        if (n == 0)
            return (const char *)EndOf(p);
        p += n;
    }
    return (const char *)p;
}

const char *InternalTrailingStart(const char *text, const char *set)
{
    // Forward walk that remembers where the current run of set characters
    // began; the first character never belongs to it.
    Bytes p = (Bytes)text;
    Bytes run = nullptr;
    uint32_t v;
    int n;
    bool first = true;
    while ((n = CharAt(p, &v)) > 0) {
        if (!first && ValueInSet((Bytes)set, v)) {
            if (!run)
                run = p;
        } else {
            run = nullptr;
        }
        first = false;
        p += n;
    }
    // With no trailing run, the result is the end, so the caller's tail is empty.
    return (const char *)(run ? run : EndOf(p));
}

int InternalCaseCompareN(const char *a, const char *b, size_t limit)
{
    Bytes x = (Bytes)a;
    Bytes y = (Bytes)b;
    for (size_t i = 0; i < limit; ++i) {
        unsigned char ca = x[i], cb = y[i];
        if (ca == cb) {
            if (ca == 0)
                return 0;
            continue;
        }
        // Bytes above 83 that differ only in the lowest bit count as equal, so 84 matches 85.
        if (ca > 83 && (ca ^ cb) == 1)
            continue;
        return (int)ca - (int)cb;
    }
    return 0;
}

int InternalCaseCompare(const char *a, const char *b)
{
    return InternalCaseCompareN(a, b, 65534);
}

const char *InternalFindInRange(const char *text, uint32_t lo, uint32_t hi)
{
    const bool twoByte = IsTwoByteValue(lo) || IsTwoByteValue(hi);
    Bytes p = (Bytes)text;
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0) {
        // The same wraparound trick in 32 bits: a value below lo wraps above hi − lo.
        if (RangeValue(v, twoByte) - lo <= hi - lo)
            return (const char *)p;
        p += n;
    }
    return nullptr;
}

const char *InternalFindChar(const char *text, uint32_t value)
{
    Bytes p = (Bytes)text;
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0) {
        if (v == value)
            return (const char *)p;
        p += n;
    }
    return nullptr;
}

const char *InternalFindSetMember(const char *text, const char *set, int mode)
{
    Bytes p = (Bytes)text;
    uint32_t v;
    int n;
    while ((n = CharAt(p, &v)) > 0) {
        // Mode 0 finds the first character in the set; any other mode finds the first character
        // not in the set.
        if (ValueInSet((Bytes)set, v) == (mode == 0))
            return (const char *)p;
        p += n;
    }
    return nullptr;
}

void InternalCopyN(char *out, const char *source, int limit)
{
    Bytes s = (Bytes)source;
    int chars = 0;
    while (chars < limit && *s) {
        // Here any byte below 4 takes the next byte with it as one character.
        if (*s < 4) {
            if (!s[1])
                break; // a lead byte cut short by the terminator ends the text
            *out++ = (char)*s++;
        }
        *out++ = (char)*s++;
        ++chars;
    }
    *out = '\0';
}

char *IntToText(int32_t v, char *buf)
{
    char *p = buf;
    uint32_t magnitude = (uint32_t)v;
    if (v < 0) {
        *p++ = '-';
        // Negating in unsigned arithmetic keeps INT32_MIN whole: 0x80000000 stays 0x80000000.
        magnitude = 0u - magnitude;
    }
    p = WriteDecimalDigits(p, magnitude);
    *p++ = (char)('0' + magnitude % 10);
    *p = '\0';
    return buf;
}

int InsertMaskLiterals(char *text, const char *mask, char *end)
{
    // end is the last byte that may be written; literals shift the rest of the text toward it.
    if (!mask || !*mask || !*text || text > end) {
        if (text <= end + 1)
            *text = '\0';
        return 0;
    }
    char *pos = text;
    int used = 0;
    for (Bytes m = (Bytes)mask; *m; ++m) {
        ++used;
        if (IsPlaceholder(*m)) {
            // Pass over the current character; a two-byte one only when
            // both of its bytes lie within the buffer.
            pos += (*pos == 0x03 && pos < end && pos[1]) ? 2 : 1;
        } else {
            // Bytes from pos to end − 1 move up one place, so the byte at end is lost.
            memmove(pos + 1, pos, (size_t)(end - pos));
            *pos++ = (char)*m;
        }
        if (pos > end) {
            // The result is closed just past end, and the count is the mask bytes used so far.
            end[1] = '\0';
            return used;
        }
        // The walk stops when the text runs out or the mask ends; the return value is the number
        // of mask bytes consumed.
        if (*pos == 0 || (*pos == 0x03 && pos[1] == 0) || !m[1])
            break;
    }
    *pos = '\0';
    return used;
}

int ApplyPictureMask(const char *source, const char *mask, char *out, int skip, int size)
{
    Bytes src = (Bytes)source;
    // The first skip output positions are dropped, whether they would hold a source character or a
    // literal.
    int k = skip > 0 ? skip : 0;
    if (size < 0)
        size = 0;
    if (!mask || !*mask || size < 2) {
        if (!src || !*src) {
            *out = '\0';
            return 0;
        }
        Bytes from = (Bytes)InternalSkipChars(source, k);
        // This path returns 0 rather than the number of bytes copied.
        CopyBounded(out, from, size, size);
        return 0;
    }
    if (!src)
        src = (Bytes) "";
    int s = size;    // bytes the result may still hold
    int written = 0; // bytes written by the mask part
    uint32_t v;
    for (Bytes m = (Bytes)mask; *m && s > 1; ++m) {
        if (IsPlaceholder(*m)) {
            int n = CharAt(src, &v);
            if (n > 0) {
                if (k > 0) {
                    --k;
                } else {
                    memcpy(out + written, src, (size_t)n);
                    written += n;
                    s -= n;
                }
                src += n;
            } else if (k > 0) {
                --k;
            } else {
                // A placeholder with no source character left becomes a space, so the mask's
                // layout is kept.
                out[written++] = ' ';
                --s;
            }
            continue;
        }
        if (k > 0) {
            --k;
            continue;
        }
        unsigned char c = *m;
        if (c > 200)
            c = (unsigned char)(c + 0x60);
        int code = Latin2CharToInternal(c);
        if (code == 0)
            continue; // no internal character: writing 0 would end the text here
        if (code > 255) {
            out[written++] = 0x03;
            out[written++] = (char)(code & 0xFF);
            s -= 2;
        } else {
            out[written++] = (char)code;
            --s;
        }
    }
    // Source left over after the mask goes on behind it, after any skip that remains. The return
    // value counts only the bytes written by the mask part.
    if (CharAt(src, &v) == 0) {
        out[written] = '\0';
        return written;
    }
    Bytes rest = (Bytes)InternalSkipChars((const char *)src, k);
    CopyBounded(out + written, rest, s, s);
    return written;
}
