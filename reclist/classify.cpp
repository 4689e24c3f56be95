#include "reclist/classify.h"

uint16_t RecordKind = 255;
int MarcType = 1;
int SuiteRecordFlag = 0;

void ClassifyRecord(int everyHunmarc)
{
    (void)everyHunmarc;
    RecordKind = 255;
    MarcType = 1;
    SuiteRecordFlag = 0;
}
