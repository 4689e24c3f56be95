// Random field texts with control codes through every key maker: every key
// handed out is clean (no control codes, no lone escape byte, within the
// maximum length) and nothing is read or written out of bounds (the
// sanitizer build checks that).
#include "lab/keyext.h"

#include "support/descbuilder.h"
#include "text_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

struct Check {
    const KeyExtractRule *rule;
    uint32_t indexId;
    int keys = 0;
    int stopAfter = -1;
};

int CheckKey(KeyExtractContext *ctx)
{
    Check *c = static_cast<Check *>(ctx->user);
    ++c->keys;
    if (ctx->indexId == 11 && ctx->length == 4)
        return c->keys == c->stopAfter ? 3 : 0;
    size_t n = strlen(ctx->text);
    EXPECT_EQ(ctx->length, n + 1);
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(ctx->text[i]);
        if (b == 0x03) {
            EXPECT_LT(i + 1, n) << "lone escape byte at the end";
            ++i;
            continue;
        }
        EXPECT_FALSE(b >= 6 && b <= 31) << "control code " << int(b) << " in a key";
    }
    if ((c->rule->flags & 3) != 2) {
        EXPECT_LE(n, c->rule->maxLength);
    }
    return c->keys == c->stopAfter ? 3 : 0;
}

std::string RandomText(std::mt19937 &rng, size_t maxLen)
{
    static const char pool[] = "\x03\x06\x08\x09\x0C\x0D\x0F\x10\x11\x14\x15\x16\x17\x18\x19\x1F"
                               "  ,.-0123456789TthHeabc";
    std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, sizeof pool - 2);
    std::string s(len(rng), ' ');
    for (char &c : s)
        c = pool[pick(rng)];
    return s;
}

TEST(KeyExtractFuzz, RandomTextsThroughEveryKeyMaker)
{
    DescBuilder b;
    b.WordLists(5, {{In("a"), In("the")}, {In("an"), In("e"), In("")}}, 5);
    KeyDefSpec text, number;
    number.keyType = 0x0604;
    b.KeyDefinitions(10, {text, number});
    auto built = b.Build();
    CurrentDescScope scope(*built);
    const std::string blank = In(" "), dots = In(".,"), dash = In("-"), digits = "0" "\x03\x41";
    // Every third round's separator set starts with a two-byte character.
    const std::string hashBlank = In("#") + blank;
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> coin(0, 1), flags(0, 15), len(0, 40);
    for (int round = 0; round < 20000; ++round) {
        KeyExtractRule rule;
        rule.flags = static_cast<uint16_t>(flags(rng));
        rule.segmentPair = static_cast<uint16_t>(flags(rng) % 4);
        rule.filingPasses = static_cast<uint8_t>(coin(rng));
        rule.leadingSkip = coin(rng) ? dash.c_str() : nullptr;
        rule.trailingCut = coin(rng) ? dots.c_str() : nullptr;
        rule.removal = coin(rng) ? digits.c_str() : nullptr;
        rule.stopWords = coin(rng) ? 6 : 255;
        rule.exclusion = coin(rng) ? 5 : 255;
        rule.separators = coin(rng) ? (round % 3 == 2 ? hashBlank : blank).c_str() : (coin(rng) ? "" : nullptr);
        rule.maxLength = static_cast<uint8_t>(len(rng));
        std::string t = RandomText(rng, 60);
        // The field text is not terminated: a copy of exactly its bytes.
        std::unique_ptr<char[]> field(new char[t.size() + 1]);
        memcpy(field.get(), t.data(), t.size());
        Check c{&rule, static_cast<uint32_t>(10 + coin(rng))};
        c.stopAfter = coin(rng) ? 2 : -1;
        KeyExtractContext ctx;
        ctx.indexId = c.indexId;
        ctx.text = field.get();
        ctx.length = static_cast<uint32_t>(t.size());
        ctx.rule = &rule;
        ctx.callback = CheckKey;
        ctx.user = &c;
        int r = KeyExtract(&ctx);
        EXPECT_TRUE(r == 0 || r == 3) << r;
        if (HasFailure())
            FAIL() << "round " << round;
        // The shown form of the same text has no control codes left.
        std::string shown = t;
        int n = StripFilingMarkers(&shown[0]);
        EXPECT_EQ(static_cast<size_t>(n), strlen(shown.c_str()));
    }
}

} // namespace
