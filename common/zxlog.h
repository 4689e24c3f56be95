// The log file of a run and the numbered error line.
//
// A program appends each run to its log: a header with date and time, the
// joined command line and the ZXPARAM setting, the program's lines and a
// closing line.  Lines for both operator and log go to standard output and
// to the log at once.  Errors are reported as numbered error lines; after
// more than 1000 of them the caller is told to stop.  All output passes the
// converting printf family, so the log is written in the output code set.
#ifndef ZX_COMMON_ZXLOG_H
#define ZX_COMMON_ZXLOG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

// The open log stream, nullptr while no log is open.
extern FILE *LogFile;
// Numbered error lines reported so far in the process (never reset).
extern uint32_t ErrorCount;
// Code of the last numbered error line.
extern uint16_t LastErrorCode;

// Rate inputs of RateText: records read (the record reader adds one per
// record), the count at the start of the measured stretch, and the elapsed
// time of the stretch in hundredths of a second (initially 1).
extern uint32_t RecordsReadCount;
extern uint32_t RateStartCount;
extern uint32_t RateElapsedHundredths;

// A program's own texts of the error codes 310 and up: texts[0] is code
// 310; count entries (a null entry counts as not covered).  The table must
// outlive its use; nullptr / 0 removes it.
void SetAppErrorTexts(const char *const *texts, unsigned count);
// Text of a ToolErrorCode: "Rendben", the fixed texts of 300 to 309, the
// program's texts from 310, else "Hiba:<code>" (valid until the next call).
const char *ToolErrorText(int code);

// Opens the log named name in the log directory (a name with '/' is taken as
// a path; ".log" is added when the path has no '.' or the text from its last
// '.' is 6 or more characters long) and writes the header, then
// startFormat (may be null) with the timestamp as its argument.  0 when open
// (or already open, or no name), 1 when it could not be opened.
int OpenLog(const char *name, const char *startFormat);
// Writes closeFormat (may be null) with the timestamp, closes the log.  0
// when no log was open or all went well, else a negative value.
int CloseLog(const char *closeFormat);

// To standard output and, when a log is open, to the log; the result is the
// log write's when a log is open.  With logOnly nothing goes to standard
// output.  A failed log write prints "  !! HIBA: log írás" on the console
// and gives a negative result.
int PrintAndLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
int PrintAndLogV(int logOnly, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
// To the log only; 0 when no log is open.
int LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints the numbered error line "\n!!%4d.HIBA(%d): <text>[ / detail]
// [(n.sor|n hiba)]  !!  " (detail cut to 40 characters; count > 0 a line
// number, < 0 an error count, 0 none).  1 when more than 1000 error lines
// have now been reported, else 0.
int ReportError(int code, const char *detail, long count);

// "YYYY-MM-DD", or "YYYY-MM-DD HH:MM" with withTime, of the local time now
// (or at when); "" when the local time cannot be had.
const char *LogTimestamp(int withTime);
const char *LogTimestampAt(time_t when, int withTime);
// "%4d %%" of part / whole, "" when either is 0.
const char *PercentText(uint32_t part, uint32_t whole);
// "(m:ss, n rek/mp) " from the rate inputs.
const char *RateText();

#endif
