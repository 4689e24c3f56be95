#include "reclist/isoread.h"

char *ReadBuffer = nullptr;
char NextRecordId[101];
char NextRecordLibrary[101];
unsigned long NextRecordsRead = 0;

int ReadIsoRecord(FILE *in)
{
    (void)in;
    return 341;
}

char *IsoRecordStart()
{
    return ReadBuffer;
}

int IsoRecordLength()
{
    return 0;
}

void ResetIsoReader()
{
}

int ReadNextRecord(FILE *in, int maxOccurrences, int finish)
{
    (void)in;
    (void)maxOccurrences;
    (void)finish;
    return 341;
}

int GetRecordIds(char *idText, char *libraryCode)
{
    (void)idText;
    (void)libraryCode;
    return 314;
}
