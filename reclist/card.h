// Tagged and HTML catalogue cards of bibliographic records.
#ifndef ZX_RECLIST_CARD_H
#define ZX_RECLIST_CARD_H

#include <cstdio>

// Writes the card of the current record for authorship classes 1 to 11;
// nothing for any other class.  Returns 0.
int PrintTaggedRecord(int authorshipClass, FILE *out);

// One labelled item built from one subfield code of one tag.
void PrintTaggedSubfield(int tag, int allOccurrences, int code, int allRepeats, FILE *out,
                         const char *label, const char *separator, const char *repeatSeparator,
                         const char *closing);

#endif
