// Listing speed of reclist: builds a record file of at least 100 MB from the
// records of the shared data files in a temporary directory, lists it with
// the built reclist into a file, and prints records per second and MB/s.
// usage: bench_reclist_list [megabytes] [reclist options...]
#include <dirent.h>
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

namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole records of a file, as far as its length fields lead.
void CollectRecords(const std::string &b, std::vector<std::string> &out)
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

std::string DataDir()
{
    const char *env = std::getenv("ZX_SHARED_DATA");
    std::vector<std::string> dirs;
    if (env && *env)
        dirs.push_back(std::string(env) + "/marc21");
    dirs.push_back(std::string(ZX_SHARED_DATA) + "/marc21");
    for (const std::string &d : dirs) {
        struct stat st;
        if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return d;
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    if (megabytes < 100)
        megabytes = 100;
    std::string dir = DataDir();
    if (dir.empty()) {
        std::fprintf(stderr, "shared record files not found\n");
        return 1;
    }
    std::vector<std::string> records;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            CollectRecords(ReadAll(dir + "/" + e->d_name), records);
    if (d)
        closedir(d);
    if (records.empty()) {
        std::fprintf(stderr, "no records in %s\n", dir.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/zxbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string tmp = tmpl;
    std::string in = tmp + "/big.iso", out = tmp + "/list.txt";
    unsigned long count = 0;
    unsigned long long bytes = 0;
    {
        std::ofstream f(in, std::ios::binary);
        std::string block;
        unsigned long blockCount = 0;
        for (const std::string &r : records) {
            block += r;
            blockCount++;
        }
        const unsigned long long target = static_cast<unsigned long long>(megabytes) * 1000000ull;
        while (bytes < target) {
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
            bytes += block.size();
            count += blockCount;
        }
    }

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

    std::string listing = ReadAll(out);
    std::string mark = " rekord beolvasva";
    size_t p = listing.rfind(mark);
    std::printf("\nreclist: %lu records, %.1f MB in %.2f s (exit %d, totals:%s)\n", count, bytes / 1e6, s,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                p == std::string::npos ? " missing" : listing.substr(listing.rfind("  ", p) + 1, p - listing.rfind("  ", p) - 1).c_str());
    std::printf("reclist: %.0f records/s, %.1f MB/s\n", count / s, bytes / 1e6 / s);

    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(tmp.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
