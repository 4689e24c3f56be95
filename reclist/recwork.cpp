#include "reclist/recwork.h"

#include "common/console.h"
#include "common/options.h"
#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/hunproc.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "reclist/card.h"
#include "reclist/outbuf.h"
#include "reclist/rcodeset.h"
#include "reclist/reclist.h"
#include "reclist/recout.h"

#include <cstdint>
#include <cstring>

namespace {

const size_t kConsoleLimit = 8191;

// One message line: the message, then its line ends, converted as the
// console converts program text, and cut as the console cuts a text (after
// 8191 bytes, the line ends kept).
void WriteNoteLine(FILE *notes, const char *message, size_t length, int lineEnds)
{
    if (length + static_cast<size_t>(lineEnds) > kConsoleLimit)
        length = kConsoleLimit - static_cast<size_t>(lineEnds);
    char *w = OutBufReserve(notes, 2 * length + 2);
    if (!w) {
        OutBufFlush();
        ConsoleFprintf(notes, lineEnds == 2 ? "%.*s\n\n" : "%.*s\n", static_cast<int>(length), message);
        return;
    }
    size_t n = ConsoleConvertText(message, length, w);
    if (n == 0 && length > 0)
        return; // the console writes nothing in this output code set
    for (int i = 0; i < lineEnds; i++)
        w[n++] = '\n';
    OutBufCommit(n);
}

// True when the stored messages text[0 .. length) can be written in one
// conversion: no message is cut, and each one begins with its level prefix
// ("#HM", ASCII), so that each one converts to some bytes that its line end
// follows.  (No other byte converts to the separator.)  *lines receives the
// number of messages.
bool OnePass(const char *text, size_t length, uint32_t *lines)
{
    const char *p = text;
    const char *const end = text + length;
    uint32_t n = 0;
    for (;;) {
        const char *sep = static_cast<const char *>(std::memchr(p, kNoteSeparator, static_cast<size_t>(end - p)));
        const char *stop = sep ? sep : end;
        const size_t len = static_cast<size_t>(stop - p);
        if (len + (sep ? 1 : 2) > kConsoleLimit || len == 0 || *p != '#')
            return false;
        n++;
        if (!sep)
            break;
        p = sep + 1;
    }
    *lines = n;
    return true;
}

// True when the report lines go to the console and the listing elsewhere.
bool ConsoleReports(const RecordStreams &streams)
{
    return streams.failures == stdout && streams.out != stdout;
}

} // namespace

bool ProgressLineOpen = false;
bool ConsoleReportLost = false;

void BeginConsoleReport(const RecordStreams &streams)
{
    if (!ConsoleReports(streams) || !ProgressLineOpen)
        return;
    ConsoleFprintf(stdout, "\n");
    ProgressLineOpen = false;
}

bool EndConsoleReport(const RecordStreams &streams)
{
    if (!ConsoleReports(streams))
        return true;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    ConsoleReportLost = true;
    return false;
}

void WriteNotes(FILE *notes)
{
    const char *p = NoteBuffer.text;
    if (!p || !*p)
        return;
    // The messages of a record go through the converter together; their
    // separators come out of it as themselves and become the line ends.
    const size_t length = std::strlen(p);
    uint32_t lines = 0;
    if (OnePass(p, length, &lines)) {
        if (char *w = OutBufReserve(notes, 2 * length + 2)) {
            const size_t n = ConsoleConvertText(p, length, w);
            LineCount += lines + 1;
            if (n == 0)
                return; // the console writes nothing in this output code set
            for (char *s = w; (s = static_cast<char *>(std::memchr(s, kNoteSeparator, n - static_cast<size_t>(s - w))));)
                *s++ = '\n';
            w[n] = '\n';
            w[n + 1] = '\n';
            OutBufCommit(n + 2);
            OutBufDone();
            return;
        }
    }
    for (;;) {
        const char *sep = std::strchr(p, kNoteSeparator);
        if (!sep) {
            WriteNoteLine(notes, p, std::strlen(p), 2);
            LineCount += 2;
            break;
        }
        WriteNoteLine(notes, p, static_cast<size_t>(sep - p), 1);
        LineCount++;
        p = sep + 1;
    }
    OutBufDone();
}

RecordOutcome RefuseRecord(const RecordStreams &streams)
{
    OutBufFlush();
    BeginConsoleReport(streams);
    ConsoleFprintf(streams.failures, "*** %lu. rekord\n", static_cast<unsigned long>(RecordCount));
    if (!EndConsoleReport(streams)) {
        EmptyNoteBuffer();
        return RecordOutcome::kStop;
    }
    if (streams.notes) {
        LineCount++;
        WriteNotes(streams.notes);
    }
    EmptyNoteBuffer();
    return RecordOutcome::kRefused;
}

RecordOutcome WorkRecord(const RecordStreams &streams, int *messageCounts, int *docKindStats)
{
    int udcLeader = 0;
    if (ProcFields(20000, 0, &udcLeader) != 0)
        return RefuseRecord(streams);
    ClassifyRecord(EveryHunmarc);
    DetectRecordCodeSet();
    // A record of unknown kind gets its "unknown record type" message from
    // the check instead of ending the run here.
    if (RecordKind != 255 && ((RecordKind == 54) != (udcLeader == 1))) {
        OutBufFlush();
        BeginConsoleReport(streams);
        ConsoleFprintf(streams.failures, "#HM2-Hiba FD: ETO - nem ETO hiba (%ld. rekord)\n",
                       static_cast<long>(RecordCount));
        EndConsoleReport(streams);
        EmptyNoteBuffer();
        return RecordOutcome::kStop;
    }
    LinkIdList[0] = 0;
    int coAuthor = 0;
    int unlinked = 0;
    AuthorshipClass = CheckMarcRecord(&ParallelTitleCode, &coAuthor, LinkIdList, kLinkIdSlot, kLinkIdListSize,
                                      &unlinked, messageCounts, 200, docKindStats);
    if (TaggedCard) {
        OutBufFlush();
        PrintTaggedRecord(AuthorshipClass, streams.out);
    } else {
        int r = RekordKiir(streams.out);
        if (r != 0) {
            OutBufFlush();
            BeginConsoleReport(streams);
            ConsoleFprintf(streams.failures, "#HM2-Hiba FE: RekordKiir() hiba (%ld. rekord, hibakód %d)\n",
                           static_cast<long>(RecordCount), r);
            EndConsoleReport(streams);
            EmptyNoteBuffer();
            return RecordOutcome::kStop;
        }
    }
    if (streams.notes)
        WriteNotes(streams.notes);
    EmptyNoteBuffer();
    return RecordOutcome::kNext;
}

bool NextRecordInRange(FILE *in, int *code)
{
    for (;;) {
        *code = ReadIsoRecord(in);
        const bool record = *code == 0 || *code == kIsoUnreadable;
        if (!record || InterruptRequest || RecordCount >= LastRecord) {
            if (record)
                *code = 0;
            return false;
        }
        RecordCount++;
        if (RecordCount >= FirstRecord)
            return true;
        EmptyNoteBuffer();
    }
}
