// Key arguments of the callers turned into index keys.
#include <cstring>

#include "common/datestr.h"
#include "ndx/it_keyarg.h"

namespace {

constexpr uint8_t kWildcardByte = 0x1A;

// Decimal text as the standard conversion reads it (leading blanks, one
// sign, digits), kept within the 32-bit signed range.
int32_t DecimalValue(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    // Skips leading blanks: the space and the control characters tab through carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // A negative text may reach one more than a positive one, so "-2147483648" keeps its value,
    // while "99999999999" stops at 2147483647.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > limit) {
            v = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -v : v);
}

// The same text for an unsigned 32-bit key: 0 to 4294967295, a larger value
// taken as 4294967295; a negative text as the signed reading gives it.
uint32_t UnsignedDecimalValue(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    // A negative text takes the signed reading, so "-1" gives 0xFFFFFFFF.
    if (*p == '-')
        return static_cast<uint32_t>(DecimalValue(text));
    if (*p == '+')
        ++p;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The check after each digit keeps v at most 0xFFFFFFFF before the next multiply, so the
        // 64-bit value never overflows.
        if (v > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

} // namespace

int ParseKeyValue(const IndexDesc *desc, const char *argument, IndexKey *key, const uint8_t *wildcard)
{
    if (argument == nullptr)
        return 1;
    const uint16_t type = desc->keyType;
    const uint8_t high = static_cast<uint8_t>(type >> 8);
    switch (type) {
    case 0x0101:
    case 0x0201:
    case 0x0302:
    case 0x0402:
        // Only the low 16 bits are kept: "70000" is stored as 4464.
        StoreLe16(key->bytes, static_cast<uint16_t>(static_cast<uint32_t>(DecimalValue(argument))));
        return 1;
    case 0x0504:
        StoreLe32(key->bytes, static_cast<uint32_t>(DecimalValue(argument)));
        return 1;
    case 0x0604:
        StoreLe32(key->bytes, UnsignedDecimalValue(argument));
        return 1;
    case 0x0904:
        StoreLe32(key->bytes, ParseDayNumber(argument));
        return 1;
    case 0x4100: {
        IndexKey in = {};
        // The copy goes into a zeroed key and stops at kMaxTextKeyChars, so the key is NUL-ended
        // for PrepareKeyCopy.
        std::memcpy(in.bytes, argument, strnlen(argument, kMaxTextKeyChars));
        IndexKey cut;
        PrepareKeyCopy(desc, &in, &cut);
        std::memset(key->bytes, 0, sizeof key->bytes);
        std::memcpy(key->bytes, cut.bytes, strnlen(reinterpret_cast<const char *>(cut.bytes), kMaxTextKeyChars));
        // In wildcard mode a wildcard byte of 0x1A empties the key; any other nonzero byte cuts
        // the key at its first 0x1A, so "AB" followed by 0x1A and "C" becomes "AB".
        if (wildcard != nullptr && *wildcard != 0) {
            if (*wildcard == kWildcardByte) {
                std::memset(key->bytes, 0, sizeof key->bytes);
            } else {
                uint8_t *w = static_cast<uint8_t *>(std::memchr(key->bytes, kWildcardByte, sizeof key->bytes));
                if (w != nullptr)
                    std::memset(w, 0, key->bytes + sizeof key->bytes - w);
            }
        }
        return 1;
    }
    default:
        break;
    }
    if (high == 0x0A || type == 0x4A00) {
        int n = IndexTypeSize(type);
        // The length is read from byte 6 of the argument, so the argument must hold 7 plus that
        // many bytes, capped at kMaxKeyBytes.
        if (n == 0)  // variable: seven bytes and the length at byte 6
            n = 7 + static_cast<uint8_t>(argument[6]);
        if (n > kMaxKeyBytes)
            n = kMaxKeyBytes;
        std::memcpy(key->bytes, argument, static_cast<size_t>(n));
        return 1;
    }
    if (high == 0x42) {
        size_t n = type & 0xFF;
        if (n > sizeof key->bytes)
            n = sizeof key->bytes;
        // The low byte of the type is the key length: "AB" under 0x4205 gives the bytes A, B, 0,
        // 0, 0.
        std::memset(key->bytes, 0, n);
        std::memcpy(key->bytes, argument, strnlen(argument, n));
        return 1;
    }
    // Any other type leaves the key untouched and still returns 1.
    return 1;
}
