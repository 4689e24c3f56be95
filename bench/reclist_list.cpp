// Listing speed of reclist: builds a record file of at least 100 MB from the
// records of the shared data files in a temporary directory, lists it with
// the built reclist into a file, and prints records per second, MB/s and the
// peak resident set size.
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
    BenchRun run = BenchRunProgram(args, big.dir + "/stdout.txt");
    double s = run.seconds;

    std::string listing = BenchReadAll(out);
    std::string mark = " rekord beolvasva";
    size_t p = listing.rfind(mark);
    std::printf("\nreclist: %lu records, %.1f MB in %.2f s (exit %d, totals:%s)\n", count, bytes / 1e6, s,
                run.exitCode,
                p == std::string::npos ? " missing" : listing.substr(listing.rfind("  ", p) + 1, p - listing.rfind("  ", p) - 1).c_str());
    std::printf("reclist: %.0f records/s, %.1f MB/s, peak RSS %ld KB\n", count / s, bytes / 1e6 / s, run.maxRssKb);

    return run.exitCode == 0 ? 0 : 1;
}
