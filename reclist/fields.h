// Field table of the current record: ProcFields splits the record in place
// into fields, occurrences and subfields; every text is a (pointer, length)
// pair into the read buffer and is not terminated.
#ifndef ZX_RECLIST_FIELDS_H
#define ZX_RECLIST_FIELDS_H

struct Subfield {
    unsigned char code;   // byte behind the delimiter (0 for a lone delimiter)
    int length;
    char *text;           // behind the delimiter and the code
};

struct FieldOccurrence {
    int length;           // length of text
    char *text;           // indicators of a data field, or a control field's data
    int subfieldCapacity;
    int subfieldCount;
    Subfield *subfields;
};

// The occurrences of one tag that follow one another in the directory.
struct FieldEntry {
    int tag;
    int occurrenceCapacity;
    int occurrenceCount;
    FieldOccurrence *occurrences;
};

// The table of the record that the calling thread works on.
inline thread_local FieldEntry *FieldTable = nullptr;
inline thread_local int FieldTableCapacity = 0;
inline thread_local int FieldCount = 0;  // entries used by the current record
inline thread_local char *LeaderPointer = nullptr;  // first byte of the current record

// Parses the current record (see ReadIsoRecord).  Returns 0, 301 (memory or
// too many occurrences), 338 (field shorter than 2 bytes), 349 (bad base
// address), 350 (directory not ended before the base address), 351 (field
// longer than 20480 bytes).  With release or freeTable non-zero it only
// releases the table and returns 0.
int ProcFields(int maxOccurrences, int release, int *udcLeaderFlag, int freeTable = 0);

// The tag index behind FindField: for each tag from -99 to 999 the first
// entry (index + 1, 0: none), valid while table, count and generation (the
// calls of ProcFields) are those it was built for.
constexpr int kFieldIndexLowestTag = -99;
constexpr int kFieldIndexSlots = 999 - kFieldIndexLowestTag + 1;
inline thread_local int FieldIndexFirst[kFieldIndexSlots];
inline thread_local const FieldEntry *FieldIndexTable = nullptr;
inline thread_local int FieldIndexCount = -1;
inline thread_local unsigned FieldIndexGeneration = 0;
inline thread_local unsigned FieldTableGeneration = 1;

inline bool FieldIndexCurrent()
{
    return FieldIndexTable == FieldTable && FieldIndexCount == FieldCount &&
           FieldIndexGeneration == FieldTableGeneration;
}

// FindField when the index is not current or does not settle it.
FieldEntry *FindFieldSearch(int tag);

// The first entry of the current record with the tag, or null.  The checks
// look up some forty tags a record: a current index answers here.
inline FieldEntry *FindField(int tag)
{
    if (tag >= kFieldIndexLowestTag && tag <= 999 && FieldIndexCurrent()) {
        const int first = FieldIndexFirst[tag - kFieldIndexLowestTag];
        if (first == 0)
            return nullptr;
        if (FieldTable[first - 1].occurrences)
            return &FieldTable[first - 1];
    }
    return FindFieldSearch(tag);
}

// The n-th subfield (from 0) with the code in the given occurrence (from 0)
// of FindField(tag), or null.
Subfield *FindSubfield(int tag, int occurrence, int code, int n);

// With saved 0: writes a zero byte behind text[0..length) and returns the
// byte that stood there; call it again with that byte to put it back.
char TerminateSubfield(char *text, int length, char saved);

// With punctuation stripping on ("--kozp"): the text to keep (the same
// pointer or one further on), trailing punctuation overwritten with zero
// bytes.  The text must be zero-terminated.
char *StripPunctuation(int tag, int code, char *text);

// Punctuation stripping switch ("--kozp").
extern int PunctuationStrip;

#endif
