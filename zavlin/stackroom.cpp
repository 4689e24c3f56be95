#include "zavlin/stackroom.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>

static const size_t StackBase = (size_t)256 << 10;
static const size_t StackPerCclToken = 256;
static const size_t StackPerPqfLevel = 512;

static const size_t Slack = (size_t)256 << 10;

// The characters that the CCL parser takes as tokens of their own.
static bool CclSpecial(char c)
{
    return strchr("()=<>/,%!?#\"", c) != nullptr;
}

size_t StackForCclText(const char *query)
{
    size_t tokens = 0;
    bool inWord = false;
    for (const char *p = query; *p; p++) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
            inWord = false;
        } else if (CclSpecial(*p)) {
            tokens++;
            inWord = false;
        } else if (!inWord) {
            tokens++;
            inWord = true;
        }
    }
    // A token takes a byte of the text, so the product cannot overflow.
    return StackBase + tokens * StackPerCclToken;
}

PqfNesting PqfNestingOf(const char *pqf)
{
    // Operands still wanted by each open operator, innermost last; an
    // attribute setting (@attr) is an operator of one operand.
    struct Open {
        size_t wanted;
        bool isOperator;
    };
    std::vector<Open> open;
    PqfNesting n = {0, 0};
    size_t operators = 0;
    size_t skip = 0; // parameter tokens of the last operator still to come
    bool attrSet = false; // the token after @attr may be an attribute set
    const char *p = pqf;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            p++;
        if (!*p)
            break;
        const char *start = p;
        if (*p == '"') {
            for (p++; *p && *p != '"'; p++)
                if (*p == '\\' && p[1])
                    p++;
            if (*p)
                p++;
        } else {
            while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v')
                p++;
        }
        std::string token(start, (size_t)(p - start));
        if (attrSet) {
            attrSet = false;
            if (token.find('=') == std::string::npos)
                continue; // the set; the attribute follows
            skip = 0;
            continue;
        }
        if (skip) {
            skip--;
            continue;
        }
        if (token == "@and" || token == "@or" || token == "@not" || token == "@prox") {
            open.push_back({2, true});
            operators++;
            if (token == "@prox")
                skip = 6;
        } else if (token == "@attr") {
            open.push_back({1, false});
            attrSet = true;
            skip = 1;
        } else if (token == "@attrset" || token == "@term") {
            skip = 1;
            continue;
        } else {
            if (token == "@set")
                skip = 1;
            // An operand: it completes the operators it was the last one of.
            while (!open.empty() && --open.back().wanted == 0) {
                if (open.back().isOperator)
                    operators--;
                open.pop_back();
            }
            continue;
        }
        if (open.size() > n.levels)
            n.levels = open.size();
        if (operators > n.operators)
            n.operators = operators;
    }
    return n;
}

size_t StackForPqf(const PqfNesting &nesting)
{
    if (nesting.levels >= (SIZE_MAX - StackBase) / StackPerPqfLevel)
        return SIZE_MAX;
    return StackBase + nesting.levels * StackPerPqfLevel;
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

bool RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg)
{
    if (StackRoomHere() >= stackBytes) {
        fn(arg);
        return true;
    }
    Step step{fn, arg};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                   pthread_create(&thread, &attr, RunStep, &step) == 0;
    pthread_attr_destroy(&attr);
    if (!started)
        return false;
    pthread_join(thread, nullptr);
    return true;
}
