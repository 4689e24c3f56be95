// Listing speed and memory of reclist beside yaz-marcdump on the same record
// file, in one run: builds a file of at least 100 MB from the records of the
// shared data files, then times `yaz-marcdump FILE > /dev/null` and reclist
// (listing and full check, UTF-8 output; the export line; messages of level
// 2 only) with standard output to /dev/null, and the listing into a file
// beside the record file (its progress line to /dev/null), best of three
// runs each, and prints each time as a ratio to yaz-marcdump's and
// reclist's peak resident set size.  The same is repeated on a file of four
// times the size, to show that the peak memory does not grow with the file.
// With RECLIST_BEFORE in the environment naming another reclist binary (an
// earlier build), that binary is measured beside the built one in the same
// run.  reclist works on the records with as many threads as there are
// processors (up to seven); the processors at hand are printed first, and
// the listing is also timed held to two processors (a small machine).
// Then files of 50 MB of junk (line breaks, letters, NULs, blanks) are
// listed, each time printed as a ratio to that of the letters; and files
// of 20 MB in which the reader searches for a record at every digit
// (random digits; a random mix of digits, separators, NUL, CR, LF and
// letters; directory-like digits: at every 12th place a base address that
// points at one field terminator, digits between, no record terminator),
// each time printed as a ratio to that of sound records of the same size.
// usage: bench_marcdump_compare [megabytes [files]]   (files 1: the first
// file only, for repeated runs)
#include "bench_bigfile.h"
#include "support/junkbytes.h"

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// BenchBestOf with the runs held to the first `processors` processors at
// hand (a child takes its parent's set); 0: all of them.
BenchRun BestOfOn(int processors, const std::vector<std::string> &args, const std::string &freshFile)
{
    cpu_set_t all;
    const bool hold = processors > 0 && sched_getaffinity(0, sizeof all, &all) == 0;
    if (hold) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < processors; c++)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &some);
                n++;
            }
        sched_setaffinity(0, sizeof some, &some);
    }
    BenchRun r = BenchBestOf(3, args, "/dev/null", freshFile);
    if (hold)
        sched_setaffinity(0, sizeof all, &all);
    return r;
}

bool Measure(long megabytes)
{
    BenchBigFile big;
    if (!BenchMakeBigFile(megabytes, big))
        return false;
    const std::string in = big.path;
    std::printf("\nsame file: %lu records, %.1f MB\n", big.records, big.bytes / 1e6);
    BenchRun yaz = BenchBestOf(3, {"yaz-marcdump", in}, "/dev/null");
    std::printf("  yaz-marcdump FILE > /dev/null      : %6.2f s, %8.0f records/s, peak RSS %6ld KB (exit %d)\n",
                yaz.seconds, big.records / yaz.seconds, yaz.maxRssKb, yaz.exitCode);
    struct Variant {
        const char *label;
        std::vector<std::string> options;
        int processors; // the run held to this many processors; 0: all
        std::string list; // the file the listing goes into, "" for none
    };
    const std::string list = big.dir + "/list.txt";
    const Variant variants[] = {
        {"reclist FILE --c:utf8      ", {"--c:utf8"}, 0, ""},
        {"reclist FILE --c:utf8 --l2 ", {"--c:utf8", "--l2"}, 0, ""},
        {"reclist FILE --varnel      ", {"--varnel"}, 0, ""},
        {"reclist FILE --c:utf8 (2 processors) ", {"--c:utf8"}, 2, ""},
        // The listing into a file, with its progress line on the console;
        // each run writes a new file.
        {"reclist FILE --c:utf8 --oLIST ", {"--c:utf8", "--o" + list}, 0, list},
    };
    bool ok = yaz.exitCode == 0;
    const char *before = std::getenv("RECLIST_BEFORE");
    for (const Variant &v : variants) {
        for (int b = (before && *before) ? 0 : 1; b < 2; b++) {
            std::vector<std::string> args{b == 0 ? before : RECLIST_BIN, in};
            args.insert(args.end(), v.options.begin(), v.options.end());
            BenchRun r = BestOfOn(v.processors, args, v.list);
            std::printf("  %s%s: %6.2f s, %8.0f records/s, peak RSS %6ld KB (exit %d), %.2f x yaz-marcdump\n",
                        v.label, b == 0 ? "(before)" : "        ", r.seconds, big.records / r.seconds,
                        r.maxRssKb, r.exitCode, r.seconds / yaz.seconds);
            ok = ok && r.exitCode == 0;
        }
    }
    return ok;
}

// reclist on the file, best of three runs (and the `before` binary first,
// where one is named), each printed with its ratio to the first file's
// time of the same binary (`base`, set by the first call); false where a
// run failed.
bool TimeJunkFile(const char *label, const std::string &path, const char *before, double base[2],
                  const char *baseName)
{
    for (int b = (before && *before) ? 0 : 1; b < 2; b++) {
        BenchRun r = BenchBestOf(3, {b == 0 ? before : RECLIST_BIN, path}, "/dev/null");
        if (base[b] == 0)
            base[b] = r.seconds;
        std::printf("  %s%s: %6.2f s, peak RSS %6ld KB (exit %d), %.2f x %s\n", label, b == 0 ? "(before)" : "        ",
                    r.seconds, r.maxRssKb, r.exitCode, base[b] > 0 ? r.seconds / base[b] : 0.0, baseName);
        if (r.exitCode != 0)
            return false;
    }
    return true;
}

// Bytes that are no records, as stray bytes between records or a file of
// junk: line breaks, which the reader counts as such, beside letters, NULs
// and blanks, `megabytes` of each, listed to /dev/null; each time is
// printed as a ratio to the letters' (the same reader loop without line
// breaks).
bool MeasureJunk(long megabytes)
{
    char dirName[] = "/tmp/reclist-junk-XXXXXX";
    if (!mkdtemp(dirName))
        return false;
    const std::string path = std::string(dirName) + "/junk.bin";
    const struct {
        const char *label;
        std::string unit;
    } kinds[] = {{"letters x ", "x"}, {"LF        ", "\n"}, {"CR LF     ", "\r\n"}, {"NUL       ", std::string(1, '\0')},
                 {"blanks    ", " "}};
    const char *before = std::getenv("RECLIST_BEFORE");
    std::printf("\njunk files: %ld MB each, reclist FILE > /dev/null\n", megabytes);
    double letters[2] = {0, 0};
    bool ok = true;
    for (const auto &k : kinds) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            break;
        std::string block;
        while (block.size() < (1u << 20))
            block += k.unit;
        block.resize(1u << 20);
        for (long i = 0; i < megabytes; i++)
            std::fwrite(block.data(), 1, block.size(), f);
        if (std::fclose(f) != 0)
            ok = false;
        if (ok)
            ok = TimeJunkFile(k.label, path, before, letters, "letters");
    }
    unlink(path.c_str());
    rmdir(dirName);
    return ok;
}

// Sound records of `megabytes` from the shared data, then the junk files
// of the same size, listed to /dev/null.
bool MeasureSearch(long megabytes)
{
    const std::vector<std::string> records = BenchSharedRecords();
    if (records.empty())
        return false;
    std::string sound;
    for (size_t i = 0; sound.size() < static_cast<size_t>(megabytes) * 1000000u; i++)
        sound += records[i % records.size()];
    char dirName[] = "/tmp/reclist-search-XXXXXX";
    if (!mkdtemp(dirName))
        return false;
    const std::string path = std::string(dirName) + "/in.bin";
    const struct {
        const char *label;
        bool junk;
        JunkKind kind;
    } kinds[] = {{"sound records     ", false, JunkKind::RandomDigits},
                 {"random digits     ", true, JunkKind::RandomDigits},
                 {"random mixed bytes", true, JunkKind::RandomMixed},
                 {"directory digits  ", true, JunkKind::DirectoryDigits}};
    const char *before = std::getenv("RECLIST_BEFORE");
    std::printf("\nsearch files: %.1f MB each, reclist FILE > /dev/null\n", sound.size() / 1e6);
    double soundTime[2] = {0, 0};
    bool ok = true;
    for (const auto &k : kinds) {
        const std::string bytes = k.junk ? JunkBytes(k.kind, sound.size()).substr(0, sound.size()) : sound;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            ok = false;
            if (f)
                std::fclose(f);
            break;
        }
        if (std::fclose(f) != 0) {
            ok = false;
            break;
        }
        if (ok)
            ok = TimeJunkFile(k.label, path, before, soundTime, "sound records");
    }
    unlink(path.c_str());
    rmdir(dirName);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        std::printf("processors at hand: %d\n", CPU_COUNT(&set));
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    if (megabytes < 100)
        megabytes = 100;
    const bool both = argc <= 2 || std::atol(argv[2]) != 1;
    bool ok = Measure(megabytes);
    ok = MeasureJunk(50) && ok;
    ok = MeasureSearch(20) && ok;
    if (both)
        ok = Measure(4 * megabytes) && ok;
    return ok ? 0 : 1;
}
