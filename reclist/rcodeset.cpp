#include "reclist/rcodeset.h"

int CodeSetTallies[4];
int DetectedCodeSet = 0;
int ConfiguredCodeSet = 3;

void TallyCharsets(char *text, int length)
{
    (void)text;
    (void)length;
}

void DetectRecordCodeSet()
{
    for (int &t : CodeSetTallies)
        t = 0;
    DetectedCodeSet = 0;
    ConfiguredCodeSet = 3;
}
