#include "zavlin/cclstep.h"
#include "zavlin/stackroom.h"

#include <yaz/ccl.h>
#include <yaz/wrbuf.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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
// text.
static std::string ParseAnswer(CCL_bibset bibset, const char *query)
{
    int error = 0, pos = 0;
    struct ccl_rpn_node *rpn = ccl_find_str(bibset, query, &error, &pos);
    if (!rpn)
        return "E" + std::to_string(error) + " " + std::to_string(pos) + "\n";
    WRBUF w = wrbuf_alloc();
    ccl_pquery(w, rpn);
    std::string answer = "P" + std::string(wrbuf_buf(w), wrbuf_len(w));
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

// Parses query in a child process, so that a query which brings YAZ's CCL
// parser down (it frees parts of its tree twice, reads freed ones, and
// recurses once for each nesting level) ends the child, not the run.  The
// parse runs on a stack sized from the query (stackroom.h).  The child
// reads nothing and writes only its answer to the pipe; its standard error
// goes to /dev/null.  Returns the answer ("E..." or "P..."), or "" with
// *failure saying why there is none.
static std::string ParseInChild(CCL_bibset bibset, const char *query, std::string *failure)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *failure = std::string("pipe: ") + strerror(errno);
        return "";
    }
    // Nothing buffered may be written twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        *failure = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
        sigset_t alarmOnly;
        sigemptyset(&alarmOnly);
        sigaddset(&alarmOnly, SIGALRM);
        sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
        signal(SIGALRM, SIG_DFL);
        alarm(ParseSeconds);
        std::string answer;
        auto parse = [&] { answer = ParseAnswer(bibset, query); };
        RunWithStack(StackForText(strlen(query)), parse);
        _exit(WriteAll(fds[1], answer.data(), answer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buf, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *failure = std::string("waitpid: ") + strerror(errno);
            return "";
        }
    }
    *failure = ChildFailure(status);
    if (!failure->empty())
        return "";
    if (answer.empty() || (answer[0] != 'E' && answer[0] != 'P')) {
        *failure = "no answer";
        return "";
    }
    return answer;
}

// ParseInChild with SIGCHLD at its default action: a caller that ignores
// SIGCHLD hands that on to this program, and the kernel would then reap the
// child before it could be waited for.
static std::string ParseWithChildWaitable(CCL_bibset bibset, const char *query, std::string *failure)
{
    struct sigaction dfl, old;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    bool changed = sigaction(SIGCHLD, &dfl, &old) == 0;
    std::string answer = ParseInChild(bibset, query, failure);
    if (changed)
        sigaction(SIGCHLD, &old, nullptr);
    return answer;
}

int QueryToPqf(const char *query, const char *qualifierPath, char **pqf)
{
    *pqf = nullptr;
    CCL_bibset bibset = ccl_qual_mk();
    FILE *f = fopen(qualifierPath, "r");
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
    std::string failure;
    std::string answer = ParseWithChildWaitable(bibset, query, &failure);
    ccl_qual_rm(&bibset);
    if (answer.empty()) {
        printf("xError: CCL parse failed (%s)\n", failure.c_str());
        printf("Ismeretlen keresomezok\n");
        return CclQueryError;
    }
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
