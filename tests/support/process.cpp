#include "process.h"
#include "tempdir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (pid == 0) {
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
        for (const auto &name : opt.unsetEnv)
            unsetenv(name.c_str());
        for (const auto &kv : opt.env)
            if (!kv.first.empty())
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
        if (!opt.workDir.empty() && chdir(opt.workDir.c_str()) != 0)
            _exit(126);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }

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
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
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
