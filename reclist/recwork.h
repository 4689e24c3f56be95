// The work on one record of the run: parse, classify, check, list and write
// its messages.  The record loop runs it on the main thread, or the record
// pipeline on a worker thread with streams that collect the bytes.
#ifndef ZX_RECLIST_RECWORK_H
#define ZX_RECLIST_RECWORK_H

#include <cstdio>

// The streams of a run: the listing, the messages (null when they are not
// written: export and card output) and the lines about failed records.
struct RecordStreams {
    FILE *out;
    FILE *notes;
    FILE *failures;
};

// The console's report lines (a record that could not be read or worked
// on, a read that ended the run) when the listing goes elsewhere: the
// failures stream is then the standard output.  A progress line, which
// ends in a carriage return, may stand there (ProgressLineOpen, kept by
// the thread that writes to the console); a report line starts on a line
// of its own behind it.  A report that could not be written ends the run
// as a failed write of the listing does (ConsoleReportLost).
extern bool ProgressLineOpen;
extern bool ConsoleReportLost;

// Before a report line to streams.failures: ends a progress line standing
// on the console.  Nothing is done unless the failures stream is the
// console and the listing goes elsewhere.
void BeginConsoleReport(const RecordStreams &streams);

// After it: the console is flushed; false (and ConsoleReportLost set) when
// the report could not be written.  True unless the failures stream is the
// console and the listing goes elsewhere.
bool EndConsoleReport(const RecordStreams &streams);

enum class RecordOutcome {
    kNext,    // go on with the next record
    kRefused, // the record could not be parsed (its number and messages are
              // written); go on with the next record, no progress line for it
    kStop,    // the run ends here (its line is written)
};

// Works on the current record (IsoRecordStart) as record RecordCount; the
// messages of its reading are already in the note buffer, which is empty
// again on return.  Listing lines and messages count in LineCount; the
// record's findings count in messageCounts (200 cells and one for numbers
// beyond them) and docKindStats (53 cells).
RecordOutcome WorkRecord(const RecordStreams &streams, int *messageCounts, int *docKindStats);

// Writes record RecordCount as one that is not worked on: its number to the
// failures stream, and with a notes stream its stored messages (those of
// its reading or of its parse); the note buffer is empty again on return.
// kRefused.
RecordOutcome RefuseRecord(const RecordStreams &streams);

// Reads on to the next record that the run works on, skipping those before
// its first record (their reading's messages are dropped).  True when there
// is one, as record RecordCount: *code is 0 with the record current, or
// kIsoUnreadable for a record that could not be read (RefuseRecord writes
// it).  False when the run ends there: the reader gave *code (0 at a clean
// end), an interrupt came or the last record of the range was done.
bool NextRecordInRange(FILE *in, int *code);

// Writes the stored messages of the record, each on a line of its own, an
// empty line after the last one; the lines count in LineCount.
void WriteNotes(FILE *notes);

#endif
