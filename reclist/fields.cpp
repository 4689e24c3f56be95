#include "reclist/fields.h"

FieldEntry *FieldTable = nullptr;
int FieldTableCapacity = 0;
int FieldCount = 0;
char *LeaderPointer = nullptr;
int PunctuationStrip = 0;

int ProcFields(int maxOccurrences, int release, int *udcLeaderFlag, int freeTable)
{
    (void)maxOccurrences;
    (void)release;
    (void)freeTable;
    if (udcLeaderFlag)
        *udcLeaderFlag = 0;
    FieldCount = 0;
    return 0;
}

FieldEntry *FindField(int tag)
{
    (void)tag;
    return nullptr;
}

Subfield *FindSubfield(int tag, int occurrence, int code, int n)
{
    (void)tag;
    (void)occurrence;
    (void)code;
    (void)n;
    return nullptr;
}

char TerminateSubfield(char *text, int length, char saved)
{
    char old = text[length];
    text[length] = saved;
    return old;
}

char *StripPunctuation(int tag, int code, char *text)
{
    (void)tag;
    (void)code;
    return text;
}
