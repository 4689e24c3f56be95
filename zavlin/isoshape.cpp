#include "zavlin/isoshape.h"

static bool Decimal5(const char *p, size_t *value)
{
    size_t v = 0;
    for (int i = 0; i < 5; i++) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (size_t)(p[i] - '0');
    }
    *value = v;
    return true;
}

bool IsIso2709Record(const char *data, size_t len)
{
    const size_t leaderSize = 24;
    // Leader, directory terminator, record terminator.
    if (!data || len < leaderSize + 2)
        return false;
    size_t recordLength = 0, base = 0;
    if (!Decimal5(data, &recordLength) || !Decimal5(data + 12, &base))
        return false;
    if (recordLength < leaderSize + 2 || recordLength > len || data[recordLength - 1] != '\x1D')
        return false;
    return base > leaderSize && base < recordLength && data[base - 1] == '\x1E';
}
