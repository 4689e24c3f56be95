// Listing speed of reclist beside yaz-marcdump on the same record file, in
// one run: builds a file of at least 100 MB from the records of the shared
// data files, lists it with reclist (UTF-8 output) and dumps it with
// yaz-marcdump (MARC-8 to UTF-8), each into a file, and prints records per
// second and MB/s for both.
// usage: bench_marcdump_compare [megabytes]
#include <dirent.h>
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

std::string ReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole, well-formed records of a file.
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
    if (megabytes < 100)
        megabytes = 100;
    std::string dir = std::string(ZX_SHARED_DATA) + "/marc21";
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
    std::string tmp = tmpl, in = tmp + "/big.iso", out1 = tmp + "/reclist.txt", out2 = tmp + "/yaz.txt";
    unsigned long count = 0;
    unsigned long long bytes = 0;
    {
        std::string block;
        for (const std::string &r : records)
            block += r;
        std::ofstream f(in, std::ios::binary);
        while (bytes < static_cast<unsigned long long>(megabytes) * 1000000ull) {
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
            bytes += block.size();
            count += records.size();
        }
    }
    int s1 = 0, s2 = 0;
    double t1 = Timed({RECLIST_BIN, in, "--o" + out1, "--c:utf8"}, tmp + "/stdout.txt", &s1);
    double t2 = Timed({"yaz-marcdump", "-f", "MARC-8", "-t", "UTF-8", in}, out2, &s2);
    std::printf("\nsame file: %lu records, %.1f MB\n", count, bytes / 1e6);
    std::printf("reclist --c:utf8        : %.2f s, %.0f records/s, %.1f MB/s (exit %d)\n", t1, count / t1,
                bytes / 1e6 / t1, WIFEXITED(s1) ? WEXITSTATUS(s1) : -1);
    std::printf("yaz-marcdump MARC-8>UTF-8: %.2f s, %.0f records/s, %.1f MB/s (exit %d)\n", t2, count / t2,
                bytes / 1e6 / t2, WIFEXITED(s2) ? WEXITSTATUS(s2) : -1);
    unlink(in.c_str());
    unlink(out1.c_str());
    unlink(out2.c_str());
    unlink((tmp + "/stdout.txt").c_str());
    rmdir(tmp.c_str());
    return WIFEXITED(s1) && WEXITSTATUS(s1) == 0 ? 0 : 1;
}
