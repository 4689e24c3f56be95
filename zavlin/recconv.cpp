#include "zavlin/recconv.h"
#include "zavlin/marcline.h"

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
    char *latin = (char *)malloc(2 * len + 1);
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
        AnselToInternal(text, work, AnselEmDashAd);
    InternalToLatin2(work, latin);
    CopyTrunc(text, latin, (int)len + 1);
    free(work);
    free(latin);
}
