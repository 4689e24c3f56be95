// Running a step of the run on a stack sized from the text it works on.
//
// YAZ parses CCL and PQF queries by recursion, one call (or a few) for each
// nesting level, and a query's nesting is bounded only by its length.  The
// main thread's stack is whatever the caller left the program (ulimit -s
// can make it 1 MiB or less), so a step that hands a query to YAZ runs on a
// thread of its own whose stack grows with the query's length.
#ifndef ZAVLIN_STACKROOM_H
#define ZAVLIN_STACKROOM_H

#include <cstddef>

// The stack for a step over a text of textLength bytes: 8 MiB and a
// kilobyte for each byte.  YAZ's parsers take about 130 bytes of stack a
// nesting level, and a level costs the text at least one byte.  Only the
// pages the step touches are ever made.
size_t StackForText(size_t textLength);

// Runs fn(arg) on a thread with a stack of stackBytes and waits for it.
// Where no such thread can be made (address-space or thread limits), fn
// runs on the caller's own stack.
void RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg);

#endif
