// The hit list's reject paths, against a server that serves broken records.
#include "badserver.h"
#include "zavlin_run.h"
#include "zserver.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class BadRecords : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        port = FreeLoopbackPort();
        pid = StartServerFunction(RunBadServer, port, dir->file("server.log"));
    }
    static void TearDownTestSuite()
    {
        StopServer(pid);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_GT(pid, 0); }

    static TempDir *dir;
    static pid_t pid;
    static int port;
};

TempDir *BadRecords::dir = nullptr;
pid_t BadRecords::pid = -1;
int BadRecords::port = 0;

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

// A server that goes away during the fetch leaves every record handle
// missing: all are rejected, the run still ends normally.
TEST(BadServer, RecordsMissingWhenServerGoesAway)
{
    TempDir dir;
    int port = FreeLoopbackPort();
    pid_t pid = StartServerFunction(RunBadServer, port, dir.file("server.log"));
    ASSERT_GT(pid, 0);
    ZavlinWorkDir w(HostLine(7, port, "Drop"));
    ProcessResult r = w.run({"7", "au=x", "10", w.reportPath()});
    StopServer(pid);
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(w.report(), "Sum:3, Num:0, Megj:Talalat: 0/3 (3)\nexitcode:0\n");
    EXPECT_EQ(r.err.find("marc len"), std::string::npos) << r.err; // no handle at all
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
