// Listing speed of reclist beside yaz-marcdump on the same record file, in
// one run: builds a file of at least 100 MB from the records of the shared
// data files, lists it with reclist (UTF-8 output) and dumps it with
// yaz-marcdump (MARC-8 to UTF-8), each into a file, and prints records per
// second and MB/s for both.
// usage: bench_marcdump_compare [megabytes]
#include "bench_bigfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a program with standard output into a file; the seconds it took.
double Timed(std::vector<std::string> args, const std::string &stdoutFile, int *status)
{
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            dup2(fd, 1);
        execvp(av[0], av.data());
        _exit(127);
    }
    waitpid(pid, status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    BenchBigFile big;
    if (!BenchMakeBigFile(megabytes, big))
        return 1;
    std::string in = big.path, out1 = big.dir + "/reclist.txt", out2 = big.dir + "/yaz.txt";
    const unsigned long count = big.records;
    const unsigned long long bytes = big.bytes;
    int s1 = 0, s2 = 0;
    double t1 = Timed({RECLIST_BIN, in, "--o" + out1, "--c:utf8"}, big.dir + "/stdout.txt", &s1);
    double t2 = Timed({"yaz-marcdump", "-f", "MARC-8", "-t", "UTF-8", in}, out2, &s2);
    std::printf("\nsame file: %lu records, %.1f MB\n", count, bytes / 1e6);
    std::printf("reclist --c:utf8        : %.2f s, %.0f records/s, %.1f MB/s (exit %d)\n", t1, count / t1,
                bytes / 1e6 / t1, WIFEXITED(s1) ? WEXITSTATUS(s1) : -1);
    std::printf("yaz-marcdump MARC-8>UTF-8: %.2f s, %.0f records/s, %.1f MB/s (exit %d)\n", t2, count / t2,
                bytes / 1e6 / t2, WIFEXITED(s2) ? WEXITSTATUS(s2) : -1);
    return WIFEXITED(s1) && WEXITSTATUS(s1) == 0 ? 0 : 1;
}
