// Whole runs of reclist whose listing cannot be written: to a full device
// (/dev/full) as the standard output and as the --o file, to a file that
// fills up part of the way through (a file-size limit), and to a standard
// output that the caller closed.  A run whose listing was lost ends with
// the F3 line and exit code 3, and reads and writes no further.  The
// listing goes through the threaded record loop where more than one
// processor is at hand (hence the suite's name, which the thread-sanitizer
// run picks up); the statistics keep a run on one thread.
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A book record whose title carries its number.
std::string Book(int n)
{
    return IsoRecord()
        .control("001", std::to_string(1000 + n))
        .field("245", "10", {{'a', "Győr és Pécs " + std::to_string(n)}, {'c', "Kovács Éva"}})
        .field("260", "  ", {{'a', "Budapest :"}, {'b', "Móra,"}, {'c', "1990"}})
        .field("500", "  ", {{'a', std::string(200, 'x')}})
        .bytes();
}

// A record the field parser refuses (base address not on a directory
// entry boundary): the run writes "*** N. rekord" for it.
std::string Unparseable()
{
    std::string r = IsoRecord().field("245", "10", {{'a', "Hibás"}}).bytes();
    r.replace(12, 5, "00038");
    return r;
}

// `count` books, then a record that cannot be parsed.
std::string Books(int count)
{
    std::string s;
    for (int n = 1; n <= count; n++)
        s += Book(n);
    return s + Unparseable();
}

// Runs reclist with the arguments through the shell, after the shell
// commands in `setup` (a limit, a trap) and with the standard output sent
// where `redirect` says ("" keeps it captured).
ProcessResult RunReclistFrom(const std::string &setup, const std::vector<std::string> &args,
                             const std::string &redirect = "")
{
    std::vector<std::string> argv{"/bin/sh", "-c", setup + " exec \"$0\" \"$@\"" + redirect, RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Latin2Terminal());
}

// True when the text holds the line (ended by a line end) as a line of its own.
bool HasLine(const std::string &text, const std::string &line)
{
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1))
        if (p == 0 || text[p - 1] == '\n')
            return true;
    return false;
}

const char kStdoutFailure[] = "#HM2-Hiba F3: output file: képernyő\n";

// Every output form, on the standard output and as the --o file, with a
// listing that stays inside the stream buffers (so that the only write that
// fails is the last flush or the close) and with one far larger than them.
TEST(ReclistPipelineOutputFailure, AFullDeviceEndsTheRunWithTheOutputFileError)
{
    TempDir d;
    const std::string small = d.write("small.iso", Books(1));
    const std::string large = d.write("large.iso", Books(3000));
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--varnel"}, {"--html"}, {"--cimkes", "--hstat"}, {"--stat", "--hstat"},
    };
    for (const std::string &in : {small, large}) {
        for (const std::vector<std::string> &form : forms) {
            for (const bool toFile : {false, true}) {
                std::vector<std::string> args{in};
                args.insert(args.end(), form.begin(), form.end());
                if (toFile)
                    args.push_back("--o/dev/full");
                std::string label = (in == small ? "small" : "large") + std::string(toFile ? " --o" : " stdout");
                for (const std::string &o : form)
                    label += " " + o;
                SCOPED_TRACE(label);
                ProcessResult r = RunReclistFrom("", args, toFile ? "" : " > /dev/full");
                EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
                EXPECT_EQ(r.exitCode, 3);
                if (toFile) {
                    EXPECT_TRUE(HasLine(r.out, "#HM2-Hiba F3: output file: /dev/full\n")) << r.out;
                    EXPECT_EQ(r.err, "");
                } else {
                    EXPECT_EQ(r.err, kStdoutFailure);
                }
            }
        }
    }
}

// A listing that fills its file part of the way through (the file size
// limit lets a write through in part, then refuses the rest): the file
// keeps the listing up to the limit, and the run ends there, before the
// last record, whose "*** N. rekord" line goes to the console in export
// and card output.  The limit's signal ends no run, whether the caller
// ignores it or leaves it as it is (it would end a plain writer), in the
// threaded record loop and on one processor.
TEST(ReclistPipelineOutputFailure, TheRunEndsAtAListingThatFilledItsFile)
{
    TempDir d;
    const std::string in = d.write("in.iso", Books(3000));
    const std::string file = d.file("out.txt");
    const std::string limit = "ulimit -f 64;"; // 64 blocks of 512 bytes
    ProcessResult plain = RunProcess({"/bin/sh", "-c", limit + " exec cat \"$0\" > \"$1\"", in, file});
    ASSERT_EQ(plain.signal, SIGXFSZ) << "the limit's signal ends a writer that leaves it as it is";
    const struct {
        std::vector<std::string> options;
        bool toFile;
        bool reportsOnConsole; // export or card output to a file
    } cases[] = {
        {{"--varnel"}, true, true},
        {{"--html", "--stat"}, true, true},
        {{}, true, false},
        {{}, false, false},
        {{"--varnel"}, false, false},
        {{"--cimkes"}, false, false},
        {{"--stat"}, false, false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{in};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (c.toFile)
            args.push_back("--o" + file);
        SCOPED_TRACE((c.options.empty() ? "listing" : c.options[0]) + std::string(c.toFile ? " --o" : " stdout"));
        const std::string redirect = c.toFile ? "" : " > " + file;

        ProcessResult sound = RunReclistFrom("", args, redirect);
        ASSERT_EQ(sound.exitCode, 0) << sound.out;
        const std::string whole = ReadFileBytes(file);
        ASSERT_GT(whole.size(), 64u * 512u * 3u);
        const std::string lastRecord = "*** 3001. rekord\n";
        if (c.reportsOnConsole) {
            ASSERT_NE(sound.out.find(lastRecord), std::string::npos) << "the fixture shows the last record";
        }

        for (const char *signal : {"trap '' XFSZ;", ""}) {
            for (const char *cpus : {"", "taskset -pc 0 $$ > /dev/null;"}) {
                SCOPED_TRACE(std::string(signal) + " " + cpus);
                ProcessResult r = RunReclistFrom(limit + signal + cpus, args, redirect);
                EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
                EXPECT_EQ(r.signal, 0);
                EXPECT_EQ(r.exitCode, 3);
                const std::string part = ReadFileBytes(file);
                EXPECT_EQ(part.size(), 64u * 512u);
                EXPECT_EQ(part, whole.substr(0, part.size())) << "the file holds the listing up to its limit";
                if (c.toFile) {
                    EXPECT_TRUE(HasLine(r.out, "#HM2-Hiba F3: output file: " + file.substr(0, 30) + "\n")) << r.out;
                    if (c.reportsOnConsole) {
                        EXPECT_EQ(r.out.find(lastRecord), std::string::npos)
                            << "the run went on behind the failed write";
                    }
                    EXPECT_EQ(r.err, "");
                } else {
                    EXPECT_EQ(r.err, kStdoutFailure);
                }
            }
        }
    }
}

// A caller that closed the standard output: a listing meant for it cannot
// be written (it is not written to the /dev/null that keeps its number), and
// the run ends as at a failed write of the listing, with nothing listed;
// with standard error closed too, with the exit code alone.  A listing to
// a file is written as with every descriptor open.
TEST(ReclistPipelineOutputFailure, AListingToAClosedStandardOutputIsRefused)
{
    TempDir d;
    const std::string in = d.write("in.iso", Books(300));
    const std::string list = d.file("list.txt");
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--varnel"}, {"--cimkes"}, {"--html"}, {"--stat"}, {"--hstat"},
    };
    for (const std::vector<std::string> &form : forms) {
        std::vector<std::string> args{in};
        args.insert(args.end(), form.begin(), form.end());
        std::vector<std::string> toFile = args;
        toFile.push_back("--o" + list);
        ASSERT_EQ(RunReclistFrom("", toFile).exitCode, 0);
        const std::string expected = ReadFileBytes(list);
        ASSERT_NE(expected, "");
        for (const char *cpus : {"", "taskset -pc 0 $$ > /dev/null;"}) {
            for (const char *closed : {">&-", ">&- 2>&-"}) {
                std::string label = std::string(closed) + " " + cpus;
                for (const std::string &o : form)
                    label += " " + o;
                SCOPED_TRACE(label);
                // The shell's own standard output stays open for the exit code.
                std::vector<std::string> argv{"/bin/sh", "-c",
                                              std::string(cpus) + " \"$0\" \"$@\" " + closed + "; echo \"exit $?\"",
                                              RECLIST_BIN};
                std::vector<std::string> stdoutArgv = argv;
                stdoutArgv.insert(stdoutArgv.end(), args.begin(), args.end());
                ProcessResult r = RunProcess(stdoutArgv, Latin2Terminal());
                EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
                EXPECT_EQ(r.out, "exit 3\n");
                EXPECT_EQ(r.err, std::string(closed) == ">&-" ? kStdoutFailure : "");

                std::remove(list.c_str());
                argv.insert(argv.end(), toFile.begin(), toFile.end());
                r = RunProcess(argv, Latin2Terminal());
                EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
                EXPECT_EQ(r.out, "exit 0\n");
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(ReadFileBytes(list), expected);
            }
        }
    }
}

// With the listing in a file, export and card output write the reports of
// records that cannot be read or parsed and of a read that ended the run
// to the console.  A console that cannot take them (/dev/full) ends the run
// as a listing that cannot be written does: the F3 line naming the console
// on standard error, exit code 3, and the listing file the listing of the
// records in front of the report, as a run without the rest lists them
// (and no statistics behind it).
TEST(ReclistPipelineOutputFailure, AConsoleThatCannotTakeAReportEndsTheRun)
{
    TempDir d;
    std::string lost = Book(9);
    lost.back() = 'x';
    const std::string front = Book(1) + Book(2);
    const struct {
        const char *name;
        std::string bytes;
    } inputs[] = {
        {"UnparseableRecord", Books(2) + Book(4) + Book(5)},
        {"UnreadableBytes", front + "xyz" + Book(4)},
        {"CutAtTheEnd", front + Book(3).substr(0, 100)},
        {"NoTerminatorAtTheEnd", front + lost},
    };
    const std::string alone = d.write("front.iso", front);
    const std::string list = d.file("list.txt");
    for (const auto &in : inputs) {
        const std::string path = d.write("in.iso", in.bytes);
        for (const std::vector<std::string> &form : {std::vector<std::string>{"--varnel"},
                                                     std::vector<std::string>{"--cimkes"},
                                                     std::vector<std::string>{"--cimkes", "--hstat"}}) {
            // The threaded record loop, and the loop on one processor.
            for (const char *cpus : {"", "taskset -c 0"}) {
                std::string label = std::string(in.name) + " " + cpus;
                for (const std::string &o : form)
                    label += " " + o;
                SCOPED_TRACE(label);
                // The statistics, written behind the records at the end, are
                // not written behind a report that was lost.
                ProcessResult sound = RunReclistFrom("", {alone, form[0], "--o" + list});
                ASSERT_EQ(sound.exitCode, 0);
                const std::string expected = ReadFileBytes(list);
                ASSERT_FALSE(expected.empty());

                std::vector<std::string> args{path};
                args.insert(args.end(), form.begin(), form.end());
                args.push_back("--o" + list);
                ProcessResult shown = RunReclistFrom("", args);
                EXPECT_EQ(shown.exitCode, 0);
                EXPECT_TRUE(HasLine(shown.out, "*** 3. rekord\n") ||
                            HasLine(shown.out, "#HM2-Hiba AB: csonka rekord a Hunmarc állomány végén\n") ||
                            HasLine(shown.out, "#HM2-Hiba A0: nincs rekordvégjel, 3. rekord\n"))
                    << "the fixture reports on the console: " << shown.out;

                std::vector<std::string> argv{"/bin/sh", "-c",
                                              std::string(cpus) + " \"$0\" \"$@\" > /dev/full", RECLIST_BIN};
                argv.insert(argv.end(), args.begin(), args.end());
                ProcessResult r = RunProcess(argv, Latin2Terminal());
                EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
                EXPECT_EQ(r.exitCode, 3);
                EXPECT_EQ(r.err, kStdoutFailure);
                EXPECT_EQ(ReadFileBytes(list), expected);
            }
        }
    }
}

// The reports start on a line of their own behind the progress line, which
// ends in a carriage return: on a pipe, and on a terminal.
TEST(ReclistPipelineOutputFailure, AReportStartsOnALineOfItsOwnBehindTheProgressLine)
{
    TempDir d;
    const std::string path = d.write("in.iso", Books(2) + "xyz" + Book(4));
    const bool haveScript = access("/usr/bin/script", X_OK) == 0;
    for (const char *form : {"--varnel", "--cimkes"}) {
        SCOPED_TRACE(form);
        ProcessResult r = RunProcess({RECLIST_BIN, path, form, "--o" + d.file("list.txt")}, Latin2Terminal());
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_NE(r.out.find(" rekord/sor, "), std::string::npos) << "a progress line is shown: " << r.out;
        for (const char *report : {"*** 3. rekord\n", "*** 4. rekord\n"}) {
            const size_t p = r.out.find(report);
            ASSERT_NE(p, std::string::npos) << r.out;
            EXPECT_TRUE(p > 0 && r.out[p - 1] == '\n') << r.out;
        }
        // On a terminal (the line end reaches it as CR LF), by way of
        // script(1).
        if (!haveScript)
            continue;
        ProcessResult t = RunProcess({"/usr/bin/script", "-qec",
                                      std::string(RECLIST_BIN) + " " + path + " " + form + " --o" + d.file("list.txt"),
                                      "/dev/null"},
                                     Latin2Terminal());
        EXPECT_EQ(t.exitCode, 0) << t.err;
        ASSERT_NE(t.out.find(" rekord/sor, "), std::string::npos) << t.out;
        const size_t p = t.out.find("*** 3. rekord");
        ASSERT_NE(p, std::string::npos) << t.out;
        EXPECT_TRUE(p > 1 && t.out[p - 1] == '\n') << t.out;
    }
    if (!haveScript)
        GTEST_SKIP() << "no /usr/bin/script for the run on a pseudo-terminal (the run on a pipe was checked)";
}

} // namespace
