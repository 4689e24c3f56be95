// Creates beside a process that writes the files: a record file, an index
// file, and a database's index files with its hit-set file that another
// process holds open for writing are never removed or replaced, also when
// the creating process has no handle left; files nobody holds are still
// replaced, and missing ones made.  Two races of a create beside a writer
// count the writes that went into a removed file.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "db/recops.h"
#include "support/childrun.h"
#include "files_db_fixture.h"

namespace {

enum class Kind { Record, Index, Database };
enum class Holder { None, RecordWriter, IndexWriter, DatabaseWriter, HitSetFile, LastCompanion };

struct HeldRow {
    const char *what;
    Kind kind;
    Holder holder;
    bool noHandleLeft; // the creating process has handles 3 to 127 taken
    bool missing;      // nothing is made beforehand
    const char *code;  // what the create returns
    bool kept;         // every file keeps its inode and bytes
};

// Inode and bytes of a file; ino 0 when it is missing.
struct FileState {
    ino_t ino = 0;
    std::string bytes;
    bool operator==(const FileState &o) const { return ino == o.ino && bytes == o.bytes; }
};

FileState StateOf(const std::string &path)
{
    FileState s;
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0) {
        s.ino = sb.st_ino;
        s.bytes = ReadFileBytes(path);
    }
    return s;
}

// Runs body in a forked child while the caller goes on; Join gives the
// number body returned, -1 when the child did not end normally.
class ChildLoop {
public:
    explicit ChildLoop(const std::function<int()> &body)
    {
        if (pipe(out_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(out_[0]);
            alarm(60);
            const int n = body();
            (void)!write(out_[1], &n, sizeof n);
            _exit(0);
        }
        close(out_[1]);
    }
    int Join()
    {
        if (pid_ <= 0)
            return -1;
        int n = -1;
        if (read(out_[0], &n, sizeof n) != sizeof n)
            n = -1;
        close(out_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? n : -1;
    }
    ~ChildLoop()
    {
        if (pid_ > 0)
            Join();
    }

private:
    int out_[2] = {-1, -1};
    pid_t pid_ = -1;
};

bool Before(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() < deadline; }

// Whether the descriptor's file is linked by no name any more.
bool Removed(int fd)
{
    struct stat sb;
    return fstat(fd, &sb) == 0 && sb.st_nlink == 0;
}

} // namespace

class FilesHeldTest : public FilesDbTest {
protected:
    std::string RecordPath() const { return dir_.file("r.dbf"); }
    std::string IndexPath() const { return dir_.file("ix.ndx"); }

    void Clear()
    {
        DIR *d = opendir(dir_.path().c_str());
        ASSERT_NE(d, nullptr);
        while (struct dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                unlink(dir_.file(name).c_str());
        }
        closedir(d);
    }

    // A record file holding one record; an index file with the title
    // "Teszt"; or the database's index files with index 4 filled and a
    // hit-set file holding a hit set.
    void Make(Kind kind)
    {
        if (kind == Kind::Record) {
            uint8_t n = 0;
            ASSERT_EQ(0, CreateRecordFile(RecordPath().c_str(), &n, "OLD", 3));
            RecordId id;
            SetRecordId(&id, 0, 48, 0);
            ASSERT_EQ(0, AddRecord(n, &id, 4, "mine", nullptr, nullptr));
            ASSERT_EQ(0, CloseRecordFile(n));
        } else if (kind == Kind::Index) {
            Set(IndexPath());
            ASSERT_EQ(0, CloseIndexFiles(-1));
        } else {
            ASSERT_EQ(0, CreateDatabaseIndexes(1));
            Fill(4, 3);
            ASSERT_EQ(0, FlushIndexFiles(-1));
            ASSERT_EQ(0, CloseIndexFiles(-1));
            MakeHitSetWithAnEntry();
        }
    }

    std::vector<std::string> Watched(Kind kind) const
    {
        if (kind == Kind::Record)
            return {RecordPath()};
        if (kind == Kind::Index)
            return {IndexPath()};
        return {dir_.file("ix.ndx"), dir_.file("ix.pos"), dir_.file("iy.ndx"), dir_.file("iy.pos"), HitSetPath()};
    }

    // Run in the holder process.
    bool Hold(Holder holder)
    {
        switch (holder) {
        case Holder::RecordWriter: {
            uint8_t n = 0;
            return OpenRecordFile(RecordPath().c_str(), &n) == 0;
        }
        case Holder::IndexWriter: {
            int16_t set = -1;
            return OpenIndexSet(IndexPath().c_str(), "Teszt", 1, -1, &set) == 0 && set >= 0;
        }
        case Holder::DatabaseWriter:
            return OpenExistingIndexes() == 0 && OpenHitSetFile() == 0 && HitSetFileSet >= 0;
        case Holder::HitSetFile:
            return FileOpen(HitSetPath().c_str(), 0x102) >= 1;
        case Holder::LastCompanion:
            return FileOpen(dir_.file("iy.pos").c_str(), 0x102) >= 1;
        case Holder::None:
            break;
        }
        return false;
    }

    // Run in a child of its own: the create, and its code.
    std::string Create(Kind kind, bool noHandleLeft)
    {
        if (noHandleLeft && !TakeDescriptorsUpTo(127))
            return "no handles";
        if (kind == Kind::Record) {
            uint8_t n = 0;
            const ExecErr e = CreateRecordFile(RecordPath().c_str(), &n, "NEW", 3);
            if (e == 0 && CloseRecordFile(n) != 0)
                return "close failed";
            return std::to_string(e);
        }
        if (kind == Kind::Index) {
            int16_t set = -1;
            const int rc = OpenIndexSet(IndexPath().c_str(), "Neu", 0, -1, &set);
            if (rc == 0 && CloseIndexFiles(-1) != 0)
                return "close failed";
            return std::to_string(rc);
        }
        const int rc = CreateDatabaseIndexes(1);
        if (rc == 0 && (FlushIndexFiles(-1) != 0 || CloseIndexFiles(-1) != 0))
            return "close failed";
        return std::to_string(rc);
    }
};

TEST_F(FilesHeldTest, CreatesNeverReplaceAFileAnotherProcessWrites)
{
    const HeldRow rows[] = {
        {"record file, held", Kind::Record, Holder::RecordWriter, false, false, "14", true},
        {"record file, held, no handle left", Kind::Record, Holder::RecordWriter, true, false, "9", true},
        {"record file, nobody holds, no handle left", Kind::Record, Holder::None, true, false, "9", true},
        {"record file, nobody holds", Kind::Record, Holder::None, false, false, "0", false},
        {"record file, missing", Kind::Record, Holder::None, false, true, "0", false},
        {"index file, held", Kind::Index, Holder::IndexWriter, false, false, "2", true},
        {"index file, nobody holds", Kind::Index, Holder::None, false, false, "0", false},
        {"database indexes, held", Kind::Database, Holder::DatabaseWriter, false, false, "2", true},
        {"database indexes, the hit-set file alone held", Kind::Database, Holder::HitSetFile, false, false, "2",
         true},
        {"database indexes, the last companion alone held", Kind::Database, Holder::LastCompanion, false, false,
         "2", true},
        {"database indexes, nobody holds", Kind::Database, Holder::None, false, false, "0", false},
    };
    auto desc = Describe({Def(1, 0x0604, -1, 0), Def(1, 0x0504, -1, 1), Def(3, 0x0604, -1, 0)});
    CurrentDescScope scope(*desc);
    for (const HeldRow &row : rows) {
        SCOPED_TRACE(row.what);
        Clear();
        TemporaryIdCounter = kFirstTemporaryId;
        if (!row.missing)
            Make(row.kind);
        ASSERT_EQ(0, IndexSetCount());
        std::unique_ptr<ProcessHolder> holder;
        if (row.holder != Holder::None) {
            holder.reset(new ProcessHolder([&] { return Hold(row.holder); }));
            ASSERT_TRUE(holder->held());
        }
        const std::vector<std::string> files = Watched(row.kind);
        std::map<std::string, FileState> before;
        for (const std::string &f : files)
            before[f] = StateOf(f);

        EXPECT_EQ(InChildUnderAlarm([&] { return Create(row.kind, row.noHandleLeft); }), row.code);

        if (row.kept) {
            for (const std::string &f : files)
                EXPECT_TRUE(StateOf(f) == before[f]) << f << " was changed";
        } else {
            const FileState now = StateOf(files[0]);
            EXPECT_NE(now.ino, 0u) << files[0] << " is made";
            EXPECT_NE(now.bytes, before[files[0]].bytes) << files[0] << " is replaced";
            if (row.kind == Kind::Database) {
                EXPECT_EQ(StateOf(HitSetPath()).ino, 0u) << "the hit-set file is deleted";
            }
        }
        if (holder) {
            EXPECT_EQ(holder->Release(), "removed 0") << "the holder's files stay linked";
        }
    }
}

// A process creates a record file over and over while another opens it for
// writing, adds a record and flushes it: the writer's record never goes
// into a file that the create removed.
TEST_F(FilesHeldTest, RecordFileCreatedBesideAWriterNeverTakesItsRecord)
{
    const std::string path = RecordPath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    ChildLoop creator([&] {
        int creates = 0;
        while (Before(deadline)) {
            uint8_t n = 0;
            if (CreateRecordFile(path.c_str(), &n, "A", 1) == 0 && CloseRecordFile(n) == 0)
                ++creates;
        }
        return creates;
    });
    int writes = 0;
    int removed = 0;
    while (Before(deadline)) {
        uint8_t n = 0;
        if (OpenRecordFile(path.c_str(), &n) != 0)
            continue;
        RecordId id;
        SetRecordId(&id, 0, 48, 0);
        if (AddRecord(n, &id, 5, "abcde", nullptr, nullptr) == 0 && FlushRecordFile(n) == 0) {
            ++writes;
            removed += Removed(RecordFileHandle(n));
        }
        EXPECT_EQ(0, CloseRecordFile(n));
    }
    const int creates = creator.Join();
    EXPECT_GT(creates, 0);
    EXPECT_GT(writes, 0);
    EXPECT_EQ(removed, 0) << "records written into a removed file, of " << writes;
    std::printf("%d creates, %d records written\n", creates, writes);
}

// A process opens the hit-set file over and over, which makes it anew each
// time (it holds no hit sets), while another opens it for writing: the
// writer never holds a file that the remake removed.
TEST_F(FilesHeldTest, HitSetRemakeBesideAWriterNeverRemovesItsFile)
{
    auto desc = Describe({});
    CurrentDescScope scope(*desc);
    ASSERT_EQ(0, OpenHitSetFile());
    ASSERT_EQ(0, CloseIndexFiles(-1));
    const std::string path = HitSetPath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    ChildLoop remaker([&] {
        int remakes = 0;
        while (Before(deadline)) {
            if (OpenHitSetFile() == 0)
                ++remakes;
            CloseIndexFiles(-1);
        }
        return remakes;
    });
    int opens = 0;
    int removed = 0;
    while (Before(deadline)) {
        const FileHandle h = FileOpen(path.c_str(), 0x100 | kOpenReadWrite);
        if (h < 1)
            continue;
        ++opens;
        removed += Removed(h);
        FileClose(h);
    }
    const int remakes = remaker.Join();
    EXPECT_GT(remakes, 0);
    EXPECT_GT(opens, 0);
    EXPECT_EQ(removed, 0) << "opens left holding a removed file, of " << opens;
    std::printf("%d remakes, %d opens\n", remakes, opens);
}
