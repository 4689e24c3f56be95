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

// Decimal digits of v at p; returns the position behind them.
char *PutDecimal(char *p, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

void SignedText(int64_t v, char *buf)
{
    char *p = buf;
    uint64_t magnitude = static_cast<uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    *PutDecimal(p, magnitude) = '\0';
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
// size.
int PutText(const char *text, size_t len, const char *mask, char *out, int size)
{
    if (mask)
        return ApplyPictureMask(text, mask, out, 0, size - 1);
    return CutText(text, len, out, size);
}

// The internal code of each program-text byte, as Latin2StringToInternal
// writes it: no byte for a byte without a code, the escape and the low byte
// for a code of the second plane.
struct ProgramCodes {
    unsigned char bytes[256][2];
    unsigned char length[256];

    ProgramCodes()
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
        }
    }
};

const ProgramCodes &Codes()
{
    static const ProgramCodes codes;
    return codes;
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

// Program text converted to the internal code, then put.
int PutProgramText(const char *text, const char *mask, char *out, int size)
{
    size_t len = strlen(text);
    if (!mask && 2 * len < static_cast<size_t>(size)) {
        // The conversion fits whatever it holds: it goes straight into out,
        // where only an escape byte can make the cut drop its last byte.
        size_t n = ToInternal(text, out);
        if (!memchr(out, SORTCODE_ESCAPE, n))
            return static_cast<int>(n);
        return CutText(out, n, out, size);
    }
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

// The text form of a record identifier (letters of the type, number, and
// ".version" unless the version is 1), as FormatRecordId writes it.
void LinkText(Bytes v, char *buf)
{
    RecordId id;
    memcpy(id.bytes, v, sizeof id.bytes);
    unsigned type = RecordIdType(&id);
    char *p = buf;
    if (type < 48) {
        *p++ = static_cast<char>('a' + (47 - type) / 26);
        *p++ = static_cast<char>('a' + (47 - type) % 26);
    } else if (type < 74) {
        *p++ = static_cast<char>('a' + (type - 48));
    } else {
        *p++ = static_cast<char>('c' + (type - 74) / 26);
        *p++ = static_cast<char>('a' + (type - 74) % 26);
    }
    p = PutDecimal(p, RecordIdNumber(&id));
    unsigned version = RecordIdVersion(&id);
    if (version != 1) {
        *p++ = '.';
        p = PutDecimal(p, version);
    }
    *p = '\0';
}

// names: the name table of a coded list, found once for its elements (null:
// looked up here).
int ScalarText(Bytes v, unsigned type, const char *mask, char *out, int size, const CodeNames *names = nullptr)
{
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
        SignedText(static_cast<signed char>(v[0]), buf);
        break;
    case 0x0201:
        UnsignedText(v[0], buf);
        break;
    case 0x0302:
        SignedText(static_cast<int16_t>(LoadLe16(v)), buf);
        break;
    case 0x0402:
        UnsignedText(LoadLe16(v), buf);
        break;
    case 0x0504:
        SignedText(static_cast<int32_t>(LoadLe32(v)), buf);
        break;
    case 0x0604:
        UnsignedText(LoadLe32(v), buf);
        break;
    case 0x0704:
        ThousandthsText(static_cast<int32_t>(LoadLe32(v)), buf);
        break;
    case 0x0904:
        text = DayNumberText(LoadLe32(v));
        break;
    case kLinkFieldType:
        LinkText(v, buf);
        break;
    case kTextFieldType:
        return PutText(reinterpret_cast<const char *>(v), strlen(reinterpret_cast<const char *>(v)), mask,
                       out, size);
    case 0x4200:
        text = "<kód>";
        break;
    default:
        text = "HIBA";
        break;
    }
    return PutProgramText(text, mask, out, size);
}

// Step from one list element to the next.
Bytes NextElement(Bytes element, unsigned elementType)
{
    if (elementType == (kTextListFieldType & 0x7FFF))
        return element + strlen(reinterpret_cast<const char *>(element)) + 1;
    return element + ElementSize(elementType);
}

int ListText(Bytes v, unsigned type, const char *mask, char *out, int size)
{
    unsigned n = v[0];
    Bytes element = v + 1;
    if (n == 0) {
        n = LoadLe16(v + 1);
        element = v + 3;
    }
    if (n == 0) {
        out[0] = '\0';
        return 0;
    }
    if ((type & kFieldVariable) && n >= 2)
        element += 2 * (n - 1);
    unsigned elementType = type & 0x7FFF;

    // A list kind without a size or code: only its first element.
    if ((type & 0xFF) == 0 && !(type & kFieldCoded) && type != kTextListFieldType) {
        int r = ScalarText(element, elementType, mask, out, size);
        if (n != 1 && size - r >= 2) {
            out[r] = kListSeparator;
            out[r + 1] = '\0';
        }
        return r + 1;
    }

    bool named = (elementType >> 8) == 0x21;
    CodeNames names(named ? static_cast<int>(elementType & 0xFF) : -1);
    int written = 0;
    int room = size;
    for (unsigned i = 0; i < n; ++i) {
        int r = ScalarText(element, elementType, mask, out + written, room, named ? &names : nullptr);
        written += r;
        room -= r;
        // room >= 1 here: the element's terminator lies at out[written].
        if (i + 1 == n || room < 2)
            break;
        out[written++] = kListSeparator;
        out[written] = '\0';
        --room;
        element = NextElement(element, elementType);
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
        return ListText(v, t, mask, out, size);
    return ScalarText(v, t, mask, out, size);
}
