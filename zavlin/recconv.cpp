/*
 * Converts a record text to ISO-8859-2 in place by way of the internal code. The code set picks
 * the decoder into one buffer, a bounded writer produces Latin-2 into a second, and the result is
 * copied back over the text.
 */
#include "zavlin/recconv.h"

#include "common/marcconv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void RecordTextToLatin2(char *text, int codeSet)
{
    if (!text || !*text)
        return;
    if (codeSet == 2)
        return;
    if (codeSet < 3 || codeSet > 5) {
        printf("!chset:%d\n", codeSet);
        return;
    }
    size_t len = strlen(text);
    char *work = (char *)malloc(2 * len + 1);
    char *latin = (char *)malloc(len + 1);
    // On a failed allocation the text is left unconverted.
    if (!work || !latin) {
        free(work);
        free(latin);
        return;
    }
    if (codeSet == 3)
        Cp852ToInternal(text, work);
    else if (codeSet == 4)
        Utf8ToInternal(text, work);
    else
        AnselToInternal(text, work, ANSEL_AD_EM_DASH);
    // The Latin-2 text is never longer than the source, but the bounded
    // writer makes sure of it.
    InternalToLatin2N(work, latin, len + 1);
    // The copy includes the terminator, and it fits because the Latin-2 output was bounded to len
    // + 1 bytes.
    memcpy(text, latin, strlen(latin) + 1);
    free(work);
    free(latin);
}
