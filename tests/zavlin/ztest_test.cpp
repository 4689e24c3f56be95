// Zavlin against yaz-ztest, YAZ's test server, on a loopback port.
#include "zavlin_run.h"
#include "zserver.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The password in entry 1's settings; tests check that it is absent from standard output, standard
// error and the report.
const char *const kPassword = "Pw-secret-42";

// One yaz-ztest is started for the suite. closedPort is a second free port where nothing is
// started, so entry 4 and the proxy test fail to connect without the proxy.
class Ztest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        port = FreeLoopbackPort();
        log = dir->file("ztest.log");
        pid = StartServer({"yaz-ztest", "-l", log, "tcp:127.0.0.1:" + std::to_string(port)},
                          dir->path(), dir->file("ztest.out"), port);
        // Picked after the server is already listening, so it cannot be the server's port.
        closedPort = FreeLoopbackPort();
    }
    static void TearDownTestSuite()
    {
        StopServer(pid);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_GT(pid, 0) << "yaz-ztest did not start"; }

    // Entries 0, 1 and 7 reach the server and entry 4 the closed port; only entry 1 has a user and
    // password.
    static std::string Settings()
    {
        std::string s;
        for (int e : {0, 1, 7})
            s += HostLine(e, port, "Default");
        s += HostLine(4, closedPort, "Default");
        s += "entry1.user = zxuser\nentry1.password = " + std::string(kPassword) + "\n";
        return s;
    }
    static std::string Addr(int p, const std::string &db = "Default")
    {
        return "127.0.0.1:" + std::to_string(p) + "/" + db;
    }

    static TempDir *dir;
    static std::string log;
    static pid_t pid;
    static int port, closedPort;
};

TempDir *Ztest::dir = nullptr;
std::string Ztest::log;
pid_t Ztest::pid = -1;
int Ztest::port = 0;
int Ztest::closedPort = 0;

// Each hit line is the hit number, a colon and the 001 field, then "|", title, "\", date, "\",
// responsibility, "\" and the ISBN. A doubled backslash marks an empty date, and the final field
// is empty in these records.
const char *const kFirstThree =
    "0:   11224466|How to program a computer\\\\Jack Collins\\\n"
    "1:   11224467|How to program a computer\\\\Jack Collins\\\n"
    "2:   73090924 //r82|Computer processing of dynamic images from an Anger scintillation "
    "camera : : the proceedings of a workshop\\[c1974]\\cosponsored by the Biomedical Computer "
    "Laboratory and the Nuclear Medicine Division, Department of Radiology, School of Medicine, "
    "Washington University, St. Louis, January 18-22, 1971 ; edited by Kenneth B. Larson, "
    "Jerome R. Cox, Jr.\\\n";
const char *const kNextTwo =
    "3:   73209622 //r823|The Computer Bible\\<1973-c1980   >\\J. Arthur Baird, David Noel "
    "Freedman, editors.\\\n"
    "4:   76357895 /MAP/r82|The Puget Sound Region : : a portfolio of thematic computer "
    "maps\\c1974.\\John W. Mairs, Eugene A. Hoerauf.\\\n";

TEST_F(Ztest, HitListsAndExitCodes)
{
    ZavlinWorkDir w(Settings());
    struct Case { std::vector<std::string> args; int exit; std::string report; };
    // The report path is inserted as the fourth argument of every case. yaz-ztest returns as many
    // hits as the au number, so au=500 with a limit of 5 gives "5/500". Exit codes: 5 for no hits,
    // 6 for no hits in raw mode, 4 for an unavailable database and 1 for a failed connection;
    // cases 5 and 7 write no exitcode line.
    const std::vector<Case> cases = {
        {{"0", "au=3", "5"}, 0,
         "Sum:3, Num:3, Megj:Talalat: 3/3 (0)\n" + std::string(kFirstThree) + "exitcode:0\n"},
        {{"0", "au=500", "5"}, 0,
         "Sum:500, Num:5, Megj:Talalat: 5/500 (0)\n" + std::string(kFirstThree) + kNextTwo +
             "exitcode:0\n"},
        {{"7", "au=500", "2"}, 0,
         "Sum:500, Num:2, Megj:Talalat: 2/500 (0)\n" +
             std::string(kFirstThree).substr(0, std::string(kFirstThree).find("2:")) + "exitcode:0\n"},
        {{"0", "au=0", "5"}, 5, "xError: Nincs talalat!\nexitcode:5\n"},
        {{"0", "au=0", "5", "-", "R"}, 6, "xError: resultset err"},
        {{Addr(port, "Nope"), "au=3", "5"}, 4, "xError: Database unavailable/109 Nope\nexitcode:4\n"},
        {{"4", "au=3", "5"}, 1, "xError: Connect failed/10000 " + Addr(closedPort) + "\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // Every case must have at least three arguments before the report path can be placed at
        // index 3.
        args.insert(args.begin() + 3, w.reportPath());
        ProcessResult r = w.run(args);
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, c.exit) << args[0] << " " << args[1] << "\n" << r.out;
        EXPECT_EQ(w.report(), c.report) << args[0] << " " << args[1];
    }
}

TEST_F(Ztest, RecordModesRawAndRendered)
{
    ZavlinWorkDir w(Settings());
    ProcessResult r = w.run({"0", "au=3", "5", w.reportPath(), "-", "R"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::string raw = w.report();
    // 366 is the length the leader's first five digits declare. Mode R writes the record alone,
    // ending in the 0x1D record terminator, with no exitcode line.
    ASSERT_EQ(raw.size(), 366u); // the length its leader declares
    EXPECT_EQ(raw.substr(0, 24), "00366nam  22001698a 4500");
    EXPECT_EQ(raw.back(), '\x1D');
    EXPECT_NE(raw.find("How to program a computer"), std::string::npos);
    EXPECT_EQ(raw.find("exitcode"), std::string::npos);
    EXPECT_NE(r.out.find("Addr:" + Addr(port) + " () " + w.reportPath() + ", MARC\n"), std::string::npos);

    // Mode "r" renders the same record as text lines: the leader, then a line of tag, indicators
    // and "$a" subfields for each field. The same text also goes to standard output.
    r = w.run({"0", "au=3", "5", w.reportPath(), "-", "r"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::string text = w.report();
    EXPECT_EQ(text.substr(0, 42), "00366nam  22001698a 4500\n001    11224466 \n");
    EXPECT_NE(text.find("245 10 $a How to program a computer\n"), std::string::npos);
    EXPECT_NE(r.out.find(text), std::string::npos); // mode r also on standard output
}

TEST_F(Ztest, LoginImplementationNameAndSecretKept)
{
    ZavlinWorkDir w(Settings());
    // "teszt" as the eighth argument turns on the "TESZT MOD" output listing each step; entry 1
    // sends its user and password.
    ProcessResult r = w.run({"1", "au=3", "5", w.reportPath(), "-", "-", "-", "teszt"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("TESZT MOD: teszt\n"), std::string::npos);
    EXPECT_NE(r.out.find("HostNo: 1, OutChset: 4\n"), std::string::npos);
    EXPECT_NE(r.out.find("Connect...\n"), std::string::npos);
    EXPECT_NE(r.out.find("GetHost:" + Addr(port) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Res: 3 (5)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Sum:3, Num:3, Megj:Talalat: 3/3 (0)\n"), std::string::npos);
    // The password goes to the server only.
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_EQ(w.report().find(kPassword), std::string::npos);

    // Entry 0 has no login, which adds the server's "Auth none" line next to entry 1's "Auth
    // idPass" line. The log is shared by the whole suite, so only the presence of the lines is
    // checked.
    r = w.run({"0", "au=4", "5", w.reportPath()});
    ASSERT_EQ(r.exitCode, 0);
    std::string serverLog = ReadFileBytes(log);
    EXPECT_NE(serverLog.find("Auth idPass zxuser"), std::string::npos) << serverLog;
    EXPECT_NE(serverLog.find("Auth none"), std::string::npos);
    EXPECT_NE(serverLog.find("Name:Zandrix-Z3950"), std::string::npos);
}

TEST_F(Ztest, ProxyCarriesTheConnection)
{
    ZavlinWorkDir w(Settings());
    std::string proxy = "127.0.0.1:" + std::to_string(port);
    // The target itself does not listen; only the proxy (the test server,
    // which ignores the target it is given) makes the search possible.
    ProcessResult r = w.run({Addr(closedPort), "au=3", "5", w.reportPath(), proxy});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("proxy: " + proxy + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Addr:" + Addr(closedPort) + " (" + proxy + ") "), std::string::npos);
    EXPECT_EQ(w.report(), "Sum:3, Num:3, Megj:Talalat: 3/3 (0)\n" + std::string(kFirstThree) + "exitcode:0\n");
}

TEST_F(Ztest, BackgroundParentExitsAndReportIsCompletedLater)
{
    ZavlinWorkDir w(Settings());
    // "b" as the seventh argument makes the parent exit with 0 after printing the child's pid; the
    // child completes the report afterwards.
    ProcessResult r = w.run({"0", "au=500", "5", w.reportPath(), "-", "-", "b"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    size_t at = r.out.find("Continuing in background, pid ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 30 is the length of "Continuing in background, pid ", so atoi reads the digits that follow.
    pid_t child = atoi(r.out.c_str() + at + 30);
    ASSERT_GT(child, 0);
    // Lines buffered before the fork are written once, not by both processes.
    EXPECT_EQ(r.out.find("Addr:"), r.out.rfind("Addr:"));
    EXPECT_EQ(r.out.find("PQF:"), r.out.rfind("PQF:"));
    const std::string expect = "Sum:500, Num:5, Megj:Talalat: 5/500 (0)\n" + std::string(kFirstThree) +
                               kNextTwo + "exitcode:0\n";
    // Polls for up to about 10 seconds in 10 ms steps until the background child has written the
    // whole report.
    for (int i = 0; i < 1000 && w.report() != expect; i++)
        usleep(10000);
    EXPECT_EQ(w.report(), expect);
}

// A query rejected by the CCL parser gives exit 3 before any network step. No PQF line is printed,
// and the report holds only the exitcode line.
TEST_F(Ztest, CclErrorsSendNothing)
{
    ZavlinWorkDir w(Settings());
    // Entry 4 points at a closed port: reaching the network would give 1.
    struct Case { std::string query; std::string line; };
    const Case cases[] = {
        {"xx=3", "xError: CCL/0 Unknown qualifier\n"},
        {"au=(3", "xError: CCL/5 ')' expected\n"},
        {"au=3 and", "xError: CCL/8 Search word expected\n"},
    };
    for (const Case &c : cases) {
        ProcessResult r = w.run({"4", c.query, "5", w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 3) << c.query;
        EXPECT_NE(r.out.find(c.line + "Ismeretlen keresomezok\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("PQF:"), std::string::npos);
        EXPECT_EQ(w.report(), "exitcode:3\n");
    }
}

TEST_F(Ztest, MissingQualifierFile)
{
    // Without zavlin.bib the run exits with 1, the reason goes to standard error and the report
    // reads empty.
    ZavlinWorkDir w(Settings(), false);
    ProcessResult r = w.run({"0", "au=3", "5", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad CCL file: No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(w.report(), "");
}

}  // namespace
