#include "zavlin/background.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

static pid_t (*ForkCall)() = fork;

void SetForkCall(pid_t (*call)())
{
    ForkCall = call ? call : fork;
}

void ContinueInBackground(FILE *report)
{
    // Anything still buffered would otherwise be written by both processes.
    fflush(stdout);
    fflush(stderr);
    if (report)
        fflush(report);
    pid_t pid = ForkCall();
    if (pid < 0) {
        printf("Background start failed (%s), continuing in foreground.\n", strerror(errno));
        fflush(stdout);
        return;
    }
    if (pid > 0) {
        printf("Continuing in background, pid %d.\n", (int)pid);
        fflush(stdout);
        _exit(0);
    }
    setsid();
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
        !freopen("/dev/null", "w", stderr)) {
        // Nothing is left to report to; go on with what is open.
    }
}
