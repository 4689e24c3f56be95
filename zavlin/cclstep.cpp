#include "zavlin/cclstep.h"
#include "zavlin/stackroom.h"
#include "zxcore/zxfile.h"

#include <yaz/ccl.h>
#include <yaz/wrbuf.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Seconds the parse may take before it counts as failed.  A query is a
// command-line argument; its parse takes milliseconds.
static const unsigned ParseSeconds = 10;

static bool WriteAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

// The parse itself: "E<error> <position>\n" or "P" followed by the PQF
// text.  Every answer ends with a NUL byte, so that the parent knows a
// whole answer from one cut short.
static std::string ParseAnswer(CCL_bibset bibset, const char *query)
{
    int error = 0, pos = 0;
    struct ccl_rpn_node *rpn = ccl_find_str(bibset, query, &error, &pos);
    if (!rpn)
        return "E" + std::to_string(error) + " " + std::to_string(pos) + "\n" + '\0';
    WRBUF w = wrbuf_alloc();
    ccl_pquery(w, rpn);
    std::string answer = "P" + std::string(wrbuf_buf(w), wrbuf_len(w)) + '\0';
    wrbuf_destroy(w);
    ccl_rpn_delete(rpn);
    return answer;
}

// How the parse child ended, for the error line: "" when it answered.
static std::string ChildFailure(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exit " + std::to_string(WEXITSTATUS(status));
    return "";
}

// The caller's action for SIGCHLD while a parse is under way.
static struct sigaction SavedSigchld;

// The child of a parse under way, for the handler below; 0 when none.
static volatile sig_atomic_t ParseChild = 0;

// The signals that end the program by default and that a user or a calling
// program sends to stop it.
static const int StopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static const int StopSignalCount = (int)(sizeof StopSignals / sizeof *StopSignals);
static bool StopHandled[StopSignalCount];

// A stop signal ends the child with the program: the child is killed, and
// the signal then ends the program as it would have.
static void StopChildAndEnd(int sig)
{
    pid_t child = (pid_t)ParseChild;
    if (child > 0)
        kill(child, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Stop signals that end the program (a caller may have left some ignored:
// those stay ignored) kill the child first while it runs.
static void HandleStopSignals()
{
    for (int i = 0; i < StopSignalCount; i++) {
        struct sigaction old;
        StopHandled[i] = false;
        if (sigaction(StopSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = StopChildAndEnd;
        sigemptyset(&act.sa_mask);
        StopHandled[i] = sigaction(StopSignals[i], &act, nullptr) == 0;
    }
}

static void RestoreStopSignals()
{
    for (int i = 0; i < StopSignalCount; i++)
        if (StopHandled[i]) {
            signal(StopSignals[i], SIG_DFL);
            StopHandled[i] = false;
        }
}

// Moves a descriptor to a number above the standard ones (0 to 2) and
// marks it close-on-exec; -1 when no such number is free.
static int AboveStandard(int fd)
{
    if (fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int e = errno;
    close(fd);
    errno = e;
    return moved;
}

// The parse in the child: it ends with the program (a parent killed by
// SIGKILL included), leaves no core when the parser brings it down, reads
// nothing, writes only its answer to the pipe and sends its standard error
// to /dev/null.  It keeps the signal actions the caller left it (a signal
// the caller ignores, as nohup's SIGHUP, is ignored here too); only the
// parent's own handlers are set back to the default.  It never returns.
[[noreturn]] static void RunParseChild(CCL_bibset bibset, const char *query, int answerFd, pid_t parent,
                                       bool sigchldChanged)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1); // the program ended before the death signal was set
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);
    RestoreStopSignals();
    if (sigchldChanged)
        sigaction(SIGCHLD, &SavedSigchld, nullptr);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        if (null != 2)
            dup2(null, 2); // answerFd is above 2 and stays as it is
        if (null > 2)
            close(null);
    }
    std::string answer;
    auto parse = [&] { answer = ParseAnswer(bibset, query); };
    size_t stack = StackForCclText(query);
    if (!RunWithStack(stack, parse))
        answer = "S" + std::to_string(stack) + '\0';
    bool written = WriteAll(answerFd, answer.data(), answer.size());
    close(answerFd);
    _exit(written ? 0 : 1);
}

int StartCclParse(const char *query, const char *qualifierPath, CclParse *parse, char *why, size_t whySize)
{
    *parse = CclParse();
    if (whySize)
        *why = 0;
    CCL_bibset bibset = ccl_qual_mk();
    FILE *f = FileOpenRegularStream(qualifierPath);
    if (!f) {
        perror("bad CCL file");
        ccl_qual_rm(&bibset);
        return CclNoQualifierFile;
    }
    ccl_qual_file(bibset, f);
    fclose(f);

    if (!query) {
        printf("Ismeretlen keresomezok\n");
        ccl_qual_rm(&bibset);
        return CclQueryError;
    }
    // Every query: which ones bring the parser down depends on the
    // qualifiers and on the parser's version, not on a few characters.
    int fds[2] = {-1, -1};
    const char *failed = nullptr;
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failed = "pipe";
    } else {
        fds[0] = AboveStandard(fds[0]);
        fds[1] = AboveStandard(fds[1]);
        if (fds[0] < 0 || fds[1] < 0)
            failed = "pipe";
    }
    pid_t pid = -1;
    if (!failed) {
        // SIGCHLD at its default action: a caller that ignores SIGCHLD
        // hands that on to this program, and the kernel would then reap
        // the child before it could be waited for.
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        parse->sigchldChanged = sigaction(SIGCHLD, &dfl, &SavedSigchld) == 0;
        HandleStopSignals();
        // Nothing buffered may be written twice.
        fflush(stdout);
        fflush(stderr);
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            RunParseChild(bibset, query, fds[1], parent, parse->sigchldChanged);
        }
        if (pid < 0)
            failed = "fork";
    }
    if (failed) {
        int e = errno;
        snprintf(why, whySize, "%s: %s", failed, strerror(e));
        printf("xError: CCL parse not started (%s)\n", why);
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        ccl_qual_rm(&bibset);
        EndCclParse(parse);
        return CclNotStarted;
    }
    ParseChild = pid;
    close(fds[1]);
    ccl_qual_rm(&bibset);
    parse->pid = pid;
    parse->answerFd = fds[0];
    return CclOk;
}

// Waits for the child; its status, or -1 when it cannot be had.
static int WaitForChild(CclParse *parse, std::string *failure)
{
    int status = 0;
    while (waitpid(parse->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *failure = std::string("waitpid: ") + strerror(errno);
            parse->pid = -1;
            ParseChild = 0;
            return -1;
        }
    }
    parse->pid = -1;
    ParseChild = 0;
    return status;
}

// Reads the child's answer to its end.  A child that has not ended its
// answer after ParseSeconds is killed; the end of the pipe then comes at
// once.  The answer grows on the heap: the main thread's stack may be as
// small as the caller's limit leaves it.
static std::string ReadAnswer(CclParse *parse)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ParseSeconds);
    const size_t chunk = 65536;
    std::string answer;
    bool killed = false;
    for (;;) {
        if (!killed) {
            long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            struct pollfd p = {parse->answerFd, POLLIN, 0};
            int ready = poll(&p, 1, left > 0 ? (int)left : 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                kill(parse->pid, SIGKILL);
                killed = true;
            }
        }
        size_t have = answer.size();
        answer.resize(have + chunk);
        ssize_t n = read(parse->answerFd, &answer[have], chunk);
        answer.resize(have + (n > 0 ? (size_t)n : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    close(parse->answerFd);
    parse->answerFd = -1;
    return answer;
}

int FinishCclParse(CclParse *parse, char **pqf)
{
    *pqf = nullptr;
    std::string answer = ReadAnswer(parse);
    // The child has closed its end: it has ended, or ends now.  It is
    // reaped at once, not left a zombie while the run searches.
    std::string waitFailure;
    int status = WaitForChild(parse, &waitFailure);
    // A whole answer ends with its NUL byte (the PQF holds none); anything
    // else comes from a child that did not finish.
    bool whole = !answer.empty() && answer.back() == '\0' && answer.find('\0') == answer.size() - 1 &&
                 (answer[0] == 'E' || answer[0] == 'P' || answer[0] == 'S');
    std::string failure;
    if (!whole) {
        failure = status >= 0 ? ChildFailure(status) : waitFailure;
        if (failure.empty())
            failure = "no answer";
    } else if (answer[0] == 'S') {
        failure = "no stack of " + std::to_string(strtoull(answer.c_str() + 1, nullptr, 10) >> 10) + " KiB";
    }
    if (!failure.empty()) {
        printf("xError: CCL parse failed (%s)\n", failure.c_str());
        printf("Ismeretlen keresomezok\n");
        return CclQueryError;
    }
    answer.pop_back(); // the NUL byte
    if (answer[0] == 'E') {
        int error = 0, pos = 0;
        if (sscanf(answer.c_str() + 1, "%d %d", &error, &pos) == 2)
            printf("xError: CCL/%d %s\n", pos, ccl_err_msg(error));
        else
            printf("xError: CCL parse failed (no answer)\n");
        printf("Ismeretlen keresomezok\n");
        return CclQueryError;
    }
    size_t len = answer.size() - 1;
    char *text = len ? (char *)malloc(len + 1) : nullptr;
    if (!text) {
        printf("Ismeretlen keresomezok\n");
        return CclQueryError;
    }
    memcpy(text, answer.data() + 1, len);
    text[len] = 0;
    *pqf = text;
    return CclOk;
}

void EndCclParse(CclParse *parse)
{
    if (parse->answerFd >= 0) {
        close(parse->answerFd);
        parse->answerFd = -1;
    }
    if (parse->pid > 0) {
        // A child that has answered is ending by itself; one that has not
        // is of no more use.
        int status = 0;
        pid_t got;
        while ((got = waitpid(parse->pid, &status, WNOHANG)) < 0 && errno == EINTR)
            ;
        if (got == 0) {
            kill(parse->pid, SIGKILL);
            std::string ignored;
            WaitForChild(parse, &ignored);
        }
        parse->pid = -1;
        ParseChild = 0;
    }
    RestoreStopSignals();
    if (parse->sigchldChanged) {
        // The caller's action again (SIG_IGN, or a handler).
        parse->sigchldChanged = false;
        sigaction(SIGCHLD, &SavedSigchld, nullptr);
    }
}

int QueryToPqf(const char *query, const char *qualifierPath, char **pqf)
{
    *pqf = nullptr;
    CclParse parse;
    char why[256];
    int code = StartCclParse(query, qualifierPath, &parse, why, sizeof why);
    if (code == CclOk)
        code = FinishCclParse(&parse, pqf);
    EndCclParse(&parse);
    return code == CclNotStarted ? 1 : code;
}
