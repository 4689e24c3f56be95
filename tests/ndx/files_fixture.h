// Set-up of the tests of the index files of a database: the index-store
// fixture plus the engine-wide cells of the set layer, the data directory
// pointed at the temporary directory, and catalogue listings.
#ifndef ZX_TESTS_NDX_FILES_FIXTURE_H
#define ZX_TESTS_NDX_FILES_FIXTURE_H

#include <map>
#include <string>

#include "common/filekind.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_files.h"
#include "ndx_fixture.h"

class FilesTest : public NdxTest {
protected:
    void SetUp() override
    {
        NdxTest::SetUp();
        savedDefault_ = IndexDefaultSortTable;
        savedData_ = DirectoryTable[kDirData];
        dataDir_ = dir_.path();
        DirectoryTable[kDirData] = dataDir_.c_str();
        TemporaryIdCounter = kFirstTemporaryId;
        HitSetFileSet = -1;
        LastIndexFileError = 0;
    }
    void TearDown() override
    {
        CloseIndexFiles(-1);
        NdxTest::TearDown();
        HitSetFileSet = -1;
        IndexDefaultSortTable = savedDefault_;
        DirectoryTable[kDirData] = savedData_;
    }

    // Id -> the 40 stored bytes of every index listed in a set's catalogue.
    std::map<int, std::string> Listing(int set)
    {
        std::map<int, std::string> out;
        IndexSet *s = IndexSetAt(set);
        if (s == nullptr || s->fileEntry < 0)
            return out;
        IndexDesc cat = s->catalogue;
        ResetCursorOnly(&cat);
        IndexKey k = {};
        IndexData v = {};
        while (IndexStep(&cat, &v, nullptr, &k, 0, +1) == 0)
            out[static_cast<int16_t>(LoadLe16(k.bytes))] =
                std::string(reinterpret_cast<const char *>(v.bytes), kCatalogueDataBytes);
        return out;
    }

    std::string dataDir_;

private:
    unsigned savedDefault_ = 0;
    const char *savedData_ = nullptr;
};

#endif
