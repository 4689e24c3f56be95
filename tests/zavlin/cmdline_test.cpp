/*
 * Checks the command-line layer with tables of cases: a decimal reader that stops at the first
 * non-digit and saturates on overflow, a record limit clamped on top of it, the choice of a host
 * entry from the server argument, and the positional argument reader with its defaults and "-"
 * placeholders. The host test writes the shared global Entry10Domain and empties it again at its
 * end, so tests that run later see no domain.
 */
#include "zavlin/cmdline.h"
#include "zavlin/hosttable.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Leading blanks and one sign are taken, reading stops at the first non-digit ("5x" gives 5), and
// no digit at all gives DecimalNone. Overflow stores the nearest limit of its sign. The limit
// cases are written for a 64-bit long.
TEST(ParseDecimal, ReadsLikeAtoiButDetectsOverflow)
{
    struct Case { const char *text; DecimalResult result; long value; };
    const Case cases[] = {
        {"0", DecimalOk, 0},
        {"07", DecimalOk, 7},
        {"  42", DecimalOk, 42},
        {"-3", DecimalOk, -3},
        {"+12", DecimalOk, 12},
        {"5x", DecimalOk, 5},
        {"x", DecimalNone, 0},
        {"", DecimalNone, 0},
        {"-", DecimalNone, 0},
        {"9223372036854775807", DecimalOk, LONG_MAX},
        {"-9223372036854775808", DecimalOk, LONG_MIN},
        {"9223372036854775808", DecimalOverflow, LONG_MAX},
        {"-9223372036854775809", DecimalOverflow, LONG_MIN},
        {"99999999999999999999999999", DecimalOverflow, LONG_MAX},
    };
    for (const Case &c : cases) {
        // A value no case expects, so the "x" and "" cases, which expect 0, show that the output
        // is written even when no digit is found.
        long v = 12345;
        EXPECT_EQ(ParseDecimal(c.text, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Zero and text without digits give 1, while any negative number, even a short one such as -3, and
// overflow of either sign give 100.
TEST(ClampRecordLimit, ClampsToOneToHundred)
{
    struct Case { const char *text; unsigned limit; };
    const Case cases[] = {
        {"5", 5}, {"1", 1}, {"100", 100}, {"0", 1}, {"abc", 1}, {"", 1},
        {"250", 100}, {"101", 100}, {"-3", 100}, {"99999999999999999999999", 100},
        {"-99999999999999999999999", 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClampRecordLimit(c.text), c.limit) << c.text;
}

TEST(SelectHost, NumbersAddressesAndTheEntry10Domain)
{
    // SelectHost reads this global, so it must be set before the first case.
    strcpy(Entry10Domain, "konyvtar.example");
    struct Case { const char *server; int entry; bool typed; };
    // Up to two characters are an entry number from 0 to 14, and anything else of that length
    // gives 0. Three or more characters are a typed address, which selects 10 only when it ends in
    // the domain.
    const Case cases[] = {
        {"7", 7, false}, {"07", 7, false}, {"x", 0, false}, {"", 0, false},
        {"14", 14, false}, {"15", 0, false}, {"99", 0, false}, {"-1", 0, false},
        {"007", 0, true}, // three characters: an address
        {"z.konyvtar.example:210/db", 10, true},
        {"other.example:210/db", 0, true},
    };
    for (const Case &c : cases) {
        // Starting from the opposite of the expected flag proves that every case writes it.
        bool typed = !c.typed;
        EXPECT_EQ(SelectHost(c.server, &typed), c.entry) << c.server;
        EXPECT_EQ(typed, c.typed) << c.server;
    }
    // With the domain emptied, the address that matched before falls back to entry 0.
    Entry10Domain[0] = 0;
    bool typed = false;
    EXPECT_EQ(SelectHost("z.konyvtar.example:210/db", &typed), 0);
}

TEST(ReadZavlinArgs, DefaultsAndDashes)
{
    {
        char prog[] = "zavlin";
        char *argv[] = {prog, nullptr};
        ZavlinArgs a;
        ReadZavlinArgs(1, argv, &a);
        EXPECT_STREQ(a.server, "0");
        EXPECT_STREQ(a.query, "au=tarbo");
        EXPECT_STREQ(a.limitText, "5");
        EXPECT_STREQ(a.reportPath, "/tmp/zxkerz3950.out");
        EXPECT_STREQ(a.proxy, "");
        EXPECT_EQ(a.recordMode, 0);
        EXPECT_FALSE(a.background);
        EXPECT_FALSE(a.testMode);
    }
    {
        // Each "-" keeps its default. "Raw" gives mode 'R' and "bg" sets background, and the last
        // word turns test mode on and is kept in testArg.
        std::string args[] = {"zavlin", "3", "-", "7", "-", "-", "Raw", "bg", "TeSzT"};
        char *argv[9];
        // The pointers go into the strings' own buffers, so the reader gets writable char * as
        // from a real argv. No null entry follows, and only argc bounds the array.
        for (int i = 0; i < 9; i++)
            argv[i] = &args[i][0];
        ZavlinArgs a;
        ReadZavlinArgs(9, argv, &a);
        EXPECT_STREQ(a.server, "3");
        EXPECT_STREQ(a.query, "au=tarbo");
        EXPECT_STREQ(a.limitText, "7");
        EXPECT_STREQ(a.reportPath, "/tmp/zxkerz3950.out");
        EXPECT_STREQ(a.proxy, "");
        EXPECT_EQ(a.recordMode, 'R');
        EXPECT_TRUE(a.background);
        EXPECT_TRUE(a.testMode);
        EXPECT_STREQ(a.testArg, "TeSzT");
    }
    {
        // Here "list" sets no mode, "-" leaves background off and "teszt2" does not turn on test
        // mode.
        std::string args[] = {"zavlin", "3", "q", "7", "f", "p", "list", "-", "teszt2"};
        char *argv[9];
        for (int i = 0; i < 9; i++)
            argv[i] = &args[i][0];
        ZavlinArgs a;
        ReadZavlinArgs(9, argv, &a);
        EXPECT_STREQ(a.proxy, "p");
        EXPECT_EQ(a.recordMode, 0);
        EXPECT_FALSE(a.background);
        EXPECT_FALSE(a.testMode);
    }
}
