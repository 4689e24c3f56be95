#include "zavlin/stackroom.h"

#include <cstdint>
#include <pthread.h>

static const size_t StackBase = (size_t)8 << 20;
static const size_t StackPerByte = 1024;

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

}  // namespace

void RunWithStack(size_t stackBytes, void (*fn)(void *), void *arg)
{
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
