// Converting record texts from a server's record code set to ISO-8859-2.
#ifndef ZAVLIN_RECCONV_H
#define ZAVLIN_RECCONV_H

// Converts text in place: code set 2 leaves it, 3 (CP852), 4 (UTF-8) and 5
// (ANSEL, with the byte 0xAD read as an em dash) go through the internal
// code to ISO-8859-2; any other code set prints "!chset:%d" and leaves it.
// A missing or empty text is left alone.  The result is never longer.
void RecordTextToLatin2(char *text, int codeSet);

#endif
