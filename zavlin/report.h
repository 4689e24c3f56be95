// The report file a calling program reads.
#ifndef ZAVLIN_REPORT_H
#define ZAVLIN_REPORT_H

#include <cstdio>

// Creates (truncates) the report file for writing, mode 0644, without
// following a symbolic link in its last component.  Null on failure.
FILE *CreateReportFile(const char *path);

#endif
