#include "reclist/fields.h"

#include "common/strutil.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "reclist/scan.h"

#include <cstdlib>
#include <cstring>

int PunctuationStrip = 0;

static thread_local int callCounter = 0;
static thread_local char resetText[] = "#xxx";

static const int kMaxFieldLength = 20480;
static const int kMaxOccurrenceSlots = 3125;
static const char kSubfieldMark = '\x1F';
static const char kFieldMark = '\x1E';

struct PunctRule {
    unsigned short tag;
    unsigned short code;
    const char *chars;
};

// Punctuation that cataloguers store at the ends of subfields.
static const PunctRule punctRules[] = {
    {100, 'a', " .=:;"},   {100, 'd', " .=:;"},   {100, 'j', " .=:;,"},
    {245, 'a', " ./:=,;"}, {245, 'b', " ./:=,;"}, {245, 'c', " ./:=,;"}, {245, 'e', " ./:=,;"},
    {260, 'a', " :;,"},    {260, 'b', " ;,"},
    {300, 'a', " :;+"},    {300, 'b', " ;"},      {300, 'c', " ;+"},
    {440, 'a', " ./:=,;"}, {440, 'x', " ./:=,;"},
    {490, 'a', " ./:=,;"}, {490, 'x', " ./:=,;"},
    {600, 'a', " .,"},     {600, 'd', " "},
    {650, 'a', " .,"},     {651, 'a', " .,"},     {655, 'a', " .,"},
    {700, 'j', " ./:=,;"},
    {710, 'a', " ./:=;"},  {730, 'a', " ./:=;"},  {740, 'a', " ./:=;"},
    {787, 'a', " .,"},
};

// Decimal number at the start of exactly n bytes (leading blanks and a sign
// as a number's would be, reading stops at the first non-digit); counts the
// bytes that are not digits.
static long FixedNumber(const char *p, int n, int *nonDigits)
{
    long v = 0;
    int i = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; i++)
        v = v * 10 + (p[i] - '0');
    if (i == n) {
        if (nonDigits)
            *nonDigits = 0;
        return v;
    }
    char buf[8];
    std::memcpy(buf, p, static_cast<size_t>(n));
    buf[n] = 0;
    int bad = 0;
    for (int i = 0; i < n; i++)
        if (buf[i] < '0' || buf[i] > '9')
            bad++;
    if (nonDigits)
        *nonDigits = bad;
    return std::strtol(buf, nullptr, 10);
}

static void ResetSlot(FieldOccurrence &o, bool full)
{
    o.length = 0;
    o.text = resetText;
    o.subfieldCount = 0;
    if (full) {
        std::free(o.subfields);
        o.subfields = nullptr;
        o.subfieldCapacity = 0;
    }
}

static void ResetTable(bool full, bool freeTable)
{
    for (int i = 0; i < FieldTableCapacity; i++) {
        FieldEntry &e = FieldTable[i];
        // A slot is only ever written at the occurrence count (before the
        // count grows), so the slots behind it are as a reset leaves them.
        const int used = full || e.occurrenceCount >= e.occurrenceCapacity ? e.occurrenceCapacity
                                                                          : e.occurrenceCount + 1;
        for (int k = 0; k < used; k++)
            ResetSlot(e.occurrences[k], full);
        if (full) {
            std::free(e.occurrences);
            e.occurrences = nullptr;
            e.occurrenceCapacity = 0;
        }
        e.tag = 0;
        e.occurrenceCount = 0;
    }
    FieldCount = 0;
    if (freeTable) {
        std::free(FieldTable);
        FieldTable = nullptr;
        FieldTableCapacity = 0;
    }
}

// Adds a subfield slot to the occurrence; false when memory runs out.
static Subfield *NewSubfield(FieldOccurrence &o)
{
    if (o.subfieldCount >= o.subfieldCapacity) {
        int cap = o.subfieldCapacity + 5;
        void *p = std::realloc(o.subfields, sizeof(Subfield) * static_cast<size_t>(cap));
        if (!p)
            return nullptr;
        o.subfields = static_cast<Subfield *>(p);
        std::memset(o.subfields + o.subfieldCapacity, 0, sizeof(Subfield) * 5);
        o.subfieldCapacity = cap;
    }
    return &o.subfields[o.subfieldCount++];
}

// Splits the field data rec[f .. f+len) in place into the occurrence's own
// text and its subfields.  rec[f+len] lies inside the record.  Returns false
// when memory runs out.
static bool SplitField(char *rec, int f, int len, int tag, FieldOccurrence &o)
{
    const int end = f + len;
    int pos = f;
    bool first = true;
    for (;;) {
        int textStart;
        unsigned char code = 0;
        if (first) {
            textStart = f;
        } else if (pos + 1 < end && rec[pos + 1] != kFieldMark) {
            code = static_cast<unsigned char>(rec[pos + 1]);
            textStart = pos + 2;
        } else {
            textStart = pos + 1; // a delimiter followed by the terminator
        }
        if (textStart > end)
            textStart = end;
        // The piece's text runs to the first separator or zero byte; the
        // piece itself to the first separator.
        const char *stop = FindSeparatorOrZero(rec + textStart, rec + end);
        int textLen = static_cast<int>(stop - (rec + textStart));
        if (stop < rec + end && *stop == 0)
            stop = FindSeparator(stop, rec + end);
        int q = static_cast<int>(stop - rec);
        // The piece's text ends at q; a run of equal separators there is
        // reported, and the next piece begins at the last of them.
        int last = q;
        if (q < end) {
            char c = rec[q];
            while (last + 1 < end && rec[last + 1] == c) {
                ReportMessage(c == kSubfieldMark ? 176 : 177, tag);
                last++;
            }
        }
        if (textLen > len)
            textLen = len;
        if (first) {
            o.text = rec + textStart;
            o.length = textLen;
        } else {
            Subfield *s = NewSubfield(o);
            if (!s)
                return false;
            s->code = code;
            if (PunctuationStrip) {
                char saved = rec[q];
                rec[q] = 0;
                char *t = StripPunctuation(tag, code, rec + textStart);
                s->text = t;
                s->length = static_cast<int>(std::strlen(t));
                rec[q] = saved;
            } else {
                // The text up to the piece's end or a zero byte before it.
                s->text = rec + textStart;
                s->length = textLen;
            }
        }
        first = false;
        if (q >= end || last + 1 - f >= len - 1)
            break;
        pos = last;
    }
    return true;
}

int ProcFields(int maxOccurrences, int release, int *udcLeaderFlag, int freeTable)
{
    FieldTableGeneration++;
    callCounter++;
    bool full = release || freeTable || callCounter >= 1000;
    if (callCounter >= 1000)
        callCounter = 0;
    ResetTable(full, freeTable != 0);
    if (release || freeTable) {
        // No current record any more: its buffer may go next.
        LeaderPointer = nullptr;
        return 0;
    }

    char *rec = IsoRecordStart();
    const int recLen = IsoRecordLength();
    LeaderPointer = rec;
    if (udcLeaderFlag)
        *udcLeaderFlag = 0;
    if (!rec || recLen < 24)
        return 349;

    // Leader repairs are made in the record itself.
    if (rec[10] == '0' && rec[11] == '0') {
        if (udcLeaderFlag)
            *udcLeaderFlag = 1;
    } else if (rec[10] != '2' || rec[11] != '2') {
        ReportMessage(178, 2, rec[10], 2, rec[11]);
        rec[10] = '2';
        rec[11] = '2';
    }
    if (rec[20] != '4' || rec[21] != '5' || rec[22] != '0') {
        ReportMessage(179, 4, rec[20], 5, rec[21], rec[22], rec[23]);
        std::memcpy(rec + 20, "4500", 4);
    }

    int bad = 0;
    long base = FixedNumber(rec + 12, 5, &bad);
    for (int i = 0; i < bad; i++)
        ReportMessage(189, "báziscím", 999);
    if (base == 0) {
        ReportMessage(195, "báziscím", 999);
        ReportMessage(196);
        return 349;
    }
    if ((base - 1) % 12 != 0) {
        ReportMessage(196);
        return 349;
    }
    // The data must begin inside the record, before its terminator.
    if (base >= recLen) {
        ReportMessage(196);
        return 349;
    }
    if (recLen <= 24) {
        ReportMessage(197);
        return 350;
    }
    if (rec[24] == kFieldMark)
        return 0;
    if (base < 24) {
        ReportMessage(197);
        return 350;
    }

    int prevTag = 12345;
    int shift = 0;
    for (long p = 24;; p += 12) {
        if (p > base || p + 12 > recLen) {
            ReportMessage(197);
            return 350;
        }
        const char *d = rec + p;
        // An entry of digits only gives no message while it is read.
        int tag = 0;
        long len = 0, start = 0;
        const bool digits = ReadDigitEntry(d, &tag, &len, &start);
        if (!digits) {
            tag = static_cast<int>(FixedNumber(d, 3, &bad));
            for (int i = 0; i < bad; i++)
                ReportMessage(189, "hívójel", 999);
        }
        if (tag == 0)
            ReportMessage(195, "hívójel", 999);
        bool repeat = tag == prevTag;
        if (repeat)
            FieldCount--;
        if (FieldCount >= FieldTableCapacity) {
            int cap = FieldTableCapacity + 10;
            void *np = std::realloc(FieldTable, sizeof(FieldEntry) * static_cast<size_t>(cap));
            if (!np)
                return 301;
            FieldTable = static_cast<FieldEntry *>(np);
            std::memset(FieldTable + FieldTableCapacity, 0, sizeof(FieldEntry) * 10);
            FieldTableCapacity = cap;
        }
        if (!digits) {
            len = FixedNumber(d + 3, 4, &bad);
            for (int i = 0; i < bad; i++)
                ReportMessage(189, "mezőhossz", tag);
        }
        if (len == 0 && tag != 1)
            ReportMessage(195, "mezőhossz", tag);
        if (!digits) {
            start = FixedNumber(d + 7, 5, &bad);
            for (int i = 0; i < bad; i++)
                ReportMessage(189, "mező kezdőpozíciója", tag);
        }
        long at = base + start + shift;
        if (at >= 0 && at < recLen && rec[at] == kFieldMark)
            shift++;
        if (len < 2) {
            ReportMessage(182, tag);
            return 338;
        }
        if (len > kMaxFieldLength) {
            ReportMessage(183, tag, static_cast<unsigned>(len));
            return 351;
        }
        FieldEntry &e = FieldTable[FieldCount];
        if (e.occurrenceCount >= e.occurrenceCapacity) {
            int cap = e.occurrenceCapacity == 0 ? 5 : e.occurrenceCapacity * 5;
            void *np = cap > kMaxOccurrenceSlots
                           ? nullptr
                           : std::realloc(e.occurrences, sizeof(FieldOccurrence) * static_cast<size_t>(cap));
            if (!np) {
                if (e.occurrences)
                    FieldCount++;
                ReportMessage(184, 301);
                return 301;
            }
            e.occurrences = static_cast<FieldOccurrence *>(np);
            for (int k = e.occurrenceCapacity; k < cap; k++) {
                std::memset(&e.occurrences[k], 0, sizeof(FieldOccurrence));
                e.occurrences[k].text = resetText;
            }
            e.occurrenceCapacity = cap;
        }

        // The field's data, within the record: it may not begin at or behind
        // the record terminator, and it is cut short at the terminator.
        long f = base + start + shift;
        if (f < 0 || f >= recLen - 1) {
            ReportMessage(196);
            if (repeat) {
                FieldCount++;
            } else {
                prevTag = 12345; // the skipped field starts no entry
            }
        } else {
            if (f + len > recLen - 1) {
                ReportMessage(196);
                len = recLen - 1 - f;
            }
            if (!SplitField(rec, static_cast<int>(f), static_cast<int>(len), tag,
                            e.occurrences[e.occurrenceCount])) {
                FieldCount++;
                ReportMessage(184, 301);
                return 301;
            }
            e.occurrenceCount++;
            if (e.occurrenceCount == 1)
                e.tag = tag;
            if (e.occurrenceCount > maxOccurrences) {
                ReportMessage(185, tag);
                FieldCount++;
                if (shift)
                    ReportMessage(186, shift);
                return 0;
            }
            FieldCount++;
            prevTag = tag;
        }
        if (p + 12 < recLen && rec[p + 12] == kFieldMark) {
            if (shift)
                ReportMessage(186, shift);
            return 0;
        }
    }
}

// First entry of each tag (from -99 to 999, the tags three bytes can give),
// built on the first look-up after the table changed: the checks look up
// some forty tags a record.

namespace {

thread_local int indexedTags[kFieldIndexSlots]; // slots set, to clear them again
thread_local int indexedTagCount = 0;

void BuildIndex()
{
    for (int i = 0; i < indexedTagCount; i++)
        FieldIndexFirst[indexedTags[i]] = 0;
    indexedTagCount = 0;
    for (int i = 0; i < FieldCount; i++) {
        const int t = FieldTable[i].tag;
        if (t < kFieldIndexLowestTag || t > 999)
            continue;
        int &slot = FieldIndexFirst[t - kFieldIndexLowestTag];
        if (slot == 0) {
            slot = i + 1;
            indexedTags[indexedTagCount++] = t - kFieldIndexLowestTag;
        }
    }
    FieldIndexTable = FieldTable;
    FieldIndexCount = FieldCount;
    FieldIndexGeneration = FieldTableGeneration;
}

} // namespace

FieldEntry *FindFieldSearch(int tag)
{
    if (tag >= kFieldIndexLowestTag && tag <= 999) {
        if (!FieldIndexCurrent())
            BuildIndex();
        const int first = FieldIndexFirst[tag - kFieldIndexLowestTag];
        if (first == 0)
            return nullptr;
        if (FieldTable[first - 1].occurrences)
            return &FieldTable[first - 1];
        // An entry without occurrences: the full search reports it.
    }
    for (int i = 0; i < FieldCount; i++) {
        if (FieldTable[i].tag != tag)
            continue;
        // An entry takes its tag with its first occurrence, so it always
        // has an occurrence array; one without is an inconsistency.
        if (!FieldTable[i].occurrences) {
            BreakTrace(0, 0, "hunproc", 27);
            continue;
        }
        return &FieldTable[i];
    }
    return nullptr;
}

Subfield *FindSubfield(int tag, int occurrence, int code, int n)
{
    if (occurrence < 0 || n < 0)
        return nullptr;
    FieldEntry *e = FindField(tag);
    if (!e || occurrence >= e->occurrenceCount)
        return nullptr;
    FieldOccurrence &o = e->occurrences[occurrence];
    for (int i = 0; i < o.subfieldCount; i++)
        if (o.subfields[i].code == static_cast<unsigned char>(code) && n-- == 0)
            return &o.subfields[i];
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
    if (!PunctuationStrip || !text)
        return text;
    while (*text == ' ' || *text == '(')
        text++;
    const char *chars = nullptr;
    for (const PunctRule &r : punctRules) {
        if ((r.tag == tag || r.tag == 0xFFFF) && (r.code == code || r.code == 0xFFFF)) {
            chars = r.chars;
            break;
        }
    }
    size_t len = std::strlen(text);
    if (chars) {
        while (len > 0 && std::strchr(chars, text[len - 1]))
            text[--len] = 0;
    }
    if (len > 0 && text[len - 1] == ')' && !std::strchr(text, '('))
        text[--len] = 0;
    return text;
}
