// String-object conversions and formatting into new strings.
#include "zxcore/stdstr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "common/sortcode.h"
#include "zxcore/zxexcept.h"

namespace {

// Where a formatting failure is said to come from.
const char kSourceName[] = "../zxcore/stdstr";
// The same line number is reported for every formatting failure, from either character width.
const int32_t kSourceLine = 115;

// Formatting capacities: 128 units, times 4 before every further try, up to
// this limit (a result that needs more is refused, not cut).
const size_t kFirstCapacity = 128;
// With a first capacity of 128 and a factor of 4, the tries are 128, 512, 2048 and so on up to
// 1<<25, ten tries in all, the last one equal to this limit.
const size_t kCapacityLimit = FormatCapacityLimit;

// Copies the format; at each '%' one optional blank or '.', then decimal
// digits, then the conversion character, translated when it is a string
// conversion.  Other flags (and a width with a precision) pass unchanged.
template <class C>
void FixFormat(const C *format, std::basic_string<C> &out, bool wide)
{
    if (!format)
        return;
    const C *f = format;
    while (*f) {
        C c = *f++;
        out += c;
        if (c != C('%'))
            continue;
        // At most one blank or '.' is taken here, so in "%-5s" the '-' becomes the conversion
        // character and the 's' after the width is copied as plain text, untranslated.
        if (*f == C(' ') || *f == C('.'))
            out += *f++;
        while (*f >= C('0') && *f <= C('9'))
            out += *f++;
        // A '%' at the very end of the format is copied and ends the copy.
        if (!*f)
            return;
        c = *f++;
        // For example, the wide "%s" becomes "%ls", the wide "%S" becomes "%s", and the narrow
        // "%5S" becomes "%5ls"; "%%" passes unchanged because its second '%' is taken as the
        // conversion character.
        if (wide && c == C('s')) {
            out += C('l');
            out += C('s');
        } else if (wide && c == C('S')) {
            out += C('s');
        } else if (!wide && c == C('S')) {
            out += C('l');
            out += C('s');
        } else {
            out += c;
        }
    }
}

// Both overloads let FormatGrowing pick vsnprintf or vswprintf from the buffer's character type.
int PlatformVprintf(char *buffer, size_t size, const char *format, va_list args)
{
    return vsnprintf(buffer, size, format, args);
}

int PlatformVprintf(wchar_t *buffer, size_t size, const wchar_t *format, va_list args)
{
    return vswprintf(buffer, size, format, args);
}

// Formats into buffers of growing capacity until the whole result fits.
// Every try works on a fresh copy of the argument list.
template <class C>
std::basic_string<C> FormatGrowing(const std::basic_string<C> &fixed, va_list args)
{
    for (size_t capacity = kFirstCapacity;; capacity *= 4) {
        std::unique_ptr<C[]> buffer(new C[capacity]);
        // Cleared before each try, so only an error number set by this try's call can raise the
        // exception below.
        errno = 0;
        va_list ap;
        // A va_list that one call has used cannot be used by the next, so every try formats from
        // its own copy.
        va_copy(ap, args);
        // Given capacity - 1 units, the call leaves the buffer's last unit unused.
        int r = PlatformVprintf(buffer.get(), capacity - 1, fixed.c_str(), ap);
        va_end(ap);
        int err = errno;
        // Terminates the buffer whatever the platform left in it.
        buffer[capacity - 2] = 0;
        // A -1 with errno still 0 is not an error here: the loop tries the next capacity.
        if (r == -1 && err != 0)
            throw runtime_exception(err, kSourceName, kSourceLine, 0);
        // The result counts as whole only when it fits with its terminator; for example, 200
        // characters fail at capacity 128 (200 is not below 127) and are returned at capacity 512.
        if (r >= 0 && static_cast<size_t>(r) < capacity - 1)
            return std::basic_string<C>(buffer.get(), static_cast<size_t>(r));
        if (capacity >= kCapacityLimit)
            throw runtime_exception(EOVERFLOW, kSourceName, kSourceLine, 0);
    }
}


// Work-buffer sizes are ints in the converters: a text so long that its
// worst-case buffer does not fit one cannot be converted at all.
int BufferUnits(size_t length, size_t factor, size_t extra)
{
    // The check divides instead of multiplying, so length * factor + extra cannot wrap; for
    // example, length 10, factor 2 and extra 0 give 20 units.
    if (length > (static_cast<size_t>(INT_MAX) - extra) / factor)
        throw std::bad_alloc();
    return static_cast<int>(length * factor + extra);
}

int InputLength(size_t length)
{
    // An input of more than INT_MAX / 4 units is refused as an allocation failure, before any
    // converter sees it.
    if (length > static_cast<size_t>(INT_MAX) / 4)
        throw std::bad_alloc();
    return static_cast<int>(length);
}

size_t NarrowLength(const char *text, int length)
{
    // A negative length means the text runs to its terminator.
    return length < 0 ? strlen(text) : static_cast<size_t>(length);
}

size_t WideLength(const wchar_t *wide, int length)
{
    return length < 0 ? wcslen(wide) : static_cast<size_t>(length);
}

// Reads the decimal digits of a character reference; false when a
// character is not a digit or the value leaves the Unicode range.
bool ReferenceValue(const std::wstring &w, size_t from, size_t to, uint32_t &value)
{
    value = 0;
    for (size_t i = from; i < to; ++i) {
        if (w[i] < L'0' || w[i] > L'9')
            return false;
        value = value * 10 + static_cast<uint32_t>(w[i] - L'0');
        // Checked after every digit, so the value never wraps: the largest it can reach is
        // 0x10FFFF * 10 + 9, which fits in 32 bits.
        if (value > 0x10FFFF)
            return false;
    }
    return true;
}

} // namespace

std::wstring InternalToWide(const char *text, int length, unsigned options)
{
    if (!text)
        return std::wstring();
    size_t len = NarrowLength(text, length);
    // One unit per input unit plus the terminator, doubled when CONV_CRLF can put a U+000D before
    // each line feed.
    int size = BufferUnits(len + 1, (options & CONV_CRLF) ? 2 : 1, 0);
    std::unique_ptr<wchar_t[]> work(new wchar_t[size]);
    // A negative length is passed on as -1, so the converter reads up to the terminator itself.
    int n = InternalToUcs4(work.get(), size, text, length < 0 ? -1 : InputLength(len),
                           options | CONV_ALL_LF);
    // A converter result of zero or less gives an empty string, not an error.
    return n > 0 ? std::wstring(work.get(), static_cast<size_t>(n)) : std::wstring();
}

std::wstring InternalToWide(const std::string &text, unsigned options)
{
    return InternalToWide(text.c_str(), InputLength(text.size()), options);
}

std::string WideToInternal(const wchar_t *wide, int length, unsigned options)
{
    if (!wide)
        return std::string();
    size_t len = WideLength(wide, length);
    // Two units per input unit plus two, as the worst case that the converter is given room for.
    int size = BufferUnits(len, 2, 2);
    std::unique_ptr<char[]> work(new char[size]);
    int n = Ucs4ToInternal(work.get(), size, wide, length < 0 ? -1 : InputLength(len),
                           options | CONV_LF_TO_STORED | CONV_CRLF);
    return n > 0 ? std::string(work.get(), static_cast<size_t>(n)) : std::string();
}

std::string WideToInternal(const std::wstring &wide, unsigned options)
{
    return WideToInternal(wide.c_str(), InputLength(wide.size()), options);
}

std::wstring Latin2ToWide(const char *text, int length)
{
    if (!text)
        return std::wstring();
    // The length is checked against the input limit before it sizes the buffer, for a counted text
    // as well as one read to its terminator.
    int len = InputLength(NarrowLength(text, length));
    int size = BufferUnits(static_cast<size_t>(len), 1, 1);
    std::unique_ptr<wchar_t[]> work(new wchar_t[size]);
    int n = Latin2ToUcs4(work.get(), size, text, len);
    return n > 0 ? std::wstring(work.get(), static_cast<size_t>(n)) : std::wstring();
}

std::wstring Latin2ToWide(const std::string &text)
{
    return Latin2ToWide(text.c_str(), InputLength(text.size()));
}

std::string WideToLatin2(const wchar_t *wide, int length)
{
    if (!wide)
        return std::string();
    size_t len = WideLength(wide, length);
    int size = BufferUnits(len, 2, 2);
    std::unique_ptr<char[]> work(new char[size]);
    int n = Ucs4ToLatin2(work.get(), size, wide, length < 0 ? -1 : InputLength(len));
    return n > 0 ? std::string(work.get(), static_cast<size_t>(n)) : std::string();
}

std::string WideToLatin2(const std::wstring &wide)
{
    return WideToLatin2(wide.c_str(), InputLength(wide.size()));
}

std::string WideToLatin2Ref(const wchar_t *wide, int length, bool references)
{
    std::string out;
    if (!wide)
        return out;
    // The loop stops at the first zero unit even when a length is given.
    for (int i = 0; (length < 0 || i < length) && wide[i] != 0; ++i) {
        unsigned char byte = UcsCharToLatin2(static_cast<uint32_t>(wide[i]));
        if (byte) {
            out += static_cast<char>(byte);
        } else if (references) {
            char ref[24];
            // The buffer has room for "&#", any int in decimal and ';'; for example, a character
            // 8364 that has no byte becomes "&#8364;".
            snprintf(ref, sizeof ref, "&#%d;", static_cast<int>(wide[i]));
            out += ref;
        }
    }
    return out;
}

std::string WideToLatin2Ref(const std::wstring &wide, bool references)
{
    return WideToLatin2Ref(wide.c_str(), InputLength(wide.size()), references);
}

std::wstring Latin2RefToWide(const char *text, int length)
{
    std::wstring w = Latin2ToWide(text, length);
    size_t pos = 0;
    for (;;) {
        // References are decoded after the whole text is widened, so the search runs on wide
        // characters.
        size_t amp = w.find(L"&#", pos);
        if (amp == std::wstring::npos)
            break;
        size_t semi = w.find(L';', amp + 2);
        if (semi == std::wstring::npos)
            break;
        uint32_t value;
        // "&#65;" becomes 'A'; "&#;", "&#0;", "&#x41;" and values above U+10FFFF stay as text.
        if (ReferenceValue(w, amp + 2, semi, value) && value != 0) {
            // For example, "&#38;#65;" gives '&' followed by the text "#65;", which is not
            // decoded.
            w.replace(amp, semi - amp + 1, 1, static_cast<wchar_t>(value));
            // Go on behind the character put in, so that a reference that
            // decodes to '&' cannot start another one.
            pos = amp + 1;
        } else {
            // The search goes on behind the "&#" of a reference that was rejected.
            pos = amp + 2;
        }
    }
    return w;
}

std::wstring Latin2RefToWide(const std::string &text)
{
    return Latin2RefToWide(text.c_str(), InputLength(text.size()));
}

std::wstring Utf8ToWide(const char *text, int length)
{
    std::wstring out;
    // An explicit length of 0 returns an empty string before any byte is read.
    if (!text || length == 0)
        return out;
    if (length > 0)
        out.reserve(static_cast<size_t>(length));
    const char *p = text;
    for (;;) {
        const char *next = p;
        // The decoder sets next to the byte after the character; a negative result ends the text.
        int ch = Utf8DecodeChar(p, &next);
        if (ch < 0)
            break;
        out += static_cast<wchar_t>(ch);
        p = next;
    }
    return out;
}

std::wstring Utf8ToWide(const std::string &text)
{
    return Utf8ToWide(text.c_str(), InputLength(text.size()));
}

std::string WideToUtf8(const wchar_t *wide, int length)
{
    std::string out;
    if (!wide)
        return out;
    for (int i = 0; (length < 0 || i < length) && wide[i] != 0; ++i) {
        uint32_t ch = static_cast<uint32_t>(wide[i]);
        // The same range that FilterWideControls drops from U+F000 up.
        if (ch >= 0xF000)
            continue;
        char bytes[4];
        // The encoder returns the number of bytes it wrote, at most four; a result of zero or less
        // adds nothing.
        int n = Utf8EncodeChar(ch, bytes);
        if (n > 0)
            out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

std::string WideToUtf8(const std::wstring &wide)
{
    return WideToUtf8(wide.c_str(), InputLength(wide.size()));
}

std::wstring FilterWideControls(const std::wstring &wide)
{
    std::wstring out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        uint32_t ch = static_cast<uint32_t>(c);
        // Every other control character is dropped, U+000D and U+0000 among them.
        if (ch == 0x09 || ch == 0x0A || (ch >= 0x20 && ch <= 0xEFFF))
            out += c;
    }
    return out;
}

void FixWideFormat(const wchar_t *format, std::wstring &out)
{
    FixFormat(format, out, true);
}

void FixNarrowFormat(const char *format, std::string &out)
{
    FixFormat(format, out, false);
}

int WideVsnprintf(wchar_t *buffer, size_t size, const wchar_t *format, va_list args)
{
    std::wstring fixed;
    // Building the copy of the format can throw while it allocates; that failure becomes the -1
    // result instead of an exception.
    try {
        FixWideFormat(format, fixed);
    } catch (...) {
        return -1;
    }
    // Without a buffer the size is forced to 0, so nothing is written and only the result is
    // reported.
    if (!buffer)
        size = 0;
    va_list ap;
    va_copy(ap, args);
    int r = vswprintf(buffer, size, fixed.c_str(), ap);
    va_end(ap);
    // Terminates the caller's buffer even where the platform leaves the output cut without a
    // terminator.
    if (buffer && size != 0)
        buffer[size - 1] = 0;
    return r;
}

int WideSnprintf(wchar_t *buffer, size_t size, const wchar_t *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = WideVsnprintf(buffer, size, format, ap);
    va_end(ap);
    return r;
}

int NarrowVsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    std::string fixed;
    try {
        FixNarrowFormat(format, fixed);
    } catch (...) {
        return -1;
    }
    if (!buffer)
        size = 0;
    va_list ap;
    va_copy(ap, args);
    int r = vsnprintf(buffer, size, fixed.c_str(), ap);
    va_end(ap);
    if (buffer && size != 0)
        buffer[size - 1] = 0;
    return r;
}

int NarrowSnprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = NarrowVsnprintf(buffer, size, format, ap);
    va_end(ap);
    return r;
}

std::string IntToNarrow(int value, int width, bool zero)
{
    char buf[16];
    // The buffer holds 15 characters and the terminator, and snprintf cuts a longer text; for
    // example, (42, 5, true) gives "00042", (42, 5, false) gives "   42", and (-5, 4, true) gives
    // "-005".
    snprintf(buf, sizeof buf, zero ? "%0*d" : "%*d", width, value);
    return buf;
}

std::wstring IntToWide(int value, int width, bool zero)
{
    // The digits, sign and padding are ASCII: widen the narrow form.
    std::string narrow = IntToNarrow(value, width, zero);
    // Each byte of the narrow form becomes one wide unit.
    return std::wstring(narrow.begin(), narrow.end());
}

std::string FormatStringV(const char *format, va_list args)
{
    std::string fixed;
    FixNarrowFormat(format, fixed);
    return FormatGrowing(fixed, args);
}

std::string FormatString(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s;
    // The va_start of this call needs a matching va_end even when formatting throws, so the
    // handler ends the list and then throws again.
    try {
        s = FormatStringV(format, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return s;
}

std::wstring FormatWideV(const wchar_t *format, va_list args)
{
    std::wstring fixed;
    FixWideFormat(format, fixed);
    return FormatGrowing(fixed, args);
}

std::wstring FormatWide(const wchar_t *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::wstring s;
    try {
        s = FormatWideV(format, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return s;
}
