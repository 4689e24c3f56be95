#include "reclist/recout.h"

#include "common/codeset.h"
#include "common/console.h"
#include "common/marcconv.h"
#include "common/sortcode.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "reclist/outbuf.h"
#include "reclist/scan.h"
#include "reclist/rcodeset.h"
#include "reclist/reclist.h"

#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

uint32_t *TagCounts = nullptr;
uint32_t *TagCodeMatrix = nullptr;
int TagCodeRowWidth = kTagCodeColumns;
const char StatCodeLetters[] = "ABEHILNPUZabcdefghijklmnopqrstuvwxyz123458";

namespace {

constexpr int kStatLetterCount = 42;
constexpr unsigned char kSubfieldMark = 0x1F;
constexpr unsigned char kFieldEnd = 0x1E;
constexpr int kMaxListedField = 20480;

// The conversion areas are sized for the worst case of the converters; the
// bounded converters are used all the same.  The areas of the thread that was given none (the main thread), and the
// format area of a thread without a format buffer (only the main thread
// lists without one).
ListingAreas ownAreas;
char ownFormatArea[kConvBufferSize];
thread_local ListingAreas *givenAreas = nullptr;

inline ListingAreas &Areas()
{
    return givenAreas ? *givenAreas : ownAreas;
}

char *FormatArea()
{
    return OutFormatBuffer ? OutFormatBuffer : ownFormatArea;
}

// The ANSEL writer folds a run of blanks into one; the listing's formats
// (indentation) and the record's own blanks must come through unchanged, so
// the blanks of the internal text are copied and only the text between them
// is converted.
void InternalToAnselKeepingBlanks()
{
    char *w = Areas().output;
    char *const limit = Areas().output + sizeof Areas().output - 1;
    char *p = Areas().internal;
    while (*p && w < limit) {
        if (*p == ' ') {
            *w++ = *p++;
            continue;
        }
        char *q = p;
        while (*q && *q != ' ')
            q += (*q == 0x03 && q[1]) ? 2 : 1;
        char saved = *q;
        *q = 0;
        InternalToAnselN(p, w, static_cast<size_t>(limit - w) + 1);
        w += strlen(w);
        *q = saved;
        p = q;
    }
    *w = 0;
}

// The CWI conversion goes through Unicode, where the internal line feed
// (0x1F) is a placeholder that CWI writes as '.'; the listing's line ends
// must stay line ends, so the text is converted between them.
void InternalToCwiKeepingLineEnds()
{
    char *w = Areas().output;
    char *const limit = Areas().output + sizeof Areas().output - 1;
    char *p = Areas().internal;
    while (*p && w < limit) {
        if (*p == 0x1F) {
            *w++ = '\n';
            ++p;
            continue;
        }
        char *q = p;
        while (*q && *q != 0x1F)
            q += (*q == 0x03 && q[1]) ? 2 : 1;
        char saved = *q;
        *q = 0;
        int n = InternalToCwi(w, static_cast<int>(strlen(p) + 1), p);
        w += n > 0 ? n - 1 : 0;
        *w = 0;
        *q = saved;
        p = q;
    }
    *w = 0;
}

// Record text from the record's code set to the output code set; the text
// itself when no conversion applies.
const char *ConvertRecordText(const char *text)
{
    if (DetectedCodeSet == 0 || DetectedCodeSet == OutputCodeSet)
        return text;
    switch (DetectedCodeSet) {
    case 2: Latin2ToInternalN(text, Areas().internal, sizeof Areas().internal); break;
    case 3: Cp852ToInternalN(text, Areas().internal, sizeof Areas().internal); break;
    case 4: Utf8ToInternalN(text, Areas().internal, sizeof Areas().internal); break;
    case 5: AnselToInternalN(text, Areas().internal, sizeof Areas().internal); break;
    default: return text;
    }
    switch (OutputCodeSet) {
    case 1: InternalToCwiKeepingLineEnds(); break;
    case 2: InternalToLatin2N(Areas().internal, Areas().output, sizeof Areas().output); break;
    case 3: InternalToCp852N(Areas().internal, Areas().output, sizeof Areas().output); break;
    case 4: InternalToUtf8N(Areas().internal, Areas().output, sizeof Areas().output); break;
    case 5: InternalToAnselKeepingBlanks(); break;
    default: return text;
    }
    return Areas().output;
}

// ---- record lines into the output buffer -------------------------------

// How the current conversion (DetectedCodeSet to OutputCodeSet) treats each
// byte, worked out once per pair from the converters themselves: whether a
// byte comes out as itself, and, for the single-byte record code sets
// (ISO-8859-2, CP852) written as ISO-8859-2, CP852 or UTF-8, where every
// byte converts on its own, what it comes out as.
struct ByteConversion {
    int from, to;
    bool identity;             // no conversion at all
    bool mapped;               // bytes convert one by one through the map
    bool transparent[256];     // the byte comes out as itself
    bool printable;            // every byte from 0x20 to 0x7E is transparent
    unsigned char length[256]; // mapped: output bytes of the byte
    char bytes[256][8];
};
// One table per pair of code sets met (records of a file come in several),
// each worked out once by each thread that lists records.
constexpr int kCodeSetSlots = 8;
thread_local ByteConversion *conversions[kCodeSetSlots][kCodeSetSlots];
thread_local ByteConversion fallbackConversion;
thread_local const ByteConversion *current = nullptr;

void SetUpConversion(ByteConversion &conv);

inline const ByteConversion &CurrentConversion()
{
    if (current && current->from == DetectedCodeSet && current->to == OutputCodeSet)
        return *current;
    const int f = DetectedCodeSet, t = OutputCodeSet;
    if (f < 0 || f >= kCodeSetSlots || t < 0 || t >= kCodeSetSlots) {
        SetUpConversion(fallbackConversion);
        current = &fallbackConversion;
        return *current;
    }
    if (!conversions[f][t]) {
        ByteConversion *c = new (std::nothrow) ByteConversion;
        if (!c) {
            SetUpConversion(fallbackConversion);
            current = &fallbackConversion;
            return *current;
        }
        SetUpConversion(*c);
        conversions[f][t] = c;
    }
    current = conversions[f][t];
    return *current;
}

void SetUpConversion(ByteConversion &conv)
{
    conv.from = DetectedCodeSet;
    conv.to = OutputCodeSet;
    char one[2] = {0, 0};
    conv.identity = ConvertRecordText(one) == one;
    conv.mapped = !conv.identity && (conv.from == 2 || conv.from == 3) && conv.to >= 2 && conv.to <= 4;
    conv.transparent[0] = false;
    conv.length[0] = 0;
    for (int b = 1; b < 256; ++b) {
        one[0] = static_cast<char>(b);
        const char *r = ConvertRecordText(one);
        const size_t n = strlen(r);
        conv.transparent[b] = conv.identity || (n == 1 && r[0] == one[0] && (b < 0x80 || conv.mapped));
        conv.length[b] = static_cast<unsigned char>(n < sizeof conv.bytes[b] ? n : 0);
        memcpy(conv.bytes[b], r, conv.length[b]);
    }
    conv.printable = true;
    for (int b = 0x20; b < 0x7F; ++b)
        conv.printable = conv.printable && conv.transparent[b];
}

// Appends the converted line[0 .. len) (no terminator inside, shorter than
// a conversion buffer) to the output buffer of the stream.  A last byte '\n'
// is the line's end.
void AppendConverted(FILE *out, char *line, size_t len)
{
    const ByteConversion &c = CurrentConversion();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(line);
    if (!c.identity) {
        size_t i = 0;
        if (c.printable) {
            // Eight printable ASCII bytes (0x20 to 0x7E) at a time: no high
            // bit, each at least 0x20 (b + 0x60 reaches 0x80) and below 0x7F
            // (b + 1 stays below 0x80).
            while (i + 8 <= len) {
                uint64_t w;
                memcpy(&w, p + i, 8);
                if ((w & 0x8080808080808080ull) != 0 ||
                    ((w + 0x6060606060606060ull) & 0x8080808080808080ull) != 0x8080808080808080ull ||
                    ((w + 0x0101010101010101ull) & 0x8080808080808080ull) != 0)
                    break;
                i += 8;
            }
        }
        while (i < len && c.transparent[p[i]])
            ++i;
        if (i < len) {
            if (c.mapped) {
                char *w = OutBufReserve(out, 6 * len + 8);
                if (w) {
                    char *const start = w;
                    for (size_t k = 0; k < len; ++k) {
                        const unsigned b = p[k];
                        const unsigned n = c.length[b];
                        memcpy(w, c.bytes[b], 8);
                        w += n;
                    }
                    OutBufCommit(static_cast<size_t>(w - start));
                    return;
                }
            }
            // The line's text is converted on its own and its line end
            // written behind it: a sequence that the text leaves incomplete
            // (an ANSEL escape, a UTF-8 lead byte) must not take the line
            // end with it.
            const bool lineEnd = line[len - 1] == '\n';
            line[lineEnd ? len - 1 : len] = 0;
            const char *r = ConvertRecordText(line);
            OutBufAppend(out, r, strlen(r));
            if (lineEnd)
                OutBufAppend(out, "\n", 1);
            return;
        }
    }
    OutBufAppend(out, line, len);
}

// Writes one record line made of a head (ASCII), the record text and a line
// end, exactly as OutPrintf writes it with the corresponding format.
void AppendRecordLine(FILE *out, const char *head, size_t headLen, const char *text)
{
    const size_t textLen = strlen(text);
    char *buf = FormatArea();
    if (headLen + textLen + 1 < static_cast<size_t>(kConvBufferSize)) {
        memcpy(buf, head, headLen);
        memcpy(buf + headLen, text, textLen);
        buf[headLen + textLen] = '\n';
        AppendConverted(out, buf, headLen + textLen + 1);
        return;
    }
    // Too long for a line: cut as the formatter cuts, the line end kept.
    const size_t keep = static_cast<size_t>(kConvBufferSize) - 2;
    memcpy(buf, head, headLen < keep ? headLen : keep);
    if (headLen < keep)
        memcpy(buf + headLen, text, keep - headLen);
    buf[keep] = 0;
    const char *r = ConvertRecordText(buf);
    OutBufAppend(out, r, strlen(r));
    OutBufAppend(out, "\n", 1);
}

// Line ends at the end of a format.
int TrailingLineEnds(const char *format)
{
    int k = 0;
    for (size_t f = strlen(format); f > 0 && format[f - 1] == '\n'; --f)
        ++k;
    return k;
}

const char *FormatAndConvert(const char *format, va_list args)
{
    char *buf = FormatArea();
    int n = vsnprintf(buf, kConvBufferSize, format, args);
    if (n < 0)
        buf[0] = 0;
    if (n < kConvBufferSize) {
        // The line ends of the format are written behind the converted
        // text, whatever an incomplete sequence at the text's end does.
        int k = TrailingLineEnds(format);
        if (k > n)
            k = n;
        if (k == 0)
            return ConvertRecordText(buf);
        buf[n - k] = 0;
        const char *converted = ConvertRecordText(buf);
        if (converted == buf) {
            memset(buf + n - k, '\n', static_cast<size_t>(k));
            return buf;
        }
        char *w = Areas().output;
        size_t len = strlen(w);
        memset(w + len, '\n', static_cast<size_t>(k));
        w[len + static_cast<size_t>(k)] = 0;
        return w;
    }
    // A cut line still ends with its line end: the text is cut before the
    // line ends of the format, converted, and the line ends follow it.
    int k = TrailingLineEnds(format);
    if (k > kConvBufferSize - 1)
        k = kConvBufferSize - 1;
    buf[kConvBufferSize - 1 - k] = 0;
    const char *converted = ConvertRecordText(buf);
    char *w = converted == buf ? buf : Areas().output;
    size_t len = strlen(w);
    memset(w + len, '\n', static_cast<size_t>(k));
    w[len + static_cast<size_t>(k)] = 0;
    return w;
}

// Decimal number at the start of n bytes, read as strtol would read it.
long FieldNumber(const char *p, int n)
{
    long v = 0;
    int i = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        v = v * 10 + (p[i] - '0');
    if (i == n)
        return v;
    char buf[8];
    memcpy(buf, p, static_cast<size_t>(n));
    buf[n] = 0;
    return strtol(buf, nullptr, 10);
}

// ---- field statistics -------------------------------------------------

void CountSubfield(int tag, int code)
{
    if (!TagCodeMatrix || tag < 0 || tag >= kTagCountCells)
        return;
    const char *hit = code ? strchr(StatCodeLetters, code) : nullptr;
    if (!hit)
        return;
    int cell = 1 + static_cast<int>(hit - StatCodeLetters);
    for (int r = 0; r < kTagCodeRows; ++r) {
        uint32_t *row = TagCodeMatrix + r * TagCodeRowWidth;
        if (row[0] == 0)
            row[0] = static_cast<uint32_t>(tag) + 1;
        if (row[0] == static_cast<uint32_t>(tag) + 1) {
            row[cell]++;
            return;
        }
    }
}

// ---- export line ------------------------------------------------------

struct ExportColumn {
    int tag;
    int occurrences;        // cell groups of the tag in a line
    int occurrencesBegun;   // fields of the tag met in the current record
    char codes[5];          // subfield codes of a group, in cell order
    unsigned char repetitions[5];
};

thread_local ExportColumn exportTable[] = {
    {20, 2, 0, {'a', 'z'}, {1, 1}},
    {100, 1, 0, {'a', 'j', 'd'}, {1, 1, 1}},
    {245, 1, 0, {'a', 'c', 'e'}, {1, 1, 2}},
    {260, 1, 0, {'a', 'b', 'c'}, {2, 2, 1}},
    {700, 9, 0, {'a', 'j', 'd', '4'}, {1, 1, 1, 1}},
    {740, 8, 0, {'a'}, {1}},
    {741, 1, 0, {'a'}, {1}},
};
constexpr int kExportRows = sizeof exportTable / sizeof exportTable[0];

thread_local int exportCursor = 0; // cells of the current line already written

int GroupSize(const ExportColumn &c)
{
    int n = 0;
    for (int j = 0; j < 5 && c.codes[j]; ++j)
        n += c.repetitions[j];
    return n;
}

int RowStart(int row)
{
    int n = 0;
    for (int r = 0; r < row; ++r)
        n += exportTable[r].occurrences * GroupSize(exportTable[r]);
    return n;
}

int ExportCellCount()
{
    return RowStart(kExportRows);
}

int ExportRow(int tag)
{
    for (int r = 0; r < kExportRows; ++r)
        if (exportTable[r].tag == tag)
            return r;
    return -1;
}

void WriteEmptyCells(FILE *out, int upTo)
{
    static const char bars[] = "||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||";
    while (exportCursor < upTo) {
        int n = upTo - exportCursor;
        if (n > 64)
            n = 64;
        OutBufAppend(out, bars, static_cast<size_t>(n));
        exportCursor += n;
    }
}

// A field of the tag begins: its subfields go to the next group of cells.
void ExportFieldBegins(int tag)
{
    int r = ExportRow(tag);
    if (r >= 0)
        exportTable[r].occurrencesBegun++;
}

void ExportSubfield(FILE *out, int tag, int code, const char *text)
{
    int r = ExportRow(tag);
    if (r < 0)
        return;
    const ExportColumn &c = exportTable[r];
    int group = c.occurrencesBegun - 1;
    if (group < 0 || group >= c.occurrences)
        return;
    int offset = 0, j = 0;
    for (; j < 5 && c.codes[j] && c.codes[j] != code; ++j)
        offset += c.repetitions[j];
    if (j == 5 || !c.codes[j])
        return;
    int first = RowStart(r) + group * GroupSize(c) + offset;
    int target = -1;
    for (int k = 0; k < c.repetitions[j]; ++k)
        if (first + k >= exportCursor) {
            target = first + k;
            break;
        }
    if (target < 0)
        return;
    WriteEmptyCells(out, target);
    char *buf = FormatArea();
    size_t len = strlen(text);
    if (len > static_cast<size_t>(kConvBufferSize) - 1)
        len = static_cast<size_t>(kConvBufferSize) - 1;
    memcpy(buf, text, len);
    buf[len] = 0;
    const ByteConversion &cv = CurrentConversion();
    bool plain = true;
    for (size_t i = 0; i < len && plain; ++i)
        plain = cv.transparent[static_cast<unsigned char>(buf[i])];
    const char *converted = plain ? buf : ConvertRecordText(buf);
    // The cell separator and line ends inside the data would break the
    // columns: they are written as blanks.
    char *w = converted == buf ? buf : Areas().output;
    char *p = w;
    for (; *p; ++p)
        if (*p == '|' || *p == '\n' || *p == '\r')
            *p = ' ';
    *p = '|';
    OutBufAppend(out, w, static_cast<size_t>(p - w) + 1);
    *p = 0;
    exportCursor = target + 1;
}

void ExportLineEnd(FILE *out)
{
    WriteEmptyCells(out, ExportCellCount());
    OutBufAppend(out, "\n", 1);
    exportCursor = 0;
    for (auto &c : exportTable)
        c.occurrencesBegun = 0;
    LineCount++;
}

// ---- listing of one field ---------------------------------------------

void ListPiece(FILE *out, int tag, char *piece)
{
    if (ExportMode)
        return;
    char head[16];
    size_t n;
    if (tag >= 0 && tag <= 999) {
        head[0] = ' ';
        head[1] = static_cast<char>('0' + tag / 100);
        head[2] = static_cast<char>('0' + tag / 10 % 10);
        head[3] = static_cast<char>('0' + tag % 10);
        head[4] = ' ';
        head[5] = '\'';
        n = 6;
    } else {
        n = static_cast<size_t>(snprintf(head, sizeof head, " %03d '", tag));
    }
    // The closing apostrophe belongs to the text side of the line.
    const size_t len = strlen(piece);
    char *buf = FormatArea();
    if (n + len + 2 < static_cast<size_t>(kConvBufferSize)) {
        memcpy(buf, head, n);
        memcpy(buf + n, piece, len);
        buf[n + len] = '\'';
        buf[n + len + 1] = '\n';
        AppendConverted(out, buf, n + len + 2);
    } else {
        OutPrintf(out, " %03d '%s'\n", tag, piece);
    }
    if (FieldStatsOn && TagCounts && tag >= 0 && tag < kTagCountCells)
        TagCounts[tag]++;
    LineCount++;
}

void ListSubfield(FILE *out, int tag, int code, char *text)
{
    char *kept = StripPunctuation(tag, code, text);
    if (ExportMode) {
        ExportSubfield(out, tag, code, kept);
        return;
    }
    if (code == 0) {
        // "%c" of a zero byte ends the formatted text there.
        char head[5] = {' ', ' ', ' ', '$', 0};
        AppendConverted(out, head, 4);
    } else {
        const char head[6] = {' ', ' ', ' ', '$', static_cast<char>(code), ' '};
        AppendRecordLine(out, head, sizeof head, kept);
    }
    if (FieldStatsOn)
        CountSubfield(tag, code);
    LineCount++;
}

// Cuts the field [data, data + length) into pieces at the separators and
// writes them.  The first piece runs from the field's start to the first
// separator (the indicators, or a control field's data; empty when the field
// begins with a separator); every further piece runs from a separator to the
// next one.  end is the last byte that may be touched (a separator of the
// field or the record terminator), so nothing outside the record is read.
void ListField(FILE *out, int tag, char *data, int length, char *end)
{
    char *p = data;
    char *q = FindSeparator(data, end);
    for (bool first = true;; first = false) {
        char saved = *q;
        *q = 0;
        if (first)
            ListPiece(out, tag, p);
        else if (static_cast<unsigned char>(*p) == kFieldEnd)
            ListPiece(out, tag, p + 1); // a stray field terminator inside the field
        else if (q == p + 1)
            ReportMessage(163, tag);
        else
            ListSubfield(out, tag, static_cast<unsigned char>(p[1]), p + 2);
        *q = saved;
        if (q + 1 - data >= length - 1 || q >= end)
            break;
        p = q;
        q = FindSeparator(p + 1, end);
    }
}

} // namespace

int OutPrintf(FILE *stream, const char *format, ...)
{
    OutBufFlush();
    va_list args;
    va_start(args, format);
    const char *text = FormatAndConvert(format, args);
    va_end(args);
    return fputs(text, stream ? stream : stdout);
}

void SetListingAreas(ListingAreas *areas)
{
    givenAreas = areas;
}

void ReleaseListingTables()
{
    for (auto &row : conversions)
        for (ByteConversion *&c : row) {
            delete c;
            c = nullptr;
        }
    current = nullptr;
}

int RekordKiir(FILE *out)
{
    char *rec = IsoRecordStart();
    int len = IsoRecordLength();
    if (!out)
        out = stdout;
    if (!rec || len < 25) {
        if (ExportMode)
            ExportLineEnd(out);
        OutBufDone();
        return 0;
    }
    const char *leader = rec;
    long base = FieldNumber(leader + 12, 5);

    for (int pos = 24; pos + 12 <= len - 1 && static_cast<unsigned char>(rec[pos]) != kFieldEnd; pos += 12) {
        const char *entry = rec + pos;
        int tag;
        long length, start;
        if (!ReadDigitEntry(entry, &tag, &length, &start)) {
            tag = static_cast<int>(FieldNumber(entry, 3));
            length = FieldNumber(entry + 3, 4);
            start = FieldNumber(entry + 7, 5);
        }
        if (length > kMaxListedField) {
            ReportMessage(167, static_cast<unsigned>(length), entry);
            OutBufFlush();
            return 352;
        }
        if (ExportMode)
            ExportFieldBegins(tag);
        long offset = base + start;
        bool inside = base >= 0 && start >= 0 && offset < len - 1;
        char *data = inside ? rec + offset : nullptr;
        if (length <= 1 || (data && static_cast<unsigned char>(*data) == kFieldEnd))
            ReportMessage(161, tag);
        if (length <= 1 || !data)
            continue;
        if (static_cast<unsigned char>(*data) == kSubfieldMark && leader[10] != '0')
            ReportMessage(162, tag);
        long endOffset = offset + length < len - 1 ? offset + length : len - 1;
        ListField(out, tag, data, static_cast<int>(length), rec + endOffset);
    }
    if (ExportMode)
        ExportLineEnd(out);
    OutBufDone();
    return 0;
}

void PrintFieldStats(FILE *out)
{
    ConsoleFprintf(out, "\nHjel Előford");
    for (int i = 0; i < kStatLetterCount; ++i)
        ConsoleFprintf(out, "    %c", StatCodeLetters[i]);
    ConsoleFprintf(out, "    \n");
    if (!TagCounts)
        return;
    for (int tag = 0; tag < kTagCountCells; ++tag) {
        if (TagCounts[tag] == 0)
            continue;
        long count = static_cast<long>(TagCounts[tag]);
        for (int r = 0; TagCodeMatrix && r < kTagCodeRows; ++r) {
            const uint32_t *row = TagCodeMatrix + r * TagCodeRowWidth;
            if (row[0] == 0) {
                ConsoleFprintf(out, " %03d%8ld\n", tag, count);
                break;
            }
            if (row[0] != static_cast<uint32_t>(tag) + 1)
                continue;
            ConsoleFprintf(out, " %03d%8ld", tag, count);
            for (int c = 1, w = 5; c <= 43; c += 2, w = 10)
                ConsoleFprintf(out, "%*ld", w, static_cast<long>(row[c]));
            ConsoleFprintf(out, "\n                 ");
            for (int c = 2, w = 5; c <= 42; c += 2, w = 10)
                ConsoleFprintf(out, "%*ld", w, static_cast<long>(row[c]));
            ConsoleFprintf(out, "\n");
            break;
        }
    }
}

void PrintMessageStats(FILE *out)
{
    ConsoleFprintf(out, "\nHibasorszám  Előfordulás  Hibaszöveg\n");
    for (int n = 0; n < 200; ++n) {
        if (MessageCounts[n] == 0)
            continue;
        ConsoleFprintf(out, "     %02X: %12ld", static_cast<unsigned>(n), static_cast<long>(MessageCounts[n]));
        bool any = false;
        for (int i = 0; i < MessageTableSize; ++i)
            if (MessageTable[i].number == n) {
                ConsoleFprintf(out, "  %s\n", MessageStatText(MessageTable[i]));
                any = true;
            }
        if (!any)
            ConsoleFprintf(out, "\n");
    }
    if (MessageCounts[200])
        ConsoleFprintf(out, "Van a megengedettnél nagyobb hibasorszám a programban!\n");
}

void PrintDocKindStats(FILE *notes)
{
    if (!notes)
        return;
    ConsoleFprintf(notes, "\n            Könyv.... AV....... Dissz.... Időszaki. Térkép... Kézirat.. Kotta.... "
                          "Kut.jel.. Program.. Sorozat.. Ismeretlen\n");
    static const char *const rows[4] = {"közös       ", "kötet       ", "analitika   ", "ismeretlen  "};
    for (int r = 0; r < 4; ++r) {
        ConsoleFprintf(notes, "%s", rows[r]);
        for (int c = 0; c < 11; ++c)
            ConsoleFprintf(notes, "%6ld    ", static_cast<long>(DocKindStats[r * 11 + c]));
        ConsoleFprintf(notes, "\n");
    }
    ConsoleFprintf(notes, "\n            Alkotó... Testület. Rendezv.. Mű....... Földrajz. Tezaur... Köztaur.. "
                          "ETO...... Dokumentum\n            ");
    for (int c = 44; c < 53; ++c)
        ConsoleFprintf(notes, "%6ld    ", static_cast<long>(DocKindStats[c]));
}
