/*
 * Runs helper processes for the tests and stops them. A free loopback port is found by binding to
 * port 0. Children are forked into their own process group with standard output and error going to
 * a log, and the port is polled every 10 ms until it accepts a connection. StopServer signals the
 * whole group, and WaitStarted calls it itself for a child that stays alive without ever
 * accepting.
 */
#include "zserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Port 0 lets the kernel choose the port. The socket is closed before returning, so the port is
// only likely to be free when the server binds it. Returns -1 if socket creation, bind or
// getsockname fails.
int FreeLoopbackPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = -1;
    socklen_t len = sizeof a;
    if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// A completed connect means something listens on the port; the connection is closed at once
// without sending anything.
static bool Accepts(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = connect(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    return ok;
}

bool WaitForPort(int port, int timeoutMs)
{
    // The timeout counts only the 10 ms sleeps: timeoutMs 1000 allows 100 attempts, however long
    // each connect takes.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (Accepts(port))
            return true;
        usleep(10000);
    }
    return false;
}

static bool ChildAlive(pid_t pid)
{
    int status = 0;
    // WNOHANG returns 0 while the child runs. A reaped child or an error both count as not alive,
    // and a child reaped here is no longer there for StopServer's waitpid.
    return waitpid(pid, &status, WNOHANG) == 0;
}

static pid_t WaitStarted(pid_t pid, int port)
{
    // Waits up to about 10 seconds. A child that has exited gives -1 at once; one still running
    // but not accepting after the wait is stopped and -1 is returned.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (Accepts(port))
            return pid;
        if (!ChildAlive(pid))
            return -1;
        usleep(10000);
    }
    StopServer(pid);
    return -1;
}

static pid_t Spawn(const std::vector<std::string> &argv, const std::string &workDir,
                   const std::string &logPath)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // setpgid is called in both the child and the parent, so the group exists whichever
        // process runs first. StopServer's kill(-pid) depends on that group.
        setpgid(0, 0);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int nul = open("/dev/null", O_RDONLY);
        if (log < 0 || nul < 0 || (!workDir.empty() && chdir(workDir.c_str()) != 0))
            _exit(126);
        dup2(nul, 0);
        dup2(log, 1);
        dup2(log, 2);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

int RunTool(const std::vector<std::string> &argv, const std::string &workDir,
            const std::string &logPath)
{
    pid_t pid = Spawn(argv, workDir, logPath);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    // A tool ended by a signal gives -1, the same value as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartServer(const std::vector<std::string> &argv, const std::string &workDir,
                  const std::string &logPath, int port)
{
    pid_t pid = Spawn(argv, workDir, logPath);
    return pid < 0 ? -1 : WaitStarted(pid, port);
}

pid_t StartServerFunction(void (*fn)(int port, const std::string &logPath), int port,
                          const std::string &logPath)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setpgid(0, 0);
        fn(port, logPath);
        // _exit leaves the forked copy of the test process without running exit handlers or
        // flushing stdio buffers inherited from the parent.
        _exit(0);
    }
    setpgid(pid, pid);
    return WaitStarted(pid, port);
}

void StopServer(pid_t pid)
{
    if (pid <= 0)
        return;
    // SIGTERM goes to the group and to the leader. The loop waits up to about 3 seconds in 10 ms
    // steps and sends SIGKILL to the group after about 2 seconds.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; i++) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno == ECHILD))
            break;
        usleep(10000);
        if (i == 200)
            kill(-pid, SIGKILL);
    }
    // Children that were forked for sessions can outlive the leader, so the whole group is killed
    // after the leader has been reaped or the wait has run out.
    kill(-pid, SIGKILL); // session processes still in the group
    waitpid(pid, &status, WNOHANG);
}
