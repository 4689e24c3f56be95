/*
 * Tests date and time helpers: DayNumber counts days from year 1, January 1, as day 1 and gives 0
 * for a date that does not exist, DayNumberToDate turns numbers back, and text helpers parse and
 * format eight-digit dates. Tick times put the hour in the bits from 16 up with a count within the
 * hour below; TickDiff bridges midnight, and the centisecond clock counts modulo 2^32.
 */
#include "common/datestr.h"

#include <gtest/gtest.h>

#include <string>

TEST(DayNumber, KnownDates)
{
    // 1900 and 2100 are not leap years (centuries not divisible by 400); 2400-02-29 lies one
    // 400-year cycle of 146097 days after 2000-02-29.
    struct {
        int y, m, d;
        uint32_t n;
    } cases[] = {
        {1, 1, 1, 1},          {1, 12, 31, 365},     {4, 3, 1, 1156},  {100, 3, 1, 36219},
        {2000, 2, 29, 730179}, {2011, 12, 22, 734493}, {1900, 2, 29, 0}, {2011, 4, 31, 0},
        {2011, 13, 1, 0},      {2011, 0, 1, 0},      {2011, 1, 0, 0},  {2011, 1, 32, 0},
        {2004, 2, 30, 0},      {2100, 2, 29, 0},     {2400, 2, 29, 730179 + 146097},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DayNumber(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
}

// Walks every day of years 1 to 9999 in order: each day number is one more
// than the day before, and converts back to the same date.
TEST(DayNumber, RoundTripOverWholeCalendar)
{
    // Month lengths of a common year; February gets one day more in a leap year.
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t expect = 1;
    int failures = 0;
    // Stops after five mismatches to keep the output short.
    for (int y = 1; y <= 9999 && failures < 5; ++y) {
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        for (int m = 1; m <= 12; ++m) {
            int days = len[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= days; ++d, ++expect) {
                uint32_t n = DayNumber(y, m, d);
                int yy, mm, dd;
                DayNumberToDate(n, &yy, &mm, &dd);
                if (n != expect || yy != y || mm != m || dd != d) {
                    ADD_FAILURE() << y << "-" << m << "-" << d << " -> " << n << " (want " << expect
                                  << ") -> " << yy << "-" << mm << "-" << dd;
                    ++failures;
                }
            }
            if (!leap && m == 2) {
                EXPECT_EQ(DayNumber(y, 2, 29), 0u) << y;
            }
        }
    }
    // expect is one past the last day walked, so 9999-12-31 is expect - 1.
    EXPECT_EQ(DayNumber(9999, 12, 31), expect - 1);
}

TEST(DayNumber, ToDateOfZeroAndLargeNumbers)
{
    int y, m, d;
    DayNumberToDate(0, &y, &m, &d);
    // One number checks all three parts: 10100 is year 1, month 1, day 0, the day before day 1.
    EXPECT_EQ(y * 10000 + m * 100 + d, 10100);
    // Far beyond year 9999 the conversion still inverts.
    for (int year : {10000, 123456, 2000000}) {
        // 10000, 123456 and 2000000 are all leap years, so the day after February 28 is February
        // 29 in each.
        uint32_t n = DayNumber(year, 2, 28);
        ASSERT_NE(n, 0u);
        DayNumberToDate(n + 1, &y, &m, &d);
        EXPECT_EQ(y, year);
        EXPECT_EQ(m, ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 2 : 3);
    }
}

TEST(DayNumber, ParseText)
{
    struct {
        const char *text;
        uint32_t n;
    } cases[] = {
        {"20111222", 734493},
        {"2011", DayNumber(2011, 1, 1)},
        {"201112", DayNumber(2011, 12, 1)},
        {"", 1},
        {"20111301", 0},
        {"2011122299", 734493}, // only the first eight characters count
        {"20000229", 730179},
        {"19000229", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDayNumber(c.text), c.n) << '"' << c.text << '"';
}

// Day 364513 prints as "09990101"; each call for an earlier day writes one trace line to stdout,
// as the two calls below show.
TEST(DayNumber, TextAndBreakTrace)
{
    char buf[kDayTextSize];
    testing::internal::CaptureStdout();
    EXPECT_STREQ(FormatDayNumber(364513, buf), "09990101");
    EXPECT_STREQ(DayNumberText(734493), "20111222");
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet, "");

    testing::internal::CaptureStdout();
    EXPECT_STREQ(FormatDayNumber(364512, buf), "09981231");
    EXPECT_STREQ(DayNumberText(1), "00010101");
    std::string traced = testing::internal::GetCapturedStdout();
    EXPECT_EQ(traced, "!break:datestr/21: 5050:0022\n!break:datestr/21: 5050:0022\n");
}

TEST(DayNumber, TextIsPerCallScratch)
{
    // DayNumberText returns a shared area, so a result must be copied before the next call.
    const char *a = DayNumberText(734493);
    std::string first = a;
    const char *b = DayNumberText(730179);
    EXPECT_EQ(first, "20111222");
    EXPECT_EQ(a, b); // same scratch area, overwritten
    EXPECT_STREQ(b, "20000229");
}

TEST(DayNumber, TodayIsPlausible)
{
    // Bounds on the system clock, not exact values.
    uint32_t t = TodayDayNumber();
    EXPECT_GT(t, DayNumber(2020, 1, 1));
    EXPECT_LT(t, DayNumber(2200, 1, 1));
}

TEST(TickTime, Encoding)
{
    const long long midnight = 1324512000LL; // 2011-12-22 00:00:00 UTC
    EXPECT_EQ(TickTimeAt(midnight, 0), 0u);
    // The hour sits in bits 16 and up; below it a minute is worth 1092 counts: 01:01:01.055555
    // gives 65536 + 1092 + 18 + 1, and the next midnight gives 0.
    EXPECT_EQ(TickTimeAt(midnight + 86399, 999999), (23u << 16) + 59 * 1092 + 1074 + 18);
    EXPECT_EQ(TickTimeAt(midnight + 86400, 1), 0u);
    EXPECT_EQ(TickTimeAt(midnight + 3600 + 61, 55555), (1u << 16) + 1092 + 1093 / 60 + 1);
    EXPECT_EQ(TickTime() >> 16 < 24, true);
}

TEST(TickTime, DiffAcrossMidnightAddsWholeDay)
{
    const long long midnight = 1324512000LL;
    uint32_t before = TickTimeAt(midnight - 1, 0);  // 23:59:59
    uint32_t after = TickTimeAt(midnight + 1, 0);   // 00:00:01
    // When the later reading is the smaller, TickDiff adds kTicksPerDay to the difference.
    uint32_t d = TickDiff(before, after);
    // Two seconds are 36 or 37 ticks; a whole day is 24 hours of 65536.
    EXPECT_EQ(d, after - before + kTicksPerDay);
    EXPECT_GE(d, 36u);
    EXPECT_LE(d, 37u + (65536u - 64428u - 1074u - 18u));
    EXPECT_EQ(TickDiff(100, 150), 50u);
    EXPECT_EQ(TickDiff(150, 150), 0u);
    // Same moment of the next day: one whole day of ticks behind is 0 ahead.
    EXPECT_EQ(TickDiff(5u << 16, (5u << 16) - kTicksPerDay), 0u);
}

TEST(TickTime, TimeTextRunsOnSlowerMinutes)
{
    const long long midnight = 1324512000LL;
    char buf[9];
    EXPECT_STREQ(TickTimeText(TickTimeAt(midnight + 13 * 3600, 0), buf), "13:00:00");
    // Away from the hour the text does not match the clock: 00:59:00 prints as 00:58:56 while
    // 13:00:00 is exact.
    EXPECT_STREQ(TickTimeText(TickTimeAt(midnight + 59 * 60, 0), buf), "00:58:56");
    EXPECT_EQ(std::string(TimeText(buf)).size(), 8u);
}

TEST(CentisecondClock, CountsFromOriginAndWraps)
{
    const long long origin = 1324512000LL;
    EXPECT_EQ(CentisecondsAt(origin, 0), 0u);
    // 3.25 seconds after the origin is 325 centiseconds.
    EXPECT_EQ(CentisecondsAt(origin + 3, 250000), 325u);
    // 2^32 centiseconds later the count has wrapped to the same value.
    EXPECT_EQ(CentisecondsAt(origin + 42949672LL, 960000), 0u);
    // With 0 the call returns the current count; with an earlier count it returns the time since
    // it.
    uint32_t now = CentisecondClock(0);
    uint32_t elapsed = CentisecondClock(now);
    EXPECT_LT(elapsed, 1000u);
    // The interval is taken modulo 2^32, not as an absolute difference: a
    // reading 50 counts "ahead" stands for one taken just before the counter
    // wrapped, 2^32 - 50 counts ago.
    uint32_t ahead = now + 50;
    EXPECT_GT(CentisecondClock(ahead), 0xFFFFFF00u);
}
