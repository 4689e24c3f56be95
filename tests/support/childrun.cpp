/*
 * Test helpers that run code in forked children and shape the descriptor limits and special files
 * those tests need. InChildUnderAlarm runs a body in a child under an alarm and turns its outcome
 * into one string: the body's text, or "hung", "signal N" or "exit N". LeaveFreeDescriptors and
 * TakeDescriptorsUpTo make later opens fail at a chosen point. ProcessHolder keeps a child parked
 * after its hold step until Release closes the release pipe; the child then reports how many
 * deleted regular files it still holds open. SpecialFileKinds builds named non-regular files, and
 * RemoveSpecialFile deletes them.
 */
#include "childrun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string InChildUnderAlarm(const std::function<std::string()> &body, unsigned seconds)
{
    int out[2];
    if (pipe(out) != 0)
        return "no child";
    // Flushing stdio before the fork keeps buffered output from being written by both processes;
    // the child leaves through _exit, so it never flushes a copy.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // If the body outlasts the alarm, SIGALRM's default action kills the child, and the parent
        // reports "hung".
        alarm(seconds);
        const std::string text = body();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(out[1], text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that makes no progress ends the child with status 2, which the parent
            // reports as "exit 2".
            if (n <= 0)
                _exit(2);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child has closed or exited,
    // ending the loop below.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return "no child";
    }
    std::string text;
    char buf[256];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR)
            return "no child";
    }
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hung" : "signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return text;
}

bool LeaveNoFreeDescriptor(struct rlimit *old) { return LeaveFreeDescriptors(0, old); }

bool LeaveFreeDescriptors(int count, struct rlimit *old)
{
    // open returns the lowest free descriptor. With the soft limit set to that number plus count,
    // at most count more descriptors can be opened; for example, lowest 5 and count 2 give a limit
    // of 7. The old limit goes to the caller for restoring.
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0 || close(lowest) != 0 || getrlimit(RLIMIT_NOFILE, old) != 0)
        return false;
    struct rlimit low = *old;
    low.rlim_cur = static_cast<rlim_t>(lowest + count);
    return setrlimit(RLIMIT_NOFILE, &low) == 0;
}

bool TakeDescriptorsUpTo(int last)
{
    for (;;) {
        // Each descriptor is left open, so every call takes the next number. The result is true
        // once a descriptor numbered last or higher is reached, and false if an open fails first.
        const int fd = open("/dev/null", O_RDONLY);
        if (fd < 0)
            return false;
        if (fd >= last)
            return true;
    }
}

ProcessHolder::ProcessHolder(const std::function<bool()> &hold)
{
    int status[2], release[2];
    if (pipe(status) != 0)
        return;
    if (pipe(release) != 0) {
        close(status[0]);
        close(status[1]);
        return;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(status[0]);
        close(release[1]);
        const char c = hold() ? 'y' : 'n';
        if (write(status[1], &c, 1) != 1)
            _exit(2);
        char x;
        // The read returns when the parent writes a byte or closes release_, which Release does.
        while (read(release[0], &x, 1) < 0 && errno == EINTR) {
        }
        int removed = 0;
        // Counts descriptors 3 to 1023 that refer to regular files with no links left, that is,
        // files deleted while still open.
        for (int fd = 3; fd < 1024; ++fd) {
            struct stat sb;
            if (fd != status[1] && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_nlink == 0)
                ++removed;
        }
        const std::string report = "removed " + std::to_string(removed);
        if (write(status[1], report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            _exit(2);
        _exit(0);
    }
    close(status[1]);
    close(release[0]);
    if (pid < 0) {
        close(status[0]);
        close(release[1]);
        return;
    }
    pid_ = pid;
    status_ = status[0];
    release_ = release[1];
    char c = 0;
    ssize_t n;
    // The constructor blocks until the child sends its hold result. If the child dies first, read
    // returns 0 and held_ stays false.
    while ((n = read(status_, &c, 1)) < 0 && errno == EINTR) {
    }
    held_ = n == 1 && c == 'y';
}

ProcessHolder::~ProcessHolder()
{
    if (pid_ >= 0)
        Release();
}

std::string ProcessHolder::Release()
{
    if (pid_ < 0)
        return "no child";
    // Closing release_ gives the parked child end-of-file, so it goes on to write its report.
    close(release_);
    std::string text;
    char buf[64];
    for (;;) {
        const ssize_t n = read(status_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(status_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Clearing pid_ makes a second Release return "no child" and keeps the destructor from waiting
    // again.
    pid_ = -1;
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return text;
}

const std::vector<SpecialFileKind> &SpecialFileKinds()
{
    static const std::vector<SpecialFileKind> kinds = {
        {"FIFO", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"symbolic link to a FIFO",
         [](const std::string &p, const std::string &dir) {
             // Every link of this kind points at the same FIFO in dir, which is made only when it
             // is missing.
             const std::string fifo = dir + "/special-fifo";
             return (access(fifo.c_str(), F_OK) == 0 || mkfifo(fifo.c_str(), 0644) == 0) &&
                    symlink(fifo.c_str(), p.c_str()) == 0;
         }},
        {"directory", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0755) == 0; }},
        {"character device",
         [](const std::string &p, const std::string &) { return symlink("/dev/null", p.c_str()) == 0; }},
        {"terminal (a symbolic link to a pseudo-terminal)",
         [](const std::string &p, const std::string &) {
             // The master stays open until the next terminal is made, so
             // the terminal at the link can be opened meanwhile.
             static int master = -1;
             if (master >= 0)
                 close(master);
             master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
             const char *slave = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                                     ? ptsname(master)
                                     : nullptr;
             return slave != nullptr && symlink(slave, p.c_str()) == 0;
         }},
    };
    return kinds;
}

void RemoveSpecialFile(const std::string &path)
{
    // rmdir handles directories; any other kind is unlinked by std::remove.
    if (rmdir(path.c_str()) != 0)
        std::remove(path.c_str());
}
