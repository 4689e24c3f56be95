// Loading description modules: 32-bit PE files read as data, the module
// before the description file, "dbdescn", and the refusals that fall back
// to the description file.
#include "dbdesc_fixture.h"

#include "common/lebytes.h"
#include "support/process.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DbDescModule = DescDirsTest;

TEST_F(DbDescModule, ModuleIsLoadedBeforeTheFileAndReported)
{
    DescBuilder b = SampleDescription();
    b.RecordTypes(40, {"\x93\x85"}, {1}, {47});
    std::string path = WriteModule("konyvr.wlm", b.ModuleWriter().Bytes());
    WriteZxm("konyvr.zxm", SampleDescription().Zxm("konyvr"));

    testing::internal::CaptureStderr();
    DataBaseInformation d = LoadDbDesc("konyvr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "NEWDBDESC: " + path + "\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d.Version(), 200);
    EXPECT_EQ(*d.Name(), "ZxDbDesc");
    // Relocated slots resolve inside the image.
    EXPECT_EQ(TextOf(d.DataFileName(0)), "adat1");
    EXPECT_EQ(TextOf(d.DisplayFormat(0).Slot(6).Slot(2)), "Cim: ");
    EXPECT_EQ(d.Ref().Offset(), kDescImageOffset + DescBuilder::kModuleSection + DescBuilder::kRootPlace);
    // A module is neither converted nor given a parent.
    EXPECT_EQ(TextOf(d.RecordTypeName(0)), "\x93\x85");
    EXPECT_TRUE(d.ParentTable117().IsNull());
}

TEST_F(DbDescModule, DbdescnIsAModuleInTheDescriptionDirectory)
{
    WriteZxm("dbdescn.zxm", SampleDescription().ModuleWriter().Bytes());
    testing::internal::CaptureStderr();
    DataBaseInformation d = LoadDbDesc("dbdescn");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(d);
    EXPECT_EQ(d.Version(), 200);
    EXPECT_EQ(TextOf(d.HitSetName()), "talalat");
}

TEST_F(DbDescModule, RefusedModulesFallBackToTheFile)
{
    struct Case {
        const char *what;
        void (*change)(Pe32Writer &);
    };
    const Case cases[] = {
        {"first export AAA, later DataBaseInformation",
         [](Pe32Writer &w) { w.exports.insert(w.exports.begin(), Pe32Export{"AAA", w.exports[0].rva}); }},
        {"first export with a longer name",
         [](Pe32Writer &w) { w.exports[0].name = "DataBaseInformationX"; }},
        {"first export in other case", [](Pe32Writer &w) { w.exports[0].name = "databaseinformation"; }},
        {"a type-10 relocation", [](Pe32Writer &w) { w.relocations.push_back({0x1000 + 40, 10}); }},
        {"a type-1 relocation", [](Pe32Writer &w) { w.relocations.push_back({0x1000 + 40, 1}); }},
        {"optional header of PE32+", [](Pe32Writer &w) { w.magic = 0x20B; }},
    };
    WriteZxm("modul.zxm", SampleDescription().Zxm("modul"));
    for (const Case &c : cases) {
        Pe32Writer w = SampleDescription().ModuleWriter();
        c.change(w);
        WriteModule("modul.wlm", w.Bytes());
        testing::internal::CaptureStderr();
        DataBaseInformation d = LoadDbDesc("modul");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d.Version(), 134) << c.what;
        FreeDescription();

        DescriptionBuffer place;
        EXPECT_FALSE(LoadDescriptionImage((wlm_ + "/modul.wlm").c_str(), &place)) << c.what;
        EXPECT_TRUE(place.Empty());
    }
}

TEST_F(DbDescModule, ImageLoaderFillsTheCallersPlace)
{
    Pe32Writer w = SampleDescription().ModuleWriter(0x00400000);
    w.relocations.push_back({0x1000 + 2, 0}); // padding entries are skipped
    std::string path = WriteModule("m.wlm", w.Bytes());
    DescriptionBuffer place;
    DataBaseInformation d = LoadDescriptionImage(path.c_str(), &place);
    ASSERT_TRUE(d);
    EXPECT_FALSE(place.Empty());
    EXPECT_EQ(d.Arena(), place.Arena());
    EXPECT_EQ(TextOf(d.IndexFileName(0)), "index1");
    // A failure afterwards empties the place.
    EXPECT_FALSE(LoadDescriptionImage((wlm_ + "/nincs.wlm").c_str(), &place));
    EXPECT_TRUE(place.Empty());
}

// The module directory is known only after the directories are resolved;
// a loader that built the path first would look in the working directory.
// The table is resolved once per process, so the load runs in a fresh run
// of this test program that does nothing else.
TEST(DbDescDirectories, ResolvedBeforeTheModulePathIsBuilt)
{
    if (const char *root = std::getenv("ZX_DBDESC_ROOT")) {
        InstallRootSetting = root;
        DataBaseInformation d = LoadDbDesc("konyv");
        ASSERT_TRUE(d);
        EXPECT_EQ(d.Version(), 200);
        return;
    }
    TempDir tmp;
    const std::string root = tmp.file("root");
    mkdir(root.c_str(), 0755);
    mkdir((root + "/wlm").c_str(), 0755);
    mkdir((root + "/zxm").c_str(), 0755);
    mkdir(tmp.file("work").c_str(), 0755);
    WriteFileBytes(root + "/wlm/konyv.wlm", SampleDescription().ModuleWriter().Bytes());

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    ProcessOptions opt;
    opt.env = {{"ZX_DBDESC_ROOT", root}};
    opt.workDir = tmp.file("work");
    ProcessResult r = RunProcess({self, "--gtest_filter=DbDescDirectories.ResolvedBeforeTheModulePathIsBuilt"}, opt);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("NEWDBDESC: " + root + "/wlm/konyv.wlm"), std::string::npos) << r.err;
}

} // namespace
