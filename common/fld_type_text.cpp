// ValueText: the internal-code text of one stored value, and of lists.
#include "common/fld_type.h"

#include "common/datestr.h"
#include "common/internal_text.h"
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "common/recordid.h"
#include "common/sortcode.h"

#include <cstring>
#include <string>

namespace {

typedef const unsigned char *Bytes;

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

// Kinds of program-text bytes: the terminator, no code (left out), a plain
// byte, a second-plane code whose two bytes the cut sees as one character,
// and a code the cut would pair with what follows (put by the general way).
enum : unsigned char { kCodeEnd, kCodeNone, kCodePlain, kCodePair, kCodeOther };

// The internal code of each program-text byte, as Latin2StringToInternal
// writes it: no byte for a byte without a code, the escape and the low byte
// for a code of the second plane.
struct ProgramCodes {
    unsigned char bytes[256][2];
    unsigned char length[256];
    // 1: one byte of the internal code other than the escape, which a cut
    // never has to look at.
    unsigned char plain[256];
    // How a byte goes over: one of the kinds above.
    unsigned char kind[256];
    // The digit pairs and the minus sign in the internal code, and whether
    // each of them is plain, so that numbers can be written in it directly.
    char digitPairs[200];
    char minus;
    bool numbersPlain;
    // Whether the letters, the digits and the point of a link's text are.
    bool linksPlain;

    // Built once, apart from the lookups, which stay small enough to inline.
    [[gnu::noinline]] ProgramCodes()
    {
        for (unsigned b = 0; b < 256; ++b) {
            int code = b == 0 ? 0 : Latin2CharToInternal(static_cast<unsigned char>(b));
            bytes[b][0] = bytes[b][1] = 0;
            if (code == 0) {
                length[b] = 0;
            } else if (code >= 256) {
                bytes[b][0] = SORTCODE_ESCAPE;
                bytes[b][1] = static_cast<unsigned char>(code & 0xFF);
                length[b] = 2;
            } else {
                bytes[b][0] = static_cast<unsigned char>(code);
                length[b] = 1;
            }
            plain[b] = length[b] == 1 && bytes[b][0] != SORTCODE_ESCAPE;
            if (b == 0)
                kind[b] = kCodeEnd;
            else if (length[b] == 0)
                kind[b] = kCodeNone;
            else if (plain[b])
                kind[b] = kCodePlain;
            else if (length[b] == 2 && bytes[b][1] != 0)
                kind[b] = kCodePair;
            else
                kind[b] = kCodeOther;
        }
        numbersPlain = plain[static_cast<unsigned char>('-')];
        for (unsigned d = '0'; d <= '9'; ++d)
            numbersPlain = numbersPlain && plain[d];
        for (unsigned i = 0; i < sizeof digitPairs; ++i)
            digitPairs[i] = static_cast<char>(bytes[static_cast<unsigned char>(kDigitPairs[i])][0]);
        minus = static_cast<char>(bytes[static_cast<unsigned char>('-')][0]);
        linksPlain = numbersPlain && plain[static_cast<unsigned char>('.')];
        for (unsigned c = 'a'; c <= 'z'; ++c)
            linksPlain = linksPlain && plain[c];
    }
};

[[gnu::always_inline]] inline const ProgramCodes &Codes()
{
    static const ProgramCodes codes;
    return codes;
}

// Number of decimal digits of v.
inline unsigned DigitCount(uint64_t v)
{
    static const uint64_t kPowers[20] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};
    // From the bit length (log10(2) ~ 1233 / 4096), at most one short.  v | 1
    // has v's digit count, the powers of ten being even, and counts 0 as 1.
    uint64_t w = v | 1;
    unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(w));
    unsigned n = (bits * 1233) >> 12;
    return n + (w >= kPowers[n] ? 1 : 0);
}

// Decimal digits of v at p, two at a time from the end, from the table of
// digit pairs pairs; returns the position behind them.
template <class U> char *PutDigits(char *p, U v, const char *pairs)
{
    char *end = p + DigitCount(v);
    char *d = end;
    while (v >= 100) {
        unsigned pair = static_cast<unsigned>(v % 100);
        v /= 100;
        d -= 2;
        memcpy(d, pairs + 2 * pair, 2);
    }
    if (v >= 10)
        memcpy(d - 2, pairs + 2 * static_cast<unsigned>(v), 2);
    else
        d[-1] = pairs[2 * static_cast<unsigned>(v) + 1];
    return end;
}

char *PutDecimal(char *p, uint64_t v, const char *pairs = kDigitPairs)
{
    if (v <= UINT32_MAX)
        return PutDigits(p, static_cast<uint32_t>(v), pairs);
    return PutDigits(p, v, pairs);
}

int PutProgramText(const char *text, const char *mask, char *out, int size, const char *limit = nullptr);

// The text of a whole number into out.  Without a mask, when its widest
// text (a sign and 20 digits) fits and every character of it is plain, it
// is written in the internal code directly, as the conversion would.
int NumberText(int64_t v, bool isSigned, const char *mask, char *out, int size)
{
    bool negative = isSigned && v < 0;
    uint64_t magnitude = static_cast<uint64_t>(v);
    if (negative)
        magnitude = 0 - magnitude;
    const ProgramCodes &codes = Codes();
    if (!mask && size > 21 && codes.numbersPlain) {
        char *p = out;
        if (negative)
            *p++ = codes.minus;
        p = PutDecimal(p, magnitude, codes.digitPairs);
        *p = '\0';
        return static_cast<int>(p - out);
    }
    char buf[24];
    char *p = buf;
    if (negative)
        *p++ = '-';
    *PutDecimal(p, magnitude) = '\0';
    return PutProgramText(buf, mask, out, size);
}

void UnsignedText(uint64_t v, char *buf)
{
    *PutDecimal(buf, v) = '\0';
}

// Thousandths as units and hundredths, rounded half away from zero; the
// hundredths carry into the units and a negative value keeps its sign
// whenever the rounded value is not 0.
void ThousandthsText(int32_t v, char *buf)
{
    int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    int64_t hundredths = (magnitude + 5) / 10;
    unsigned rest = static_cast<unsigned>(hundredths % 100);
    char *p = buf;
    if (v < 0 && hundredths != 0)
        *p++ = '-';
    p = PutDecimal(p, static_cast<uint64_t>(hundredths / 100));
    if (rest != 0) {
        *p++ = ',';
        *p++ = static_cast<char>('0' + rest / 10);
        *p++ = static_cast<char>('0' + rest % 10);
    }
    *p = '\0';
}

// Copies the first whole characters of text (length len) that fit in size
// bytes with the terminator; returns the bytes kept.
int CutText(const char *text, size_t len, char *out, int size)
{
    // A text that fits whole is kept whole unless its last byte is 0x03,
    // which may start a character of two bytes: no character can start at
    // the last byte otherwise, so the one covering it ends with the text.
    if (len < static_cast<size_t>(size) && (len == 0 || static_cast<unsigned char>(text[len - 1]) != 0x03)) {
        memmove(out, text, len); // text may be out itself
        out[len] = '\0';
        return static_cast<int>(len);
    }
    size_t k = len < static_cast<size_t>(size) ? len : static_cast<size_t>(size);
    if (k == static_cast<size_t>(size))
        --k;
    // Characters are found from the start: 0x03 and the byte after it are
    // one character, whatever that byte is.  Without any 0x03 every byte is
    // a character of its own.
    size_t kept = 0;
    if (!memchr(text, 0x03, k))
        kept = k;
    while (kept < k) {
        size_t n = static_cast<unsigned char>(text[kept]) == 0x03 ? 2 : 1;
        if (kept + n > k)
            break;
        kept += n;
    }
    memmove(out, text, kept); // text may be out itself
    out[kept] = '\0';
    return static_cast<int>(kept);
}

// Writes text (internal code, len bytes) into out under the mask or cut to
// size.  Under a mask the text is read up to its NUL: terminated says
// whether one follows the len bytes, else they are masked from a copy.
int PutText(const char *text, size_t len, const char *mask, char *out, int size, bool terminated = true)
{
    if (mask) {
        if (terminated)
            return ApplyPictureMask(text, mask, out, 0, size - 1);
        std::string copy(text, len);
        return ApplyPictureMask(copy.c_str(), mask, out, 0, size - 1);
    }
    return CutText(text, len, out, size);
}

// "No limit" for the bytes of a value that its caller vouches for.
constexpr size_t kUnbounded = SIZE_MAX;

// Bytes of a value of kind type that its text reads: 0 for the kinds whose
// text reads nothing (and for texts, which end at their NUL).
size_t ScalarBytes(unsigned type)
{
    if (type & kFieldCoded) {
        unsigned high = (type >> 8) & 0xFF;
        return high == 0x21 ? 1 : high == 0x22 ? 2 : 0;
    }
    switch (type) {
    case 0x0101:
    case 0x0201:
        return 1;
    case 0x0302:
    case 0x0402:
        return 2;
    case 0x0504:
    case 0x0604:
    case 0x0704:
    case 0x0904:
        return 4;
    case kLinkFieldType:
        return 6;
    default:
        return 0;
    }
}

// The empty text.
int EmptyText(char *out)
{
    out[0] = '\0';
    return 0;
}

// Converts program text into the internal code at out (room for 2 bytes a
// byte and the terminator); the converted text ends at its first zero byte,
// as a conversion read back as a C text does.  Returns its length.
size_t ToInternal(const char *text, char *out)
{
    const ProgramCodes &codes = Codes();
    char *p = out;
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; ++t) {
        unsigned b = *t;
        unsigned n = codes.length[b];
        if (n == 0)
            continue;
        p[0] = static_cast<char>(codes.bytes[b][0]);
        if (n == 2) {
            p[1] = static_cast<char>(codes.bytes[b][1]);
            if (p[1] == 0) {
                ++p;
                break;
            }
        }
        p += n;
    }
    *p = '\0';
    return static_cast<size_t>(p - out);
}

// Program text converted whole to the internal code, then put under the
// mask or cut.
int PutConverted(const char *text, const char *mask, char *out, int size)
{
    size_t len = strlen(text);
    char local[128];
    std::string heap;
    char *converted = local;
    if (2 * len + 1 > sizeof local) {
        heap.resize(2 * len + 1);
        converted = &heap[0];
    }
    size_t n = ToInternal(text, converted);
    return PutText(converted, n, mask, out, size);
}

// Program text converted to the internal code, then put; with a limit,
// -1 when no terminator lies before it.
int PutProgramText(const char *text, const char *mask, char *out, int size, const char *limit)
{
    if (mask) {
        if (limit && !memchr(text, 0, static_cast<size_t>(limit - text)))
            return -1;
        return PutConverted(text, mask, out, size);
    }
    // Converted straight into out, a character at a time, as long as each
    // code is a character of its own in the cut's view: the cut then keeps
    // the whole characters that fit.
    const ProgramCodes &codes = Codes();
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    size_t room = static_cast<size_t>(size) - 1;
    size_t n = 0;
    const unsigned char *end = reinterpret_cast<const unsigned char *>(limit);
    for (;; ++t) {
        if (t == end)
            return -1;
        unsigned b = *t;
        unsigned kind = codes.kind[b];
        if (kind == kCodePlain) {
            if (n + 1 > room)
                break;
            out[n++] = static_cast<char>(codes.bytes[b][0]);
        } else if (kind == kCodeEnd) {
            break;
        } else if (kind == kCodePair) {
            if (n + 2 > room)
                break;
            out[n] = static_cast<char>(codes.bytes[b][0]);
            out[n + 1] = static_cast<char>(codes.bytes[b][1]);
            n += 2;
        } else if (kind != kCodeNone) {
            if (end && !memchr(t, 0, static_cast<size_t>(end - t)))
                return -1;
            return PutConverted(text, mask, out, size);
        }
    }
    // Cut short before its end: the end must still lie before the limit.
    if (end && *t != 0 && !memchr(t, 0, static_cast<size_t>(end - t)))
        return -1;
    out[n] = '\0';
    return static_cast<int>(n);
}

// A name (program text ending before limit) put as PutProgramText puts it,
// the usual name of plain characters that fits whole taken in one pass.
inline int PutName(const char *name, const char *limit, const char *mask, char *out, int size)
{
    if (!mask) {
        const ProgramCodes &codes = Codes();
        const unsigned char *t = reinterpret_cast<const unsigned char *>(name);
        size_t room = static_cast<size_t>(size) - 1;
        size_t left = static_cast<size_t>(limit - name);
        size_t most = left < room ? left : room;
        size_t n = 0;
        while (n < most && codes.kind[t[n]] == kCodePlain) {
            out[n] = static_cast<char>(codes.bytes[t[n]][0]);
            ++n;
        }
        if (n < left && t[n] == 0) {
            out[n] = '\0';
            return static_cast<int>(n);
        }
    }
    return PutProgramText(name, mask, out, size, limit);
}

// The text form of a record identifier (letters of the type, number, and
// ".version" unless the version is 1), as FormatRecordId writes it, at buf;
// with codes, in the internal code.  Returns its length.
size_t LinkText(Bytes v, char *buf, const ProgramCodes *codes = nullptr)
{
    unsigned number = LoadLe24(v);
    unsigned type = v[3];
    unsigned version = LoadLe16(v + 4);
    char letters[2];
    size_t count = 2;
    if (type < 48) {
        letters[0] = static_cast<char>('a' + (47 - type) / 26);
        letters[1] = static_cast<char>('a' + (47 - type) % 26);
    } else if (type < 74) {
        letters[0] = static_cast<char>('a' + (type - 48));
        count = 1;
    } else {
        letters[0] = static_cast<char>('c' + (type - 74) / 26);
        letters[1] = static_cast<char>('a' + (type - 74) % 26);
    }
    char *p = buf;
    for (size_t i = 0; i < count; ++i)
        *p++ = codes ? static_cast<char>(codes->bytes[static_cast<unsigned char>(letters[i])][0]) : letters[i];
    const char *pairs = codes ? codes->digitPairs : kDigitPairs;
    p = PutDecimal(p, number, pairs);
    if (version != 1) {
        *p++ = codes ? static_cast<char>(codes->bytes[static_cast<unsigned char>('.')][0]) : '.';
        p = PutDecimal(p, version, pairs);
    }
    *p = '\0';
    return static_cast<size_t>(p - buf);
}

// avail: the bytes of the value that may be read (kUnbounded: all that its
// kind needs); a value whose kind needs more reads as the empty text, and a
// text ends at its NUL or at the end of its bytes.  names: the name table of
// a coded list, found once for its elements (null: looked up here).
int ScalarText(Bytes v, size_t avail, unsigned type, const char *mask, char *out, int size,
               const CodeNames *names = nullptr)
{
    if (avail != kUnbounded && avail < ScalarBytes(type))
        return EmptyText(out);
    char buf[40];
    const char *text = buf;
    buf[0] = '\0';
    if (type & kFieldCoded) {
        unsigned high = (type >> 8) & 0xFF;
        if (high == 0x21) {
            const char *name = names ? names->Name(v[0]) : CodeName(static_cast<int>(type & 0xFF), v[0]);
            if (name)
                text = name;
            else
                UnsignedText(v[0], buf);
        } else if (high == 0x22) {
            static const char hex[] = "0123456789ABCDEF";
            unsigned code = LoadLe16(v);
            for (int i = 0; i < 4; ++i)
                buf[i] = hex[(code >> (12 - 4 * i)) & 15];
            buf[4] = '\0';
        } else {
            text = "HIBA";
        }
        return PutProgramText(text, mask, out, size);
    }
    switch (type) {
    case 0x0101:
        return NumberText(static_cast<signed char>(v[0]), true, mask, out, size);
    case 0x0201:
        return NumberText(v[0], false, mask, out, size);
    case 0x0302:
        return NumberText(static_cast<int16_t>(LoadLe16(v)), true, mask, out, size);
    case 0x0402:
        return NumberText(LoadLe16(v), false, mask, out, size);
    case 0x0504:
        return NumberText(static_cast<int32_t>(LoadLe32(v)), true, mask, out, size);
    case 0x0604:
        return NumberText(LoadLe32(v), false, mask, out, size);
    case 0x0704:
        ThousandthsText(static_cast<int32_t>(LoadLe32(v)), buf);
        break;
    case 0x0904:
        text = DayNumberText(LoadLe32(v));
        break;
    case kLinkFieldType: {
        // At most two letters, eight digits, a point and five digits: when
        // they fit and each is plain, written in the internal code directly.
        const ProgramCodes &codes = Codes();
        if (!mask && size > 16 && codes.linksPlain)
            return static_cast<int>(LinkText(v, out, &codes));
        LinkText(v, buf);
        break;
    }
    case kTextFieldType: {
        const char *t = reinterpret_cast<const char *>(v);
        if (avail == kUnbounded)
            return PutText(t, strlen(t), mask, out, size);
        size_t len = strnlen(t, avail);
        return PutText(t, len, mask, out, size, len < avail);
    }
    case 0x4200:
        text = "<kód>";
        break;
    default:
        text = "HIBA";
        break;
    }
    return PutProgramText(text, mask, out, size);
}

// Bytes from p to the end of a value's bytes (kUnbounded without one).
inline size_t BytesLeft(Bytes p, Bytes end)
{
    if (!end)
        return kUnbounded;
    return p < end ? static_cast<size_t>(end - p) : 0;
}

// Kept apart, so that a single value's text does not pay for the list's
// registers.  end: the end of the list's bytes, null when its caller vouches
// for them; nothing at or beyond it is read.
[[gnu::noinline]] int ListText(Bytes v, Bytes end, unsigned type, const char *mask, char *out, int size)
{
    if (BytesLeft(v, end) < 1)
        return EmptyText(out);
    unsigned n = v[0];
    Bytes element = v + 1;
    if (n == 0) {
        if (BytesLeft(v, end) < 3)
            return EmptyText(out);
        n = LoadLe16(v + 1);
        element = v + 3;
    }
    if (n == 0)
        return EmptyText(out);
    // The offsets of occurrences 1 to n-1, relative to occurrence 0.
    Bytes offsets = nullptr;
    if ((type & kFieldVariable) && n >= 2) {
        if (BytesLeft(element, end) < 2 * static_cast<size_t>(n - 1))
            return EmptyText(out);
        offsets = element;
        element += 2 * (n - 1);
    }
    unsigned elementType = type & 0x7FFF;

    // A list kind without a size or code: only its first element.
    if ((type & 0xFF) == 0 && !(type & kFieldCoded) && type != kTextListFieldType) {
        int r = ScalarText(element, BytesLeft(element, end), elementType, mask, out, size);
        if (n != 1 && size - r >= 2) {
            out[r] = kListSeparator;
            out[r + 1] = '\0';
        }
        return r + 1;
    }

    bool texts = type == kTextListFieldType;
    size_t step = texts ? 0 : ElementSize(elementType);
    if (!texts && end) {
        // Elements of a fixed size: those that lie within the bytes.
        size_t within = step ? BytesLeft(element, end) / step : n;
        if (within < n)
            n = static_cast<unsigned>(within);
        if (n == 0)
            return EmptyText(out);
    }
    bool named = (elementType >> 8) == 0x21;
    CodeNames names(named ? static_cast<int>(elementType & 0xFF) : -1);
    int written = 0;
    int room = size;
    for (unsigned i = 0; i < n; ++i) {
        int r;
        if (texts) {
            // Occurrence i runs from its offset to the next one's, the last
            // to the end of the bytes; an occurrence without bytes (equal
            // offsets, or one at the end) is an empty text.
            Bytes start = i == 0 ? element : element + LoadLe16(offsets + 2 * (i - 1));
            Bytes stop = i + 1 < n ? element + LoadLe16(offsets + 2 * i) : end;
            if (end && stop > end)
                stop = end;
            const char *t = reinterpret_cast<const char *>(start);
            if (!stop) {
                r = PutText(t, strlen(t), mask, out + written, room);
            } else if (stop <= start) {
                r = EmptyText(out + written);
            } else {
                size_t span = static_cast<size_t>(stop - start);
                size_t len = strnlen(t, span);
                r = PutText(t, len, mask, out + written, room, len < span);
            }
        } else if (named) {
            // The name's end is found while it is put; without one inside
            // the description it is no name.
            const char *limit = nullptr;
            const char *name = names.Start(element[0], &limit);
            r = name ? PutName(name, limit, mask, out + written, room) : -1;
            if (r < 0)
                r = NumberText(element[0], false, mask, out + written, room);
        } else {
            r = ScalarText(element, step, elementType, mask, out + written, room);
        }
        written += r;
        room -= r;
        // room >= 1 here: the element's terminator lies at out[written].
        if (i + 1 == n || room < 2)
            break;
        out[written++] = kListSeparator;
        out[written] = '\0';
        --room;
        element += step;
    }
    return written + 1;
}

} // namespace

int ValueText(const void *value, int type, const char *mask, char *out, int size)
{
    if (size <= 0 || !out)
        return 0;
    if (!value) {
        out[0] = '\0';
        return 0;
    }
    unsigned t = static_cast<unsigned>(type) & 0xFFFF;
    Bytes v = static_cast<Bytes>(value);
    if (t & kFieldRepeatable)
        return ListText(v, nullptr, t, mask, out, size);
    return ScalarText(v, kUnbounded, t, mask, out, size);
}

int ValueTextWithin(const void *value, size_t length, int type, const char *mask, char *out, int size)
{
    if (size <= 0 || !out)
        return 0;
    if (!value)
        return EmptyText(out);
    unsigned t = static_cast<unsigned>(type) & 0xFFFF;
    Bytes v = static_cast<Bytes>(value);
    if (t & kFieldRepeatable)
        return ListText(v, v + length, t, mask, out, size);
    return ScalarText(v, length, t, mask, out, size);
}
