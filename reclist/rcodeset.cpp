#include "reclist/rcodeset.h"

#include "common/marcconv.h"
#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/isoread.h"

#include <cstdlib>
#include <cstring>

int CodeSetTallies[4];
int DetectedCodeSet = 0;
int ConfiguredCodeSet = 3;

namespace {

enum { TallyAnsel, TallyUtf8, TallyIso2, Tally852 };

// Work area of the converters: a text never exceeds a record, and every
// conversion into the internal code needs at most two bytes a byte plus the
// terminator.
char workArea[2 * kIsoWindow + 2];

void AddCount(int which, int count)
{
    if (count < 0)
        CodeSetTallies[which] = -1;
    else if (CodeSetTallies[which] != -1)
        CodeSetTallies[which] += count;
}

bool HasAnselMarkBeforeA(const char *text, int length)
{
    for (int i = 0; i + 1 < length; ++i)
        if (static_cast<unsigned char>(text[i]) == 0xE4 && text[i + 1] == 'A')
            return true;
    return false;
}

} // namespace

void TallyCharsets(char *text, int length)
{
    if (!text || length < 0)
        return;
    char *work = workArea;
    size_t need = 2 * static_cast<size_t>(length) + 2;
    if (need > sizeof workArea) {
        work = static_cast<char *>(malloc(need));
        if (!work)
            return;
    }
    char saved = text[length];
    text[length] = 0;
    if (HasAnselMarkBeforeA(text, length)) {
        for (int &t : CodeSetTallies)
            t = -1;
    } else {
        AddCount(TallyAnsel, AnselToInternalN(text, work, need));
        AddCount(TallyIso2, Latin2ToInternalN(text, work, need));
        AddCount(TallyUtf8, Utf8ToInternalN(text, work, need));
        AddCount(Tally852, Cp852ToInternalN(text, work, need));
    }
    text[length] = saved;
    if (work != workArea)
        free(work);
}

int DecideCodeSet(const int tallies[4])
{
    const int a = tallies[TallyAnsel], u = tallies[TallyUtf8];
    const int i = tallies[TallyIso2], p = tallies[Tally852];
    int result;
    if (u > 2) {
        result = 4;
    } else {
        int bar;
        if (a > 2) {
            result = 5;
            bar = a;
        } else {
            result = 2;
            bar = 2;
        }
        if (i > bar) {
            result = 2;
            bar = i;
        }
        if (p > bar)
            result = 3;
    }
    if (a == -1 && u == -1 && i == -1 && p == -1)
        result = 0;
    if (a == 0 && u == 0 && i == 0 && p == 0)
        result = 3;
    return result;
}

void DetectRecordCodeSet()
{
    for (int &t : CodeSetTallies)
        t = 0;
    for (int e = 0; e < FieldCount; ++e) {
        FieldEntry &f = FieldTable[e];
        if (f.tag <= 8 && RecordKind != 54)
            continue;
        if (!f.occurrences)
            continue;
        for (int o = 0; o < f.occurrenceCount; ++o) {
            FieldOccurrence &occ = f.occurrences[o];
            if (occ.subfieldCount > 0 && occ.subfields) {
                for (int s = 0; s < occ.subfieldCount; ++s)
                    TallyCharsets(occ.subfields[s].text, occ.subfields[s].length);
            } else {
                TallyCharsets(occ.text, occ.length);
            }
        }
    }

    DetectedCodeSet = DecideCodeSet(CodeSetTallies);
    ConfiguredCodeSet = 3;
}
