#include "zavlin/cclstep.h"

#include "support/childrun.h"
#include "support/tempdir.h"

#include <csignal>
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

// A query that brings the parser down is a query error; sound queries, with
// proximity operators (parsed in a child) or without, get the parser's PQF;
// both whether SIGCHLD is ignored or not.
TEST(QueryToPqf, ParserFailureIsAQueryErrorWhateverSigchld)
{
    TempDir dir;
    const std::string bib =
        dir.write("zavlin.bib", ReadFileBytes(std::string(ZX_SOURCE_DIR) + "/etc/zavlin.bib.example"));
    struct Case {
        const char *query;
        std::string want;
    };
    const Case cases[] = {
        {"dt=a%b", "3 "},
        {"dt=a b!c", "3 "},
        {"xx=a", "3 "},
        {"ti=a%b", "0 @prox 0 1 0 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b "},
        {"ti=a!b", "0 @prox 0 1 1 2 k 2 @attr 4=2 @attr 1=4 a @attr 4=2 @attr 1=4 b "},
        {"ti=\"50%\"", "0 @attr 4=2 @attr 1=4 50% "}, // quoted: a term, parsed in the child all the same
        {"dt=1999", "0 @attr 2=3 @attr 1=31 1999 "},
    };
    for (void (*sigchld)(int) : {SIG_DFL, SIG_IGN}) {
        for (const Case &c : cases)
            EXPECT_EQ(Step(c.query, bib, sigchld), c.want) << c.query << (sigchld == SIG_IGN ? " SIGCHLD ignored" : "");
    }
    EXPECT_EQ(Step("ti=a", dir.file("no-such.bib"), SIG_DFL), "1 ");
}

}  // namespace
