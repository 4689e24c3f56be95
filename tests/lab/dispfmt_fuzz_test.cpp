// Random field values, widths, limits, prefixes and separators through the
// format interpreter: the text stays within its limit and the interpreter's
// state is back to rest afterwards; the sanitizer build checks the bounds.
#include "lab/dispfmt.h"

#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Adds nothing to the shared fixture; each round rebuilds the description through Redescribe.
class FormatFuzz : public TextTest {};

// The pick range stops at sizeof pool - 2, so the array's terminating NUL is never chosen.
std::string RandomText(std::mt19937 &rng, size_t maxLen)
{
    static const char pool[] = "\x03\x06\x0C\x0D\x0F\x10\x11\x14\x1F  ;,0123456789abcXYZ";
    std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, sizeof pool - 2);
    std::string s(len(rng), ' ');
    for (char &c : s)
        c = pool[pick(rng)];
    return s;
}

TEST_F(FormatFuzz, RandomItemsStayWithinTheLimit)
{
    // The fixed seed makes each round reproducible from the round number in a failure message.
    std::mt19937 rng(1216);
    std::uniform_int_distribution<int> coin(0, 1), small(0, 40), flagPick(0, 5), occ(0, 4);
    // 0x4014 combines 0x0004, 0x0010 and 0x4000, so combinations are drawn as well as single
    // flags.
    const uint16_t flagSet[] = {0, 0x0004, 0x0008, 0x0010, 0x4000, 0x4014};
    for (int round = 0; round < 2000; ++round) {
        RecMaker book(kBookType);
        std::vector<std::string> list;
        for (int i = 0, n = occ(rng); i < n; ++i)
            list.push_back(RandomText(rng, 30));
        if (!list.empty())
            book.Texts(18, list);
        if (coin(rng))
            book.U16(20, static_cast<uint16_t>(rng()));
        if (coin(rng))
            book.Text(29, RandomText(rng, 80));
        // The check below allows limit + 1 bytes because the limit is the last position counted
        // from zero: a limit of 10 admits 11 bytes.
        const uint16_t limit = static_cast<uint16_t>(small(rng));
        Redescribe([&](DescBuilder &b) {
            std::vector<uint32_t> items;
            for (int i = 0, n = 1 + occ(rng); i < n; ++i) {
                if (coin(rng) && coin(rng)) {
                    items.push_back(b.LiteralItem(RandomText(rng, 30)));
                    continue;
                }
                FieldItemSpec s;
                const uint8_t fields[] = {18, 20, 29, 30};
                // occ yields 0 to 4, so both 0 and 4 map to field 18, which is picked twice as
                // often as the others.
                s.field = fields[occ(rng) % 4];
                s.width = static_cast<uint16_t>(small(rng));
                s.flags = flagSet[flagPick(rng)];
                s.maxOccurrences = static_cast<uint8_t>(occ(rng));
                if (coin(rng))
                    s.prefix = coin(rng) ? RandomText(rng, 20) : std::string("  \x03\x33", 4);
                if (coin(rng))
                    s.suffix = RandomText(rng, 20);
                if (coin(rng))
                    s.separator = RandomText(rng, 10);
                if (coin(rng))
                    s.empty = RandomText(rng, 20);
                items.push_back(b.FieldItem(s));
            }
            // Every format ends in a sub-format item: 0 makes the format include itself, which
            // must stop at the depth limit, and 510 asks for the main field text.
            items.push_back(b.SubFormatItem(static_cast<int16_t>(coin(rng) ? 0 : 510)));
            b.DisplayFormats({b.DisplayFormat(-1, limit, static_cast<uint8_t>(small(rng)), items)});
        });
        char *text = nullptr;
        int r = AliasEval(book.get(), &text, 0);
        // 91 comes from mandatory items on absent fields; a non-null text is required in both
        // cases.
        EXPECT_TRUE(r == 0 || r == 91) << r;
        ASSERT_NE(text, nullptr);
        EXPECT_LE(strlen(text), static_cast<size_t>(limit) + 1) << "round " << round;
        // Both counters are globals, so a nonzero value would carry into the next round's
        // evaluation.
        EXPECT_EQ(FormatDepth, 0);
        EXPECT_EQ(SeparatorCount, 0);
        free(text);
    }
}

} // namespace
