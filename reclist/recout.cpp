#include "reclist/recout.h"

#include <cstdarg>

char *OutFormatBuffer = nullptr;
char *OutInternalBuffer = nullptr;
uint32_t *TagCounts = nullptr;
uint32_t *TagCodeMatrix = nullptr;
int TagCodeRowWidth = kTagCodeColumns;

int OutPrintf(FILE *stream, const char *format, ...)
{
    (void)stream;
    (void)format;
    return 0;
}

int RekordKiir(FILE *out)
{
    (void)out;
    return 0;
}

void PrintFieldStats(FILE *out)
{
    (void)out;
}

void PrintMessageStats(FILE *out)
{
    (void)out;
}

void PrintDocKindStats(FILE *notes)
{
    (void)notes;
}
