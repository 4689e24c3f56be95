// The record loop on worker threads against the loop on one thread: the
// same program run once held to one processor (where it works on one
// thread) and once free (where worker threads do the work) writes the same
// bytes to every stream and ends with the same code, whatever the file
// holds and wherever in it the run stops.
#include "reader_support.h"
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The processors this test may run on.
int UsableProcessors(cpu_set_t *set)
{
    if (sched_getaffinity(0, sizeof *set, set) != 0)
        return 0;
    return CPU_COUNT(set);
}

// Runs reclist held to the first `processors` processors that this test may
// use (a child takes its parent's processor set); 0: all of them.  With
// lseekCalls the run is traced and its lseek calls counted (-1: it cannot
// be traced here).
ProcessResult RunReclist(const std::vector<std::string> &args, int processors, long *lseekCalls = nullptr)
{
    std::vector<std::string> argv{RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    cpu_set_t all;
    UsableProcessors(&all);
    if (processors > 0) {
        cpu_set_t some;
        CPU_ZERO(&some);
        int n = 0;
        for (int c = 0; c < CPU_SETSIZE && n < processors; c++)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &some);
                n++;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    }
    ProcessResult r = lseekCalls ? RunProcessCountingCalls(argv, Latin2Terminal(), SYS_lseek, lseekCalls)
                                 : RunProcess(argv, Latin2Terminal());
    if (processors > 0) {
        EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    }
    return r;
}

// Standard output without the progress lines, which depend on the clock.
std::string WithoutProgress(const std::string &out)
{
    std::string kept;
    size_t p = 0;
    while (p < out.size()) {
        size_t e = out.find('\n', p);
        e = e == std::string::npos ? out.size() : e + 1;
        std::string line = out.substr(p, e - p);
        if (line.find('\r') == std::string::npos)
            kept += line;
        p = e;
    }
    return kept;
}

// A record the field parser refuses (base address not on a directory
// entry boundary).
std::string Unparseable()
{
    std::string r = IsoRecord().field("245", "10", {{'a', "Hibás"}}).bytes();
    r.replace(12, 5, "00038");
    return r;
}

// A book record whose texts vary with n: Hungarian letters in ISO-8859-2,
// in CP852 or in UTF-8, a long note now and then, findings of the check.
std::string Book(int n)
{
    IsoRecord r;
    r.control("001", std::to_string(1000 + n));
    r.control("008", "901231s1990    hu            000 0 hun d");
    r.field("020", "  ", {{'a', n % 7 == 0 ? "963-X" : "963 10 1234 5"}});
    const std::string title = n % 3 == 0 ? "Győr és Pécs" : n % 3 == 1 ? u8"Győr és Pécs" : "Gy\x8Br \x82s P\x82\x63s";
    r.field("245", "10", {{'a', title + " " + std::to_string(n)}, {'c', "Kovács Éva"}});
    r.field("260", "  ", {{'a', "Budapest :"}, {'b', "Móra,"}, {'c', "1990"}});
    if (n % 5 == 0)
        r.field("500", "  ", {{'a', std::string(300 + n % 900, 'x')}});
    r.field("700", n % 2 ? "1 " : "2 ", {{'a', "Szabó Ödön"}, {'4', "ill."}});
    return r.bytes();
}

struct Variant {
    const char *label;
    std::string bytes;
};

std::vector<Variant> Files()
{
    // Enough records for many batches of work, with irregular places.
    std::string plain, broken, udcStop;
    for (int n = 1; n <= 600; n++) {
        std::string rec = Book(n);
        plain += rec;
        if (n == 150 || n == 151 || n == 550)
            broken += Unparseable();
        else if (n == 300)
            broken += rec.substr(0, rec.size() - 1) + "\r\n\r\n"; // no terminator before the line break
        else
            broken += rec;
        if (n % 97 == 0)
            broken += "\r\n";
        if (n == 400) {
            IsoRecord udc("00000n0   2200000   4500"); // a UDC-table kind in a bibliographic leader
            udc.control("001", "1").field("080", "  ", {{'a', "894.511"}});
            udcStop += udc.bytes();
        } else {
            udcStop += rec;
        }
    }
    // Records longer than the window, and records that cannot be read,
    // among the others.
    std::string longAndDamaged;
    const size_t longSizes[] = {57343, 57345, 80000, 99999};
    for (int n = 1; n <= 300; n++) {
        longAndDamaged += Book(n);
        if (n % 70 == 35)
            longAndDamaged += IsoBookOfSize(longSizes[n / 70], std::to_string(2000 + n));
        if (n % 70 == 50) {
            std::string bad = Book(n);
            bad.replace(0, 5, n % 140 == 50 ? "00a12" : "00010");
            longAndDamaged += bad;
        }
    }
    return {
        {"plain", plain},
        {"irregular records", broken},
        {"stop at record 400", udcStop},
        {"truncated at the end", plain + Book(1).substr(0, 30)},
        {"no terminator at the end", plain + Book(601).substr(0, Book(601).size() - 1)},
        {"long and damaged records", longAndDamaged},
    };
}

// Each file is a test of its own, which CTest runs beside the others.
class ReclistPipelineFile : public ::testing::TestWithParam<size_t> {};

TEST_P(ReclistPipelineFile, SameBytesAsOneThread)
{
    cpu_set_t set;
    if (UsableProcessors(&set) < 2)
        GTEST_SKIP() << "one processor only: both runs would work on one thread";
    TempDir d;
    const std::string outFile = d.file("ki.txt");
    const Variant f = Files().at(GetParam());
    const std::vector<std::vector<std::string>> optionSets = {
        {"--c:utf8"},
        {"--c:852", "--kozp", "--l1"},
        {"--varnel"},
        {"--html", "--c:utf8"},
        {"--150-420"},
        {"--o" + outFile, "--c:utf8"},
        {"--varnel", "--o" + outFile},
    };
    const std::string in = d.write("in.iso", f.bytes);
    for (const auto &options : optionSets) {
        std::vector<std::string> args{in};
        args.insert(args.end(), options.begin(), options.end());
        std::string label = f.label;
        for (const std::string &o : options)
            label += " " + o.substr(0, o.find('/'));
        SCOPED_TRACE(label);
        ProcessResult one = RunReclist(args, 1);
        const std::string oneFile = ReadFileBytes(outFile);
        EXPECT_EQ(one.exitCode, 0);
        EXPECT_GT(one.out.size() + oneFile.size(), 10000u);
        // Two processors: one worker beside the main thread, which
        // works on batches too; all: as many workers as there are.
        for (int processors : {2, 0}) {
            SCOPED_TRACE(processors ? "two processors" : "all processors");
            ProcessResult many = RunReclist(args, processors);
            const std::string manyFile = ReadFileBytes(outFile);
            EXPECT_FALSE(HasSanitizerReport(many)) << many.err;
            EXPECT_EQ(many.exitCode, one.exitCode);
            EXPECT_EQ(many.err, one.err);
            EXPECT_TRUE(WithoutProgress(many.out) == WithoutProgress(one.out)) << "standard output differs";
            EXPECT_TRUE(manyFile == oneFile) << "output file differs";
        }
    }
}

// The names begin with ReclistPipeline, as the threaded loop's tests do.
INSTANTIATE_TEST_SUITE_P(ReclistPipeline, ReclistPipelineFile, ::testing::Range<size_t>(0, Files().size()));

// The totals and the place where the run ends are those of the records
// written: a stop, a failed read and the end of the range are met in order
// although the reading goes on ahead of the work.
TEST(ReclistPipeline, RunEndsWhereOneThreadEnds)
{
    cpu_set_t set;
    if (UsableProcessors(&set) < 2)
        GTEST_SKIP() << "one processor only: both runs would work on one thread";
    TempDir d;
    const std::vector<Variant> files = Files();
    const struct {
        size_t file;
        std::vector<std::string> options;
        std::string expect;
    } cases[] = {
        {0, {}, "\n\n  600 rekord beolvasva, "},
        {0, {"--10-20"}, "\n\n  20 rekord beolvasva, "},
        {2, {}, "#HM2-Hiba FD: ETO - nem ETO hiba (400. rekord)\n\n\n  400 rekord beolvasva, "},
        {2, {"--varnel"}, "#HM2-Hiba FD: ETO - nem ETO hiba (400. rekord)\n"},
        {3, {}, "#HM2-Hiba AB: csonka rekord a Hunmarc állomány végén\n\n\n  600 rekord beolvasva, "},
        {5, {}, "\n\n  308 rekord beolvasva, "},
        {5, {"--20-44"}, "\n\n  44 rekord beolvasva, "},
    };
    for (const auto &c : cases) {
        const std::string in = d.write("in.iso", files[c.file].bytes);
        std::vector<std::string> args{in};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(files[c.file].label + std::string(c.options.empty() ? "" : " " + c.options[0]));
        ProcessResult one = RunReclist(args, 1);
        ProcessResult many = RunReclist(args, 0);
        EXPECT_EQ(many.exitCode, 0);
        EXPECT_NE(many.out.find(c.expect), std::string::npos) << many.out.substr(many.out.size() - 300);
        EXPECT_TRUE(many.out == one.out) << "standard output differs";
    }
}

// The progress lines of standard output ("  N/L rekord/sor, P%" each
// ending in a carriage return).
std::vector<std::string> ProgressLines(const std::string &out)
{
    std::vector<std::string> lines;
    for (size_t p = out.find(" rekord/sor"); p != std::string::npos; p = out.find(" rekord/sor", p + 1)) {
        size_t start = out.find_last_of("\r\n", p);
        start = start == std::string::npos ? 0 : start + 1;
        const size_t end = out.find('\r', p);
        lines.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// A record of exactly `size` bytes.
std::string RecordOfSize(size_t size)
{
    auto build = [](size_t n) {
        return IsoRecord().control("001", "1").field("500", "  ", {{'a', std::string(n, 'x')}}).bytes();
    };
    return build(size - build(0).size());
}

TEST(ReclistPipeline, NoProgressLineAfterARefusedRecord)
{
    // Record 1 is refused by the field parser, record 2 is sound: the first
    // progress line, due at once, comes after record 2.
    TempDir d;
    const std::string in = d.write("in.iso", Unparseable() + Book(2));
    for (int processors : {1, 2, 0}) {
        SCOPED_TRACE(processors);
        ProcessResult r = RunReclist({in, "--o" + d.file("ki.txt")}, processors);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(ReadFileBytes(d.file("ki.txt")).find("*** 1. rekord\n"), std::string::npos);
        for (const std::string &line : ProgressLines(r.out))
            EXPECT_EQ(line.substr(0, 4), "  2/") << line; // none within the first second of the day
    }
}

TEST(ReclistPipeline, ProgressShowsTheInputReadForTheRecordWritten)
{
    // 300 records of 1000 bytes.  Record 1 is read with the first window
    // of 57344 bytes, so its line shows 19%; no record's line shows more
    // than one window beyond its own end, however far the reading went
    // ahead of the writing.
    const size_t recordSize = 1000, records = 300, size = recordSize * records;
    std::string file;
    for (size_t n = 0; n < records; n++)
        file += RecordOfSize(recordSize);
    ASSERT_EQ(file.size(), size);
    TempDir d;
    const std::string in = d.write("in.iso", file);
    for (int processors : {1, 2, 0}) {
        SCOPED_TRACE(processors);
        ProcessResult r = RunReclist({in, "--o" + d.file("ki.txt")}, processors);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        const std::vector<std::string> lines = ProgressLines(r.out);
        if (lines.empty())
            continue; // the clock stood within the first second of the day
        EXPECT_EQ(lines[0].substr(0, 4), "  1/") << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - 5), ", 19%") << lines[0];
        unsigned last = 0;
        for (const std::string &line : lines) {
            const unsigned long n = std::strtoul(line.c_str() + 2, nullptr, 10);
            const size_t comma = line.rfind(", ");
            ASSERT_NE(comma, std::string::npos) << line;
            const unsigned percent = static_cast<unsigned>(std::strtoul(line.c_str() + comma + 2, nullptr, 10));
            const size_t bound = std::min(size, n * recordSize + 57344);
            EXPECT_LE(percent, bound * 100 / size) << line;
            EXPECT_GE(percent, last) << line;
            last = percent;
        }
    }
}

TEST(ReclistPipeline, NoSystemCallPerRecordForTheProgressLine)
{
    // How far the input has been read is counted as it is read: a listing
    // to a file of 50 records asks the system for the input's position no
    // more often than a listing of one.
    TempDir d;
    std::string fifty;
    for (int n = 1; n <= 50; n++)
        fifty += Book(n);
    const std::string one = d.write("one.iso", Book(1));
    const std::string many = d.write("many.iso", fifty);
    for (int processors : {1, 2, 0}) {
        SCOPED_TRACE(processors);
        long calls[2] = {-1, -1};
        const std::string *inputs[2] = {&one, &many};
        for (int i = 0; i < 2; i++) {
            ProcessResult r = RunReclist({*inputs[i], "--o" + d.file("ki.txt")}, processors, &calls[i]);
            if (calls[i] < 0)
                GTEST_SKIP() << "a child cannot be traced here";
            EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
            EXPECT_EQ(r.exitCode, 0);
            const std::string list = ReadFileBytes(d.file("ki.txt"));
            EXPECT_NE(list.find(i == 0 ? "\n  1 rekord beolvasva" : "\n  50 rekord beolvasva"), std::string::npos)
                << list.substr(list.size() > 200 ? list.size() - 200 : 0);
        }
        EXPECT_EQ(calls[1], calls[0]);
    }
}

// A worker thread works on the record it was handed and never sees the
// reader's: the record the reader made current on its thread is not current
// on another thread, which has the record it holds and nothing else.
using ReclistPipelineReader = ReaderTest;

TEST_F(ReclistPipelineReader, AThreadSeesOnlyTheRecordItHolds)
{
    const std::string a = IsoRecord().control("001", "1").field("245", "10", {{'a', "Egy"}}).bytes();
    const std::string b = IsoRecord().control("001", "2").field("245", "10", {{'a', "Kett\xF5"}}).bytes();
    ASSERT_EQ(Load(a + b), 0);
    ASSERT_EQ(Current(), a);
    std::string held = b;
    const char *seen = "";
    int seenLength = -1;
    const char *heldSeen = nullptr;
    int heldLength = -1;
    std::thread worker([&] {
        seen = IsoRecordStart();
        seenLength = IsoRecordLength();
        HoldIsoRecord(&held[0], static_cast<int>(held.size()));
        heldSeen = IsoRecordStart();
        heldLength = IsoRecordLength();
        HoldIsoRecord(nullptr, 0);
    });
    worker.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(seenLength, 0);
    EXPECT_EQ(heldSeen, held.data());
    EXPECT_EQ(heldLength, static_cast<int>(b.size()));
    // The reading thread keeps its record and reads on.
    EXPECT_EQ(Current(), a);
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Current(), b);
    EXPECT_EQ(Read(), 341);
}

} // namespace
