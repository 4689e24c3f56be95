// Set-up of the tests of a database's index files: a description with two
// index files and a hit-set file, key definitions, filled indexes and a
// hit-set file that holds a hit set.
#ifndef ZX_TESTS_NDX_FILES_DB_FIXTURE_H
#define ZX_TESTS_NDX_FILES_DB_FIXTURE_H

#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "ndx/it_add.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_set.h"
#include "support/descbuilder.h"
#include "files_fixture.h"

// Files "ix" (number 1 with base 1) and "iy" (2), an empty name between
// them, hit-set file "hs", key definitions from id 3.
inline std::unique_ptr<BuiltDescription> Describe(const std::vector<KeyDefSpec> &defs)
{
    DescBuilder b;
    b.IndexFiles(1, {"ix", "", "iy"});
    b.KeyDefinitions(3, defs);
    b.HitSetName("hs");
    return b.Build();
}

inline KeyDefSpec Def(uint8_t file, uint16_t keyType, int8_t sort, uint8_t flags)
{
    KeyDefSpec d;
    d.file = file;
    d.keyType = keyType;
    d.sortTable = sort;
    d.flags = flags;
    return d;
}

inline IndexDesc Load(int id)
{
    IndexDesc d;
    EXPECT_EQ(0, LoadIndexDesc(id, &d)) << id;
    return d;
}

inline void Fill(int id, int n)
{
    IndexDesc d = Load(id);
    for (int i = 0; i < n; ++i) {
        IndexKey k = {};
        StoreLe32(k.bytes, static_cast<uint32_t>(i));
        IndexData v = {};
        StoreLe24(v.bytes, static_cast<uint32_t>(i + 1));
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
}

class FilesDbTest : public FilesTest {
protected:
    // Creates the database's files with the definitions, fills index 4 and
    // closes everything again.
    void Create(const std::vector<KeyDefSpec> &defs, int fill4 = 0)
    {
        auto desc = Describe(defs);
        CurrentDescScope scope(*desc);
        ASSERT_EQ(0, CreateDatabaseIndexes(1));
        if (fill4)
            Fill(4, fill4);
        ASSERT_EQ(0, FlushIndexFiles(-1));
        ASSERT_EQ(0, CloseIndexFiles(-1));
    }
    std::string HitSetPath() const { return dir_.file("hs.tth"); }
    // A hit-set file that holds hit set 1152 with one entry, closed.
    void MakeHitSetWithAnEntry()
    {
        ASSERT_EQ(0, OpenHitSetFile());
        ASSERT_EQ(1152, DefineKey(HitSetFileSet, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
        IndexDesc d = Load(1152);
        IndexKey k = {};
        k.bytes[0] = 7;
        IndexData v = {};
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
        ASSERT_EQ(0, CloseIndexFiles(-1));
    }
    // MakeHitSetWithAnEntry, with the file's inode and bytes kept for
    // HitSetFileKept.
    void MakeAndKeepHitSet()
    {
        MakeHitSetWithAnEntry();
        struct stat sb;
        ASSERT_EQ(0, stat(HitSetPath().c_str(), &sb));
        keptIno_ = sb.st_ino;
        keptBytes_ = ReadFileBytes(HitSetPath());
    }
    // Whether the name still holds that file with those bytes.
    bool HitSetFileKept() const
    {
        struct stat sb;
        return stat(HitSetPath().c_str(), &sb) == 0 && sb.st_ino == keptIno_ && ReadFileBytes(HitSetPath()) == keptBytes_;
    }

private:
    ino_t keptIno_ = 0;
    std::string keptBytes_;
};

#endif
