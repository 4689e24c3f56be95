#include "zavlin/stackroom.h"

#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>

static const size_t StackBase = (size_t)2 << 20;
static const size_t StackPerByte = 1024;

static const size_t Slack = (size_t)256 << 10;

size_t StackForText(size_t textLength)
{
    if (textLength >= (SIZE_MAX - StackBase) / StackPerByte)
        return SIZE_MAX; // no such stack; RunWithStack falls back
    return StackBase + textLength * StackPerByte;
}

namespace {

struct Step {
    void (*fn)(void *);
    void *arg;
};

void *RunStep(void *p)
{
    Step *step = static_cast<Step *>(p);
    step->fn(step->arg);
    return nullptr;
}

// How far the stack can still grow from this frame when the caller is the
// main thread, whose stack the kernel lets grow to the stack limit
// (RLIMIT_STACK) below its top; 0 when unknown (another thread's stack, no
// top to be found).  The top is where the kernel put the program's file
// name, the first text it writes at the top of a new stack.  Slack stays
// for what the estimate leaves out (the signal frame, a page of rounding).
size_t StackRoomHere()
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_STACK, &lim) != 0)
        return 0;
    if (lim.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    const char *execFn = (const char *)getauxval(AT_EXECFN);
    if (!execFn)
        return 0;
    uintptr_t top = (uintptr_t)execFn + strlen(execFn) + 1 + sizeof(void *);
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (here > top)
        return 0;
    uintptr_t used = top - here;
    if (used + Slack >= lim.rlim_cur)
        return 0;
    return (size_t)(lim.rlim_cur - used - Slack);
}

}  // namespace

void RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg)
{
    if (StackRoomHere() >= stackBytes) {
        fn(arg);
        return;
    }
    Step step{fn, arg};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                       pthread_create(&thread, &attr, RunStep, &step) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            pthread_join(thread, nullptr);
            return;
        }
    }
    fn(arg);
}
