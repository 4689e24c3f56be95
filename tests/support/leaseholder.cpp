/*
 * Holds the lease in a forked child that talks to the parent over two close-on-exec pipes. The
 * child writes 'h' once the lease is taken, 'b' when its SIGIO handler has given it up, or 'r' and
 * a reason before it exits. It then blocks reading the release pipe until the parent closes its
 * end, so the destructor's close and waitpid end the child and reap it.
 */
#include "leaseholder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Kept as globals because the signal handler can reach only static state; both are set in the
// child before the lease is taken.
int HeldFd = -1;
int StatusFd = -1;

// Gives the lease up and tells the parent; only async-signal-safe calls.
void OnBreak(int)
{
    // Saves errno so the child's EINTR loop on the release pipe still sees the value from its own
    // interrupted read.
    const int saved = errno;
    if (fcntl(HeldFd, F_SETLEASE, F_UNLCK) == 0)
        (void)!write(StatusFd, "b", 1);
    errno = saved;
}

[[noreturn]] void Refuse(int fd, const char *what, int err)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, "r%s: %s", what, std::strerror(err));
    if (n > 0)
        (void)!write(fd, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    _exit(0);
}

}  // namespace

LeaseHolder::LeaseHolder(const std::string &path, int type)
{
    int status[2], release[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        refusal_ = "no pipe";
        return;
    }
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(status[0]);
        close(status[1]);
        refusal_ = "no pipe";
        return;
    }
    // Flushes stdio before the fork so that neither process starts out with the other's buffered
    // output.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(status[0]);
        close(release[1]);
        alarm(60);  // never outlives a test that forgets it
        StatusFd = status[1];
        struct sigaction sa = {};
        sa.sa_handler = OnBreak;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGIO, &sa, nullptr) != 0)
            Refuse(status[1], "sigaction", errno);
        HeldFd = open(path.c_str(), O_RDONLY);
        if (HeldFd < 0)
            Refuse(status[1], "open", errno);
        if (fcntl(HeldFd, F_SETLEASE, type) != 0)
            Refuse(status[1], "F_SETLEASE refused", errno);
        if (write(status[1], "h", 1) != 1)
            _exit(2);
        char c;
        while (read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(status[1]);
    close(release[0]);
    status_ = status[0];
    release_ = release[1];
    if (pid_ < 0) {
        refusal_ = "no child";
        return;
    }
    char buf[128];
    ssize_t n;
    while ((n = read(status_, buf, sizeof buf)) < 0 && errno == EINTR) {
    }
    // One read can bring both 'h' and a following 'b' when the break came before the parent read,
    // so the second byte is checked too.
    if (n > 0 && buf[0] == 'h') {
        held_ = true;
        broken_ = n > 1 && buf[1] == 'b';
    } else {
        // A refusal arrives as 'r' followed by its text; a read of zero or one byte means the
        // child ended without saying why.
        refusal_ = n > 1 ? std::string(buf + 1, static_cast<size_t>(n - 1)) : "the holder ended";
    }
}

LeaseHolder::~LeaseHolder()
{
    // Closing the release end first lets the child's blocking read return end of file so that it
    // exits; waiting before closing would hang.
    if (release_ >= 0)
        close(release_);
    if (pid_ > 0) {
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (status_ >= 0)
        close(status_);
}

bool LeaseHolder::broken(int milliseconds)
{
    // Once broken, or when the lease was never held, the answer cannot change, so no poll is
    // needed.
    if (broken_ || !held_)
        return broken_;
    struct pollfd p = {status_, POLLIN, 0};
    // Only a 'b' marks the break; a closed pipe reads zero bytes and leaves the answer false.
    if (poll(&p, 1, milliseconds) == 1) {
        char c = 0;
        if (read(status_, &c, 1) == 1 && c == 'b')
            broken_ = true;
    }
    return broken_;
}
