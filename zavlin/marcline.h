// Picking field and subfield values out of YAZ's MARC line text.
#ifndef ZAVLIN_MARCLINE_H
#define ZAVLIN_MARCLINE_H

// Value of the first line for tag (three characters followed by a blank):
// without a subfield the rest of the line after the tag and its blank; with
// a subfield such as "$a" the data after "$a " in the first such line that
// holds it, up to the next '$' or the line end.  Trailing blanks, tabs and
// '/' are removed.  Newly allocated (malloc), or null when not found.
char *MarcLineSubfield(const char *text, const char *tag, const char *subfield);

// Copies at most size - 1 characters and always terminates; a missing
// source or a size of 0 or less gives an empty text (nothing at all is
// written when size is 0 or less).
void CopyTrunc(char *destination, const char *source, int size);

#endif
