// The display text of a stored record as the derived-text indexes key it:
// the default source of the index engine's derived-key texts.
#ifndef ZX_LAB_LINKKEY_H
#define ZX_LAB_LINKKEY_H

#include "common/recordid.h"
#include "ndx/index.h"

// LinkKeyText of the record under the index's display format, cut to 127
// bytes (never inside a two-byte character), in a buffer of this module
// that stays valid until the next call; null when there is no text.
const char *LinkKeyTextSource(const IndexDesc *desc, const RecordId *record);

#endif
