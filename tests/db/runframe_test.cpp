// The tool run frame, through a stub tool run as a child process: PID
// files, exit codes and their ErrorLevel line, the log, signals.
#include "common/filekind.h"
#include "db/dbopen.h"
#include "db/runframe.h"
#include "support/dbmaker.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds one stub run's process result and the values read from its pidfile:, pidtext: and pid:
// lines. Each of these is "(absent)" when the stub printed no such line.
struct StubRun {
    ProcessResult result;
    std::string pidFile; // the path work saw
    std::string pidText; // its contents during work
    std::string pid;     // the stub's process id
};

// Returns the rest of the first line that starts with key, up to its line end or the end of out,
// or "(absent)" when no line starts with it. With out "title\npid:42\n" and key "pid:", at is 5,
// start is 6 and end is 12, giving "42".
std::string LineValue(const std::string &out, const std::string &key)
{
    const size_t at = out.find("\n" + key);
    // The prefix check comes first because the search for "\n" + key never matches a line at
    // offset 0.
    const size_t start = (out.compare(0, key.size(), key) == 0) ? 0 : (at == std::string::npos ? at : at + 1);
    if (start == std::string::npos)
        return "(absent)";
    const size_t end = out.find('\n', start);
    return out.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
}

// With `shell` set, the stub is started by /bin/sh in a subshell after
// those commands (ulimit lines, say), its output taken through the shell,
// which the commands do not bind, and its exit status is the shell's (128
// and the signal's number for a stub that a signal ended).
StubRun RunStub(const TempDir &dir, std::vector<std::pair<std::string, std::string>> env,
                std::vector<std::string> args = {}, const std::string &shell = "")
{
    ProcessOptions opt;
    // Output in ISO-8859-2, as the expected texts are.
    opt.env = {{"STUB_PIDDIR", dir.path()}, {"STUB_DATADIR", dir.path()}, {"STUB_LOGDIR", dir.path()},
               {"LC_ALL", "C"},           {"LC_CTYPE", "C"},          {"LANG", "C"}};
    for (auto &e : env)
        opt.env.push_back(e);
    // ZXPARAM is dropped so the child does not inherit it.
    opt.unsetEnv = {"ZXPARAM"};
    opt.timeoutSeconds = 60;
    std::vector<std::string> argv = {DBTOOL_STUB_BIN};
    // In the shell form, sh -c sets $0 to the stub path that follows the command string and "$@"
    // to the test's arguments. The inner subshell therefore runs the commands and then execs the
    // stub with those arguments. Command substitution drops trailing newlines and printf adds
    // exactly one back, so the output still ends with a single line end for the tail checks.
    if (!shell.empty())
        argv = {"/bin/sh", "-c",
                "out=$( (" + shell + "; exec \"$0\" \"$@\") ); rc=$?; printf '%s\\n' \"$out\"; exit $rc",
                DBTOOL_STUB_BIN};
    for (auto &a : args)
        argv.push_back(a);
    StubRun run;
    run.result = RunProcess(argv, opt);
    run.pidFile = LineValue(run.result.out, "pidfile:");
    run.pidText = LineValue(run.result.out, "pidtext:");
    // Keys are matched only at a line start with the colon included, so "pid:" never picks up the
    // pidfile: or pidtext: line.
    run.pid = LineValue(run.result.out, "pid:");
    return run;
}

// Uses lstat, so a symbolic link counts as present without being followed; the link test below
// relies on this.
bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(RunFrame, PidFileHoldsTheProcessIdDuringWorkAndIsRemovedAfter)
{
    struct Case {
        std::vector<std::string> args;
        const char *name;
    };
    // Without arguments the PID file is index.pid, and a "[a]" argument puts a into the name as
    // index.a.pid.
    const Case cases[] = {{{}, "index.pid"}, {{"[a]"}, "index.a.pid"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        StubRun run = RunStub(dir, {}, c.args);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        EXPECT_EQ(run.pidFile, dir.file(c.name));
        // pidText was read while the stub's work ran, and it must equal the stub's own pid line.
        EXPECT_EQ(run.pidText, run.pid) << "the file holds the id and a line end";
        EXPECT_FALSE(run.pid.empty());
        EXPECT_FALSE(Exists(dir.file(c.name)));
        // rfind from position 0 can only match at the start, so this checks that the title is the
        // first output.
        EXPECT_EQ(run.result.out.rfind("Index teszt program\n", 0), 0u) << "the title comes first";
    }
}

TEST(RunFrame, TitleFirstWordIsCutAndLoweredForThePidName)
{
    TempDir dir;
    // The first word, 26 capitals, comes out lowered and cut to 19 characters.
    StubRun run = RunStub(dir, {{"STUB_TITLE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ tool"}});
    ASSERT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.pidFile, dir.file("abcdefghijklmnopqrs.pid"));
    StubRun none = RunStub(dir, {{"STUB_TITLE", "-"}});
    ASSERT_EQ(none.result.exitCode, 0);
    // The value is empty rather than "(absent)", so the stub still printed its pidfile: line, with
    // nothing after it.
    EXPECT_EQ(none.pidFile, "") << "a run without a title writes no PID file";
}

TEST(RunFrame, ResultsFoldIntoExitCodesWithTheErrorLevelLine)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        int exitCode;
        const char *line; // nullptr: no ErrorLevel line
        bool workRuns;
    };
    // Codes above 255 come out smaller (310 gives 1, 1000 gives 3). 98 from the work or init
    // passes through, while 98 from the option check ends the run with 0 and no ErrorLevel line,
    // and help gives 255. The line shows the code in decimal and as four hex digits, so 98 is
    // 0062.
    const Case cases[] = {
        {"work 0", {}, {}, 0, nullptr, true},
        {"work 310", {{"STUB_WORK", "310"}}, {}, 1, "\n  ErrorLevel: 1 (0001)\n", true},
        {"work 1000", {{"STUB_WORK", "1000"}}, {}, 3, "\n  ErrorLevel: 3 (0003)\n", true},
        {"work 98 is not hidden", {{"STUB_WORK", "98"}}, {}, 98, "\n  ErrorLevel: 98 (0062)\n", true},
        {"close 64", {{"STUB_FLAGS", "8"}, {"STUB_CLOSECUSTOM", "64"}}, {}, 64, "\n  ErrorLevel: 64 (0040)\n", true},
        {"work wins over close", {{"STUB_FLAGS", "8"}, {"STUB_CLOSECUSTOM", "64"}, {"STUB_WORK", "7"}}, {}, 7,
         "\n  ErrorLevel: 7 (0007)\n", true},
        {"init fails", {{"STUB_INIT", "5"}, {"STUB_FLAGS", "8"}}, {}, 5, "\n  ErrorLevel: 5 (0005)\n", false},
        {"init 98 is not hidden", {{"STUB_INIT", "98"}}, {}, 98, "\n  ErrorLevel: 98 (0062)\n", false},
        {"open fails", {{"STUB_FLAGS", "8"}, {"STUB_OPENCUSTOM", "7"}}, {}, 7, "\n  ErrorLevel: 7 (0007)\n", false},
        {"check 98", {{"STUB_CHECK", "98"}}, {}, 0, nullptr, false},
        {"check 5", {{"STUB_CHECK", "5"}}, {}, 5, "\n  ErrorLevel: 5 (0005)\n", false},
        {"help", {}, {"-?"}, 255, "\n  ErrorLevel: 255 (00ff)\n", false},
        {"help word", {}, {"/help"}, 255, "\n  ErrorLevel: 255 (00ff)\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        StubRun run = RunStub(dir, c.env, c.args);
        EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.out;
        const bool hasLine = run.result.out.find("ErrorLevel") != std::string::npos;
        if (c.line != nullptr) {
            ASSERT_GE(run.result.out.size(), std::string(c.line).size());
            // The ErrorLevel line must be the very last output, so it is compared with the tail of
            // out.
            EXPECT_EQ(run.result.out.substr(run.result.out.size() - std::string(c.line).size()), c.line);
        } else {
            EXPECT_FALSE(hasLine) << run.result.out;
        }
        // The stub prints a work line when its work runs, and that line's presence must match
        // workRuns.
        EXPECT_EQ(run.result.out.find("\nwork\n") != std::string::npos, c.workRuns) << run.result.out;
        // No case leaves the PID file behind, whatever the result.
        EXPECT_FALSE(Exists(dir.file("index.pid")));
    }
}

TEST(RunFrame, OptionResultEndsTheRunBeforePidFileAndLog)
{
    TempDir dir;
    // A run that ends in the option check opens no log (and, as the table
    // above shows, writes no PID file).
    StubRun run = RunStub(dir, {{"STUB_CHECK", "98"}, {"STUB_LOG", "tool"}});
    // The option check's 98 ends the run with 0, as in the table above.
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_FALSE(Exists(dir.file("tool.log"))) << "no log opened";
    StubRun help = RunStub(dir, {{"STUB_LOG", "tool"}}, {"-?"});
    EXPECT_EQ(help.result.exitCode, 255);
    // Help prints the usage text and exits with 255, also without opening the log.
    EXPECT_NE(help.result.out.find("usage: dbtool_stub"), std::string::npos);
    EXPECT_FALSE(Exists(dir.file("tool.log")));
}

TEST(RunFrame, LogIsOpenedAroundTheRun)
{
    TempDir dir;
    StubRun run = RunStub(dir, {{"STUB_LOG", "tool"}, {"STUB_FLAGS", "8"}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
    const std::string log = ReadFileBytes(dir.file("tool.log"));
    EXPECT_NE(log.find("\nstart "), std::string::npos) << log;
    EXPECT_NE(log.find("\nend "), std::string::npos) << log;
    // The start line must come before the end line.
    EXPECT_LT(log.find("\nstart "), log.find("\nend "));
}

TEST(RunFrame, LogThatCannotBeOpenedSkipsTheDatabase)
{
    TempDir dir;
    // STUB_LOGDIR points to a directory that does not exist, so the log cannot be opened.
    StubRun run = RunStub(dir, {{"STUB_LOGDIR", dir.file("missing")}, {"STUB_LOG", "tool"}, {"STUB_FLAGS", "8"},
                                {"STUB_INIT", "0"}});
    // The run ends with 1 before init, with no database callback, no work and no PID file.
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.result.out.find("LOG file megnyitási hiba"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.out.find("cb:"), std::string::npos) << "no init, no database callback";
    EXPECT_EQ(run.result.out.find("\nwork\n"), std::string::npos);
    EXPECT_NE(run.result.out.find("\n  ErrorLevel: 1 (0001)\n"), std::string::npos);
    EXPECT_FALSE(Exists(dir.file("index.pid")));
}

TEST(RunFrame, CallbacksRunInOrderAroundTheWork)
{
    TempDir dir;
    StubRun run = RunStub(dir, {{"STUB_FLAGS", "c"}, {"STUB_INIT", "0"}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
    std::string order;
    size_t pos = 0;
    const std::string &out = run.result.out;
    // pos moves past each newline, so the first output line, the title, is never examined. Each
    // later cb: line adds its name and each work line adds work, each followed by a bar.
    while ((pos = out.find('\n', pos)) != std::string::npos) {
        pos++;
        if (out.compare(pos, 3, "cb:") == 0)
            order += out.substr(pos + 3, out.find('\n', pos) - pos - 3) + "|";
        else if (out.compare(pos, 5, "work\n") == 0)
            order += "work|";
    }
    // The custom open comes before the index open and the after-open step, and after the work the
    // custom close comes before the index close.
    EXPECT_EQ(order, "init|open custom|open indexes|after open|work|close custom|close indexes|");
}

TEST(RunFrame, FailedOpenIsReportedAndUndone)
{
    TempDir dir;
    // The index open fails with 7 after the custom open has run.
    StubRun run = RunStub(dir, {{"STUB_FLAGS", "c"}, {"STUB_OPENINDEXES", "7"}});
    EXPECT_EQ(run.result.exitCode, 7);
    const std::string &out = run.result.out;
    // The failure line reports 7 with stage 4 and names the index file.
    EXPECT_NE(out.find("\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (7/4) : Adatbázis megnyitás  "
                       "(indexfile).\n"),
              std::string::npos)
        << out;
    // The tool's own open was done and its after-open step was not: the
    // half-open close undoes it; the indexes never opened.
    EXPECT_NE(out.find("cb:close custom half-open\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("cb:close indexes"), std::string::npos);
    EXPECT_EQ(out.find("\nwork\n"), std::string::npos);
}

TEST(RunFrame, MissingDescriptionIsReportedOnTheConsoleAndInTheLog)
{
    TempDir dir;
    // A test database is made in dir, but the stub names nodb, whose description cannot be loaded.
    TestDatabase db(dir, TestDbSpec());
    StubRun run = RunStub(dir, {{"STUB_ROOT", dir.path()}, {"STUB_FLAGS", "23"}, {"STUB_DBNAME", "nodb"},
                                {"STUB_LOG", "tool"}});
    // 109 is reported with stage 1, with the same text on the console and in the log, and it
    // appears as 006d in the ErrorLevel line.
    EXPECT_EQ(run.result.exitCode, 109);
    const std::string line =
        "\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (109/1) : Adatbázis leírás betöltés (nodb).\n";
    EXPECT_NE(run.result.out.find(line), std::string::npos) << run.result.out;
    EXPECT_NE(ReadFileBytes(dir.file("tool.log")).find(line), std::string::npos);
    EXPECT_EQ(run.result.out.find("\nwork\n"), std::string::npos);
    EXPECT_NE(run.result.out.find("\n  ErrorLevel: 109 (006d)\n"), std::string::npos);
}

TEST(RunFrame, DatabaseOpenedAroundTheWorkAndDataFilesToRepair)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    // Read-only, so that a data file that needs repair opens; the work
    // opens it, and the close reports it.
    db.SetErrorFlags(2, 0x08);
    // With STUB_READ 40 the read line shows 50, and nothing about the database is printed at this
    // verbosity.
    StubRun good = RunStub(dir, {{"STUB_ROOT", dir.path()}, {"STUB_FLAGS", "403"}, {"STUB_DBNAME", "testdb"},
                                 {"STUB_READ", "40"}});
    EXPECT_EQ(good.result.exitCode, 0) << good.result.out;
    EXPECT_EQ(LineValue(good.result.out, "read:"), "50") << "file 1 holds no record 1";
    EXPECT_EQ(good.result.out.find("Adatbázis"), std::string::npos) << "verbosity 1: nothing to report";

    // With STUB_READ 41 the run ends with 64, and the close line, with stage 2, and the ErrorLevel
    // line are the output's last lines.
    StubRun run = RunStub(dir, {{"STUB_ROOT", dir.path()}, {"STUB_FLAGS", "403"}, {"STUB_DBNAME", "testdb"},
                                {"STUB_READ", "41"}});
    EXPECT_EQ(run.result.exitCode, 64) << run.result.out;
    const std::string &out = run.result.out;
    const std::string tail =
        "\nAdatbázis lezárása .......... Ok (javítandó adatfile-ok !) (64/2)\n\n\n  ErrorLevel: 64 (0040)\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

    // Verbosity 0 prints both the open and the close line, and the open's Ok comes before the
    // work.
    StubRun verbose = RunStub(dir, {{"STUB_ROOT", dir.path()}, {"STUB_FLAGS", "403"}, {"STUB_DBNAME", "testdb"},
                                    {"STUB_VERBOSITY", "0"}});
    EXPECT_EQ(verbose.result.exitCode, 0);
    EXPECT_NE(verbose.result.out.find("\nAdatbázis megnyitása ........ Ok.\n"), std::string::npos);
    EXPECT_NE(verbose.result.out.find("\nAdatbázis lezárása .......... Ok (0/0)\n\n"), std::string::npos);
    EXPECT_LT(verbose.result.out.find("Ok.\n"), verbose.result.out.find("\nwork\n"));
}

TEST(RunFrame, SignalsChangeOnlyTheInterruptWord)
{
    struct Case {
        const char *signals;
        const char *mask;
        const char *expected;
    };
    // In these rows the interrupt word is a sum: each TERM or PIPE adds 111 and each INT adds the
    // mask. INT,TERM,INT with mask 4 gives 4 + 111 + 4 = 119, and INT with mask 0 leaves 0.
    const Case cases[] = {
        {"TERM", "0", "111"},   {"TERM,TERM", "0", "222"}, {"PIPE", "0", "111"},
        {"INT", "0", "0"},      {"INT", "4", "4"},         {"INT,TERM,INT", "4", "119"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.signals) + " mask " + c.mask);
        TempDir dir;
        StubRun run = RunStub(dir, {{"STUB_SIGNALS", c.signals}, {"STUB_MASK", c.mask}});
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        // Every signal is caught: the stub exits with 0 and is never ended by a signal.
        EXPECT_EQ(run.result.signal, 0);
        EXPECT_EQ(LineValue(run.result.out, "interrupt:"), c.expected);
    }
}

TEST(RunFrame, PageCacheSettingIsLimitedBeforeTheDatabaseOpens)
{
    // Settings above 65536 are cut to 65536, including 4000000000, which is beyond a signed 32-bit
    // int, while smaller ones pass unchanged.
    const char *cases[][2] = {{"0", "0"}, {"65536", "65536"}, {"65537", "65536"}, {"4000000000", "65536"},
                              {"1000", "1000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        TempDir dir;
        StubRun run = RunStub(dir, {{"STUB_CACHE", c[0]}});
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(LineValue(run.result.out, "cache:"), c[1]);
    }
}

TEST(RunFrame, SymbolicLinkAtThePidPathIsNotFollowed)
{
    TempDir dir;
    const std::string target = dir.write("victim", "keep");
    // Before the run, index.pid is made a symbolic link to a file holding keep.
    ASSERT_EQ(symlink(target.c_str(), dir.file("index.pid").c_str()), 0);
    StubRun run = RunStub(dir, {});
    EXPECT_EQ(run.result.exitCode, 0);
    // The target keeps its contents, and the run reports no PID file.
    EXPECT_EQ(ReadFileBytes(target), "keep");
    EXPECT_EQ(run.pidFile, "");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("index.pid").c_str(), &st), 0) << "the link is not this run's to remove";
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Under ulimit -f 0 every write to a file fails (EFBIG; the run frame
// ignores SIGXFSZ): the run ends with a code, never the signal.  The PID
// file that cannot be written is not left behind and the run goes on
// without it, a log that cannot be written gives the log's close code
// (305, ErrorLevel 1), and a writer's database open fails at its first
// write (the new stamp, stage 0x200) with the system's error, as a data
// file reports any failed write (27, EFBIG); the database then opens
// without the limit, for a writer that asks for one closed properly too.
TEST(RunFrame, FileSizeLimitEndsTheRunWithACode)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> env;
        int exitCode;
        bool workRuns;
        const char *line; // a line of the output, or nullptr
    };
    const Case cases[] = {
        {"no log", {}, 0, true, nullptr},
        {"log", {{"STUB_LOG", "tool"}}, 1, true, "\n  ErrorLevel: 1 (0001)\n"},
        {"reader", {{"STUB_FLAGS", "423"}, {"STUB_DBNAME", "testdb"}}, 0, true, nullptr},
        {"writer", {{"STUB_FLAGS", "a23"}, {"STUB_DBNAME", "testdb"}, {"STUB_VERBOSITY", "0"}}, 27, false,
         "\nAdatbázis megnyitása ........ Sikertelen\n      Hiba (27/200) : Adatbázis megnyitás.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TestDatabase db(dir, TestDbSpec());
        std::vector<std::pair<std::string, std::string>> env = c.env;
        // STUB_ROOT points every case at the test database's directory.
        env.push_back({"STUB_ROOT", dir.path()});
        // The size limit is set inside the subshell, so it applies only to the stub.
        StubRun run = RunStub(dir, env, {}, "ulimit -f 0");
        EXPECT_EQ(run.result.signal, 0) << run.result.out;
        EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.out;
        EXPECT_EQ(run.result.out.find("\nwork\n") != std::string::npos, c.workRuns) << run.result.out;
        if (c.line != nullptr) {
            EXPECT_NE(run.result.out.find(c.line), std::string::npos) << run.result.out;
        }
        if (c.workRuns) {
            // When the work ran, the stub reports an empty PID file path.
            EXPECT_EQ(run.pidFile, "") << "no PID file written";
        }
        EXPECT_FALSE(Exists(dir.file("index.pid")));
        DatabaseOpenRequest r;
        // The request is zeroed first so every field not set below is 0. The database is then
        // opened and closed here, without the limit, and both calls must return 0; on failure the
        // stage is printed.
        std::memset(&r, 0, sizeof r);
        r.flags = 0x1 | 0x2 | 0x20 | 0x40;
        std::snprintf(r.name, sizeof r.name, "testdb");
        EXPECT_EQ(OpenDatabase(&r), 0u) << r.stage;
        EXPECT_EQ(CloseDatabase(&r), 0u);
    }
}

// A caller that closed standard descriptors: the log never sits at one of
// them, so the console output that the stub writes to standard output
// never lands in the log, and the run ends with 0.
TEST(RunFrame, LogNeverTakesConsoleOutputWithStandardDescriptorsClosed)
{
    // The three closings cover standard output alone, all three descriptors, and standard input
    // alone.
    for (const char *closing : {"exec >&-", "exec <&- >&- 2>&-", "exec <&-"}) {
        SCOPED_TRACE(closing);
        TempDir dir;
        StubRun run = RunStub(dir, {{"STUB_LOG", "tool"}}, {}, closing);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
        const std::string log = ReadFileBytes(dir.file("tool.log"));
        EXPECT_NE(log.find("\nstart "), std::string::npos) << log;
        EXPECT_NE(log.find("\nend "), std::string::npos) << log;
        // The log holds its start and end lines but neither the work line nor the title, both of
        // which go to standard output.
        EXPECT_EQ(log.find("\nwork\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Index teszt program"), std::string::npos) << log;
        EXPECT_FALSE(Exists(dir.file("index.pid")));
    }
}

TEST(RunFrame, PidDirectorySettingReplacesTheFixedHome)
{
    char path[256];
    // PidDirectorySetting is a global. It is set back to nullptr below so that later BuildPath
    // calls fall back to the fixed home.
    PidDirectorySetting = "/tmp/pids";
    ASSERT_NE(BuildPath(path, sizeof path, "tool", kFileKindPid, nullptr), nullptr);
    EXPECT_STREQ(path, "/tmp/pids/tool.pid");
    // A base directory is used even while the setting is given.
    ASSERT_NE(BuildPath(path, sizeof path, "tool", kFileKindPid, "/base"), nullptr);
    EXPECT_STREQ(path, "/base/tool.pid") << "a base directory still wins";
    PidDirectorySetting = nullptr;
    ASSERT_NE(BuildPath(path, sizeof path, "tool", kFileKindPid, nullptr), nullptr);
    EXPECT_STREQ(path, "/home/zandrix/.zandrix/tool.pid");
}

TEST(RunFrame, FoldExitCode)
{
    struct Case {
        int code;
        bool option;
        int exitCode;
    };
    // In these rows codes up to 255 pass unchanged, and larger ones come out as the value shifted
    // right by 8 bits, at most 255: 1000 is 0x3E8, giving 3, and 0x6200 gives 98. With option set,
    // 98 and 0x6200 give 0 and -1 gives 255, while 99 stays 99.
    const Case cases[] = {{0, false, 0},      {64, false, 64},   {255, false, 255}, {256, false, 1},
                          {304, false, 1},    {305, false, 1},   {1000, false, 3},  {0x1FFFF, false, 255},
                          {98, false, 98},    {98, true, 0},     {-1, true, 255},   {0x6200, true, 0},
                          {0x6200, false, 98}, {99, true, 99}};
    for (const Case &c : cases)
        EXPECT_EQ(FoldExitCode(c.code, c.option), c.exitCode) << c.code << " " << c.option;
}

} // namespace
