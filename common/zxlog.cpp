// The log file of a run, the numbered error line and the small text makers
// that serve them.
#include "common/zxlog.h"

#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/filekind.h"
#include "common/options.h"
#include "zxcore/zxfile.h"

FILE *LogFile = nullptr;
uint32_t ErrorCount = 0;
uint16_t LastErrorCode = 0;
uint32_t RecordsReadCount = 0;
uint32_t RateStartCount = 0;
uint32_t RateElapsedHundredths = 1;

namespace {

// Path buffer of the log: at most 249 characters with the extension.
const size_t kLogPathSize = 250;
// More error lines than this tell the caller to stop.
const uint32_t kErrorLimit = 1000;

const char *const kFixedErrorTexts[] = {
    ".",                          // 300
    "Nincs elég memória",         // 301
    "Nincs AB szerkezet leírás",  // 302
    "Adatbázis lezárási hiba",    // 303
    "LOG file megnyitási hiba",   // 304
    "LOG lezárási hiba",          // 305
    "Rekord írás hiba",           // 306
    "Rekord módosítás hiba",      // 307
    "Rossz paraméterzés",         // 308
    "T.halmaz megnyitási hiba",   // 309
};

const char *const *appTexts = nullptr;
unsigned appTextCount = 0;

char uncoveredText[24];
char timestampText[40];
char percentText[16];
char rateText[64];

// Writes to the open log and checks that the text reached the file: a
// stream error or a failed flush prints the log-write message and gives -1.
int LogWriteV(const char *format, va_list args)
{
    if (!LogFile)
        return 0;
    va_list ap;
    va_copy(ap, args);
    int r = ConsoleVPrintf(LogFile, format, ap);
    va_end(ap);
    bool failed = ferror(LogFile) != 0;
    if (fflush(LogFile) != 0)
        failed = true;
    if (failed) {
        clearerr(LogFile); // judge every later write on its own
        ConsolePrintf("  !! HIBA: log írás\n");
        return -1;
    }
    return r;
}

int LogWrite(const char *format, ...) __attribute__((format(printf, 1, 2)));
int LogWrite(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = LogWriteV(format, ap);
    va_end(ap);
    return r;
}

// Writes a caller's format that takes the timestamp as its one argument.
int LogWriteWithTimestamp(const char *format)
{
    return LogWrite(format, LogTimestamp(1));
}

// The log path of a name: resolved in the log directory, ".log" added by
// the rule of the last '.'.  False when it does not fit the path buffer.
bool BuildLogPath(const char *name, char *path, size_t size)
{
    if (!ResolvePath(path, size, name, kFileKindLog | kFileKindNoExtension, DirectoryTable[kDirLog]))
        return false;
    const char *dot = strrchr(path, '.');
    if (!dot || strlen(dot) >= 6) {
        size_t len = strlen(path);
        if (len + 4 >= size)
            return false;
        memcpy(path + len, ".log", 5);
    }
    return true;
}

} // namespace

void SetAppErrorTexts(const char *const *texts, unsigned count)
{
    appTexts = texts;
    appTextCount = texts ? count : 0;
}

const char *ToolErrorText(int code)
{
    if (code == 0)
        return "Rendben";
    if (code >= 300 && code <= 309)
        return kFixedErrorTexts[code - 300];
    if (code >= 310 && code <= 1000) {
        unsigned index = static_cast<unsigned>(code - 310);
        if (index < appTextCount && appTexts[index])
            return appTexts[index];
    }
    snprintf(uncoveredText, sizeof uncoveredText, "Hiba:%d", code);
    return uncoveredText;
}

int OpenLog(const char *name, const char *startFormat)
{
    if (LogFile || !name || !*name)
        return 0;
    char path[kLogPathSize];
    if (!BuildLogPath(name, path, sizeof path)) {
        ConsolePrintf("  LOG file megnyitási hiba : %s\n", name);
        return 1;
    }
    // Appends; refuses a symbolic link at the path; a new file gets mode
    // 0664 and the suite's group, set on the descriptor.
    FILE *f = FileOpenAppendStream(path);
    if (!f) {
        ConsolePrintf("  LOG file megnyitási hiba : %s\n", path);
        return 1;
    }
    LogFile = f;
    LogWrite("\n***** %s **************************************************\n", LogTimestamp(1));
    const char *line = JoinedCommandLine();
    if (line)
        LogPrintf("%s\n", line);
    const char *param = getenv("ZXPARAM");
    if (param)
        LogPrintf("\n    ZXPARAM=%s\n\n", param);
    if (startFormat)
        LogWriteWithTimestamp(startFormat);
    return 0;
}

int CloseLog(const char *closeFormat)
{
    if (!LogFile)
        return 0;
    int written = 0;
    if (closeFormat && *closeFormat)
        written = LogWriteWithTimestamp(closeFormat);
    int r = fclose(LogFile);
    LogFile = nullptr;
    // A closing line that did not reach the file is a failed close too.
    if (r == 0 && written < 0)
        r = EOF;
    return r;
}

int PrintAndLogV(int logOnly, const char *format, va_list args)
{
    int console = 0;
    if (!logOnly) {
        va_list ap;
        va_copy(ap, args);
        console = ConsoleStdoutVPrintf(format, ap);
        va_end(ap);
    }
    if (!LogFile)
        return console;
    return LogWriteV(format, args);
}

int PrintAndLog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = PrintAndLogV(0, format, ap);
    va_end(ap);
    return r;
}

int LogPrintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = LogWriteV(format, ap);
    va_end(ap);
    return r;
}

int ReportError(int code, const char *detail, long count)
{
    LastErrorCode = static_cast<uint16_t>(code);

    char tail[40] = "";
    if (count != 0) {
        unsigned long magnitude = count < 0 ? 0UL - static_cast<unsigned long>(count)
                                            : static_cast<unsigned long>(count);
        snprintf(tail, sizeof tail, " (%lu%s)", magnitude, count > 0 ? ".sor" : " hiba");
    }
    bool hasDetail = detail && *detail;
    const char *separator = hasDetail ? " / " : "";
    const char *shown = hasDetail ? detail : "";

    const char *message = ToolErrorText(code);
    if (ErrorCount < UINT32_MAX)
        ++ErrorCount;
    PrintAndLog("\n!!%4d.HIBA(%d): %s%s%.40s%s  !!  ", static_cast<int>(ErrorCount), code, message,
                separator, shown, tail);
    return ErrorCount > kErrorLimit ? 1 : 0;
}

const char *LogTimestampAt(time_t when, int withTime)
{
    struct tm t;
    if (!localtime_r(&when, &t)) {
        timestampText[0] = 0;
        return timestampText;
    }
    if (withTime)
        snprintf(timestampText, sizeof timestampText, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    else
        snprintf(timestampText, sizeof timestampText, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                 t.tm_mday);
    return timestampText;
}

const char *LogTimestamp(int withTime)
{
    return LogTimestampAt(time(nullptr), withTime);
}

const char *PercentText(uint32_t part, uint32_t whole)
{
    if (part == 0 || whole == 0) {
        percentText[0] = 0;
        return percentText;
    }
    // In 64 bits, so that a large part cannot wrap round.
    unsigned long long percent = static_cast<unsigned long long>(part) * 100u / whole;
    snprintf(percentText, sizeof percentText, "%4llu %%", percent);
    return percentText;
}

const char *RateText()
{
    if (RateStartCount > RecordsReadCount)
        RateStartCount = RecordsReadCount;
    if (RateElapsedHundredths == 0)
        RateElapsedHundredths = 1;
    uint64_t t = RateElapsedHundredths;
    uint64_t n = RecordsReadCount - RateStartCount;
    snprintf(rateText, sizeof rateText, "(%u:%02u, %3lu rek/mp) ", static_cast<unsigned>(t / 6000),
             static_cast<unsigned>((t / 100) % 60), static_cast<unsigned long>(n * 100 / t));
    return rateText;
}
