#include "process.h"
#include "tempdir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's side of a run: standard streams from and into the files,
// the environment and working directory set; returns only on failure.
void StartChild(const std::vector<std::string> &argv, const ProcessOptions &opt, const std::string &inPath,
                const std::string &outPath, const std::string &errPath, bool traced)
{
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0)
        _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // The program gets the three standard descriptors alone, whatever the
    // test runner left open: a run under a descriptor limit counts on it.
    close_range(3, ~0U, 0);
    for (const auto &name : opt.unsetEnv)
        unsetenv(name.c_str());
    for (const auto &kv : opt.env)
        if (!kv.first.empty())
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!opt.workDir.empty() && chdir(opt.workDir.c_str()) != 0)
        _exit(126);
    if (traced) {
        const char *asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(124);
        raise(SIGSTOP); // the tracer sets its options here
    }
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

void TakeStatus(int status, ProcessResult &r)
{
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
}

// The tracer's side: lets the child and every thread it starts run from
// one system call stop to the next, counting the entries into `call`,
// until the last of them has ended.  false when the child cannot be
// traced (it then has ended).
bool TraceChild(pid_t pid, long call, int timeoutSeconds, long *calls, ProcessResult &r)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        TakeStatus(status, r);
        return false;
    }
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(options)) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    const time_t start = time(nullptr);
    bool infoKnown = true;
    *calls = 0;
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    for (;;) {
        const pid_t w = waitpid(-1, &status, __WALL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            break; // no child left
        }
        if (!r.timedOut && time(nullptr) - start > timeoutSeconds) {
            kill(pid, SIGKILL);
            r.timedOut = true;
        }
        if (!WIFSTOPPED(status)) {
            if (w == pid)
                TakeStatus(status, r);
            continue;
        }
        int deliver = 0;
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            if (ptrace(PTRACE_GET_SYSCALL_INFO, w, reinterpret_cast<void *>(sizeof info), &info) <= 0)
                infoKnown = false;
            else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && static_cast<long>(info.entry.nr) == call)
                ++*calls;
        } else if (sig == SIGTRAP && (status >> 16) != 0) {
            // a thread started, the program image replaced: nothing to deliver
        } else if (sig != SIGSTOP) {
            deliver = sig; // a new thread's first stop is a SIGSTOP of its own
        }
        ptrace(PTRACE_SYSCALL, w, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
    }
    if (!infoKnown)
        *calls = -1;
    return true;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const ProcessOptions &opt)
{
    ProcessResult r;
    TempDir tmp;
    std::string inPath = tmp.write("stdin", opt.input);
    std::string outPath = tmp.file("stdout");
    std::string errPath = tmp.file("stderr");

    pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0)
        StartChild(argv, opt, inPath, outPath, errPath, false);

    int status = 0;
    time_t start = time(nullptr);
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
            break;
        if (time(nullptr) - start > opt.timeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
        usleep(2000);
    }
    TakeStatus(status, r);
    r.out = ReadFileBytes(outPath);
    r.err = ReadFileBytes(errPath);
    return r;
}

ProcessResult RunProcessCountingCalls(const std::vector<std::string> &argv, const ProcessOptions &opt, long call,
                                      long *calls)
{
    ProcessResult r;
    *calls = -1;
    TempDir tmp;
    std::string inPath = tmp.write("stdin", opt.input);
    std::string outPath = tmp.file("stdout");
    std::string errPath = tmp.file("stderr");

    pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0)
        StartChild(argv, opt, inPath, outPath, errPath, true);
    if (!TraceChild(pid, call, opt.timeoutSeconds, calls, r))
        *calls = -1;
    r.out = ReadFileBytes(outPath);
    r.err = ReadFileBytes(errPath);
    return r;
}

ProcessOptions Latin2Terminal()
{
    ProcessOptions o;
    o.env = {{"LC_ALL", "C"}, {"LC_CTYPE", "C"}, {"LANG", "C"}};
    o.unsetEnv = {"ZXPARAM"};
    return o;
}

bool HasSanitizerReport(const ProcessResult &r)
{
    return r.exitCode == 86 || r.exitCode == 87 || r.exitCode == 88 ||
           r.err.find("AddressSanitizer") != std::string::npos ||
           r.err.find("ThreadSanitizer") != std::string::npos ||
           r.err.find("runtime error:") != std::string::npos ||
           r.err.find("LeakSanitizer") != std::string::npos;
}
