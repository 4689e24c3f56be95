// Fast scans of record bytes for the separators 0x1E and 0x1F.
#ifndef ZX_RECLIST_SCAN_H
#define ZX_RECLIST_SCAN_H

#include <cstdint>
#include <cstring>

// The first byte in [p, end) that is 0x1E or 0x1F, or end.  Eight bytes are
// looked at a time: a byte b is a separator exactly when (b | 1) is 0x1F.
inline const char *FindSeparator(const char *p, const char *end)
{
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        const uint64_t x = (v | 0x0101010101010101ull) ^ 0x1F1F1F1F1F1F1F1Full;
        const uint64_t hit = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        if (hit)
            return p + (__builtin_ctzll(hit) >> 3);
        p += 8;
    }
    while (p < end && (static_cast<unsigned char>(*p) | 1) != 0x1F)
        ++p;
    return p;
}

// The first byte in [p, end) that is 0x1E, 0x1F or 0, or end.  Of the two
// masks below only the lowest set bit is sure to mark a hit; the lowest bit
// of both together is always one.
inline const char *FindSeparatorOrZero(const char *p, const char *end)
{
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        const uint64_t x = (v | 0x0101010101010101ull) ^ 0x1F1F1F1F1F1F1F1Full;
        const uint64_t hit = ((x - 0x0101010101010101ull) & ~x) | ((v - 0x0101010101010101ull) & ~v);
        const uint64_t high = hit & 0x8080808080808080ull;
        if (high)
            return p + (__builtin_ctzll(high) >> 3);
        p += 8;
    }
    while (p < end && *p != 0 && (static_cast<unsigned char>(*p) | 1) != 0x1F)
        ++p;
    return p;
}

inline char *FindSeparator(char *p, char *end)
{
    return const_cast<char *>(FindSeparator(static_cast<const char *>(p), static_cast<const char *>(end)));
}

// A directory entry of twelve digits (tag, field length, start position):
// its three numbers, read with one test of all the bytes.  False (nothing
// read) when any byte is not a digit.
inline bool ReadDigitEntry(const char *d, int *tag, long *length, long *start)
{
    uint64_t a;
    uint32_t b;
    std::memcpy(&a, d, 8);
    std::memcpy(&b, d + 8, 4);
    // A digit is 0x30 to 0x39: high half 3, and still 3 after adding 6.
    if ((a & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
        ((a + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
        (b & 0xF0F0F0F0u) != 0x30303030u || ((b + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u)
        return false;
    auto v = [d](int i) { return static_cast<long>(d[i] - '0'); };
    *tag = static_cast<int>(v(0) * 100 + v(1) * 10 + v(2));
    *length = v(3) * 1000 + v(4) * 100 + v(5) * 10 + v(6);
    *start = v(7) * 10000 + v(8) * 1000 + v(9) * 100 + v(10) * 10 + v(11);
    return true;
}

#endif
