#include "zavlin/cclstep.h"

#include "support/childrun.h"
#include "support/tempdir.h"

#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The outcome of the CCL step as "<code> <pqf>", run in a child process
// with SIGCHLD as given (a caller of the program can leave it ignored).
std::string Step(const std::string &query, const std::string &bib, void (*sigchld)(int))
{
    return InChildUnderAlarm([&] {
        signal(SIGCHLD, sigchld);
        char *pqf = nullptr;
        int code = QueryToPqf(query.c_str(), bib.c_str(), &pqf);
        std::string r = std::to_string(code) + " " + (pqf ? pqf : "");
        free(pqf);
        return r;
    }, 30);
}

// A query that brings the parser down is a query error; sound queries get
// the parser's PQF; both whether SIGCHLD is ignored or not.  With the
// example file and with one whose combination qualifier names qualifiers
// it leaves out.
TEST(QueryToPqf, ParserFailureIsAQueryErrorWhateverSigchld)
{
    TempDir dir;
    const std::string example =
        dir.write("zavlin.bib", ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example"));
    const std::string combining = dir.write("combining.bib", "ti u=4 s=pw t=l,r\nall ti au su\n");
    struct Case {
        const std::string *bib;
        const char *query;
        std::string want;
    };
    const Case cases[] = {
        {&example, "dt=a%b", "3 "},
        {&example, "dt=a b!c", "3 "},
        {&example, "xx=a", "3 "},
        {&example, "dt=(a) c", "3 "},
        {&example, "dt=(1999) 2000", "3 "},
        {&example, "dt>(a) c", "3 "},
        {&example, "ti=a%b", "0 @prox 0 1 0 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b "},
        {&example, "ti=a!b", "0 @prox 0 1 1 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b "},
        {&example, "ti=\"50%\"", "0 @attr 4=2 @attr 1=4 50% "},
        {&example, "dt=1999", "0 @attr 2=3 @attr 1=31 1999 "},
        {&example, "dt=(1999)", "0 @attr 2=3 @attr 1=31 1999 "},
        {&combining, "all=?", "3 "},
        {&combining, "all=a?", "3 "},
        {&combining, "ti=a?", "0 @attr 5=1 @attr 4=2 @attr 1=4 a "},
    };
    for (void (*sigchld)(int) : {SIG_DFL, SIG_IGN}) {
        for (const Case &c : cases)
            EXPECT_EQ(Step(c.query, *c.bib, sigchld), c.want) << c.query << (sigchld == SIG_IGN ? " SIGCHLD ignored" : "");
    }
    EXPECT_EQ(Step("ti=a", dir.file("no-such.bib"), SIG_DFL), "1 ");
}

// Deep nesting with a stack of 1 MiB, as a caller's ulimit -s can leave
// the program: unclosed, a query error; closed, the parser's PQF.
TEST(QueryToPqf, DeepNestingUnderASmallStack)
{
    TempDir dir;
    const std::string bib =
        dir.write("zavlin.bib", ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example"));
    struct Case {
        std::string query;
        std::string want;
    };
    const Case cases[] = {
        {std::string(20000, '('), "3 "},
        {std::string(60000, '(') + "ti=a" + std::string(60000, ')'), "0 @attr 4=2 @attr 1=4 a "},
    };
    for (const Case &c : cases) {
        std::string got = InChildUnderAlarm([&] {
            struct rlimit lim = {1 << 20, 1 << 20};
            if (setrlimit(RLIMIT_STACK, &lim) != 0)
                return std::string("setrlimit failed");
            return Step(c.query, bib, SIG_DFL);
        }, 60);
        EXPECT_EQ(got, c.want) << c.query.size() << " bytes";
    }
}

}  // namespace
