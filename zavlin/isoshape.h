// Whether a record the server sent has the ISO 2709 structure that the
// record modes promise the caller, and that YAZ's MARC decoder needs to stay
// inside the record.
#ifndef ZAVLIN_ISOSHAPE_H
#define ZAVLIN_ISOSHAPE_H

#include <cstddef>

// The record length given by the leader when data starts with a
// well-formed ISO 2709 record, else 0.  Well-formed: the leader's record
// length (positions 0-4) and base address (12-16) are decimal, the record
// fits in len bytes and ends with the record terminator, the directory ends
// with a field terminator just before the base address and is made of whole
// entries (of the sizes the entry map at 20-22 gives), and each entry's
// field length and starting position are decimal and put the field, at
// least one byte long, inside the data area.  Bytes behind the record are
// not looked at.
size_t Iso2709RecordLength(const char *data, size_t len);

// Iso2709RecordLength(data, len) != 0.
bool IsIso2709Record(const char *data, size_t len);

// A well-formed ISO 2709 record whose leader gives indicator length 2 and
// identifier length 2 (positions 10-11 "22"), the MARC layout that YAZ's
// line text is written for.
bool IsDecodableMarcRecord(const char *data, size_t len);

#endif
