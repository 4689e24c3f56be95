#include "reclist/hunproc.h"

int CheckMarcRecord(int *parallelTitleCode, int *coAuthorClass, char *linkIdList, int slotLength,
                    int listSize, int *unlinked, int *messageCounts, int countLimit,
                    int *docKindStats)
{
    (void)parallelTitleCode;
    (void)coAuthorClass;
    (void)linkIdList;
    (void)slotLength;
    (void)listSize;
    (void)unlinked;
    (void)messageCounts;
    (void)countLimit;
    (void)docKindStats;
    return 0;
}
