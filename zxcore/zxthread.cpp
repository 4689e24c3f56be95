/*
 * Keeps one calloc'd ThreadRecord per thread behind a single pthread key, which is created once
 * through pthread_once; when the key or the allocation fails, the thread's thread_local record is
 * used instead. A static object calls ThreadStorageControl(1) during static initialisation and
 * registers an atexit handler that later calls operation 0, which frees the calling thread's
 * record and deletes the key. The key has no destructor, so another thread's record is freed only
 * when that thread calls operation 3. The remaining functions are thin wrappers over pthread keys,
 * mutexes, signal masks and semaphores.
 */
#include "zxcore/zxthread.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

long ThreadRecordKey = -1;

namespace {

pthread_once_t keyOnce = PTHREAD_ONCE_INIT;
// Only the first StartUp construction starts the storage, and only the exit call that brings the
// count back to 0 ends it.
int startupCount = 0;

// A thread whose record cannot hang on the key (the key could not be
// created, or it was already removed at process exit) uses this one.
thread_local ThreadRecord fallbackRecord;

void CreateKeyOnce()
{
    // pthread_once never runs this again, so a failed creation leaves the key at -1 and every
    // later caller gets its fallback record.
    ThreadRecordKey = ThreadKeyCreate();
}

bool EnsureKey()
{
    pthread_once(&keyOnce, CreateKeyOnce);
    return ThreadRecordKey != -1;
}

ThreadRecord *CurrentRecord()
{
    if (!EnsureKey())
        return &fallbackRecord;
    ThreadRecord *r = static_cast<ThreadRecord *>(ThreadKeyGet(ThreadRecordKey));
    if (r)
        return r;
    // calloc leaves the scratch bytes, the owned mask and every slot zeroed. If storing the record
    // fails it is freed, and the next call on this thread tries again.
    r = static_cast<ThreadRecord *>(calloc(1, sizeof(ThreadRecord)));
    if (!r || !ThreadKeySet(ThreadRecordKey, r)) {
        free(r);
        return &fallbackRecord;
    }
    return r;
}

void FreeCurrentRecord()
{
    // Reads the key directly rather than through EnsureKey, so freeing never creates a key.
    if (ThreadRecordKey == -1)
        return;
    ThreadRecord *r = static_cast<ThreadRecord *>(ThreadKeyGet(ThreadRecordKey));
    if (!r)
        return;
    // Only slots marked owned are freed; other pointers are left to whoever set them.
    for (int i = 0; i < kThreadSlotCount; ++i) {
        if (r->ownedMask & (1u << i)) {
            free(r->slots[i]);
            r->slots[i] = nullptr;
        }
    }
    r->ownedMask = 0;
    // The key is cleared before the free, so a later call on this thread allocates a fresh record
    // instead of reaching the freed one.
    ThreadKeySet(ThreadRecordKey, nullptr);
    free(r);
}

void ProcessExitHandler()
{
    // The count guard makes a second exit call do nothing.
    if (startupCount > 0 && --startupCount == 0)
        ThreadStorageControl(0);
}

struct StartUp {
    StartUp()
    {
        if (startupCount++ == 0)
            ThreadStorageControl(1);
        atexit(ProcessExitHandler);
    }
} startUp;

} // namespace

ThreadRecord *ThreadScratch()
{
    return CurrentRecord();
}

void **ThreadSlotAddress(unsigned n)
{
    if (n >= kThreadSlotCount)
        return nullptr;
    return &CurrentRecord()->slots[n];
}

void *ThreadSlotGet(unsigned n)
{
    if (n >= kThreadSlotCount)
        return nullptr;
    return CurrentRecord()->slots[n];
}

void ThreadSlotSet(unsigned n, void *p, int owned)
{
    if (n >= kThreadSlotCount)
        return;
    ThreadRecord *r = CurrentRecord();
    r->slots[n] = p;
    if (owned)
        r->ownedMask |= 1u << n;
    else
        r->ownedMask &= ~(1u << n);
}

int ThreadStorageControl(int operation)
{
    switch (operation) {
    case 0:
        FreeCurrentRecord();
        if (ThreadRecordKey != -1) {
            // pthread_once has already run, so EnsureKey cannot recreate the key, and calls made
            // after this point fall back to the thread_local record.
            ThreadKeyDelete(ThreadRecordKey);
            ThreadRecordKey = -1;
        }
        return 1;
    case 1:
        if (!EnsureKey())
            return 0;
        // Creates the key and the calling thread's record at once.
        CurrentRecord();
        return 1;
    case 2:
        CurrentRecord();
        return 1;
    case 3:
        FreeCurrentRecord();
        return 1;
    // Unknown operations do nothing and still report success.
    default:
        return 1;
    }
}

long ThreadKeyCreate()
{
    pthread_key_t k;
    // No destructor is registered, so the records of threads that exit without operation 3 are not
    // freed.
    if (pthread_key_create(&k, nullptr) != 0)
        return -1;
    return static_cast<long>(k);
}

void *ThreadKeyGet(long key)
{
    if (key == -1)
        return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

int ThreadKeySet(long key, void *value)
{
    if (key == -1)
        return 0;
    return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0 ? 1 : 0;
}

int ThreadKeyDelete(long key)
{
    if (key == -1)
        return 0;
    return pthread_key_delete(static_cast<pthread_key_t>(key));
}

int MutexInitRecursive(pthread_mutex_t *m)
{
    pthread_mutexattr_t a;
    int rc = pthread_mutexattr_init(&a);
    if (rc != 0)
        return rc;
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    rc = pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    return rc;
}

int MutexLock(pthread_mutex_t *m)
{
    return pthread_mutex_lock(m);
}

int MutexUnlock(pthread_mutex_t *m)
{
    return pthread_mutex_unlock(m);
}

int MutexDestroy(pthread_mutex_t *m)
{
    return pthread_mutex_destroy(m);
}

int MutexTryLock(pthread_mutex_t *m)
{
    return pthread_mutex_trylock(m) == 0 ? 1 : 0;
}

static int ChangeSignalMask(int how, int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    return pthread_sigmask(how, &set, nullptr);
}

int BlockSignal(int sig)
{
    return ChangeSignalMask(SIG_BLOCK, sig);
}

int UnblockSignal(int sig)
{
    return ChangeSignalMask(SIG_UNBLOCK, sig);
}

int SemaphoreWait(sem_t *s)
{
    for (;;) {
        // Only EINTR repeats the wait; any other error returns -1 with errno as sem_wait left it.
        if (sem_wait(s) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}
