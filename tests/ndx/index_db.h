// A test database whose description lists index file "cim" with key
// definitions from id 3 and hit-set file "talalat", the records its tests
// key, and a walk by id, for the tests of database sessions over index
// files.
#ifndef ZX_TESTS_NDX_INDEX_DB_H
#define ZX_TESTS_NDX_INDEX_DB_H

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <vector>

#include "common/lebytes.h"
#include "common/recordid.h"
#include "db/dbopen.h"
#include "ndx/it_entry.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "dbopen_steps.h"

inline KeyDefSpec Def(uint16_t keyType, uint8_t flags)
{
    KeyDefSpec d;
    d.file = 0;
    d.keyType = keyType;
    d.flags = flags;
    return d;
}

// Index file "cim" with the key definitions from id 3, hit-set file
// "talalat".
inline void DescribeKeys(DescBuilder &b, const std::vector<KeyDefSpec> &defs)
{
    b.IndexFiles(0, {"cim"});
    b.KeyDefinitions(3, defs);
    b.HitSetName("talalat");
}

inline TestDbSpec Spec(const std::vector<KeyDefSpec> &defs)
{
    TestDbSpec spec;
    spec.describe = [defs](DescBuilder &b) { DescribeKeys(b, defs); };
    return spec;
}

inline RecordId Rec(uint32_t n)
{
    RecordId r;
    SetRecordId(&r, n, 40, 1);
    return r;
}

// Entries a walk by id reaches in a unique index.
inline uint32_t WalkCount(int id)
{
    uint32_t n = 0;
    IndexData d;
    for (const uint8_t *k = FirstIndexKey(id, &d, nullptr); k != nullptr && n <= 100000;
         k = NextIndexKey(id, &d, k, &d, nullptr))
        ++n;
    return n;
}

// Descriptors this process has open.
inline int OpenDescriptors()
{
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (const dirent *e = readdir(d))
        n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
    return n - 1; // the listing's own
}

// A writer's session (open flags) that makes the index files and gives
// index 3 the keys 1 to count (u32), key n to record n.
inline void MakeIndexesWithKeys(uint32_t flags, uint32_t count)
{
    DatabaseOpenRequest w = Request(flags, CreateIndexes);
    ASSERT_EQ(0u, OpenDatabase(&w)) << w.stage;
    for (uint32_t n = 1; n <= count; ++n) {
        IndexKey k = {};
        StoreLe32(k.bytes, n);
        const RecordId rec = Rec(n);
        ASSERT_EQ(1, IndexRecordKeyById(3, &rec, &k, 1));
    }
    ASSERT_EQ(0u, CloseDatabase(&w));
}

#endif
