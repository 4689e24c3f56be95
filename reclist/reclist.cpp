#include "reclist/reclist.h"

int FieldStatsOn = 0;
int MessageStatsOn = 0;
int ExportMode = 0;
int EveryHunmarc = 0;
int TaggedCard = 0;
int HtmlCard = 0;
uint32_t FirstRecord = 0;
uint32_t LastRecord = 10000000;
uint32_t RecordCount = 0;
uint32_t LineCount = 0;
int DocKindStats[kDocKindCells];
char *LinkIdList = nullptr;
int AuthorshipClass = 0;
int ParallelTitleCode = 0;
volatile uint32_t InterruptRequest = 0;

void OnInterrupt(int signalNumber)
{
    (void)signalNumber;
    InterruptRequest = 1;
}

int ReclistMain(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
