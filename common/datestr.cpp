/*
 * Converts between the system clock, the tick-time encoding, a centisecond counter and Gregorian
 * day numbers, and writes them as text. TickTime and CentisecondClock read gettimeofday and pass
 * seconds and microseconds to TickTimeAt and CentisecondsAt, which do the arithmetic for any given
 * moment. DayNumber, guarded by IsValidDate, and DayNumberToDate convert dates both ways, and
 * ParseDayNumber and FormatDayNumber wrap them with YYYYMMDD text. DayNumberText writes into the
 * calling thread's scratch area, so each call on that thread overwrites the previous text.
 */
#include "common/datestr.h"

#include "common/strutil.h"
#include "zxcore/zxthread.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace {

// 2011-12-22 00:00:00 UTC, the origin of the centisecond clock.
constexpr long long kCentiEpoch = 1324512000LL;

// Ticks within the hour for a second of the day and its microseconds.
uint32_t TicksInHour(long long secOfDay, long usec)
{
    long long r = secOfDay % 3600;
    long long minute = r / 60, second = r % 60;
    // The tick count is minute*1092, plus second*1093/60, plus 0 to 17 ticks from usec/55555. For
    // example, 3725 s with 500000 us gives 2184 + 91 + 9 = 2284 ticks.
    return static_cast<uint32_t>((minute * 1092 + second * 1093 / 60 + usec / 55555) % 65536);
}

long long SecondOfDay(long long seconds)
{
    long long s = seconds % 86400;
    // C++ % keeps the dividend's sign, so a moment before 1970 gives a negative remainder; adding
    // 86400 turns -1 into 86399.
    return s < 0 ? s + 86400 : s;
}

bool IsLeap(long long y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

const int kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

} // namespace

uint32_t TickTimeAt(long long seconds, long microseconds)
{
    long long s = SecondOfDay(seconds);
    uint32_t hour = static_cast<uint32_t>(s / 3600);
    return (hour << 16) + TicksInHour(s, microseconds);
}

uint32_t TickTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return TickTimeAt(tv.tv_sec, tv.tv_usec);
}

uint32_t TickDiff(uint32_t a, uint32_t b)
{
    int32_t d = static_cast<int32_t>(b - a);
    if (d >= 0)
        return static_cast<uint32_t>(d);
    long long v = d;
    // Adds the fewest whole days that make d non-negative. For example, from hour 23 to hour 1, d
    // is -1441792; one day is added, giving 131072.
    long long days = (-v + kTicksPerDay - 1) / kTicksPerDay;
    return static_cast<uint32_t>(v + days * kTicksPerDay);
}

uint32_t CentisecondsAt(long long seconds, long microseconds)
{
    unsigned long long c = static_cast<unsigned long long>(seconds - kCentiEpoch) * 100ULL +
                           static_cast<unsigned long long>(microseconds / 10000);
    return static_cast<uint32_t>(c);
}

uint32_t CentisecondClock(uint32_t earlier)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uint32_t now = CentisecondsAt(tv.tv_sec, tv.tv_usec);
    // An earlier reading that is exactly 0 is also taken as no reading, so the current count is
    // returned.
    if (earlier == 0)
        return now;
    return now - earlier;
}

char *TickTimeText(uint32_t tick, char *buffer)
{
    unsigned hour = tick >> 16;
    unsigned ticks = tick & 0xFFFF;
    unsigned minute = ticks / 1093;
    // Reads the ticks back at 1093 a minute. For example, tick 67820 gives hour 1, minute
    // 2284/1093 = 2 and second 98*60/1093 = 5, so the text is "01:02:05".
    unsigned second = (ticks - minute * 1093) * 60 / 1093;
    snprintf(buffer, 9, "%02u:%02u:%02u", hour % 100, minute % 100, second % 100);
    return buffer;
}

char *TimeText(char *buffer)
{
    return TickTimeText(TickTime(), buffer);
}

uint32_t TodayDayNumber()
{
    time_t t = time(nullptr);
    struct tm tmv;
    if (!localtime_r(&t, &tmv))
        return 0;
    return DayNumber(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
}

int IsValidDate(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11))
        return 0;
    if (month == 2) {
        if (day >= 30)
            return 0;
        if (day == 29 && !IsLeap(year))
            return 0;
    }
    return 1;
}

uint32_t DayNumber(int year, int month, int day)
{
    if (!IsValidDate(year, month, day))
        return 0;
    long long y = year;
    // For a leap year, b already counts that year's 29 February, which is right from March on; a
    // removes it for January and February. For example, 2000-01-01 gives b = 730119 and day
    // 730120.
    long long a = (IsLeap(y) && month <= 2) ? 1 : 0;
    long long b = (y / 100) * 146097 / 4 + (y % 100) * 1461 / 4 - 365 - a;
    long long n;
    if (month == 1)
        n = b + day;
    else if (month == 2)
        n = b + 31 + day;
    else
        n = b + (153LL * month - 457) / 5 + 59 + day;
    return static_cast<uint32_t>(n);
}

void DayNumberToDate(uint32_t n, int *year, int *month, int *day)
{
    if (n == 0) {
        *year = 1;
        *month = 1;
        *day = 0;
        return;
    }
    long long d = static_cast<long long>(n) - 1; // days since 0001-01-01
    long long q400 = d / 146097;
    d %= 146097;
    long long q100 = d / 36524;
    // Only the last day of a 400-year cycle gives 4; clamping keeps it in the fourth century,
    // which has 36525 days. The q1 clamp does the same for the 366th day of a leap year.
    if (q100 == 4)
        q100 = 3;
    d -= q100 * 36524;
    long long q4 = d / 1461;
    d %= 1461;
    long long q1 = d / 365;
    if (q1 == 4)
        q1 = 3;
    d -= q1 * 365;
    long long y = q400 * 400 + q100 * 100 + q4 * 4 + q1 + 1;
    const int *len = kMonthDays[IsLeap(y) ? 1 : 0];
    int m = 0;
    while (m < 11 && d >= len[m]) {
        d -= len[m];
        ++m;
    }
    *year = static_cast<int>(y);
    *month = m + 1;
    *day = static_cast<int>(d) + 1;
}

uint32_t ParseDayNumber(const char *text)
{
    char buf[9];
    int i = 0;
    if (text)
        for (; i < 8 && text[i]; ++i)
            buf[i] = text[i];
    for (; i < 8; ++i)
        buf[i] = '0';
    buf[8] = 0;
    unsigned y = 0, m = 0, d = 0;
    sscanf(buf, "%4u%2u%2u", &y, &m, &d);
    // Fields that were not scanned stay 0 and become 1. For example, "2024" pads to "20240000" and
    // parses as 2024-01-01, and null text gives day 1.
    if (y == 0)
        y = 1;
    if (m == 0)
        m = 1;
    if (d == 0)
        d = 1;
    if (y > 9999 || m > 99 || d > 99)
        return 0;
    return DayNumber(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

char *FormatDayNumber(uint32_t n, char *buffer)
{
    int y, m, d;
    DayNumberToDate(n, &y, &m, &d);
    // Day numbers up to 364512 are reported to BreakTrace, and the text is still written.
    if (n <= 364512)
        BreakTrace(0x5050, 0x0022, "datestr", 21);
    snprintf(buffer, kDayTextSize, "%4.4u%02u%02u", static_cast<unsigned>(y),
             static_cast<unsigned>(m), static_cast<unsigned>(d));
    return buffer;
}

const char *DayNumberText(uint32_t n)
{
    return FormatDayNumber(n, ThreadScratch()->scratch + kScratchDateText);
}
