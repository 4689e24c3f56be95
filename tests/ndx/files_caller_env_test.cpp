// Database sessions in a process whose caller left it a file-size limit
// (with SIGXFSZ ignored, as the run frame and the programs ignore it) or
// closed some of its standard descriptors: a write past the limit fails
// with the engine's code and the database opens again without the limit;
// with 0, 1 or 2 closed every session works and no file of the database
// ever sits at a standard descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/lebytes.h"
#include "db/dbopen.h"
#include "ndx/it_cache.h"
#include "ndx/it_entry.h"
#include "support/childrun.h"
#include "support/tempdir.h"
#include "zxcore/zxfile.h"
#include "dbopen_steps.h"
#include "index_db.h"

namespace {

// Description, data files and information record, stamps, index files and
// hit-set file, the database marked open; the writer asks for a database
// closed properly.
constexpr uint32_t kWriter = 0x1 | 0x2 | 0x20 | 0x40 | 0x200 | 0x4 | 0x80 | 0x800 | 0x1000;
constexpr uint32_t kReader = 0x1 | 0x2 | 0x20 | 0x4 | 0x80 | 0x400;

int64_t FileSize(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? static_cast<int64_t>(sb.st_size) : -1;
}

// Adds keys n = from, from + 1, ... (record n) to index 3 until an add
// fails or `limit` were added: the adds that went through.
uint32_t AddKeysUntilFailure(uint32_t from, uint32_t limit)
{
    uint32_t n = 0;
    for (; n < limit; ++n) {
        IndexKey k = {};
        StoreLe32(k.bytes, from + n);
        const RecordId rec = Rec(from + n);
        if (IndexRecordKeyById(3, &rec, &k, 1) != 1)
            break;
    }
    return n;
}

// Adds records 1, 2, ... to the hit set until an add fails or `limit` were
// added: the adds that went through.
uint32_t AddHitsUntilFailure(int hitSet, uint32_t limit)
{
    uint32_t n = 0;
    for (; n < limit; ++n) {
        const RecordId rec = Rec(n + 1);
        if (AddRecordKeyById(hitSet, &rec, nullptr) != 1)
            break;
    }
    return n;
}

class FilesCallerEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPages_ = IndexCachePages;
        IndexCachePages = 16;
        db_.reset(new TestDatabase(dir_, Spec({Def(0x0604, 0)})));
        MakeIndexesWithKeys(kWriter, 10);
    }
    void TearDown() override { IndexCachePages = savedPages_; }

    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    uint32_t savedPages_ = 0;
};

// The session of a child under a file-size limit `grow` bytes above the
// largest index file of the database now, with SIGXFSZ ignored: the
// adds to index 3 (`keys`) or to a new hit set until one fails, then the
// close.  "open 0 keys:<code> close:<code>" or "open 0 hits:<code>
// close:<code>", the code of the add being LastIndexFileError after the
// failed add ("none" when every add went through).
std::string SessionUnderLimit(const TempDir &dir, uint32_t flags, bool keys, rlim_t grow)
{
    signal(SIGXFSZ, SIG_IGN);
    int64_t largest = 0;
    for (const char *name : {"cim.ndx", "cim.pos", "talalat.tth"})
        largest = std::max(largest, FileSize(dir.file(name)));
    DatabaseOpenRequest r = Request(flags, OpenIndexes);
    const uint32_t opened = OpenDatabase(&r);
    if (opened != 0) {
        CloseDatabase(&r);
        return "open " + std::to_string(opened) + "/" + std::to_string(r.stage);
    }
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0)
        return "no limit";
    lim.rlim_cur = static_cast<rlim_t>(largest) + grow;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return "no limit";
    std::string out = "open 0";
    if (keys) {
        LastIndexFileError = 0;
        const uint32_t added = AddKeysUntilFailure(1000, 200000);
        out += " keys:" + (added == 200000 ? std::string("none") : std::to_string(LastIndexFileError));
    } else {
        const int hitSet = CreateKeyIndex(0, 0, 0);
        LastIndexFileError = 0;
        const uint32_t added = hitSet >= 0 ? AddHitsUntilFailure(hitSet, 200000) : 0;
        out += hitSet < 0 ? " hits:made " : " hits:";
        out += added == 200000 ? std::string("none") : std::to_string(LastIndexFileError);
    }
    out += " close:" + std::to_string(CloseDatabase(&r));
    return out;
}

} // namespace

// A writer whose index file, or hit-set file, grows past the limit: the add
// fails with 5 and the close with 5, nothing ends the process.  Without the
// limit the database opens for reading and for a writer that does not ask
// for a database closed properly; the one that asks is refused with 110,
// as after any failed close, until the indexes are made anew.
TEST_F(FilesCallerEnv, WriterPastAFileSizeLimitFailsWithCodesAndIsRepaired)
{
    for (const bool keys : {true, false}) {
        SCOPED_TRACE(keys ? "index adds" : "hit-set adds");
        const std::string got =
            InChildUnderAlarm([&] { return SessionUnderLimit(dir_, kWriter, keys, 20000); }, 120);
        EXPECT_EQ(got, keys ? "open 0 keys:5 close:5" : "open 0 hits:5 close:5");

        DatabaseOpenRequest reader = Request(kReader, OpenIndexes);
        EXPECT_EQ(0u, OpenDatabase(&reader)) << reader.stage;
        EXPECT_GE(IndexEntryCount(3), 10u);
        EXPECT_EQ(0u, CloseDatabase(&reader));
        DatabaseOpenRequest strict = Request(kWriter, OpenIndexes);
        EXPECT_EQ(110u, OpenDatabase(&strict));
        EXPECT_EQ(0x40u, strict.stage);
        CloseDatabase(&strict);

        // The repair: the indexes made anew by a writer that does not ask.
        MakeIndexesWithKeys(kWriter & ~0x40u, 10);
        DatabaseOpenRequest again = Request(kWriter, OpenIndexes);
        ASSERT_EQ(0u, OpenDatabase(&again)) << again.stage;
        EXPECT_EQ(10u, IndexEntryCount(3));
        EXPECT_EQ(10u, WalkCount(3));
        EXPECT_EQ(0u, CloseDatabase(&again));
    }
}

// A reader whose own hit-set file grows past the limit, in each of the ways
// it can be made (O_TMPFILE, memory, a name removed at once): the add fails
// with 5, the close gives 1 (the drop of the session's hit sets, as after
// any failed write of that file), and the database, which the reader never
// wrote, opens in both modes.
TEST_F(FilesCallerEnv, ReaderPastAFileSizeLimitFailsTheAddWithFive)
{
    TempDir tmp;
    struct Row {
        const char *what;
        int noTmpfile;
        int noMemfd;
    };
    const Row rows[] = {{"O_TMPFILE", 0, 0}, {"memory", 1, 0}, {"named", 1, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string got = InChildUnderAlarm(
            [&] {
                setenv("TMPDIR", tmp.path().c_str(), 1);
                FileSetNoTmpfile(row.noTmpfile);
                FileSetNoMemfd(row.noMemfd);
                return SessionUnderLimit(dir_, kReader, false, 20000);
            },
            120);
        EXPECT_EQ(got, "open 0 hits:5 close:1");
        for (const uint32_t flags : {kReader, kWriter}) {
            DatabaseOpenRequest r = Request(flags, OpenIndexes);
            EXPECT_EQ(0u, OpenDatabase(&r)) << r.stage;
            EXPECT_EQ(10u, IndexEntryCount(3));
            EXPECT_EQ(0u, CloseDatabase(&r));
        }
    }
}

namespace {

// The standard descriptors that a child closed; the first time the hook
// finds one of them open, what it found is kept.
int ClosedMask = 0;
std::string FoundAtStandard;

// "" when each of the closed standard descriptors is still closed, else
// where the descriptor leads.
std::string OpenedAtStandard(const char *where)
{
    std::string out;
    for (int fd = 0; fd <= 2; ++fd) {
        if ((ClosedMask & (1 << fd)) == 0 || (fcntl(fd, F_GETFD) < 0 && errno == EBADF))
            continue;
        char link[64];
        char target[512];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = 0;
        out += std::string(" ") + where + ": " + std::to_string(fd) + " -> " + target;
    }
    return out;
}

void CheckAtStep(int step, const char *, int)
{
    if (FoundAtStandard.empty())
        FoundAtStandard = OpenedAtStandard(("step " + std::to_string(step)).c_str());
}

} // namespace

// With each of the seven combinations of 0, 1 and 2 closed, and without
// FileOpenStandardDescriptors: a writer's session (the index files opened,
// or made anew, and the hit-set file made over a dangling link, a key and
// a hit set added) and a reader's (a hit set in each kind of file) open and
// close with 0, and none of the closed descriptors is open at any step of
// the file layer nor between the calls.
TEST_F(FilesCallerEnv, SessionsWorkWithStandardDescriptorsClosed)
{
    TempDir tmp;
    struct Row {
        const char *what;
        uint32_t flags;
        DbStepCallback open;
        int noTmpfile;
        int noMemfd;
        bool linkAtHitSet;
    };
    const Row rows[] = {
        {"writer", kWriter, OpenIndexes, 0, 0, false},
        {"writer making the indexes", kWriter & ~0x40u, CreateIndexes, 0, 0, false},
        {"writer, a dangling link at the hit-set file", kWriter, OpenIndexes, 0, 0, true},
        {"reader, O_TMPFILE", kReader, OpenIndexes, 0, 0, false},
        {"reader, memory", kReader, OpenIndexes, 1, 0, false},
        {"reader, named", kReader, OpenIndexes, 1, 1, false},
    };
    const std::string hitSetPath = dir_.file("talalat.tth");
    for (int mask = 1; mask <= 7; ++mask) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", closed mask " + std::to_string(mask));
            if (row.linkAtHitSet) {
                ASSERT_EQ(0, unlink(hitSetPath.c_str()));
                ASSERT_EQ(0, symlink(dir_.file("nowhere").c_str(), hitSetPath.c_str()));
            }
            const std::string got = InChildUnderAlarm(
                [&] {
                    setenv("TMPDIR", tmp.path().c_str(), 1);
                    FileSetNoTmpfile(row.noTmpfile);
                    FileSetNoMemfd(row.noMemfd);
                    for (int fd = 0; fd <= 2; ++fd)
                        if (mask & (1 << fd))
                            close(fd);
                    ClosedMask = mask;
                    FoundAtStandard.clear();
                    FileSetStepHook(CheckAtStep);
                    std::string out;
                    DatabaseOpenRequest r = Request(row.flags, row.open);
                    const uint32_t opened = OpenDatabase(&r);
                    out += "open " + std::to_string(opened) + OpenedAtStandard("open");
                    if (opened == 0 && row.flags != kReader) {
                        IndexKey k = {};
                        StoreLe32(k.bytes, 100);
                        const RecordId rec = Rec(100);
                        out += " key " + std::to_string(IndexRecordKeyById(3, &rec, &k, 1));
                    }
                    const int hitSet = opened == 0 ? CreateKeyIndex(0, 0, 0) : -1;
                    out += " hits " + std::to_string(hitSet >= 0 ? AddHitsUntilFailure(hitSet, 300) : 0);
                    out += OpenedAtStandard("hits");
                    out += " close " + std::to_string(CloseDatabase(&r)) + OpenedAtStandard("close");
                    FileSetStepHook(nullptr);
                    return out + FoundAtStandard;
                },
                60);
            const std::string key = row.flags != kReader ? " key 1" : "";
            EXPECT_EQ(got, "open 0" + key + " hits 300 close 0");
            if (row.linkAtHitSet) {
                struct stat sb;
                EXPECT_TRUE(lstat(hitSetPath.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) << "made anew";
            }
        }
    }
}
