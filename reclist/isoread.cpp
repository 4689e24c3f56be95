#include "reclist/isoread.h"

#include "common/console.h"
#include "common/options.h"
#include "common/zxlog.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/reclist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

char *ReadBuffer = nullptr;
char NextRecordId[101];
char NextRecordLibrary[101];

// Window state: the current record begins at `offset`; `curLength` covers it
// and the line-break bytes behind it; `recLength` is the record itself
// (through its terminator); `valid` counts the bytes read into the window,
// which are the window's 57344 at most, or up to the whole read buffer once
// a record longer than the window has been read on behind it.
// `inputRead` counts the bytes read from the stream since the file started.
static int offset = 0;
static int curLength = 0;
static int recLength = 0;
static int valid = 0;
static long long inputRead = 0;
static bool firstCall = true;
// Set by ExamineRecord when the record it refused is damaged (its length
// field gives no length, or it has no terminator), rather than cut short
// by the end of the input: the reader then looks for the record behind it.
static bool damaged = false;

// The calling thread's current record: the reader's, on the thread that
// reads, or a record that a worker thread was handed.  The work on a record
// finds it here and never in the window state above, which only the
// reading thread touches.
static thread_local char *currentRecord = nullptr;
static thread_local int currentLength = 0;

static const char kRecordEnd = '\x1D';
static const int kLeaderLength = 24;

static bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The record length: the decimal number at the start of exactly the five
// bytes of the length field.
static long LengthField(const char *p, int *nonDigits)
{
    long v = 0;
    int i = 0;
    for (; i < 5 && p[i] >= '0' && p[i] <= '9'; i++)
        v = v * 10 + (p[i] - '0');
    if (i == 5) {
        if (nonDigits)
            *nonDigits = 0;
        return v;
    }
    char buf[6];
    std::memcpy(buf, p, 5);
    buf[5] = 0;
    int bad = 0;
    for (int i = 0; i < 5; i++)
        if (buf[i] < '0' || buf[i] > '9')
            bad++;
    if (nonDigits)
        *nonDigits = bad;
    return std::strtol(buf, nullptr, 10);
}

// Moves the record at `offset` to the buffer start and reads on behind the
// window into the rest of the buffer, for a record longer than the bytes at
// hand.  0, or 335 when the read fails.
static int ReadOnBehindWindow(FILE *in)
{
    char *w = ReadBuffer;
    const int remain = valid - offset;
    if (offset > 0)
        std::memmove(w, w + offset, static_cast<size_t>(remain));
    offset = 0;
    valid = remain;
    const size_t got = std::fread(w + valid, 1, static_cast<size_t>(kIsoBufferSize - valid), in);
    inputRead += static_cast<long long>(got);
    valid += static_cast<int>(got);
    if (std::ferror(in)) {
        ReportMessage(180);
        return 335;
    }
    return 0;
}

// Examines the record at `offset`; never looks at a byte beyond `valid`.
// atEnd: the stream has no more bytes; otherwise a record longer than the
// bytes at hand is read on from `in` first.  Line-break bytes alone at the
// end of the input (a CR LF that the window cut in two) end the file
// cleanly.
static int ExamineRecord(FILE *in, bool atEnd)
{
    char *w = ReadBuffer;
    int avail = valid - offset;
    damaged = false;
    while (avail > 0 && IsLineBreak(w[offset])) {
        ReportMessage(188);
        offset++;
        avail--;
    }
    if (avail == 0 && atEnd) {
        curLength = 0;
        return 341;
    }
    if (avail < 5) {
        ReportMessage(181);
        return 339;
    }
    int bad = 0;
    long length = LengthField(w + offset, &bad);
    for (int i = 0; i < bad; i++)
        ReportMessage(189, "hosszleíró", 999);
    if (length == 0) {
        ReportMessage(195, "hosszleíró", 999);
        ReportMessage(193, 0UL);
        damaged = true;
        return 339;
    }
    // Five digits give no more than the format's limit.
    if (length < kLeaderLength) {
        ReportMessage(193, static_cast<unsigned long>(static_cast<uint32_t>(length)));
        damaged = true;
        return 339;
    }
    if (length > 30719)
        ReportMessage(194, static_cast<unsigned long>(length));
    if (length > avail && !atEnd) {
        const int r = ReadOnBehindWindow(in);
        if (r != 0)
            return r;
        w = ReadBuffer;
        avail = valid - offset;
    }
    if (length > avail || w[offset + length - 1] != kRecordEnd) {
        ReportMessage(190);
        long limit = avail < 2 * length ? avail : 2 * length;
        long k = kLeaderLength;
        while (k < limit && w[offset + k] != kRecordEnd)
            k++;
        if (k >= limit) {
            ReportMessage(191);
            damaged = true;
            return 340;
        }
        ReportMessage(187, static_cast<int>(k + 1), static_cast<int>(length));
        length = k + 1;
    }
    recLength = static_cast<int>(length);
    curLength = recLength;
    while (offset + curLength < valid && IsLineBreak(w[offset + curLength])) {
        ReportMessage(192);
        curLength++;
    }
    return 0;
}

// Passes over the damaged record at `offset`: the bytes through the next
// record terminator of the input (and the line-break bytes right behind
// it) become the current stretch, with no record current, and the next
// call reads behind them.  kIsoUnreadable when a terminator is found; 0 at
// the end of the input without one (every byte is then given up); 335 when
// a read fails; 341 when an interrupt comes while the input is read on.
static int PassOverDamagedRecord(FILE *in)
{
    char *w = ReadBuffer;
    int from = offset;
    recLength = 0;
    curLength = 0;
    for (;;) {
        const void *hit = std::memchr(w + from, kRecordEnd, static_cast<size_t>(valid - from));
        if (hit) {
            curLength = static_cast<int>(static_cast<const char *>(hit) - (w + offset)) + 1;
            while (offset + curLength < valid && IsLineBreak(w[offset + curLength])) {
                ReportMessage(192);
                curLength++;
            }
            return kIsoUnreadable;
        }
        // Nothing looked at so far is kept.
        offset = valid;
        if (std::feof(in))
            return 0;
        if (InterruptRequest)
            return 341;
        offset = 0;
        valid = 0;
        from = 0;
        const size_t got = std::fread(w, 1, static_cast<size_t>(kIsoWindow), in);
        inputRead += static_cast<long long>(got);
        valid = static_cast<int>(got);
        if (std::ferror(in)) {
            ReportMessage(180);
            return 335;
        }
        if (got == 0)
            return 0;
    }
}

static int ReadIntoWindow(FILE *in);

int ReadIsoRecord(FILE *in)
{
    int code = ReadIntoWindow(in);
    if ((code == 339 || code == 340) && damaged) {
        damaged = false;
        const int passed = PassOverDamagedRecord(in);
        if (passed != 0)
            code = passed;
    }
    currentRecord = ReadBuffer ? ReadBuffer + offset : nullptr;
    currentLength = recLength;
    return code;
}

static int ReadIntoWindow(FILE *in)
{
    if (!ReadBuffer || !in)
        return 335;
    char *w = ReadBuffer;
    long declared = 0;
    if (firstCall) {
        firstCall = false;
        offset = 0;
        valid = 0;
        curLength = 0;
        recLength = 0;
        inputRead = 0;
    } else {
        offset += curLength;
        curLength = 0;
        recLength = 0;
        if (offset > valid)
            return 341;
        if (offset == valid && std::feof(in))
            return 341;
        int remain = valid - offset;
        if (remain > kLeaderLength)
            declared = LengthField(w + offset, nullptr);
        if (declared > 0 && declared <= remain && offset + declared <= kIsoWindow - 1)
            return ExamineRecord(in, false);
    }

    // Slide the unread rest to the window start and fill the window.
    int remain = valid - offset;
    if (remain > 0 && offset > 0)
        std::memmove(w, w + offset, static_cast<size_t>(remain));
    offset = 0;
    valid = remain;
    size_t got = 0;
    if (valid < kIsoWindow)
        got = std::fread(w + valid, 1, static_cast<size_t>(kIsoWindow - valid), in);
    inputRead += static_cast<long long>(got);
    if (std::ferror(in)) {
        ReportMessage(180);
        return 335;
    }
    if (got == 0 && std::feof(in)) {
        if (remain == 0)
            return 341;
        if (declared > 0 && declared <= remain)
            return ExamineRecord(in, true);
        int start = 0;
        while (start < remain && IsLineBreak(w[start]))
            start++;
        if (start == remain)
            return ExamineRecord(in, true);
        // The end of the input cuts short the record here when no record
        // terminator follows.  With one, the record is examined as any
        // other: a length beyond the end is repaired, and a length field
        // that gives no length is a damaged record, which records may
        // follow.
        const char *record = w + start;
        const int rest = remain - start;
        if (rest >= 5) {
            const long length = LengthField(record, nullptr);
            const long limit = rest < 2 * length ? rest : 2 * length;
            const bool terminator =
                length < kLeaderLength
                    ? std::memchr(record, kRecordEnd, static_cast<size_t>(rest)) != nullptr
                    : limit > kLeaderLength && std::memchr(record + kLeaderLength, kRecordEnd,
                                                           static_cast<size_t>(limit - kLeaderLength)) != nullptr;
            if (terminator)
                return ExamineRecord(in, true);
        }
        ReportMessage(181);
        return 339;
    }
    valid += static_cast<int>(got);
    return ExamineRecord(in, std::feof(in) != 0);
}

char *IsoRecordStart()
{
    return currentRecord;
}

int IsoRecordLength()
{
    return currentLength;
}

long long IsoInputRead()
{
    return inputRead;
}

void HoldIsoRecord(char *record, int length)
{
    currentRecord = record;
    currentLength = record ? length : 0;
}

void ResetIsoReader()
{
    firstCall = true;
    damaged = false;
    offset = 0;
    valid = 0;
    inputRead = 0;
    curLength = 0;
    recLength = 0;
    currentRecord = ReadBuffer;
    currentLength = 0;
}

// Normalised identifier: at most 100 characters, leading '0' and blanks
// skipped, trailing blanks cut (one character stays when any remained).
static void NormaliseId(const char *text, int length, char *out)
{
    int n = length < 100 ? length : 100;
    int i = 0;
    while (i < n && (text[i] == '0' || text[i] == ' '))
        i++;
    int e = n;
    while (e > i + 1 && text[e - 1] == ' ')
        e--;
    int len = e - i;
    if (len < 0)
        len = 0;
    std::memcpy(out, text + i, static_cast<size_t>(len));
    out[len] = 0;
}

int GetRecordIds(char *idText, char *libraryCode)
{
    if (libraryCode) {
        libraryCode[0] = 0;
        Subfield *a = FindSubfield(40, 0, 'a', 0);
        if (a && a->length > 0 && a->text[0] != ' ') {
            int n = 0;
            while (n < a->length && n < 100 && a->text[n] != ' ')
                n++;
            std::memcpy(libraryCode, a->text, static_cast<size_t>(n));
            libraryCode[n] = 0;
        }
    }
    if (idText) {
        idText[0] = 0;
        FieldEntry *f001 = FindField(1);
        Subfield *isbn = FindSubfield(20, 0, 'a', 0);
        if (!f001 && !isbn)
            return 314;
        if (f001)
            NormaliseId(f001->occurrences[0].text, f001->occurrences[0].length, idText);
        else
            NormaliseId(isbn->text, isbn->length, idText);
    }
    return 0;
}

// Releases the field table (its array too with freeTable) and the read buffer.
static void ReleaseNextRecord(bool freeTable)
{
    if (freeTable)
        ProcFields(0, 0, nullptr, 1);
    else
        ProcFields(0, 1, nullptr);
    std::free(ReadBuffer);
    ReadBuffer = nullptr;
}

int ReadNextRecord(FILE *in, int maxOccurrences, int finish)
{
    if (!ReadBuffer) {
        ReadBuffer = static_cast<char *>(std::malloc(kReadBufferSize));
        if (!ReadBuffer)
            return 301;
    }
    if (finish) {
        ReleaseNextRecord(true);
        return 0;
    }
    int r = ReadIsoRecord(in);
    if (r == 0) {
        RecordsReadCount++;
        RecordCount++;
        r = ProcFields(maxOccurrences, 0, nullptr);
        if (r != 0) {
            ReportError(r, nullptr, static_cast<long>(RecordCount));
            return r;
        }
        r = GetRecordIds(NextRecordId, NextRecordLibrary);
        if (DebugFlags & 1)
            ConsolePrintf("\n%16.16s  ", NextRecordId);
        std::fflush(stdout);
        if (r != 0 && r != 341)
            ReportError(r, " ", static_cast<long>(RecordCount));
        return r;
    }
    if (r == 341 && in && std::feof(in)) {
        ReleaseNextRecord(false);
        return 341;
    }
    if (r == kIsoUnreadable) {
        RecordCount++;
        ReportError(r, " ", static_cast<long>(RecordCount));
        return r;
    }
    if (r != 341)
        ReportError(r, " ", static_cast<long>(RecordCount) + 1);
    return r;
}
