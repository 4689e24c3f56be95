// The log: name rule and path, header block, safe open and mode, checked
// writes; the numbered error line and its stop; the text makers.
#include "common/zxlog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/codeset.h"
#include "common/filekind.h"
#include "common/options.h"
#include "support/tempdir.h"

namespace {

// Every test starts with no log open and program text passing unconverted,
// with the log directory pointed into a temporary directory.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDir = DirectoryTable[kDirLog];
        logDir = dir.path();
        DirectoryTable[kDirLog] = logDir.c_str();
        TerminalDetected = 1;
        OutputCodeSet = 2;
        unsetenv("ZXPARAM");
    }
    void TearDown() override
    {
        if (LogFile)
            CloseLog(nullptr);
        DirectoryTable[kDirLog] = savedDir;
        SetAppErrorTexts(nullptr, 0);
    }
    TempDir dir;
    std::string logDir;
    const char *savedDir = nullptr;
};

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(LogTest, NameRuleAddsLogOnlyWithoutAShortExtension)
{
    // The temporary directory's own name has a '.' followed by more than six
    // characters, so ".log" is added to names that have no '.' of their own.
    struct Case {
        const char *name;
        const char *file; // relative to the log directory
    } cases[] = {
        {"tool", "tool.log"},
        {"tool.txt", "tool.txt"},
        {"run.backup", "run.backup.log"},
        {"x.abcde", "x.abcde.log"}, // ".abcde": six characters with the dot
        {"x.abcd", "x.abcd"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(OpenLog(c.name, nullptr), 0) << c.name;
        ASSERT_EQ(CloseLog(nullptr), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Exists(dir.file(c.file))) << c.name << " -> " << c.file;
    }
}

TEST_F(LogTest, NameWithSlashIsAPathAndLastDotCountsInDirectories)
{
    ASSERT_EQ(mkdir(dir.file("zandrix.a").c_str(), 0775), 0);
    // A name with '/' is used as it is; here the last '.' is in the directory
    // part (".a/ab", five characters), so no ".log" is added.
    std::string name = dir.file("zandrix.a/ab");
    ASSERT_EQ(OpenLog(name.c_str(), nullptr), 0);
    CloseLog(nullptr);
    EXPECT_TRUE(Exists(name));
    EXPECT_FALSE(Exists(name + ".log"));
    // The same through the log directory with an instance-style suffix.
    std::string instanceDir = dir.file("zandrix.a");
    DirectoryTable[kDirLog] = instanceDir.c_str();
    ASSERT_EQ(OpenLog("cd", nullptr), 0);
    CloseLog(nullptr);
    EXPECT_TRUE(Exists(dir.file("zandrix.a/cd")));
    DirectoryTable[kDirLog] = logDir.c_str();
}

TEST_F(LogTest, HeaderBlocksOfTwoRunsFollowEachOther)
{
    EXPECT_EQ(CloseLog("x %s"), 0); // no log open
    EXPECT_EQ(OpenLog("", nullptr), 0); // no name: nothing opened
    EXPECT_EQ(OpenLog(nullptr, nullptr), 0);
    EXPECT_EQ(LogFile, nullptr);

    char arg0[] = "tool", arg1[] = "a b", arg2[] = "c";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    ProgramArgumentList saved = ProgramArguments;
    ProgramArguments = {3, argv};
    JoinCommandLine();
    OutputCodeSet = 2;
    setenv("ZXPARAM", "-q,-x", 1);
    ASSERT_EQ(OpenLog("hdr", "Indul: %s\n"), 0);
    FreeCommandLine();
    ProgramArguments = saved;
    EXPECT_EQ(OpenLog("other", nullptr), 0); // already open: nothing changes
    LogPrintf("sor %d\n", 1);
    ASSERT_EQ(CloseLog("V\xE9ge: %s\n"), 0);
    unsetenv("ZXPARAM");
    ASSERT_EQ(OpenLog("hdr", nullptr), 0);
    ASSERT_EQ(CloseLog(""), 0);
    EXPECT_FALSE(Exists(dir.file("other.log")));

    std::string ts = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}";
    std::string stars = "\\*{50}";
    std::regex expected("\n\\*{5} " + ts + " " + stars + "\n"
                        "tool \"a b\" c \n"
                        "\n    ZXPARAM=-q,-x\n\n"
                        "Indul: " + ts + "\n"
                        "sor 1\n"
                        "V\xE9ge: " + ts + "\n"
                        "\n\\*{5} " + ts + " " + stars + "\n");
    std::string bytes = ReadFileBytes(dir.file("hdr.log"));
    EXPECT_TRUE(std::regex_match(bytes, expected)) << bytes;
}

TEST_F(LogTest, NewLogHasMode0664WhateverTheMask)
{
    mode_t old = umask(077);
    int r = OpenLog("mode", nullptr);
    umask(old);
    ASSERT_EQ(r, 0);
    CloseLog(nullptr);
    struct stat st;
    ASSERT_EQ(stat(dir.file("mode.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(LogTest, PlantedSymbolicLinkIsRefused)
{
    std::string target = dir.write("target", "keep");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.log").c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenLog("link", nullptr), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "  LOG file megnyit\xE1si hiba : " + dir.file("link.log") + "\n");
    EXPECT_EQ(LogFile, nullptr);
    EXPECT_EQ(ReadFileBytes(target), "keep");
}

TEST_F(LogTest, PathThatDoesNotFitIsRefused)
{
    // 240 characters of name plus the directory exceed the 249 of the path.
    std::string name(240, 'n');
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenLog(name.c_str(), nullptr), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LOG file megnyit\xE1si hiba"), std::string::npos);
    EXPECT_EQ(LogFile, nullptr);
}

TEST_F(LogTest, FailedLogWriteIsReportedAndNegative)
{
    LogFile = fopen("/dev/full", "w");
    ASSERT_NE(LogFile, nullptr);
    testing::internal::CaptureStdout();
    int r = PrintAndLog("abc %d\n", 5);
    int l = LogPrintf("x\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(r, 0);
    EXPECT_LT(l, 0);
    EXPECT_EQ(out, "abc 5\n  !! HIBA: log \xEDr\xE1s\n  !! HIBA: log \xEDr\xE1s\n");
    EXPECT_NE(LogFile, nullptr); // the log stays open
    testing::internal::CaptureStdout();
    EXPECT_NE(CloseLog("z %s\n"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LogFile, nullptr);
}

TEST_F(LogTest, PrintAndLogRoutes)
{
    ASSERT_EQ(OpenLog("route", nullptr), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintAndLog("both %s\n", "x"), 7);
    EXPECT_EQ(LogPrintf("log only\n"), 9);
    std::string out = testing::internal::GetCapturedStdout();
    CloseLog(nullptr);
    EXPECT_EQ(out, "both x\n");
    std::string bytes = ReadFileBytes(dir.file("route.log"));
    EXPECT_NE(bytes.find("both x\nlog only\n"), std::string::npos);
    // Without a log: console result for PrintAndLog, 0 for LogPrintf.
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintAndLog("abc"), 3);
    EXPECT_EQ(LogPrintf("abc"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");
}

// The numbered error line in its variants, on the console and in the log.
TEST_F(LogTest, NumberedErrorLineVariants)
{
    static const char *const texts[] = {".", "Kamu", ".."};
    static const std::string longDetail(60, 'd');
    SetAppErrorTexts(texts, 3);
    struct Case {
        int code;
        const char *detail;
        long count;
        const char *body; // the line after "!!NNNN.HIBA("
    } cases[] = {
        {304, nullptr, 0, "304): LOG file megnyit\xE1si hiba  !!  "},
        {304, "abc", 12, "304): LOG file megnyit\xE1si hiba / abc (12.sor)  !!  "},
        {306, "", -3, "306): Rekord \xEDr\xE1s hiba (3 hiba)  !!  "},
        {0, "d", LONG_MIN, "0): Rendben / d (9223372036854775808 hiba)  !!  "},
        {299, nullptr, 0, "299): Hiba:299  !!  "},
        {1001, nullptr, 0, "1001): Hiba:1001  !!  "},
        {311, nullptr, 0, "311): Kamu  !!  "},
        {313, nullptr, 0, "313): Hiba:313  !!  "}, // beyond the program's table
        {-7, nullptr, 0, "-7): Hiba:-7  !!  "},
        {309, longDetail.c_str(), 1, nullptr},
    };
    ASSERT_EQ(OpenLog("errors", nullptr), 0);
    std::string expectedLog;
    for (const Case &c : cases) {
        std::string body = c.body ? c.body
                                  : "309): T.halmaz megnyit\xE1si hiba / " + std::string(40, 'd') + " (1.sor)  !!  ";
        uint32_t before = ErrorCount;
        testing::internal::CaptureStdout();
        ReportError(c.code, c.detail, c.count);
        std::string out = testing::internal::GetCapturedStdout();
        char number[16];
        snprintf(number, sizeof number, "%4d", static_cast<int>(before + 1));
        std::string line = "\n!!" + std::string(number) + ".HIBA(" + body;
        EXPECT_EQ(out, line) << c.code;
        EXPECT_EQ(LastErrorCode, static_cast<uint16_t>(c.code));
        expectedLog += line;
    }
    CloseLog(nullptr);
    std::string bytes = ReadFileBytes(dir.file("errors.log"));
    EXPECT_NE(bytes.find(expectedLog), std::string::npos) << bytes;
}

TEST_F(LogTest, StopAfterThousandErrorLines)
{
    testing::internal::CaptureStdout();
    while (ErrorCount < 1000)
        ASSERT_EQ(ReportError(301, nullptr, 0), 0) << ErrorCount;
    EXPECT_EQ(ReportError(301, nullptr, 0), 1); // the 1001st
    EXPECT_EQ(ReportError(301, nullptr, 0), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The lines are still printed after the stop.
    EXPECT_NE(out.find("\n!!1002.HIBA(301): Nincs el\xE9g mem\xF3ria  !!  "), std::string::npos);
}

TEST(LogTexts, TimestampOfAKnownLocalTime)
{
    const char *oldTz = getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    time_t when = 1330938420; // 2012-03-05 09:07:00 UTC
    EXPECT_STREQ(LogTimestampAt(when, 1), "2012-03-05 09:07");
    EXPECT_STREQ(LogTimestampAt(when, 0), "2012-03-05");
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_STREQ(LogTimestampAt(when, 1), "2012-03-05 10:07"); // local time, not UTC
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(std::regex_match(LogTimestamp(1), std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}")));
}

TEST(LogTexts, PercentText)
{
    struct Case {
        uint32_t part, whole;
        const char *text;
    } cases[] = {
        {1, 3, "  33 %"},
        {50000000, 100000000, "  50 %"},
        {5, 0, ""},
        {0, 5, ""},
        {3, 3, " 100 %"},
        // 50 million times 100 does not fit 32 bits.
        {50000000, 10000000, " 500 %"},
        {4294967295u, 4294967295u, " 100 %"},
        {15000001, 20000050, "  74 %"}, // exact, not approximated
    };
    for (const Case &c : cases)
        EXPECT_STREQ(PercentText(c.part, c.whole), c.text) << c.part << "/" << c.whole;
}

TEST(LogTexts, RateText)
{
    struct Case {
        uint32_t read, start, elapsed;
        const char *text;
    } cases[] = {
        {1500, 1000, 250, "(0:02, 200 rek/mp) "},
        {10, 50, 100, "(0:01,   0 rek/mp) "},       // start above read: lowered
        {7, 0, 0, "(0:00, 700 rek/mp) "},          // elapsed 0 counts as 1
        {4000000000u, 0, 730000, "(121:40, 547945 rek/mp) "}, // n * 100 beyond 32 bits
    };
    for (const Case &c : cases) {
        RecordsReadCount = c.read;
        RateStartCount = c.start;
        RateElapsedHundredths = c.elapsed;
        EXPECT_STREQ(RateText(), c.text) << c.read;
    }
    RecordsReadCount = 0;
    RateStartCount = 0;
    RateElapsedHundredths = 1;
}

} // namespace
