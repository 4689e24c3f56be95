// The index files of the open database (the description's list, each with
// its ".pos" companion) and its hit-set file (".tth").
//
// Usage
// -----
//   // CurrentDbDesc loaded, DirectoryTable[kDirData] the data directory
//   if (OpenExistingIndexes() == 0 && OpenHitSetFile() == 0) ...   // or
//   CreateDatabaseIndexes(1);        // every file created, keys defined
//   ...
//   FlushAllIndexFiles(); ShutdownIndexFiles();     (ndx/it_entry.h)
// Results are IndexReturnCode values, or 4 from the open for a key
// definition that conflicts with a filled index.
#ifndef ZX_NDX_IT_DBIDX_H
#define ZX_NDX_IT_DBIDX_H

// Mode 1 opens every index file and checks each key definition against the
// stored index (an undefined one is defined, an empty one redefined in
// place); mode 0 creates every file and defines the keys.  0 or
// LastIndexFileError.  A failure part-way leaves none of the files this
// call opened open, locked or registered (with a hit-set file open, every
// index file is closed); files open before the call stay.  In a read-only
// session (RecordAccessMode 0) mode 1
// stores nothing: the stored definitions hold, a key that is not stored
// stays undefined (its calls give 9), and a definition that differs is
// neither applied nor reported; mode 0 gives 2 and creates nothing.
int OpenDatabaseIndexes(int mode);
int OpenExistingIndexes();
// Deletes the hit-set file first when deleteHitSets is set.  When another
// process holds any of the files (an index file, its companion, or the
// hit-set file to be deleted) open for writing, or one cannot be probed,
// nothing is deleted or created and the result is 2 (FileLastError says
// why).  A read-only session gets 2 and nothing is touched.
int CreateDatabaseIndexes(int deleteHitSets);

// Opens the hit-set file and keeps it when it lists hit sets that all
// check out; otherwise (or when it is missing or of length 0) it is made
// anew, empty.  A file that exists but cannot be opened (held by another
// process, unreadable, no descriptor or memory left) is left as it is and
// its code returned; so is one that another process opens for writing
// before it is made anew.  Sets HitSetFileSet (-1 on failure).
// A read-only session never deletes, makes, writes or locks the hit-set
// file: it opens it for reading when it lists hit sets that all check out
// (their ids can then be read), and leaves whatever else is at the name
// (nothing, an empty or damaged file, a file it may not read, a FIFO, a
// link, a directory) as it is.  Its own hit sets go to a file of its own,
// which is made only when the session makes its first hit set
// (SessionHitSetFile); until then HitSetFileSet is -1 and the session
// opens, reads, finds and walks without it.  0 (1 memory).
int OpenHitSetFile();

// The set new hit sets go to (CreateKeyIndex): HitSetFileSet.  In a
// read-only session whose OpenHitSetFile left it to the first hit set, the
// session's own hit-set file is made now: a file without a name
// (FileCreateUnnamed: O_TMPFILE, else in memory; a name removed before
// anything is written only where the system has neither, and never in the
// database's folder) in $TMPDIR when it names a folder, and in /tmp when
// it cannot be made or its header cannot be written there.  -1 with
// LastIndexFileError when there is no hit-set file (9) or it cannot be
// made (2 cannot be made, 5 cannot be written, 1 memory); a later call
// tries again.
int SessionHitSetFile();

#endif
