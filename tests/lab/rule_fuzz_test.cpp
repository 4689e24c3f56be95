// Random texts and filter rules through ApplyCharFilters at every area
// size: nothing is written past the area, the result is terminated inside
// it and never ends in a lone escape byte.
#include "lab/ruletext.h"

#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class FilterFuzz : public TextTest {};

std::string RandomText(std::mt19937 &rng, size_t maxLen)
{
    static const char pool[] = "\x03 ,.-0123456789abAB";
    std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, sizeof pool - 2);
    std::string s(len(rng), ' ');
    for (char &c : s)
        c = pool[pick(rng)];
    // No lone escape byte at the end of the text itself.
    size_t i = 0;
    while (i + 1 < s.size())
        i += s[i] == 0x03 ? 2 : 1;
    if (i + 1 == s.size() && s[i] == 0x03)
        s.pop_back();
    return s;
}

TEST_F(FilterFuzz, RandomRulesAndAreas)
{
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> coin(0, 1), width(-3, 40), area(1, 60);
    for (int round = 0; round < 400; ++round) {
        RecMaker rule(kDerivedRuleType);
        if (coin(rng))
            rule.Text(27, RandomText(rng, 8));
        if (coin(rng))
            rule.Byte(28, static_cast<uint8_t>(width(rng)));
        if (coin(rng))
            rule.Text(29, RandomText(rng, 4));
        if (coin(rng))
            rule.Text(30, RandomText(rng, 3));
        if (coin(rng))
            rule.Text(31, RandomText(rng, 3));
        if (coin(rng))
            rule.Byte(32, static_cast<uint8_t>(area(rng)));
        for (int k = 0; k < 5; ++k) {
            const size_t capacity = static_cast<size_t>(area(rng));
            std::string t = RandomText(rng, capacity - 1);
            std::vector<char> buf(capacity + 8, 'G');
            memcpy(buf.data(), t.c_str(), t.size() + 1);
            ApplyCharFilters(buf.data(), capacity, rule.get());
            for (size_t i = capacity; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 'G') << "round " << round << " capacity " << capacity;
            size_t n = strnlen(buf.data(), capacity);
            ASSERT_LT(n, capacity);
            if (n > 0 && buf[n - 1] == 0x03) {
                // A final escape byte must be the second byte of a character.
                size_t i = 0;
                while (i < n - 1)
                    i += buf[i] == 0x03 ? 2 : 1;
                EXPECT_NE(i, n - 1) << "lone escape byte";
            }
        }
    }
}

} // namespace
