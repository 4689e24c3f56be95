// Index sets: one per open index file, numbered like the file's registry
// entry, each holding the file's catalogue descriptor.  Sets are found by
// number or, with set number -1, by index id through the id maps.
//
// Usage
// -----
//   int16_t set;
//   OpenIndexSet(path, "title", 0 /*create*/, -1, &set);   // or mode 1: open
//   IndexSet *s; FindIndexSet(set, 0, &s);   // s->catalogue is the catalogue
//   ... define descriptors with setNumber = set, register their ids
//   (RegisterIndexId, ndx/it_dat.h), use the page cache ...
//   CloseIndexSet(set);          // one set: its cached pages written, dropped
//   CloseAllIndexSets();         // everything, cache freed, id maps emptied
// OpenIndexSet sets up the page cache when none exists.  Sets live in stable
// storage: an IndexSet pointer stays valid until its set is closed.
#ifndef ZX_NDX_IT_SET_H
#define ZX_NDX_IT_SET_H

#include <cstdint>

#include "ndx/index.h"

// The set of a set number, or (set -1) of the index id's class map.  0 with
// the set when it is in use and its catalogue descriptor loaded; else 9 and
// a null set (a failed set number is reported by the self-check).
int FindIndexSet(int set, int id, IndexSet **out);

// The registry entry of the file that holds the set (found as in
// FindIndexSet), with its header loaded; null when none.
IndexFileRec *IndexFileRecOfSet(int set, int id);

// Whether the set's file is open for reading only: every change of an
// index in it is refused (35) before anything changes.  False for a set
// not in use.  One look-up, no call into the file layer: the insert and
// delete ask it on every call.
bool IndexSetReadOnly(int set);

// Number of set entries (free ones included) and one entry (null outside).
int IndexSetCount();
IndexSet *IndexSetAt(int set);

// Registers an index file and fills its set.  Empty path: 0, nothing done.
// A path that a set already holds (canonical comparison) gives that set.
// mode 1 opens the file (catalogue descriptor from its header, its id raised
// past the ids of earlier sets, registered in the id maps); any other mode
// creates it with the title and defines its catalogue (id 1024 + set,
// dirty).  companion: set number of the companion or -1.  0, 1, or the code
// of the open or create (the set is -1 then).
int OpenIndexSet(const char *path, const char *title, int mode, int companion, int16_t *set);

// Creates an index file without a name (FileCreateUnnamed in the folder,
// with its flags; it goes when it is closed) with the title, and fills its
// set as a created one.  0, 1, or the create's code (2 cannot be made, 5
// cannot be written).
int OpenUnnamedIndexSet(const char *folder, uint32_t fileFlags, const char *title, int16_t *set);

// The two steps of OpenIndexSet after the file is registered, for callers
// that open or create the file themselves.  FillIndexSet gives the set of an
// open registry entry (slot) its number: mode 1 takes the catalogue
// descriptor that IndexFileOpen read (id raised past the catalogue ids of
// earlier sets, set number filled in, loaded, registered in the id maps);
// any other mode leaves the catalogue id -1, loaded, to be defined.  0, 1,
// 7 (no such entry, or its set is in use) or 9.
int FillIndexSet(int slot, int mode, const IndexDesc *opened, int companion, int16_t *set);
// Defines the catalogue of a created set: id 1024 + set, key 0x0302, data
// 0x0A28, unique, plain byte order, dirty, registered in the id maps.
int DefineSetCatalogue(int set);

// Closes one set: its dirty cache slots written, all its slots dropped, the
// file closed, its catalogue id forgotten, the set freed.  0, 7/9 when no
// such set, or the first failure (the set is closed nonetheless).
int CloseIndexSet(int set);

// Writes back every dirty cache slot (in provisional mode too), closes every
// set's file, frees the page cache and the set array, and empties the id
// maps.  0 or the first failure; a failure does not stop the others.
int CloseAllIndexSets();

#endif
