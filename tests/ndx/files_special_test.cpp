// An index file or a hit-set file that is a FIFO, a directory or a device
// fails as a missing file does, with either access, without holding the
// open.  Each open runs in a child process under an alarm, so an open that
// blocks fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "ndx/it_dbidx.h"
#include "ndx/it_set.h"
#include "support/childrun.h"
#include "support/descbuilder.h"
#include "files_fixture.h"

namespace {

struct Access {
    const char *what;
    uint32_t mode; // RecordAccessMode
};
const Access kAccesses[] = {{"read-only", 0}, {"read-write", kAccessWrite}};

// "missing" and then every special kind, each made at the path in turn.
template <class Body> void ForEachKind(const TempDir &dir, const std::string &path, Body body)
{
    body("missing");
    for (const SpecialFileKind &k : SpecialFileKinds()) {
        ASSERT_TRUE(k.make(path, dir.path())) << k.what;
        body(k.what);
        RemoveSpecialFile(path);
    }
}

} // namespace

using FilesSpecialTest = FilesTest;

TEST_F(FilesSpecialTest, IndexSetOpenRefusesAFileThatIsNotRegular)
{
    const std::string path = dir_.file("ix.idx");
    for (const Access &a : kAccesses) {
        RecordAccessMode = a.mode;
        ForEachKind(dir_, path, [&](const char *kind) {
            const std::string got = InChildUnderAlarm([&] {
                int16_t set = 7;
                const int rc = OpenIndexSet(path.c_str(), "Teszt", 1, -1, &set);
                return std::to_string(rc) + " set " + std::to_string(set) + " open " +
                       std::to_string(IndexSetCount());
            });
            // The code of a file that cannot be opened, and no set.
            EXPECT_EQ(got, "2 set -1 open 0") << kind << ", " << a.what;
        });
    }
}

// A writer's open makes a new hit-set file in place of anything at the
// name but a directory, as in place of a missing file.  A reader's open
// leaves the name as it is and keeps its hit sets in a file of its own.
TEST_F(FilesSpecialTest, HitSetFileThatIsNotRegularIsMadeAnewAsAMissingOne)
{
    DescBuilder b;
    b.HitSetName("hs");
    auto desc = b.Build();
    CurrentDescScope scope(*desc);
    const std::string path = dir_.file("hs.tth");
    for (const Access &a : kAccesses) {
        RecordAccessMode = a.mode;
        ForEachKind(dir_, path, [&](const char *kind) {
            const std::string got = InChildUnderAlarm([&] {
                struct stat was = {};
                const bool there = lstat(path.c_str(), &was) == 0;
                const int rc = OpenHitSetFile();
                std::string out = std::to_string(rc) + " set " + std::to_string(HitSetFileSet);
                // A reader's own file comes with its first hit set.
                if (RecordAccessMode == 0)
                    out += " then " + std::to_string(SessionHitSetFile());
                if (CloseIndexFiles(-1) != 0)
                    out += " close failed";
                struct stat sb;
                const bool is = lstat(path.c_str(), &sb) == 0;
                if (is && S_ISREG(sb.st_mode))
                    out += " file " + std::to_string(sb.st_size);
                else if (is != there || (is && (sb.st_ino != was.st_ino || sb.st_mode != was.st_mode)))
                    out += " name changed";
                return out;
            });
            // A writer cannot replace a directory and is refused; anything
            // else gives way to a new hit-set file, as a missing file does.
            // A reader changes nothing at the name.
            const std::string expected = a.mode == 0 ? "0 set -1 then 0"
                                         : std::string(kind) == "directory" ? "2 set -1"
                                                                            : "0 set 0 file 1024";
            EXPECT_EQ(got, expected) << kind << ", " << a.what;
            std::remove(path.c_str());
        });
    }
}

// What the hit-set open does, for a user who may only read (uid 65534 when
// the tests run as root) and for a writer, with a FIFO, a dangling link (to
// a missing name, into a missing folder, through a file) or a file this
// user may open neither way at the name: a reader leaves each as it is and
// keeps its hit sets in a file of its own; a writer makes a new hit-set
// file in place of the FIFO and the links, and leaves the file it cannot
// open, with 2.
TEST_F(FilesSpecialTest, HitSetOpenOverWhatItCannotOpen)
{
    DescBuilder b;
    b.HitSetName("hs");
    auto desc = b.Build();
    CurrentDescScope scope(*desc);
    const std::string path = dir_.file("hs.tth");
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
    struct Kind {
        const char *what;
        std::function<bool()> make;
    };
    const Kind kinds[] = {
        {"FIFO", [&] { return mkfifo(path.c_str(), 0666) == 0; }},
        {"dangling link", [&] { return symlink(dir_.file("nowhere").c_str(), path.c_str()) == 0; }},
        {"dangling link into a missing folder",
         [&] { return symlink(dir_.file("no-folder/nowhere").c_str(), path.c_str()) == 0; }},
        {"dangling link through a file",
         [&] {
             dir_.write("plain", "x");
             return symlink(dir_.file("plain/nowhere").c_str(), path.c_str()) == 0;
         }},
        {"file without access",
         [&] {
             dir_.write("hs.tth", std::string(5120, 'x'));
             return chmod(path.c_str(), 0) == 0;
         }},
    };
    const char *const expected[][2] = {
        // read-only, read-write
        {"0 set -1 then 0 name kept", "0 set 0 file 1024"},
        {"0 set -1 then 0 name kept", "0 set 0 file 1024"},
        {"0 set -1 then 0 name kept", "0 set 0 file 1024"},
        {"0 set -1 then 0 name kept", "0 set 0 file 1024"},
        {"0 set -1 then 0 name kept", "2 set -1 name kept"},
    };
    for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        for (size_t m = 0; m < 2; ++m) {
            const Access &a = kAccesses[m];
            ASSERT_TRUE(kinds[k].make()) << kinds[k].what;
            struct stat was;
            ASSERT_EQ(0, lstat(path.c_str(), &was));
            const std::string got = InChildUnderAlarm([&] {
                if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                    return std::string("cannot become uid 65534");
                RecordAccessMode = a.mode;
                const int rc = OpenHitSetFile();
                std::string out = std::to_string(rc) + " set " + std::to_string(HitSetFileSet);
                // A reader's own file comes with its first hit set.
                if (RecordAccessMode == 0)
                    out += " then " + std::to_string(SessionHitSetFile());
                if (CloseIndexFiles(-1) != 0)
                    out += " close failed";
                struct stat sb;
                if (lstat(path.c_str(), &sb) != 0)
                    out += " name gone";
                else if (sb.st_ino == was.st_ino && sb.st_mode == was.st_mode)
                    out += " name kept";
                else if (S_ISREG(sb.st_mode))
                    out += " file " + std::to_string(sb.st_size);
                else
                    out += " name changed";
                return out;
            });
            EXPECT_EQ(got, expected[k][m]) << kinds[k].what << ", " << a.what;
            RemoveSpecialFile(path);
        }
    }
}
