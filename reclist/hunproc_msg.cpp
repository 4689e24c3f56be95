/*
 * Collects the findings about a record as numbered messages in the calling thread's NoteBuffer.
 * ReportMessage looks the number up in MessageTable and drops the message by level, by
 * MessagesWanted, or when the buffer is missing or full. Otherwise it appends the text behind a
 * 0x05 separator: a lead (level prefix, the number in two hex digits, the format's opening
 * literal), then each conversion written by FormatMessage from steps that CompileFormat parsed.
 * Steps and leads of numbers 1 to 255 are parsed once and shared by all threads; any other number
 * is parsed on every call. Stored messages are counted per number in the array that
 * SetMessageCounts gave the calling thread.
 */
#include "reclist/hunproc_msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Every finding about a record.  The row order carries no meaning; numbers
// are unique.  Number 98 (a local field) deliberately has no row.
const MessageDef MessageTable[] = {
    {1, 1, "kötelező mező lenne (%03d hívójel)"},
    {1, 2, "nem ismételhető mező (%03d hívójel)"},
    {0, 3, "ismeretlen mező (%03d hívójel)"},
    {0, 4, "ismeretlen 1. indikátor: '%c' (%03d hívójel %d. ism.)"},
    {0, 5, "ismeretlen 2. indikátor: '%c' (%03d hívójel %d. ism.)"},
    {0, 6, "nem ismételhető almezőazonosító: $%c (%03d hívójel %d. ism.)"},
    {0, 7, "ismeretlen almezőazonosító: $%c (%03d hívójel %d. ism.)"},
    {0, 8, "elavult almezőazonosító: $%c (%03d hívójel %d. ism.)"},
    {0, 9, "rossz jel: '%c' (%03d hívójel %d. pozíció)"},
    {3, 10, "Ansel: %d, Utf8: %d, ISO2: %d, 852: %d"},
    {3, 11, "Kódkészlet: bizonytalan (852 == Iso2 == %d)"},
    {3, 12, "Kódkészlet: %s (előző rekord alapján)"},
    {3, 13, "Kódkészlet: %s"},
    {3, 14, "%s rekord"},
    {3, 15, "Dokjelleg: %s %s rekord %s"},
    {2, 16, "közös rekordnak nem lehet példánya"},
    {3, 17, "Zandrixből származó rekord"},
    {3, 18, "Marc típus: %s"},
    {1, 21, "hiányzik ez a mező: %d"},
    {0, 22, "az első előfordulás nem %stétel (%03d hívójel)"},
    {0, 23, "kellene %stétel is (%03d hívójel)"},
    {0, 24, "csak %stétel lehet (%03d hívójel)"},
    {1, 25, "csak az egyik lehet: %d, %d, %d, %d"},
    {3, 27, "Szerzőség: %s%s%s"},
    {0, 32, "egynél több %stétel kellene (%03d hívójel)"},
    {1, 33, "ismeretlen típusú rekord"},
    {1, 34, "kapcsolat nélküli kötetjelzés (%d hívójel %d. ism.)"},
    {1, 35, "%d mező $w és $v nélkül (%d hívójel %d. ism.)"},
    {0, 36, "kapcsolatjelölő nem lehet %d (%03d hívójel %d. ism.)"},
    {1, 37, "csak egy ismétlődése lehet (%d hívójel)"},
    {1, 38, "hiányzó kötetjelzés (%d hívójel $v almező)"},
    {1, 39, "nincs kötete (%d hívójel $w almező)"},
    {1, 40, "fölösleges kötetjelzés (787 hívójel $v almező)"},
    {0, 41, "főtételnek nem lehet 1-nél nagyobb kapcsolatjelölője (%03d hívójel %d. ism.)"},
    {1, 42, "csak az egyik lehet: %d, %d, %d"},
    {1, 43, "csak az egyik lehet: %d, %d"},
    {0, 48, "csak közreműködői %stétel lehet (%03d hívójel)"},
    {0, 49, "vezetéknévben nem lehet szóköz és kötőjel (%d hívójel %d. ism.)"},
    {0, 50, "összetett név szóköz és kötőjel nélkül (%d hívójel %d. ism.)"},
    {0, 51, "több a rendezésből kihagyandó karakterek száma, mint %d (%d hívójel %d. ism.)"},
    {0, 52, "a rendezésből kihagyandó karakterek száma nem %d (%d hívójel %d. ism.)"},
    {1, 53, "második szerzőségi közlés első nélkül (%d hívójel %d. ism.)"},
    {1, 54, "alárendelt testület fölérendelt nélkül (%d hívójel %d. ism.)"},
    {1, 55, "egységesített cím (730 hívójel) cím nélkül (740)"},
    {1, 56, "a kapcsolatjelölő értéke (%d) nem lehet nagyobb a 740-esek számánál (%d)"},
    {0, 57, "igazi egy mű több szerzőtől (%03d hívójel %d. ism.)"},
    {1, 64, "vegyes gyűjteménynél kötelező a kapcsolatjelölő (%03d hívójel %d. ism.)"},
    {1, 65, "gyűjteménynél kötelező a kapcsolatjelölő (%03d hívójel %d. ism.)"},
    {0, 66, "társszerzős, de nincs 100-as (%03d hívójel %d. ism.)"},
    {1, 67, "az egységesített cím miatt kötelező a kapcsolatjelölő (%03d hívójel %d. ism.)"},
    {1, 68, "minden mezőbe kötelező a kapcsolatjelölő (740 hívójel)"},
    {1, 69, "feltételesen kötelező a $a almező (%03d hívójel %d. ism.)"},
    {0, 70, "243-as mező 100-as nélkül (243 hívójel)"},
    {0, 71, "CFG-ben: %s, rekordban: %s"},
    {1, 72, "több kötetjelzés (%d hívójel $v almező)"},
    {1, 73, "rekordfej hiba, hibás a mutató térképe: '4500' helyett '%.4s'"},
    {1, 80, "ismeretlen kódolt mező: '%s' (%03d hívójel $%c almező)"},
    {1, 81, "ismeretlen nyelvkód: '%.*s' (%03d hívójel $%c almező)"},
    {1, 82, "ismeretlen tárgycsoport kód: '%c' (%03d hívójel %d pozíció)"},
    {1, 83, "rekordfej hiba, rossz rekordállapot kód: '%c'"},
    {1, 84, "rekordfej hiba, rossz rekordtípus kód: '%c'"},
    {1, 85, "rekordfej hiba, rossz bibliográfiai szint: '%c'"},
    {1, 86, "rekordfej hiba, 'z ' helyett '%.4s'"},
    {1, 87, "rekordfej hiba, hibás hosszleíró: '22' helyett '%.2s'"},
    {0, 88, "rossz jel: '%c' (%03d hívójel %d. ism. $%c almező %d. ism.)"},
    {0, 89, "hibás ellenőrzőszám: '%c' (%03d hívójel %d. ism. $%c almező %d. ism.) helyes: '%c'"},
    {0, 90, "ismeretlen nyelvkód: '%.*s' (%03d hívójel %d. pozíció)"},
    {0, 96, "hibás az ISBN hossza: %d (%03d hívójel %d. ism. $%c almező %d. ism.)"},
    {0, 97, "rossz helyen van az 'X' (%03d hívójel %d. ism. $%c almező %d. ism.)"},
    {1, 99, "ha nincs 740, 730 sem lehet (730 hívójel)"},
    {1, 100, "sorozat rekord, de a bibliográfiai szintje nem 's'"},
    {0, 101, "ismeretlen könyvtárkód: '%s' (%03d hívójel %d. ism.)"},
    {1, 102, "%03d-%s mező a rekordfeji rekordkapcsolat jelzése nélkül"},
    {0, 103, "nem sorozat rekord, nem lehet benne %03d hívójel"},
    {0, 104, "nem tartalmaz számot (%03d hívójel %d. ism. $%c almező %d. ism.)"},
    {0, 105, "nincs megadva a rendezésből kihagyandó karakterek száma (%03d hívójel %d. ism.)"},
    {0, 112, "van $2 almező, pedig a 2. indikátor nem '7' (%03d hívójel %d. ism.)"},
    {0, 113, "nincs $2 almező, pedig a 2. indikátor '7' (%03d hívójel %d. ism.)"},
    {0, 114, "ismeretlen forrásjegyzék-kód: '%s' (%03d hívójel %d. ism.)"},
    {0, 115, "a mező hossza %d helyett %d (%03d hívójel)"},
    {0, 153, "alkotó foglalkozás"},
    {1, 161, "üres mező (%03d. hívójel)"},
    {1, 162, "hiányzó indikátor (%03d. hívójel)"},
    {1, 163, "üres almező (%03d. hívójel)"},
    {0, 167, "nagy mező (%u byte, %3.3s hívójel)"},
    {0, 168, "üres mező (%3.3s hívójel)"},
    {1, 176, "dupla almezőjel (%03d. hívójel)"},
    {1, 177, "dupla mezőjel (%03d. hívójel)"},
    {1, 178, "Indikátorhossz: %d helyett '%c', almezőazonosító hossz: %d helyett '%c'"},
    {1, 179, "Mezőhossz rész: %d helyett '%c', kezdőkarakter: %d helyett '%c', AlkLen: 0 helyett '%c', fenntartott: 0 helyett '%c'"},
    {2, 180, "sikertelen a Hunmarc állomány olvasása"},
    {2, 181, "csonka rekord az állomány végén"},
    {0, 182, "üres mező (%03d. hívójel)"},
    {1, 183, "nagy mező (%03d. hívójel, %u hossz)"},
    {1, 184, "ProcFields() hiba %d"},
    {1, 185, "túl sok mezőismétlődés (%d hívójel)"},
    {1, 186, "mező elcsúszás (%d)"},
    {1, 187, "a tényleges rekordhossz (%d) eltér a névlegestől (%d)"},
    {1, 188, "soremelés az előző rekord végén"},
    {1, 189, "a %s csak szám lehet (%03d hívójel)"},
    {1, 190, "a rekordhossz által kijelölt helyen nincs rekordhatárjel"},
    {1, 191, "egyáltalán nincs rekordhatárjel"},
    {1, 192, "soremelés a rekord végén"},
    {2, 193, "túl nagy vagy túl kicsi rekord (%lu byte)"},
    {0, 194, "nagy rekord (%lu byte) - Pradnik kihagyná"},
    {0, 195, "a %s nem lehet 0 (%03d hívójel)"},
    {0, 196, "rossz tételhosszak"},
    {0, 197, "nincs MEZOJEL a tételleírók után"},
};
// Derived from the array, so a row can be added without touching a count; both the index and the
// linear scan of FindMessageDef stop at it.
const int MessageTableSize = sizeof MessageTable / sizeof MessageTable[0];

// Rows have levels 0 to 3, so with this starting value every message is below the level and
// ReportMessage stores none until the level is lowered to 3 or less; at 0 every level passes.
int ReportLevel = 10;
// Checked first in ReportMessage, before the buffer or the table is looked at.
bool MessagesWanted = true;
int MessageCounts[kMessageCountCells];

// Per thread, so each thread counts into its own array; null until SetMessageCounts is called on
// that thread, and nothing is counted while it is null.
static thread_local int *countArray = nullptr;
// Numbers at or above it mark cell [countLimit], so the array needs countLimit + 1 cells.
static thread_local int countLimit = 0;

// Indexed by level & 3, so any level value picks one of the four prefixes, e.g. level 5 gives the
// level-1 prefix.
static const char *const levelPrefix[4] = {"#HM0-Info ", "#HM1-Hiba ", "#HM2-Hiba ", "#HM3-Info "};

// Room kept free for one message: more than the fixed part of any format.
static const int kMessageRoom = 140;

namespace {

// The first row of each number, for numbers from 0 to 255.
struct MessageIndex {
    // Null for a number without a row, such as 98, so a message of that number is never stored.
    const MessageDef *row[256];
    // Walks the table from its last row to its first, so where a number has several rows the
    // earliest one is written last and wins, matching the first-match linear scan of
    // FindMessageDef.
    MessageIndex()
    {
        for (const MessageDef *&r : row)
            r = nullptr;
        for (int i = MessageTableSize - 1; i >= 0; i--) {
            const int n = MessageTable[i].number;
            // Negative numbers and numbers from 256 up are left to the linear scan.
            if (n >= 0 && n < 256)
                row[n] = &MessageTable[i];
        }
    }
};

} // namespace

// Numbers from 0 to 255 are answered from an index built on the first such call (a function-local
// static, so it is constructed once even with several threads); any other number is looked for row
// by row. Either way the first row of the number is returned, or null, e.g. for 98.
const MessageDef *FindMessageDef(int number)
{
    if (number >= 0 && number < 256) {
        static const MessageIndex index;
        return index.row[number];
    }
    for (int i = 0; i < MessageTableSize; i++)
        if (MessageTable[i].number == number)
            return &MessageTable[i];
    return nullptr;
}

// Only 102 is replaced; its replacement takes one tag argument, while the row's own format also
// takes a text after the tag, so the two cannot be swapped when a message is formatted.
const char *MessageStatText(const MessageDef &row)
{
    if (row.number == 102)
        return "%03d-es mező a rekordfeji rekordkapcsolat jelzése nélkül";
    return row.format;
}

// Stored per thread: a worker thread that never calls it counts nothing, whatever another thread
// handed over.
void SetMessageCounts(int *counts, int limit)
{
    countArray = counts;
    countLimit = limit;
}

// Writes a terminator only when a buffer exists; the full flag is cleared either way, so the next
// ReportMessage measures the buffer again.
void EmptyNoteBuffer()
{
    if (NoteBuffer.text && NoteBuffer.capacity > 0)
        NoteBuffer.text[0] = 0;
    NoteBuffer.full = 0;
}

// Leaves the text in place: later messages are appended to it, and a buffer still above the limit
// gets the notice once more and turns full again.
void ClearNoteBufferFull()
{
    NoteBuffer.full = 0;
}

namespace {

// Appends to the note buffer, never past its capacity (the last byte is
// kept for the terminator, which finish() writes).
struct NoteWriter {
    // The note buffer's text, written in place.
    char *buf;
    size_t cap;
    // Bytes in use; add keeps it at most cap - 1, so finish always has room for the terminator,
    // provided it starts there, as ReportMessage ensures by bounding strnlen to cap - 1.
    size_t len;

    // Cuts the text to the room left: e.g. cap 10 and len 7 leave room 2, so a 5-byte add copies 2
    // bytes and len becomes 9; every later add then returns at once because len + 1 equals cap.
    void add(const char *s, size_t n)
    {
        if (len + 1 >= cap)
            return;
        size_t room = cap - 1 - len;
        if (n > room)
            n = room;
        std::memcpy(buf + len, s, n);
        len += n;
    }
    void add(const char *s) { add(s, std::strlen(s)); }
    void finish() { buf[len] = 0; }
};

// A decimal conversion without the '-', '+', ' ' and '#' flags and without
// a precision, written as the C library writes it: the sign, then zeros up
// to the width with the '0' flag, else blanks in front.
size_t FormatDecimal(char *out, unsigned long long magnitude, bool negative, int width, bool zeros)
{
    // Fast path for non-negative values below 1000 with a width up to 3, at most 3 bytes: e.g. 5
    // with width 3 and zeros gives 005, 45 with width 3 without zeros gives a blank and 45, and 7
    // with no width gives 7.
    if (!negative && magnitude < 1000 && width <= 3) {
        // The numbers of nearly every message: tags, positions, counts.
        const unsigned v = static_cast<unsigned>(magnitude);
        const int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
        const char fill = zeros ? '0' : ' ';
        size_t w = 0;
        for (int i = n; i < width; i++)
            out[w++] = fill;
        if (n == 3)
            out[w++] = static_cast<char>('0' + v / 100);
        if (n >= 2)
            out[w++] = static_cast<char>('0' + v / 10 % 10);
        out[w++] = static_cast<char>('0' + v % 10);
        return w;
    }
    // Filled from the end; 24 bytes hold the 20 digits of the largest unsigned long long.
    char digits[24];
    char *const end = digits + sizeof digits;
    char *d = end;
    do {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    const int n = static_cast<int>(end - d);
    const int len = n + (negative ? 1 : 0);
    // The sign counts towards the width: -42 with width 5 gives -0042 with the '0' flag, else
    // three blanks and -42. Steps that reach here have a width below 32, so the output is at most
    // 31 bytes.
    const int pad = width > len ? width - len : 0;
    size_t w = 0;
    if (!zeros)
        for (int i = 0; i < pad; i++)
            out[w++] = ' ';
    if (negative)
        out[w++] = '-';
    if (zeros)
        for (int i = 0; i < pad; i++)
            out[w++] = '0';
    std::memcpy(out + w, d, static_cast<size_t>(n));
    return w + static_cast<size_t>(n);
}

// One step of a message format, parsed once: literal text, or one
// conversion with its flags, width and precision.
struct FormatStep {
    enum Kind : unsigned char {
        kText,     // format[from .. from+length)
        kSkip,     // an unusable conversion: only its '*' arguments are taken
        kDecimal,  // plain %d/%i, also with a width and the '0' flag
        kUnsigned, // plain %u
        kChar,     // plain %c
        kString,   // %s with any width and precision
        kOther,    // anything else, through snprintf with format[from .. from+length)
    };
    Kind kind;
    char conv;
    // At most two: one for the width and one for the precision, taken in that order before the
    // value.
    unsigned char stars;   // '*' arguments in front of the value
    bool zeros;
    bool longArg;
    bool left;             // %s: '-' flag
    bool widthStar, precStar;
    int width;
    int precision;         // %s: -1 without one
    // Offsets into the row's format: steps point into it rather than copying it, so they are only
    // meaningful together with that format.
    unsigned from, length;
};

// Parses a format into steps, reading it as FormatMessage writes it: only
// the conversions of the message table occur (flags, width and precision,
// also '*', the 'l' length, d i u x X c s %).
std::vector<FormatStep> CompileFormat(const char *format)
{
    std::vector<FormatStep> steps;
    const char *p = format;
    auto text = [&](const char *from, size_t n) {
        FormatStep t{};
        t.kind = FormatStep::kText;
        t.from = static_cast<unsigned>(from - format);
        t.length = static_cast<unsigned>(n);
        steps.push_back(t);
    };
    // Each pass yields one step: a run of literal text up to the next '%', a literal '%' from
    // '%%', or one conversion.
    while (*p) {
        if (*p != '%') {
            const char *q = std::strchr(p, '%');
            if (!q)
                q = p + std::strlen(p);
            text(p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        const char *start = p++;
        // '%%' becomes a one-byte text step pointing at its second '%'.
        if (*p == '%') {
            text(p, 1);
            p++;
            continue;
        }
        FormatStep s{};
        bool otherFlags = false;
        // Only '0' and '-' are remembered; any of '-', '+', ' ' and '#' makes the conversion
        // non-simple, so d, u and c then go through snprintf with the spec text.
        for (;; p++) {
            if (*p == '0')
                s.zeros = true;
            else if (*p == '-' || *p == '+' || *p == ' ' || *p == '#') {
                otherFlags = true;
                if (*p == '-')
                    s.left = true;
            } else
                break;
        }
        bool precision = false;
        s.precision = -1;
        // With a '*' width no width digits are read; the argument is taken when the message is
        // formatted.
        if (*p == '*') {
            s.stars++;
            s.widthStar = true;
            p++;
        } else {
            while (*p >= '0' && *p <= '9')
                s.width = s.width * 10 + (*p++ - '0');
        }
        // A '.' without digits gives precision 0, as printf reads it.
        if (*p == '.') {
            precision = true;
            s.precision = 0;
            p++;
            if (*p == '*') {
                s.stars++;
                s.precStar = true;
                p++;
            } else {
                while (*p >= '0' && *p <= '9')
                    s.precision = s.precision * 10 + (*p++ - '0');
            }
        }
        // One 'l' or more set the same flag, which makes the value a long or an unsigned long.
        int longs = 0;
        while (*p == 'l') {
            longs++;
            p++;
        }
        s.longArg = longs > 0;
        const char conv = *p;
        if (!conv) {
            // An unfinished conversion ends the message; its '*' arguments
            // are taken all the same.
            s.kind = FormatStep::kSkip;
            steps.push_back(s);
            break;
        }
        p++;
        s.conv = conv;
        s.from = static_cast<unsigned>(start - format);
        s.length = static_cast<unsigned>(p - start);
        // E.g. %03d is simple (zeros, width 3) and becomes kDecimal; %3.3s and %.*s become kString
        // whatever their flags; %c with width 1 or none is kChar; %-5d goes to kOther.
        const bool simple = !otherFlags && !precision && s.stars == 0 && s.width < 32;
        // A spec of 32 bytes or more would not fit the 32-byte copy FormatMessage makes for
        // snprintf, so it is skipped.
        if (s.length >= 32) {
            s.kind = FormatStep::kSkip;
        } else {
            switch (conv) {
            case 'd':
            case 'i':
                s.kind = simple ? FormatStep::kDecimal : FormatStep::kOther;
                break;
            case 'u':
                s.kind = simple ? FormatStep::kUnsigned : FormatStep::kOther;
                break;
            case 'x':
            case 'X':
                s.kind = FormatStep::kOther;
                break;
            case 'c':
                s.kind = simple && s.width <= 1 ? FormatStep::kChar : FormatStep::kOther;
                break;
            case 's':
                s.kind = FormatStep::kString;
                break;
            // Conversions not handled here, such as f or p, become kSkip, which takes only their
            // '*' arguments.
            default:
                s.kind = FormatStep::kSkip;
                break;
            }
        }
        steps.push_back(s);
    }
    return steps;
}

// What a message of one number from 1 to 255 writes: the lead (level
// prefix, number and the format's literal text in front of its first
// conversion) and the steps behind it.
struct CompiledMessage {
    // The level prefix, the number's two hex digits, ': ' and the literal text before the first
    // conversion, written with one add.
    std::string lead;
    std::vector<FormatStep> steps;
};

// E.g. number 27 at level 3 gives the level-3 prefix, then 1B: and the row's text up to its first
// %s. The number is split into two hex digits, which covers 1 to 255 only; CompiledMessages calls
// it for no other number.
void CompileMessage(const MessageDef &def, CompiledMessage &m)
{
    static const char hex[] = "0123456789ABCDEF";
    const int number = def.number;
    m.lead = levelPrefix[def.level & 3];
    m.lead += hex[number >> 4];
    m.lead += hex[number & 15];
    m.lead += ": ";
    std::vector<FormatStep> steps = CompileFormat(def.format);
    size_t first = 0;
    // A format that opens with a conversion has no literal to move, and all its steps stay.
    if (!steps.empty() && steps[0].kind == FormatStep::kText) {
        m.lead.append(def.format + steps[0].from, steps[0].length);
        first = 1;
    }
    m.steps.assign(steps.begin() + static_cast<long>(first), steps.end());
}

// Every message from 1 to 255, compiled once on first use (by whichever
// thread stores a message first; the others wait for it).
struct CompiledMessages {
    // Numbers without a row (0 and, e.g., 98) keep an empty lead and no steps.
    CompiledMessage byNumber[256];
    CompiledMessages()
    {
        for (int n = 1; n < 256; n++)
            if (const MessageDef *def = FindMessageDef(n))
                CompileMessage(*def, byNumber[n]);
    }
};

// Indexes by def.number without a check: callers must pass a row numbered 1 to 255, as
// ReportMessage does.
const CompiledMessage &CompiledMessageOf(const MessageDef &def)
{
    static const CompiledMessages all;
    return all.byNumber[def.number];
}

// Formats one message into the writer, one conversion at a time, so that
// every argument is taken with its own type and a %c below 0x20 can be
// written as '?'.
void FormatMessage(NoteWriter &w, const char *format, const std::vector<FormatStep> &steps, va_list ap)
{
    // Output of one snprintf conversion; a longer result is cut to 511 bytes.
    char piece[512];
    // Room for FormatDecimal's output, which is at most 31 bytes here.
    char digits[64];
    for (const FormatStep &s : steps) {
        if (s.kind == FormatStep::kText) {
            w.add(format + s.from, s.length);
            continue;
        }
        // The '*' arguments come before the value, as printf takes them, and are read first so
        // that the va_list stays in step with the format.
        int stars[2];
        for (int i = 0; i < s.stars; i++)
            stars[i] = va_arg(ap, int);
        int n = 0;
        switch (s.kind) {
        case FormatStep::kDecimal: {
            // With 'l' the argument is read as long, else as int, so each argument is taken with
            // the type the format names.
            long long v = s.longArg ? static_cast<long long>(va_arg(ap, long)) : va_arg(ap, int);
            // The magnitude is negated in unsigned arithmetic, which is defined even for the most
            // negative value.
            const unsigned long long m =
                v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            w.add(digits, FormatDecimal(digits, m, v < 0, s.width, s.zeros));
            continue;
        }
        case FormatStep::kUnsigned: {
            unsigned long long v = s.longArg ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
            w.add(digits, FormatDecimal(digits, v, false, s.width, s.zeros));
            continue;
        }
        case FormatStep::kChar: {
            int v = va_arg(ap, int);
            // A control byte would otherwise be written raw: e.g. 0x05 as a %c argument would
            // split the message like a separator, and becomes '?' instead.
            const char c = static_cast<unsigned char>(v) < 0x20 ? '?' : static_cast<char>(v);
            w.add(&c, 1);
            continue;
        }
        case FormatStep::kString: {
            // Record text: written directly, never through a format of its
            // own; width and precision are applied here.
            const char *str = va_arg(ap, const char *);
            if (!str)
                str = "";
            int si = 0;
            // Width first, then precision, the order in which the '*' arguments were read; a
            // negative '*' width means left-justified, as in printf.
            int width = s.widthStar ? stars[si++] : s.width;
            const int prec = s.precStar ? stars[si++] : s.precision;
            bool left = s.left;
            if (width < 0) {
                left = true;
                width = -width;
            }
            // strnlen reads at most prec bytes, so a text that is not zero-terminated can be
            // passed with %.*s and its length, e.g. a 3-byte language code in message 81.
            size_t len = prec >= 0 ? strnlen(str, static_cast<size_t>(prec)) : std::strlen(str);
            size_t pad = static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
            if (!left)
                for (size_t i = 0; i < pad; i++)
                    w.add(" ", 1);
            w.add(str, len);
            if (left)
                for (size_t i = 0; i < pad; i++)
                    w.add(" ", 1);
            continue;
        }
        case FormatStep::kOther: {
            // Copied with a terminator added; CompileFormat keeps the length of a kOther spec
            // below 32.
            char spec[32];
            std::memcpy(spec, format + s.from, s.length);
            spec[s.length] = 0;
            // One conversion with the width and precision that '*' took.
            auto formatOne = [&](auto v) {
                // The generic lambda passes the value with its own type, after one or two '*'
                // values.
                return s.stars == 2   ? std::snprintf(piece, sizeof piece, spec, stars[0], stars[1], v)
                       : s.stars == 1 ? std::snprintf(piece, sizeof piece, spec, stars[0], v)
                                      : std::snprintf(piece, sizeof piece, spec, v);
            };
            switch (s.conv) {
            case 'd':
            case 'i':
                if (s.longArg)
                    n = formatOne(va_arg(ap, long));
                else
                    n = formatOne(va_arg(ap, int));
                break;
            case 'c': {
                int v = va_arg(ap, int);
                if (static_cast<unsigned char>(v) < 0x20)
                    v = '?';
                n = formatOne(v);
                break;
            }
            default: // u x X
                if (s.longArg)
                    n = formatOne(va_arg(ap, unsigned long));
                else
                    n = formatOne(va_arg(ap, unsigned));
                break;
            }
            break;
        }
        default: // kSkip
            continue;
        }
        // snprintf returns the length it would have written; a result of 512 bytes or more is cut
        // to the 511 bytes that piece holds.
        if (n > 0)
            w.add(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
    }
}

} // namespace

// Works in this order: the filters, the full-buffer check, the separator, the lead and steps, then
// the count.
void ReportMessage(int number, ...)
{
    if (!MessagesWanted || !NoteBuffer.text || NoteBuffer.capacity <= 0)
        return;
    const MessageDef *def = FindMessageDef(number);
    if (!def)
        return;
    if (def->level < ReportLevel)
        return;
    // A full buffer stays full until it is emptied: it is not measured
    // again for every message that no longer fits.
    if (NoteBuffer.full)
        return;

    // Starts at the current text's length, bounded by capacity - 1, so even an unterminated buffer
    // gives a len that finish can terminate.
    NoteWriter w{NoteBuffer.text, static_cast<size_t>(NoteBuffer.capacity), strnlen(NoteBuffer.text, static_cast<size_t>(NoteBuffer.capacity - 1))};
    // Fewer than kMessageRoom bytes left: e.g. with a capacity of 20000 the notice is written once
    // the text is longer than 19860 bytes, and the flag then stops every later message until the
    // buffer is emptied or the flag cleared.
    if (static_cast<long>(w.len) > NoteBuffer.capacity - kMessageRoom) {
        w.add("\x05");
        w.add("Betelt a megjegyzés puffer!");
        w.finish();
        NoteBuffer.full = 1;
        return;
    }
    // The separator goes only between messages, so the first one starts at byte 0.
    if (w.len > 0)
        w.add("\x05", 1);
    va_list ap;
    va_start(ap, number);
    // Numbers 1 to 255 use the shared compiled form; any other number is parsed on every call and
    // gets its hex prefix only when positive.
    if (number > 0 && number < 256) {
        const CompiledMessage &m = CompiledMessageOf(*def);
        w.add(m.lead.data(), m.lead.size());
        FormatMessage(w, def->format, m.steps, ap);
    } else {
        w.add(levelPrefix[def->level & 3]);
        if (number > 0) {
            char num[16];
            std::snprintf(num, sizeof num, "%02X: ", static_cast<unsigned>(number));
            w.add(num);
        }
        const std::vector<FormatStep> steps = CompileFormat(def->format);
        FormatMessage(w, def->format, steps, ap);
    }
    va_end(ap);
    w.finish();

    // Counted only after storing, so dropped messages are not counted. E.g. with limit 201, number
    // 197 adds one to cell 197, while 250 sets cell 201 to 1 whatever it held.
    if (countArray) {
        if (number < countLimit) {
            if (number >= 0)
                countArray[number]++;
        } else {
            countArray[countLimit] = 1;
        }
    }
}
