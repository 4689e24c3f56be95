// A caller's key argument turned into an index key, by the index's key type.
//
// Usage
// -----
//   IndexKey k = {};
//   uint8_t wild = 1;                        // or null: no wildcard mode
//   ParseKeyValue(&desc, "20120229", &k, &wild);
// Numbers are decimal texts (blanks, sign), dates eight digits YYYYMMDD,
// text keys cut like search keys; binary types are copied.  Always 1.
#ifndef ZX_NDX_IT_KEYARG_H
#define ZX_NDX_IT_KEYARG_H

#include <cstdint>

#include "ndx/index.h"
#include "ndx/it_cur.h"

// Key types 0x0101, 0x0201, 0x0302, 0x0402: 16-bit value; 0x0504, 0x0604:
// 32-bit value; 0x0904: day number; 0x4100: the text cut to the key length,
// then with a wildcard byte other than 0 cut at its first 0x1A (0x1A itself:
// empty); 0x0Axx and 0x4A00: the argument's bytes with the key's length;
// 0x42xx: the text up to its NUL, at most the type's length, zero-padded.
// Other types leave the key as it is.  A number outside the 32-bit signed
// range is taken as the nearest end of that range, except for 0x0604, which
// reads 0 to 4294967295 (larger values give 4294967295; negative texts are
// read as signed and stored as their 32 bits).
int ParseKeyValue(const IndexDesc *desc, const char *argument, IndexKey *key, const uint8_t *wildcard);

#endif
