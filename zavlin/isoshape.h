// Whether a record the server sent has the ISO 2709 structure that the
// record modes promise the caller.
#ifndef ZAVLIN_ISOSHAPE_H
#define ZAVLIN_ISOSHAPE_H

#include <cstddef>

// True when data starts with an ISO 2709 record: the leader's record length
// (positions 0-4) and base address (12-16) are decimal, the record fits in
// len bytes and ends with the record terminator, and the directory ends with
// a field terminator just before the base address.
bool IsIso2709Record(const char *data, size_t len);

#endif
