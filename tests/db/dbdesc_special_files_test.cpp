// A FIFO, a directory or a device named as a description module or a
// description file fails as a missing file does, without holding the open.
// Each load runs in a child process under an alarm, so a load that blocks
// fails the test instead of hanging it.
#include "dbdesc_fixture.h"
#include "support/childrun.h"

#include <cstdio>
#include <string>

namespace {

using DbDescSpecialFiles = DescDirsTest;

// The outcome of a load in a child: "file" for a description file's root
// (version 134), "module" for a module's (200), "none" for no root, "hung"
// when the alarm ended it.
std::string LoadInChild(const char *name)
{
    return InChildUnderAlarm([name] {
        DataBaseInformation d = LoadDbDesc(name);
        return std::string(!d ? "none" : d.Version() == 134 ? "file" : d.Version() == 200 ? "module" : "other");
    });
}

TEST_F(DbDescSpecialFiles, OnlyRegularFilesAreOpened)
{
    struct Role {
        const char *what;
        const char *special; // the file made special
        const char *name;    // the description loaded
        const char *expected;
    };
    const Role roles[] = {
        // A module that is not a regular file is missing: the description
        // file of that name loads.
        {"module", "wlm/odd.wlm", "odd", "file"},
        {"description file", "zxm/odd.zxm", "odd", "none"},
        {"dbdescn", "zxm/dbdescn.zxm", "dbdescn", "none"},
        {"parent", "zxm/dbdescp.zxm", "oddr", "none"},
    };
    const std::string good = SampleDescription().Zxm("odd");
    for (const SpecialFileKind &k : SpecialFileKinds()) {
        for (const Role &r : roles) {
            WriteZxm("odd.zxm", good);
            WriteZxm("oddr.zxm", SampleDescription().Zxm("oddr"));
            const std::string special = tmp_.file(r.special);
            std::remove(special.c_str());
            ASSERT_TRUE(k.make(special, tmp_.path())) << k.what << " as " << r.what;
            EXPECT_EQ(LoadInChild(r.name), r.expected) << k.what << " as " << r.what;
            RemoveSpecialFile(special);
        }
    }
}

} // namespace
