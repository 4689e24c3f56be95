// Record text that goes into a message: the note buffer holds program text
// (ISO-8859-2), so record bytes are first converted from the record's
// detected code set (DetectedCodeSet) to ISO-8859-2; the console then
// converts the message to the output code set.
#ifndef ZX_RECLIST_MSGTEXT_H
#define ZX_RECLIST_MSGTEXT_H

// Bytes of the record character at text (at most avail bytes): a whole
// UTF-8 sequence in a UTF-8 record, an ANSEL mark with its letter in an ANSEL
// record, else 1 (0 when avail is not positive).
int RecordCharLength(const char *text, int avail);

// The ISO-8859-2 byte of the record character text[0 .. length); an ASCII
// byte is itself; '?' when the character has no single ISO-8859-2 byte.
char RecordCharToProgram(const char *text, int length);

// The ISO-8859-2 byte of the record character that begins at text (at most
// avail bytes), with RecordCharLength.
char RecordCharAt(const char *text, int avail);

// The ISO-8859-2 byte of the record character that ends at text[length - 1].
char RecordLastChar(const char *text, int length);

// text[0 .. length) as ISO-8859-2, terminated; the result stays valid until
// the second call after this one.  *outLength (when given) receives its
// length.  Text without record-specific bytes is copied as it is.
const char *RecordTextToProgram(const char *text, int length, int *outLength = nullptr);

// Frees the calling thread's result areas (a thread that checked records
// calls it before it ends).
void ReleaseRecordTexts();

#endif
