// Per-thread scratch storage and thin wrappers over the threading primitives
// the base library uses (recursive mutexes, signal masks, semaphores).
//
// Functions that return a text without a caller's buffer (record-identifier
// text, day-number text, a parsed record identifier) place it in the calling
// thread's ThreadRecord, so that threads never share such a result.  The
// record hangs on one thread-specific key; the key is created on first use
// (and at static initialisation), so no caller can find it missing.
#ifndef ZX_ZXCORE_ZXTHREAD_H
#define ZX_ZXCORE_ZXTHREAD_H

#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

// Fixed places in the 52-byte scratch area.
constexpr int kScratchDateText = 0;      // 20 bytes: day-number text
constexpr int kScratchDateTextSize = 20;
constexpr int kScratchRecordIdText = 20; // 26 bytes: record-identifier text
constexpr int kScratchRecordIdTextSize = 26;
constexpr int kScratchRecordId = 46;     // 6 bytes: a parsed record identifier
constexpr int kScratchSize = 52;
constexpr int kThreadSlotCount = 8;

struct ThreadRecord {
    char scratch[kScratchSize];
    uint32_t ownedMask;               // bit i: slot i is freed with the record
    void *slots[kThreadSlotCount];
};

// The thread-specific key; -1 while none exists.
extern long ThreadRecordKey;

// The calling thread's record (created on first use).  Never null: should the
// key be impossible to create, the thread gets a record of its own that lives
// as long as the thread.
ThreadRecord *ThreadScratch();
// Address of slot n of the calling thread's record; null for n above 7.
void **ThreadSlotAddress(unsigned n);
// Pointer held in slot n; null for n above 7.
void *ThreadSlotGet(unsigned n);
// Stores p in slot n; owned != 0 makes the record free it (with free()) when
// the record is freed.  A pointer replaced here is not freed.  No effect for n
// above 7.
void ThreadSlotSet(unsigned n, void *p, int owned);
// 0 process end, 1 process start, 2 thread start, 3 thread end; result 1, or 0
// when the key cannot be created.
int ThreadStorageControl(int operation);

// Key wrappers; the key value -1 stands for "no key".
long ThreadKeyCreate();
void *ThreadKeyGet(long key);
int ThreadKeySet(long key, void *value);
int ThreadKeyDelete(long key);

// Mutexes.
int MutexInitRecursive(pthread_mutex_t *m);
int MutexLock(pthread_mutex_t *m);
int MutexUnlock(pthread_mutex_t *m);
int MutexDestroy(pthread_mutex_t *m);
// 1 when the call locked the mutex, 0 when it is held elsewhere.
int MutexTryLock(pthread_mutex_t *m);

// Add a signal to / remove it from the calling thread's signal mask.
int BlockSignal(int sig);
int UnblockSignal(int sig);

// Waits on a semaphore, waiting again whenever a signal interrupts the wait;
// 0, or -1 for any other failure.
int SemaphoreWait(sem_t *s);

#endif
