// The index files of a database opened and closed through the database
// open request, with the index engine's calls as its index callbacks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/lebytes.h"
#include "db/access.h"
#include "db/dbopen.h"
#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "support/tempdir.h"

namespace {

uint16_t CreateIndexes()
{
    int rc = CreateDatabaseIndexes(1);
    return static_cast<uint16_t>(rc != 0 ? rc : OpenHitSetFile());
}
uint16_t OpenIndexes()
{
    int rc = OpenExistingIndexes();
    return static_cast<uint16_t>(rc != 0 ? rc : OpenHitSetFile());
}
uint16_t FlushIndexes() { return static_cast<uint16_t>(FlushAllIndexFiles()); }
uint16_t CloseIndexes() { return static_cast<uint16_t>(ShutdownIndexFiles()); }

DatabaseOpenRequest Request(uint32_t flags, DbStepCallback open)
{
    DatabaseOpenRequest r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "testdb");
    r.openIndexes = open;
    r.closeIndexes = CloseIndexes;
    r.flushIndexes = FlushIndexes;
    return r;
}

TestDbSpec Spec()
{
    TestDbSpec spec;
    spec.describe = [](DescBuilder &b) {
        b.IndexFiles(0, {"cim"});
        KeyDefSpec def;
        def.file = 0;
        def.keyType = 0x0604;
        def.flags = 0;
        b.KeyDefinitions(3, {def});
        b.HitSetName("talalat");
    };
    return spec;
}

uint32_t InfoFlags(const TestDatabase &db)
{
    const std::string info = db.InfoRecord();
    return info.size() >= 78 ? LoadLe32(reinterpret_cast<const uint8_t *>(info.data()) + 74) : 0xFFFFFFFF;
}

constexpr uint32_t kOpenMarked = 0x1 | 0x2 | 0x20 | 0x4 | 0x800;

class FilesDbOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAccess_ = RecordAccessMode;
        savedPages_ = IndexCachePages;
        IndexCachePages = 64;
        TemporaryIdCounter = kFirstTemporaryId;
    }
    void TearDown() override
    {
        CloseIndexFiles(-1);
        RecordAccessMode = savedAccess_;
        IndexCachePages = savedPages_;
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
    }
    uint32_t savedAccess_ = 0, savedPages_ = 0;
};

} // namespace

TEST_F(FilesDbOpen, KilledToolLeavesTheIndexesMarkedOpen)
{
    TempDir dir;
    TestDatabase db(dir, Spec());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DatabaseOpenRequest r = Request(kOpenMarked, CreateIndexes);
        if (OpenDatabase(&r) != 0)
            _exit(3);
        const int id = CreateKeyIndex(0, 0, 0);
        RecordId rec;
        SetRecordId(&rec, 12, 40, 1);
        if (id < 0 || AddRecordKeyById(id, &rec, nullptr) != 1 || FlushAllIndexFiles() != 0)
            _exit(4);
        kill(getpid(), SIGKILL);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(0x101u, InfoFlags(db) & 0x101u);
    // The hit-set file's header is written only at the close: the killed
    // tool left a page after a header without its catalogue.
    EXPECT_GT(ReadFileBytes(dir.file("talalat.tth")).size(), 1024u);

    RecordAccessMode = kAccessWrite;
    DatabaseOpenRequest strict = Request(0x1 | 0x2 | 0x20 | 0x4 | 0x40, OpenIndexes);
    EXPECT_EQ(110u, OpenDatabase(&strict));
    EXPECT_EQ(0x40u, strict.stage);
    EXPECT_EQ(0, IndexSetCount());
    CloseDatabase(&strict);

    // Without the check the files open: the index the killed tool defined
    // is there, and its unfinished hit-set file is made anew.
    DatabaseOpenRequest r = Request(kOpenMarked, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
    IndexDesc d;
    EXPECT_EQ(0, LoadIndexDesc(3, &d));
    EXPECT_EQ(0x0604, d.keyType);
    EXPECT_EQ(9, LoadIndexDesc(1152, &d));
    EXPECT_EQ(1024u, ReadFileBytes(dir.file("talalat.tth")).size());
    EXPECT_EQ(0u, CloseDatabase(&r));
    EXPECT_EQ(0u, InfoFlags(db) & 0x101u);
}

TEST_F(FilesDbOpen, OrderlyCloseLeavesAnEmptyHitSetFile)
{
    TempDir dir;
    TestDatabase db(dir, Spec());
    RecordAccessMode = kAccessWrite;
    DatabaseOpenRequest r = Request(kOpenMarked, CreateIndexes);
    ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
    EXPECT_EQ(0x100u, InfoFlags(db) & 0x100u);
    const int id = CreateKeyIndex(0, 0, 0);
    ASSERT_EQ(1152, id);
    for (uint32_t n = 1; n <= 300; ++n) {
        RecordId rec;
        SetRecordId(&rec, n, 40, 1);
        ASSERT_EQ(1, AddRecordKeyById(id, &rec, nullptr));
    }
    EXPECT_EQ(0u, CloseDatabase(&r));
    EXPECT_EQ(0u, InfoFlags(db) & 0x101u);
    EXPECT_EQ(-1, HitSetFileSet);

    DatabaseOpenRequest again = Request(kOpenMarked | 0x40, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&again)) << again.stage;
    EXPECT_EQ(0u, IndexEntryCount(1152));
    EXPECT_EQ(1024u, ReadFileBytes(dir.file("talalat.tth")).size());
    EXPECT_EQ(0u, CloseDatabase(&again));
}

// A writer that closes its index files without its database close leaves
// its hit sets listed in the hit-set file.  A read-only open keeps them
// (they check out) but cannot write the file: its close leaves them for the
// next writer, whose close drops them.
TEST_F(FilesDbOpen, ReadOnlyCloseLeavesTheHitSetsOfAWriter)
{
    TempDir dir;
    TestDatabase db(dir, Spec());
    const std::string hitSets = dir.file("talalat.tth");
    DatabaseOpenRequest w = Request(kOpenMarked, CreateIndexes);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    const int id = CreateKeyIndex(0, 0, 0);
    ASSERT_EQ(1152, id);
    for (uint32_t n = 1; n <= 3; ++n) {
        RecordId rec;
        SetRecordId(&rec, n, 40, 1);
        ASSERT_EQ(1, AddRecordKeyById(id, &rec, nullptr));
    }
    ASSERT_EQ(0, CloseIndexFiles(-1));
    ASSERT_EQ(0u, CloseDatabase(&w));
    const std::string left = ReadFileBytes(hitSets);
    ASSERT_GT(left.size(), 1024u);

    constexpr uint32_t kReadOnly = 0x1 | 0x2 | 0x20 | 0x4 | 0x40 | 0x400;
    DatabaseOpenRequest ro = Request(kReadOnly, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&ro)) << ro.stage;
    EXPECT_EQ(3u, IndexEntryCount(1152));
    EXPECT_EQ(0u, CloseDatabase(&ro));
    EXPECT_EQ(0u, ro.state);
    EXPECT_EQ(0, IndexSetCount());
    EXPECT_EQ(left, ReadFileBytes(hitSets));

    // The next writer finds them and drops them at its close.
    DatabaseOpenRequest again = Request(kOpenMarked | 0x40, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&again)) << again.stage;
    EXPECT_EQ(3u, IndexEntryCount(1152));
    EXPECT_EQ(0u, CloseDatabase(&again));

    // A read-only open that makes the hit-set file anew can write it: the
    // hit sets it makes there are dropped at its close.
    DatabaseOpenRequest fresh = Request(kReadOnly, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&fresh)) << fresh.stage;
    EXPECT_EQ(0u, IndexEntryCount(1152));
    EXPECT_EQ(1024u, ReadFileBytes(hitSets).size());
    const int own = CreateKeyIndex(0, 0, 0);
    ASSERT_GE(own, 1152);
    RecordId rec;
    SetRecordId(&rec, 9, 40, 1);
    ASSERT_EQ(1, AddRecordKeyById(own, &rec, nullptr));
    EXPECT_EQ(1u, IndexEntryCount(own));
    EXPECT_EQ(0u, CloseDatabase(&fresh));
    DatabaseOpenRequest last = Request(kReadOnly, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&last)) << last.stage;
    EXPECT_EQ(0u, IndexEntryCount(own));
    EXPECT_EQ(1024u, ReadFileBytes(hitSets).size());
    EXPECT_EQ(0u, CloseDatabase(&last));
}
