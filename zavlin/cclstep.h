// Turning the prepared CCL query into PQF through the qualifier file.
#ifndef ZAVLIN_CCLSTEP_H
#define ZAVLIN_CCLSTEP_H

#include <sys/types.h>

// Outcome of the CCL step: CclOk with *pqf set (allocated with malloc), or
// the exit code the run ends with: 1 for a qualifier file that is missing
// (or is not a regular file) and for a parse that could not be started (no
// pipe, no process: the run cannot go on, whatever the query), 3 for a
// query error.
enum { CclOk = 0, CclNoQualifierFile = 1, CclQueryError = 3, CclNotStarted = -1 };

// A parse under way in its child process.
struct CclParse {
    pid_t pid = -1;
    int answerFd = -1;
    bool sigchldChanged = false;
};

// Reads the qualifiers from qualifierPath (a regular file; it is opened
// without waiting, so a FIFO or a device is refused as a missing file) and
// starts parsing query in a child process, on a stack sized from the
// query's tokens (stackroom.h).  CclOk when the parse is under way;
// CclNoQualifierFile after perror("bad CCL file"); CclQueryError for no
// query ("Ismeretlen keresomezok"); CclNotStarted with the line
// "xError: CCL parse not started (<why>)" printed and *why set to it.
int StartCclParse(const char *query, const char *qualifierPath, CclParse *parse, char *why, size_t whySize);

// Takes the answer of a parse under way: CclOk with *pqf, or CclQueryError
// after its lines ("xError: CCL/<pos> <message>", or "xError: CCL parse
// failed (<why>)" for a parse that did not answer: killed by a signal,
// killed after ten seconds, or without the stack it needs; then
// "Ismeretlen keresomezok").  The child is reaped before it returns, its
// answer read or its death seen.
int FinishCclParse(CclParse *parse, char **pqf);

// Waits for the child of the parse (killing it first when it still runs)
// and gives SIGCHLD back its action.  Safe to call more than once.
void EndCclParse(CclParse *parse);

// The three steps in one (CclNotStarted is returned as 1).
int QueryToPqf(const char *query, const char *qualifierPath, char **pqf);

#endif
