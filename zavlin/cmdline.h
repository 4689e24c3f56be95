// Zavlin's positional command line: defaults, server selection and the
// record limit.
#ifndef ZAVLIN_CMDLINE_H
#define ZAVLIN_CMDLINE_H

enum DecimalResult { DecimalNone, DecimalOk, DecimalOverflow };

// Reads a decimal number as a C program's atoi would (leading blanks, a sign,
// digits; text after the digits is ignored), but with an overflow check.
// DecimalNone when no digit follows; DecimalOverflow when the value does not
// fit in a long (*value is then LONG_MAX or LONG_MIN by the sign).
DecimalResult ParseDecimal(const char *text, long *value);

struct ZavlinArgs {
    const char *server;     // entry number or typed address
    const char *query;      // CCL query
    const char *limitText;  // maximum number of records
    const char *reportPath; // report file
    const char *proxy;      // "" for none
    char recordMode;        // 'R', 'r' or 0 for the hit list
    bool background;
    bool testMode;
    const char *testArg;    // the eighth argument when test mode is on
};

// Takes arguments 1..8 (argv[0] is the program); a missing argument or a
// single "-" takes the default for the first five.
void ReadZavlinArgs(int argc, char **argv, ZavlinArgs *args);

// Entry number chosen by the server argument: a text shorter than three
// characters is a number (not a number, or outside 0..14: entry 0); a longer
// text is an address, entry 10's when it holds the configured domain, else
// entry 0's.  *typed is set for an address.
int SelectHost(const char *server, bool *typed);

// The record limit: 0 or not a number gives 1; above 100 or negative, 100.
unsigned ClampRecordLimit(const char *text);

#endif
