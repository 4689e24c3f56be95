// One Zavlin search with a hit list of 100 records against a local Zebra,
// beside zoomsh doing the same search and fetch, in one run.
//
//   build/bin/bench_zavlin_search [runs [other-zavlin...]]
//
// Loads 300 generated UTF-8 records into a Zebra in a temporary directory,
// starts zebrasrv on a free loopback port, times each program over the same
// number of runs and prints the median and mean wall time per search.  A
// run that ends at the CCL step (a query with a qualifier the file lacks)
// is timed too: start-up and the parse, without the network.  With
// other-zavlin (other builds of the program) both runs of each build are
// timed as well, in turn with the others, and their ratios printed.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Dir;

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string Record(int i)
{
    struct Field { std::string tag, body; };
    char num[16];
    snprintf(num, sizeof num, "ZXB-%05d", i);
    std::vector<Field> fields = {
        {"001", num},
        {"020", "  \x1F" "a963 7 " + std::to_string(1000 + i)},
        {"100", "1 \x1F" "aKov\xC3\xA1" "cs \xC3\x89va"},
        {"245", "10\x1F" "aSz\xC3\xA9p \xC5\x91sz " + std::to_string(i) + "\x1F" "b\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91"
                " t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\x1F" "cKov\xC3\xA1" "cs \xC3\x89va \xC3\xADrta"},
        {"260", "  \x1F" "abench\x1F" "bKiad\xC3\xB3\x1F" "c" + std::to_string(1950 + i % 70)},
    };
    std::string dir, data;
    for (const Field &f : fields) {
        std::string body = f.body + "\x1E";
        char entry[16];
        snprintf(entry, sizeof entry, "%s%04zu%05zu", f.tag.c_str(), body.size(), data.size());
        dir += entry;
        data += body;
    }
    size_t base = 24 + dir.size() + 1;
    size_t total = base + data.size() + 1;
    char leader[32];
    snprintf(leader, sizeof leader, "%05zunam a22%05zu   4500", total, base);
    return std::string(leader) + dir + "\x1E" + data + "\x1D";
}

pid_t Spawn(const std::vector<std::string> &argv, const char *out)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int o = open(out, O_WRONLY | O_CREAT | O_APPEND, 0644);
        int n = open("/dev/null", O_RDONLY);
        if (o < 0 || n < 0 || chdir(Dir.c_str()) != 0)
            _exit(126);
        dup2(n, 0);
        dup2(o, 1);
        dup2(o, 2);
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, (sockaddr *)&a, sizeof a);
    getsockname(s, (sockaddr *)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = connect(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    return ok;
}

// Wall time of one run in ms; *cpuMs receives the processor time (user and
// system) of the program and of the processes it waited for, which a loaded
// machine disturbs less than the wall time.
double TimeMs(const std::vector<std::string> &argv, int expectExit, double *cpuMs = nullptr)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = Spawn(argv, "/dev/null");
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    auto t1 = std::chrono::steady_clock::now();
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rc != expectExit) {
        fprintf(stderr, "%s exited %d\n", argv[0].c_str(), rc);
        exit(1);
    }
    if (cpuMs)
        *cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double Median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void Report(const char *name, std::vector<double> t, const std::vector<double> &cpu)
{
    std::sort(t.begin(), t.end());
    double sum = 0;
    for (double v : t)
        sum += v;
    printf("%-32s runs %3zu  median %8.2f ms  mean %8.2f ms  min %8.2f ms  cpu median %6.2f ms\n", name,
           t.size(), t[t.size() / 2], sum / t.size(), t.front(), Median(cpu));
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 20;
    if (runs < 1)
        runs = 1;
    std::string zavlin = RECLIST_BIN;
    zavlin = zavlin.substr(0, zavlin.rfind('/')) + "/zavlin";

    char tmpl[] = "/tmp/zxbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    Dir = tmpl;
    WriteFile(Dir + "/zebra.cfg", "profilePath: /usr/share/idzebra-2.0/tab\nattset: bib1.att\n"
                                  "recordType: grs.marc.usmarc\nregister: reg:50M\n"
                                  "lockDir: lock\nsetTmpDir: tmp\n");
    for (const char *d : {"reg", "lock", "tmp", "recs"})
        mkdir((Dir + "/" + d).c_str(), 0755);
    std::string all;
    for (int i = 0; i < 300; i++)
        all += Record(i);
    WriteFile(Dir + "/recs/bench.mrc", all);
    WriteFile(Dir + "/zavlin.bib", "key u=59\n");
    std::string log = Dir + "/log";
    if (Wait(Spawn({"zebraidx", "-c", "zebra.cfg", "update", "recs"}, log.c_str())) != 0) {
        fprintf(stderr, "zebraidx failed, see %s\n", log.c_str());
        return 1;
    }
    int port = FreePort();
    std::string addr = "127.0.0.1:" + std::to_string(port) + "/Default";
    pid_t srv = Spawn({"zebrasrv", "-c", "zebra.cfg", "-l", Dir + "/zebrasrv.log",
                       "tcp:127.0.0.1:" + std::to_string(port)}, log.c_str());
    for (int i = 0; i < 500 && !Accepts(port); i++)
        usleep(10000);
    WriteFile(Dir + "/hosts", "host.8 = " + addr + "\n");
    setenv("ZAVLIN_HOSTS", (Dir + "/hosts").c_str(), 1);

    struct Timed {
        const char *name;
        std::vector<std::string> argv;
        int exit;
        std::vector<double> t, cpu;
    };
    std::vector<Timed> timed = {
        {"zavlin (hit list)", {zavlin, "8", "key=bench", "100", Dir + "/report"}, 0, {}, {}},
        {"zoomsh (search + show)",
         {"zoomsh", "connect " + addr, "set preferredRecordSyntax usmarc", "search @attr 1=59 bench",
          "show 0 100", "quit"},
         0, {}, {}},
        {"zavlin (CCL error only)", {zavlin, "8", "nokey=bench", "100", Dir + "/report"}, 3, {}, {}},
    };
    std::vector<std::string> names;
    for (int i = 2; i < argc; i++) {
        names.push_back("other " + std::to_string(i - 1) + " (hit list)");
        names.push_back("other " + std::to_string(i - 1) + " (CCL error only)");
    }
    for (int i = 2; i < argc; i++) {
        timed.push_back({names[2 * (i - 2)].c_str(), {argv[i], "8", "key=bench", "100", Dir + "/report"}, 0, {}, {}});
        timed.push_back({names[2 * (i - 2) + 1].c_str(), {argv[i], "8", "nokey=bench", "100", Dir + "/report"}, 3, {}, {}});
    }
    // One warm-up run each, then in turn so all see the same server state.
    for (Timed &t : timed)
        TimeMs(t.argv, t.exit);
    for (int i = 0; i < runs; i++) {
        for (Timed &t : timed) {
            double cpu = 0;
            t.t.push_back(TimeMs(t.argv, t.exit, &cpu));
            t.cpu.push_back(cpu);
        }
    }
    printf("One search, 300 hits, 100 records fetched, against local Zebra:\n");
    for (const Timed &t : timed)
        Report(t.name, t.t, t.cpu);
    // The peer's ratio: zavlin's hit list over zoomsh's search and show of
    // the same records, medians of wall time.
    printf("ratio zavlin/zoomsh (median wall): %.2f\n", Median(timed[0].t) / Median(timed[1].t));
    for (int i = 2; i < argc; i++)
        printf("ratio other %d/zoomsh (median wall): %.2f  (%s)\n", i - 1,
               Median(timed[3 + 2 * (i - 2)].t) / Median(timed[1].t), argv[i]);

    kill(-srv, SIGTERM);
    kill(srv, SIGTERM);
    Wait(srv);
    std::string cmd = "rm -rf '" + Dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", Dir.c_str());
    return 0;
}
