#include "zavlin/isoshape.h"

static bool Decimal(const char *p, int digits, size_t *value)
{
    size_t v = 0;
    for (int i = 0; i < digits; i++) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (size_t)(p[i] - '0');
    }
    *value = v;
    return true;
}

// The digit c when it lies from lowest to 9, else the assumed value.
static int EntryMapDigit(char c, char lowest, int assumed)
{
    return c >= lowest && c <= '9' ? c - '0' : assumed;
}

size_t Iso2709RecordLength(const char *data, size_t len)
{
    const size_t leaderSize = 24;
    // Leader, directory terminator, record terminator.
    if (!data || len < leaderSize + 2)
        return 0;
    size_t recordLength = 0, base = 0;
    if (!Decimal(data, 5, &recordLength) || !Decimal(data + 12, 5, &base))
        return 0;
    if (recordLength < leaderSize + 2 || recordLength > len || data[recordLength - 1] != '\x1D')
        return 0;
    if (base <= leaderSize || base >= recordLength || data[base - 1] != '\x1E')
        return 0;
    // The entry map, read as YAZ's decoder reads it: a digit out of its
    // range is taken as the usual 4, 5 and 0.
    const int lengthDigits = EntryMapDigit(data[20], '3', 4);
    const int startDigits = EntryMapDigit(data[21], '4', 5);
    const int implementationDigits = EntryMapDigit(data[22], '0', 0);
    const size_t entrySize = 3 + (size_t)(lengthDigits + startDigits + implementationDigits);
    const size_t directorySize = base - 1 - leaderSize;
    if (directorySize % entrySize != 0)
        return 0;
    // Every field lies in the data area, before the record terminator, and
    // holds at least its field terminator.
    const size_t dataSize = recordLength - 1 - base;
    for (size_t at = leaderSize; at < base - 1; at += entrySize) {
        size_t fieldLength = 0, fieldStart = 0;
        if (!Decimal(data + at + 3, lengthDigits, &fieldLength) ||
            !Decimal(data + at + 3 + lengthDigits, startDigits, &fieldStart))
            return 0;
        if (fieldLength == 0 || fieldStart > dataSize || fieldLength > dataSize - fieldStart)
            return 0;
    }
    return recordLength;
}

bool IsIso2709Record(const char *data, size_t len)
{
    return Iso2709RecordLength(data, len) != 0;
}

bool IsDecodableMarcRecord(const char *data, size_t len)
{
    return IsIso2709Record(data, len) && data[10] == '2' && data[11] == '2';
}
