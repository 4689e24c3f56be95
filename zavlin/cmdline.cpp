/*
 * Reads the positional command line into ZavlinArgs and turns its server and limit texts into
 * numbers. ReadZavlinArgs stores pointers into argv or to string literals and copies nothing.
 * SelectHost and ClampRecordLimit both rest on ParseDecimal, whose overflow result still carries a
 * clamped value.
 */
#include "zavlin/cmdline.h"
#include "zavlin/hosttable.h"

#include <climits>
#include <cstring>
#include <strings.h>

DecimalResult ParseDecimal(const char *text, long *value)
{
    *value = 0;
    if (!text)
        return DecimalNone;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    if (*p < '0' || *p > '9')
        return DecimalNone;
    // Accumulate as a negative number: its range holds LONG_MIN.
    long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        // The test keeps v * 10 - d from going below LONG_MIN, and it is made before the
        // multiplication so that no intermediate value overflows.
        if (v < (LONG_MIN + d) / 10) {
            *value = negative ? LONG_MIN : LONG_MAX;
            return DecimalOverflow;
        }
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == LONG_MIN) {
            *value = LONG_MAX;
            return DecimalOverflow;
        }
        v = -v;
    }
    *value = v;
    return DecimalOk;
}

static const char *ArgOrDefault(int argc, char **argv, int i, const char *def)
{
    // A single "-" stands for the default, so a later argument can be given while an earlier one
    // keeps its default.
    if (i >= argc || !argv[i] || strcmp(argv[i], "-") == 0)
        return def;
    return argv[i];
}

void ReadZavlinArgs(int argc, char **argv, ZavlinArgs *args)
{
    args->server = ArgOrDefault(argc, argv, 1, "0");
    args->query = ArgOrDefault(argc, argv, 2, "au=tarbo");
    args->limitText = ArgOrDefault(argc, argv, 3, "5");
    args->reportPath = ArgOrDefault(argc, argv, 4, "/tmp/zxkerz3950.out");
    args->proxy = ArgOrDefault(argc, argv, 5, "");
    args->recordMode = 0;
    // Only the first character is looked at: "Rec" sets 'R', and anything not starting with R or r
    // leaves the hit-list mode.
    if (argc > 6 && argv[6] && (argv[6][0] == 'R' || argv[6][0] == 'r'))
        args->recordMode = argv[6][0];
    args->background = argc > 7 && argv[7] && argv[7][0] == 'b';
    args->testMode = argc > 8 && argv[8] && strcasecmp(argv[8], "teszt") == 0;
    args->testArg = args->testMode ? argv[8] : "";
}

int SelectHost(const char *server, bool *typed)
{
    *typed = false;
    // Examples: "7" gives 7; "15" and "x" give 0.
    if (strlen(server) < 3) {
        long n = 0;
        if (ParseDecimal(server, &n) != DecimalOk || n < 0 || n >= HostCount)
            return 0;
        return (int)n;
    }
    *typed = true;
    if (Entry10Domain[0] && strstr(server, Entry10Domain))
        return 10;
    return 0;
}

unsigned ClampRecordLimit(const char *text)
{
    long n = 0;
    DecimalResult r = ParseDecimal(text, &n);
    // Examples: "abc" and "0" give 1; "250", "-3" and an overflowing text (clamped to LONG_MAX or
    // LONG_MIN) give 100; "42x" gives 42.
    if (r == DecimalNone || n == 0)
        return 1;
    if (n < 0 || n > 100)
        return 100;
    return (unsigned)n;
}
