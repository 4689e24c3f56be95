// Whole runs of reclist whose listing cannot be written: to a full device
// (/dev/full) as the standard output and as the --o file, and to a file
// that fills up part of the way through.  A run whose listing was lost ends
// with the F3 line and exit code 3, and reads and writes no further.  The
// listing goes through the threaded record loop where more than one
// processor is at hand (hence the suite's name, which the thread-sanitizer
// run picks up); the statistics keep a run on one thread.
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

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
// and card output.
TEST(ReclistPipelineOutputFailure, TheRunEndsAtAListingThatFilledItsFile)
{
    TempDir d;
    const std::string in = d.write("in.iso", Books(3000));
    const std::string file = d.file("out.txt");
    const std::string limit = "ulimit -f 64; trap '' XFSZ;"; // 64 blocks of 512 bytes
    const struct {
        std::vector<std::string> options;
        bool toFile;
    } cases[] = {
        {{"--varnel"}, true},
        {{"--html", "--stat"}, true},
        {{}, false},
        {{"--varnel"}, false},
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
        if (c.toFile) {
            ASSERT_NE(sound.out.find(lastRecord), std::string::npos) << "the fixture shows the last record";
        }

        ProcessResult r = RunReclistFrom(limit, args, redirect);
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 3);
        const std::string part = ReadFileBytes(file);
        EXPECT_EQ(part.size(), 64u * 512u);
        EXPECT_EQ(part, whole.substr(0, part.size())) << "the file holds the listing up to its limit";
        if (c.toFile) {
            EXPECT_TRUE(HasLine(r.out, "#HM2-Hiba F3: output file: " + file.substr(0, 30) + "\n")) << r.out;
            EXPECT_EQ(r.out.find(lastRecord), std::string::npos) << "the run went on behind the failed write";
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err, kStdoutFailure);
        }
    }
}

} // namespace
