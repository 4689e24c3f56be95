#include "reclist/isoread.h"

#include "common/console.h"
#include "common/options.h"
#include "common/zxlog.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/reclist.h"
#include "reclist/recstart.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

char *ReadBuffer = nullptr;
char NextRecordId[101];
char NextRecordLibrary[101];

// Window state: the current record begins at `offset`; `curLength` covers it
// and the line-break bytes behind it that are still in the buffer;
// `recLength` is the record itself (through its terminator); `valid` counts
// the bytes read into the buffer, which are the window's 57344 at most, or up
// to the whole read buffer once a record longer than the window has been
// read on behind it.  `inputRead` counts the bytes read from the stream
// since the file started.
static int offset = 0;
static int curLength = 0;
static int recLength = 0;
static int valid = 0;
static long long inputRead = 0;
static bool firstCall = true;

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

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a record's length can begin at p, with the n bytes from p at
// hand: at a digit, or at a blank whose length field ends in a digit (the
// field's last byte, when at hand).  Runs of blanks are passed here.
static bool CanBeginRecord(const char *p, long n)
{
    return IsDigit(p[0]) || (p[0] == ' ' && (n < 5 || IsDigit(p[4])));
}

// The verdict whether a record begins at these bytes (reclist/recstart.h),
// with its memory of the bytes it has checked.
static RecordStart recordStart;

// The position in the input of a byte in the read buffer.
static long long InputPosition(const char *p)
{
    return inputRead - valid + (p - ReadBuffer);
}

// RecordStart's verdict at p, with the n bytes from p at hand: 1, 0, or -1
// with *need of them needed.
static int RecordVerdict(const char *p, long n, long *need)
{
    return recordStart.Verdict(p, n, InputPosition(p), need);
}

// Reads on until `need` bytes (at most the whole buffer) are at hand from
// `offset`, or the input ends.  When they are not at hand, the bytes from
// `offset` are moved to the buffer start and the buffer is filled behind
// them: up to the window, or for a need beyond it up to the whole buffer.
// The bytes at hand from `offset`, fewer than `need` only at the end of the
// input; -1 when the read fails.
static int ReadOn(FILE *in, int need)
{
    int avail = valid - offset;
    if (avail >= need || std::feof(in))
        return avail;
    char *w = ReadBuffer;
    if (offset > 0) {
        if (avail > 0)
            std::memmove(w, w + offset, static_cast<size_t>(avail));
        offset = 0;
        valid = avail;
    }
    const int fill = need <= kIsoWindow ? kIsoWindow : kIsoBufferSize;
    const size_t got = std::fread(w + valid, 1, static_cast<size_t>(fill - valid), in);
    inputRead += static_cast<long long>(got);
    valid += static_cast<int>(got);
    if (std::ferror(in))
        return -1;
    return valid - offset;
}

// RecordVerdict at `offset`, reading on as far as it needs (the bytes in
// front of `offset` may leave the buffer); -1 when a read fails.  Beyond
// the leader it reads on as far as the longest record, so that the places
// looked at next, among stray digits, seldom move the buffer again.  With
// `interruptible`, an interrupt ends it where it would read on: 2 then.
static int RecordBeginsHere(FILE *in, bool interruptible = false)
{
    for (;;) {
        long need = 0;
        const int verdict = RecordVerdict(ReadBuffer + offset, valid - offset, &need);
        if (verdict >= 0)
            return verdict;
        if (std::feof(in))
            return 0;
        if (interruptible && InterruptRequest)
            return 2;
        if (ReadOn(in, need <= kLeaderLength ? kLeaderLength : kIsoRecordLimit) < 0)
            return -1;
    }
}

// Reads on behind the current record, whose line-break bytes reach the end of
// what has been read: the record is moved to the buffer start (the line
// breaks counted so far are dropped) and the buffer filled behind it.
// False when nothing more could be read: the end of the input, a failed
// read (which the next call meets again and reports), or a record that
// fills the whole buffer (PassLineBreaksPastBuffer reads on behind it).
static bool ReadOnBehindRecord(FILE *in)
{
    if (std::feof(in) || recLength >= kIsoBufferSize)
        return false;
    char *w = ReadBuffer;
    if (offset > 0)
        std::memmove(w, w + offset, static_cast<size_t>(recLength));
    offset = 0;
    valid = recLength;
    curLength = recLength;
    const int fill = recLength < kIsoWindow ? kIsoWindow : kIsoBufferSize;
    const size_t got = std::fread(w + valid, 1, static_cast<size_t>(fill - valid), in);
    inputRead += static_cast<long long>(got);
    valid += static_cast<int>(got);
    return got > 0 && !std::ferror(in);
}

// Stores message `number` for each of n line-break bytes.  Once the note
// buffer is full no more messages are stored: the rest are not formatted,
// nor are any when none would be stored.
static void ReportLineBreaks(int number, long n)
{
    const MessageDef *def = FindMessageDef(number);
    if (!MessagesWanted || !def || def->level < ReportLevel)
        return;
    for (long i = 0; i < n && !NoteBuffer.full; i++)
        ReportMessage(number);
}

// The number of line-break bytes from p, at most n.
static int LineBreakRun(const char *p, int n)
{
    int i = 0;
    while (i < n && IsLineBreak(p[i]))
        i++;
    return i;
}

// The line-break bytes behind a record that fills the whole buffer, which
// has no room for them: each is read from the stream and counted (message
// 192) and the first other byte put back, so that the next call reads it
// as the first of a new buffer.  An interrupt ends the run of them.
static void PassLineBreaksPastBuffer(FILE *in)
{
    for (;;) {
        if (InterruptRequest)
            return;
        const int c = std::getc(in);
        if (c == EOF)
            return;
        if (!IsLineBreak(static_cast<char>(c))) {
            std::ungetc(c, in);
            return;
        }
        inputRead++;
        ReportLineBreaks(192, 1);
    }
}

// Passes the line-break bytes at `offset`, which follow a stretch of input
// that cannot be read, reading on as far as they go (an interrupt ends
// them); their number.
static long PassLineBreaksBehind(FILE *in)
{
    long n = 0;
    for (;;) {
        if (offset == valid && (InterruptRequest || ReadOn(in, 1) <= 0))
            return n;
        const int run = LineBreakRun(ReadBuffer + offset, valid - offset);
        n += run;
        offset += run;
        if (offset < valid)
            return n;
    }
}

// Passes over the record at `offset`, which cannot be read, and leaves no
// record current; stores no message.  When a record begins there
// (RecordVerdict: its terminator was lost, or its length), the reader goes
// on behind the next record terminator and the line-break bytes right
// behind it (*lineBreaks of them): the stretch up to the next terminator is
// given up.  Otherwise the bytes cannot begin a record (stray bytes between
// records), and the reader goes on at the first later position where a
// record begins, when one comes before the next terminator.
// kIsoUnreadable with input behind the stretch; 341 at the end of the input
// (every byte is then given up) and when an interrupt comes while the input
// is read on; 335 when a read fails.
static int PassOverDamagedRecord(FILE *in, long *lineBreaks, bool *atEnd)
{
    recLength = 0;
    curLength = 0;
    *lineBreaks = 0;
    *atEnd = false;
    const int start = RecordBeginsHere(in);
    if (start < 0)
        return 335;
    const bool seekRecord = start == 0;
    // `offset` stays on the first byte not yet passed over.
    for (bool first = true;;) {
        const char *w = ReadBuffer;
        if (!seekRecord) {
            const void *hit = std::memchr(w + offset, kRecordEnd, static_cast<size_t>(valid - offset));
            if (hit) {
                offset = static_cast<int>(static_cast<const char *>(hit) - w);
                break;
            }
            offset = valid;
        } else {
            // A record begins with its length: every digit and blank is
            // looked at.  The check of a place reads on (so that the loop
            // may never come to the end of what was read), and an
            // interrupt ends it there.
            bool terminator = false;
            while (offset < valid) {
                const char c = w[offset];
                if (c == kRecordEnd) {
                    terminator = true;
                    break;
                }
                if (!first && CanBeginRecord(w + offset, valid - offset)) {
                    const int verdict = RecordBeginsHere(in, true);
                    if (verdict < 0)
                        return 335;
                    if (verdict == 2)
                        return 341;
                    if (verdict > 0)
                        return kIsoUnreadable;
                    w = ReadBuffer;
                }
                first = false;
                offset++;
            }
            if (terminator)
                break;
        }
        if (!std::feof(in) && InterruptRequest)
            return 341;
        const int avail = std::feof(in) ? 0 : ReadOn(in, 1);
        if (avail < 0)
            return 335;
        if (avail == 0) {
            offset = valid;
            *atEnd = true;
            return 341;
        }
    }
    offset++;
    *lineBreaks = PassLineBreaksBehind(in);
    return kIsoUnreadable;
}

// Looks for a record that begins among the `stop` bytes from `offset`, the
// next record terminator at `stop`, all at hand; a place whose check needs
// more reads on, within the read buffer (a record that would reach beyond
// it from `offset` does not begin there).  The offset of the first such
// place from `offset`, 0 when none does, -1 when a read fails.
static int RecordAmong(FILE *in, int stop)
{
    for (int q = 1; q < stop; q++) {
        if (!CanBeginRecord(ReadBuffer + offset + q, valid - offset - q))
            continue;
        for (;;) {
            const char *p = ReadBuffer + offset + q;
            long need = 0;
            const int verdict = RecordVerdict(p, valid - offset - q, &need);
            if (verdict > 0)
                return q;
            if (verdict == 0 || std::feof(in) || q + need > kIsoBufferSize)
                break;
            if (ReadOn(in, static_cast<int>(q + need)) < 0)
                return -1;
        }
    }
    return 0;
}

// The end of passing over a record that cannot be read: the messages of
// the line-break bytes behind it, and of a failed read.
static int PassedOver(int code, long lineBreaks)
{
    ReportLineBreaks(192, lineBreaks);
    if (code == 335)
        ReportMessage(180);
    return code;
}

// A read of the input that failed: its message, and the code that ends the
// run.
static int ReadFailed()
{
    ReportMessage(180);
    return 335;
}

// Makes the next record current; see ReadIsoRecord.
static int NextRecord(FILE *in)
{
    if (!ReadBuffer || !in)
        return 335;
    if (firstCall) {
        firstCall = false;
        offset = 0;
        valid = 0;
        inputRead = 0;
        recordStart.Reset();
    } else {
        offset += curLength;
    }
    curLength = 0;
    recLength = 0;

    // Line-break bytes in front of the record; alone at the end of the
    // input (a CR LF behind the last record, say) they end the file cleanly.
    // An interrupt ends them as it ends the end of the input.
    for (bool passing = false;; passing = true) {
        if (offset == valid) {
            if (passing && InterruptRequest)
                return 341;
            const int avail = ReadOn(in, 1);
            if (avail < 0)
                return ReadFailed();
            if (avail == 0)
                return 341;
        }
        const int run = LineBreakRun(ReadBuffer + offset, valid - offset);
        ReportLineBreaks(188, run);
        offset += run;
        if (offset < valid)
            break;
    }
    int avail = ReadOn(in, 5);
    if (avail < 0)
        return ReadFailed();
    if (avail < 5) {
        ReportMessage(181);
        return 339;
    }
    int bad = 0;
    long length = LengthField(ReadBuffer + offset, &bad);
    long lineBreaks = 0;
    bool atEnd = false;
    if (length < kLeaderLength) {
        // A record without a length.  When no record follows up to the end
        // of the input, the end cuts it short.
        const int code = PassOverDamagedRecord(in, &lineBreaks, &atEnd);
        if (atEnd) {
            ReportMessage(181);
            return 339;
        }
        for (int i = 0; i < bad; i++)
            ReportMessage(189, "hosszleíró", 999);
        if (length == 0)
            ReportMessage(195, "hosszleíró", 999);
        // Five digits give no more than the format's limit.
        ReportMessage(193, static_cast<unsigned long>(static_cast<uint32_t>(length)));
        return PassedOver(code, lineBreaks);
    }
    for (int i = 0; i < bad; i++)
        ReportMessage(189, "hosszleíró", 999);
    avail = ReadOn(in, static_cast<int>(length));
    if (avail < 0)
        return ReadFailed();
    if (avail < length || ReadBuffer[offset + length - 1] != kRecordEnd) {
        // A record that begins here and lost its terminator, or found it
        // early or late, is repaired.  Other bytes are stray bytes when a
        // record begins among them before the next terminator; only when
        // none does are they taken for a record and repaired.
        const int declaredAvail = avail;
        const int start = RecordBeginsHere(in);
        if (start < 0)
            return ReadFailed();
        // The terminator is sought within twice the declared length (and
        // the buffer), read on as far as the input has bytes.
        const int limit = 2 * length < kIsoBufferSize ? static_cast<int>(2 * length) : kIsoBufferSize;
        avail = ReadOn(in, limit);
        if (avail < 0)
            return ReadFailed();
        const int end = avail < limit ? avail : limit;
        const char *from = ReadBuffer + offset + kLeaderLength;
        const void *hit = end > kLeaderLength ? std::memchr(from, kRecordEnd, static_cast<size_t>(end - kLeaderLength))
                                              : nullptr;
        // The terminator's offset from `offset` (the search below may move
        // the buffer).
        const long k = hit ? static_cast<const char *>(hit) - (ReadBuffer + offset) : -1;
        if (k >= 0 && start == 0) {
            const int stray = RecordAmong(in, static_cast<int>(k));
            if (stray < 0)
                return ReadFailed();
            if (stray > 0) {
                ReportMessage(190);
                offset += stray;
                return kIsoUnreadable;
            }
        }
        if (length > 30719)
            ReportMessage(194, static_cast<unsigned long>(length));
        if (k < 0) {
            // The input ends inside the record.
            if (declaredAvail < length) {
                ReportMessage(181);
                return 339;
            }
            ReportMessage(190);
            ReportMessage(191);
            const int code = PassOverDamagedRecord(in, &lineBreaks, &atEnd);
            return atEnd ? 340 : PassedOver(code, lineBreaks);
        }
        ReportMessage(190);
        ReportMessage(187, static_cast<int>(k + 1), static_cast<int>(length));
        length = k + 1;
    } else if (length > 30719) {
        ReportMessage(194, static_cast<unsigned long>(length));
    }
    recLength = static_cast<int>(length);
    curLength = recLength;
    // Line-break bytes behind the record are its own, however far they go;
    // an interrupt ends them, and the run ends behind the record.
    for (;;) {
        if (offset + curLength == valid) {
            if (InterruptRequest)
                break;
            if (recLength >= kIsoBufferSize) {
                PassLineBreaksPastBuffer(in);
                break;
            }
            if (!ReadOnBehindRecord(in))
                break;
        }
        const int run = LineBreakRun(ReadBuffer + offset + curLength, valid - offset - curLength);
        ReportLineBreaks(192, run);
        curLength += run;
        if (offset + curLength < valid)
            break;
    }
    return 0;
}

int ReadIsoRecord(FILE *in)
{
    const int code = NextRecord(in);
    currentRecord = ReadBuffer ? ReadBuffer + offset : nullptr;
    currentLength = recLength;
    return code;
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
    recordStart.Reset();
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
