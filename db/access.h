// The process-wide access setting that a record file takes when it is
// created or opened: 0 read only, 2 read-write, 4 read-write with the size
// repair deferred.  Bit 0x2 grants writing, bit 0x4 defers the repair.  The
// index files open for writing on the same setting.
#ifndef ZX_DB_ACCESS_H
#define ZX_DB_ACCESS_H

#include <cstdint>

extern uint32_t RecordAccessMode;

constexpr uint32_t kAccessWrite = 0x2;
constexpr uint32_t kAccessRepairDeferred = 0x4;

#endif
