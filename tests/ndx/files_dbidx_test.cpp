// The index files a description lists: creation, reopening with the key
// definitions reconciled, and the hit-set file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db/access.h"
#include "ndx/it_add.h"
#include "ndx/it_bas.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_set.h"
#include "support/childrun.h"
#include "support/descbuilder.h"
#include "support/leaseholder.h"
#include "files_db_fixture.h"

TEST_F(FilesDbTest, CreateMakesEveryListedFileWithItsKeys)
{
    auto desc = Describe({Def(1, 0x0604, -1, 0), Def(3, 0x0504, -1, 1), Def(1, 0x4100, -1, 2), Def(9, 0x0604, -1, 0)});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, CreateDatabaseIndexes(1));
    // ix.pos 0, ix.ndx 1, iy.pos 2, iy.ndx 3; nothing for the empty name.
    ASSERT_EQ(4, IndexSetCount());
    EXPECT_EQ(dir_.file("iy.ndx"), IndexFileRecOfSet(3, 0)->path);
    std::map<int, std::string> ix = Listing(1), iy = Listing(3);
    ASSERT_EQ(2u, ix.size());
    EXPECT_EQ(1u, ix.count(3));
    EXPECT_EQ(1u, ix.count(5));
    ASSERT_EQ(1u, iy.size());
    EXPECT_EQ(1u, iy.count(4));
    EXPECT_EQ(2u, Listing(0).size());
    EXPECT_EQ(1u, Listing(2).count(516));
    EXPECT_EQ(0x0A06, Load(3).dataType);
    EXPECT_EQ(0x0A08, Load(5).dataType);
    EXPECT_EQ(3, Load(5).flags);
    // Id 6 names a file the description does not have.
    IndexDesc d;
    EXPECT_EQ(9, LoadIndexDesc(6, &d));
}

TEST_F(FilesDbTest, ReopenDefinesNewKeysAndReconcilesChangedOnes)
{
    Create({Def(1, 0x0604, -1, 0), Def(3, 0x0604, -1, 0), Def(1, 0x0604, -1, 1)}, 10);
    {
        // Id 3 (empty) gets a new key type in place; id 5 loses its unique
        // flag; id 6 is new; filled id 4 has a new key type, but its sort
        // table is unchanged: 4, and the open leaves no file open.  What
        // it stored before (id 3) stays stored, as a reader sees.
        auto desc = Describe({Def(1, 0x0504, -1, 0), Def(3, 0x0504, -1, 0), Def(1, 0x0604, -1, 0),
                              Def(3, 0x0604, -1, 0)});
        CurrentDescScope scope(*desc);
        EXPECT_EQ(4, OpenExistingIndexes());
        EXPECT_EQ(0, IndexSetCount());
        EXPECT_EQ(0, IndexRegistrySize());
        const uint32_t access = RecordAccessMode;
        RecordAccessMode = 0;
        EXPECT_EQ(0, OpenExistingIndexes());
        EXPECT_EQ(0x0504, Load(3).keyType);
        EXPECT_EQ(0x0604, Load(4).keyType);
        EXPECT_EQ(10u, Load(4).entryCount);
        ASSERT_EQ(0, CloseIndexFiles(-1));
        RecordAccessMode = access;
    }
    {
        // The same change with another sort table: kept, no report.
        auto desc = Describe({Def(1, 0x0504, -1, 0), Def(3, 0x0504, 2, 0), Def(1, 0x0604, -1, 0),
                              Def(3, 0x0604, -1, 0)});
        CurrentDescScope scope(*desc);
        EXPECT_EQ(0, OpenExistingIndexes());
        EXPECT_EQ(0x0604, Load(4).keyType);
        EXPECT_EQ(65535, Load(4).sortTable);
        EXPECT_EQ(0, Load(5).flags);
        EXPECT_EQ(0x0604, Load(6).keyType);
        EXPECT_EQ(1u, Listing(3).count(6));
        ASSERT_EQ(0, CloseIndexFiles(-1));
    }
    {
        // The changes were stored: the first description now fits all but
        // the flags of 5, which are not raised again.
        auto desc = Describe({Def(1, 0x0504, -1, 0), Def(3, 0x0604, -1, 0), Def(1, 0x0604, -1, 1)});
        CurrentDescScope scope(*desc);
        EXPECT_EQ(0, OpenExistingIndexes());
        EXPECT_EQ(0, Load(5).flags);
    }
}

TEST_F(FilesDbTest, EmptyIndexTakesAMultiValuedDefinition)
{
    Create({Def(1, 0x0604, -1, 0)});
    auto desc = Describe({Def(1, 0x4100, -1, 2)});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, OpenExistingIndexes());
    IndexDesc d = Load(3);
    EXPECT_EQ(0x4100, d.keyType);
    EXPECT_EQ(0x0A08, d.dataType);
    EXPECT_EQ(1, d.flags);  // the unique flag is added, flag 2 is not carried over
}

TEST_F(FilesDbTest, MissingFileEndsTheOpenAndClosesAllWithAHitSetFile)
{
    auto desc = Describe({Def(1, 0x0604, -1, 0)});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(0, HitSetFileSet);
    EXPECT_EQ(2, OpenExistingIndexes());
    EXPECT_EQ(2, LastIndexFileError);
    EXPECT_EQ(0, IndexSetCount());
    EXPECT_EQ(-1, HitSetFileSet);
}

TEST_F(FilesDbTest, HitSetFileIsMadeWhenMissingEmptyOrWithoutHitSets)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    const std::string title = "Zandrix tal\xE1lati halmaz";
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(0, HitSetFileSet);
    ASSERT_EQ(0, CloseIndexFiles(-1));
    std::string bytes = ReadFileBytes(HitSetPath());
    ASSERT_EQ(1024u, bytes.size());
    EXPECT_EQ(title + '\0', bytes.substr(0, title.size() + 1));
    EXPECT_EQ('\x1A', bytes[126]);

    // A file of length 0.
    dir_.write("hs.tth", "");
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(0, CloseIndexFiles(-1));
    EXPECT_EQ(bytes, ReadFileBytes(HitSetPath()));

    // A sound index file that lists no index at all is made anew.
    ASSERT_EQ(0, OpenIndexFile(HitSetPath().c_str(), "Other", 0, 0));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    ASSERT_EQ("Other", FileAt(HitSetPath(), 0, 5));
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(0, CloseIndexFiles(-1));
    EXPECT_EQ(bytes, ReadFileBytes(HitSetPath()));
}

TEST_F(FilesDbTest, ValidHitSetsSurviveTheOpen)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    MakeHitSetWithAnEntry();
    const std::string before = ReadFileBytes(HitSetPath());

    ASSERT_EQ(0, OpenHitSetFile());
    EXPECT_EQ(0, HitSetFileSet);
    EXPECT_EQ(1u, Load(1152).entryCount);
    ASSERT_EQ(0, CloseIndexFiles(-1));
    EXPECT_EQ(before.size(), ReadFileBytes(HitSetPath()).size());
}

TEST_F(FilesDbTest, HitSetThatDoesNotCheckOutIsDroppedWithItsFile)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(1152, DefineKey(HitSetFileSet, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    ASSERT_EQ(1153, DefineKey(HitSetFileSet, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    // The second catalogue entry (page 1, entries of 3 + 2 + 40 bytes) gets
    // a key type of 129 bytes in its stored descriptor.
    const long keyType = PageAt(1) + 1 + 7 + 45 + 3 + 2 + 3;
    ASSERT_EQ(std::string("\x06\x0A", 2), FileAt(HitSetPath(), keyType, 2));
    PokeFile(HitSetPath(), keyType, std::string("\x81\x01", 2));
    ASSERT_EQ(0, OpenHitSetFile());
    EXPECT_EQ(1024u, ReadFileBytes(HitSetPath()).size());
    EXPECT_TRUE(Listing(HitSetFileSet).empty());
    IndexDesc d;
    EXPECT_EQ(9, LoadIndexDesc(1152, &d));
}

TEST_F(FilesDbTest, HitSetFileHeldByAnotherProcessIsLeftAlone)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(1152, DefineKey(HitSetFileSet, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    const std::string before = ReadFileBytes(HitSetPath());

    int ready[2], release[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(release));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        const FileHandle h = FileOpen(HitSetPath().c_str(), 0x100 | kOpenReadWrite);
        const char c = h > 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        char x;
        (void)!read(release[0], &x, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    ASSERT_EQ('y', c);
    EXPECT_NE(0, OpenHitSetFile());
    EXPECT_EQ(kFileErrLockRefused, FileLastError);
    EXPECT_EQ(-1, HitSetFileSet);
    EXPECT_EQ(0, IndexSetCount());
    close(release[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    EXPECT_EQ(before, ReadFileBytes(HitSetPath()));
}

// A hit-set file that is there but cannot be opened keeps its hit sets: a
// process out of descriptors gets the open's error and leaves the file as
// it is, and a lease another process holds on it is waited for, not taken
// for an empty file.  The opens run in children under an alarm and leave
// their sets open, so that the close drops no hit set.
TEST_F(FilesDbTest, HitSetFileThatCannotBeOpenedKeepsItsHitSets)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    MakeAndKeepHitSet();

    // The open's code, and the entries of hit set 1152 where it opened.
    const auto open = [] {
        const int rc = OpenHitSetFile();
        std::string out = std::to_string(rc);
        IndexDesc d;
        if (rc == 0)
            out += LoadIndexDesc(1152, &d) == 0 ? " entries " + std::to_string(d.entryCount) : " no 1152";
        return out;
    };

    // No descriptor left.
    std::string got = InChildUnderAlarm([&] {
        struct rlimit old;
        if (!LeaveNoFreeDescriptor(&old))
            return std::string("no limit");
        const std::string first = open();
        if (setrlimit(RLIMIT_NOFILE, &old) != 0)
            return std::string("limit kept");
        return first + ", then " + open();
    });
    EXPECT_EQ(got, "2, then 0 entries 1");
    EXPECT_TRUE(HitSetFileKept());

    // Under a write lease another process holds.
    {
        LeaseHolder lease(HitSetPath(), F_WRLCK);
        if (lease.held()) {
            got = InChildUnderAlarm(open);
            EXPECT_EQ(got, "0 entries 1") << "under a write lease";
            EXPECT_TRUE(lease.broken());
            EXPECT_TRUE(HitSetFileKept());
        } else {
            std::printf("A lease cannot be taken here (%s): the case under a lease is left out\n",
                        lease.refusal().c_str());
        }
    }
    EXPECT_EQ(open(), "0 entries 1");
}

// An open of the hit-set file that runs out of memory (its page cache
// cannot be had) gives 1 and keeps the file with its hit sets.  The open
// runs in a child whose address space is limited to a few MB above what it
// uses, which the sanitizer builds cannot run under.
TEST_F(FilesDbTest, HitSetFileKeptWhenItsOpenRunsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under a low address-space limit";
#endif
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    MakeAndKeepHitSet();

    const std::string got = InChildUnderAlarm([] {
        IndexCachePages = 65536;
        std::FILE *f = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        const bool read = f != nullptr && std::fscanf(f, "%lu", &pages) == 1;
        if (f != nullptr)
            std::fclose(f);
        struct rlimit old, low;
        if (!read || getrlimit(RLIMIT_AS, &old) != 0)
            return std::string("no limit");
        low = old;
        low.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
        if (setrlimit(RLIMIT_AS, &low) != 0)
            return std::string("no limit");
        const int rc = OpenHitSetFile();
        setrlimit(RLIMIT_AS, &old);
        return std::to_string(rc) + " " + std::to_string(IndexSetCount());
    });
    EXPECT_EQ(got, "1 0");
    EXPECT_TRUE(HitSetFileKept());
    ASSERT_EQ(0, OpenHitSetFile());
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(1152, &d));
    EXPECT_EQ(1u, d.entryCount);
}
