// The evidence counts of the record-text readers taken alone: the same
// numbers as the readers return, for every kind of byte they treat apart.
#include "common/marcconv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

int Reader(int which, const std::string &text, unsigned options)
{
    std::vector<char> out(2 * text.size() + 2);
    switch (which) {
    case 0: return Latin2ToInternal(text.c_str(), out.data());
    case 1: return Cp852ToInternal(text.c_str(), out.data());
    case 2: return Utf8ToInternal(text.c_str(), out.data());
    default: return AnselToInternal(text.c_str(), out.data(), options);
    }
}

int Counter(int which, const std::string &text, unsigned options)
{
    switch (which) {
    case 0: return Latin2Evidence(text.c_str(), text.size());
    case 1: return Cp852Evidence(text.c_str(), text.size());
    case 2: return Utf8Evidence(text.c_str(), text.size());
    default: return AnselEvidence(text.c_str(), text.size(), options);
    }
}

TEST(MarcEvidence, CountsAreTheReadersCounts)
{
    // Texts drawn from bytes the readers treat apart: ASCII, ANSEL marks and
    // escapes, UTF-8 leads and continuations, the E2 group, C1 bytes.
    const unsigned char pool[] = {'a', 'Z', ' ', '0', 0x1B, 0x1F, 0x7F, 0x80, 0x81, 0x8B, 0x97, 0xA0, 0xA1, 0xAD,
                                  0xB5, 0xC1, 0xC3, 0xC5, 0xD0, 0xE1, 0xE2, 0xE4, 0xE9, 0xF0, 0xF5, 0xFB, 0xFF, 'A',
                                  0x80 + 0x11, 0x94};
    std::mt19937 rng(21);
    for (int round = 0; round < 20000; ++round) {
        // Half of the texts have runs of plain ASCII between the bytes.
        std::string s(rng() % 40, ' ');
        const bool runs = round % 2 == 0;
        for (char &c : s)
            c = runs && rng() % 3 != 0 ? static_cast<char>('a' + rng() % 26)
                                       : static_cast<char>(pool[rng() % sizeof pool]);
        for (int which = 0; which < 4; ++which)
            for (unsigned options : {0u, unsigned(ANSEL_AD_EM_DASH)}) {
                ASSERT_EQ(Counter(which, s, options), Reader(which, s, options))
                    << "reader " << which << " options " << options << " text " << testing::PrintToString(s);
            }
    }
}

TEST(MarcEvidence, NeutralBytesCountForNoCodeSet)
{
    int neutral = 0;
    for (int b = 1; b < 256; ++b) {
        if (!IsNeutralMarcByte(static_cast<unsigned char>(b)))
            continue;
        ++neutral;
        const std::string s(3, static_cast<char>(b));
        for (int which = 0; which < 4; ++which)
            EXPECT_EQ(Reader(which, s, ANSEL_AD_EM_DASH), 0) << b;
    }
    // Letters, digits and the blank are neutral; bytes from 0x80 up and the
    // escape are not.
    EXPECT_TRUE(IsNeutralMarcByte('a') && IsNeutralMarcByte('7') && IsNeutralMarcByte(' '));
    EXPECT_FALSE(IsNeutralMarcByte(0x1B) || IsNeutralMarcByte(0xE1) || IsNeutralMarcByte(0) ||
                 IsNeutralMarcByte(0x80));
    EXPECT_GT(neutral, 60);
}

} // namespace
