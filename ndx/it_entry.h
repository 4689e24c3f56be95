// The engine's entry points by index id: find, update, compare, count,
// first and next key, the keys of records, hit sets (temporary key indexes
// in the hit-set file), and the engine-wide flush and shutdown.
//
// Usage
// -----
//   int id = CreateKeyIndex(0, 0, word);          // a RecordId hit set, or -1
//   AddRecordKeyById(id, &record, &data);         // 1 added (or there), 0 failed
//   IndexEntryCount(id);
//   IndexData d; char text[128];
//   for (const uint8_t *k = FirstIndexKey(id, &d, text); k; k = NextIndexKey(id, &d, k, &d, text))
//       ...;
//   FlushAllIndexFiles(); ShutdownIndexFiles();
// Every call loads a working copy of the index's descriptor; an id that no
// open set holds gives 9 (or 0, -1, null as each call says).
#ifndef ZX_NDX_IT_ENTRY_H
#define ZX_NDX_IT_ENTRY_H

#include <cstdint>

#include "common/recordid.h"
#include "ndx/index.h"
#include "ndx/it_cur.h"

// Source of the display text of a record for derived-text indexes: the
// text of the record under the index's display format, or null when there
// is none.  Null source: no record has a text.
typedef const char *(*DerivedTextFunction)(const IndexDesc *desc, const RecordId *record);
extern DerivedTextFunction DerivedTextSource;

int IndexFindById(int id, IndexData *data, IndexKey *key);
// insert != 0: IndexInsert, else IndexDelete.
int IndexUpdateById(int id, const IndexData *data, const IndexKey *key, int insert);
// The keys' order in the index (second pass); -1 also when the id cannot be
// loaded.
int CompareKeysById(int id, const IndexKey *a, const IndexKey *b);
uint32_t IndexEntryCount(int id);
// The walk by id goes once per record: a key of a multi-valued index comes
// once for each of its records, with that record as its data, in the order
// of the member walk (IndexStep mode 1); in any other index that is once
// per entry, with the entry's data.  So a walk hands out IndexEntryCount
// pairs.
// The first entry's key in an engine-owned 128-byte buffer (its data, the
// first record, into data when given, 127 bytes and a 0 into copy when
// given); null on failure.
const uint8_t *FirstIndexKey(int id, IndexData *data, char *copy);
// The key after (key, data), as FirstIndexKey and NextIndexKey hand them
// out, in a second engine-owned buffer (the next record of the same key, or
// the next key's first); null on any failure and after the last entry.
// When (key, data) is no longer in the index (its caller deleted it), the
// walk goes on at the first pair after it: by key, then by record.  So a
// walk that deletes what it is handed, or any other pair, still hands out
// each pair left once.
// A null from either leaves its reason in LastIndexFileError: 15 after the
// last entry; else a walk that could not go on: 9 an id (or the companion
// of its lists) that cannot be loaded, 11 or 13 damage, 6 or 5 a page
// that could not be read or written back, 7 a file no longer open.
const uint8_t *NextIndexKey(int id, const IndexData *data, const uint8_t *key, IndexData *dataOut, char *copy);

// Adds (key, data): 1 for a null key, and when the insert gives 0, 14 or
// 17; 0 otherwise (the insert's code in LastIndexFileError) and when the id
// cannot be loaded (9).
int AddRecordKeyById(int id, const RecordId *key, const IndexData *data);
// 0 when the id cannot be loaded; 1 for a null record; else IndexRecordKey.
int IndexRecordKeyById(int id, const RecordId *record, const IndexKey *key, int add);
// Drops the index when it is temporary.
int DeleteTempIndex(int id);
// Moves the contents of a hit set to a new temporary index and leaves the
// id naming an empty index of the same definition.  The new id, or -1 (also
// for an index outside the hit-set file).
int DetachIndexContents(int id);
// A new temporary index in the hit-set file: keyed by RecordId (unique)
// when the format is none and derived is 0, else by derived text.  Its id,
// or -1 with LastIndexFileError (9 also for a text hit set when the
// description lacks its default sort table; nothing is defined then).  A
// read-only session's first hit set makes the session's own hit-set file
// (SessionHitSetFile, ndx/it_dbidx.h), whose codes it returns when that
// cannot be made.
int CreateKeyIndex(uint16_t format, int derived, uint16_t word);

// Adds (add != 0) or removes the record's key: the given key, or without
// one the derived text (flag 16) or the record's own 6 bytes.  A given key
// that is a null RecordId, or a null record pointer, does nothing (1).  In
// a unique user index a removal takes away only the record's own entry:
// another record's entry under the key is left (1).  1 or 0; a failing add
// leaves the insert's code in LastIndexFileError.
int IndexRecordKey(IndexDesc *desc, const RecordId *record, const IndexKey *key, int add);
// Derived-text indexes only (others 0): add or remove (key, data); a removal
// with a null RecordId in data removes every entry of the key.  1 or 0.
int UpdateDerivedKey(IndexDesc *desc, const IndexData *data, const IndexKey *key, int add);
// The record's key: its derived text cut to 127 bytes in a zeroed buffer
// (derived-text index), else its 6 bytes.
void DerivedKeyText(const IndexDesc *desc, const RecordId *record, IndexKey *out);
// The number, or 0 when it has the pattern of "no format".
uint16_t KeyFormatNumber(uint16_t format);

int FlushAllIndexFiles();
// Closes every index file; the hit sets go first when the hit-set file is
// open for writing (CloseIndexFiles).
int ShutdownIndexFiles();

#endif
