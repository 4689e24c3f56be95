// ISO 2709 record reader: makes the next record of the input file current
// in a sliding window of 57344 bytes, reporting and repairing irregular
// lengths, terminators and line breaks between records.  A record longer
// than the window (ISO 2709 allows 99999 bytes) is read on into the rest of
// the read buffer.
#ifndef ZX_RECLIST_ISOREAD_H
#define ZX_RECLIST_ISOREAD_H

#include <cstdio>

// The input is read in blocks of one window.
constexpr int kIsoWindow = 57344;
// The longest record a five-digit length field can declare.
constexpr int kIsoRecordLimit = 99999;
// The window grown for a record longer than it: the longest record and at
// least 14689 bytes behind it.
constexpr int kIsoBufferSize = 2 * kIsoWindow;
constexpr int kReadBufferSize = kIsoBufferSize + 2;

// The read buffer (kReadBufferSize bytes), allocated by the caller.
extern char *ReadBuffer;

// 0 with the next record current; 335 read error; 339 truncated or
// impossible record; 340 no record terminator; 341 end of file (or an
// interrupt while the reader passed line breaks, or looked for the next
// record behind a damaged one); kIsoUnreadable a record that cannot be
// read, with input behind it.
//
// No verdict depends on where the read window cuts the input: wherever a
// record, the search for its terminator (within twice its declared length,
// and at most the read buffer), the check of a place where a record may
// begin or the line-break bytes behind a record reach the end of what has
// been read, the reader reads on.  Line-break bytes behind a record are its
// own (message 192), however many there are, also behind a record that
// fills the read buffer.
//
// A record begins where the bytes verify as one, whatever kind of record
// it is (RecordStart, reclist/recstart.h, holds the rule): by the leader's
// length and base address, a field terminator just in front of the base
// address and a directory of 12-byte entries, and either a record
// terminator where the length ends, a plausible leader ("22" in
// leader/10-11, "4500" in 20-23), or fields that end with field
// terminators where the directory says and a record terminator right
// behind the last entry's field.  Places are looked at in the input's
// order, and the verdict remembers what it has checked: no byte is looked
// at more than a bounded number of times, whatever the bytes.
//
// Bytes whose terminator is not at their declared end are repaired as a
// record (the terminator sought as above) when a record begins at them.
// Otherwise, when a record begins among them before the next record
// terminator, they are stray bytes: passed over up to that record, with
// their messages stored and no record current (length 0), and the reader
// returns kIsoUnreadable; the next call reads the record.  Only when no
// record begins there are they repaired as a record.
//
// Bytes whose length field gives no length (below 24), and a record whose
// terminator cannot be found, are passed over in the same way.  When a
// record begins at them, the reading goes on behind the next record
// terminator of the input (the stretch up to it is given up); otherwise
// they are stray bytes, and it goes on at the first later position (a
// digit or a blank) where a record begins, when one comes before that
// terminator.  Only when neither follows up to the end of the input is the
// record's own code returned: 339 with message 181 for a record that the
// end of the input cuts short, and for one without a length, 340 for one
// without a terminator.  An interrupt ends the search for the terminator
// or for a record wherever it reads on (341).
constexpr int kIsoUnreadable = 342;
int ReadIsoRecord(FILE *in);

// The calling thread's current record: its first byte and its length up to
// and including the record terminator (line-break bytes behind it not
// counted).  ReadIsoRecord makes its record current on the thread that
// reads; other threads see only the records they hold (HoldIsoRecord).
char *IsoRecordStart();
int IsoRecordLength();

// The bytes read from the input since the reader started on the file (the
// first call, or the first after ResetIsoReader): on a file opened at its
// start, the stream's position, which it keeps without asking the stream.
// Only the thread that reads may ask.
long long IsoInputRead();

// Forgets the window and the current record (the next call starts a file).
void ResetIsoReader();

// Makes a copy of a record, read on another thread, the current record of
// the calling thread (length bytes through its terminator; null: none).
// The bytes must stay in place while the record is worked on, and may be
// changed by it.  The thread that reads puts its own current record back
// (IsoRecordStart, IsoRecordLength as they were) when it is done.
void HoldIsoRecord(char *record, int length);

// Reads, parses and identifies the next record for other programs of the
// suite; with finish non-zero only releases the field table and the buffer.
// A record that cannot be read (kIsoUnreadable) is counted in RecordCount,
// so that the records behind it keep their numbers, and reported with it.
int ReadNextRecord(FILE *in, int maxOccurrences, int finish);

// Record identifier (001, else 020 $a) and library code (040 $a) of the
// current record into texts of 101 bytes each (null: not asked).
int GetRecordIds(char *idText, char *libraryCode);

// Texts kept by ReadNextRecord (it counts its records in RecordsReadCount
// of common/zxlog.h and in RecordCount).
extern char NextRecordId[101];
extern char NextRecordLibrary[101];

#endif
