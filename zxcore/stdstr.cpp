// String-object conversions and formatting into new strings.
#include "zxcore/stdstr.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "zxcore/zxexcept.h"

namespace {

// Where a formatting failure is said to come from.
const char kSourceName[] = "../zxcore/stdstr";
const int32_t kSourceLine = 115;

// Formatting capacities: 128 units, times 4 before every further try, up to
// this limit (a result that needs more is refused, not cut).
const size_t kFirstCapacity = 128;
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
        if (*f == C(' ') || *f == C('.'))
            out += *f++;
        while (*f >= C('0') && *f <= C('9'))
            out += *f++;
        if (!*f)
            return;
        c = *f++;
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
        errno = 0;
        va_list ap;
        va_copy(ap, args);
        int r = PlatformVprintf(buffer.get(), capacity - 1, fixed.c_str(), ap);
        va_end(ap);
        int err = errno;
        buffer[capacity - 2] = 0;
        if (r == -1 && err != 0)
            throw runtime_exception(err, kSourceName, kSourceLine, 0);
        if (r >= 0 && static_cast<size_t>(r) < capacity - 1)
            return std::basic_string<C>(buffer.get(), static_cast<size_t>(r));
        if (capacity >= kCapacityLimit)
            throw runtime_exception(EOVERFLOW, kSourceName, kSourceLine, 0);
    }
}

} // namespace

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
    try {
        FixWideFormat(format, fixed);
    } catch (...) {
        return -1;
    }
    if (!buffer)
        size = 0;
    va_list ap;
    va_copy(ap, args);
    int r = vswprintf(buffer, size, fixed.c_str(), ap);
    va_end(ap);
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
    snprintf(buf, sizeof buf, zero ? "%0*d" : "%*d", width, value);
    return buf;
}

std::wstring IntToWide(int value, int width, bool zero)
{
    // The digits, sign and padding are ASCII: widen the narrow form.
    std::string narrow = IntToNarrow(value, width, zero);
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
