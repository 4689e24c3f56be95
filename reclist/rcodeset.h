// Code-set detection of the current record: the record's texts are run
// through the converters of the internal code, which tally the evidence for
// ANSEL, UTF-8, ISO-8859-2 and CP852.
#ifndef ZX_RECLIST_RCODESET_H
#define ZX_RECLIST_RCODESET_H

// ANSEL, UTF-8, ISO-8859-2, CP852; -1 marks a code set the record cannot be in.
// Of the record that the calling thread works on.
inline thread_local int CodeSetTallies[4];
inline thread_local int DetectedCodeSet = 0;  // CodeSet: 0, 2, 3, 4 or 5
inline thread_local int ConfiguredCodeSet = 3;  // the code set records are expected in (3)

// Adds one text's evidence to CodeSetTallies; the text lies in the record
// buffer and is terminated at its length only for the duration of the call.
// Returns true when every byte of the text is one that counts for no code
// set (printable ASCII but for the few that ANSEL reads): such a text is
// also valid UTF-8 without a multi-byte sequence.
bool TallyCharsets(char *text, int length);

// The code set that tallies (ANSEL, UTF-8, ISO-8859-2, CP852) speak for: 4
// when UTF-8 has more than 2; else the strongest of ANSEL (above 2),
// ISO-8859-2 and CP852, ties going to the earlier; 0 when every code set is
// impossible; 3 (the configured code set) when there is no evidence at all.
int DecideCodeSet(const int tallies[4]);

// Multi-byte sequences in text[0 .. length) when it is valid UTF-8 (no
// overlong form, surrogate or code above U+10FFFF), else -1.
int Utf8SequenceCount(const char *text, int length);

// Resets the tallies, tallies the current record's texts and sets
// DetectedCodeSet and ConfiguredCodeSet.
void DetectRecordCodeSet();

#endif
