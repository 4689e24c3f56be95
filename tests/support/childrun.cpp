#include "childrun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string InChildUnderAlarm(const std::function<std::string()> &body, unsigned seconds)
{
    int out[2];
    if (pipe(out) != 0)
        return "no child";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        alarm(seconds);
        const std::string text = body();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(out[1], text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(2);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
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

const std::vector<SpecialFileKind> &SpecialFileKinds()
{
    static const std::vector<SpecialFileKind> kinds = {
        {"FIFO", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"symbolic link to a FIFO",
         [](const std::string &p, const std::string &dir) {
             const std::string fifo = dir + "/special-fifo";
             return (access(fifo.c_str(), F_OK) == 0 || mkfifo(fifo.c_str(), 0644) == 0) &&
                    symlink(fifo.c_str(), p.c_str()) == 0;
         }},
        {"directory", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0755) == 0; }},
        {"character device",
         [](const std::string &p, const std::string &) { return symlink("/dev/null", p.c_str()) == 0; }},
    };
    return kinds;
}

void RemoveSpecialFile(const std::string &path)
{
    if (rmdir(path.c_str()) != 0)
        std::remove(path.c_str());
}
