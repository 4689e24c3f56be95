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

#endif
