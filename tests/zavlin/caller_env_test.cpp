// Zavlin in what its caller leaves it: standard descriptors closed, a small
// stack or address-space limit, core dumps allowed, few descriptors, a stop
// signal during the parse, signals left ignored, a file-size limit, and
// settings files that are a FIFO or a device.
// Each case runs the real program against the project's own server on
// loopback (database "Given1" serves one sound record, "Given2" one of
// 3,000 bytes, "Mixed" rejects four of six).
#include "badserver_suite.h"
#include "zavlin_run.h"
#include "zserver.h"

#include "support/iso2709.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool SanitizerBuild = true;
#else
const bool SanitizerBuild = false;
#endif

std::string SoundRecord()
{
    return IsoRecord()
        .control("001", "ID-1")
        .field("245", "10", {{'a', "Cim"}, {'c', "Szerzo"}})
        .field("260", "  ", {{'c', "1999"}})
        .bytes();
}

// A record of more than 3,000 bytes.
std::string LongRecord()
{
    return IsoRecord().control("001", "ID-2").field("245", "10", {{'a', std::string(3000, 'x')}}).bytes();
}

const char Given1Report[] = "Sum:1, Num:1, Megj:Talalat: 1/1 (0)\n0:ID-1|Cim\\1999\\Szerzo\\\nexitcode:0\n";
const char MixedReport[] = "Sum:6, Num:2, Megj:Talalat: 2/6 (4)\n"
                           "0:ZXB-1|Elso\\\\\\\n"
                           "1:ZXB-6|Hatodik\\\\\\\n"
                           "exitcode:0\n";
const char EncodingFailed[] = "xError: Encoding failed/10002 \nexitcode:4\n";

std::string ExampleQualifiers()
{
    return ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example");
}

// Twelve qualifiers combined as "all".
std::string TwelveQualifiers()
{
    std::string bib;
    for (int i = 0; i < 12; i++)
        bib += "q" + std::to_string(i) + " u=100" + std::to_string(i) + " r=3 p=1 s=al t=l c=1\n";
    bib += "all";
    for (int i = 0; i < 12; i++)
        bib += " q" + std::to_string(i);
    return bib + "\n";
}

const char PhraseQualifiers[] = "ti u=4 s=pw\nau u=1003 s=pw\nsu u=21 s=pw\nall ti au su\n";

// count copies of word, joined by separator.
std::string Joined(const std::string &word, const std::string &separator, size_t count)
{
    std::string r;
    for (size_t i = 0; i < count; i++)
        r += (i ? separator : "") + word;
    return r;
}

class CallerEnvironment : public BadServerSuite<CallerEnvironment> {
public:
    // Called by the suite before the server starts.
    static void GiveServer()
    {
        SetGivenRecords({SoundRecord(), LongRecord()});
    }
};

// "<exit> <signal> <timed out>|<report>", or the sanitizer's report.
std::string Outcome(const ProcessResult &r, const ZavlinWorkDir &w)
{
    if (HasSanitizerReport(r))
        return "sanitizer report: " + r.err;
    return std::to_string(r.exitCode) + " " + std::to_string(r.signal) + " " + std::to_string(r.timedOut) + "|" +
           w.report();
}

// Whatever standard descriptors the caller closed, the report holds the
// record or the hit list alone: no console line of the run, no line of
// standard error, and the parse's answer reaches the run.
TEST_F(CallerEnvironment, ClosedStandardDescriptorsLeaveTheReportClean)
{
    struct Case {
        const char *closed;
        const char *database;
        const char *mode;
        std::string report;
    };
    const Case cases[] = {
        {"1>&-", "Given1", "R", SoundRecord()},
        {"1>&-", "Given1", "-", Given1Report},
        {"<&- 1>&- 2>&-", "Given1", "-", Given1Report},
        {"<&- 1>&- 2>&-", "Given1", "R", SoundRecord()},
        {"2>&-", "Mixed", "-", MixedReport},
        {"<&- 1>&- 2>&-", "Mixed", "-", MixedReport},
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(HostLine(7, port, c.database));
        ProcessResult r = w.runFromShell("", c.closed, {"7", "ti=abc", "10", w.reportPath(), "", c.mode});
        EXPECT_EQ(Outcome(r, w), "0 0 0|" + c.report) << c.closed << " " << c.database << " " << c.mode;
    }
}

// Nesting deeper than YAZ encodes fails the search as it did, without a
// parse that would need a stack as deep, under a small stack and an
// address-space limit; a long query that nests little searches under the
// address space it needed before the parse had a child.  The address-space
// rows cannot run in the sanitizer build, which reserves terabytes.
TEST_F(CallerEnvironment, StackAndAddressSpaceLimits)
{
    struct Case {
        std::string bib;
        std::string query;
        std::string limits;
        std::string outcome;
    };
    const std::string b65k = Joined("b", " ", 65000);
    const std::string abc30k = Joined("abc", " ", 30000);
    // The twelve qualifiers' 65,000 words (a PQF of 36 MB) take a loaded
    // machine close to the parse's time limit of ten seconds, in the
    // sanitizer build and in the normal one: the row takes 10,000, which
    // still nest some three times deeper than a 1 MiB stack holds.
    const std::string bTwelve = Joined("b", " ", 10000);
    const Case cases[] = {
        {TwelveQualifiers(), "all=" + bTwelve, "ulimit -s 1024", std::string("4 0 0|") + EncodingFailed},
        {"ti u=4 s=al\n", "ti=" + b65k, "ulimit -s 6144; ulimit -v 400000", std::string("4 0 0|") + EncodingFailed},
        {ExampleQualifiers(), Joined("b", " and ", 21801), "ulimit -s 1024; ulimit -v 350000",
         std::string("4 0 0|") + EncodingFailed},
        {ExampleQualifiers(), "ti=" + abc30k, "ulimit -v 250000", std::string("0 0 0|") + Given1Report},
        {PhraseQualifiers, "all=" + abc30k, "ulimit -v 440000", std::string("0 0 0|") + Given1Report},
        {PhraseQualifiers, "all=" + abc30k, "ulimit -s 1024", std::string("0 0 0|") + Given1Report},
    };
    ZavlinWorkDir w(HostLine(7, port, "Given1"));
    for (const Case &c : cases) {
        if (SanitizerBuild && c.limits.find("-v") != std::string::npos) {
            printf("left out in the sanitizer build (it reserves more address space than the limit): %s\n",
                   c.limits.c_str());
            continue;
        }
        w.dir().write("zavlin.bib", c.bib);
        w.dir().write("report.out", "");
        ProcessResult r = w.runFromShell(c.limits, "", {"7", c.query, "5", w.reportPath()}, 120);
        EXPECT_EQ(Outcome(r, w), c.outcome) << c.limits << ": " << c.query.substr(0, 12) << "... ("
                                            << c.query.size() << " bytes)\n" << r.out.substr(0, 300);
    }
}

// A query that brings the parser down leaves no core where core dumps are
// allowed; a pipe that cannot be had ends the run with exit code 1 and its
// cause, not as a query error.
TEST_F(CallerEnvironment, ParseChildLeavesNoCoreAndItsFailureIsNoQueryError)
{
    ZavlinWorkDir w(HostLine(7, port, "Given1"));
    w.dir().write("zavlin.bib", ExampleQualifiers());
    ProcessResult r = w.runFromShell("ulimit -c unlimited", "", {"7", "dt=(a) c", "5", w.reportPath()});
    EXPECT_EQ(Outcome(r, w), "3 0 0|exitcode:3\n");
    // The sanitizer build's handler ends the child with an exit code
    // instead of the signal.
    EXPECT_NE(r.out.find(SanitizerBuild ? "xError: CCL parse failed (" : "xError: CCL parse failed (signal "),
              std::string::npos)
        << r.out;
    DIR *d = opendir(w.dir().path().c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> cores;
    while (struct dirent *e = readdir(d))
        if (std::string(e->d_name).compare(0, 4, "core") == 0)
            cores.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(cores, std::vector<std::string>());

    const std::string line = "xError: CCL parse not started (pipe: Too many open files)\n";
    for (const char *mode : {"-", "R"}) {
        r = w.runFromShell("ulimit -n 5", "", {"7", "ti=abc", "5", w.reportPath(), "", mode});
        EXPECT_EQ(Outcome(r, w), "1 0 0|" + line) << mode;
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Ismeretlen keresomezok"), std::string::npos) << r.out;
    }
}

// A loopback port that takes connections and never answers: a connection
// made to it waits for the server's answer.
class SilentPort {
public:
    SilentPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, (sockaddr *)&a, sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, (sockaddr *)&a, &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A child of pid, or 0.
pid_t ChildOf(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return 0;
    long child = 0;
    if (fscanf(f, "%ld", &child) != 1)
        child = 0;
    fclose(f);
    return (pid_t)child;
}

// Whether the process runs: it exists and is not a zombie.
bool Runs(pid_t pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return false;
    char state = 0;
    int n = fscanf(f, "%*d (%*[^)]) %c", &state);
    fclose(f);
    return n == 1 && state != 'Z';
}

// Starts zavlin in w's directory in a process group of its own, with
// `ignored` (0 for none) ignored as a caller may leave it, its output to
// /dev/null.
pid_t SpawnZavlin(const ZavlinWorkDir &w, const std::vector<std::string> &args, int ignored)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        signal(s, SIG_DFL);
    if (ignored)
        signal(ignored, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(w.dir().path().c_str()) != 0)
        _exit(126);
    setenv("ZAVLIN_HOSTS", w.dir().file("hosts").c_str(), 1);
    std::vector<char *> argv = {const_cast<char *>(ZAVLIN_BIN)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZAVLIN_BIN, argv.data());
    _exit(127);
}

// Zavlin stopped while the child parses a slow query (and the run waits
// for a server that does not answer) takes the child with it: by a stop
// signal, or killed outright.
TEST_F(CallerEnvironment, ParseChildEndsWithTheProgram)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    ZavlinWorkDir w(HostLine(7, silent.port(), "Default"));
    w.dir().write("zavlin.bib", TwelveQualifiers());
    const std::string query = "all=" + Joined("b", " ", 65000);
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        pid_t zavlin = SpawnZavlin(w, {"7", query, "5", w.reportPath()}, 0);
        ASSERT_GE(zavlin, 0);
        pid_t child = 0;
        for (int i = 0; i < 20000 && !child; i++) {
            child = ChildOf(zavlin);
            if (!child)
                usleep(500);
        }
        EXPECT_GT(child, 0) << "no parse child seen";
        kill(zavlin, sig);
        int status = 0;
        ASSERT_EQ(waitpid(zavlin, &status, 0), zavlin);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
        if (child <= 0)
            continue;
        bool runs = true;
        for (int i = 0; i < 200 && runs; i++) {
            runs = Runs(child);
            if (runs)
                usleep(1000);
        }
        EXPECT_FALSE(runs) << "the parse child runs on after signal " << sig;
        if (runs)
            kill(child, SIGKILL);
    }
}

// The connection is made while the query is parsed: a query error still
// ends the run as a CCL error, at once, when the server does not answer
// (a wait for it would last the connection's 30 s timeout), and a sound
// query searches as before.
TEST_F(CallerEnvironment, ConnectionWhileParsing)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    ZavlinWorkDir w(HostLine(7, silent.port(), "Default") + HostLine(8, port, "Given1"));
    for (const char *mode : {"-", "R"}) {
        ProcessResult r = w.runFromShell("", "", {"7", "xx=abc", "5", w.reportPath(), "", mode}, 15);
        EXPECT_EQ(Outcome(r, w), std::string("3 0 0|") + (mode[0] == 'R' ? "" : "exitcode:3\n")) << mode;
        EXPECT_NE(r.out.find("xError: CCL/0 Unknown qualifier\nIsmeretlen keresomezok\n"), std::string::npos)
            << r.out;
    }
    w.dir().write("zavlin.bib", ExampleQualifiers());
    ProcessResult r = w.runFromShell("", "", {"8", "ti=abc", "5", w.reportPath()}, 15);
    EXPECT_EQ(Outcome(r, w), std::string("0 0 0|") + Given1Report);
    r = w.runFromShell("", "", {"8", "dt=(a) c", "5", w.reportPath()}, 15);
    EXPECT_EQ(Outcome(r, w), "3 0 0|exitcode:3\n");
}

// A loopback server that closes every connection as soon as it takes it.
void RunClosingServer(int port, const std::string &)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 16) != 0)
        _exit(1);
    for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c >= 0)
            close(c);
    }
}


// "<exit> <signal>" of a child.
std::string WaitStatus(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return "not waited for";
    return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " " +
           std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// At every stack limit at which the program can start at all, a sound
// query searches and a CCL error is one; test mode connects without the
// connect thread.  The sanitizer build needs more stack for its own frames
// than the smaller limits leave.
TEST_F(CallerEnvironment, SmallStack)
{
    ZavlinWorkDir w(HostLine(7, port, "Given1"));
    for (int kib : {32, 48, 64, 1024}) {
        if (SanitizerBuild && kib < 1024) {
            printf("left out in the sanitizer build (its frames take more stack): ulimit -s %d\n", kib);
            continue;
        }
        const std::string limit = "ulimit -s " + std::to_string(kib);
        struct Case {
            const char *query, *mode, *trace;
            std::string outcome;
        };
        const Case cases[] = {
            {"ti=abc", "-", "", std::string("0 0 0|") + Given1Report},
            {"ti=abc", "R", "", "0 0 0|" + SoundRecord()},
            {"ti=abc", "-", "teszt", std::string("0 0 0|") + Given1Report},
            {"ti=(abc", "-", "", "3 0 0|exitcode:3\n"},
            {"ti=(abc", "R", "", "3 0 0|"},
        };
        for (const Case &c : cases) {
            w.dir().write("report.out", "");
            ProcessResult r = w.runFromShell(limit, "", {"7", c.query, "5", w.reportPath(), "", c.mode, "", c.trace});
            EXPECT_EQ(Outcome(r, w), c.outcome) << limit << " " << c.query << " " << c.mode << " " << c.trace;
        }
    }
}

// A caller that ignores SIGHUP (nohup) or SIGINT (a shell's background
// job) hands that on; the signal sent to the program's group at moments
// of the child's parse of a long query is ignored by both, and the run
// searches.
TEST_F(CallerEnvironment, SignalsTheCallerIgnoresLeaveTheParseAlone)
{
    ZavlinWorkDir w(HostLine(7, port, "Given1"));
    // 30,000 words of one phrase: a parse of some tens of milliseconds.
    const std::string query = "ti=" + Joined("abc", " ", 30000);
    int duringParse = 0;
    for (int sig : {SIGHUP, SIGINT}) {
        for (int moment = 0; moment < 6; moment++) {
            w.dir().write("report.out", "");
            pid_t zavlin = SpawnZavlin(w, {"7", query, "5", w.reportPath()}, sig);
            ASSERT_GT(zavlin, 0);
            pid_t child = 0;
            for (int i = 0; i < 20000 && !child; i++) {
                child = ChildOf(zavlin);
                if (!child)
                    usleep(200);
            }
            // A later moment of the parse at each round: the first signal
            // at once, then one after each further 2 ms.
            for (int k = 0; k <= moment; k++) {
                if (k)
                    usleep(2000);
                if (child > 0 && Runs(child))
                    duringParse++;
                killpg(zavlin, sig);
            }
            std::string status = WaitStatus(zavlin);
            EXPECT_EQ(status + "|" + w.report(), std::string("0 0|") + Given1Report)
                << "signal " << sig << ", moment " << moment;
        }
    }
    EXPECT_GT(duringParse, 0) << "no signal reached a running parse";
}

// Under few descriptors the search runs as it did with the connection
// made after the parse: the descriptors the parse's pipe takes leave too
// few for YAZ's connect beside it, and it is made again after the parse.
// Against a server that closes at once the report is that connection's.
TEST_F(CallerEnvironment, FewDescriptors)
{
    TempDir closingDir;
    int closingPort = FreeLoopbackPort();
    pid_t closing = StartServerFunction(RunClosingServer, closingPort, closingDir.file("log"));
    ASSERT_GT(closing, 0);
    ZavlinWorkDir w(HostLine(7, port, "Given1") + HostLine(8, closingPort, "Default"));
    const std::string lost = "1 0 0|xError: Connection lost/10004 127.0.0.1:" + std::to_string(closingPort) + "/Default\n";
    for (const char *n : {"6", "7", "8"}) {
        for (const char *mode : {"-", "R"}) {
            bool raw = mode[0] == 'R';
            w.dir().write("report.out", "");
            ProcessResult r = w.runFromShell(std::string("ulimit -n ") + n, "", {"7", "ti=abc", "5", w.reportPath(), "", mode});
            EXPECT_EQ(Outcome(r, w), "0 0 0|" + (raw ? SoundRecord() : std::string(Given1Report))) << n << " " << mode;
            w.dir().write("report.out", "");
            r = w.runFromShell(std::string("ulimit -n ") + n, "", {"8", "ti=abc", "5", w.reportPath(), "", mode});
            EXPECT_EQ(Outcome(r, w), lost) << n << " " << mode;
        }
    }
    StopServer(closing);
}

// A CCL error prints what it printed before the connection was made beside
// the parse: nothing from the connection, on either stream, whether the
// host name does not resolve or the server never answers, and whether the
// parse is short or takes some milliseconds.
TEST_F(CallerEnvironment, CclErrorPrintsNothingOfTheConnection)
{
    SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    const std::string silentAddress = "127.0.0.1:" + std::to_string(silent.port()) + "/Default";
    const std::string longError = Joined("(ti=b and au=c)", " or ", 1500) + " or xx=d";
    for (const std::string &address : {std::string("no-such-host.invalid:210/Default"), silentAddress}) {
        ZavlinWorkDir w("host.7 = " + address + "\n");
        for (const std::string &query : {std::string("xx=d"), longError}) {
            for (const char *mode : {"-", "R"}) {
                bool raw = mode[0] == 'R';
                ProcessResult r = w.runFromShell("", "", {"7", query, "5", w.reportPath(), "", mode}, 20);
                EXPECT_EQ(Outcome(r, w), std::string("3 0 0|") + (raw ? "" : "exitcode:3\n")) << address;
                // The lines of the start (the second names the entry's
                // code set), then the CCL error's.
                const std::string start = "Addr:" + address + " () " + w.reportPath() + ", " + (raw ? "MARC" : "") +
                                          "\nHostNo: 7, OutChset: ";
                const std::string error = "xError: CCL/" + std::to_string(query.size() - 4) +
                                          " Unknown qualifier\nIsmeretlen keresomezok\n";
                size_t second = r.out.find('\n', start.size());
                EXPECT_EQ(r.out.substr(0, start.size()), start);
                EXPECT_EQ(r.out.substr(second == std::string::npos ? 0 : second + 1), error);
                EXPECT_EQ(r.err, "") << address << " " << query.size() << " " << mode;
            }
        }
    }
    // A sound query against the name still reports it, once.
    ZavlinWorkDir w("host.7 = no-such-host.invalid:210/Default\n");
    ProcessResult r = w.runFromShell("", "", {"7", "ti=abc", "5", w.reportPath()}, 20);
    EXPECT_EQ(Outcome(r, w), "1 0 0|xError: Connect failed/10000 no-such-host.invalid:210/Default\n");
    EXPECT_EQ(r.err.find("gethostbyname: "), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// The parse child is reaped as soon as it has answered: while the server
// takes its time over the fetch, the program has no child.
TEST_F(CallerEnvironment, ParseChildReapedOnceItAnswered)
{
    ZavlinWorkDir w(HostLine(7, port, "Slow"));
    pid_t zavlin = SpawnZavlin(w, {"7", "ti=abc", "5", w.reportPath()}, 0);
    ASSERT_GT(zavlin, 0);
    usleep(1000000);
    EXPECT_TRUE(Runs(zavlin)) << "the run ended before the fetch was answered";
    EXPECT_EQ(ChildOf(zavlin), 0);
    std::string status = WaitStatus(zavlin);
    EXPECT_EQ(status + "|" + w.report(),
              "0 0|Sum:3, Num:1, Megj:Talalat: 1/3 (2)\n0:ZXB-1|Elso\\\\\\\nexitcode:0\n");
}

// A report that cannot be written whole under the caller's file-size limit
// is exit code 2 with its line, in hit-list mode under ulimit -f 0 and in
// mode R under a limit smaller than the record; the run is not ended by
// SIGXFSZ.
TEST_F(CallerEnvironment, FileSizeLimit)
{
    struct Case {
        const char *limit, *database, *mode;
        size_t written;
    };
    const Case cases[] = {
        {"ulimit -f 0", "Given1", "-", 0},
        {"ulimit -f 0", "Given1", "R", 0},
        {"ulimit -f 2", "Given2", "R", 1024},
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(HostLine(7, port, c.database));
        ProcessResult r = w.runFromShell(c.limit, "", {"7", "ti=abc", "5", w.reportPath(), "", c.mode});
        const std::string record = c.database[5] == '2' ? LongRecord() : SoundRecord();
        EXPECT_EQ(Outcome(r, w), "2 0 0|" + record.substr(0, c.written)) << c.limit << " " << c.mode;
        // Under ulimit -f 0 the test's capture of standard output, a file,
        // cannot take the line either.
        if (c.written > 0) {
            EXPECT_NE(r.out.find("xError: Write file err: " + w.reportPath() + "\n"), std::string::npos)
                << c.limit << " " << c.mode << "\n" << r.out;
        }
    }
}

// Settings files that are a FIFO or a device are missing files: the run
// neither waits on them nor reads without end.
TEST_F(CallerEnvironment, SettingsFilesThatAreNotRegularFiles)
{
    ZavlinWorkDir w(HostLine(7, port, "Given1"));
    ASSERT_EQ(mkfifo(w.dir().file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string hosts;     // ZAVLIN_HOSTS, "" as written
        std::string qualifiers; // what zavlin.bib is: a link to it, "" the file
        std::string outcome;
        std::string err;
    };
    const std::string noAddress = "1 0 0|xError: No address for server entry 7\n";
    const std::string noQualifiers = "1 0 0|";
    const Case cases[] = {
        {w.dir().file("fifo"), "", noAddress, ""},
        {"/dev/zero", "", noAddress, ""},
        {"", w.dir().file("fifo"), noQualifiers, "bad CCL file: Invalid argument"},
        {"", "/dev/zero", noQualifiers, "bad CCL file: Invalid argument"},
        {"", "", std::string("0 0 0|") + Given1Report, ""},
    };
    const std::string bib = w.dir().file("zavlin.bib");
    const std::string realBib = ReadFileBytes(bib);
    for (const Case &c : cases) {
        unlink(bib.c_str());
        if (c.qualifiers.empty())
            w.dir().write("zavlin.bib", realBib);
        else
            ASSERT_EQ(symlink(c.qualifiers.c_str(), bib.c_str()), 0);
        std::string env = c.hosts.empty() ? "" : "ZAVLIN_HOSTS='" + c.hosts + "'; export ZAVLIN_HOSTS";
        ProcessResult r = w.runFromShell(env, "", {"7", "ti=abc", "5", w.reportPath()}, 20);
        EXPECT_EQ(Outcome(r, w), c.outcome) << c.hosts << " " << c.qualifiers;
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

}  // namespace
