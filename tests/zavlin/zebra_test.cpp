// Zavlin against Zebra, loaded with Hungarian records in UTF-8, ISO-8859-2,
// CP852 and ANSEL: each record code set's text reaches the hit list as
// ISO-8859-2, byte for byte.  Each record carries a search key in 260 $a
// (not part of the hit list).
#include "zavlin_run.h"
#include "zserver.h"

#include "support/iso2709.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Concatenates ISO 2709 records into one file. Each record has its own 260 $a key, so a search on
// that key finds exactly one record; the comments name the entry through which each record is
// read.
std::string Records()
{
    std::string all;
    // UTF-8 (entries 8 and 7).
    all += IsoRecord()
               .control("001", "ZXU-1")
               .field("020", "  ", {{'a', "963 7 0001-1"}})
               .field("100", "1 ", {{'a', u8"Kovács Éva"}})
               .field("245", "10", {{'a', u8"Utfrec szép ősz"}, {'b', u8"árvíztűrő tükörfúrógép"},
                                    {'c', u8"Kovács Éva írta"}})
               .field("260", "  ", {{'a', "kulcsutf"}, {'c', "2001."}})
               .bytes();
    // ISO-8859-2 (entry 10): narrow literals are Latin-2 bytes.
    all += IsoRecord()
               .control("001", "ZXL-1")
               .field("245", "10", {{'a', "Latinrec szép ősz"}, {'c', "Kovács Éva"}})
               .field("260", "  ", {{'a', "kulcslatin"}, {'c', "1999"}})
               .bytes();
    // ANSEL (entry 2): combining marks before the letter, 0xAD an em dash.
    all += IsoRecord()
               .control("001", "ZXA-1")
               .field("100", "1 ", {{'a', "\xA1" "uk"}})
               .field("245", "10", {{'a', "Anselrec sz\xE2" "ep \xEE" "osz \xAD" " t\xE8" "uk\xE8" "or"},
                                    {'c', "Kov\xE2" "acs \xE2" "Eva"}})
               .field("260", "  ", {{'a', "kulcsansel"}, {'c', "1987"}})
               .bytes();
    // CP852 (entry 5): é is 0x82, ő 0x8B, á 0xA0.
    all += IsoRecord()
               .control("001", "ZXC-1")
               .field("245", "10", {{'a', "Cp852rec sz\x82" "p \x8B" "sz"}, {'c', "Kov\xA0" "cs"}})
               .field("260", "  ", {{'a', "kulcscp"}, {'c', "1990"}})
               .bytes();
    // Fallbacks: 001 is "1", ISBN as identifier, 787 $v as title, 100 $a $j.
    all += IsoRecord()
               .control("001", "1")
               .field("020", "  ", {{'a', "963 11 1234-5"}})
               .field("100", "1 ", {{'a', "Nagy"}, {'j', "ifj."}})
               .field("260", "  ", {{'a', "kulcsfb1"}})
               .field("787", "0 ", {{'v', u8"Kapcsolt cím"}})
               .bytes();
    // No 001, no 020, no title, only 100 $j.
    all += IsoRecord()
               .field("100", "1 ", {{'j', "ifj."}})
               .field("260", "  ", {{'a', "kulcsfb2"}})
               .bytes();
    // A very long title and responsibility: 600 letters of two UTF-8 bytes.
    std::string longTitle, longResp;
    // Each letter is two UTF-8 bytes, giving 1200 bytes per field. That is far more than the
    // 511-byte hit-list slot, so the long-line case shows where the text is cut.
    for (int i = 0; i < 600; i++) {
        longTitle += u8"é";
        longResp += u8"ő";
    }
    all += IsoRecord()
               .control("001", "ZXLONG")
               .field("020", "  ", {{'a', "963 1"}})
               .field("245", "10", {{'a', longTitle}, {'c', longResp}})
               .field("260", "  ", {{'a', "kulcslong"}, {'c', "2002"}})
               .bytes();
    return all;
}

// Indexes the records and starts one zebrasrv once for the whole suite. Failures are recorded in
// static fields and asserted in SetUp, so each test stops with the relevant log instead of
// searching a server that does not exist.
class Zebra : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        dir->write("zebra.cfg",
                   "profilePath: /usr/share/idzebra-2.0/tab\n"
                   "attset: bib1.att\n"
                   "recordType: grs.marc.usmarc\n"
                   "register: reg:20M\n"
                   "lockDir: lock\n"
                   "setTmpDir: tmp\n");
        // zebra.cfg names register, lock and temporary directories relative to the work directory;
        // they must exist before zebraidx runs.
        for (const char *d : {"reg", "lock", "tmp", "recs"})
            RunTool({"mkdir", "-p", d}, dir->path(), dir->file("setup.log"));
        dir->write("recs/fixture.mrc", Records());
        // zebraidx's exit code is kept and asserted in SetUp, with zebraidx.log as the message.
        indexed = RunTool({"zebraidx", "-c", "zebra.cfg", "update", "recs"}, dir->path(),
                          dir->file("zebraidx.log"));
        port = FreeLoopbackPort();
        // StartServer returns -1 if zebrasrv exits or does not accept a connection on the port
        // within its wait.
        pid = StartServer({"zebrasrv", "-c", "zebra.cfg", "-l", dir->file("zebrasrv.log"),
                           "tcp:127.0.0.1:" + std::to_string(port)},
                          dir->path(), dir->file("zebrasrv.out"), port);
    }
    static void TearDownTestSuite()
    {
        // StopServer returns at once for a pid of -1, so teardown also works after a failed start.
        StopServer(pid);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(indexed, 0) << ReadFileBytes(dir->file("zebraidx.log"));
        ASSERT_GT(pid, 0) << ReadFileBytes(dir->file("zebrasrv.log"));
    }
    // Entries 2, 5, 7, 8 and 10 all point to the same server and Default database. The cases show
    // that they differ in how the record bytes are converted.
    static std::string Settings()
    {
        std::string s;
        for (int e : {2, 5, 7, 8, 10})
            s += HostLine(e, port, "Default");
        return s;
    }

    static TempDir *dir;
    static int indexed;
    static pid_t pid;
    static int port;
};

TempDir *Zebra::dir = nullptr;
// The starting values fail the SetUp assertions, so a suite setup that stopped early is reported.
int Zebra::indexed = -1;
pid_t Zebra::pid = -1;
int Zebra::port = 0;

TEST_F(Zebra, EachRecordCodeSetReportedInLatin2)
{
    ZavlinWorkDir w(Settings());
    // The slot after the 9-byte "0:ZXLONG|" prefix holds 511 bytes: 461 title bytes, the 6 bytes
    // "\2002\", 43 responsibility bytes and a closing backslash. The ISBN that would follow does
    // not fit. Each two-byte letter becomes one byte in the expected line.
    std::string longLine = "0:ZXLONG|" + std::string(461, '\xE9') + "\\2002\\" +
                           std::string(43, '\xF5') + "\\\n";
    ASSERT_EQ(longLine.size(), 9u + 511u + 1u); // the slot is full, never more
    struct Case { std::string entry, key, line; };
    // Entries 8 and 7 read the same UTF-8 record: entry 8's expected line is in narrow Latin-2
    // literals, entry 7's is the UTF-8 form. The two fallback records show an identifier built
    // from "ISBN" and the ISBN without spaces, a title taken from 787 $v, 100 $a joined with $j,
    // and fixed texts when nothing is present.
    const Case cases[] = {
        {"8", "kulcsutf",
         "0:ZXU-1|Utfrec szép ősz : árvíztűrő tükörfúrógép\\2001.\\Kovács Éva írta\\963 7 0001-1\n"},
        {"7", "kulcsutf",
         u8"0:ZXU-1|Utfrec szép ősz : árvíztűrő tükörfúrógép\\2001.\\Kovács Éva írta\\963 7 0001-1\n"},
        {"10", "kulcslatin", "0:ZXL-1|Latinrec szép ősz\\1999\\Kovács Éva\\\n"},
        {"2", "kulcsansel", "0:ZXA-1|Anselrec szép ősz \x97 tükör\\1987\\Kovács Éva\\\n"},
        {"5", "kulcscp", "0:ZXC-1|Cp852rec szép ősz\\1990\\Kovács\\\n"},
        {"8", "kulcsfb1", "0:ISBN9631112345|Kapcsolt cím\\\\Nagy ifj.\\963 11 1234-5\n"},
        {"8", "kulcsfb2", "0:NincsRecAzon|<cim nelkul>\\\\ifj.\\\n"},
        {"8", "kulcslong", longLine},
    };
    for (const Case &c : cases) {
        ProcessResult r = w.run({c.entry, "key=" + c.key, "5", w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0) << c.key << "\n" << r.out;
        // The report is a summary line, one line per hit and the exitcode line, compared as a
        // whole.
        EXPECT_EQ(w.report(), "Sum:1, Num:1, Megj:Talalat: 1/1 (0)\n" + c.line + "exitcode:0\n")
            << "entry " << c.entry << " " << c.key;
    }
}

TEST_F(Zebra, SeveralHitsAndRecordMode)
{
    ZavlinWorkDir w(Settings());
    // Three keys, each matching one record, with a limit of 2: Sum is 3 and Num is 2. Only the
    // summary line and the closing line are compared.
    ProcessResult r = w.run({"8", "key=kulcsfb1 or key=kulcsfb2 or key=kulcslatin", "2", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string rep = w.report();
    EXPECT_EQ(rep.substr(0, 36), "Sum:3, Num:2, Megj:Talalat: 2/3 (0)\n");
    EXPECT_EQ(rep.substr(rep.size() - 11), "exitcode:0\n");

    // Mode R gives the record bytes as the server sends them.
    r = w.run({"10", "key=kulcslatin", "5", w.reportPath(), "-", "R"});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(w.report().find("\x1F" "aLatinrec szép ősz\x1F" "cKovács Éva\x1E"), std::string::npos);
}

}  // namespace
