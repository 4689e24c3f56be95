// Running a step of the run on a stack sized from the text it works on.
//
// YAZ parses CCL and PQF queries by recursion, one call (or a few) for each
// nesting level, and a query's nesting is bounded only by its length.  The
// main thread's stack is whatever the caller left the program (ulimit -s
// can make it 1 MiB or less), so a step that hands a query to YAZ runs on
// a stack that grows with the query's length: the caller's own when that
// has the room left, else a thread's.
#ifndef ZAVLIN_STACKROOM_H
#define ZAVLIN_STACKROOM_H

#include <cstddef>

// The stack for a step over a text of textLength bytes: 2 MiB and a
// kilobyte for each byte.  YAZ's parsers take about 130 bytes of stack a
// nesting level, and a level costs the text at least one byte.
size_t StackForText(size_t textLength);

// Runs fn(arg) with stackBytes of stack: on the calling thread when its
// stack can still grow by that much, else on a thread with a stack of that
// size, which it waits for.  Where no such thread can be made
// (address-space or thread limits), fn runs on the caller's stack all the
// same.
void RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg);

// The same for a callable that takes no arguments (a lambda).
template <class Step>
void RunWithStack(size_t stackBytes, Step &step)
{
    RunWithStack(stackBytes, [](void *arg) { (*static_cast<Step *>(arg))(); }, &step);
}

#endif
