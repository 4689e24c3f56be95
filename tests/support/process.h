// Runs a built program as a child process, as a user would from the shell:
// given arguments, standard input bytes, extra environment variables and a
// working directory; captures standard output, standard error and the exit.
#ifndef ZX_TESTS_PROCESS_H
#define ZX_TESTS_PROCESS_H

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exitCode = -1;     // exit status, or -1 when killed by a signal
    int signal = 0;        // the signal that ended the child, or 0
    bool timedOut = false; // killed after the time limit
    std::string out;       // standard output bytes
    std::string err;       // standard error bytes
};

struct ProcessOptions {
    std::string input;                                   // standard input bytes
    std::vector<std::pair<std::string, std::string>> env; // set (or, with an empty name, ignored)
    std::vector<std::string> unsetEnv;                    // removed from the environment
    std::string workDir;                                  // "" keeps the current directory
    int timeoutSeconds = 120;
};

ProcessResult RunProcess(const std::vector<std::string> &argv, const ProcessOptions &opt = ProcessOptions());

// RunProcess with the child traced: *calls receives the number of calls
// that the child's threads made into the system call numbered `call`
// (SYS_lseek, say), or -1 when the child cannot be traced here.  The leak
// check of AddressSanitizer, which cannot work under a tracer, is off.
ProcessResult RunProcessCountingCalls(const std::vector<std::string> &argv, const ProcessOptions &opt, long call,
                                      long *calls);

// Options of a run on a plain C-locale terminal (console output in
// ISO-8859-2) with no ZXPARAM setting in the environment.
ProcessOptions Latin2Terminal();

// True when standard error holds a report of AddressSanitizer,
// UndefinedBehaviorSanitizer or ThreadSanitizer (the sanitizer builds set
// exit codes 86, 87 and 88).
bool HasSanitizerReport(const ProcessResult &r);

#endif
