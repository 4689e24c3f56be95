// SortCode <-> Unicode, program text and CWI.
#include "common/sortcode.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Reads the code at p and moves p behind it; -1 at the end of the text (the
// terminator, or an escape followed by the terminator).  `left` counts the
// input bytes still allowed; a code that does not fit in it ends the text.
inline int TakeCode(const unsigned char *&p, long &left)
{
    if (left <= 0 || *p == 0)
        return -1;
    if (*p != SORTCODE_ESCAPE) {
        --left;
        return *p++;
    }
    if (left < 2 || p[1] == 0)
        return -1;
    // The escape byte and the byte after it form one code of 256 + that byte; escape followed by
    // 0x10 gives 272.
    int c = 256 + p[1];
    p += 2;
    left -= 2;
    return c;
}

// A length of -1 is the whole text; it is resolved before any other length
// rule.  Other negative lengths are empty.
inline long ByteLimit(const char *text, int limit)
{
    if (limit == -1)
        return static_cast<long>(std::strlen(text));
    return limit < 0 ? 0 : limit;
}

template <typename Wide>
long WideLength(const Wide *w)
{
    long n = 0;
    while (w[n] != 0)
        ++n;
    return n;
}

template <typename Wide>
long WideLimit(const Wide *w, int limit)
{
    if (limit == -1)
        return WideLength(w);
    return limit < 0 ? 0 : limit;
}

template <typename Wide>
inline uint32_t WideValue(Wide w)
{
    // Converts a unit to its code value; for two-byte units only the low 16 bits are kept.
    return static_cast<uint32_t>(w) & (sizeof(Wide) == 2 ? 0xFFFFu : 0xFFFFFFFFu);
}

// CONV_NO_PRIVATE brings in CONV_ALL_LF, and CONV_ALL_LF brings in CONV_LINE_BREAK_LF and
// CONV_KEEP_LINE_BREAKS.
unsigned WidenOptions(unsigned o)
{
    if (o & CONV_NO_PRIVATE)
        o |= CONV_ALL_LF;
    if (o & CONV_ALL_LF)
        o |= CONV_LINE_BREAK_LF | CONV_KEEP_LINE_BREAKS;
    return o;
}

// Decodes internal codes into wide characters with room kept for the terminator. It returns the
// number written without the terminator, and out is terminated whenever anything is done.
template <typename Wide>
int InternalToWideT(Wide *out, int size, const char *text, int limit, unsigned options)
{
    if (!out || !text || size <= 0)
        return 0;
    options = WidenOptions(options);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    long left = ByteLimit(text, limit);
    const int room = size - 1;   // characters before the terminator
    int n = 0;
    uint32_t last = 0;
    while (n < room) {
        int c = TakeCode(p, left);
        if (c < 0)
            break;
        uint32_t v = 0;
        if (options & CONV_ALL_LF) {
            if (c == SC_LINE_BREAK)
                v = 0x0005;
            else if (c == SC_STORED_LF)
                v = 0x000A;
        }
        // Codes 0x04-0x21 other than the five listed fall through to the alphabet lookup.
        if ((options & CONV_PLAIN_CONTROLS) && c >= 0x04 && c <= 0x21) {
            switch (c) {
            case 0x04: v = 0x000C; break;
            case 0x05: v = 0x0005; break;
            case 0x09: v = 0x0009; break;
            case 0x1F: v = 0x000A; break;
            case 0x21: v = 0x0020; break;
            default: break;
            }
        }
        if ((options & CONV_LINE_BREAK_LF) && c == SC_LINE_BREAK) {
            // Without CONV_KEEP_LINE_BREAKS, a line break right after an LF adds nothing, so a
            // stored LF followed by a break yields one LF.
            if (!(options & CONV_KEEP_LINE_BREAKS) && last == 0x000A)
                continue;
            v = 0x000A;
        } else if (v == 0) {
            v = MasterAlphabet[c];
        }
        if ((options & CONV_PLACEHOLDER_LF) && v == 0xF0A7)
            v = 0x000A;
        // A CR goes before an LF only when two slots remain; with one slot left the LF is written
        // alone.
        if ((options & CONV_CRLF) && v == 0x000A && room - n >= 2) {
            out[n++] = static_cast<Wide>(0x000D);
        }
        if ((options & CONV_NO_PRIVATE) && v > 0xF000)
            continue;
        // A code with no character becomes a space, so a 0 never ends the output early.
        if (v == 0)
            v = 0x0020;
        out[n++] = static_cast<Wide>(v);
        last = v;
    }
    out[n] = 0;
    return n;
}

// Encodes wide characters as internal codes and returns the bytes written. A code of 256 or more
// is written as the escape plus its low byte, and the pair is never split: when only one byte is
// left, conversion stops.
template <typename Wide>
int WideToInternalT(char *out, int size, const Wide *wide, int limit, unsigned options)
{
    if (!out || !wide || size <= 0)
        return 0;
    long left = WideLimit(wide, limit);
    const int room = size - 1;
    int n = 0;
    long i = 0;
    while (i < left) {
        uint32_t ch = WideValue(wide[i]);
        if (ch == 0)
            break;
        ++i;
        if ((options & CONV_CRLF) && ch == 0x000D) {
            // The character after the CR takes its place; a CR that ends the
            // text or the given length ends the conversion.
            if (i >= left || wide[i] == 0)
                break;
            ch = WideValue(wide[i]);
            ++i;
        }
        int code = UcsCharToInternal(ch);
        if ((options & CONV_LF_TO_STORED) && ch == 0x000A)
            code = SC_STORED_LF;
        if ((options & CONV_PLACEHOLDER_LF) && ch == 0xF0A7)
            code = SC_RAW_LF;
        // Characters without an internal code are dropped.
        if (code == 0)
            continue;
        if (code >= 256) {
            if (room - n < 2)
                break;
            out[n++] = static_cast<char>(SORTCODE_ESCAPE);
            out[n++] = static_cast<char>(code & 0xFF);
        } else {
            if (room - n < 1)
                break;
            out[n++] = static_cast<char>(code);
        }
    }
    out[n] = 0;
    return n;
}

// Characters below 0x80 pass through; others are looked up in CwiTable, and characters it lacks
// become '.'.
inline unsigned char CwiByteOf(uint32_t ch)
{
    if (ch < 0x80)
        return static_cast<unsigned char>(ch);
    for (const CwiPair &p : CwiTable)
        if (p.ch == ch)
            return p.byte;
    return '.';
}

// Unicode character of a CWI byte, or 0 when CWI lacks the byte.
inline uint32_t CwiCharOf(unsigned char b)
{
    if (b < 0x80)
        return b;
    for (const CwiPair &p : CwiTable)
        if (p.byte == b)
            return p.ch;
    return 0;
}

template <typename Wide>
int WideToCwiT(char *out, int size, const Wide *wide, int count)
{
    if (!wide)
        return 0;
    const bool whole = count == -1;
    // A count of -1 takes the whole text with its terminator. With a null out and a size of 0,
    // that total is returned as the size needed.
    long total = whole ? WideLength(wide) + 1 : (count < 0 ? 0 : count);
    if (!out)
        return size == 0 ? static_cast<int>(total) : 0;
    if (size <= 0)
        return 0;
    long n = total < size ? total : size;
    long i = 0;
    for (; i < n; ++i) {
        uint32_t ch = WideValue(wide[i]);
        out[i] = static_cast<char>(CwiByteOf(ch));
        if (ch == 0) {   // never read behind the terminator
            ++i;
            break;
        }
    }
    // With size 3, "abcd" gives "ab" plus the terminator and returns 3; a whole text that fits
    // returns its length + 1.
    if (whole && i > 0 && out[i - 1] != 0)
        out[i - 1] = 0;  // cut short: still terminated
    return static_cast<int>(i);
}

template <typename Wide>
int CwiToWideT(Wide *out, int size, const char *text, int count, unsigned options)
{
    if (!text)
        return 0;
    long total = ByteLimit(text, count);
    // The size query is in bytes, not units: "abc" needs (3 + 1) * sizeof(Wide).
    if (!out)
        return size == 0 ? static_cast<int>((total + 1) * static_cast<long>(sizeof(Wide))) : 0;
    if (size <= 0)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const int room = size - 1;
    int n = 0;
    int skipped = 0;
    for (long i = 0; i < total && p[i] != 0 && n < room; ++i) {
        uint32_t ch = CwiCharOf(p[i]);
        // A byte with no character is kept as its own value with CWI_KEEP_UNKNOWN, skipped with
        // CWI_SKIP_UNKNOWN, and otherwise ends the conversion.
        if (ch == 0) {
            if (options & CWI_KEEP_UNKNOWN) {
                ch = p[i];
            } else if (options & CWI_SKIP_UNKNOWN) {
                ++skipped;
                continue;
            } else {
                break;
            }
        }
        out[n++] = static_cast<Wide>(ch);
    }
    out[n] = 0;
    // With CWI_SKIP_UNKNOWN alone, the return is the count of skipped bytes, not of characters
    // written.
    return (options & CWI_SKIP_UNKNOWN) && !(options & CWI_KEEP_UNKNOWN) ? skipped : n;
}

} // namespace

uint32_t InternalCharToUcs(int code)
{
    if (code < 0 || code >= SORTCODE_COUNT)
        return 0;
    return MasterAlphabet[code];
}

// Entries are grouped by ch >> 4, and start[b] to start[b + 1] bounds group b, so 0x00E9 is
// searched only in group 0x00E. The result is 0 for characters above 0xFFFF or without an entry.
int UcsCharToInternal(uint32_t ch)
{
    if (ch == 0 || ch > 0xFFFF)
        return 0;
    const zx_detail::ReverseLookup &r = zx_detail::kReverseLookup;
    unsigned b = (ch >> 4) & 0xFFF;
    for (unsigned i = r.start[b]; i < r.start[b + 1]; ++i)
        if (r.entries[i].ch == ch)
            return r.entries[i].code;
    return 0;
}

// The byte is PROGRAM_TEXT_FIRST plus the table index of ch; the result is 0 when the table lacks
// ch.
unsigned char UcsCharToLatin2(uint32_t ch)
{
    if (ch < PROGRAM_TEXT_FIRST)
        return static_cast<unsigned char>(ch);
    for (int i = 0; i < PROGRAM_TEXT_ENTRIES; ++i)
        if (ProgramTextTable[i] == ch)
            return static_cast<unsigned char>(PROGRAM_TEXT_FIRST + i);
    return 0;
}

uint32_t Latin2CharToUcs(unsigned char byte)
{
    return byte < PROGRAM_TEXT_FIRST ? byte : ProgramTextTable[byte - PROGRAM_TEXT_FIRST];
}

// Reads sequences of one to three bytes; C3 A9 gives 0xE9. Continuation bytes are checked only for
// not being the terminator. On -1, *next stays at text.
int Utf8DecodeChar(const char *text, const char **next)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (next)
        *next = text;
    unsigned b0 = p[0];
    if (b0 == 0)
        return -1;
    if (b0 < 0x80) {
        if (next)
            *next = text + 1;
        return static_cast<int>(b0);
    }
    if (b0 >= 0xE0) {
        if (p[1] == 0 || p[2] == 0)
            return -1;
        if (next)
            *next = text + 3;
        return static_cast<int>(((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    }
    if (b0 >= 0xC0) {
        if (p[1] == 0)
            return -1;
        if (next)
            *next = text + 2;
        return static_cast<int>(((b0 & 0x1F) << 6) | (p[1] & 0x3Fu));
    }
    return -1;
}

// Writes up to three bytes and a terminator, so out needs four bytes; 0x20AC gives E2 82 AC.
int Utf8EncodeChar(uint32_t ch, char *out)
{
    if (ch >= 0xFFFF || !out)
        return -1;
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    int n;
    if (ch < 0x80) {
        o[0] = static_cast<unsigned char>(ch);
        n = 1;
    } else if (ch < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (ch >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        n = 2;
    } else {
        o[0] = static_cast<unsigned char>(0xE0 | (ch >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        n = 3;
    }
    o[n] = 0;
    return n;
}

int InternalToUcs4(wchar_t *out, int size, const char *text, int limit, unsigned options)
{
    return InternalToWideT(out, size, text, limit, options);
}

int InternalToUcs2(char16_t *out, int size, const char *text, int limit, unsigned options)
{
    return InternalToWideT(out, size, text, limit, options);
}

int InternalToWideChars(wchar_t *out, int size, const char *text, int limit, unsigned options)
{
    return InternalToUcs4(out, size, text, limit, options);
}

int InternalToUcs2Chars(char16_t *out, int size, const char *text, int limit, unsigned options)
{
    return InternalToUcs2(out, size, text, limit, options);
}

int InternalToWideAll(wchar_t *out, int size, const char *text)
{
    return InternalToUcs4(out, size, text, -1, 0);
}

// Null also when nothing was converted, as for empty text.
wchar_t *InternalToWideOrNull(wchar_t *out, int size, const char *text)
{
    return InternalToWideAll(out, size, text) ? out : nullptr;
}

int Ucs4ToInternal(char *out, int size, const wchar_t *wide, int limit, unsigned options)
{
    return WideToInternalT(out, size, wide, limit, options);
}

int Ucs2ToInternal(char *out, int size, const char16_t *wide, int limit, unsigned options)
{
    return WideToInternalT(out, size, wide, limit, options);
}

int Ucs4ToInternalAll(char *out, int size, const wchar_t *wide)
{
    return Ucs4ToInternal(out, size, wide, -1, 0);
}

char *Ucs4ToInternalOrNull(char *out, int size, const wchar_t *wide)
{
    return Ucs4ToInternalAll(out, size, wide) ? out : nullptr;
}

int Latin2ToUcs4(wchar_t *out, int size, const char *text, int length)
{
    if (!out || size <= 0)
        return 0;
    long len = text ? ByteLimit(text, length) : 0;
    // The output is emptied when the length resolves to 0 or there is room only for the
    // terminator.
    if (len < 1 || size < 2) {
        out[0] = 0;
        return 0;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    for (long i = 0; i < len && p[i] != 0 && n < size - 1; ++i)
        out[n++] = static_cast<wchar_t>(Latin2CharToUcs(p[i]));
    out[n] = 0;
    return n;
}

int Latin2ToUcs4All(wchar_t *out, int size, const char *text)
{
    return Latin2ToUcs4(out, size, text, -1);
}

int Ucs4ToLatin2(char *out, int size, const wchar_t *wide, int length)
{
    if (!out || size <= 0)
        return 0;
    long len = wide ? WideLimit(wide, length) : 0;
    int n = 0;
    for (long i = 0; i < len && wide[i] != 0 && n < size - 1; ++i) {
        unsigned char b = UcsCharToLatin2(WideValue(wide[i]));
        // Characters without a program-text byte are dropped.
        if (b)
            out[n++] = static_cast<char>(b);
    }
    out[n] = 0;
    return n;
}

int Ucs4ToLatin2All(char *out, int size, const wchar_t *wide)
{
    return Ucs4ToLatin2(out, size, wide, -1);
}

int Ucs4ToCwi(char *out, int size, const wchar_t *wide, int count)
{
    return WideToCwiT(out, size, wide, count);
}

int Ucs2ToCwi(char *out, int size, const char16_t *wide, int count)
{
    return WideToCwiT(out, size, wide, count);
}

int Ucs4ToCwiAll(char *out, int size, const wchar_t *wide)
{
    return Ucs4ToCwi(out, size, wide, -1);
}

int CwiToUcs2(char16_t *out, int size, const char *text, int count, unsigned options)
{
    return CwiToWideT(out, size, text, count, options);
}

int CwiToUcs4(wchar_t *out, int size, const char *text, int count, unsigned options)
{
    return CwiToWideT(out, size, text, count, options);
}

int CwiToUcs4All(wchar_t *out, int size, const char *text)
{
    return CwiToUcs4(out, size, text, -1, 0);
}

wchar_t *CwiToUcs4OrNull(wchar_t *out, int size, const char *text)
{
    if (!out)
        return nullptr;
    return CwiToUcs4All(out, size, text) ? out : nullptr;
}

int InternalToCwi(char *out, int size, const char *text)
{
    if (!out || !text || size <= 0)
        return 0;
    // The wide buffer has size units, so at most size - 1 characters pass, and the whole-text CWI
    // step then fits them with the terminator. The return includes the terminator.
    wchar_t *wide = static_cast<wchar_t *>(std::malloc(static_cast<size_t>(size) * sizeof(wchar_t)));
    if (!wide)
        return 0;
    InternalToUcs4(wide, size, text, -1, 0);
    int n = Ucs4ToCwiAll(out, size, wide);
    std::free(wide);
    return n;
}
