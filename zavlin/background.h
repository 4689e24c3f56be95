// Continuing a search in the background.
#ifndef ZAVLIN_BACKGROUND_H
#define ZAVLIN_BACKGROUND_H

#include <cstdio>
#include <sys/types.h>

// Flushes standard output and the report file, then forks.  The parent
// prints "Continuing in background, pid %d." and exits with 0; the child
// becomes a session leader with its standard streams on /dev/null and
// returns.  When the fork fails a trace line is printed and the caller goes
// on in the foreground.
void ContinueInBackground(FILE *report);

// The fork used above (null restores fork); lets a test take the failure path.
void SetForkCall(pid_t (*call)());

#endif
