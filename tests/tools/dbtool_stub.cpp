// A database tool for the run-frame tests: everything it does is chosen by
// environment variables, and each callback prints a line when it runs.
//   STUB_TITLE      title (default "Index teszt program\n"; "-" for none)
//   STUB_PIDDIR     PID directory          STUB_ROOT    install root
//   STUB_DATADIR    data directory         STUB_LOGDIR  log directory
//   STUB_LOG        log name (no log when unset)
//   STUB_CHECK      result of the option check
//   STUB_INIT       result of init (no init callback when unset)
//   STUB_WORK       result of work
//   STUB_FLAGS      open request flags (hex), STUB_DBNAME its description
//   STUB_OPENCUSTOM, STUB_CLOSECUSTOM, STUB_OPENINDEXES  callback results
//   STUB_VERBOSITY  ReportVerbosity
//   STUB_MASK       InterruptMask
//   STUB_SIGNALS    signals raised during work, e.g. "TERM,TERM,INT"
//   STUB_READ       a record type whose record 1 work reads
//   STUB_CACHE      IndexCachePages before the run (work prints it)
#include "common/filekind.h"
#include "common/options.h"
#include "common/recordid.h"
#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "db/runframe.h"
#include "ndx/it_cache.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int EnvInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr ? (int)std::strtol(v, nullptr, 0) : fallback;
}

const char *Env(const char *name)
{
    return std::getenv(name);
}

uint16_t Reported(const char *label, const char *variable)
{
    std::printf("cb:%s\n", label);
    std::fflush(stdout);
    return (uint16_t)EnvInt(variable, 0);
}

uint16_t OpenCustom() { return Reported("open custom", "STUB_OPENCUSTOM"); }
uint16_t AfterOpen() { return Reported("after open", "STUB_AFTEROPEN"); }
uint16_t CloseCustom() { return Reported("close custom", "STUB_CLOSECUSTOM"); }
uint16_t CloseHalf() { return Reported("close custom half-open", "STUB_CLOSECUSTOM"); }
uint16_t OpenIndexes() { return Reported("open indexes", "STUB_OPENINDEXES"); }
uint16_t CloseIndexes() { return Reported("close indexes", "STUB_CLOSEINDEXES"); }

uint16_t Init()
{
    return Reported("init", "STUB_INIT");
}

std::string FileText(const char *path)
{
    std::string text;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return "(none)";
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

uint16_t Work()
{
    std::printf("work\n");
    std::printf("pidfile:%s\n", PidFilePath);
    std::printf("pidtext:%s", FileText(PidFilePath).c_str());
    std::printf("pid:%ld\n", (long)getpid());
    if (const char *signals = Env("STUB_SIGNALS")) {
        std::string list = signals;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string name = list.substr(start, end - start);
            if (name == "TERM")
                raise(SIGTERM);
            else if (name == "INT")
                raise(SIGINT);
            else if (name == "PIPE")
                raise(SIGPIPE);
            start = end + 1;
        }
    }
    std::printf("interrupt:%u\n", (unsigned)InterruptRequest.load());
    std::printf("cache:%u\n", (unsigned)IndexCachePages);
    if (const char *type = Env("STUB_READ")) {
        uint8_t number = 0;
        uint32_t code = OpenLogicalFile((uint8_t)std::atoi(type), &number);
        if (code == 0) {
            RecordId id;
            SetRecordId(&id, 1, (unsigned)std::atoi(type), 0xFFFF);
            uint16_t length = 0;
            void *buffer = nullptr;
            code = ReadRecord(number, &id, &length, &buffer);
            if (buffer != nullptr)
                RecordMemoryHooks.release(buffer);
        }
        std::printf("read:%u\n", (unsigned)code);
    }
    std::fflush(stdout);
    return (uint16_t)EnvInt("STUB_WORK", 0);
}

uint16_t StubSwitch = 0;
const OptionDef kOptions[] = {
    {OPT_SWITCH, "x", &StubSwitch, 1, 1},
    {0, nullptr, nullptr, 0, 0},
};

int Check(int leftover)
{
    (void)leftover;
    return EnvInt("STUB_CHECK", 0);
}

void Usage()
{
    std::printf("usage: dbtool_stub [-x]\n");
}

} // namespace

int main(int argc, char **argv)
{
    ProgramArguments.argc = argc;
    ProgramArguments.argv = argv;

    if (const char *v = Env("STUB_PIDDIR"))
        PidDirectorySetting = v;
    if (const char *v = Env("STUB_ROOT"))
        InstallRootSetting = v;
    if (const char *v = Env("STUB_DATADIR"))
        DirectoryTable[kDirData] = v;
    if (const char *v = Env("STUB_LOGDIR"))
        DirectoryTable[kDirLog] = v;
    ReportVerbosity = (uint32_t)EnvInt("STUB_VERBOSITY", 1);
    InterruptMask = (uint32_t)EnvInt("STUB_MASK", 0);
    IndexCachePages = (uint32_t)EnvInt("STUB_CACHE", 0);

    static DatabaseOpenRequest request;
    std::memset(&request, 0, sizeof request);
    request.flags = (uint32_t)std::strtoul(Env("STUB_FLAGS") ? Env("STUB_FLAGS") : "0", nullptr, 16);
    if (const char *name = Env("STUB_DBNAME"))
        std::snprintf(request.name, sizeof request.name, "%s", name);
    request.openCustom = OpenCustom;
    request.afterOpen = AfterOpen;
    request.closeCustom = CloseCustom;
    request.closeCustomHalfOpen = CloseHalf;
    request.openIndexes = OpenIndexes;
    request.closeIndexes = CloseIndexes;

    const char *title = Env("STUB_TITLE") ? Env("STUB_TITLE") : "Index teszt program\n";
    if (std::strcmp(title, "-") == 0)
        title = nullptr;
    static const OptionSpec spec = {Check, Usage, kOptions};
    static const char *logName = Env("STUB_LOG");
    return RunProgram(title, &spec, &logName, "start %s\n", "end %s\n", &request,
                      Env("STUB_INIT") ? Init : nullptr, Work);
}
