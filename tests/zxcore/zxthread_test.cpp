/*
 * Tests the per-thread record that ThreadScratch returns and what hangs off it: one record per
 * thread, the text buffer RecordIdText fills, eight pointer slots marked owned or borrowed, and
 * ThreadStorageControl ending a record. It also covers the key wrappers and their -1 "no key"
 * case, and the recursive mutex, signal-blocking and semaphore-wait helpers. Each spawned thread
 * calls ThreadStorageControl(3) before it exits, so its record is ended while the thread still
 * runs.
 */
#include "zxcore/zxthread.h"

#include "common/recordid.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

TEST(ThreadScratch, OneRecordPerThread)
{
    ThreadRecord *a = ThreadScratch();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ThreadScratch(), a);
    EXPECT_NE(ThreadRecordKey, -1);
    ThreadRecord *other = nullptr, *otherAgain = nullptr;
    std::thread t([&] {
        other = ThreadScratch();
        otherAgain = ThreadScratch();
        ThreadStorageControl(3);
    });
    t.join();
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(other, otherAgain);
    EXPECT_NE(other, a);
}

TEST(ThreadScratch, TextOverwrittenOnlyBySameThread)
{
    RecordId x, y;
    SetRecordId(&x, 12, 48, 1);
    SetRecordId(&y, 99, 49, 2);
    const char *mine = RecordIdText(&x);
    std::string theirs;
    std::thread t([&] {
        theirs = RecordIdText(&y);
        ThreadStorageControl(3);
    });
    t.join();
    EXPECT_STREQ(mine, "a12");
    EXPECT_EQ(theirs, "b99.2");
    RecordIdText(&y);
    EXPECT_STREQ(mine, "b99.2");
}

TEST(ThreadSlots, RangeAndOwnership)
{
    int marker = 0;
    // Slot 8 is out of range, so the set is ignored and both lookups give null. The loop checks
    // that no in-range slot took the pointer either.
    ThreadSlotSet(8, &marker, 0);
    EXPECT_EQ(ThreadSlotGet(8), nullptr);
    EXPECT_EQ(ThreadSlotAddress(8), nullptr);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_NE(ThreadSlotGet(i), &marker);

    ThreadSlotSet(7, &marker, 0);
    EXPECT_EQ(ThreadSlotGet(7), &marker);
    EXPECT_EQ(*ThreadSlotAddress(7), &marker);
    // A borrowed pointer (flag 0) leaves bit 7 of ownedMask clear; clearing the slot after keeps
    // the main record empty.
    EXPECT_EQ(ThreadScratch()->ownedMask & 0x80u, 0u);
    ThreadSlotSet(7, nullptr, 0);

    // On another thread: an owned pointer is freed with the record, a
    // borrowed one is not (freeing the stack variable would be a sanitizer
    // report).
    std::thread t([&] {
        void *owned = malloc(64);
        // Flag 1 marks slot 2 as owned, so ownedMask is 1 << 2, or 4. Slot 3's borrowed pointer
        // adds no bit.
        ThreadSlotSet(2, owned, 1);
        ThreadSlotSet(3, &marker, 0);
        EXPECT_EQ(ThreadScratch()->ownedMask, 1u << 2);
        ThreadStorageControl(3);
        // A fresh record after the end: empty slots.
        EXPECT_EQ(ThreadSlotGet(2), nullptr);
        EXPECT_EQ(ThreadSlotGet(3), nullptr);
        ThreadStorageControl(3);
    });
    t.join();
    marker = 1; // still alive: it was not freed
    EXPECT_EQ(marker, 1);
}

TEST(ThreadStorage, ControlOperations)
{
    std::thread t([] {
        // Operation 2 returns 1 both before and after a record exists, and does not replace the
        // record.
        EXPECT_EQ(ThreadStorageControl(2), 1);
        ThreadRecord *r = ThreadScratch();
        EXPECT_EQ(ThreadStorageControl(2), 1);
        EXPECT_EQ(ThreadScratch(), r);
        EXPECT_EQ(ThreadStorageControl(9), 1);
        EXPECT_EQ(ThreadStorageControl(3), 1);
        // Once the record is ended, the thread's value under ThreadRecordKey is null.
        EXPECT_EQ(ThreadKeyGet(ThreadRecordKey), nullptr);
    });
    t.join();
}

TEST(ThreadKeys, WrappersTreatMinusOneAsNoKey)
{
    // With -1 as the key, a get gives null and a set or delete gives 0. A delete of a real key
    // also gives 0.
    EXPECT_EQ(ThreadKeyGet(-1), nullptr);
    int v = 0;
    EXPECT_EQ(ThreadKeySet(-1, &v), 0);
    EXPECT_EQ(ThreadKeyDelete(-1), 0);
    long k = ThreadKeyCreate();
    ASSERT_NE(k, -1);
    EXPECT_EQ(ThreadKeyGet(k), nullptr);
    EXPECT_EQ(ThreadKeySet(k, &v), 1);
    EXPECT_EQ(ThreadKeyGet(k), &v);
    EXPECT_EQ(ThreadKeyDelete(k), 0);
}

TEST(Mutex, RecursiveTryLock)
{
    pthread_mutex_t m;
    ASSERT_EQ(MutexInitRecursive(&m), 0);
    ASSERT_EQ(MutexLock(&m), 0);
    // MutexTryLock gives 1 when it takes the lock and 0 when another thread holds it; each lock
    // taken needs its own unlock.
    EXPECT_EQ(MutexTryLock(&m), 1); // same thread may lock again
    int elsewhere = -1;
    std::thread t([&] { elsewhere = MutexTryLock(&m); });
    t.join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(MutexUnlock(&m), 0);
    // Still held once: another thread still cannot take it.
    std::thread t2([&] { elsewhere = MutexTryLock(&m); });
    t2.join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(MutexUnlock(&m), 0);
    std::thread t3([&] {
        elsewhere = MutexTryLock(&m);
        if (elsewhere)
            MutexUnlock(&m);
    });
    t3.join();
    EXPECT_EQ(elsewhere, 1);
    EXPECT_EQ(MutexDestroy(&m), 0);
}

namespace {
// Written only by the handler; volatile sig_atomic_t keeps the write visible to the test's reads.
volatile sig_atomic_t usr1Seen = 0;
void OnUsr1(int)
{
    usr1Seen = 1;
}
} // namespace

TEST(Signals, BlockAndUnblock)
{
    struct sigaction sa {}, old {};
    sa.sa_handler = OnUsr1;
    sigaction(SIGUSR1, &sa, &old);
    usr1Seen = 0;
    ASSERT_EQ(BlockSignal(SIGUSR1), 0);
    // While blocked, the raised signal stays pending and the handler has not run. It runs when
    // UnblockSignal lifts the block.
    raise(SIGUSR1);
    EXPECT_EQ(usr1Seen, 0);
    ASSERT_EQ(UnblockSignal(SIGUSR1), 0);
    EXPECT_EQ(usr1Seen, 1);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(Semaphore, WaitSurvivesInterruption)
{
    struct sigaction sa {}, old {};
    sa.sa_handler = OnUsr1; // no SA_RESTART: sem_wait returns EINTR
    sigaction(SIGUSR1, &sa, &old);
    usr1Seen = 0;
    sem_t s;
    ASSERT_EQ(sem_init(&s, 0, 0), 0);
    // The helper thread signals this thread 100 ms in, while it waits, which interrupts the wait
    // with EINTR. SemaphoreWait must wait again until the post 100 ms later and then return 0.
    pthread_t waiter = pthread_self();
    std::thread t([&] {
        timespec pause{0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        pthread_kill(waiter, SIGUSR1);
        nanosleep(&pause, nullptr);
        sem_post(&s);
    });
    EXPECT_EQ(SemaphoreWait(&s), 0);
    t.join();
    EXPECT_EQ(usr1Seen, 1);
    sem_destroy(&s);
    sigaction(SIGUSR1, &old, nullptr);
}
