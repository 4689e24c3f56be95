// An index file or a hit-set file that is a FIFO, a directory or a device
// fails as a missing file does, with either access, without holding the
// open.  Each open runs in a child process under an alarm, so an open that
// blocks fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
            const std::string expected = a.mode == 0 ? "0 set 0"
                                         : std::string(kind) == "directory" ? "2 set -1"
                                                                            : "0 set 0 file 1024";
            EXPECT_EQ(got, expected) << kind << ", " << a.what;
            std::remove(path.c_str());
        });
    }
}
