#include "reclist/reclist.h"

#include "common/codeset.h"
#include "common/console.h"
#include "common/datestr.h"
#include "common/options.h"
#include "common/zxlog.h"
#include "reclist/card.h"
#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/hunproc.h"
#include "reclist/hunproc_msg.h"
#include "reclist/isoread.h"
#include "reclist/outbuf.h"
#include "reclist/pipeline.h"
#include "reclist/rcodeset.h"
#include "reclist/recout.h"
#include "reclist/recwork.h"
#include "zxcore/zxfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int FieldStatsOn = 0;
int MessageStatsOn = 0;
int ExportMode = 0;
int EveryHunmarc = 0;
int TaggedCard = 0;
int HtmlCard = 0;
uint32_t FirstRecord = 0;
uint32_t LastRecord = 10000000;
int DocKindStats[kDocKindCells];

namespace {

const char *const usageLines[] = {
    "  Használat: RECLIST in [--N][--N-M][--oOUT][--lH][--c:KOD][--kozp][--stat][--hstat][--kapcs]",
    "  in     - input file neve",
    "  --N       - N-edik rekordtól írja csak ki, pl: --23",
    "  --N-M     - N-ediktől az M-edik rekordig, pl: --34-56",
    "  --oOUT    - output file neve, pl: --oxx.txt (def: standard output)",
    "  --lH      - kiírandó hibák, pl: --l1 (0=minden, 1=hibák, 2=kritikusak) (def: 0)",
    "  --c:KOD   - kiíráshoz a kódkészlet, pl: --c:852 (cwi, iso2, utf8, 852)",
    "  --kozp    - a rekordban tárolt központozási jeleket kihagyja",
    "  --stat    - a kiírás végén összegzi a mező- és almező előfordulásokat",
    "  --hstat   - a kiírás végén összegzi a hibaüzenet előfordulásokat",
    "  --kapcs   - kiírja a kötet nélküli közösöket és a közös nélküli köteteket",
    "  --varnel  - kiírás a VARNEL-nek megfelelő formában",
    "  --hunmarc - vizsgálat nélkül minden rekord Hunmarc",
    "  --cimkes  - kiírás címkés formában",
    "  --html    - kiírás címkés formában + html",
};

// RECLIST's texts of the error codes from 310 on.
const char *const appErrorTexts[] = {".", "Kamu", ".."};

// Stream buffer sizes tried, largest first.
const int bufferLadder[] = {60000, 30000, 15000, 7500, 3750, 1875, 937};

struct RunBuffers {
    char *noteText = nullptr;
    char *inBuffer = nullptr;
    char *outBuffer = nullptr;
};

void PrintUsage()
{
    ConsolePrintf("\n");
    for (const char *line : usageLines)
        ConsolePrintf("%s\n", line);
}

// Gives the stream the largest fully buffered stream buffer that can be had.
char *GiveStreamBuffer(FILE *stream)
{
    for (int size : bufferLadder) {
        char *b = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 2));
        if (!b)
            continue;
        if (std::setvbuf(stream, b, _IOFBF, static_cast<size_t>(size)) == 0)
            return b;
        std::free(b);
        return nullptr;
    }
    return nullptr;
}

// Free memory in kilobytes (MemAvailable of /proc/meminfo), 0 when unknown.
unsigned FreeMemoryKb()
{
    FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            kb = std::strtoul(line + 13, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(kb);
}

// Record range "--N" or "--N-M"; false for a usage error.
bool ParseRange(const char *text)
{
    if (*text < '0' || *text > '9')
        return false;
    unsigned long long n = std::strtoull(text, nullptr, 10);
    if (n == 0)
        return false;
    FirstRecord = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    const char *dash = std::strchr(text, '-');
    if (dash) {
        unsigned long long m = std::strtoull(dash + 1, nullptr, 10);
        LastRecord = m > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(m);
    }
    if (FirstRecord > LastRecord)
        LastRecord = FirstRecord;
    return true;
}

int CodeSetOption(const char *value)
{
    static const struct {
        const char *name;
        int set;
    } names[] = {{"CWI", 1}, {"ISO2", 2}, {"852", 3}, {"UTF8", 4}, {"ANSEL", 5}};
    for (const auto &n : names)
        if (strncasecmp(value, n.name, std::strlen(n.name)) == 0)
            return n.set;
    return 0;
}

// The progress line on the console while the listing goes to a file: the
// records and lines so far and how far the input has been read, at most
// about once a second.  Whether one stands on the console, not yet ended
// by a line end, is ProgressLineOpen (recwork.h).
struct Progress {
    int32_t size = 0;          // of the input file, 0 when unknown
    uint32_t lastTick = 0;
};
Progress progress;

// records: the number of the record just written; pos: how far the input
// had been read when it was read (the reader's count).
void ShowProgress(uint32_t records, long long pos)
{
    if (static_cast<uint32_t>(TickTime() - progress.lastTick) <= 18)
        return;
    if (progress.size > 0) {
        if (pos < 0)
            pos = 0;
        unsigned percent = static_cast<unsigned>(static_cast<unsigned long long>(pos) * 100u /
                                                 static_cast<unsigned long long>(progress.size));
        ConsolePrintfDefault("  %ld/%lu rekord/sor, %u%%", static_cast<long>(records),
                             static_cast<unsigned long>(LineCount), percent);
    } else {
        ConsolePrintfDefault("  %ld/%lu rekord/sor", static_cast<long>(records),
                             static_cast<unsigned long>(LineCount));
    }
    if (DebugFlags & 1)
        ConsolePrintfDefault("  Free: %u kbyte\r", FreeMemoryKb());
    else
        ConsolePrintfDefault("\r");
    std::fflush(stdout);
    progress.lastTick = TickTime();
    ProgressLineOpen = true;
}

// The record loop on the calling thread alone.
int RunRecordLoop(FILE *in, const RecordStreams &streams)
{
    int code = 0;
    while (NextRecordInRange(in, &code)) {
        const RecordOutcome outcome = code == kIsoUnreadable ? RefuseRecord(streams)
                                                             : WorkRecord(streams, MessageCounts, DocKindStats);
        if (outcome == RecordOutcome::kStop) {
            code = 0;
            break;
        }
        // A listing that could not be written ends the run: nothing more
        // is read or written.
        if (std::ferror(streams.out)) {
            code = 0;
            break;
        }
        if (outcome == RecordOutcome::kNext && streams.out != stdout)
            ShowProgress(RecordCount, IsoInputRead());
    }
    return code;
}

// True for a file kind that the records are read from: a regular file, or
// a stream (a pipe or FIFO, a socket).  A directory, a device or a terminal
// is no record file.
bool RecordInputKind(mode_t mode)
{
    return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Opens the input file for binary reading; null when it cannot be opened or
// is not of a kind that records are read from.  The name is looked at
// before the open, so that no device or terminal is opened, and the file
// opened after it, which is the one read.
FILE *OpenInput(const char *name)
{
    struct stat st;
    if (stat(name, &st) == 0 && !RecordInputKind(st.st_mode))
        return nullptr;
    FILE *in = std::fopen(name, "rb");
    if (in && (fstat(fileno(in), &st) != 0 || !RecordInputKind(st.st_mode))) {
        std::fclose(in);
        in = nullptr;
    }
    return in;
}

// True when both names lead to the same file (device and inode).
bool SameFile(FILE *in, const char *outName)
{
    struct stat a, b;
    if (fstat(fileno(in), &a) != 0 || stat(outName, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The line of a read that ended the run: the messages of a failing read are
// replaced by one line, which names the record that could not be read.
void WriteReadFailure(const RecordStreams &streams, int code)
{
    if (code != 335 && code != 339 && code != 340)
        return;
    FILE *failures = streams.failures;
    BeginConsoleReport(streams);
    if (code == 335)
        ConsoleFprintf(failures, "#HM2-Hiba AA: sikertelen a Hunmarc állomány olvasása, %ld. rekord\n",
                       static_cast<long>(RecordCount) + 1);
    else if (code == 339)
        ConsoleFprintf(failures, "#HM2-Hiba AB: csonka rekord a Hunmarc állomány végén\n");
    else if (code == 340)
        ConsoleFprintf(failures, "#HM2-Hiba A0: nincs rekordvégjel, %ld. rekord\n",
                       static_cast<long>(RecordCount) + 1);
    EndConsoleReport(streams);
}

// The name of the standard output in the console's lines.
const char *const stdoutName = "képernyő";

// The line of an output that could not be opened or written, on the given
// console stream.
void ReportOutputFailure(FILE *console, const char *name)
{
    ConsoleFprintf(console, "#HM2-Hiba F3: output file: %-.30s\n", name);
}

} // namespace

void OnInterrupt(int signalNumber)
{
    (void)signalNumber;
    InterruptRequest = 1;
}

int ReclistMain(int argc, char **argv, bool outputClosed)
{
    ProgramArguments.argc = argc;
    ProgramArguments.argv = argv;
    JoinCommandLine();
    DetectTerminalCodeSet();
    SetAppErrorTexts(appErrorTexts, 3);

    ReportLevel = 0;
    TagCodeRowWidth = kTagCodeColumns;
    RecordCount = 0;
    LineCount = 0;
    FirstRecord = 0;
    LastRecord = 10000000;
    InterruptRequest = 0;
    FieldStatsOn = MessageStatsOn = ExportMode = EveryHunmarc = TaggedCard = HtmlCard = 0;
    PunctuationStrip = 0;

    // Every working buffer is allocated once for the whole run.
    RunBuffers rb;
    ReadBuffer = static_cast<char *>(std::malloc(kReadBufferSize));
    rb.noteText = static_cast<char *>(std::malloc(kNoteBufferSize));
    OutFormatBuffer = static_cast<char *>(std::malloc(kConvBufferSize));
    OutInternalBuffer = static_cast<char *>(std::malloc(kConvBufferSize));
    TagCounts = static_cast<uint32_t *>(std::calloc(1000, sizeof(uint32_t)));
    TagCodeMatrix = static_cast<uint32_t *>(std::calloc(kTagCodeRows * kTagCodeColumns, sizeof(uint32_t)));
    LinkIdList = static_cast<char *>(std::calloc(kLinkIdListSize, 1));
    auto releaseBuffers = [&rb]() {
        NoteBuffer.text = nullptr;
        NoteBuffer.capacity = 0;
        std::free(rb.noteText);
        std::free(ReadBuffer);
        std::free(OutFormatBuffer);
        std::free(OutInternalBuffer);
        std::free(TagCounts);
        std::free(TagCodeMatrix);
        std::free(LinkIdList);
        ReadBuffer = nullptr;
        OutFormatBuffer = OutInternalBuffer = nullptr;
        TagCounts = TagCodeMatrix = nullptr;
        LinkIdList = nullptr;
    };
    if (!ReadBuffer || !rb.noteText || !OutFormatBuffer || !OutInternalBuffer || !TagCounts ||
        !TagCodeMatrix || !LinkIdList) {
        ConsolePrintf("#HM2-Hiba F1: kevés a memória\n");
        releaseBuffers();
        FreeCommandLine();
        return 3;
    }
    NoteBuffer.text = rb.noteText;
    NoteBuffer.capacity = kNoteBufferSize;
    EmptyNoteBuffer();
    std::memset(DocKindStats, 0, sizeof DocKindStats);
    ResetIsoReader();

    const char *inName = nullptr;
    const char *outName = nullptr;
    bool usageError = false;
    bool codeSetLine = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strncasecmp(a, "--o", 3) == 0) {
            outName = a + 3;
        } else if (strncasecmp(a, "--c:", 4) == 0) {
            int set = CodeSetOption(a + 4);
            if (set)
                OutputCodeSet = set;
            codeSetLine = true;
        } else if (strncasecmp(a, "--l", 3) == 0) {
            ReportLevel = std::atoi(a + 3);
        } else if (strcasecmp(a, "--teszt") == 0) {
            DebugFlags |= 1;
        } else if (strcasecmp(a, "--kozp") == 0) {
            PunctuationStrip = 1;
        } else if (strcasecmp(a, "--kapcs") == 0) {
            // accepted; it has no effect
        } else if (strcasecmp(a, "--stat") == 0) {
            FieldStatsOn = 1;
            std::memset(TagCounts, 0, 1000 * sizeof(uint32_t));
            std::memset(TagCodeMatrix, 0, kTagCodeRows * kTagCodeColumns * sizeof(uint32_t));
        } else if (strcasecmp(a, "--hstat") == 0) {
            MessageStatsOn = 1;
            std::memset(MessageCounts, 0, sizeof MessageCounts);
        } else if (strcasecmp(a, "--varnel") == 0) {
            ExportMode = 1;
        } else if (strcasecmp(a, "--hunmarc") == 0) {
            EveryHunmarc = 1;
        } else if (strcasecmp(a, "--cimkes") == 0) {
            TaggedCard = 1;
        } else if (strcasecmp(a, "--html") == 0) {
            TaggedCard = 1;
            HtmlCard = 1;
        } else if (a[0] == '-' && a[1] == '-') {
            if (!ParseRange(a + 2))
                usageError = true;
        } else {
            inName = a;
        }
    }
    if (ExportMode)
        FieldStatsOn = MessageStatsOn = 0;
    // Export and card output write no messages; without the message
    // statistics they are not even counted.
    MessagesWanted = !(ExportMode || TaggedCard) || MessageStatsOn;

    int exitCode = 0;
    struct sigaction previous;
    bool handlerSet = false;
    FILE *in = nullptr;
    FILE *out = stdout;
    bool listed = false; // the run reached the record loop
    if (usageError || !inName) {
        PrintUsage();
        exitCode = 1;
    } else if (!(in = OpenInput(inName))) {
        ConsolePrintf("#HM2-Hiba F2: input file: %-.30s\n", inName);
        exitCode = 2;
    } else if (outName && (SameFile(in, outName) || !(out = std::fopen(outName, "w")))) {
        // Naming the input as the output would empty the input: refused
        // before anything is truncated.
        out = stdout;
        ReportOutputFailure(stdout, outName);
        exitCode = 3;
    } else if (!outName && outputClosed) {
        // The listing would go to the standard output that the caller
        // closed: it is refused before a record is read, as a listing that
        // cannot be written.
        ReportOutputFailure(stderr, stdoutName);
        exitCode = 3;
    } else {
        listed = true;
        if (out != stdout)
            rb.outBuffer = GiveStreamBuffer(out);
        rb.inBuffer = GiveStreamBuffer(in);
        int32_t size = FileSizeByName(inName);

        if (!TaggedCard) {
            if (codeSetLine)
                ConsoleFprintf(out, "A kiírás kódkészlete: %s\n", CodeSetName(OutputCodeSet));
            ConsolePrintf("  Feldolgozás: %s ---> %s\n", inName, outName ? outName : stdoutName);
            ConsolePrintf("\nRECLIST V1.73 - HUNMARC file kiíró\n");
        }
        FILE *notes = (ExportMode || TaggedCard) ? nullptr : out;
        FILE *failures = notes ? notes : stdout;

        // A read in progress goes on after the interrupt; the loop looks at
        // the request between records.
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnInterrupt;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        handlerSet = sigaction(SIGINT, &sa, &previous) == 0;

        // Record lines collect in the output buffer; it is flushed before
        // anything else is written.  The statistics count across records
        // in the order of the records: they are kept on one thread.
        OutBufDeferring = true;
        progress = Progress();
        progress.size = size;
        ProgressLineOpen = false;
        ConsoleReportLost = false;
        RecordStreams streams{out, notes, failures};
        const int workers = (FieldStatsOn || MessageStatsOn) ? 0 : RecordWorkerCount();
        int code = kPipelineUnavailable;
        if (workers > 0)
            code = RunRecordPipeline(in, streams, workers, out != stdout ? ShowProgress : nullptr);
        if (code == kPipelineUnavailable)
            code = RunRecordLoop(in, streams);

        OutBufFlush();
        OutBufDeferring = false;
        // Once a write of the listing has failed, nothing more goes to its
        // stream: a later write that got through (room made on the disk
        // meanwhile) would leave a hole in the listing with complete-looking
        // totals behind it.  The stream keeps the error to its close.
        const bool listingLost = std::ferror(out) != 0;
        if ((!listingLost || failures != out) && !ConsoleReportLost)
            WriteReadFailure(streams, code);
        // A report that the console could not take ends the run in the
        // same way: the listing keeps the records in front of it alone.
        const bool outputLost = listingLost || ConsoleReportLost;
        EmptyNoteBuffer();

        ProcFields(0, 1, nullptr);
        if (FieldStatsOn && !outputLost)
            PrintFieldStats(out);
        if (MessageStatsOn && !outputLost)
            PrintMessageStats(out);
        if (notes && !outputLost) {
            if (FieldStatsOn)
                PrintDocKindStats(notes);
            ConsoleFprintf(notes, "\n\n  %ld rekord beolvasva, %lu sor kiírva\n", static_cast<long>(RecordCount),
                           static_cast<unsigned long>(LineCount));
        }
        if (InterruptRequest)
            ConsolePrintf("\nKonvertálás félbeszakítva!\n");
    }

    // An interrupt while the output is closed (a large buffer written out)
    // must not end the run by the signal: the handler stays to the end.
    //
    // The listing is written only when every write of it and its close
    // succeeded: a failed write leaves its error on the stream, and what
    // is still in the stream's buffer is written by the close (or the last
    // flush of the standard output), which can fail in turn.
    if (out != stdout) {
        const bool failed = std::ferror(out) != 0;
        if (std::fclose(out) != 0 || failed) {
            // The progress line ends in a carriage return: the failure
            // gets a line of its own.
            if (ProgressLineOpen)
                ConsolePrintf("\n");
            ReportOutputFailure(stdout, outName);
            exitCode = 3;
        }
    } else {
        std::fflush(stdout);
    }
    if (in)
        std::fclose(in);
    FreeCommandLine();
    releaseBuffers();
    MessagesWanted = true;
    std::free(rb.inBuffer);
    std::free(rb.outBuffer);
    ConsolePrintfDefault("\n\n");
    std::fflush(stdout);
    // A listing on the standard output that could not be written, or a
    // report that could not be written to the console, is reported where
    // it can still be seen.
    if (listed && ((out == stdout && std::ferror(stdout)) || ConsoleReportLost)) {
        ReportOutputFailure(stderr, stdoutName);
        exitCode = 3;
    }
    if (handlerSet)
        sigaction(SIGINT, &previous, nullptr);
    return exitCode;
}
