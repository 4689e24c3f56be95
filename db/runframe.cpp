// The run frame of a database tool.
#include "db/runframe.h"

#include "common/console.h"
#include "common/filekind.h"
#include "common/zxlog.h"
#include "ndx/it_cache.h"
#include "zxcore/zxfile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

std::atomic<uint32_t> InterruptMask{0};
char PidFilePath[kFilePathSize] = "";

namespace {

constexpr uint32_t kCachePagesLimit = 65536;
constexpr int kCodeLogOpen = 304;
constexpr int kCodeLogClose = 305;
constexpr size_t kPidNameMax = 19;

// Set once WritePidFile has created the file at PidFilePath: only a file
// this run made is removed again.
bool PidFileWritten = false;

void InstallHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(signalNumber, &sa, nullptr);
}

int Finish(int code, bool optionResult)
{
    const int exitCode = FoldExitCode(code, optionResult);
    if (exitCode != 0)
        ConsolePrintf("\n  ErrorLevel: %u (%04x)\n", (unsigned)exitCode, (unsigned)exitCode);
    RemovePidFile();
    return exitCode;
}

} // namespace

void OnToolInterrupt(int signalNumber)
{
    (void)signalNumber;
    InterruptRequest.fetch_or(InterruptMask.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void OnTerminate(int signalNumber)
{
    (void)signalNumber;
    InterruptRequest.fetch_add(111, std::memory_order_relaxed);
}

int FoldExitCode(int code, bool optionResult)
{
    unsigned folded = (unsigned)code & 0xFFFFu;
    if (folded > 255)
        folded >>= 8;
    if (optionResult && folded == 98)
        folded = 0;
    return (int)folded;
}

int WritePidFile(const char *title)
{
    if (title == nullptr)
        return 0;
    char name[kPidNameMax + 1];
    size_t n = 0;
    while (n < kPidNameMax && title[n] != '\0' && title[n] != ' ') {
        const char c = title[n];
        name[n] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        n++;
    }
    name[n] = '\0';

    char path[kFilePathSize];
    if (ResolvePath(path, sizeof path, name, kFileKindPid, nullptr) == nullptr)
        return 0;
    // A symbolic link planted at the path is never followed.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 && fd <= 2) {
        // Never at a standard descriptor that the caller closed, where
        // buffered console output could be flushed into it.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
        if (fd < 0)
            unlink(path);
    }
    if (fd < 0)
        return 0;
    FILE *stream = fdopen(fd, "w");
    if (stream == nullptr) {
        close(fd);
        unlink(path);
        return 0;
    }
    // A file whose text did not all reach it (a full disk, a file-size
    // limit) is no PID file: it is removed, and the run goes on without.
    ConsoleFprintf(stream, "%ld\n", (long)getpid());
    const bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    if (std::fclose(stream) != 0 || !written) {
        unlink(path);
        return 0;
    }
    std::snprintf(PidFilePath, sizeof PidFilePath, "%s", path);
    PidFileWritten = true;
    return 1;
}

void RemovePidFile()
{
    if (!PidFileWritten)
        return;
    unlink(PidFilePath);
    PidFileWritten = false;
    PidFilePath[0] = '\0';
}

int RunProgram(const char *title, const OptionSpec *options, const char *const *logName,
               const char *logStartFormat, const char *logEndFormat, DatabaseOpenRequest *request,
               ToolCallback init, ToolCallback work)
{
    // A write past a file-size limit (ulimit -f) fails with EFBIG and is
    // reported as any failed write, instead of ending the process.
    InstallHandler(SIGXFSZ, SIG_IGN);
    JoinCommandLine();
    if (title != nullptr)
        ConsolePrintf("%s", title);

    if (options != nullptr) {
        const int optionCode = ParseProgramOptions(options);
        if (optionCode != 0) {
            FreeCommandLine();
            return Finish(optionCode, true);
        }
    }

    InstallHandler(SIGINT, OnToolInterrupt);
    InstallHandler(SIGTERM, OnTerminate);
    InstallHandler(SIGPIPE, OnTerminate);
    ResolveDirectories();
    WritePidFile(title);

    int code = 0;
    const char *log = logName != nullptr ? *logName : nullptr;
    if (OpenLog(log, logStartFormat) != 0) {
        code = kCodeLogOpen;
    } else {
        if (init != nullptr)
            code = init();
        if (code == 0) {
            if (IndexCachePages > kCachePagesLimit)
                IndexCachePages = kCachePagesLimit;
            code = OpenDatabaseReported(request);
            if (code == 0) {
                const int workCode = work != nullptr ? work() : 0;
                const int closeCode = CloseDatabaseReported(request);
                code = workCode != 0 ? workCode : closeCode;
            } else {
                CloseDatabaseReported(request);
            }
        }
        if (CloseLog(logEndFormat) != 0 && code == 0)
            code = kCodeLogClose;
    }
    FreeCommandLine();
    return Finish(code, false);
}
