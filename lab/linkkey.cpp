/*
 * Renders the record under the index's display format and copies a prefix of that text, cut by
 * FitBytes, into one static buffer.
 */
#include "lab/linkkey.h"

#include "lab/dispfmt.h"
#include "lab/dispfmt_util.h"

#include <cstdlib>
#include <cstring>

const char *LinkKeyTextSource(const IndexDesc *desc, const RecordId *record)
{
    static char key[kMaxTextKeyChars + 1];
    if (desc == nullptr || record == nullptr)
        return nullptr;
    char *text = LinkKeyText(record, desc->displayFormat);
    if (text == nullptr)
        return nullptr;
    size_t n = dispfmt::FitBytes(text, kMaxTextKeyChars);
    memcpy(key, text, n);
    key[n] = 0;
    // The rendered text is freed; only the static copy is returned.
    free(text);
    return key;
}
