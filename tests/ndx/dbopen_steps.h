// The index steps of a database open and close, as the tests of a database's
// index files hand them to OpenDatabase: create or open the index files and
// then the hit-set file, flush, shut down.
#ifndef ZX_TESTS_NDX_DBOPEN_STEPS_H
#define ZX_TESTS_NDX_DBOPEN_STEPS_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "db/dbopen.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_files.h"

inline uint16_t CreateIndexes()
{
    int rc = CreateDatabaseIndexes(1);
    return static_cast<uint16_t>(rc != 0 ? rc : OpenHitSetFile());
}
inline uint16_t OpenIndexes()
{
    int rc = OpenExistingIndexes();
    return static_cast<uint16_t>(rc != 0 ? rc : OpenHitSetFile());
}
inline uint16_t FlushIndexes() { return static_cast<uint16_t>(FlushAllIndexFiles()); }
inline uint16_t CloseIndexes() { return static_cast<uint16_t>(ShutdownIndexFiles()); }

// An open request of database "testdb" with these flags, whose index step
// is open.
inline DatabaseOpenRequest Request(uint32_t flags, DbStepCallback open)
{
    DatabaseOpenRequest r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "testdb");
    r.openIndexes = open;
    r.closeIndexes = CloseIndexes;
    r.flushIndexes = FlushIndexes;
    return r;
}

#endif
