// A database open that fails at any step, for a reader and for a writer,
// leaves nothing behind once its request is closed: no descriptor, no file
// in the file layer's or the index registry, no index set, no record file,
// no lock.  The same process, and another, then open the database in
// either mode and work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/lebytes.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "support/childrun.h"
#include "support/tempdir.h"
#include "zxcore/zxfile.h"
#include "dbopen_steps.h"
#include "index_db.h"

namespace {

// Every step that opens or writes a file: description, data files and
// information record, the require-closed check, new stamp, index files and
// hit-set file, strict stamps, marked open, re-stamped at close.
constexpr uint32_t kWriter = 0x1 | 0x2 | 0x20 | 0x40 | 0x200 | 0x4 | 0x80 | 0x800 | 0x1000;
constexpr uint32_t kReader = 0x1 | 0x2 | 0x20 | 0x4 | 0x80 | 0x400;

int RegisteredHandles()
{
    int n = 0;
    for (int fd = 3; fd < FileTableSize(); ++fd)
        n += IsFileHandle(fd) != 0 ? 1 : 0;
    return n;
}

// What is open beside the descriptors counted before: "" when nothing.
std::string Leftovers(int descriptors)
{
    std::string out;
    const auto add = [&](const char *what, int n) {
        if (n != 0)
            out += std::string(" ") + what + " " + std::to_string(n);
    };
    add("descriptors", OpenDescriptors() - descriptors);
    add("registered handles", RegisteredHandles());
    add("index files", IndexRegistrySize());
    add("index sets", IndexSetCount());
    add("record files", RecordFileTable.usedCount);
    add("hit-set set", HitSetFileSet + 1);
    add("description", CurrentDbDesc ? 1 : 0);
    add("page cache", PageCacheReady() ? 1 : 0);
    return out.empty() ? "" : " left:" + out;
}

// A session in each mode, each closed with 0: the reader counts, walks and
// finds index 3 and fills a hit set; the writer adds a key to index 3 and
// fills a hit set.  "" or what failed.
std::string SessionsInBothModes()
{
    std::string out;
    for (const uint32_t flags : {kReader, kWriter}) {
        const char *mode = flags == kReader ? " reader" : " writer";
        DatabaseOpenRequest r = Request(flags, OpenIndexes);
        const uint32_t code = OpenDatabase(&r);
        if (code != 0) {
            out += std::string(mode) + " open " + std::to_string(code) + "/" + std::to_string(r.stage);
            CloseDatabase(&r);
            continue;
        }
        const uint32_t count = IndexEntryCount(3);
        if (count < 10 || WalkCount(3) != count)
            out += std::string(mode) + " count " + std::to_string(count) + " walk " + std::to_string(WalkCount(3));
        IndexKey k = {};
        StoreLe32(k.bytes, 5);
        IndexData v = {};
        if (IndexFindById(3, &v, &k) != 0)
            out += std::string(mode) + " find failed";
        if (flags == kWriter) {
            const RecordId rec = Rec(100);
            StoreLe32(k.bytes, 100);
            if (IndexRecordKeyById(3, &rec, &k, 1) != 1)
                out += std::string(mode) + " key not added (" + std::to_string(LastIndexFileError) + ")";
        }
        const int hitSet = CreateKeyIndex(0, 0, 0);
        for (uint32_t n = 1; hitSet >= 0 && n <= 50; ++n) {
            const RecordId rec = Rec(n);
            if (AddRecordKeyById(hitSet, &rec, nullptr) != 1) {
                out += std::string(mode) + " hit set add failed";
                break;
            }
        }
        if (hitSet < 0)
            out += std::string(mode) + " hit set " + std::to_string(LastIndexFileError);
        const uint32_t closed = CloseDatabase(&r);
        if (closed != 0)
            out += std::string(mode) + " close " + std::to_string(closed);
    }
    return out;
}

// One open with the flags under a failure that arm sets up and disarm
// takes away again, then its close with the request, in this process:
// "opened", or "failed CODE/STAGE" followed by what the two left and by
// what the sessions in both modes report after between() ran.
std::string FailedOpenThenSessions(uint32_t flags, const std::function<bool()> &arm,
                                   const std::function<void()> &disarm, const std::function<void()> &between)
{
    const int descriptors = OpenDescriptors();
    DatabaseOpenRequest r = Request(flags, OpenIndexes);
    if (!arm())
        return "cannot arm";
    const uint32_t code = OpenDatabase(&r);
    disarm();
    char text[64];
    std::snprintf(text, sizeof text, "failed %u/%x", code, r.stage);
    CloseDatabase(&r);
    if (code == 0)
        return "opened" + Leftovers(descriptors);
    const std::string left = Leftovers(descriptors);
    between();
    return text + left + SessionsInBothModes();
}

class FilesFailedOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPages_ = IndexCachePages;
        IndexCachePages = 16;
        db_.reset(new TestDatabase(dir_, Spec({Def(0x0604, 0)})));
        MakeIndexesWithKeys(kWriter, 10);
        ASSERT_EQ("", Leftovers(OpenDescriptors()));
    }
    void TearDown() override
    {
        FileSetWriteFailure(0, 0);
        IndexCachePages = savedPages_;
    }

    // The failure armed by arm(k) for k = 0, 1, 2, ... until the open gets
    // through, each in a child: every failed open must leave nothing, and
    // the sessions after it (and after between()) must work.  The stages
    // that failed.
    std::set<std::string> EachFailure(uint32_t flags, const std::function<bool(int)> &arm,
                                      const std::function<void()> &disarm,
                                      const std::function<void()> &between = [] {})
    {
        std::set<std::string> stages;
        for (int k = 0; k < 200; ++k) {
            const std::string got = InChildUnderAlarm(
                [&] { return FailedOpenThenSessions(flags, [&] { return arm(k); }, disarm, between); }, 60);
            if (got == "opened")
                return stages;
            EXPECT_EQ(got.find(' ', 7), std::string::npos) << "at " << k << ": " << got;
            if (got.compare(0, 7, "failed ") != 0)
                return stages;
            stages.insert(got.substr(got.find('/') + 1));
        }
        ADD_FAILURE() << "the open never got through";
        return stages;
    }

    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    uint32_t savedPages_ = 0;
};

struct rlimit SavedLimit;

bool LimitDescriptors(int k) { return LeaveFreeDescriptors(k, &SavedLimit); }
void RestoreLimit() { setrlimit(RLIMIT_NOFILE, &SavedLimit); }

std::string Stages(const std::set<std::string> &stages)
{
    std::string out;
    for (const std::string &s : stages)
        out += s + " ";
    return out;
}

} // namespace

// Descriptors run short at each open of a file in turn: the description,
// the data files, the index files and their companions, the hit-set file.
TEST_F(FilesFailedOpen, DescriptorLimitAtEachStepLeavesNothing)
{
    for (const uint32_t flags : {kReader, kWriter}) {
        SCOPED_TRACE(flags == kReader ? "reader" : "writer");
        const std::set<std::string> stages = EachFailure(flags, LimitDescriptors, RestoreLimit);
        // The description, the stamp check's data files and the index step
        // each failed at least once (the information record's file takes
        // the descriptor the description's gave back).
        EXPECT_EQ(1u, stages.count("1")) << Stages(stages);
        EXPECT_EQ(1u, stages.count("4")) << Stages(stages);
        EXPECT_EQ(1u, stages.count("180")) << Stages(stages);
    }
}

// A writer's writes fail from each one in turn (a full disk): at the new
// stamp, the hit-set file made anew, the marking of the database as open.
// A record file whose write failed asks for repair (64) from then on, which
// is the record files' own guard: the files get their bytes back before the
// sessions, which show what the process kept.
TEST_F(FilesFailedOpen, WriteFailureAtEachStepLeavesNothing)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (uint8_t p = 1; p <= 7; ++p)
        files.emplace_back(db_->FilePath(p), ReadFileBytes(db_->FilePath(p)));
    const std::set<std::string> stages = EachFailure(
        kWriter,
        [](int k) {
            FileSetWriteFailure(static_cast<uint32_t>(k + 1), ENOSPC);
            return true;
        },
        [] { FileSetWriteFailure(0, 0); },
        [&] {
            for (const auto &f : files)
                WriteFileBytes(f.first, f.second);
        });
    EXPECT_EQ(1u, stages.count("200")) << Stages(stages);
    EXPECT_EQ(1u, stages.count("4")) << Stages(stages);
    EXPECT_EQ(1u, stages.count("800")) << Stages(stages);
}

// A writer whose open fails at the hit-set file, after its index files were
// opened and locked, lets go of them: another process's writer opens the
// database while the first process lives on, and so does a reader.
TEST_F(FilesFailedOpen, WriterFailedAtTheHitSetFileLocksOutNoOtherWriter)
{
    // Without the stamp steps the first write is the hit-set file's header.
    constexpr uint32_t kPlainWriter = 0x1 | 0x2 | 0x20 | 0x4 | 0x800;
    ProcessHolder holder([] {
        const int descriptors = OpenDescriptors();
        DatabaseOpenRequest r = Request(kPlainWriter, OpenIndexes);
        FileSetWriteFailure(1, ENOSPC);
        const uint32_t code = OpenDatabase(&r);
        FileSetWriteFailure(0, 0);
        CloseDatabase(&r);
        return code == kIndexWriteFailed && r.stage == 0x4 && Leftovers(descriptors).empty();
    });
    ASSERT_TRUE(holder.held()) << "the open did not fail at the hit-set file, or left something";
    EXPECT_EQ("", SessionsInBothModes());
    EXPECT_EQ("removed 0", holder.Release());
}

// Another process that holds a lock keeps a writer out: a read lock on an
// index file, or a lock on the database folder (which the hit-set file's
// remake takes).  The writer's open fails at the index step with the file
// layer's 14, leaves nothing, and goes through once the lock is gone.
TEST_F(FilesFailedOpen, LockOfAnotherProcessFailsTheWriterAndLeavesNothing)
{
    const std::string index = dir_.file("cim.ndx");
    const std::string folder = dir_.path();
    const std::function<bool()> locks[] = {
        [&] {
            const int fd = open(index.c_str(), O_RDONLY);
            struct flock l = {};
            l.l_type = F_RDLCK;
            l.l_whence = SEEK_SET;
            l.l_len = 1;
            return fd >= 0 && fcntl(fd, F_SETLK, &l) == 0;
        },
        [&] {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && flock(fd, LOCK_EX) == 0;
        },
    };
    for (const auto &lock : locks) {
        ProcessHolder holder(lock);
        ASSERT_TRUE(holder.held());
        const int descriptors = OpenDescriptors();
        DatabaseOpenRequest r = Request(kWriter, OpenIndexes);
        EXPECT_EQ(kIndexCannotOpen, OpenDatabase(&r));
        EXPECT_EQ(0x4u, r.stage);
        EXPECT_EQ(kFileErrLockRefused, FileLastError);
        CloseDatabase(&r);
        EXPECT_EQ("", Leftovers(descriptors));
        EXPECT_EQ("removed 0", holder.Release());
        EXPECT_EQ("", SessionsInBothModes());
    }
}

// A dangling link at an index file's name or its companion's, to a missing
// name in the folder or into a missing folder: the open fails at the index
// step with 2 for a reader and a writer, keeps the file layer's reason (no
// such file) in FileLastError, and leaves nothing; with the file back, the
// sessions in both modes work.
TEST_F(FilesFailedOpen, DanglingLinkAtAnIndexFileKeepsTheReason)
{
    const std::string targets[] = {dir_.file("nowhere"), dir_.file("no-folder/nowhere")};
    for (const char *name : {"cim.ndx", "cim.pos"}) {
        const std::string path = dir_.file(name);
        const std::string bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty()) << name;
        for (const std::string &target : targets) {
            ASSERT_EQ(0, std::remove(path.c_str()));
            ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
            for (const uint32_t flags : {kReader, kWriter}) {
                const std::string got = InChildUnderAlarm([&] {
                    const int descriptors = OpenDescriptors();
                    DatabaseOpenRequest r = Request(flags, OpenIndexes);
                    FileLastError = 0;
                    const uint32_t code = OpenDatabase(&r);
                    char text[64];
                    std::snprintf(text, sizeof text, "%u/%x file error %u", code, r.stage, FileLastError);
                    CloseDatabase(&r);
                    return text + Leftovers(descriptors);
                });
                EXPECT_EQ(got, "2/4 file error 2") << name << " -> " << target << (flags == kReader ? ", reader" : ", writer");
                struct stat sb;
                EXPECT_TRUE(lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) << "the link stays";
            }
            ASSERT_EQ(0, std::remove(path.c_str()));
            ASSERT_TRUE(WriteFileBytes(path, bytes));
        }
        EXPECT_EQ("", SessionsInBothModes());
    }
}

// A link loop (a link to itself) at an index file's name, its companion's
// or the hit-set file's: a writer's open and a create fail at the index
// step with 2 and keep the file layer's reason (40, too many levels of
// links) in FileLastError, leaving the loop and nothing else; a reader
// fails so at an index file's name and opens beside a loop at the hit-set
// file's, which it does not need.  With the file back, the sessions in
// both modes work.
TEST_F(FilesFailedOpen, LinkLoopFailsTheOpenWithTheReason)
{
    struct Row {
        const char *name;
        uint32_t flags;
        DbStepCallback open;
        const char *got;
    };
    const Row rows[] = {
        {"cim.ndx", kReader, OpenIndexes, "2/4 file error 40"},
        {"cim.ndx", kWriter, OpenIndexes, "2/4 file error 40"},
        {"cim.ndx", kWriter & ~0x40u, CreateIndexes, "2/4 file error 40"},
        {"cim.pos", kReader, OpenIndexes, "2/4 file error 40"},
        {"cim.pos", kWriter, OpenIndexes, "2/4 file error 40"},
        {"cim.pos", kWriter & ~0x40u, CreateIndexes, "2/4 file error 40"},
        {"talalat.tth", kReader, OpenIndexes, "0/0 file error 0"},
        {"talalat.tth", kWriter, OpenIndexes, "2/4 file error 40"},
        {"talalat.tth", kWriter & ~0x40u, CreateIndexes, "2/4 file error 40"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.flags == kReader ? ", reader" : ", writer") +
                     (row.open == CreateIndexes ? ", create" : ""));
        const std::string path = dir_.file(row.name);
        const std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(0, std::remove(path.c_str()));
        ASSERT_EQ(0, symlink(path.c_str(), path.c_str()));
        const std::string got = InChildUnderAlarm([&] {
            const int descriptors = OpenDescriptors();
            DatabaseOpenRequest r = Request(row.flags, row.open);
            FileLastError = 0;
            const uint32_t code = OpenDatabase(&r);
            char text[64];
            std::snprintf(text, sizeof text, "%u/%x file error %u", code, r.stage, code != 0 ? FileLastError : 0);
            CloseDatabase(&r);
            return text + Leftovers(descriptors);
        });
        EXPECT_EQ(got, row.got);
        struct stat sb;
        EXPECT_TRUE(lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) << "the loop stays";
        ASSERT_EQ(0, std::remove(path.c_str()));
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        EXPECT_EQ("", SessionsInBothModes());
    }
}
