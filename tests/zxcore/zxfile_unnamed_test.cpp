// FileCreateUnnamed in each of its ways: O_TMPFILE, in memory where the
// folder's file system has no O_TMPFILE, and, where the system has no
// memfd_create either, under a name removed at once (or refused).
#include "zxcore/zxfile.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Way { Tmpfile, Memory, Named, NamedRefused };

struct WayRow {
    Way way;
    const char *what;
};
const WayRow kWays[] = {
    {Way::Tmpfile, "O_TMPFILE"},
    {Way::Memory, "in memory"},
    {Way::Named, "named for a moment"},
    {Way::NamedRefused, "named refused"},
};

void Force(Way w)
{
    FileSetNoTmpfile(w != Way::Tmpfile ? 1 : 0);
    FileSetNoMemfd(w == Way::Named || w == Way::NamedRefused ? 1 : 0);
}

uint32_t FlagsOf(Way w) { return w == Way::NamedRefused ? kUnnamedNeverNamed : 0; }

std::vector<std::string> NamesIn(const std::string &folder)
{
    std::vector<std::string> out;
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return {"<unreadable>"};
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            out.push_back(name);
    }
    closedir(d);
    return out;
}

// What the descriptor's file is, as /proc shows it.
std::string LinkOf(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

void SetPastTime(const std::string &folder)
{
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, folder.c_str(), past, 0));
}

bool FolderTimeIsPast(const std::string &folder)
{
    struct stat sb;
    return stat(folder.c_str(), &sb) == 0 && sb.st_mtim.tv_sec == 1000000000 && sb.st_mtim.tv_nsec == 0;
}

struct ResetWays {
    ~ResetWays() { Force(Way::Tmpfile); }
};

} // namespace

// Each way gives a registered file that reads back what was written and
// that no name in the folder leads to; only the named way touches the
// folder (its time), and with kUnnamedNeverNamed that way is refused with
// EOPNOTSUPP, leaving nothing.
TEST(FileCreateUnnamed, EachWayGivesAFileWithoutAName)
{
    ResetWays reset;
    TempDir dir;
    for (const WayRow &row : kWays) {
        SCOPED_TRACE(row.what);
        SetPastTime(dir.path());
        Force(row.way);
        const FileHandle h = FileCreateUnnamed(dir.path().c_str(), FlagsOf(row.way));
        if (row.way == Way::NamedRefused) {
            EXPECT_LT(h, 1);
            EXPECT_EQ(FileLastError, static_cast<uint32_t>(EOPNOTSUPP));
        } else {
            ASSERT_GE(h, 1) << FileLastError;
            EXPECT_EQ(IsFileHandle(h), h);
            const std::string link = LinkOf(h);
            if (row.way == Way::Memory)
                EXPECT_EQ(link.compare(0, 7, "/memfd:"), 0) << link;
            else
                EXPECT_EQ(link.compare(0, dir.path().size() + 1, dir.path() + "/"), 0) << link;
            EXPECT_NE(link.find("(deleted)"), std::string::npos) << link;
            std::string bytes(20000, 'q');
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>('a' + i % 23);
            EXPECT_EQ(FileWrite(h, &bytes[0], static_cast<int32_t>(bytes.size())), 20000);
            EXPECT_EQ(FileLength(h), 20000);
            std::string back(bytes.size(), 0);
            EXPECT_EQ(FileReadAt(h, &back[0], static_cast<int32_t>(back.size()), 0), 20000);
            EXPECT_EQ(back, bytes);
            EXPECT_EQ(FileClose(h), 1);
        }
        EXPECT_TRUE(NamesIn(dir.path()).empty());
        EXPECT_EQ(FolderTimeIsPast(dir.path()), row.way != Way::Named);
    }
}

// A process killed at random moments of a loop of makes and closes: with
// O_TMPFILE and in memory the folder stays empty; named for a moment, a
// kill leaves at most one empty file "zxtmp-" and six characters, of mode
// 0600 (removed here before the next round).
TEST(FileCreateUnnamed, KilledAtRandomLeavesNothingButInTheNamedWay)
{
    TempDir dir;
    std::mt19937 random(51);
    for (const WayRow &row : kWays) {
        if (row.way == Way::NamedRefused)
            continue;
        SCOPED_TRACE(row.what);
        for (int round = 0; round < 300; ++round) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                Force(row.way);
                for (;;) {
                    const FileHandle h = FileCreateUnnamed(dir.path().c_str(), 0);
                    if (h >= 1)
                        FileClose(h);
                }
            }
            usleep(static_cast<useconds_t>(random() % 2000));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            const std::vector<std::string> names = NamesIn(dir.path());
            if (row.way != Way::Named) {
                ASSERT_TRUE(names.empty()) << "round " << round << ": " << names[0];
                continue;
            }
            ASSERT_EQ("", TakeUnnamedLeftover(dir.path())) << "round " << round;
        }
    }
}

// A process that ends at the one moment a name lives, between the make and
// the removal (the step hook there): only the named way has that moment,
// and it leaves exactly the one empty file.
TEST(FileCreateUnnamed, EndedWhileTheNameLivesLeavesOneEmptyFile)
{
    TempDir dir;
    for (const WayRow &row : kWays) {
        SCOPED_TRACE(row.what);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Force(row.way);
            FileSetStepHook([](int step, const char *, int) {
                if (step == kFileStepNamed)
                    _exit(9);
            });
            const FileHandle h = FileCreateUnnamed(dir.path().c_str(), FlagsOf(row.way));
            _exit(h >= 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<std::string> names = NamesIn(dir.path());
        if (row.way == Way::Named) {
            EXPECT_EQ(WEXITSTATUS(status), 9);
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ("", TakeUnnamedLeftover(dir.path()));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), row.way == Way::NamedRefused ? 1 : 0);
            EXPECT_TRUE(names.empty()) << names[0];
        }
    }
}
