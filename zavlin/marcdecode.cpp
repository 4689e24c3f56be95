#include "zavlin/marcdecode.h"
#include "zavlin/isoshape.h"

#include <yaz/marcdisp.h>

#include <cstdlib>
#include <cstring>

// Bytes behind the copy of the record, all record terminators: YAZ's
// decoder looks a few bytes beyond the start of a field (whether a 00X
// field holds subfields) even when the field is the last, and every scan of
// a field stops at a terminator.
static const size_t TerminatorPad = 16;

char *DecodeMarcLines(const char *data, size_t len, size_t *textLen)
{
    *textLen = 0;
    if (!IsDecodableMarcRecord(data, len))
        return nullptr;
    size_t recordLength = Iso2709RecordLength(data, len);
    char *copy = (char *)malloc(recordLength + TerminatorPad);
    if (!copy)
        return nullptr;
    memcpy(copy, data, recordLength);
    memset(copy + recordLength, '\x1D', TerminatorPad);

    yaz_marc_t mt = yaz_marc_create();
    yaz_marc_xml(mt, YAZ_MARC_LINE);
    const char *text = nullptr;
    size_t n = 0;
    char *result = nullptr;
    int r = yaz_marc_decode_buf(mt, copy, (int)recordLength, &text, &n);
    if (r > 0 && text && !memchr(text, 0, n)) {
        result = (char *)malloc(n + 1);
        if (result) {
            memcpy(result, text, n);
            result[n] = 0;
            *textLen = n;
        }
    }
    yaz_marc_destroy(mt);
    free(copy);
    return result;
}
