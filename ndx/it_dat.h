// Index id maps (which open set holds an index id) and the engine's
// self-check.
//
// Usage
// -----
//   RegisterIndexId(IndexIdClass(id), id, set);
//   int32_t set; LookupIndexId(IndexIdClass(id), id, &set);  // -1 absent
//   if (bad) INDEX_ASSERT("ndx/it_add", value);   // reports with DebugFlags 0x80
// Map results: 0, 1 (memory or another failure of the map), 7 (class
// outside the array).  Reports go to standard error as
// "\nAssert:<module>:<line> (<value>) [<context id>]", at most 21 in a
// process; with DebugFlags 0x01 as well, the process then raises SIGSEGV.
#ifndef ZX_NDX_IT_DAT_H
#define ZX_NDX_IT_DAT_H

#include <cstdint>
#include <vector>

#include "ndx/index.h"

constexpr int kIdClasses = 4;

// 0 below 512, 1 for 512..1023, 2 for 1024..1151, 3 from 1152.
int IndexIdClass(int id);

int ResizeIdMaps(int n);
int RegisterIndexId(int cls, int id, int set);
int LookupIndexId(int cls, int id, int32_t *set);
int ForgetIndexId(int cls, int id);
// Every id of the class that leads to the set (for closing one set).
void CollectIdsOfSet(int cls, int set, std::vector<int> *ids);
// Called when all index files are closed: empties every map.  0.
int IdMapsCleanup();

// Self-check switch and report.
bool SelfCheckOn();
void IndexAssert(const char *module, int line, int value);
void SetAssertContext(int id);
#define INDEX_ASSERT(module, value) IndexAssert((module), __LINE__, static_cast<int>(value))

// Report-only consistency test of a page (after a read, creation, clearing
// or insert); does nothing with the self-check off.
void CheckIndexPage(const IndexDesc *desc, const uint8_t *page);

#endif
