#include "common/strutil.h"

#include <cstdio>

int BreakTrace(uint16_t a, uint16_t b, const char *file, unsigned line)
{
    return fprintf(stdout, "!break:%s/%u: %04x:%04x\n", file ? file : "", line,
                   static_cast<unsigned>(a), static_cast<unsigned>(b));
}
