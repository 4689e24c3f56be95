// Clock and day numbers.
//
// Tick time: a u32 with the hour of the UTC day in the high 16 bits and the
// ticks within that hour in the low 16 bits, 1092 ticks a minute (about 18.2
// a second).  Day number: days of the Gregorian calendar carried back to year
// 1, 1 January of year 1 being day 1; 0 stands for an invalid date.  A day
// number's text is YYYYMMDD.
#ifndef ZX_COMMON_DATESTR_H
#define ZX_COMMON_DATESTR_H

#include <cstdint>

// Ticks of a whole day: 24 hours of 65536 ticks each in the tick encoding.
constexpr uint32_t kTicksPerDay = 24u * 65536u;

// Current tick time (UTC).
uint32_t TickTime();
// Tick time of a moment given as seconds since the epoch and microseconds.
uint32_t TickTimeAt(long long seconds, long microseconds);
// b - a; a negative difference (b is on the next day) gets whole days added.
uint32_t TickDiff(uint32_t a, uint32_t b);

// With 0: centiseconds since 2011-12-22 00:00:00 UTC, modulo 2^32.  With an
// earlier reading: the centiseconds elapsed since it (modulo 2^32, so a
// wrap of the counter in between is harmless).
uint32_t CentisecondClock(uint32_t earlier);
// Centisecond count of a moment given as seconds since the epoch and
// microseconds.
uint32_t CentisecondsAt(long long seconds, long microseconds);

// UTC time of day "HH:MM:SS" read back from the tick encoding; buffer of at
// least 9 bytes.
char *TimeText(char *buffer);
// "HH:MM:SS" of a tick time.
char *TickTimeText(uint32_t tick, char *buffer);

// Day number of today's local date.
uint32_t TodayDayNumber();
int IsValidDate(int year, int month, int day);
uint32_t DayNumber(int year, int month, int day);
void DayNumberToDate(uint32_t n, int *year, int *month, int *day);
// First eight characters as YYYYMMDD (padded with '0'); fields of 0 become 1.
uint32_t ParseDayNumber(const char *text);

constexpr int kDayTextSize = 20;
// Writes the date text into a buffer of at least kDayTextSize bytes.
char *FormatDayNumber(uint32_t n, char *buffer);
// The date text in the calling thread's scratch area, valid until the next
// call on that thread.
const char *DayNumberText(uint32_t n);

#endif
