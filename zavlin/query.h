// Preparing the user's CCL query for the chosen server: article stripping,
// transliteration to ASCII and conversion to UTF-8, each in place in the
// working query.
#ifndef ZAVLIN_QUERY_H
#define ZAVLIN_QUERY_H

#include "zavlin/hosttable.h"

#include <cstddef>

// Replaces the first occurrence of pattern in text, in place, by the
// replacement (not longer than the pattern).  1 when it replaced, else 0.
int ReplaceFirst(char *text, const char *pattern, const char *replacement);

// Removes the Hungarian articles "a", "A", "az", "Az" (entry 0).
void StripArticles(char *query);

// Replaces the accented ISO-8859-2 letters by their base letters (entry 1).
void TransliterateToAscii(char *query);

// Converts an ISO-8859-2 query to UTF-8 in place.  The buffer must hold four
// times the text's length plus one byte.  Bytes below 0x80 pass unchanged,
// so CCL syntax such as a quoted phrase keeps its meaning.
void ConvertQueryToUtf8(char *query, size_t bufferSize);

// The working query: a copy of the query in a buffer of four times its
// length plus one, treated as the entry prescribes.  Null when the buffer
// cannot be allocated.  The caller frees it with free().
char *PrepareQuery(const char *query, QueryTreatment treatment);

#endif
