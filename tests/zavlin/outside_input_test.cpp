// Zavlin against what a user types and what a server sends: queries that
// the CCL parser cannot take, records whose fields hold the report's
// separators and control bytes, records whose structure does not hold, and
// diagnostic texts with line breaks.  The server serves the test's own
// bytes (database "Given<N>") or fails the search with the test's own text
// (database "Fail<N>").
#include "badserver_suite.h"
#include "zavlin_run.h"
#include "zserver.h"

#include "support/childrun.h"
#include "support/iso2709.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/resource.h>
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

class OutsideInput : public BadServerSuite<OutsideInput> {
public:
    // Called by the suite before the server starts.
    static void GiveServer()
    {
        SetGivenRecords(Records());
        SetGivenDiagnostics(Diagnostics());
    }

    // Entries 0, 1, 3 and 7 (one of each query treatment) and 8 (UTF-8
    // records) on database db.
    static std::string Settings(const std::string &db)
    {
        std::string s;
        for (int e : {0, 1, 3, 7, 8})
            s += HostLine(e, port, db);
        return s;
    }
};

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

// The example qualifier file, and a user's file whose combination
// qualifier "all" names two qualifiers the file leaves out.
std::string ExampleQualifiers()
{
    return ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example");
}
const char CombiningQualifiers[] = "ti u=4 s=pw t=l,r\nall ti au su\n";

// The report of a search of database Given1 (one sound record).
const char Given1Report[] = "Sum:1, Num:1, Megj:Talalat: 1/1 (0)\n0:ID-1|Cim\\1999\\Szerzo\\\nexitcode:0\n";

// How a run ended, for the checks below: "" when it ended by itself, as a
// CCL error (exit code 3, its lines, no PQF) or as a search (exit code 0,
// 4 or 5 after the PQF line), with the report's exit-code line; else what
// went wrong.
std::string EndedByItself(const ProcessResult &r, const std::string &report)
{
    if (HasSanitizerReport(r))
        return "sanitizer report: " + r.err;
    if (r.timedOut)
        return "timed out";
    if (r.signal)
        return "signal " + std::to_string(r.signal);
    std::string line = "exitcode:" + std::to_string(r.exitCode) + "\n";
    if (report.size() < line.size() || report.compare(report.size() - line.size(), line.size(), line) != 0)
        return "report does not end with " + line + ": " + report;
    bool parsed = r.out.find("\nPQF: ") != std::string::npos;
    if (r.exitCode == 3)
        return !parsed && r.out.find("\nIsmeretlen keresomezok\n") != std::string::npos ? "" : "CCL error lines: " + r.out;
    if (r.exitCode == 0 || r.exitCode == 4 || r.exitCode == 5)
        return parsed ? "" : "search without its PQF line: " + r.out;
    return "exit code " + std::to_string(r.exitCode);
}

// Ordinary queries on which YAZ's CCL parser frees or reads its tree
// wrongly: with the example file a parenthesised term of the ordered
// qualifier dt followed by a word, with the combining file truncation of
// the combination.  Each is a CCL error, on every host entry, and the
// parser's sound answers stay as they were.
TEST_F(OutsideInput, QueriesThatBreakTheParserAreCclErrors)
{
    struct Case {
        const std::string *bib;
        const char *query;
        int exit; // 3, or 0 for a search of Given1
    };
    const std::string example = ExampleQualifiers();
    const std::string combining = CombiningQualifiers;
    const Case cases[] = {
        {&example, "dt=(a) c", 3},
        {&example, "dt=(1999) 2000", 3},
        {&example, "dt=(a or b) c", 3},
        {&example, "dt>(a) c", 3},
        {&example, "dt=(a)", 0},
        {&example, "ti=(a) c", 0},
        {&combining, "all=?", 3},
        {&combining, "all=a?", 3},
        {&combining, "all=a", 0},
        {&combining, "ti=a?", 0},
    };
    ZavlinWorkDir w(Settings("Given1"));
    for (const Case &c : cases) {
        w.dir().write("zavlin.bib", *c.bib);
        for (const char *entry : {"0", "1", "3", "7"}) {
            ProcessResult r = w.run({entry, c.query, "5", w.reportPath()});
            std::string report = w.report();
            EXPECT_EQ(EndedByItself(r, report), "") << entry << " " << c.query;
            EXPECT_EQ(r.exitCode, c.exit) << entry << " " << c.query << "\n" << r.out;
            EXPECT_EQ(report, c.exit == 3 ? "exitcode:3\n" : Given1Report) << entry << " " << c.query;
        }
    }
    // Found by a fuzzer with the combining file: it ends by itself, however
    // the parser takes it.
    w.dir().write("zavlin.bib", combining);
    ProcessResult r = w.run({"7", "all=,", "5", w.reportPath()});
    EXPECT_EQ(EndedByItself(r, w.report()), "");
}

// Runs zavlin in a child whose stack limit is stackBytes (0: as it is), as
// a caller's ulimit -s would; "<exit> <signal> <timed out>|<report>|<stdout>".
std::string RunUnderStackLimit(const ZavlinWorkDir &w, const std::vector<std::string> &args, rlim_t stackBytes)
{
    return InChildUnderAlarm([&] {
        if (stackBytes) {
            struct rlimit lim = {stackBytes, stackBytes};
            if (setrlimit(RLIMIT_STACK, &lim) != 0)
                return std::string("setrlimit failed");
        }
        ProcessResult r = w.run(args);
        if (HasSanitizerReport(r))
            return "sanitizer report: " + r.err;
        return std::to_string(r.exitCode) + " " + std::to_string(r.signal) + " " + std::to_string(r.timedOut) + "|" +
               w.report() + "|" + r.out;
    }, 120);
}

std::string Repeat(const std::string &text, size_t times)
{
    std::string r;
    for (size_t i = 0; i < times; i++)
        r += text;
    return r;
}

// Deep nesting, within what one command-line argument can hold (128 KiB):
// the CCL parser and the PQF parser that the search goes through recurse
// once for each level, and neither brings the run down, with the stack a
// caller gives or with 1 MiB.  Unclosed parentheses are a CCL error,
// closed ones a search; an operator nesting deeper than YAZ can encode
// fails the search.
TEST_F(OutsideInput, DeepNestingUnderASmallStack)
{
    struct Case {
        std::string query;
        rlim_t stack;
        std::string start; // of "<exit> <signal> <timed out>|<report>"
    };
    const rlim_t small = 1 << 20;
    const std::string unclosed70k(70000, '(');
    const std::string unclosed20k(20000, '(');
    const std::string closed30k = std::string(30000, '(') + "ti=x" + std::string(30000, ')');
    const std::string nested = Repeat("ti=x and (", 11000) + "ti=x" + std::string(11000, ')');
    const std::string chained = Repeat("ti=x and ", 12000) + "ti=x";
    const std::string shallow = Repeat("ti=x and (", 50) + "ti=x" + std::string(50, ')');
    const std::string closed2k = std::string(2000, '(') + "ti=x" + std::string(2000, ')');
    const std::string encodeFailed = "4 0 0|xError: Encoding failed/10002 \nexitcode:4\n|";
    const Case cases[] = {
        {unclosed70k, 0, "3 0 0|exitcode:3\n|"},
        {unclosed70k, small, "3 0 0|exitcode:3\n|"},
        {unclosed20k, small, "3 0 0|exitcode:3\n|"},
        {closed30k, 0, "0 0 0|" + std::string(Given1Report) + "|"},
        {closed30k, small, "0 0 0|" + std::string(Given1Report) + "|"},
        {shallow, small, "0 0 0|" + std::string(Given1Report) + "|"},
        {closed2k, 0, "0 0 0|" + std::string(Given1Report) + "|"},
        {closed2k, small, "0 0 0|" + std::string(Given1Report) + "|"},
        {nested, 0, encodeFailed},
        {nested, small, encodeFailed},
        {chained, small, encodeFailed},
    };
    ZavlinWorkDir w(Settings("Given1"));
    w.dir().write("zavlin.bib", ExampleQualifiers());
    for (const Case &c : cases) {
        w.dir().write("report.out", "");
        std::string got = RunUnderStackLimit(w, {"7", c.query, "5", w.reportPath()}, c.stack);
        EXPECT_EQ(got.substr(0, c.start.size()), c.start)
            << c.query.substr(0, 20) << "... (" << c.query.size() << " bytes), stack " << c.stack << "\n"
            << got.substr(0, 2000);
    }
}

// Queries generated from the parts the parser works with: nesting,
// boolean and proximity operators, truncation marks, relations, and
// qualifiers that the file declares, combines or leaves out.
std::vector<std::string> GeneratedQueries(unsigned seed, size_t count)
{
    static const char *const quals[] = {"", "ti=", "au=", "su=", "dt=", "dt>", "dt<=", "all=", "all>",
                                        "xx=", "term=", "ti,au=", "all,dt=", "isbn=", "ti="};
    static const char *const terms[] = {"a", "1999", "x?", "?", "a?", "?2", "a?3", "#", "a#b", ",", "\"k t\"",
                                        "50%", "a!b", "a b", "z\xE9", "-", "a,b", "=", "a=", ")"};
    static const char *const ops[] = {" and ", " or ", " not ", " % ", " ! ", " %2 ", " !1 ", " ", ",", " and ("};
    std::minstd_rand rng(seed);
    auto pick = [&](size_t n) { return (size_t)(rng() % n); };
    std::function<std::string(int)> expr = [&](int depth) -> std::string {
        std::string e;
        switch (depth > 0 ? pick(5) : 0) {
        case 0:
        case 1:
            e = std::string(quals[pick(sizeof quals / sizeof *quals)]) + terms[pick(sizeof terms / sizeof *terms)];
            break;
        case 2:
            e = expr(depth - 1) + ops[pick(sizeof ops / sizeof *ops)] + expr(depth - 1);
            break;
        case 3:
            e = "(" + expr(depth - 1) + (pick(6) ? ")" : "");
            break;
        default:
            e = std::string(quals[pick(sizeof quals / sizeof *quals)]) + "(" + expr(depth - 1) + ")";
            if (pick(2))
                e += std::string(" ") + terms[pick(sizeof terms / sizeof *terms)];
            break;
        }
        return e;
    };
    std::vector<std::string> queries;
    while (queries.size() < count)
        queries.push_back(expr(1 + (int)pick(4)));
    return queries;
}

// Every generated query, with the example file and with the combining one,
// ends by itself; the table holds CCL errors and searches both.
TEST_F(OutsideInput, GeneratedQueriesEndByThemselves)
{
    ZavlinWorkDir w(Settings("Given1"));
    int seed = 0;
    for (const std::string &bib : {ExampleQualifiers() + "all ti au su\n", std::string(CombiningQualifiers)}) {
        w.dir().write("zavlin.bib", bib);
        int errors = 0, searches = 0;
        for (const std::string &query : GeneratedQueries(47 + seed++, 100)) {
            ProcessResult r = w.run({"7", query, "5", w.reportPath()});
            EXPECT_EQ(EndedByItself(r, w.report()), "") << query;
            (r.exitCode == 3 ? errors : searches)++;
        }
        EXPECT_GT(errors, 5) << bib;
        EXPECT_GT(searches, 5) << bib;
    }
}

// Hit lines whatever the record's fields hold: no '|' in the identifier, no
// '\' in the four text parts, no control byte anywhere.
TEST_F(OutsideInput, HitLineFieldsHoldNoSeparatorsOrControlBytes)
{
    struct Case {
        const char *entry;
        int record;
        std::string line; // "" when the record is rejected
    };
    const Case cases[] = {
        {"7", 1, "0:ID-1|Cim\\1999\\Szerzo\\"},
        {"7", 2, "0:ID 7|C: DOS kezikonyv\\1999\\Kis Pal\\"},
        {"7", 3, "0:ID-8|Cim\\2001\\\\"},
        {"7", 4, ""}, // an identifier of fill characters is no identifier
        {"7", 5, "0:ID-E| (BCim )1 es sor\\20 03\\Nev  \\963 1 "},
        {"8", 5, "0:ID-E|(BCim)1 essor\\2003\\Nev \\963 1 "}, // UTF-8 reading drops controls
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(Settings("Given" + std::to_string(c.record)));
        ProcessResult r = w.run({c.entry, "ti=x", "5", w.reportPath()});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0) << c.record << "\n" << r.out;
        std::string expect = c.line.empty() ? "Sum:1, Num:0, Megj:Talalat: 0/1 (1)\nexitcode:0\n"
                                             : "Sum:1, Num:1, Megj:Talalat: 1/1 (0)\n" + c.line + "\nexitcode:0\n";
        EXPECT_EQ(w.report(), expect) << "entry " << c.entry << ", record " << c.record;
    }
}

// Records whose structure does not hold are rejected before they are
// decoded, and a record whose line text holds a NUL after it, as records
// that cannot be decoded; the sound records around them are listed.
TEST_F(OutsideInput, RecordsFailingTheStructureCheckAreRejected)
{
    ZavlinWorkDir w(Settings("Given"));
    ProcessResult r = w.run({"7", "ti=x", "10", w.reportPath()});
    ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(w.report(), "Sum:10, Num:5, Megj:Talalat: 5/10 (5)\n"
                          "0:ID-1|Cim\\1999\\Szerzo\\\n"
                          "1:ID 7|C: DOS kezikonyv\\1999\\Kis Pal\\\n"
                          "2:ID-8|Cim\\2001\\\\\n"
                          "3:ID-E| (BCim )1 es sor\\20 03\\Nev  \\963 1 \n"
                          "4:ID-1|Cim\\1999\\Szerzo\\\n"
                          "exitcode:0\n");
    for (int k : {6, 7, 8, 9}) {
        std::string line = "\nxError: marc decode err, len:" + std::to_string(Records()[k - 1].size()) + "\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << k << "\n" << r.err;
    }
}

// Mode 'r' renders only a record that passes the check; mode 'R' writes the
// server's own bytes, and refuses a record that is not well-formed.
TEST_F(OutsideInput, RecordModes)
{
    struct Case {
        int record;
        const char *mode;
        int exit;
        std::string report; // "=" : the record's own bytes
    };
    const Case cases[] = {
        {1, "R", 0, "="},
        {5, "R", 0, "="},
        {6, "R", 0, "="}, // identifier length 4 is ISO 2709 all the same
        {7, "R", 7, "xError: record_get err"},
        {8, "R", 7, "xError: record_get err"},
        {1, "r", 0, "00092nam  2200061   4500\n001 ID-1\n245 10 $a Cim $c Szerzo\n260    $c 1999\n\n"},
        {6, "r", 7, "xError: record_get err"},
        {7, "r", 7, "xError: record_get err"},
        {8, "r", 7, "xError: record_get err"},
        {9, "R", 0, "="},
        {10, "R", 0, SoundRecord()}, // the record, without the bytes behind it
        {9, "r", 7, "xError: record_get err"},
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(Settings("Given" + std::to_string(c.record)));
        ProcessResult r = w.run({"7", "ti=x", "5", w.reportPath(), "-", c.mode});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, c.exit) << c.record << c.mode << "\n" << r.out;
        std::string expect = c.report == "=" ? Records()[c.record - 1] : c.report;
        EXPECT_EQ(w.report(), expect) << "record " << c.record << ", mode " << c.mode;
    }
}

// A diagnostic text goes on the one error line, its control bytes blanked:
// the report has one exitcode: line, its last.
TEST_F(OutsideInput, DiagnosticTextStaysOnItsLine)
{
    struct Case {
        int text;
        const char *mode;
        std::string report;
    };
    const std::string forged = "xError: Temporary system error/2 x Sum:1, Num:1, Megj:Talalat: 1/1 (0) "
                               "0:FAKE|Hamis cim\\\\\\ exitcode:0\n";
    const Case cases[] = {
        {1, "-", forged + "exitcode:4\n"},
        {1, "R", forged},
        {2, "-", "xError: Temporary system error/2 sor  [2Jvege\nexitcode:4\n"},
    };
    for (const Case &c : cases) {
        ZavlinWorkDir w(Settings("Fail" + std::to_string(c.text)));
        ProcessResult r = w.run({"7", "ti=x", "5", w.reportPath(), "-", c.mode, "-", "teszt"});
        ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 4) << r.out;
        EXPECT_EQ(w.report(), c.report) << c.text << c.mode;
        // The trace line on standard output is the same line.
        EXPECT_NE(r.out.find(c.report.substr(0, c.report.find('\n') + 1)), std::string::npos) << r.out;
    }
}

}  // namespace
