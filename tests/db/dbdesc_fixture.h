// Shared set-up of the description loader tests: description and module
// directories in a temporary directory, and a sample description.
#ifndef ZX_TESTS_DB_DBDESC_FIXTURE_H
#define ZX_TESTS_DB_DBDESC_FIXTURE_H

#include "common/filekind.h"
#include "db/dbdesc.h"
#include "support/descbuilder.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

// Points the description and module directory entries at fresh temporary subdirectories for each
// test, and puts the previous entries back afterwards.
class DescDirsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResolveDirectories(); // once per process; the entries are set over it
        savedDesc_ = DirectoryTable[kDirDescription];
        savedModule_ = DirectoryTable[kDirModule];
        zxm_ = tmp_.file("zxm");
        wlm_ = tmp_.file("wlm");
        mkdir(zxm_.c_str(), 0755);
        mkdir(wlm_.c_str(), 0755);
        // The table stores the string's character pointer, so zxm_ and wlm_ must stay unchanged
        // until TearDown restores the entries.
        DirectoryTable[kDirDescription] = zxm_.c_str();
        DirectoryTable[kDirModule] = wlm_.c_str();
    }
    void TearDown() override
    {
        // Any loaded description is released before the directories are restored, so no test
        // leaves a root behind for the next one.
        FreeDescription();
        DirectoryTable[kDirDescription] = savedDesc_;
        DirectoryTable[kDirModule] = savedModule_;
    }

    std::string WriteZxm(const std::string &file, const std::string &bytes) const
    {
        std::string p = zxm_ + "/" + file;
        WriteFileBytes(p, bytes);
        return p;
    }
    std::string WriteModule(const std::string &file, const std::string &bytes) const
    {
        std::string p = wlm_ + "/" + file;
        WriteFileBytes(p, bytes);
        return p;
    }

    TempDir tmp_;
    std::string zxm_, wlm_;

private:
    // These hold the entries found after ResolveDirectories and are put back in TearDown.
    const char *savedDesc_ = nullptr;
    const char *savedModule_ = nullptr;
};

inline std::string TextOf(DescRef r)
{
    const char *t = r.TextPtr();
    // A null text becomes "<absent>", so a text comparison fails with a readable value instead of
    // building a string from null.
    return t ? std::string(t) : std::string("<absent>");
}

// A description with one of each common sub-object.
inline DescBuilder SampleDescription()
{
    DescBuilder b;
    b.DataFiles(1, {"adat1", "adat2"});
    b.RecordTypes(40, {"Konyv", "Szerzo"}, {1, 2}, {47, 48});
    RecTypeSpec common;
    common.firstField = 1;
    common.types = {0x4100, 0x0A06};
    b.RecTypeDescs(47, {common, std::nullopt});
    b.IndexFiles(0, {"index1"});
    b.KeyDefinitions(0, {{0, 0x4100, 0, 3, 2, 0, 0}}, {"Cim"});
    b.SortTables(3, {{0, 1, 2}}, 3, 7);
    b.WordLists(0, {{"a", "az"}}, 0);
    b.NameTables(1, {{"nulla", "egy"}});
    uint32_t lit = b.LiteralItem("Cim: ");
    FieldItemSpec fi;
    fi.field = 16;
    fi.prefix = "[";
    fi.separator = "; ";
    uint32_t field = b.FieldItem(fi);
    // The format lists the literal item first and the field item second, so once loaded they sit
    // in slots 6 and 10.
    b.DisplayFormats({b.DisplayFormat(-1, 80, 4, {lit, field})});
    b.FormatGroups({b.FormatGroup({{47, 0}})});
    b.HitSetName("talalat");
    return b;
}

#endif
