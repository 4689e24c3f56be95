// Tagged and HTML catalogue cards of bibliographic records.
#ifndef ZX_RECLIST_CARD_H
#define ZX_RECLIST_CARD_H

#include <cstdio>

// Writes the card of the current record for authorship classes 1 to 11
// and returns 1; writes nothing and returns 0 for any other class (unknown
// kind 0, series 12, authority and UDC-table records 13).
int PrintTaggedRecord(int authorshipClass, FILE *out);

// One labelled item built from one subfield code of one tag: the first
// value of the first occurrence, with allOccurrences the first value of each
// further occurrence up to the first one without it, with allRepeats every
// value of the first occurrence instead.  Tag 1 writes the 001 text.  Labels
// and separators are program text; values are record text, written by their
// length and, on an HTML card, with '&', '<' and '>' as entities.
void PrintTaggedSubfield(int tag, int allOccurrences, int code, int allRepeats, FILE *out,
                         const char *label, const char *separator, const char *repeatSeparator,
                         const char *closing);

#endif
