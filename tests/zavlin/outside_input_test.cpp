// Zavlin against what a user types and what a server sends: queries that
// the CCL parser cannot take, records whose fields hold the report's
// separators and control bytes, records whose structure does not hold, and
// diagnostic texts with line breaks.  The server serves the test's own
// bytes (database "Given<N>") or fails the search with the test's own text
// (database "Fail<N>").
#include "badserver.h"
#include "zavlin_run.h"
#include "zserver.h"

#include "support/iso2709.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A sound record.
std::string SoundRecord()
{
    return IsoRecord()
        .control("001", "ID-1")
        .field("245", "10", {{'a', "Cim"}, {'c', "Szerzo"}})
        .field("260", "  ", {{'c', "1999"}})
        .bytes();
}

// Identifier length 4 (leader/11), and a 245 $a shorter than that.
std::string WideIdentifierRecord()
{
    IsoRecord r("00000nam  2400000   4500");
    r.control("001", "ID-1").raw("245", "10\x1F" "a").field("260", "  ", {{'c', "1999"}});
    return r.bytes();
}

// Base address 99937, far behind the end of the record.
std::string BaseBeyondEndRecord()
{
    std::string r = IsoRecord()
                        .control("001", "ID-D")
                        .field("245", "10", {{'a', "Serult rekord"}})
                        .field("500", "  ", {{'a', "Megjegyzes a rekordhoz, hogy hosszabb legyen."}})
                        .bytes();
    r.replace(12, 5, "99937");
    return r;
}

// A directory entry whose field runs past the end of the record.
std::string FieldBeyondEndRecord()
{
    std::string r = IsoRecord().control("001", "ID-F").field("245", "10", {{'a', "Cim"}}).bytes();
    r.replace(24 + 3, 4, "0999"); // the length of 001
    return r;
}

// A subfield code that is a NUL byte: YAZ's line text then holds a NUL.
std::string NulCodeRecord()
{
    return IsoRecord()
        .control("001", "ID-N")
        .raw("245", std::string("10\x1F\0abc", 7))
        .field("260", "  ", {{'c', "1999"}})
        .bytes();
}

// Served in this order: database GivenN serves the N-th.
const std::vector<std::string> &Records()
{
    static const std::vector<std::string> records = {
        SoundRecord(),                                                       // 1
        IsoRecord()                                                          // 2
            .control("001", "ID|7")
            .field("245", "10", {{'a', "C:\\DOS kezikonyv"}, {'c', "Kis Pal"}})
            .field("260", "  ", {{'c', "1999"}})
            .bytes(),
        IsoRecord()                                                          // 3
            .control("001", "ID-8\r")
            .field("245", "10", {{'a', "Cim"}})
            .field("260", "  ", {{'c', "2001"}})
            .bytes(),
        IsoRecord()                                                          // 4
            .control("001", "||||||||")
            .field("245", "10", {{'a', "Masik cim"}})
            .field("260", "  ", {{'c', "2002"}})
            .bytes(),
        IsoRecord()                                                          // 5
            .control("001", "ID-E")
            .field("245", "10", {{'a', "\x1B(BCim\x1B)1 es\rsor"}, {'c', "Nev\\\x1B"}})
            .field("260", "  ", {{'c', "20\t03"}})
            .field("020", "  ", {{'a', "963\\1\x1B"}})
            .bytes(),
        WideIdentifierRecord(),                                              // 6
        BaseBeyondEndRecord(),                                               // 7
        FieldBeyondEndRecord(),                                              // 8
        NulCodeRecord(),                                                     // 9
        SoundRecord() + "behind",                                            // 10
    };
    return records;
}

const std::vector<std::string> &Diagnostics()
{
    static const std::vector<std::string> texts = {
        "x\nSum:1, Num:1, Megj:Talalat: 1/1 (0)\n0:FAKE|Hamis cim\\\\\\\nexitcode:0", // 1
        "sor\r\x1B[2Jvege",                                                          // 2
    };
    return texts;
}

class OutsideInput : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        port = FreeLoopbackPort();
        SetGivenRecords(Records());
        SetGivenDiagnostics(Diagnostics());
        pid = StartServerFunction(RunBadServer, port, dir->file("server.log"));
    }
    static void TearDownTestSuite()
    {
        StopServer(pid);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_GT(pid, 0); }

    // Entries 0, 1, 3 and 7 (one of each query treatment) and 8 (UTF-8
    // records) on database db.
    static std::string Settings(const std::string &db)
    {
        std::string s;
        for (int e : {0, 1, 3, 7, 8})
            s += HostLine(e, port, db);
        return s;
    }

    static TempDir *dir;
    static pid_t pid;
    static int port;
};

TempDir *OutsideInput::dir = nullptr;
pid_t OutsideInput::pid = -1;
int OutsideInput::port = 0;

// A proximity operator inside the term of a qualifier with an ordered
// relation (dt u=31 r=o of the example qualifier file) is a CCL error, with
// every query treatment; the same operator under other qualifiers searches.
TEST_F(OutsideInput, QueriesTheParserCannotTakeAreCclErrors)
{
    ZavlinWorkDir w(Settings("Given1"));
    w.dir().write("zavlin.bib", ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example"));
    for (const char *entry : {"0", "1", "3", "7"}) {
        for (const char *query : {"dt=a%b", "dt=a!b", "dt=(a%b)", "dt=a b%c"}) {
            ProcessResult r = w.run({entry, query, "5", w.reportPath()});
            ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
            EXPECT_EQ(r.signal, 0) << entry << " " << query;
            EXPECT_EQ(r.exitCode, 3) << entry << " " << query << "\n" << r.out;
            EXPECT_EQ(w.report(), "exitcode:3\n") << entry << " " << query;
            EXPECT_NE(r.out.find("Ismeretlen keresomezok\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("PQF:"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("HostNo: " + std::string(entry) + ","), std::string::npos) << r.out;
        }
        for (const char *query : {"ti=a%b", "dt=a", "dt=a and ti=b!c"}) {
            ProcessResult r = w.run({entry, query, "5", w.reportPath()});
            ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
            EXPECT_EQ(r.exitCode, 0) << entry << " " << query << "\n" << r.out;
            EXPECT_EQ(w.report(), "Sum:1, Num:1, Megj:Talalat: 1/1 (0)\n0:ID-1|Cim\\1999\\Szerzo\\\nexitcode:0\n")
                << entry << " " << query;
        }
    }
    // The PQF of a sound query is the parser's own.
    ProcessResult r = w.run({"7", "ti=a%b and dt=c", "5", w.reportPath()});
    EXPECT_NE(r.out.find("PQF: @and @prox 0 1 0 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b "
                         "@attr 2=3 @attr 1=31 c \n"),
              std::string::npos)
        << r.out;
}

// A user's own qualifier file: a range relation (r=r) fails the parser the
// same way, and ends as a CCL error too.
TEST_F(OutsideInput, OwnQualifierFileWithRangeRelation)
{
    ZavlinWorkDir w(Settings("Given1"));
    w.dir().write("zavlin.bib", "term s=pw\nti u=4 r=r\nev u=31 r=o s=pw\n");
    for (const char *query : {"ti=a%b", "ev=a!b", "ti,ev=a%b"}) {
        ProcessResult r = w.run({"7", query, "5", w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 3) << query << "\n" << r.out;
        EXPECT_EQ(w.report(), "exitcode:3\n") << query;
    }
    ProcessResult r = w.run({"7", "a%b", "5", w.reportPath()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
