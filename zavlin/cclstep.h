// Turning the prepared CCL query into PQF through the qualifier file.
#ifndef ZAVLIN_CCLSTEP_H
#define ZAVLIN_CCLSTEP_H

// Outcome of the CCL step: CclOk with *pqf set (allocated with malloc), or
// the exit code the run ends with (1 qualifier file missing, 3 query error).
enum { CclOk = 0, CclNoQualifierFile = 1, CclQueryError = 3 };

// Reads the qualifiers from qualifierPath and parses query in a child
// process, on a stack that grows with the query's length.  A parse that
// does not answer (the parser killed by a signal, or stopped after ten
// seconds), like a process that cannot be started, is a query error,
// "xError: CCL parse failed (<why>)".  Errors are printed on standard
// output (the missing file through perror).
int QueryToPqf(const char *query, const char *qualifierPath, char **pqf);

#endif
