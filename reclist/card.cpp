#include "reclist/card.h"

int PrintTaggedRecord(int authorshipClass, FILE *out)
{
    (void)authorshipClass;
    (void)out;
    return 0;
}

void PrintTaggedSubfield(int tag, int allOccurrences, int code, int allRepeats, FILE *out,
                         const char *label, const char *separator, const char *repeatSeparator,
                         const char *closing)
{
    (void)tag;
    (void)allOccurrences;
    (void)code;
    (void)allRepeats;
    (void)out;
    (void)label;
    (void)separator;
    (void)repeatSeparator;
    (void)closing;
}
