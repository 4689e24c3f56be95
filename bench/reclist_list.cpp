// Listing speed of reclist: builds a record file of at least 100 MB from the
// records of the shared data files in a temporary directory, lists it with
// the built reclist into a file, and prints records per second and MB/s.
// usage: bench_reclist_list [megabytes] [reclist options...]
#include "bench_bigfile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    BenchBigFile big;
    if (!BenchMakeBigFile(megabytes, big))
        return 1;
    std::string in = big.path, out = big.dir + "/list.txt";
    const unsigned long count = big.records;
    const unsigned long long bytes = big.bytes;

    std::vector<std::string> args{RECLIST_BIN, in, "--o" + out};
    for (int i = 2; i < argc; i++)
        args.push_back(argv[i]);
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);

    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(av[0], av.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();

    std::string listing = BenchReadAll(out);
    std::string mark = " rekord beolvasva";
    size_t p = listing.rfind(mark);
    std::printf("\nreclist: %lu records, %.1f MB in %.2f s (exit %d, totals:%s)\n", count, bytes / 1e6, s,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                p == std::string::npos ? " missing" : listing.substr(listing.rfind("  ", p) + 1, p - listing.rfind("  ", p) - 1).c_str());
    std::printf("reclist: %.0f records/s, %.1f MB/s\n", count / s, bytes / 1e6 / s);

    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
