// Moving record blocks: rewriting a record's data in its own block (shrink,
// grow into the holes in front of it, or move elsewhere) and clearing a
// range behind the XREF so that the table can grow over it.  Both work on
// CurrentRecordFile and tell the owner of the XREF where a record now lies.
#ifndef ZX_DB_RECBLOCK_H
#define ZX_DB_RECBLOCK_H

#include "common/errtab.h"
#include "common/recordid.h"

#include <cstdint>

// Called after every successful rewrite, moved or not (position 0 for a
// record rewritten to no data).
typedef ExecErr (*BlockMovedCallback)(const RecordId *id, uint32_t newPosition, uint16_t length);
// Called after a record's copy has been stored elsewhere; 58 when the XREF
// entry does not name the old block.
typedef ExecErr (*BlockRelocatedCallback)(const RecordId *id, uint32_t oldPosition, uint32_t newPosition,
                                          uint16_t length);

ExecErr RewriteBlock(const RecordId *id, uint32_t oldPosition, BlockMovedCallback moved, const void *data,
                     uint16_t length);
ExecErr ClearFileRange(uint32_t position, uint32_t size, BlockRelocatedCallback relocated);

#endif
