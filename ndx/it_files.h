// The set-level layer of the index engine: index files opened or created
// with their ".pos" companions, indexes defined in a file's catalogue and
// made usable again after an open, and the flush and close of everything.
//
// Usage
// -----
//   int set = OpenIndexFile("/data/ix.ndx", "Zandrix indexfile", 0, 1);
//   if (set < 0) ... LastIndexFileError says why ...
//   // the companion "/data/ix.pos" has the lower set number
//   int id = DefineKey(set, 3, 0x4100, 0x0A06, 65535, 0, 1, 0);   // 3, or -1
//   ... reopen: OpenIndexFile(path, title, 1, 1); CheckKey(set, 3) ...
//   FlushIndexFiles(-1);
//   CloseIndexFiles(-1);       // every file closed, the page cache freed
// Calls that return a set number or an index id return -1 on failure with
// an IndexReturnCode in LastIndexFileError.  The provisional mode calls
// (BeginProvisional, EndProvisional) are in ndx/it_cache.h and the handle of
// a registry entry (IndexFileHandle) in ndx/it_bas.h.
#ifndef ZX_NDX_IT_FILES_H
#define ZX_NDX_IT_FILES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/dbdesc_access.h"
#include "ndx/index.h"

// Result cell of the calls below.
extern int LastIndexFileError;
// Set number of the open hit-set file, -1 when none.
extern int HitSetFileSet;
// Set by a read-only session's OpenHitSetFile: the session's own hit-set
// file is made when it makes its first hit set (SessionHitSetFile,
// ndx/it_dbidx.h).  Cleared with HitSetFileSet by the closes below.
extern bool HitSetFileDeferred;
// Next temporary id to try (1152 to 32752, wrapping to 1152).
extern uint16_t TemporaryIdCounter;
constexpr uint16_t kLastTemporaryId = 32752;
constexpr int kNextFreeId = 65535;  // DefineKey: take the next free temporary id

// One key definition of a database description (8 bytes).
struct KeyDefinition {
    uint8_t file = 0;          // index-file number plus the description's base
    uint16_t keyType = 0;
    uint16_t sortTable = 65535;  // -1 stored as 65535
    uint8_t flags = 0;
};
// Definition k of the current description; false when it is absent.
bool ReadKeyDefinition(uint32_t k, KeyDefinition *out);

// Opens (mode 1) or creates (other modes) an index file and, with the
// companion flag, first its ".pos" companion (the extension of the file
// name replaced, or ".pos" added to a name without one).  The file's set
// number, or -1.  A path already open gives its set.
int OpenIndexFile(const char *path, const char *title, int mode, int withCompanion);
// The ".pos" companion path of an index file's path into out (size bytes);
// false when it does not fit.
bool CompanionPath(const char *path, char *out, size_t size);

// Registers one file as a set.  0 (also for an empty path: nothing done,
// *set -1), 1 memory, or the open's or create's code.
int RegisterIndexFile(const char *path, const char *title, int mode, int16_t *set, int companion);

// Defines index id (kNextFreeId: the next free temporary id) in the set's
// catalogue and registers it; a user id (below 512) defines its overflow
// companion (id + 512, key 0x0504) in the set's companion set.  The id, or
// -1 with 10 (key, data or entry too long), 14 (defined already, no free
// temporary id, or a catalogue id), 9 (no such set), or a code of the id
// maps or the insert; 35 (nothing done) when the set's file is open for
// reading only.  A multi-valued index (flag 2) gets data 0x0A08 and the
// unique flag.
int DefineKey(int set, int id, uint16_t keyType, uint16_t dataType, uint16_t sortTable,
              uint16_t displayFormat, uint8_t flags, uint16_t word);

// Looks id up in the set's catalogue: 14 defined (its 25 stored bytes into
// stored when given), 9 not.  A catalogue id: 14 for the set's own, 9 for
// others.  kNextFreeId: 15 with the next free temporary id in *outId (the
// counter moves past it), 14 with 65535 when none is free.  Other codes of
// the catalogue lookup are returned as they are.
int AllocateKeyNumber(IndexSet *set, int id, int *outId, uint8_t *stored);

// Makes a defined index usable after an open: its descriptor rebuilt from
// the stored bytes, registered, its companion checked, stored back (not in
// a file open for reading only).  The id or -1 (9 not defined).
int CheckKey(int set, int id);
// CheckKey for every index listed in the set's catalogue; stops at the
// first failure.  LastIndexFileError (0 when all were checked); *count the
// number checked successfully.
int CheckSetKeys(int set, int *count);

// Closes the set and frees its entry (undoes the last OpenIndexFile).
int CloseLastIndexSet(int set);

// Writes back the dirty cache slots, then flushes every set's file except
// leaveOut's.  0 or the first failure.
int FlushIndexFiles(int leaveOut);

// Drops index id: without clear only a temporary index, with clear any
// index is emptied.  1 when the descriptor cannot be loaded, else the drop's
// result.
int DeleteTempSet(int id, int clear);

// Drops the temporary indexes of dropSet (when it is open, and open for
// writing: a file opened for reading only keeps them), writes back the
// cache, closes every file, frees the cache and the sets, empties the id
// maps and sets HitSetFileSet to -1.  A drop that fails is skipped; every
// file is closed whatever fails; 0 or the first failure.
int CloseIndexFiles(int dropSet);

// Which set numbers are in use now: taken before a step that opens index
// files, so that the files of a step that fails can be closed again.
std::vector<bool> IndexSetsInUse();
// Closes every set in use that was not in use in before (the files that a
// step which failed had opened), the last first, with its cached pages
// written and its ids forgotten, but no temporary index dropped; when no
// set is left, the page cache and the id maps are freed as by
// CloseIndexFiles.  HitSetFileSet and HitSetFileDeferred are reset when
// the hit-set file is among them or nothing is left; FileLastError keeps
// the failure's reason.  0 or the first failure; every set is closed
// whatever fails.
int CloseIndexSetsOpenedSince(const std::vector<bool> &before);

#endif
