// The index files of a database opened and closed through the database
// open request, with the index engine's calls as its index callbacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/lebytes.h"
#include "db/access.h"
#include "db/dbopen.h"
#include "ndx/it_add.h"
#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "dbopen_steps.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "support/tempdir.h"

namespace {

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

namespace {

// A database whose second index file "iy" holds multi-valued index 6; its
// lists go to index 518 of "iy.pos".
TestDbSpec ListSpec()
{
    TestDbSpec spec;
    spec.describe = [](DescBuilder &b) {
        b.IndexFiles(0, {"ix", "iy"});
        KeyDefSpec text, u32, spare, lists;
        text.file = 0;
        text.keyType = 0x4100;
        text.flags = 1;
        u32.file = 0;
        u32.keyType = 0x0604;
        spare.file = 1;
        spare.keyType = 0x0604;
        lists.file = 1;
        lists.keyType = 0x4100;
        lists.flags = 2;
        b.KeyDefinitions(3, {text, u32, spare, lists});
        b.HitSetName("talalat");
    };
    return spec;
}

constexpr int kListsId = 6;
constexpr int kListsCompanion = kListsId + 512;

// One step of a walk: key, data and (mode 2) list data as stored bytes.
struct WalkStep {
    std::string key, data, list;
    bool operator<(const WalkStep &o) const
    {
        return key != o.key ? key < o.key : data != o.data ? data < o.data : list < o.list;
    }
    bool operator==(const WalkStep &o) const { return key == o.key && data == o.data && list == o.list; }
};

// A walk of index id in mode and direction from a reset cursor, bounded by
// bound steps (a walk that goes on fails instead of hanging); its steps and
// its code.
std::vector<WalkStep> WalkById(int id, int mode, int dir, size_t bound, int *rc)
{
    std::vector<WalkStep> out;
    IndexDesc d;
    *rc = LoadIndexDesc(id, &d);
    if (*rc)
        return out;
    const bool listNumbers = id == kListsCompanion;  // u32 keys; else texts
    for (;;) {
        IndexKey k = {};
        IndexData v = {}, l = {};
        *rc = IndexStep(&d, &v, mode == 2 ? &l : nullptr, &k, mode, dir);
        if (*rc)
            break;
        const char *kb = reinterpret_cast<const char *>(k.bytes);
        out.push_back({listNumbers ? std::string(kb, 4) : std::string(kb), std::string(reinterpret_cast<char *>(v.bytes), 8),
                       mode == 2 ? std::string(reinterpret_cast<char *>(l.bytes), 8) : std::string()});
        if (out.size() > bound) {
            ADD_FAILURE() << "walk of " << id << " in mode " << mode << " direction " << dir << " does not end";
            break;
        }
    }
    return out;
}

} // namespace

// A damaged flags byte in the companion's catalogue that marks overflow-list
// index 518 multi-valued: the index is still not walked as one with lists;
// in every mode and both ways each walk ends, each entry handed out once.
TEST_F(FilesDbOpen, OverflowListIndexMarkedMultiValuedWalksEnd)
{
    TempDir dir;
    TestDatabase db(dir, ListSpec());
    RecordAccessMode = kAccessWrite;
    {
        DatabaseOpenRequest r = Request(kOpenMarked, CreateIndexes);
        ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
        // 20 keys with 1, 2 or 3 records: plain records and lists of two and three.
        IndexDesc d;
        ASSERT_EQ(0, LoadIndexDesc(kListsId, &d));
        for (int i = 0; i < 20; i++)
            for (int j = 0; j <= i % 3; j++) {
                IndexKey k = {};
                std::snprintf(reinterpret_cast<char *>(k.bytes), sizeof k.bytes, "kulcs%02d", i);
                IndexData v = {};
                StoreLe24(v.bytes, static_cast<uint32_t>(100 * i + j + 1));
                v.bytes[3] = 40;
                StoreLe16(v.bytes + 4, 1);
                ASSERT_EQ(0, IndexInsert(&d, &v, &k)) << i << "/" << j;
            }
        ASSERT_EQ(39u, d.entryCount);
        ASSERT_EQ(0u, CloseDatabase(&r));
    }

    // Sound: the companion's 32 members (seven lists of two, six of three)
    // in every mode, both ways, ending with 15; the user index's 39 records.
    std::vector<WalkStep> sound;
    {
        DatabaseOpenRequest r = Request(kOpenMarked, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
        ASSERT_EQ(32u, IndexEntryCount(kListsCompanion));
        for (int mode : {0, 1, 2})
            for (int dir : {+1, -1}) {
                SCOPED_TRACE("sound, mode " + std::to_string(mode) + " direction " + std::to_string(dir));
                int rc;
                std::vector<WalkStep> w = WalkById(kListsCompanion, mode, dir, 64, &rc);
                EXPECT_EQ(kIndexNotFound, rc);
                EXPECT_EQ(32u, w.size());
                for (WalkStep &s : w)
                    s.list.clear();  // mode 2 on an index without lists leaves the list data
                if (dir < 0)
                    std::reverse(w.begin(), w.end());
                if (sound.empty())
                    sound = w;
                EXPECT_TRUE(sound == w);
            }
        int rc;
        EXPECT_EQ(39u, WalkById(kListsId, 1, +1, 80, &rc).size());
        EXPECT_EQ(kIndexNotFound, rc);
        ASSERT_EQ(0u, CloseDatabase(&r));
    }

    // The flags byte of 518's stored descriptor in the companion's catalogue:
    // the entry's key (518) is followed by the descriptor, which starts with
    // the id again.
    const std::string pos = dir.file("iy.pos");
    const std::string bytes = ReadFileBytes(pos);
    const std::string pattern("\x06\x02\x06\x02", 4);
    const size_t at = bytes.find(pattern, 1024);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(std::string::npos, bytes.find(pattern, at + 1));
    ASSERT_EQ(0, bytes[at + 4]);

    struct Case {
        uint8_t flags;
        bool whole;  // only the multi-valued bit: the walks are the sound ones
    } cases[] = {{0x66, false}, {0x02, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE("flags " + std::to_string(k.flags));
        std::string damaged = bytes;
        damaged[at + 4] = static_cast<char>(k.flags);
        ASSERT_TRUE(WriteFileBytes(pos, damaged));
        DatabaseOpenRequest r = Request(kOpenMarked, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
        IndexDesc c;
        ASSERT_EQ(0, LoadIndexDesc(kListsCompanion, &c));
        ASSERT_EQ(k.flags, c.flags);
        // Each walk ends within the entry count with 11 or 15 and hands out
        // no position twice; modes 1 and 2 walk as mode 0 does.  (The suffix
        // bit of 0x66 makes the entries read differently, and the walk in
        // mode 0 may end early with 11.)
        for (int dir : {+1, -1}) {
            std::vector<WalkStep> plain;
            int plainRc = -1;
            for (int mode : {0, 1, 2}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " direction " + std::to_string(dir));
                int rc;
                std::vector<WalkStep> w = WalkById(kListsCompanion, mode, dir, c.entryCount, &rc);
                EXPECT_TRUE(rc == kIndexNoPage || rc == kIndexNotFound) << rc;
                EXPECT_LE(w.size(), c.entryCount);
                const std::set<WalkStep> distinct(w.begin(), w.end());
                EXPECT_EQ(w.size(), distinct.size()) << "a position handed out twice";
                for (WalkStep &s : w)
                    s.list.clear();
                if (dir < 0)
                    std::reverse(w.begin(), w.end());
                if (mode == 0) {
                    plain = w;
                    plainRc = rc;
                } else {
                    EXPECT_TRUE(plain == w);
                    EXPECT_EQ(plainRc, rc);
                }
                if (k.whole) {
                    EXPECT_TRUE(sound == w);
                    EXPECT_EQ(kIndexNotFound, rc);
                }
            }
        }
        // The user index's lists refuse such a companion: its member walk
        // ends with 9 at the first list.
        int rc;
        WalkById(kListsId, 1, +1, 80, &rc);
        EXPECT_EQ(kIndexBadId, rc);
        EXPECT_EQ(0u, CloseDatabase(&r));
    }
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

    // After that orderly close the hit-set file lists nothing.  A read-only
    // open leaves it as it is and makes its hit sets in a file of its own,
    // which goes with its close.
    const std::string emptied = ReadFileBytes(hitSets);
    DatabaseOpenRequest fresh = Request(kReadOnly, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&fresh)) << fresh.stage;
    EXPECT_EQ(0u, IndexEntryCount(1152));
    EXPECT_EQ(emptied, ReadFileBytes(hitSets));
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
    EXPECT_EQ(emptied, ReadFileBytes(hitSets));
    EXPECT_EQ(0u, CloseDatabase(&last));
}
