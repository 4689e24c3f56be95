// Index id maps and the self-check's reports.
#include "ndx_fixture.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>

namespace {

TEST(IdMaps, LookupRegisterForget)
{
    // Class 4 lies outside the maps made here and gives 7, as does class -1.
    ASSERT_EQ(0, ResizeIdMaps(kIdClasses));
    int32_t set = 5;
    // A missing id is not an error: code 0 with set -1.
    EXPECT_EQ(0, LookupIndexId(0, 3, &set));
    EXPECT_EQ(-1, set);
    EXPECT_EQ(7, LookupIndexId(4, 3, &set));
    EXPECT_EQ(-1, set);
    EXPECT_EQ(7, RegisterIndexId(4, 3, 1));
    EXPECT_EQ(7, RegisterIndexId(-1, 3, 1));
    EXPECT_EQ(7, ForgetIndexId(4, 3));
    // Registering the same id again replaces its set, so the lookup below gives 2.
    EXPECT_EQ(0, RegisterIndexId(0, 3, 1));
    EXPECT_EQ(0, RegisterIndexId(0, 3, 2));
    EXPECT_EQ(0, RegisterIndexId(1, 3, 9)); // another class, another map
    EXPECT_EQ(0, LookupIndexId(0, 3, &set));
    EXPECT_EQ(2, set);
    EXPECT_EQ(0, LookupIndexId(1, 3, &set));
    EXPECT_EQ(9, set);
    // Stored as 32 bits, read back as the low 16.
    EXPECT_EQ(0, RegisterIndexId(3, 1200, 0x10007));
    EXPECT_EQ(0, LookupIndexId(3, 1200, &set));
    EXPECT_EQ(7, set);
    EXPECT_EQ(0, ForgetIndexId(0, 3));
    // Forgetting an id that is already gone still returns 0.
    EXPECT_EQ(0, ForgetIndexId(0, 3));
    EXPECT_EQ(0, LookupIndexId(0, 3, &set));
    EXPECT_EQ(-1, set);
    // Cleanup empties every class, not only class 0.
    EXPECT_EQ(0, IdMapsCleanup());
    EXPECT_EQ(0, LookupIndexId(1, 3, &set));
    EXPECT_EQ(-1, set);
}

TEST(IdMaps, Classes)
{
    // Pairs of id and class: the bounds 511/512, 1023/1024 and 1151/1152 separate the four
    // classes.
    const int ids[][2] = {{0, 0}, {511, 0}, {512, 1}, {1023, 1}, {1024, 2}, {1151, 2}, {1152, 3}, {32752, 3}};
    for (const auto &c : ids)
        EXPECT_EQ(c[1], IndexIdClass(c[0])) << c[0];
}

TEST_F(NdxTest, AllIndexFilesClosedEmptiesTheMaps)
{
    const int16_t set = Set(dir_.file("m.ndx"));
    UserDesc(set, 7, 0x0302, 0x0A06);
    int32_t found = -1;
    ASSERT_EQ(0, LookupIndexId(0, 7, &found));
    EXPECT_EQ(set, found);
    ASSERT_EQ(0, CloseAllIndexSets());
    ASSERT_EQ(0, LookupIndexId(0, 7, &found));
    EXPECT_EQ(-1, found);
    // The catalogue id 1024 + set falls in class 2 and is gone as well.
    ASSERT_EQ(0, LookupIndexId(2, 1024 + set, &found));
    EXPECT_EQ(-1, found);
}

// Runs body in a child with the given debug flags; its standard error and
// how it ended.
struct ChildRun {
    std::string err;
    int status = 0;
};

ChildRun InChild(uint16_t flags, const std::function<void()> &body)
{
    int fds[2];
    ChildRun r;
    if (pipe(fds) != 0)
        return r;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard error goes into the pipe.
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        DebugFlags = flags;
        body();
        std::fflush(stderr);
        // _exit ends the child without running the test process's exit handlers.
        _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Reading stops at end of file, which comes when the child exits, because the parent closed
    // its own write end.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

TEST(SelfCheck, TwentyOneReportsAtMost)
{
    auto body = [] {
        // This number appears in brackets at the end of each report.
        SetAssertContext(1027);
        for (int i = 0; i < 22; ++i)
            IndexAssert("ndx/it_bas", 100 + i, -i);
    };
    ChildRun r = InChild(0x80, body);
    std::string expected;
    // 22 reports are made but only 21 are expected; the 22nd is not written.
    for (int i = 0; i < 21; ++i)
        expected += "\nAssert:ndx/it_bas:" + std::to_string(100 + i) + " (" + std::to_string(-i) + ") [1027]";
    EXPECT_EQ(expected, r.err);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    r = InChild(0, body);
    // With the flags cleared, nothing is written at all.
    EXPECT_EQ("", r.err);
}

TEST(SelfCheck, ReportEndsTheProcessWithBitOne)
{
    // Flag 0x81 adds bit one to 0x80: the first report ends the child with SIGSEGV, so the second
    // never appears.
    ChildRun r = InChild(0x81, [] {
        std::signal(SIGSEGV, SIG_DFL); // the sanitizer build catches it otherwise
        IndexAssert("ndx/it_dat", 5, 6);
        IndexAssert("ndx/it_dat", 7, 8);
    });
    // No context was set in this child, so the brackets hold 0.
    EXPECT_EQ("\nAssert:ndx/it_dat:5 (6) [0]", r.err);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGSEGV);
}

TEST(SelfCheck, EngineChecksReportOnlyWhenOn)
{
    auto body = [] {
        IndexSet *s;
        FindIndexSet(99, 5, &s); // set and id reported
        uint8_t *p = NewPageBuffer(2047);
        SetSlotOffset(p, 0, 3000);
        // -174 is reported as outside the range, while -173 is not.
        SetSlotOffset(p, 1, -174);
        SetSlotOffset(p, 2, -173); // inside the range: no report
        IndexDesc d;
        d.keyType = 0x0302;
        d.dataType = 0x0A28;
        SetPageTag(p, 0xFF);
        SetPageCount(p, 1);
        SetPageFree(p, 2041);
        CheckIndexPage(&d, p);
        FreePageBuffer(p);
    };
    ChildRun on = InChild(0x80, body);
    const char *const modules[] = {"\nAssert:ndx/it_set:", "\nAssert:ndx/it_set:", "\nAssert:ndx/it_page:",
                                   "\nAssert:ndx/it_page:", "\nAssert:ndx/it_dat:"};
    size_t at = 0;
    // Each module is searched for after the previous match, so the five reports must come in this
    // order.
    for (const char *m : modules) {
        at = on.err.find(m, at);
        ASSERT_NE(std::string::npos, at) << m << " in " << on.err;
        ++at;
    }
    // No sixth report may follow.
    EXPECT_EQ(std::string::npos, on.err.find("\nAssert:", at));
    EXPECT_NE(std::string::npos, on.err.find(" (99) [0]"));
    EXPECT_NE(std::string::npos, on.err.find(" (3000) [0]"));
    EXPECT_NE(std::string::npos, on.err.find(" (-174) [0]"));
    EXPECT_NE(std::string::npos, on.err.find(" (2041) [0]"));
    EXPECT_EQ("", InChild(0, body).err);
}

} // namespace
