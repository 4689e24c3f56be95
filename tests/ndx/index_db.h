// A test database whose description lists index file "cim" with key
// definitions from id 3 and hit-set file "talalat", the records its tests
// key, and a walk by id, for the tests of database sessions over index
// files.
#ifndef ZX_TESTS_NDX_INDEX_DB_H
#define ZX_TESTS_NDX_INDEX_DB_H

#include <cstdint>
#include <vector>

#include "common/recordid.h"
#include "ndx/it_entry.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"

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

#endif
