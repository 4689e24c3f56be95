// Zavlin's start-up as a calling program sees it: help listing, server
// selection, record limit, query preparation and the report file.  The
// servers here do not listen, so every run stops at the connection.
#include "zavlin_run.h"
#include "zserver.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a settings text that gives each of entries 0 to 14 the loopback address on the given
// port, with database "db" plus the entry number, and a domain line for entry 10.
// ServerSelectionAndRecordLimit relies on that domain: a typed address whose database ends in
// "konyvtar.example" reports HostNo 10, while one ending in "/other" reports HostNo 0.
std::string AllHosts(int port)
{
    std::string s;
    for (int e = 0; e < 15; e++)
        s += HostLine(e, port, "db" + std::to_string(e));
    return s + "entry10.domain = konyvtar.example\n";
}

// With "-?" the program prints the version line and one numbered line for each of entries 0 to 14,
// left empty after the dot when the entry has no host. The entry1 user and password lines never
// appear, because the whole output is compared.
TEST(ZavlinStartup, HelpListsTheHostTable)
{
    const std::string settings = "host.0 = a.example:210/x\nhost.14 = b.example:2100/y\n"
                                 "entry1.user = u\nentry1.password = Secret-77\n";
    ZavlinWorkDir w(settings);
    ProcessResult r = w.run({"-?", "au=x", "5", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    std::string expect = "Zavlin Z3950 V1.26\n   0. a.example:210/x\n";
    // Numbers below 10 get three leading spaces and the rest two, so the dots line up: "   9. "
    // against "  13. ".
    for (int i = 1; i < 14; i++)
        expect += (i < 10 ? "   " : "  ") + std::to_string(i) + ". \n";
    expect += "  14. b.example:2100/y\n";
    EXPECT_EQ(r.out, expect);
    // The report path was given as the fourth argument, yet the help run must not create it.
    EXPECT_FALSE(access(w.reportPath().c_str(), F_OK) == 0); // help creates no report

    // With no settings file the listing still starts with an empty entry 0. The 27 bytes compared
    // are the 19-byte version line, the 7-byte empty line for entry 0 and the leading space of
    // entry 1's line.
    ZavlinWorkDir none("");
    r = none.run({"-?"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 27), "Zavlin Z3950 V1.26\n   0. \n ");
}

// None of these ports listen, so every run ends with exit code 1. Only the address, host and query
// lines printed before the connection are checked. "07" selects entry 7, while "x", "15", "-1" and
// "-" fall back to entry 0; typed addresses are kept as typed.
TEST(ZavlinStartup, ServerSelectionAndRecordLimit)
{
    int port = FreeLoopbackPort();
    ZavlinWorkDir w(AllHosts(port));
    const std::string p = std::to_string(port);
    struct Case { std::string server, limit, addr, host; };
    const Case cases[] = {
        {"7", "5", "127.0.0.1:" + p + "/db7", "HostNo: 7, OutChset: 0"},
        {"07", "0", "127.0.0.1:" + p + "/db7", "HostNo: 7, OutChset: 0"},
        {"x", "abc", "127.0.0.1:" + p + "/db0", "HostNo: 0, OutChset: 4"},
        {"15", "", "127.0.0.1:" + p + "/db0", "HostNo: 0, OutChset: 4"},
        {"-1", "250", "127.0.0.1:" + p + "/db0", "HostNo: 0, OutChset: 4"},
        {"-", "-3", "127.0.0.1:" + p + "/db0", "HostNo: 0, OutChset: 4"},
        {"2", "99999999999999999999", "127.0.0.1:" + p + "/db2", "HostNo: 2, OutChset: 5"},
        {"5", "100", "127.0.0.1:" + p + "/db5", "HostNo: 5, OutChset: 3"},
        {"localhost:" + p + "/z.konyvtar.example", "7", "localhost:" + p + "/z.konyvtar.example",
         "HostNo: 10, OutChset: 2"},
        {"localhost:" + p + "/other", "7", "localhost:" + p + "/other", "HostNo: 0, OutChset: 5"},
    };
    // The limits the program reports, in case order: "5" stays 5; "0", "abc" and an empty limit
    // become 1; "250", "-3" and the 20-digit value become 100; "100" and "7" pass unchanged.
    const char *limits[] = {"5", "1", "1", "1", "100", "100", "100", "100", "7", "7"};
    int i = 0;
    for (const Case &c : cases) {
        ProcessResult r = w.run({c.server, "ti=x", c.limit, w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 1) << c.server;
        // The address and host lines must be adjacent. The empty parentheses are where a proxy
        // would be named, followed by the report path.
        EXPECT_NE(r.out.find("Addr:" + c.addr + " () " + w.reportPath() + ", \n" + c.host + "\n"),
                  std::string::npos) << c.server << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("Query: ti=x / ") + limits[i] + "\n"), std::string::npos)
            << c.server << " " << c.limit;
        i++;
    }
}

// Preparation depends on the entry. For entry 0 and typed addresses, "a tenger" becomes "tenger"
// and "ti a tenger" becomes "ti tenger", but "ti=a tenger" is kept, and "az ember" keeps the
// space. Entry 1 turns the high bytes into plain ASCII letters, entries 3 and 13 turn single bytes
// into two-byte sequences, and entry 7 keeps the bytes as given.
TEST(ZavlinStartup, QueryPreparedAsTheEntryPrescribes)
{
    int port = FreeLoopbackPort();
    ZavlinWorkDir w(AllHosts(port));
    struct Case { std::string server, query, prepared; };
    const Case cases[] = {
        {"0", "a tenger", "tenger"},
        {"0", "ti a tenger", "ti tenger"},
        {"0", "ti=a tenger", "ti=a tenger"},
        {"0", "az ember", " ember"},
        {"1", "sz\xE9p \xF5sz", "szep osz"},
        {"3", "ti=\"\xF5sz\"", "ti=\"\xC5\x91sz\""},
        {"13", "\xE1", "\xC3\xA1"},
        {"7", "a tenger \xF5", "a tenger \xF5"},
        {"localhost:1/x", "a tenger", "tenger"}, // a typed address strips like entry 0
    };
    for (const Case &c : cases) {
        ProcessResult r = w.run({c.server, c.query, "5", w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        // Only the "Query: ... / 5" line is matched, so these cases hold whatever the connection
        // attempt does afterwards.
        EXPECT_NE(r.out.find("Query: " + c.prepared + " / 5\n"), std::string::npos)
            << c.server << " [" << c.query << "]\n" << r.out;
    }
}

// An entry with no host line fails with exit 1, whether it is entry 3 in a table holding only
// entry 0 or entry 0 with no settings file at all. The error goes to standard output and forms the
// whole report, with no exitcode line.
TEST(ZavlinStartup, EntryWithoutAddress)
{
    ZavlinWorkDir w("host.0 = 127.0.0.1:1/x\n");
    ProcessResult r = w.run({"3", "au=x", "5", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("xError: No address for server entry 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(w.report(), "xError: No address for server entry 3\n");

    ZavlinWorkDir none("");
    r = none.run({"0", "au=x", "5", none.reportPath()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Addr: () "), std::string::npos);
    EXPECT_EQ(none.report(), "xError: No address for server entry 0\n");
}

TEST(ZavlinStartup, ReportFileCreation)
{
    ZavlinWorkDir w("host.0 = 127.0.0.1:1/x\n");
    std::string target = w.dir().write("target", "keep me");
    std::string link = w.dir().file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The report path is a symbolic link to an existing file: the run exits with 2, and the target
    // keeps its original bytes.
    ProcessResult r = w.run({"0", "au=x", "5", link});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "xError: Open file err: " + link + "\n");
    EXPECT_EQ(ReadFileBytes(target), "keep me");

    r = w.run({"0", "au=x", "5", w.dir().file("no/such/dir/report")});
    EXPECT_EQ(r.exitCode, 2);

    // The qualifier file and the settings file are read after the report is
    // created: a report path naming either is refused and leaves it intact.
    const std::string bib = ReadFileBytes(w.dir().file("zavlin.bib"));
    // An empty fixture would make the unchanged-content check below prove nothing.
    ASSERT_FALSE(bib.empty());
    for (const char *name : {"zavlin.bib", "hosts"}) {
        const std::string path = w.dir().file(name);
        r = w.run({"0", "au=x", "5", path});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_EQ(r.out, "xError: Open file err: " + path + "\n") << name;
    }
    EXPECT_EQ(ReadFileBytes(w.dir().file("zavlin.bib")), bib);
    EXPECT_EQ(ReadFileBytes(w.dir().file("hosts")), "host.0 = 127.0.0.1:1/x\n");
    // The relative name that the program itself reads.
    r = w.run({"0", "au=x", "5", "zavlin.bib"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(ReadFileBytes(w.dir().file("zavlin.bib")), bib);

    // A report that cannot be written completely is not a result.
    r = w.run({"0", "xx=1", "5", "/dev/full"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("xError: Write file err: /dev/full\n"), std::string::npos) << r.out;

    // An existing report is truncated, mode 0644 when the file is new.
    std::string old = w.dir().write("old", std::string(2000, 'o'));
    r = w.run({"0", "xx=1", "5", old});
    // Exit 3 and the 11-byte report in place of 2000 bytes show that the old content was
    // truncated, not overwritten in place.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(ReadFileBytes(old), "exitcode:3\n");
    std::string fresh = w.dir().file("fresh");
    // The umask is fixed at 022 for this one run, so the mode check does not depend on the test
    // runner's umask; the previous mask is restored afterwards.
    mode_t mask = umask(022);
    r = w.run({"0", "xx=1", "5", fresh});
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
