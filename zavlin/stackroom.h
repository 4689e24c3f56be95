// Running a step of the run on a stack sized from the nesting of the query
// it hands to YAZ.
//
// YAZ parses CCL and PQF queries by recursion, one call (or a few) for each
// nesting level, and writes and encodes the parsed tree the same way.  The
// main thread's stack is whatever the caller left the program (ulimit -s
// can make it 1 MiB or less), so a step that hands a query to YAZ runs on
// a stack that grows with the query's nesting: the caller's own when that
// has the room left, else a thread's; and when neither can be had, not at
// all.
#ifndef ZAVLIN_STACKROOM_H
#define ZAVLIN_STACKROOM_H

#include <cstddef>

// The stack for the CCL step over a query text: 256 KiB and 256 bytes for
// each token of it (a word, a run of characters without blanks, or one of
// the characters that CCL reads as an operator, a relation or a
// parenthesis).  YAZ's CCL parser, and its writing of the tree as PQF, take
// about 130 bytes of stack for a level of parentheses and 210 for each
// operand of a chain of operators, and a level or an operand is at least
// one token.
size_t StackForCclText(const char *query);

// The nesting of a PQF text, as YAZ's PQF parser meets it: operators is
// the deepest nesting of boolean and proximity operators (what the encoding
// of the search request nests), levels the same with the attribute
// settings (@attr), which the parser recurses for as well.
struct PqfNesting {
    size_t operators;
    size_t levels;
};
PqfNesting PqfNestingOf(const char *pqf);

// YAZ encodes a search request whose operators nest no deeper than about
// 1,990 levels; deeper ones fail with "Encoding failed" (10002).  A PQF
// nested deeper than this is not parsed at all.
const size_t PqfOperatorsEncodable = 2000;

// The stack for parsing and encoding a PQF text nested as given: 256 KiB
// and 512 bytes a level (YAZ takes about 100 for the parse and 210 for
// the encoding).
size_t StackForPqf(const PqfNesting &nesting);

// Runs fn(arg) with stackBytes of stack: on the calling thread when its
// stack can still grow by that much, else on a thread with a stack of that
// size, which it waits for.  False, without running fn, when no such
// thread can be made (address-space or thread limits): the step is never
// run on a stack smaller than it needs.
bool RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg);

// The same for a callable that takes no arguments (a lambda).
template <class Step>
bool RunWithStack(size_t stackBytes, Step &step)
{
    return RunWithStack(stackBytes, [](void *arg) { (*static_cast<Step *>(arg))(); }, &step);
}

#endif
