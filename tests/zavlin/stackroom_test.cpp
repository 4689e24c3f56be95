#include "zavlin/stackroom.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

// The nesting that YAZ's PQF parser meets, from the texts that the CCL
// step writes: operators with their operands, attribute settings
// (with and without an attribute set), proximity's parameters, quoted
// terms holding what looks like an operator.
TEST(PqfNesting, OperatorsAndLevels)
{
    struct Case {
        const char *pqf;
        size_t operators, levels;
    };
    const Case cases[] = {
        {"abc", 0, 0},
        {"@attr 1=4 abc", 0, 1},
        {"@attr bib-1 1=4 @attr 4=2 abc", 0, 2},
        {"@and a b", 1, 1},
        {"@and @and @and a b c d", 3, 3},
        {"@and @and a b @and c d", 2, 2},
        {"@or @attr 1=4 a @attr 1=21 @attr 4=1 b", 1, 3},
        {"@prox 0 1 0 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b ", 1, 3},
        {"@and \"@and @and x\" \"y \\\" @or\"", 1, 1},
        {"@and a b @and c d", 1, 1},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        PqfNesting n = PqfNestingOf(c.pqf);
        EXPECT_EQ(n.operators, c.operators) << c.pqf;
        EXPECT_EQ(n.levels, c.levels) << c.pqf;
    }
    std::string deep;
    for (int i = 0; i < 5000; i++)
        deep += "@or @attr 1=4 x ";
    deep += "y";
    PqfNesting n = PqfNestingOf(deep.c_str());
    EXPECT_EQ(n.operators, 5000u);
    EXPECT_EQ(n.levels, 5000u + 1);
    EXPECT_GT(StackForPqf(n), StackForPqf(PqfNestingOf("@and a b")));
}

// The CCL step's stack grows with the tokens, not with the bytes.
TEST(StackForCclText, GrowsWithTokens)
{
    const std::string longWords = "ti=" + std::string(1000, 'a') + " " + std::string(1000, 'b');
    EXPECT_EQ(StackForCclText(longWords.c_str()), StackForCclText("ti=a b"));
    EXPECT_LT(StackForCclText("ti=a b"), StackForCclText("ti=a b c"));
    EXPECT_LT(StackForCclText("a"), StackForCclText("((a))"));
}

// A step whose stack cannot be had is not run at all; one that fits runs.
TEST(RunWithStack, NeverOnASmallerStack)
{
    int runs = 0;
    auto step = [&] { runs++; };
    EXPECT_FALSE(RunWithStack(SIZE_MAX / 2, step));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(RunWithStack((size_t)64 << 10, step));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(RunWithStack((size_t)512 << 20, step)); // a thread, in a test's stack
    EXPECT_EQ(runs, 2);
}

}  // namespace
