// A database opened read-only changes no file of its folder: not the
// hit-set file, whatever it holds, not the index files, whatever the
// description says, and not through its own hit sets, which live in a file
// of its own outside the folder.  A user who may only read opens it, and a
// reader beside a writer never makes the writer's work fail.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/lebytes.h"
#include "db/access.h"
#include "db/dbopen.h"
#include "ndx/it_add.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "support/childrun.h"
#include "dbopen_steps.h"
#include "index_db.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "support/racerounds.h"
#include "support/tempdir.h"
#include "zxcore/zxfile.h"

namespace {

constexpr uint32_t kWriter = 0x1 | 0x2 | 0x20 | 0x4 | 0x800;
constexpr uint32_t kReader = 0x1 | 0x2 | 0x20 | 0x4 | 0x400;

// Writes the database's description anew with other key definitions.
void RewriteDescription(const TestDatabase &db, const std::vector<KeyDefSpec> &defs)
{
    db.WriteDescription([&](DescBuilder &b) { DescribeKeys(b, defs); });
}

// What a folder holds, name by name (recursively): kind and mode, inode,
// and the bytes of a file or the target of a link.
struct EntryState {
    mode_t mode = 0;
    ino_t ino = 0;
    std::string bytes;
    bool operator==(const EntryState &o) const { return mode == o.mode && ino == o.ino && bytes == o.bytes; }
};
using FolderState = std::map<std::string, EntryState>;

void AddFolder(const std::string &dir, const std::string &prefix, FolderState *out)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        (*out)[prefix + "<unreadable>"] = EntryState();
        return;
    }
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat sb;
        EntryState s;
        if (lstat(path.c_str(), &sb) != 0) {
            (*out)[prefix + name] = s;
            continue;
        }
        s.mode = sb.st_mode;
        s.ino = sb.st_ino;
        if (S_ISREG(sb.st_mode)) {
            s.bytes = ReadFileBytes(path);
        } else if (S_ISLNK(sb.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            s.bytes.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        (*out)[prefix + name] = s;
        if (S_ISDIR(sb.st_mode))
            AddFolder(path, prefix + name + "/", out);
    }
    closedir(d);
}

FolderState StateOf(const std::string &dir)
{
    FolderState s;
    AddFolder(dir, "", &s);
    return s;
}

// The names whose state differs between two pictures of a folder.
std::string Changed(const FolderState &before, const FolderState &after)
{
    std::string out;
    for (const auto &b : before) {
        const auto a = after.find(b.first);
        if (a == after.end())
            out += " " + b.first + " removed;";
        else if (!(a->second == b.second))
            out += " " + b.first + (a->second.ino != b.second.ino     ? " made anew;"
                                    : a->second.mode != b.second.mode ? " mode changed;"
                                                                      : " bytes changed;");
    }
    for (const auto &a : after)
        if (before.find(a.first) == before.end())
            out += " " + a.first + " added;";
    return out;
}

// A writer's session: index 3 gets records first..first+count-1 under keys
// of their number, a hit set gets them too; the close is orderly.
void WriterSession(DbStepCallback open, uint32_t first, uint32_t count)
{
    DatabaseOpenRequest w = Request(kWriter, open);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    const int hitSet = CreateKeyIndex(0, 0, 0);
    ASSERT_GE(hitSet, 1152);
    for (uint32_t n = first; n < first + count; ++n) {
        IndexKey k = {};
        StoreLe32(k.bytes, n);
        const RecordId r = Rec(n);
        ASSERT_EQ(1, IndexRecordKeyById(3, &r, &k, 1));
        ASSERT_EQ(1, AddRecordKeyById(hitSet, &r, nullptr));
    }
    ASSERT_EQ(0u, CloseDatabase(&w));
    ASSERT_EQ(0u, w.state);
}

// What a reader's session does with its own hit set: count records added
// to it, with their count, walk and a find; "" when all of it worked, else
// what failed.
std::string ReaderHitSetWork(uint32_t count)
{
    LastIndexFileError = 0;
    const int id = CreateKeyIndex(0, 0, 0);
    if (id < 1152)
        return "CreateKeyIndex " + std::to_string(id) + " code " + std::to_string(LastIndexFileError);
    uint32_t added = 0;
    for (uint32_t n = 1; n <= count; ++n) {
        const RecordId r = Rec(n * 7);
        added += static_cast<uint32_t>(AddRecordKeyById(id, &r, nullptr));
    }
    std::string out;
    if (added != count)
        out += " added " + std::to_string(added) + " of " + std::to_string(count) + " (code " +
               std::to_string(LastIndexFileError) + ")";
    if (IndexEntryCount(id) != count)
        out += " count " + std::to_string(IndexEntryCount(id));
    if (WalkCount(id) != count)
        out += " walk " + std::to_string(WalkCount(id));
    IndexKey k = {};
    const RecordId r = Rec(7);
    std::memcpy(k.bytes, r.bytes, sizeof r.bytes);
    IndexData v = {};
    if (IndexFindById(id, &v, &k) != 0)
        out += " find failed";
    const int flushed = FlushAllIndexFiles();
    if (flushed != 0)
        out += " flush " + std::to_string(flushed);
    return out;
}

class FilesReadOnly : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAccess_ = RecordAccessMode;
        savedPages_ = IndexCachePages;
        IndexCachePages = 64;
        TemporaryIdCounter = kFirstTemporaryId;
        const char *tmp = std::getenv("TMPDIR");
        hadTmp_ = tmp != nullptr;
        if (hadTmp_)
            savedTmp_ = tmp;
        setenv("TMPDIR", own_.path().c_str(), 1);
    }
    void TearDown() override
    {
        CloseIndexFiles(-1);
        FileSetWriteFailure(0, 0);
        RecordAccessMode = savedAccess_;
        IndexCachePages = savedPages_;
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
        if (hadTmp_)
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Whether the file of the session's hit sets lies in the temporary
    // folder with its name removed.
    bool OwnHitSetFileOutside() const
    {
        IndexSet *s = IndexSetAt(HitSetFileSet);
        if (s == nullptr)
            return false;
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(IndexFileHandle(s->fileEntry));
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return false;
        target[n] = 0;
        const std::string t = target;
        return t.compare(0, own_.path().size(), own_.path()) == 0 && t.find("(deleted)") != std::string::npos;
    }
    // Names in the sessions' temporary folder besides the tests' own
    // folders ("zxtest.*"): the own hit-set files have none, so there is
    // never any.
    int NamesInTemporaryFolder() const
    {
        int n = 0;
        for (const auto &e : StateOf(own_.path()))
            n += e.first.compare(0, 7, "zxtest.") != 0 ? 1 : 0;
        return n;
    }
    TempDir own_; // the temporary folder of the sessions
    uint32_t savedAccess_ = 0, savedPages_ = 0;
    bool hadTmp_ = false;
    std::string savedTmp_;
};

} // namespace

// The hit-set file as a writer leaves it: after an orderly close it lists
// no hit set; a writer that closes its index files without the database
// close leaves its hit sets listed.  A reader leaves it, and every other
// file, as it is (the hit sets listed can be read); its own hit sets work
// whatever the cache size, and neither their file nor its folder stays in
// the temporary folder.  A read-only session also creates no index file.
TEST_F(FilesReadOnly, ReaderAfterAWriterChangesNoFileAndKeepsItsHitSetsOutside)
{
    for (const bool leftListed : {false, true}) {
        SCOPED_TRACE(leftListed ? "hit sets left listed" : "orderly close");
        TempDir dir;
        TestDatabase db(dir, Spec({Def(0x0604, 0)}));
        WriterSession(CreateIndexes, 1, 40);
        if (HasFatalFailure())
            return;
        int left = 1152;
        if (leftListed) {
            DatabaseOpenRequest w = Request(kWriter, OpenIndexes);
            ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
            left = CreateKeyIndex(0, 0, 0);
            ASSERT_GE(left, 1152);
            for (uint32_t n = 1; n <= 3; ++n) {
                const RecordId rec = Rec(n);
                ASSERT_EQ(1, AddRecordKeyById(left, &rec, nullptr));
            }
            ASSERT_EQ(0, CloseIndexFiles(-1));
            ASSERT_EQ(0u, CloseDatabase(&w));
        }
        for (const uint32_t pages : {64u, 8u}) {
            SCOPED_TRACE("cache pages " + std::to_string(pages));
            IndexCachePages = pages;
            const FolderState before = StateOf(dir.path());
            DatabaseOpenRequest r = Request(kReader, OpenIndexes);
            ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
            EXPECT_EQ(-1, HitSetFileSet) << "made with the first hit set";
            EXPECT_EQ(40u, IndexEntryCount(3));
            EXPECT_EQ(leftListed ? 3u : 0u, IndexEntryCount(left));
            EXPECT_EQ(ReaderHitSetWork(3000), "");
            EXPECT_TRUE(OwnHitSetFileOutside());
            EXPECT_EQ(NamesInTemporaryFolder(), 0);
            EXPECT_EQ(CreateDatabaseIndexes(1), 2);
            EXPECT_EQ(0u, CloseDatabase(&r));
            EXPECT_EQ(0u, r.state);
            EXPECT_EQ(Changed(before, StateOf(dir.path())), "");
            EXPECT_EQ(NamesInTemporaryFolder(), 0);
        }
        // A writer's session and close behave as before: the hit sets left
        // listed go with its close.
        WriterSession(OpenIndexes, 41, 10);
        if (HasFatalFailure())
            return;
        DatabaseOpenRequest r = Request(kReader, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
        EXPECT_EQ(50u, IndexEntryCount(3));
        EXPECT_EQ(0u, IndexEntryCount(left));
        EXPECT_EQ(0u, CloseDatabase(&r));
    }
}

// A reader whose $TMPDIR is the database's folder, with its own hit-set
// file made with O_TMPFILE, in memory (as on a file system without
// O_TMPFILE) and named for a moment (as on a system without memfd_create
// too, where it goes to /tmp): every file of the folder keeps its bytes
// and inode, nothing is added, and the folder keeps its modification time.
TEST_F(FilesReadOnly, ReaderWhoseTmpdirIsTheDatabaseFolderKeepsItsTime)
{
    TempDir dir;
    TestDatabase db(dir, Spec({Def(0x0604, 0)}));
    WriterSession(CreateIndexes, 1, 40);
    if (HasFatalFailure())
        return;
    struct Way {
        const char *what;
        int noTmpfile, noMemfd;
    };
    const Way ways[] = {{"O_TMPFILE", 0, 0}, {"in memory", 1, 0}, {"named for a moment", 1, 1}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        // A time long past, so that any change of the folder shows.
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, dir.path().c_str(), past, 0));
        const FolderState before = StateOf(dir.path());
        const std::string got = InChildUnderAlarm([&] {
            setenv("TMPDIR", dir.path().c_str(), 1);
            FileSetNoTmpfile(way.noTmpfile);
            FileSetNoMemfd(way.noMemfd);
            DatabaseOpenRequest r = Request(kReader, OpenIndexes);
            const uint32_t opened = OpenDatabase(&r);
            const std::string work = opened == 0 ? ReaderHitSetWork(3000) : "";
            const uint32_t closed = CloseDatabase(&r);
            return "open " + std::to_string(opened) + work + " close " + std::to_string(closed);
        });
        EXPECT_EQ(got, "open 0 close 0");
        EXPECT_EQ(Changed(before, StateOf(dir.path())), "");
        struct stat sb;
        ASSERT_EQ(0, stat(dir.path().c_str(), &sb));
        EXPECT_EQ(sb.st_mtim.tv_sec, past[1].tv_sec);
        EXPECT_EQ(sb.st_mtim.tv_nsec, 0);
    }
}

// A hit-set file whose second hit set does not check out: a reader neither
// uses nor remakes it; the next writer makes it anew, as before.
TEST_F(FilesReadOnly, ReaderLeavesAHitSetFileThatDoesNotCheckOut)
{
    TempDir dir;
    TestDatabase db(dir, Spec({Def(0x0604, 0)}));
    const std::string hitSets = dir.file("talalat.tth");
    {
        DatabaseOpenRequest w = Request(kWriter, CreateIndexes);
        ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
        for (int set = 0; set < 2; ++set) {
            const int id = CreateKeyIndex(0, 0, 0);
            ASSERT_EQ(1152 + set, id);
            for (uint32_t n = 1; n <= 200; ++n) {
                const RecordId rec = Rec(n);
                ASSERT_EQ(1, AddRecordKeyById(id, &rec, nullptr));
            }
        }
        // Closed without the database close: the hit sets stay listed.
        ASSERT_EQ(0, CloseIndexFiles(-1));
        ASSERT_EQ(0u, CloseDatabase(&w));
    }
    // The stored key type of hit set 1153 (id, flags 9, key 0x0A06, data
    // 0x0A06) is damaged: a text key longer than a key can be.
    std::string bytes = ReadFileBytes(hitSets);
    const std::string entry("\x81\x04\x09\x06\x0A\x06\x0A", 7);
    const size_t at = bytes.find(entry);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(entry, at + 1), std::string::npos);
    bytes[at + 3] = '\xFF';
    bytes[at + 4] = '\x42';
    dir.write("talalat.tth", bytes);

    const FolderState before = StateOf(dir.path());
    DatabaseOpenRequest r = Request(kReader, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
    EXPECT_EQ(0u, IndexEntryCount(1153));
    EXPECT_EQ(ReaderHitSetWork(300), "");
    EXPECT_TRUE(OwnHitSetFileOutside());
    EXPECT_EQ(0u, CloseDatabase(&r));
    EXPECT_EQ(Changed(before, StateOf(dir.path())), "");

    DatabaseOpenRequest w = Request(kWriter, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    EXPECT_EQ(0u, IndexEntryCount(1152));
    EXPECT_EQ(1024u, ReadFileBytes(hitSets).size());
    EXPECT_EQ(0u, CloseDatabase(&w));
}

// A description whose key definitions differ from the stored ones: the
// reader stores nothing and works with the stored definitions; a key that
// is not stored stays undefined.
TEST_F(FilesReadOnly, ReaderWorksWithTheStoredDefinitions)
{
    struct Row {
        const char *what;
        std::vector<KeyDefSpec> stored;
        uint32_t fill;  // records in index 3
        std::vector<KeyDefSpec> described;
        uint16_t keyType;  // of index 3 in the session
        uint8_t flags;
    };
    const Row rows[] = {
        {"unique flag dropped", {Def(0x0604, 1)}, 5, {Def(0x0604, 0)}, 0x0604, 1},
        {"empty index redefined", {Def(0x0604, 0)}, 0, {Def(0x0504, 0)}, 0x0604, 0},
        {"filled index of another key type", {Def(0x0604, 0)}, 5, {Def(0x0504, 0)}, 0x0604, 0},
        {"key not stored", {Def(0x0604, 0)}, 5, {Def(0x0604, 0), Def(0x0604, 0)}, 0x0604, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        TestDatabase db(dir, Spec(row.stored));
        {
            DatabaseOpenRequest w = Request(kWriter, CreateIndexes);
            ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
            for (uint32_t n = 1; n <= row.fill; ++n) {
                IndexKey k = {};
                StoreLe32(k.bytes, n);
                const RecordId rec = Rec(n);
                ASSERT_EQ(1, IndexRecordKeyById(3, &rec, &k, 1));
            }
            ASSERT_EQ(0u, CloseDatabase(&w));
        }
        RewriteDescription(db, row.described);
        const FolderState before = StateOf(dir.path());
        DatabaseOpenRequest r = Request(kReader, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage << " error " << r.error;
        IndexDesc d;
        ASSERT_EQ(0, LoadIndexDesc(3, &d));
        EXPECT_EQ(row.keyType, d.keyType);
        EXPECT_EQ(row.flags, d.flags);
        EXPECT_EQ(row.fill, IndexEntryCount(3));
        EXPECT_EQ(row.fill, WalkCount(3));
        EXPECT_EQ(kIndexBadId, LoadIndexDesc(4, &d));
        IndexKey k = {};
        IndexData v = {};
        EXPECT_EQ(kIndexBadId, IndexFindById(4, &v, &k));
        EXPECT_EQ(ReaderHitSetWork(100), "");
        EXPECT_EQ(0u, CloseDatabase(&r));
        EXPECT_EQ(0u, r.state);
        EXPECT_EQ(Changed(before, StateOf(dir.path())), "");
    }
}

// A description that lists fewer index files than the writer's gives the
// hit-set file another set number than its hit sets were stored with: the
// reader reads them and stores nothing back.
TEST_F(FilesReadOnly, ReaderOfADescriptionWithFewerIndexFilesStoresNothing)
{
    TempDir dir;
    TestDbSpec spec;
    spec.describe = [](DescBuilder &b) {
        b.IndexFiles(0, {"cim", "masik"});
        KeyDefSpec second = Def(0x0604, 0);
        second.file = 1;
        b.KeyDefinitions(3, {Def(0x0604, 0), second});
        b.HitSetName("talalat");
    };
    TestDatabase db(dir, spec);
    DatabaseOpenRequest w = Request(kWriter, CreateIndexes);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    const int id = CreateKeyIndex(0, 0, 0);
    ASSERT_GE(id, 1152);
    for (uint32_t n = 1; n <= 3; ++n) {
        const RecordId rec = Rec(n);
        ASSERT_EQ(1, AddRecordKeyById(id, &rec, nullptr));
    }
    ASSERT_EQ(0, CloseIndexFiles(-1));
    ASSERT_EQ(0u, CloseDatabase(&w));
    RewriteDescription(db, std::vector<KeyDefSpec>{Def(0x0604, 0)});

    const FolderState before = StateOf(dir.path());
    DatabaseOpenRequest r = Request(kReader, OpenIndexes);
    ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
    EXPECT_EQ(3u, IndexEntryCount(id));
    EXPECT_EQ(3u, WalkCount(id));
    EXPECT_EQ(ReaderHitSetWork(100), "");
    EXPECT_EQ(0u, CloseDatabase(&r));
    EXPECT_EQ(0u, r.state);
    EXPECT_EQ(Changed(before, StateOf(dir.path())), "");
}

// A user who may only read (the folders of mode 0555, the files 0444, the
// session as uid 65534) opens the database read-only, reads, finds, walks,
// makes hit sets and closes, all with 0, and leaves every file as it was.
TEST_F(FilesReadOnly, UserWhoMayOnlyReadOpensSearchesAndCloses)
{
    TempDir dir;
    TestDatabase db(dir, Spec({Def(0x0604, 0)}));
    WriterSession(CreateIndexes, 1, 30);
    if (HasFatalFailure())
        return;
    // The reader's temporary folder is its own to write.
    ASSERT_EQ(0, chmod(own_.path().c_str(), 0777));
    const FolderState files = StateOf(dir.path());
    std::vector<std::string> folders = {dir.path()};
    for (const auto &f : files) {
        const std::string path = dir.path() + "/" + f.first;
        if (S_ISDIR(f.second.mode))
            folders.push_back(path);
        else
            ASSERT_EQ(0, chmod(path.c_str(), 0444)) << path;
    }
    for (size_t i = folders.size(); i-- > 0;)
        ASSERT_EQ(0, chmod(folders[i].c_str(), 0555)) << folders[i];
    const FolderState before = StateOf(dir.path());

    const std::string got = InChildUnderAlarm(
        [&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return std::string("cannot become uid 65534");
            if (access(dir.path().c_str(), W_OK) == 0 || access(dir.file("cim.ndx").c_str(), W_OK) == 0)
                return std::string("may write the folder");
            DatabaseOpenRequest r = Request(kReader, OpenIndexes);
            const uint32_t open = OpenDatabase(&r);
            std::string out = "open " + std::to_string(open);
            if (open != 0)
                return out + " stage " + std::to_string(r.stage);
            out += " count " + std::to_string(IndexEntryCount(3)) + " walk " + std::to_string(WalkCount(3));
            IndexKey k = {};
            StoreLe32(k.bytes, 17);
            IndexData v = {};
            const RecordId want = Rec(17);
            const int found = IndexFindById(3, &v, &k);
            out += " find " + std::to_string(found);
            if (found == 0 && std::memcmp(v.bytes, want.bytes, sizeof want.bytes) != 0)
                out += " (another record)";
            const std::string work = ReaderHitSetWork(500);
            out += work.empty() ? " hit sets ok" : " hit sets:" + work;
            out += " close " + std::to_string(CloseDatabase(&r));
            return out;
        },
        60);
    const FolderState after = StateOf(dir.path());
    for (size_t i = 0; i < folders.size(); ++i)
        chmod(folders[i].c_str(), 0755);
    EXPECT_EQ(got, "open 0 count 30 walk 30 find 0 hit sets ok close 0");
    EXPECT_EQ(Changed(before, after), "");
}

// A reader that opens, makes a hit set, adds to it and closes, in a loop
// beside a writer that does the same: every session of the writer gets
// through.
TEST_F(FilesReadOnly, ReaderBesideAWriterNeverMakesItsWorkFail)
{
    TempDir dir;
    TestDatabase db(dir, Spec({Def(0x0604, 0)}));
    WriterSession(CreateIndexes, 1, 10);
    if (HasFatalFailure())
        return;
    const LoopTally t = RunTwoLoops(
        [&](int side) {
            DatabaseOpenRequest r = Request(side == 0 ? kWriter : kReader, OpenIndexes);
            if (OpenDatabase(&r) != 0) {
                CloseDatabase(&r);
                return 0;
            }
            const int id = CreateKeyIndex(0, 0, 0);
            int ok = id >= 1152 ? 1 : 0;
            for (uint32_t n = 1; ok && n <= 20; ++n) {
                const RecordId rec = Rec(n);
                ok = AddRecordKeyById(id, &rec, nullptr);
            }
            if (CloseDatabase(&r) != 0)
                ok = 0;
            return ok;
        },
        300, 300);
    EXPECT_EQ(t.failure, "");
    EXPECT_EQ(t.refused[0], 0) << "writer sessions that failed beside the reader";
    EXPECT_GE(t.done[0], 300);
    EXPECT_GE(t.done[1], 300);
    std::printf("writer %d done, %d failed; reader %d done, %d failed\n", t.done[0], t.refused[0], t.done[1],
                t.refused[1]);
}

// A failing add leaves the insert's code in LastIndexFileError.
TEST_F(FilesReadOnly, FailingAddSetsTheCode)
{
    TempDir dir;
    TestDatabase db(dir, Spec({Def(0x0604, 0)}));
    IndexCachePages = 8;
    DatabaseOpenRequest w = Request(kWriter, CreateIndexes);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    const int id = CreateKeyIndex(0, 0, 0);
    ASSERT_GE(id, 1152);
    LastIndexFileError = 0;
    FileSetWriteFailure(1, ENOSPC);
    uint32_t n = 1;
    int added = 1;
    for (; added == 1 && n <= 5000; ++n) {
        const RecordId rec = Rec(n);
        added = AddRecordKeyById(id, &rec, nullptr);
    }
    const int addCode = LastIndexFileError;
    int keyed = 1;
    const RecordId rec = Rec(n);
    LastIndexFileError = 0;
    if (added == 0)
        keyed = IndexRecordKeyById(id, &rec, nullptr, 1);
    const int keyedCode = LastIndexFileError;
    FileSetWriteFailure(0, 0);
    ASSERT_EQ(0, added) << "no add failed";
    EXPECT_EQ(kIndexWriteFailed, addCode);
    EXPECT_EQ(0, keyed);
    EXPECT_EQ(kIndexWriteFailed, keyedCode);
    LastIndexFileError = 0;
    EXPECT_EQ(0, AddRecordKeyById(40000, &rec, nullptr));
    EXPECT_EQ(kIndexBadId, LastIndexFileError);
    CloseDatabase(&w);
}

namespace {

IndexKey U32Key(uint32_t n)
{
    IndexKey k = {};
    StoreLe32(k.bytes, n);
    return k;
}
IndexData RecData(uint32_t n)
{
    IndexData v = {};
    const RecordId r = Rec(n);
    std::memcpy(v.bytes, r.bytes, sizeof r.bytes);
    return v;
}

// Members a mode-1 walk of an index reaches, each (key, record) once.
std::string MemberWalk(int id)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return "not loaded";
    std::string out;
    IndexKey k = {};
    IndexData v = {};
    int rc;
    for (int n = 0; (rc = IndexStep(&d, &v, nullptr, &k, 1, +1)) == 0 && n <= 1000; ++n)
        out += std::to_string(LoadLe32(k.bytes)) + ":" + std::to_string(LoadLe24(v.bytes)) + " ";
    return rc == kIndexNotFound ? out : out + "end " + std::to_string(rc);
}

// Dirty cache slots of every set but the session's own hit-set file.
int DirtySlotsOutsideOwnHitSets()
{
    int n = 0;
    for (uint32_t slot = 0; slot < PageCacheSlots(); ++slot) {
        int32_t set = -1;
        uint32_t page = 0, flags = 0;
        if (PageSlotState(static_cast<uint16_t>(slot), &set, &page, &flags) && (flags & kSlotDirty) &&
            set != HitSetFileSet)
            ++n;
    }
    return n;
}

} // namespace

// A read-only session refuses every change of an index whose file it holds
// for reading only (a user index, a multi-valued one, a hit set a writer
// left listed) with 35, before anything changes: the finds and walks see
// the stored data, no cache page of those files is dirty, the close gives
// 0 and no file of the folder changes.  A writer's session makes the same
// calls as before.  The session's own hit sets work beside the refusals.
TEST_F(FilesReadOnly, ReaderIsRefusedEveryIndexChangeWithTheCode)
{
    struct Row {
        const char *what;
        std::function<int(int hitSet)> call;
        int reader;        // result in the read-only session
        int readerError;   // LastIndexFileError after it, -1 not set by the call
        int writer;        // result in a writer's session
        int countId;       // index whose count the writer's call changes (-1 the listed hit set)
        uint32_t writerCount;
    };
    const auto set3 = [] {
        IndexDesc d;
        return LoadIndexDesc(3, &d) == 0 ? d.setNumber : -1;
    };
    const Row rows[] = {
        {"insert by id", [](int) { const IndexData v = RecData(100); const IndexKey k = U32Key(100);
             return IndexUpdateById(3, &v, &k, 1); }, kIndexChangeRefused, -1, 0, 3, 41},
        {"record key added", [](int) { const RecordId r = Rec(101); const IndexKey k = U32Key(101);
             return IndexRecordKeyById(3, &r, &k, 1); }, 0, kIndexChangeRefused, 1, 3, 41},
        {"record key added by id", [](int) { const RecordId r = Rec(102);
             return AddRecordKeyById(3, &r, nullptr); }, 0, kIndexChangeRefused, 1, 3, 41},
        {"delete by id", [](int) { const IndexData v = RecData(17); const IndexKey k = U32Key(17);
             return IndexUpdateById(3, &v, &k, 0); }, kIndexChangeRefused, -1, 0, 3, 39},
        {"record key removed", [](int) { const RecordId r = Rec(18); const IndexKey k = U32Key(18);
             return IndexRecordKeyById(3, &r, &k, 0); }, 0, -1, 1, 3, 39},
        {"record of a multi-valued key removed", [](int) { const IndexData v = RecData(10); const IndexKey k = U32Key(0);
             return IndexUpdateById(4, &v, &k, 0); }, kIndexChangeRefused, -1, 0, 4, 39},
        {"record added to a multi-valued key", [](int) { const IndexData v = RecData(200); const IndexKey k = U32Key(0);
             return IndexUpdateById(4, &v, &k, 1); }, kIndexChangeRefused, -1, 0, 4, 41},
        {"user index dropped (cleared)", [](int) { return DeleteTempSet(3, 1); }, kIndexChangeRefused, -1, 0, 3, 0},
        {"multi-valued index dropped (cleared)", [](int) { return DeleteTempSet(4, 1); }, kIndexChangeRefused, -1, 0, 4, 0},
        {"listed hit set deleted", [](int hitSet) { return DeleteTempIndex(hitSet); }, kIndexChangeRefused, -1, 0, -1, 0},
        {"key defined", [set3](int) { return DefineKey(set3(), 5, 0x0604, 0x0A06, kPlainByteOrder, 0, 0, 0); },
             -1, kIndexChangeRefused, 5, 3, 40},
    };
    const std::string stored3 = [] {
        std::string s;
        for (uint32_t n = 1; n <= 40; ++n)
            s += std::to_string(n) + ":" + std::to_string(n) + " ";
        return s;
    }();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        TestDatabase db(dir, Spec({Def(0x0604, 0), Def(0x0604, 2)}));
        // Index 3: record n under key n; index 4 (multi-valued): record n
        // under key n % 5, eight records a key; a hit set left listed.
        int listed = -1;
        {
            DatabaseOpenRequest w = Request(kWriter, CreateIndexes);
            ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
            listed = CreateKeyIndex(0, 0, 0);
            ASSERT_GE(listed, 1152);
            for (uint32_t n = 1; n <= 40; ++n) {
                const RecordId r = Rec(n);
                const IndexKey k = U32Key(n), m = U32Key(n % 5);
                ASSERT_EQ(1, IndexRecordKeyById(3, &r, &k, 1));
                ASSERT_EQ(1, IndexRecordKeyById(4, &r, &m, 1));
                if (n <= 3) {
                    ASSERT_EQ(1, AddRecordKeyById(listed, &r, nullptr));
                }
            }
            ASSERT_EQ(0, CloseIndexFiles(-1));
            ASSERT_EQ(0u, CloseDatabase(&w));
        }
        const FolderState before = StateOf(dir.path());
        {
            DatabaseOpenRequest r = Request(kReader, OpenIndexes);
            ASSERT_EQ(0u, OpenDatabase(&r)) << r.stage;
            const std::string members4 = MemberWalk(4);
            EXPECT_EQ(40u, std::count(members4.begin(), members4.end(), ' '));
            LastIndexFileError = 0;
            EXPECT_EQ(row.reader, row.call(listed));
            if (row.readerError >= 0) {
                EXPECT_EQ(row.readerError, LastIndexFileError);
            }
            EXPECT_EQ(0, DirtySlotsOutsideOwnHitSets());
            EXPECT_EQ(40u, IndexEntryCount(3));
            EXPECT_EQ(40u, WalkCount(3));
            EXPECT_EQ(stored3, MemberWalk(3));
            IndexKey k = U32Key(17);
            IndexData v = {};
            EXPECT_EQ(0, IndexFindById(3, &v, &k));
            EXPECT_EQ(0, std::memcmp(v.bytes, RecData(17).bytes, 6));
            EXPECT_EQ(40u, IndexEntryCount(4));
            EXPECT_EQ(members4, MemberWalk(4));
            EXPECT_EQ(3u, IndexEntryCount(listed));
            EXPECT_EQ(3u, WalkCount(listed));
            IndexDesc d;
            EXPECT_EQ(kIndexBadId, LoadIndexDesc(5, &d));
            EXPECT_EQ(ReaderHitSetWork(300), "");
            EXPECT_EQ(0u, CloseDatabase(&r));
            EXPECT_EQ(0u, r.state);
        }
        EXPECT_EQ(Changed(before, StateOf(dir.path())), "");
        // A writer's session: the same call does its work, as before.
        DatabaseOpenRequest w = Request(kWriter, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
        EXPECT_EQ(3u, IndexEntryCount(listed));
        EXPECT_EQ(row.writer, row.call(listed));
        EXPECT_EQ(row.countId >= 0 ? row.writerCount : 0u, IndexEntryCount(row.countId >= 0 ? row.countId : listed));
        EXPECT_EQ(0u, CloseDatabase(&w));
    }
}
