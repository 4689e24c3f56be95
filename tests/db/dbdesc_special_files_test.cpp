// A FIFO, a directory or a device named as a description module or a
// description file fails as a missing file does, without holding the open.
// Each load runs in a child process under an alarm, so a load that blocks
// fails the test instead of hanging it.
#include "dbdesc_fixture.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DbDescSpecialFiles = DescDirsTest;

// The outcome of a load in a child: the root's version (134 a description
// file, 200 a module), 0 for no root, "hung" when the alarm ended it.
std::string LoadInChild(const char *name)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        DataBaseInformation d = LoadDbDesc(name);
        _exit(!d ? 0 : d.Version() == 134 ? 1 : d.Version() == 200 ? 2 : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "no child";
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hung" : "signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0: return "none";
    case 1: return "file";
    case 2: return "module";
    default: return "exit " + std::to_string(WEXITSTATUS(status));
    }
}

TEST_F(DbDescSpecialFiles, OnlyRegularFilesAreOpened)
{
    struct Kind {
        const char *what;
        std::function<bool(const std::string &)> make;
    };
    const Kind kinds[] = {
        {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"symbolic link to a FIFO",
         [this](const std::string &p) {
             const std::string fifo = tmp_.file("fifo");
             return (access(fifo.c_str(), F_OK) == 0 || mkfifo(fifo.c_str(), 0644) == 0) &&
                    symlink(fifo.c_str(), p.c_str()) == 0;
         }},
        {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }},
        {"character device", [](const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; }},
    };
    struct Role {
        const char *what;
        const char *special; // the file made special
        const char *name;    // the description loaded
        const char *expected;
    };
    const Role roles[] = {
        // A module that is not a regular file is missing: the description
        // file of that name loads.
        {"module", "wlm/odd.wlm", "odd", "file"},
        {"description file", "zxm/odd.zxm", "odd", "none"},
        {"dbdescn", "zxm/dbdescn.zxm", "dbdescn", "none"},
        {"parent", "zxm/dbdescp.zxm", "oddr", "none"},
    };
    const std::string good = SampleDescription().Zxm("odd");
    for (const Kind &k : kinds) {
        for (const Role &r : roles) {
            WriteZxm("odd.zxm", good);
            WriteZxm("oddr.zxm", SampleDescription().Zxm("oddr"));
            const std::string special = tmp_.file(r.special);
            std::remove(special.c_str());
            ASSERT_TRUE(k.make(special)) << k.what << " as " << r.what;
            EXPECT_EQ(LoadInChild(r.name), r.expected) << k.what << " as " << r.what;
            if (rmdir(special.c_str()) != 0)
                std::remove(special.c_str());
        }
    }
}

} // namespace
