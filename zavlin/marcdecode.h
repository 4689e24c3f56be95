// Decoding a record that a server sent into YAZ's MARC line text.
#ifndef ZAVLIN_MARCDECODE_H
#define ZAVLIN_MARCDECODE_H

#include <cstddef>

// The line text of the record at data (len bytes received), newly
// allocated (free it), terminated, *textLen bytes long without a NUL byte
// inside.  Null when the record fails IsDecodableMarcRecord, when YAZ
// cannot decode it, or when its text holds a NUL byte.  Only the record
// itself (the length its leader gives) is decoded.
char *DecodeMarcLines(const char *data, size_t len, size_t *textLen);

#endif
