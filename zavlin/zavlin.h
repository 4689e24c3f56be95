// Zavlin: one Z39.50 search from a CCL query, reported in a file.
#ifndef ZAVLIN_ZAVLIN_H
#define ZAVLIN_ZAVLIN_H

extern const char *const ZavlinVersion;

// The whole run; returns the exit code (0 to 7).
int ZavlinMain(int argc, char **argv);

#endif
