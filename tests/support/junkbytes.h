// Bytes that a record file does not hold, for the tests and benchmarks of
// the reader's search for the next record behind stray bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class JunkKind {
    RandomDigits,    // random digits
    RandomMixed,     // digits, the three separators, NUL, CR, LF and letters
    DirectoryDigits, // see below
    Sevens,          // the digit 7 alone
};

// `size` bytes of the kind, the random ones drawn from `seed`.  The
// directory digits come in whole periods of 99996 bytes (at least `size`):
// at every 12th place a base address (leader/12-16) points at the one
// field terminator of the period, digits between, so that each place has a
// directory of valid entries (up to 8331) and no record terminator comes
// anywhere.
inline std::string JunkBytes(JunkKind kind, size_t size, uint32_t seed = 4711)
{
    std::string b;
    if (kind == JunkKind::DirectoryDigits) {
        const int cells = 8333;
        std::string period(12 * cells, '0');
        for (int c = 0; c + 1 < cells; c++) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%05d", 12 * (cells - c) + 1);
            period.replace(12 * static_cast<size_t>(c), 5, buf);
        }
        period[12 * (cells - 1)] = '\x1E';
        while (b.size() < size)
            b += period;
        return b;
    }
    if (kind == JunkKind::Sevens)
        return std::string(size, '7');
    const std::string alphabet = kind == JunkKind::RandomDigits
                                     ? std::string("0123456789")
                                     : std::string("0123456789\x1D\x1E\x1F\r\n", 15) + std::string(1, '\0') + "abcxyz";
    b.resize(size);
    uint32_t x = seed;
    for (char &c : b) {
        x = x * 1103515245u + 12345u;
        c = alphabet[(x >> 16) % alphabet.size()];
    }
    return b;
}
