// Record output: the field-by-field listing, the Varnel export line and the
// end-of-run statistics tables.
#ifndef ZX_RECLIST_RECOUT_H
#define ZX_RECLIST_RECOUT_H

#include <cstdint>
#include <cstdio>

constexpr int kConvBufferSize = 7500;
constexpr int kTagCodeRows = 250;
constexpr int kTagCodeColumns = 44;
constexpr int kTagCountCells = 1000;

// Working buffers, allocated once by the main program.
inline thread_local char *OutFormatBuffer = nullptr;  // formatted text (7500 bytes)
inline thread_local char *OutInternalBuffer = nullptr;  // internal-code text (7500 bytes)
extern uint32_t *TagCounts;       // 1000 counters, fields listed per tag
// 250 rows of TagCodeRowWidth counters.  Cell 0 of a row holds its tag + 1,
// so that 0 (the value of a zeroed matrix) marks a free row and tag 000 gets
// a row of its own; cell 1 + i counts the subfields with code
// StatCodeLetters[i].
extern uint32_t *TagCodeMatrix;
extern int TagCodeRowWidth;       // 44
extern const char StatCodeLetters[];

// printf to the stream (standard output when none), converting the record
// text from DetectedCodeSet to OutputCodeSet.  The formatted text is cut
// after 7499 bytes; the conversion itself is never cut.
int OutPrintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes the current record in listing or export mode: 0, or 352 when a
// field is too long to list.
int RekordKiir(FILE *out);

// Frees the conversion tables that the calling thread's listing worked out.
void ReleaseListingTables();

// The conversion areas of record text, sized for the worst case of the
// converters so that no record text is ever cut by the conversion: a
// formatted text of at most 7499 bytes takes at most 2 bytes a byte in the
// internal code, and an internal code at most 3 bytes in UTF-8.  Each thread
// that lists records besides the main thread is given areas of its own
// (null: the main thread's again).
struct ListingAreas {
    char internal[2 * kConvBufferSize + 2];
    char output[3 * (2 * kConvBufferSize + 2) + 1];
};
void SetListingAreas(ListingAreas *areas);

// End statistics: "--stat" field table and "--hstat" message table to the
// output stream, document-kind tables to the notes stream.
void PrintFieldStats(FILE *out);
void PrintMessageStats(FILE *out);
void PrintDocKindStats(FILE *notes);

#endif
