// A process killed with the database open: the next open that requires a
// properly closed database refuses it, an open without that check repairs
// the files' sizes, and every record acknowledged by a flush reads back.
#include "common/recordid.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "support/dbmaker.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Acked {
    uint8_t type;
    uint32_t number;
    uint16_t size;
};

std::string Payload(uint8_t type, uint32_t number, uint16_t size)
{
    std::string s(size, '\0');
    for (uint16_t i = 0; i < size; i++)
        s[i] = (char)((type * 31 + number * 7 + i) & 0xFF);
    return s;
}

DatabaseOpenRequest Request(uint32_t flags)
{
    DatabaseOpenRequest r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "testdb");
    return r;
}

// The child: opens the database marking it open, adds records to every
// type, reports each one after the flush that makes it durable, adds some
// more without a flush and dies.
[[noreturn]] void Workload(int out)
{
    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x100 | 0x200 | 0x800);
    if (OpenDatabase(&r) != 0)
        _exit(3);
    for (int round = 0; round < 4; round++) {
        std::vector<Acked> pending;
        for (uint8_t type = 40; type < 46; type++) {
            uint8_t file = 0;
            if (OpenLogicalFile(type, &file) != 0)
                _exit(4);
            for (int k = 0; k < 5; k++) {
                const uint16_t size = (uint16_t)(20 + 37 * k + round * 11);
                RecordId id;
                SetRecordId(&id, 0, type, 0);
                // The data depends on the number, which is known only once
                // assigned: store a placeholder, then the real bytes.
                std::string data(size, 'x');
                if (AddRecord(file, &id, size, data.data(), nullptr, nullptr) != 0)
                    _exit(5);
                const uint32_t number = RecordIdNumber(&id);
                data = Payload(type, number, size);
                if (RewriteRecord(file, &id, size, data.data()) != 0)
                    _exit(6);
                pending.push_back({type, number, size});
            }
        }
        if (round == 3)
            break; // the last round is never flushed
        if (FlushAllDataFiles() != 0)
            _exit(7);
        FileFlushAll();
        for (const Acked &a : pending)
            if (write(out, &a, sizeof a) != (ssize_t)sizeof a)
                _exit(8);
    }
    kill(getpid(), SIGKILL);
    _exit(9);
}

TEST(DbOpenCrash, KilledWhileOpenIsRefusedThenRepaired)
{
    TempDir dir;
    TestDatabase db(dir, TestDbSpec());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        Workload(fds[1]);
    }
    close(fds[1]);
    std::vector<Acked> acked;
    Acked a;
    while (read(fds[0], &a, sizeof a) == (ssize_t)sizeof a)
        acked.push_back(a);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    ASSERT_EQ(acked.size(), 3u * 6 * 5);

    RecordAccessMode = kAccessWrite;
    DatabaseOpenRequest strict = Request(0x1 | 0x2 | 0x20 | 0x40);
    EXPECT_EQ(OpenDatabase(&strict), 110u);
    EXPECT_EQ(strict.stage, 0x40u);
    CloseDatabase(&strict);

    DatabaseOpenRequest r = Request(0x1 | 0x2 | 0x20 | 0x100 | 0x800);
    ASSERT_EQ(OpenDatabase(&r), 0u) << r.stage;
    for (const Acked &k : acked) {
        uint8_t file = 0;
        ASSERT_EQ(OpenLogicalFile(k.type, &file), 0u);
        RecordId id;
        SetRecordId(&id, k.number, k.type, 0xFFFF);
        uint16_t length = 0;
        void *buffer = nullptr;
        ASSERT_EQ(ReadRecord(file, &id, &length, &buffer), 0u) << (int)k.type << " " << k.number;
        ASSERT_EQ(length, k.size);
        EXPECT_EQ(std::string(static_cast<char *>(buffer), length), Payload(k.type, k.number, k.size));
        RecordMemoryHooks.release(buffer);
    }
    EXPECT_EQ(CloseDatabase(&r), 0u) << r.state;
    for (uint8_t p : {1, 2, 3, 4, 6, 7})
        EXPECT_EQ(db.ErrorFlags(p) & 0x80, 0x80) << "size repaired in file " << (int)p;

    // Closed properly now: the strict open passes.
    DatabaseOpenRequest again = Request(0x1 | 0x2 | 0x20 | 0x40);
    EXPECT_EQ(OpenDatabase(&again), 0u);
    CloseDatabase(&again);
}

} // namespace
