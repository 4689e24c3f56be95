// The hit list's reject paths, against a server that serves broken records.
#include "badserver_suite.h"
#include "zavlin_run.h"
#include "zserver.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class BadRecords : public BadServerSuite<BadRecords> {
};

TEST_F(BadRecords, RejectedRecordsAreCountedNotListed)
{
    ZavlinWorkDir w(HostLine(7, port, "Mixed"));
    ProcessResult r = w.run({"7", "au=x", "10", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(w.report(),
              "Sum:6, Num:2, Megj:Talalat: 2/6 (4)\n"
              "0:ZXB-1|Elso\\\\\\\n"
              "1:ZXB-6|Hatodik\\\\\\\n"
              "exitcode:0\n");
    EXPECT_NE(r.err.find("\nxError: marc len:5\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nxError: marc decode err, len:56\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nxError: marc len:0\n"), std::string::npos) << r.err; // the diagnostic
}

// Lines of standard error that are not empty.
std::vector<std::string> ErrorLines(const std::string &err)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        if (end > start)
            lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A server that goes away during the fetch: the connection's error, exit
// code 4 as for a failed search, and in the hit list one line on standard
// error for each record that did not come.
TEST(BadServer, ConnectionLostDuringTheFetch)
{
    struct Case {
        const char *mode;
        std::string tail;                   // after the error line
        std::vector<std::string> errLines;
    };
    const Case cases[] = {
        {"-", "exitcode:4\n",
         {"xError: record missing:0", "xError: record missing:1", "xError: record missing:2"}},
        {"R", "", {}},
        {"r", "", {}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        int port = FreeLoopbackPort();
        pid_t pid = StartServerFunction(RunBadServer, port, dir.file("server.log"));
        ASSERT_GT(pid, 0);
        ZavlinWorkDir w(HostLine(7, port, "Drop"));
        ProcessResult r = w.run({"7", "au=x", "10", w.reportPath(), "-", c.mode});
        StopServer(pid);
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 4) << c.mode << "\n" << r.out;
        EXPECT_EQ(w.report(), "xError: Connection lost/10004 127.0.0.1:" + std::to_string(port) + "/Drop\n" + c.tail)
            << c.mode;
        EXPECT_EQ(ErrorLines(r.err), c.errLines) << c.mode;
    }
}

// A present that the server never answers times out (after YAZ's 30
// seconds): reported as the connection's error with exit code 4.
TEST(BadServer, FetchTimeout)
{
    TempDir dir;
    int port = FreeLoopbackPort();
    pid_t pid = StartServerFunction(RunBadServer, port, dir.file("server.log"));
    ASSERT_GT(pid, 0);
    ZavlinWorkDir w(HostLine(7, port, "Stall"));
    ProcessResult r = w.run({"7", "au=x", "2", w.reportPath()});
    StopServer(pid);
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_EQ(w.report(), "xError: Timeout/10007 \nexitcode:4\n");
    EXPECT_EQ(ErrorLines(r.err), (std::vector<std::string>{"xError: record missing:0", "xError: record missing:1"}));
}

// The record modes promise an ISO 2709 record: a SUTRS text is a record
// error (exit code 7), with its syntax named on standard error; the hit
// list rejects it as a record that cannot be decoded.
TEST_F(BadRecords, RecordModesRefuseOtherSyntaxes)
{
    ZavlinWorkDir w(HostLine(7, port, "Sutrs"));
    for (const char *mode : {"R", "r"}) {
        ProcessResult r = w.run({"7", "au=x", "5", w.reportPath(), "-", mode});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 7) << mode << "\n" << r.out;
        EXPECT_EQ(w.report(), "xError: record_get err") << mode;
        EXPECT_EQ(ErrorLines(r.err), (std::vector<std::string>{"xError: record not ISO 2709, syntax:SUTRS"})) << mode;
        EXPECT_EQ(r.out.find("Plain text record"), std::string::npos) << mode;
    }
    ProcessResult r = w.run({"7", "au=x", "5", w.reportPath()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(w.report(), "Sum:3, Num:0, Megj:Talalat: 0/3 (3)\nexitcode:0\n");
}

// The hit count as the server sent it: 0 or fewer hits is no hit list
// (exit code 5), however far below 0; a count above the largest int is
// shown as that.
TEST_F(BadRecords, HitCountAsTheServerSentIt)
{
    const std::string noHits = "xError: Nincs talalat!\nexitcode:5\n";
    const std::string twoLines = "0:ZXB-C|Szamolt\\\\\\\n1:ZXB-C|Szamolt\\\\\\\n";
    struct Case {
        const char *count;
        int exit;
        std::string report;
    };
    const Case cases[] = {
        {"-5", 5, noHits},
        {"-1", 5, noHits},
        {"0", 5, noHits},
        {"-2147483648", 5, noHits},
        {"-3000000000", 5, noHits},
        {"-9223372036854775808", 5, noHits},
        {"2", 0, "Sum:2, Num:2, Megj:Talalat: 2/2 (0)\n" + twoLines + "exitcode:0\n"},
        {"2147483647", 0, "Sum:2147483647, Num:2, Megj:Talalat: 2/2147483647 (0)\n" + twoLines + "exitcode:0\n"},
        {"3000000000", 0, "Sum:2147483647, Num:2, Megj:Talalat: 2/2147483647 (0)\n" + twoLines + "exitcode:0\n"},
        {"9223372036854775807", 0, "Sum:2147483647, Num:2, Megj:Talalat: 2/2147483647 (0)\n" + twoLines + "exitcode:0\n"},
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(HostLine(7, port, std::string("Count") + c.count));
        ProcessResult r = w.run({"7", "au=x", "2", w.reportPath(), "-", "-", "-", "teszt"});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, c.exit) << c.count << "\n" << r.out;
        EXPECT_EQ(w.report(), c.report) << c.count;
    }
    // The trace shows the count as sent, within an int.
    ZavlinWorkDir w(HostLine(7, port, "Count-5"));
    ProcessResult r = w.run({"7", "au=x", "2", w.reportPath(), "-", "-", "-", "teszt"});
    EXPECT_NE(r.out.find("Res: -5 (2)\n"), std::string::npos) << r.out;
    // The record modes have no record 0 to give.
    for (const char *mode : {"R", "r"}) {
        r = w.run({"7", "au=x", "2", w.reportPath(), "-", mode});
        EXPECT_EQ(r.exitCode, 6) << mode << "\n" << r.out;
        EXPECT_EQ(w.report(), "xError: resultset err") << mode;
    }
}

TEST_F(BadRecords, RecordModeWithoutData)
{
    ZavlinWorkDir w(HostLine(7, port, "Diag"));
    ProcessResult r = w.run({"7", "au=x", "5", w.reportPath(), "-", "R"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_EQ(w.report(), "xError: record_get err");
}

}  // namespace
