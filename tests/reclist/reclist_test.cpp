// The built reclist program run as a user runs it: usage text, the file
// failures, the totals, record ranges, irregular records and interruption.
#include "support/childrun.h"
#include "support/iso2709.h"
#include "support/junkbytes.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

ProcessResult Reclist(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Latin2Terminal());
}

const std::string kUsage =
    "\n"
    "  Használat: RECLIST in [--N][--N-M][--oOUT][--lH][--c:KOD][--kozp][--stat][--hstat][--kapcs]\n"
    "  in     - input file neve\n"
    "  --N       - N-edik rekordtól írja csak ki, pl: --23\n"
    "  --N-M     - N-ediktől az M-edik rekordig, pl: --34-56\n"
    "  --oOUT    - output file neve, pl: --oxx.txt (def: standard output)\n"
    "  --lH      - kiírandó hibák, pl: --l1 (0=minden, 1=hibák, 2=kritikusak) (def: 0)\n"
    "  --c:KOD   - kiíráshoz a kódkészlet, pl: --c:852 (cwi, iso2, utf8, 852)\n"
    "  --kozp    - a rekordban tárolt központozási jeleket kihagyja\n"
    "  --stat    - a kiírás végén összegzi a mező- és almező előfordulásokat\n"
    "  --hstat   - a kiírás végén összegzi a hibaüzenet előfordulásokat\n"
    "  --kapcs   - kiírja a kötet nélküli közösöket és a közös nélküli köteteket\n"
    "  --varnel  - kiírás a VARNEL-nek megfelelő formában\n"
    "  --hunmarc - vizsgálat nélkül minden rekord Hunmarc\n"
    "  --cimkes  - kiírás címkés formában\n"
    "  --html    - kiírás címkés formában + html\n"
    "\n\n";

std::string Header(const std::string &in, const std::string &out = "képernyő")
{
    return "  Feldolgozás: " + in + " ---> " + out + "\n\nRECLIST V1.73 - HUNMARC file kiíró\n";
}

std::string Totals(int records, int lines)
{
    return "\n\n  " + std::to_string(records) + " rekord beolvasva, " + std::to_string(lines) + " sor kiírva\n";
}

// The totals after the given record lines: "sor kiírva" counts the lines
// written for the records (listing, record numbers, messages and the empty
// line after them).
std::string TotalsAfter(int records, const std::string &recordLines)
{
    return Totals(records, static_cast<int>(std::count(recordLines.begin(), recordLines.end(), '\n')));
}

// A record the field parser refuses (base address not on a directory
// entry boundary): the loop then writes its number and its messages, so
// the output shows exactly which records were processed.
std::string Unparseable(const std::string &title = "Cím")
{
    std::string r = IsoRecord().field("245", "10", {{'a', title}}).bytes();
    r.replace(12, 5, "00038");
    return r;
}

// The same, padded to exactly `size` bytes.
std::string UnparseableSized(size_t size)
{
    IsoRecord probe;
    probe.raw("500", "");
    size_t empty = probe.bytes().size();
    std::string r = IsoRecord().raw("500", std::string(size - empty, 'x')).bytes();
    r.replace(12, 5, "00038");
    EXPECT_EQ(r.size(), size);
    return r;
}

std::string Processed(int n, const std::string &notes = "")
{
    return "*** " + std::to_string(n) + ". rekord\n" + notes + "#HM0-Info C4: rossz tételhosszak\n\n";
}

TEST(ReclistRun, UsageText)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"--0"}, {"--x"}, {"--foo"}, {"in.iso", "--0-5"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        ProcessResult r = Reclist(args);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kUsage);
    }
    // 15 lines between the leading empty line and the closing empty lines.
    EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 1 + 15 + 2);
}

TEST(ReclistRun, MissingInputFile)
{
    TempDir d;
    std::string name = d.file("nincs-ilyen-allomany-a-konyvtarban.iso");
    ProcessResult r = Reclist({name});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "#HM2-Hiba F2: input file: " + name.substr(0, 30) + "\n\n\n");
}

TEST(ReclistRun, UnwritableOutputFile)
{
    TempDir d;
    std::string in = d.write("in.iso", Unparseable());
    std::string out = d.file("nincs/ki.txt");
    ProcessResult r = Reclist({in, "--o" + out});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "#HM2-Hiba F3: output file: " + out.substr(0, 30) + "\n\n\n");
}

TEST(ReclistRun, OutputNamingTheInputIsRefusedUntouched)
{
    TempDir d;
    const std::string bytes = Unparseable() + Unparseable();
    std::string in = d.write("in.iso", bytes);
    ASSERT_EQ(link(in.c_str(), d.file("link.iso").c_str()), 0);
    const std::vector<std::string> names = {in, d.path() + "/./in.iso", d.file("link.iso")};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ProcessResult r = Reclist({in, "--o" + name});
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "#HM2-Hiba F3: output file: " + name.substr(0, 30) + "\n\n\n");
        EXPECT_EQ(ReadFileBytes(in), bytes);
    }
}

TEST(ReclistRun, EmptyInputFile)
{
    TempDir d;
    std::string in = d.write("ures.iso", "");
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header(in) + Totals(0, 0) + "\n\n");

    // To a file: the totals go there, the header lines stay on the console.
    std::string out = d.file("ki.txt");
    r = Reclist({in, "--o" + out, "--c:iso2"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header(in, out) + "\n\n");
    EXPECT_EQ(ReadFileBytes(out), "A kiírás kódkészlete: ISO2\n" + Totals(0, 0));
}

TEST(ReclistRun, RecordRanges)
{
    TempDir d;
    std::string file;
    for (int i = 0; i < 60; i++)
        file += Unparseable();
    std::string in = d.write("in.iso", file);

    struct Case {
        const char *range;
        int first, last, counted;
    };
    const Case cases[] = {
        {"--2-3", 2, 3, 3},
        {"--50-10", 50, 50, 50},
        {"--1-3", 1, 3, 3},
        {"--58", 58, 60, 60},
        {"--59-100", 59, 60, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        ProcessResult r = Reclist({in, c.range});
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        std::string records;
        for (int n = c.first; n <= c.last; n++)
            records += Processed(n);
        std::string expected = Header(in) + records + TotalsAfter(c.counted, records) + "\n\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(ReclistRun, RecordAfterTheRangeIsReadButNotCounted)
{
    // The 4th record is cut short by the end of the file: its read ends the
    // run with the AB line, so it was read; the totals still say 3.
    TempDir d;
    std::string in = d.write("in.iso", Unparseable() + Unparseable() + Unparseable() + Unparseable().substr(0, 30));
    ProcessResult r = Reclist({in, "--1-3"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string records = Processed(1) + Processed(2) + Processed(3);
    EXPECT_EQ(r.out, Header(in) + records + "#HM2-Hiba AB: csonka rekord a Hunmarc állomány végén\n" +
                         TotalsAfter(3, records) + "\n\n");
}

TEST(ReclistRun, LineBreaksBetweenRecords)
{
    TempDir d;
    std::string in = d.write("in.iso", Unparseable() + "\r\n" + Unparseable() + "\n" + Unparseable());
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    const std::string lf = "#HM1-Hiba C0: soremelés a rekord végén\n";
    const std::string records = Processed(1, lf + lf) + Processed(2, lf) + Processed(3);
    EXPECT_EQ(r.out, Header(in) + records + TotalsAfter(3, records) + "\n\n");
}

TEST(ReclistRun, OverDeclaredRecordLength)
{
    TempDir d;
    std::string first = UnparseableSized(900);
    first.replace(0, 5, "01000");
    std::string in = d.write("in.iso", first + UnparseableSized(300));
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    const std::string records =
        Processed(1, "#HM1-Hiba BE: a rekordhossz által kijelölt helyen nincs rekordhatárjel\n"
                     "#HM1-Hiba BB: a tényleges rekordhossz (900) eltér a névlegestől (1000)\n") +
        Processed(2);
    EXPECT_EQ(r.out, Header(in) + records + TotalsAfter(2, records) + "\n\n");
}

TEST(ReclistRun, DamagedRecordIsNamedAndTheRunGoesOn)
{
    // A record that cannot be read is written with its number and the
    // messages of its reading; the run goes on behind its terminator.  A
    // length of 99999 beyond the record's end is repaired, and the record
    // is worked on like any other.
    const std::string bd = "#HM1-Hiba BD: a hosszleíró csak szám lehet (999 hívójel)\n";
    const std::string c3 = "#HM0-Info C3: a hosszleíró nem lehet 0 (999 hívójel)\n";
    const std::string be = "#HM1-Hiba BE: a rekordhossz által kijelölt helyen nincs rekordhatárjel\n";
    const std::string size = std::to_string(Unparseable().size());
    struct Case {
        const char *length;
        std::string second;
    };
    const Case cases[] = {
        {"00a12", "*** 2. rekord\n" + bd + c3 + "#HM2-Hiba C1: túl nagy vagy túl kicsi rekord (0 byte)\n\n"},
        {"00010", "*** 2. rekord\n#HM2-Hiba C1: túl nagy vagy túl kicsi rekord (10 byte)\n\n"},
        {"99999", Processed(2, "#HM0-Info C2: nagy rekord (99999 byte) - Pradnik kihagyná\n" + be +
                                   "#HM1-Hiba BB: a tényleges rekordhossz (" + size +
                                   ") eltér a névlegestől (99999)\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        TempDir d;
        std::string bad = Unparseable();
        bad.replace(0, 5, c.length);
        std::string in = d.write("in.iso", Unparseable() + bad + Unparseable());
        ProcessResult r = Reclist({in});
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        const std::string records = Processed(1) + c.second + Processed(3);
        EXPECT_EQ(r.out, Header(in) + records + TotalsAfter(3, records) + "\n\n");
    }

    // No terminator within twice the declared length: the record behind it
    // is passed over too, up to its terminator.  In export output only the
    // number goes to the console.
    TempDir d;
    std::string lost = Unparseable();
    lost.back() = 'x';
    std::string in = d.write("in.iso", Unparseable() + lost + UnparseableSized(400) + Unparseable());
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    const std::string records =
        Processed(1) + "*** 2. rekord\n" + be + "#HM1-Hiba BF: egyáltalán nincs rekordhatárjel\n\n" + Processed(3);
    EXPECT_EQ(r.out, Header(in) + records + TotalsAfter(3, records) + "\n\n");
    r = Reclist({in, "--varnel"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header(in) + "*** 1. rekord\n*** 2. rekord\n*** 3. rekord\n\n\n");
}

// The texts of the 500 notes of a record built by IsoBookOfSize, in order.
std::vector<std::string> NotesOf(const std::string &record)
{
    std::vector<std::string> notes;
    const size_t base = static_cast<size_t>(std::stoul(record.substr(12, 5)));
    size_t p = base;
    while (p < record.size()) {
        const size_t end = record.find('\x1E', p);
        if (end == std::string::npos)
            break;
        const std::string body = record.substr(p, end - p);
        if (body.compare(0, 4, "  \x1F" "a") == 0)
            notes.push_back(body.substr(4));
        p = end + 1;
    }
    return notes;
}

// Positions of the texts in the output, each behind the one before;
// npos for a text not found there.
std::vector<size_t> InOrder(const std::string &out, const std::vector<std::string> &texts)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string &t : texts) {
        const size_t p = out.find(t, from);
        at.push_back(p);
        if (p != std::string::npos)
            from = p + t.size();
    }
    return at;
}

TEST(ReclistRun, LongRecordsAreListedInEveryOutputForm)
{
    // A record just under the 57344-byte window, one just over it and one of
    // 99999 bytes, the longest that a length field can give, each between
    // short records: every record is read and written, in every form.
    const size_t sizes[] = {57343, 57345, 99999};
    std::vector<std::string> ids, titles, records;
    std::string file;
    size_t noteCount = 0;
    for (int n = 1; n <= 7; n++) {
        const std::string id = std::to_string(n);
        std::string r;
        if (n % 2) {
            r = IsoRecord().control("001", id).field("245", "10", {{'a', "Kis rekord " + id}}).bytes();
            titles.push_back("Kis rekord " + id);
        } else {
            r = IsoBookOfSize(sizes[n / 2 - 1], id);
            ASSERT_EQ(r.size(), sizes[n / 2 - 1]);
            titles.push_back("Hosszú rekord " + id);
            noteCount += NotesOf(r).size();
        }
        ids.push_back(id);
        records.push_back(r);
        file += r;
    }
    TempDir d;
    const std::string in = d.write("hosszu.iso", file);
    const std::string totals = "\n\n  7 rekord beolvasva, ";
    const size_t npos = std::string::npos;

    // The listing: every record with every note, the long ones noted as
    // such, and the totals.
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expected;
    for (size_t i = 0; i < records.size(); i++) {
        expected.push_back(" 001 '" + ids[i] + "'\n");
        expected.push_back("   $a " + titles[i] + "\n");
        for (const std::string &note : NotesOf(records[i]))
            expected.push_back(" 500 '  '\n   $a " + note + "\n");
        if (i % 2)
            expected.push_back("#HM0-Info C2: nagy rekord (" + std::to_string(records[i].size()) +
                               " byte) - Pradnik kihagyná\n");
    }
    expected.push_back(totals);
    std::vector<size_t> at = InOrder(r.out, expected);
    for (size_t i = 0; i < at.size(); i++)
        EXPECT_NE(at[i], npos) << expected[i].substr(0, 60);
    EXPECT_EQ(r.out.find("*** "), npos);
    EXPECT_EQ(r.out.find("#HM2-Hiba A"), npos);

    // The statistics count 7 records and every note.
    r = Reclist({in, "--stat"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\n 001       7\n"), npos);
    const size_t row = r.out.rfind("\n 500 ");
    ASSERT_NE(row, npos) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(std::strtoul(r.out.c_str() + row + 5, nullptr, 10), noteCount);
    EXPECT_NE(r.out.find(totals), npos);

    // One export line per record.
    r = Reclist({in, "--varnel"});
    EXPECT_EQ(r.exitCode, 0);
    expected.clear();
    for (const std::string &t : titles)
        expected.push_back("\n|||||||" + t + "|");
    at = InOrder(r.out, expected);
    for (size_t i = 0; i < at.size(); i++)
        EXPECT_NE(at[i], npos) << expected[i];
    const std::string banner = "kiíró\n";
    EXPECT_EQ(std::count(r.out.begin() + static_cast<long>(r.out.find(banner) + banner.size()), r.out.end(), '\n'),
              7 + 2);

    // One card per record, the long ones with the text of their first note
    // (a card shows a note's first occurrence).
    for (const char *form : {"--cimkes", "--html"}) {
        SCOPED_TRACE(form);
        r = Reclist({in, form});
        EXPECT_EQ(r.exitCode, 0);
        const bool html = std::string(form) == "--html";
        expected.clear();
        for (size_t i = 0; i < records.size(); i++) {
            expected.push_back(html ? "<b>idno: </b>" + ids[i] + "<br><b>Cím: </b>" + titles[i]
                                    : "idno: " + ids[i] + "\nCím: " + titles[i] + "\n");
            if (i % 2)
                expected.push_back((html ? "<br><b>Megj.: </b>" : "Megj.: ") + NotesOf(records[i]).front() + "\n");
        }
        at = InOrder(r.out, expected);
        for (size_t i = 0; i < at.size(); i++)
            EXPECT_NE(at[i], npos) << expected[i].substr(0, 60);
        EXPECT_EQ(r.out.find("*** "), npos);
    }
}

// A record file is a regular file or a stream (a pipe, a FIFO).  A
// directory, a device or a terminal is refused as a missing file is, with
// F2 and exit code 2; a FIFO with a record in it is listed.
TEST(ReclistRun, InputThatIsNoRecordFileIsRefused)
{
    const std::string record = Unparseable();
    const std::string listed = Processed(1);
    ProcessOptions options = Latin2Terminal();
    options.timeoutSeconds = 60;
    TempDir d;
    const std::string path = d.file("in.iso");
    for (const SpecialFileKind &k : SpecialFileKinds()) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(k.make(path, d.path()));
        const bool fifo = std::string(k.what).find("FIFO") != std::string::npos;
        // The FIFO's writer opens it once reclist waits in its open.
        std::thread writer;
        if (fifo)
            writer = std::thread([&path, &record] {
                int fd = -1;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
                    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd < 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (fd >= 0) {
                    fcntl(fd, F_SETFL, 0);
                    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
                        std::perror("write");
                    close(fd);
                }
            });
        ProcessResult r = RunProcess({RECLIST_BIN, path}, options);
        if (writer.joinable())
            writer.join();
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        if (fifo) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, Header(path) + listed + TotalsAfter(1, listed) + "\n\n");
        } else {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out, "#HM2-Hiba F2: input file: " + path.substr(0, 30) + "\n\n\n");
        }
        RemoveSpecialFile(path);
    }

    // A pipe as standard input, and a regular file.
    options.input = record;
    ProcessResult r = RunProcess({RECLIST_BIN, "/dev/stdin"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header("/dev/stdin") + listed + TotalsAfter(1, listed) + "\n\n");
    d.write("in.iso", record);
    r = RunProcess({RECLIST_BIN, path}, Latin2Terminal());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header(path) + listed + TotalsAfter(1, listed) + "\n\n");
}

TEST(ReclistRun, NoRecordTerminator)
{
    TempDir d;
    std::string bad = Unparseable();
    bad.back() = 'x';
    std::string in = d.write("in.iso", Unparseable() + bad);
    ProcessResult r = Reclist({in});
    EXPECT_EQ(r.exitCode, 0);
    // The line names the record that could not be read: the second.
    EXPECT_EQ(r.out, Header(in) + Processed(1) + "#HM2-Hiba A0: nincs rekordvégjel, 2. rekord\n" +
                         TotalsAfter(1, Processed(1)) + "\n\n");
}

// Records whose fields lie outside the record, whatever the directory says:
// the run survives them all.
TEST(ReclistRun, DirectoryPointingOutsideTheRecord)
{
    TempDir d;
    std::string file;
    const std::pair<size_t, const char *> patches[] = {
        {31, "99999"}, {27, "9999"}, {12, "99997"}, {24, "\x1E\x1E\x1E"}, {39, "0002"}, {43, "00000"}};
    for (const auto &p : patches) {
        std::string r = IsoRecord().field("245", "10", {{'a', "Cím"}}).field("650", " 4", {{'a', "T"}}).bytes();
        r.replace(p.first, std::strlen(p.second), p.second);
        file += r;
    }
    std::string in = d.write("in.iso", file);
    ProcessResult r = Reclist({in, "--stat", "--hstat"});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(Totals(6, 0).substr(0, 20)), std::string::npos) << r.out;
}

TEST(ReclistRun, ProgressLineWithoutSizeOnAPipe)
{
    // Read from a pipe the input has no size: the progress line leaves the
    // percentage out instead of dividing by zero.
    TempDir d;
    std::string out = d.file("ki.txt");
    ProcessOptions o = Latin2Terminal();
    IsoRecord book;
    book.control("001", "2").field("245", "10", {{'a', "Cím"}});
    std::string in = d.write("in.iso", book.bytes() + Unparseable());
    ProcessResult r =
        RunProcess({"/bin/sh", "-c", "cat \"$1\" | \"$2\" /dev/stdin \"--o$3\"", "sh", in, RECLIST_BIN, out}, o);
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::string list = ReadFileBytes(out);
    EXPECT_NE(list.find(Processed(2)), std::string::npos) << list;
    EXPECT_NE(list.find("\n\n  2 rekord beolvasva"), std::string::npos) << list;
    size_t p = r.out.find(" rekord/sor");
    if (p != std::string::npos) { // not within the first second of the day
        EXPECT_EQ(r.out.substr(p, 12), " rekord/sor\r") << r.out;
    }
    EXPECT_EQ(r.out.find('%'), std::string::npos) << r.out;
}

// Spawns reclist with the given arguments, its standard output into a file.
pid_t Spawn(const std::vector<std::string> &args, const std::string &stdoutFile)
{
    std::vector<std::string> all{RECLIST_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, RECLIST_BIN, &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// True once the process sleeps in a read of an empty pipe.
bool BlockedOnEmptyPipe(pid_t pid, int writeFd)
{
    int pending = -1;
    if (ioctl(writeFd, FIONREAD, &pending) != 0 || pending != 0)
        return false;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    size_t paren = all.rfind(')');
    if (paren == std::string::npos || paren + 2 >= all.size() || all[paren + 2] != 'S')
        return false;
    std::ifstream wc("/proc/" + std::to_string(pid) + "/wchan");
    std::string wchan;
    wc >> wchan;
    return wchan == "0" || wchan.empty() || wchan.find("pipe") != std::string::npos;
}

// Opens for blocking writes the FIFO that a spawned run reads, once the run
// has opened it: the descriptor, or -1 at the deadline.
int OpenFifoWriter(const std::string &fifo, std::chrono::steady_clock::time_point deadline)
{
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, 0);
    return fd;
}

// Waits until the run sleeps in a read of the FIFO, all written to it
// taken: true then, false at the deadline.
bool WaitUntilBlocked(pid_t pid, int writeFd, std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (BlockedOnEmptyPipe(pid, writeFd))
            return true;
    }
    return false;
}

TEST(ReclistRun, InterruptEndsTheRunBetweenRecords)
{
    // The input is a FIFO this test writes: one window of eight records,
    // of which the eighth ends on the window's last byte, so reclist reads
    // again before it takes the eighth.  Once it sleeps in that read, seven
    // records are done; the interrupt comes then, and the eighth record,
    // complete after the read, is neither counted nor listed.
    TempDir d;
    std::string fifo = d.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const size_t recSize = 57344 / 8;
    std::string window, rest;
    for (int i = 0; i < 8; i++)
        window += UnparseableSized(recSize);
    for (int i = 0; i < 2; i++)
        rest += UnparseableSized(recSize);

    signal(SIGPIPE, SIG_IGN);
    setenv("LC_ALL", "C", 1);
    setenv("LC_CTYPE", "C", 1);
    setenv("LANG", "C", 1);
    std::string out = d.file("ki.txt");
    pid_t pid = Spawn({fifo, "--o" + out}, d.file("stdout.txt"));
    ASSERT_GT(pid, 0);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = OpenFifoWriter(fifo, deadline);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, window.data(), window.size()), static_cast<ssize_t>(window.size()));
    ASSERT_TRUE(WaitUntilBlocked(pid, fd, deadline));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string expected;
    for (int n = 1; n <= 7; n++)
        expected += Processed(n);
    EXPECT_EQ(ReadFileBytes(out), expected + TotalsAfter(7, expected));
    std::string console = ReadFileBytes(d.file("stdout.txt"));
    EXPECT_NE(console.find("\nKonvertálás félbeszakítva!\n\n\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("AddressSanitizer"), std::string::npos);
}

// An interrupt while the program passes a run of line breaks (in front of
// the first record, behind a record, behind a damaged record), or searches
// bytes that are no records for the next record, ends the run at its next
// read, with the totals and the interrupt's line: the input, a FIFO fed
// with such bytes for as long as it is read, is not read on.
TEST(ReclistRun, InterruptEndsARunOfLineBreaks)
{
    std::string damaged = UnparseableSized(300);
    damaged.replace(0, 5, "00a12");
    const std::string lineBreaks(65536, '\n');
    const struct {
        const char *name;
        std::string front;
        std::string block; // written again and again
        int records;       // in the totals
    } cases[] = {
        {"InFront", "", lineBreaks, 0},
        {"BehindARecord", UnparseableSized(300), lineBreaks, 0},
        {"BehindADamagedRecord", damaged, lineBreaks, 0},
        {"RandomDigits", "", JunkBytes(JunkKind::RandomDigits, 65536), 0},
        {"RandomMixedBytes", "", JunkBytes(JunkKind::RandomMixed, 65536), -1},
        {"DirectoryDigits", "", JunkBytes(JunkKind::DirectoryDigits, 65536), 0},
        {"SevensBehindARecord", UnparseableSized(300), JunkBytes(JunkKind::Sevens, 65536), 1},
    };
    signal(SIGPIPE, SIG_IGN);
    setenv("LC_ALL", "C", 1);
    setenv("LC_CTYPE", "C", 1);
    setenv("LANG", "C", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::string fifo = d.file("in.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string out = d.file("ki.txt");
        pid_t pid = Spawn({fifo, "--o" + out}, d.file("stdout.txt"));
        ASSERT_GT(pid, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = OpenFifoWriter(fifo, deadline);
        ASSERT_GE(fd, 0);
        const std::string first = c.front + c.block;
        ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        ASSERT_TRUE(WaitUntilBlocked(pid, fd, deadline));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        // Up to 1024 blocks more (64 MB and more); the program ends long
        // before.
        int written = 0;
        while (written < 1024 && write(fd, c.block.data(), c.block.size()) == static_cast<ssize_t>(c.block.size()))
            written++;
        EXPECT_LT(written, 1024);
        close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string listing = ReadFileBytes(out);
        // Random bytes with record terminators among them are records that
        // cannot be read, as many as were passed before the interrupt.
        const std::string totals =
            c.records < 0 ? " rekord beolvasva, " : "\n\n  " + std::to_string(c.records) + " rekord beolvasva, ";
        EXPECT_NE(listing.find(totals), std::string::npos) << listing.substr(listing.size() > 2000 ? listing.size() - 2000 : 0);
        if (c.records == 0) {
            EXPECT_NE(listing.find("\n\n  0 rekord beolvasva, 0 sor kiírva\n"), std::string::npos);
        }
        const std::string console = ReadFileBytes(d.file("stdout.txt"));
        EXPECT_NE(console.find("\nKonvertálás félbeszakítva!\n\n\n"), std::string::npos) << console;
        EXPECT_EQ(console.find("Sanitizer"), std::string::npos) << console;
    }
}

// A caller that closed standard descriptors: the input and the listing do
// not take their numbers, so the listing file holds the listing alone,
// byte for byte that of a run with every descriptor open, and the run ends
// as that one does.
TEST(ReclistRun, ClosedStandardDescriptorsLeaveTheListingAlone)
{
    TempDir d;
    // Records that are listed (each one flushes the console's progress
    // line) around one that cannot be read.
    auto book = [](const char *id) {
        return IsoRecord().control("001", id).field("245", "10", {{'a', std::string("Cim ") + id}}).bytes();
    };
    std::string damaged = book("2");
    damaged.replace(0, 5, "00a12");
    const std::string in = d.write("in.iso", book("1") + damaged + book("3"));
    const std::string list = d.file("list.txt");
    ProcessResult normal = Reclist({in, "--o" + list});
    ASSERT_EQ(normal.exitCode, 0);
    const std::string expected = ReadFileBytes(list);
    ASSERT_NE(expected.find(" rekord beolvasva"), std::string::npos);
    for (const char *closed : {"<&- >&- 2>&-", "<&-", ">&-", "2>&-", ">&- 2>&-", "<&- >&-"}) {
        SCOPED_TRACE(closed);
        std::remove(list.c_str());
        // The shell's own standard output stays open for the exit code.
        ProcessResult r = RunProcess({"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" " + std::string(closed) + "; echo \"exit $?\"",
                                      RECLIST_BIN, in, "--o" + list},
                                     Latin2Terminal());
        EXPECT_EQ(r.exitCode, 0);
        // The program's lines went to /dev/null or to the streams left open.
        const std::string exitLine = "exit 0\n";
        ASSERT_GE(r.out.size(), exitLine.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - exitLine.size()), exitLine) << r.out;
        EXPECT_EQ(ReadFileBytes(list), expected);
    }
}

// True once the process sleeps in a write to a full pipe.
bool BlockedOnFullPipe(pid_t pid, int readFd, int capacity)
{
    int pending = -1;
    if (ioctl(readFd, FIONREAD, &pending) != 0 || pending < capacity)
        return false;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    size_t paren = all.rfind(')');
    return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'S';
}

// A book record of exactly `size` bytes (its 500 $a pads it).
std::string BookSized(size_t size)
{
    auto build = [](size_t n) {
        return IsoRecord().control("001", "1").field("500", "  ", {{'a', std::string(n, 'x')}}).bytes();
    };
    std::string r = build(size - build(0).size());
    EXPECT_EQ(r.size(), size);
    return r;
}

TEST(ReclistRun, InterruptsWhileTheOutputIsClosedDoNotEndTheRun)
{
    // One press of the interrupt key ends the record loop (the input is a
    // FIFO, as above); four more come while the output is being closed: the
    // output is a FIFO of one page that this test does not read until
    // reclist sleeps in the write of its stream buffer.  The run still ends
    // on its own, with the whole output and the notice.
    TempDir d;
    const std::string inFifo = d.file("in.fifo"), outFifo = d.file("ki.fifo");
    ASSERT_EQ(mkfifo(inFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(outFifo.c_str(), 0600), 0);
    const size_t recSize = 57344 / 8;
    std::string window, rest;
    for (int i = 0; i < 8; i++)
        window += BookSized(recSize);
    rest = BookSized(recSize);

    signal(SIGPIPE, SIG_IGN);
    setenv("LC_ALL", "C", 1);
    setenv("LC_CTYPE", "C", 1);
    setenv("LANG", "C", 1);
    const int outFd = open(outFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(outFd, 0);
    const int capacity = fcntl(outFd, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    pid_t pid = Spawn({inFifo, "--o" + outFifo}, d.file("stdout.txt"));
    ASSERT_GT(pid, 0);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int inFd = OpenFifoWriter(inFifo, deadline);
    ASSERT_GE(inFd, 0);
    ASSERT_EQ(write(inFd, window.data(), window.size()), static_cast<ssize_t>(window.size()));
    ASSERT_TRUE(WaitUntilBlocked(pid, inFd, deadline));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ASSERT_EQ(write(inFd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(inFd);

    // The listing of seven records fits the output's stream buffer: it is
    // written when the output is closed, one page at a time.
    bool blocked = false;
    while (!blocked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        blocked = BlockedOnFullPipe(pid, outFd, capacity);
    }
    ASSERT_TRUE(blocked);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(kill(pid, SIGINT), 0);
    fcntl(outFd, F_SETFL, 0);
    std::string listing;
    char buf[4096];
    for (ssize_t n; (n = read(outFd, buf, sizeof buf)) > 0;)
        listing.append(buf, static_cast<size_t>(n));
    close(outFd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(listing.size(), static_cast<size_t>(capacity));
    EXPECT_LT(listing.size(), 60000u);
    EXPECT_NE(listing.find("\n\n  7 rekord beolvasva, "), std::string::npos) << listing.substr(listing.size() > 300 ? listing.size() - 300 : 0);
    const std::string console = ReadFileBytes(d.file("stdout.txt"));
    EXPECT_NE(console.find("\nKonvertálás félbeszakítva!\n\n\n"), std::string::npos) << console;
}

} // namespace

namespace {

TEST(ReclistRun, CodeSetLine)
{
    TempDir d;
    std::string in = d.write("ures.iso", "");
    struct Case {
        const char *option;
        std::string line; // the first line of the output file
    };
    const Case cases[] = {
        {"--c:iso2", "A kiírás kódkészlete: ISO2\n"},
        {"--c:UTF8", u8"A kiírás kódkészlete: UTF8\n"},
        {"--c:852", "A ki\xA1r\xA0s k\xA2" "dk\x82szlete: 852\n"},
        {"--c:cwi", "A ki\xA1r\xA0s k\xA2" "dk\x82szlete: CWI\n"},
        // No letter conversion exists for ANSEL: program texts are folded.
        {"--c:ansel", "A kiiras kodkeszlete: Ansel\n"},
        // An unknown value keeps the terminal's code set and still asks for the line.
        {"--c:xyz", "A kiírás kódkészlete: ISO2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        std::string out = d.file("ki.txt");
        ProcessResult r = Reclist({in, "--o" + out, c.option});
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        std::string text = ReadFileBytes(out);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.line);
    }
}

TEST(ReclistRun, LastFileNameIsTheInput)
{
    TempDir d;
    std::string a = d.write("a.iso", Unparseable());
    std::string b = d.write("b.iso", Unparseable() + Unparseable());
    ProcessResult r = Reclist({a, b});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Header(b) + Processed(1) + Processed(2) + TotalsAfter(2, Processed(1) + Processed(2)) + "\n\n");
    // "/c:utf8" is also a file name for the record loop (and sets the code set).
    r = Reclist({a, "/c:utf8"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "#HM2-Hiba F2: input file: /c:utf8\n\n\n");
}

TEST(ReclistRun, UdcLeaderAndRecordKindMustAgree)
{
    TempDir d;
    IsoRecord udcKind("00000n0   2200000   4500"); // leader/6 '0': a UDC-table record
    udcKind.control("001", "1").field("080", "  ", {{'a', "894.511"}});
    IsoRecord book;
    book.control("001", "2").field("245", "10", {{'a', "Cím"}});
    std::string in = d.write("in.iso", book.bytes() + udcKind.bytes() + book.bytes());
    ProcessResult r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("#HM2-Hiba FD: ETO - nem ETO hiba (2. rekord)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n  2 rekord beolvasva"), std::string::npos) << r.out;

    // A deleted record (unknown kind) with the UDC form of the leader does
    // not end the run; it is handled as a record of unknown kind.
    IsoRecord deleted("00000dam  0000000   4500");
    deleted.control("001", "3").field("245", "10", {{'a', "Törölt"}});
    in = d.write("in2.iso", deleted.bytes() + book.bytes());
    r = Reclist({in});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("FD:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n  2 rekord beolvasva"), std::string::npos) << r.out;
}

TEST(ReclistRun, TaggedCardModeHasNoHeaderAndNoTotals)
{
    TempDir d;
    IsoRecord book;
    book.control("001", "2").field("245", "10", {{'a', "Cím"}});
    std::string in = d.write("in.iso", book.bytes() + Unparseable());
    std::string out = d.file("ki.txt");
    ProcessResult r = Reclist({in, "--o" + out, "--cimkes", "--c:iso2"});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::string file = ReadFileBytes(out);
    EXPECT_EQ(file.find("kódkészlete"), std::string::npos) << file;
    EXPECT_EQ(file.find("rekord beolvasva"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("Feldolgozás"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("RECLIST V1.73"), std::string::npos) << r.out;
    // The unparseable record's number goes to the console, its messages nowhere.
    EXPECT_NE(r.out.find("*** 2. rekord\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("C4:"), std::string::npos) << r.out;
    EXPECT_EQ(file.find("C4:"), std::string::npos) << file;
}

TEST(ReclistRun, ProgressLineToAFile)
{
    // The first record's progress line is due at once (the last one is
    // at tick 0); it shows the percentage of the input read, and with
    // "--teszt" the free memory.
    TempDir d;
    IsoRecord book;
    book.control("001", "2").field("245", "10", {{'a', "Cím"}});
    std::string in = d.write("in.iso", book.bytes());
    for (bool test : {false, true}) {
        SCOPED_TRACE(test ? "--teszt" : "plain");
        std::vector<std::string> args{in, "--o" + d.file("ki.txt")};
        if (test)
            args.push_back("--teszt");
        ProcessResult r = Reclist(args);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        size_t p = r.out.find(" rekord/sor");
        if (p == std::string::npos)
            continue; // the clock stood within the first second of the day
        size_t start = r.out.rfind('\n', p);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = r.out.find('\r', p);
        ASSERT_NE(end, std::string::npos);
        std::string line = r.out.substr(start, end + 1 - start);
        std::string tail = r.out.substr(p, end + 1 - p);
        // "  1/<lines> rekord/sor, 100%" and the ending
        EXPECT_EQ(line.substr(0, 4), "  1/") << line;
        EXPECT_EQ(tail.substr(0, 17), " rekord/sor, 100%") << line;
        if (test) {
            EXPECT_EQ(tail.substr(17, 8), "  Free: ") << line;
            unsigned long kb = std::strtoul(tail.c_str() + 25, nullptr, 10);
            EXPECT_GT(kb, 0ul) << line;
            EXPECT_EQ(line.substr(line.size() - 7), " kbyte\r");
        } else {
            EXPECT_EQ(tail.substr(17), "\r") << line;
        }
    }
}

} // namespace

namespace {

TEST(ReclistRun, ReportLevelOption)
{
    // Level 1 (C0, a line break behind the record) and level 0 (C4) messages.
    TempDir d;
    std::string in = d.write("in.iso", Unparseable() + "\n");
    const std::string lf = "#HM1-Hiba C0: soremelés a rekord végén\n";
    const std::string c4 = "#HM0-Info C4: rossz tételhosszak\n";
    struct Case {
        const char *option;
        std::string notes;
    };
    const Case cases[] = {{"--l0", lf + c4 + "\n"}, {"--L1", lf + "\n"}, {"--l2", ""}, {"--l", lf + c4 + "\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        ProcessResult r = Reclist({in, c.option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, Header(in) + "*** 1. rekord\n" + c.notes + TotalsAfter(1, "*** 1. rekord\n" + c.notes) + "\n\n");
    }
}

} // namespace
