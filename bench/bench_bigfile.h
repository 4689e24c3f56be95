// The large record file that the listing benchmarks measure: the whole
// records of the shared MARC 21 files (ZX_SHARED_DATA in the environment
// names another data folder), repeated into a temporary directory until the
// file holds at least the given number of megabytes.
#ifndef ZX_BENCH_BIGFILE_H
#define ZX_BENCH_BIGFILE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string BenchReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole records of a file, as far as its length fields lead.
inline void BenchCollectRecords(const std::string &b, std::vector<std::string> &out)
{
    size_t i = 0;
    while (i + 5 <= b.size()) {
        size_t len = 0;
        for (size_t k = 0; k < 5; k++) {
            if (b[i + k] < '0' || b[i + k] > '9')
                return;
            len = len * 10 + static_cast<size_t>(b[i + k] - '0');
        }
        if (len < 24 || len > 57344 || i + len > b.size() || b[i + len - 1] != '\x1D')
            return;
        out.push_back(b.substr(i, len));
        i += len;
        while (i < b.size() && (b[i] == '\r' || b[i] == '\n'))
            i++;
    }
}

struct BenchBigFile {
    std::string dir;  // temporary directory holding the file
    std::string path; // the record file
    unsigned long records = 0;
    unsigned long long bytes = 0;

    BenchBigFile() = default;
    BenchBigFile(const BenchBigFile &) = delete;
    BenchBigFile &operator=(const BenchBigFile &) = delete;
    // Removes the record file and whatever else the benchmark left in dir.
    ~BenchBigFile()
    {
        if (dir.empty())
            return;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    unlink((dir + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir.c_str());
    }
};

// Every record of the shared data's MARC 21 files; none, with a message,
// where there are none.
inline std::vector<std::string> BenchSharedRecords()
{
    const char *shared = std::getenv("ZX_SHARED_DATA");
    std::string src = std::string(shared && *shared ? shared : ZX_SHARED_DATA) + "/marc21";
    std::vector<std::string> records;
    DIR *d = opendir(src.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            BenchCollectRecords(BenchReadAll(src + "/" + e->d_name), records);
    if (d)
        closedir(d);
    if (records.empty())
        std::fprintf(stderr, "no records in %s\n", src.c_str());
    return records;
}

// Builds the file (at least 100 MB); false with a message on failure.
inline bool BenchMakeBigFile(long megabytes, BenchBigFile &big)
{
    if (megabytes < 100)
        megabytes = 100;
    std::vector<std::string> records = BenchSharedRecords();
    if (records.empty())
        return false;
    char tmpl[] = "/tmp/zxbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return false;
    }
    big.dir = tmpl;
    big.path = big.dir + "/big.iso";
    std::string block;
    for (const std::string &r : records)
        block += r;
    std::ofstream f(big.path, std::ios::binary);
    const unsigned long long target = static_cast<unsigned long long>(megabytes) * 1000000ull;
    while (big.bytes < target) {
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
        big.bytes += block.size();
        big.records += records.size();
    }
    return static_cast<bool>(f);
}

// One run of a program: wall time, peak resident set size and exit code.
struct BenchRun {
    double seconds = 0;
    long maxRssKb = 0;
    int exitCode = -1;
};

// Runs args with standard output into stdoutFile (standard error kept).
inline BenchRun BenchRunProgram(std::vector<std::string> args, const std::string &stdoutFile)
{
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    BenchRun r;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            dup2(fd, 1);
        execvp(av[0], av.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.maxRssKb = ru.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The fastest of n runs (the peak RSS is the largest seen).  freshFile (when
// given) names a file that each run writes: it is removed before each run,
// so that no run pays for emptying the pages an earlier run left.
inline BenchRun BenchBestOf(int n, const std::vector<std::string> &args, const std::string &stdoutFile,
                            const std::string &freshFile = std::string())
{
    BenchRun best;
    for (int i = 0; i < n; i++) {
        if (!freshFile.empty())
            unlink(freshFile.c_str());
        BenchRun r = BenchRunProgram(args, stdoutFile);
        if (i == 0 || r.seconds < best.seconds) {
            long rss = best.maxRssKb > r.maxRssKb ? best.maxRssKb : r.maxRssKb;
            best = r;
            best.maxRssKb = rss;
        } else if (r.maxRssKb > best.maxRssKb) {
            best.maxRssKb = r.maxRssKb;
        }
        if (r.exitCode != 0)
            return r;
    }
    return best;
}

#endif
