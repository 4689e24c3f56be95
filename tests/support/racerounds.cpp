#include "racerounds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <csignal>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Shared {
    std::atomic<int> phase[2];   // the barrier: how many meetings each side has reached
    std::atomic<int> made[2];    // this round's success of each side
    std::atomic<int> removed[2]; // this round's removal of each side
};

// The child as the parent watches it: its pid, and whether it was reaped.
struct Peer {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
};

// Meets the other side: this side has reached meeting n, and waits until
// the other has too.  false when the deadline passed or the child ended.
bool Meet(Shared *s, int side, int n, std::chrono::steady_clock::time_point deadline, Peer *peer)
{
    s->phase[side].store(n, std::memory_order_seq_cst);
    for (unsigned spins = 0; s->phase[1 - side].load(std::memory_order_seq_cst) < n; ++spins) {
        if ((spins & 63) == 63) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (side == 0 && waitpid(peer->pid, &peer->status, WNOHANG) == peer->pid) {
                peer->reaped = true;
                return false;
            }
            // Spinning keeps the two sides close while both run; once the
            // other side is long in coming (descheduled on a loaded
            // machine), wait without taking its processor.
            if (spins < 4096)
                sched_yield();
            else
                usleep(20);
        }
    }
    return true;
}

} // namespace

bool DescriptorRemoved(int fd)
{
    struct stat sb;
    return fstat(fd, &sb) == 0 && sb.st_nlink == 0;
}

RaceTally RunRaceRounds(int rounds, const std::function<void(int round)> &prepare,
                        const std::function<bool(int side)> &act, const std::function<bool(int side)> &removed,
                        const std::function<void(int side)> &finish, unsigned timeLimitSeconds)
{
    RaceTally t;
    void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        t.failure = "no shared memory";
        return t;
    }
    Shared *s = new (mem) Shared();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    std::fflush(nullptr);
    Peer peer;
    const pid_t pid = fork();
    peer.pid = pid;
    if (pid < 0) {
        munmap(mem, sizeof(Shared));
        t.failure = "no child";
        return t;
    }
    const int side = pid == 0 ? 1 : 0;
    if (side == 1)
        alarm(timeLimitSeconds + 10);
    int n = 0;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        if (side == 0)
            prepare(round);
        ok = Meet(s, side, ++n, deadline, &peer);
        if (!ok)
            break;
        const bool made = act(side);
        s->made[side].store(made ? 1 : 0);
        ok = Meet(s, side, ++n, deadline, &peer);
        const bool gone = ok && made && removed(side);
        s->removed[side].store(gone ? 1 : 0);
        if (made)
            finish(side);
        if (!ok || !Meet(s, side, ++n, deadline, &peer))
            break;
        if (side == 0) {
            const int m0 = s->made[0].load(), m1 = s->made[1].load();
            t.made[0] += m0;
            t.made[1] += m1;
            t.bothMade += m0 && m1;
            t.removedWrites += s->removed[0].load() + s->removed[1].load();
            ++t.rounds;
        }
        // Neither side starts the next round before the other has read
        // this one's outcome.
        if (!Meet(s, side, ++n, deadline, &peer))
            break;
    }
    if (side == 1)
        _exit(0);
    if (t.rounds < rounds) {
        t.failure = peer.reaped ? "the child ended" : "time limit";
        if (!peer.reaped)
            kill(pid, SIGKILL);
    }
    if (!peer.reaped)
        waitpid(pid, &peer.status, 0);
    munmap(mem, sizeof(Shared));
    return t;
}

LoopTally RunTwoLoops(const std::function<int(int side)> &step, int target0, int target1, unsigned timeLimitSeconds)
{
    LoopTally t;
    struct Counts {
        std::atomic<int> done[2], lost[2], refused[2];
    };
    void *mem = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        t.failure = "no shared memory";
        return t;
    }
    Counts *c = new (mem) Counts();
    const int target[2] = {target0, target1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        munmap(mem, sizeof(Counts));
        t.failure = "no child";
        return t;
    }
    const int side = pid == 0 ? 1 : 0;
    if (side == 1)
        alarm(timeLimitSeconds + 10);
    const auto reached = [&] { return c->done[0].load() >= target[0] && c->done[1].load() >= target[1]; };
    bool timedOut = false;
    bool reaped = false;
    int status = 0;
    for (unsigned n = 0; !reached(); ++n) {
        if (side == 0 && (n & 63) == 63) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                break;
            }
        }
        const int r = step(side);
        if (r == 0)
            ++c->refused[side];
        else
            ++c->done[side];
        if (r == 2)
            ++c->lost[side];
        // A side that has made its count goes on, but gives the processor
        // up after each step, between its steps, when it holds nothing: on
        // one processor the other side could otherwise run only where this
        // one was stopped in the middle of a step, holding what the other
        // needs, and come through seldom.
        if (c->done[side].load() >= target[side] && !reached())
            usleep(200);
    }
    if (side == 1)
        _exit(0);
    if (timedOut)
        kill(pid, SIGKILL);
    if (!reaped)
        waitpid(pid, &status, 0);
    for (int i = 0; i < 2; ++i) {
        t.done[i] = c->done[i].load();
        t.lost[i] = c->lost[i].load();
        t.refused[i] = c->refused[i].load();
    }
    if (timedOut)
        t.failure = "time limit";
    else if (!reached())
        t.failure = "the child ended";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        t.failure = "the child failed";
    munmap(mem, sizeof(Counts));
    return t;
}
