// Creates beside a process that writes the files: a record file, an index
// file, and a database's index files with its hit-set file that another
// process holds open for writing are never removed or replaced, also when
// the creating process has no handle left; files nobody holds are still
// replaced, and missing ones made.  Two races of a create beside a writer
// count the writes that went into a removed file, and so do two creates of
// one name; a user who may only read the files, a failed create's undo and
// a rebuild short of handles leave another process's files alone.
#include <gtest/gtest.h>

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
#include "support/racerounds.h"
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

    // A row's start: the files made unless missing, and the holder started
    // (nullptr for Holder::None).
    std::unique_ptr<ProcessHolder> StartRow(Kind kind, Holder holder, bool missing)
    {
        Clear();
        TemporaryIdCounter = kFirstTemporaryId;
        if (!missing)
            Make(kind);
        EXPECT_EQ(0, IndexSetCount());
        std::unique_ptr<ProcessHolder> h;
        if (holder != Holder::None) {
            h.reset(new ProcessHolder([this, holder] { return Hold(holder); }));
            EXPECT_TRUE(h->held());
        }
        return h;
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
        std::unique_ptr<ProcessHolder> holder = StartRow(row.kind, row.holder, row.missing);
        if (HasFailure())
            return;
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
// into a file that the create removed.  Both go on until each has made its
// count, however long the machine takes.
TEST_F(FilesHeldTest, RecordFileCreatedBesideAWriterNeverTakesItsRecord)
{
    const std::string path = RecordPath();
    const LoopTally t = RunTwoLoops(
        [&](int side) {
            uint8_t n = 0;
            if (side == 1)
                return CreateRecordFile(path.c_str(), &n, "A", 1) == 0 && CloseRecordFile(n) == 0 ? 1 : 0;
            if (OpenRecordFile(path.c_str(), &n) != 0)
                return 0;
            RecordId id;
            SetRecordId(&id, 0, 48, 0);
            int r = 0;
            if (AddRecord(n, &id, 5, "abcde", nullptr, nullptr) == 0 && FlushRecordFile(n) == 0)
                r = DescriptorRemoved(RecordFileHandle(n)) ? 2 : 1;
            EXPECT_EQ(0, CloseRecordFile(n));
            return r;
        },
        300, 300);
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.lost[0], 0) << "records written into a removed file, of " << t.done[0];
    std::printf("%d creates, %d records written, %d written into removed files\n", t.done[1], t.done[0], t.lost[0]);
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
    const LoopTally t = RunTwoLoops(
        [&](int side) {
            if (side == 1) {
                const int rc = OpenHitSetFile();
                CloseIndexFiles(-1);
                return rc == 0 ? 1 : 0;
            }
            const FileHandle h = FileOpen(path.c_str(), 0x100 | kOpenReadWrite);
            if (h < 1)
                return 0;
            const bool removed = DescriptorRemoved(h);
            FileClose(h);
            return removed ? 2 : 1;
        },
        300, 300);
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.lost[0], 0) << "opens left holding a removed file, of " << t.done[0];
    std::printf("%d remakes, %d opens, %d of them of a removed file\n", t.done[1], t.done[0], t.lost[0]);
}

// Two processes create one record file at the same moment, add a record
// and flush it, each holding its file until both are done: never do both
// creates succeed, and no record goes into a removed file.  A missing file
// and an existing one that nobody holds race in tests of their own, which
// CTest runs side by side.
class FilesHeldRaceAt : public FilesHeldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FilesHeldRaceAt, TwoRecordFileCreatesOfOneName)
{
    const std::string path = RecordPath();
    const bool existing = GetParam();
    SCOPED_TRACE(existing ? "an existing file nobody holds" : "a missing file");
    uint8_t mine = 0;
    const RaceTally t = RunRaceRounds(
        1000,
        [&](int) {
            unlink(path.c_str());
            if (existing)
                Make(Kind::Record);
        },
        [&](int) {
            if (CreateRecordFile(path.c_str(), &mine, "NEW", 3) != 0)
                return false;
            RecordId id;
            SetRecordId(&id, 0, 48, 0);
            if (AddRecord(mine, &id, 5, "abcde", nullptr, nullptr) == 0 && FlushRecordFile(mine) == 0)
                return true;
            CloseRecordFile(mine);
            return false;
        },
        [&](int) { return DescriptorRemoved(RecordFileHandle(mine)); },
        [&](int) { CloseRecordFile(mine); });
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(t.bothMade, 0) << "rounds in which both creates succeeded";
    EXPECT_EQ(t.removedWrites, 0) << "records written into a removed file";
    EXPECT_GE(2 * (t.made[0] + t.made[1]), t.rounds) << "most rounds see one create succeed";
    std::printf("%s: %d rounds, %d and %d creates, %d both, %d removed\n", existing ? "existing" : "missing",
                t.rounds, t.made[0], t.made[1], t.bothMade, t.removedWrites);
}

INSTANTIATE_TEST_SUITE_P(Start, FilesHeldRaceAt, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "ExistingFile" : "MissingFile");
});

namespace {

// A second process that makes a file at a name when asked: it creates it in
// replace mode, writes and flushes, and holds it until it is asked whether
// its file is still linked.
class NameMaker {
public:
    explicit NameMaker(const std::string &path)
    {
        if (pipe(ask_) != 0 || pipe(tell_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            alarm(60);
            close(ask_[1]);
            close(tell_[0]);
            char c;
            FileHandle h = -1;
            while (read(ask_[0], &c, 1) == 1) {
                char answer = 'n';
                if (c == 'c') {
                    h = FileCreate(path.c_str(), 0);
                    char data[] = "peer!";
                    if (h >= 1 && FileWrite(h, data, 5) == 5 && FileFlush(h) == 1)
                        answer = 'y';
                } else if (h >= 1) {
                    answer = DescriptorRemoved(h) ? 'r' : 'l';
                }
                (void)!write(tell_[1], &answer, 1);
            }
            _exit(0);
        }
        close(ask_[0]);
        close(tell_[1]);
        ask_[0] = tell_[1] = -1;
    }
    ~NameMaker()
    {
        for (int fd : {ask_[0], ask_[1], tell_[0], tell_[1]})
            if (fd >= 0)
                close(fd);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    // 'c': make the file ('y' made, 'n' not); 'q': is it still linked ('l',
    // or 'r' removed).
    char Ask(char what)
    {
        char answer = '?';
        if (write(ask_[1], &what, 1) != 1 || read(tell_[0], &answer, 1) != 1)
            return '?';
        return answer;
    }

private:
    int ask_[2] = {-1, -1};
    int tell_[2] = {-1, -1};
    pid_t pid_ = -1;
};

NameMaker *MakerOnClose = nullptr;
char MakerAnswer = 0;

// At the first close of a handle: the second process makes the file.
void MakeAtClose(int step, const char *, int)
{
    if (step != kFileStepClosed || MakerOnClose == nullptr)
        return;
    NameMaker *m = MakerOnClose;
    MakerOnClose = nullptr;
    MakerAnswer = m->Ask('c');
}

} // namespace

// A record-file create whose header write fails takes its new file away
// again while it still holds it: a file that another process makes at the
// name once the failed create has closed its handle stays.
TEST_F(FilesHeldTest, FailedRecordFileCreateLeavesAFileMadeAfterItsClose)
{
    const std::string path = RecordPath();
    NameMaker maker(path);
    MakerOnClose = &maker;
    MakerAnswer = 0;
    FileSetStepHook(MakeAtClose);
    FileSetWriteFailure(1, ENOSPC);
    uint8_t n = 0;
    const ExecErr e = CreateRecordFile(path.c_str(), &n, "NEW", 3);
    FileSetWriteFailure(0, 0);
    FileSetStepHook(nullptr);
    MakerOnClose = nullptr;
    EXPECT_NE(e, 0);
    ASSERT_EQ(MakerAnswer, 'y') << "the other process made its file after the close";
    EXPECT_EQ(maker.Ask('q'), 'l') << "its file is still linked";
    EXPECT_EQ(ReadFileBytes(path), "peer!");
}

// A user who may read the files but not write them never replaces them
// while another process writes them; with nobody holding them the same
// user replaces them.  As root the create runs as uid 65534 over files of
// mode 0444 in a directory of mode 0777; as another user, over files of
// mode 0444 of its own.
TEST_F(FilesHeldTest, CreatesByAUserWhoMayOnlyReadNeverReplaceAHeldFile)
{
    struct Row {
        const char *what;
        Kind kind;
        Holder holder;
        const char *code;
    };
    const Row rows[] = {
        {"record file, held", Kind::Record, Holder::RecordWriter, "14"},
        {"record file, nobody holds", Kind::Record, Holder::None, "0"},
        {"index file, held", Kind::Index, Holder::IndexWriter, "2"},
        {"index file, nobody holds", Kind::Index, Holder::None, "0"},
        {"database indexes, held", Kind::Database, Holder::DatabaseWriter, "2"},
        {"database indexes, nobody holds", Kind::Database, Holder::None, "0"},
    };
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
    auto desc = Describe({Def(1, 0x0604, -1, 0), Def(1, 0x0504, -1, 1), Def(3, 0x0604, -1, 0)});
    CurrentDescScope scope(*desc);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<ProcessHolder> holder = StartRow(row.kind, row.holder, false);
        if (HasFailure())
            return;
        const std::vector<std::string> files = Watched(row.kind);
        std::map<std::string, FileState> before;
        for (const std::string &f : files) {
            ASSERT_EQ(0, chmod(f.c_str(), 0444)) << f;
            before[f] = StateOf(f);
        }
        EXPECT_EQ(InChildUnderAlarm([&] {
                      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                          return std::string("cannot become uid 65534");
                      for (const std::string &f : files)
                          if (access(f.c_str(), W_OK) == 0 || access(f.c_str(), R_OK) != 0)
                              return "may write or may not read " + f;
                      return Create(row.kind, false);
                  }),
                  row.code);
        if (row.holder != Holder::None) {
            for (const std::string &f : files)
                EXPECT_TRUE(StateOf(f) == before[f]) << f << " was changed";
            EXPECT_EQ(holder->Release(), "removed 0") << "the holder's files stay linked";
        } else {
            EXPECT_NE(StateOf(files[0]).ino, before[files[0]].ino) << files[0] << " is replaced";
        }
    }
}

// A rebuild of the database's indexes with too few handles left fails
// before it touches a file: with k handles free (below 128, or under a
// process limit of 128) it either succeeds or leaves every index file,
// every companion and the hit-set file as they were.
TEST_F(FilesHeldTest, RebuildShortOfHandlesLeavesEveryFile)
{
    auto desc = Describe({Def(1, 0x0604, -1, 0), Def(1, 0x0504, -1, 1), Def(3, 0x0604, -1, 0)});
    CurrentDescScope scope(*desc);
    // Two index files with their companions, replaced one after another:
    // four handles held, and one more for the probe of the last.
    constexpr int kNeeded = 5;
    for (const bool processLimit : {false, true}) {
        for (int k = 0; k <= kNeeded + 1; ++k) {
            SCOPED_TRACE((processLimit ? "process limit 128, " : "") + std::to_string(k) + " handles free");
            StartRow(Kind::Database, Holder::None, false);
            const std::vector<std::string> files = Watched(Kind::Database);
            std::map<std::string, FileState> before;
            for (const std::string &f : files)
                before[f] = StateOf(f);
            const std::string got = InChildUnderAlarm([&] {
                if (!TakeDescriptorsUpTo(127 - k))
                    return std::string("no handles");
                if (processLimit) {
                    struct rlimit lim;
                    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
                        return std::string("no limit");
                    lim.rlim_cur = 128;
                    if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
                        return std::string("no limit");
                }
                const int rc = CreateDatabaseIndexes(1);
                const uint32_t why = FileLastError;
                if (rc == 0)
                    return std::string(FlushIndexFiles(-1) == 0 && CloseIndexFiles(-1) == 0 ? "0" : "close failed");
                return std::to_string(rc) + "/" + std::to_string(why);
            });
            if (k >= kNeeded) {
                EXPECT_EQ(got, "0");
                continue;
            }
            EXPECT_TRUE(got == "2/9" || got == "2/24") << got;
            for (const std::string &f : files)
                EXPECT_TRUE(StateOf(f) == before[f]) << f << " was changed";
        }
    }
}
