// Character and check-digit tests of the standard numbers (ISBN, ISSN) of
// a bibliographic record.
#ifndef RECLIST_HUNPROC_ISBN_H
#define RECLIST_HUNPROC_ISBN_H

// Checks 020 $a (ISBN), 022 $a, 440 $x, 490 $x, 761 $x and 761 $z (ISSN).
void CheckStandardNumbers();
// Checks every subfield of the code in the tag's occurrences, up to the
// first occurrence without it: characters (message 88) and, for an ISBN,
// length (96), check character (89) and the place of an X (97).
void CheckStandardNumber(int tag, char code, bool issnMode);

#endif
