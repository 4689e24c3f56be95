// The report file a calling program reads.
#ifndef ZAVLIN_REPORT_H
#define ZAVLIN_REPORT_H

#include <cstdio>

// Creates (truncates) the report file for writing, mode 0644, without
// following a symbolic link in its last component.  keep is a list of files
// the run still reads (null-terminated, may be null): a report path that
// names one of them, under any name or through a hard link, is refused and
// the file is left as it is.  Null on failure.
FILE *CreateReportFile(const char *path, const char *const *keep = nullptr);

#endif
