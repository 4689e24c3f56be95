// RECLIST's main program and record loop, and the run state that the
// checker and the output modules share with it.
#ifndef ZX_RECLIST_RECLIST_H
#define ZX_RECLIST_RECLIST_H

#include <cstdint>
#include <cstdio>

// Option settings.
extern int FieldStatsOn;      // "--stat"
extern int MessageStatsOn;    // "--hstat"
extern int ExportMode;        // "--varnel"
extern int EveryHunmarc;      // "--hunmarc"
extern int TaggedCard;        // "--cimkes" (also set by "--html")
extern int HtmlCard;          // "--html"
// Punctuation stripping ("--kozp") is PunctuationStrip of reclist/fields.h.

extern uint32_t FirstRecord;  // 0 = from the first record
extern uint32_t LastRecord;   // default 10000000
inline thread_local uint32_t RecordCount = 0;  // records read so far (1-based number of the current one)
inline thread_local uint32_t LineCount = 0;  // lines counted as written

constexpr int kDocKindCells = 53;
constexpr int kLinkIdSlot = 29;
constexpr int kLinkIdListSize = 1500;

extern int DocKindStats[kDocKindCells];
inline thread_local char *LinkIdList = nullptr;  // 1500 bytes
inline thread_local int AuthorshipClass = 0;
inline thread_local int ParallelTitleCode = 0;

// The SIGINT handler: sets InterruptRequest (common/options.h) to 1; the
// record loop reads it between records.
void OnInterrupt(int signalNumber);

// The whole program: returns the exit code (0 done, 1 usage, 2 input file,
// 3 output file or memory).  outputClosed: the caller left the standard
// output closed (it stands on /dev/null), so a listing meant for it cannot
// be written.
int ReclistMain(int argc, char **argv, bool outputClosed);

#endif
