// reclist over every real record file of the shared data: no crash, no
// sanitizer report, and the number of records that the files' own length
// fields account for.
#include "support/process.h"
#include "support/tempdir.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records reachable through the length fields: five digits, a length from
// 24 to 57344, the record terminator at its end or, failing that, the first
// terminator behind the leader within twice the length; line breaks behind
// a record are skipped.  The walk stops at the first record that breaks
// these rules (there the reader, too, ends the run).
int CountByLengthFields(const std::string &b)
{
    size_t i = 0;
    int n = 0;
    while (i + 5 <= b.size()) {
        size_t len = 0;
        for (size_t k = 0; k < 5; k++) {
            if (b[i + k] < '0' || b[i + k] > '9')
                return n;
            len = len * 10 + static_cast<size_t>(b[i + k] - '0');
        }
        if (len < 24 || len > 57344)
            return n;
        if (i + len > b.size() || b[i + len - 1] != '\x1D') {
            size_t end = b.find('\x1D', i + 24);
            if (end == std::string::npos || end - i >= 2 * len)
                return n;
            len = end - i + 1;
        }
        n++;
        i += len;
        while (i < b.size() && (b[i] == '\r' || b[i] == '\n'))
            i++;
    }
    return n;
}

int TotalsCount(const std::string &out)
{
    const std::string mark = " rekord beolvasva";
    size_t p = out.rfind(mark);
    if (p == std::string::npos)
        return -1;
    size_t s = out.rfind("  ", p);
    return std::stoi(out.substr(s + 2, p - s - 2));
}

// The shared data beside the repository.
std::vector<std::string> SharedFiles()
{
    std::vector<std::string> v;
    std::string dir = std::string(ZX_SHARED_DATA) + "/marc21";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return v;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            v.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ReclistRealData, EveryFileListsWithTheRightCount)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    std::vector<std::string> files = SharedFiles();
    ASSERT_GE(files.size(), 20u);
    int total = 0;
    const std::vector<std::vector<std::string>> modes = {{}, {"--stat", "--hstat", "--kozp"}, {"--varnel"}, {"--html"}};
    for (const std::string &f : files) {
        std::string bytes = ReadFileBytes(f);
        int expected = CountByLengthFields(bytes);
        total += expected;
        for (const auto &mode : modes) {
            SCOPED_TRACE(f + (mode.empty() ? "" : " " + mode[0]));
            TempDir d;
            std::vector<std::string> argv{RECLIST_BIN, f, "--o" + d.file("ki.txt")};
            argv.insert(argv.end(), mode.begin(), mode.end());
            ProcessOptions o;
            o.env = {{"LC_ALL", "C"}, {"LC_CTYPE", "C"}, {"LANG", "C"}};
            ProcessResult r = RunProcess(argv, o);
            ASSERT_FALSE(HasSanitizerReport(r)) << r.err;
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0);
            if (mode.empty() || mode[0] == "--stat") {
                EXPECT_EQ(TotalsCount(ReadFileBytes(d.file("ki.txt"))), expected);
            }
        }
    }
    // The files hold 70 records that their length fields reach.
    EXPECT_EQ(total, 70);
}

} // namespace
