// Opening and closing a database in one call each.  The caller fills a
// DatabaseOpenRequest with the steps it wants and its callbacks; the open
// runs the steps in a fixed order and stops at the first failure, keeping
// the steps done in the request; the close undoes exactly those steps, in
// reverse order, and goes on after failures.
#ifndef ZX_DB_DBOPEN_H
#define ZX_DB_DBOPEN_H

#include <cstdint>

// Step bits of a request (and of its done word).
enum DatabaseOpenFlags : uint32_t {
    kDbDescription = 0x1,   // load the database description
    kDbDataFiles = 0x2,     // set up the data-file set
    kDbIndexes = 0x4,       // open the index files (callback)
    kDbCustom = 0x8,        // the tool's own open and close (callbacks)
    kDbExtra = 0x10,        // an extra step of the tool (callback)
    kDbInfoRecord = 0x20,   // read the information record
    kDbRequireClosed = 0x40, // the database was closed properly, needs no repair
    kDbStampStrict = 0x80,  // strict stamp check
    kDbStampRenew = 0x100,  // stamp check with re-stamping, store the new stamp
    kDbNewStamp = 0x200,    // a new stamp for this opening, written into data file 5
    kDbReadOnly = 0x400,    // open read-only
    kDbMarkOpen = 0x800,    // mark the database open in the information record
    kDbCloseStamps = 0x1000, // check and re-stamp the data files when closing
    kDbRequireFormat = 0x2000, // information-record format 3
    kDbHalfOpen = 0x4000,   // done word: the tool's open done, its after-open not
    kDbAttempted = 0x8000   // done word: an open was attempted
};

typedef uint16_t (*DbStepCallback)();
typedef uint16_t (*DbStampCallback)(uint16_t mode);
typedef void *(*DbAllocateHook)(uint16_t size);
typedef void (*DbReleaseHook)(void *buffer);

// Owned by the caller.  A callback left null counts as a step that
// succeeds; with allocate or release null the record engine keeps its hooks.
struct DatabaseOpenRequest {
    uint32_t flags; // in: steps requested; out: steps done
    uint32_t error; // ExecErr of the failing open step, or the close's first error
    uint32_t stage; // flag bit of the failing open step, 0 after a good open
    uint32_t state; // set by the close: bits of the close steps that failed
    char name[10];  // description name, terminated
    DbStepCallback openCustom;          // step 0x8
    DbStepCallback afterOpen;           // last step of the open with 0x8
    DbStepCallback closeCustom;         // undoes 0x8
    DbStepCallback closeCustomHalfOpen; // undoes 0x8 while 0x4000 is set
    DbStepCallback openIndexes;         // step 0x4
    DbStepCallback closeIndexes;        // undoes 0x4
    DbStepCallback flushIndexes;        // before the information record is marked closed
    DbStepCallback openExtra;           // step 0x10
    DbStampCallback checkIndexStamps;   // after the data files' stamps, same mode
    DbAllocateHook allocate;            // record engine allocation hook
    DbReleaseHook release;              // record engine release hook
};

// 0 report every open and close, 1 (initially) only failures, 2 nothing.
extern uint32_t ReportVerbosity;

// Result of a request whose steps lack their precondition (0x40, 0x2000 or
// a stamp step without 0x20, 0x20 without 0x2); nothing is touched.
constexpr uint32_t kDbBadRequest = 132;

// 0, or the error (also kept in the request).
uint32_t OpenDatabase(DatabaseOpenRequest *request);
// The first error of the close, 0 when none.  When a data file's close
// fails the file stays open and step 0x2 stays in the flags, so that
// closing with the request again retries it.
uint32_t CloseDatabase(DatabaseOpenRequest *request);

// With report lines on standard output and in the log as ReportVerbosity
// asks.  0 for no request or no step; else the request's error.
uint32_t OpenDatabaseReported(DatabaseOpenRequest *request);
uint32_t CloseDatabaseReported(DatabaseOpenRequest *request);

#endif
