// Connecting to the server, searching, and writing the first hit's record or
// the hit list to the report file.
#ifndef ZAVLIN_SEARCH_H
#define ZAVLIN_SEARCH_H

#include <cstdio>
#include <pthread.h>
#include <string>
#include <yaz/zoom.h>

struct SearchRequest {
    const char *address;   // host[:port][/database] as selected
    const char *proxy;     // "" for none
    const char *user;      // null: no login
    const char *password;
    const char *pqf;
    unsigned limit;        // 1..100
    int codeSet;           // record code set of the entry
    char recordMode;       // 'R', 'r' or 0 for the hit list
    bool trace;
};

// Makes the connection and connects (synchronously).  The connection holds
// the error of a failed connect; SearchOnConnection reports it.  The line
// of a host name that does not resolve goes to standard error, or into
// *heldLine when that is given.
ZOOM_connection ConnectToServer(const SearchRequest &req, std::string *heldLine = nullptr);

// Searches on a connection from ConnectToServer, which it destroys, and
// returns the exit code (0, 1, 4, 5, 6 or 7).  Writes everything but the
// hit list's "exitcode:" line, which the caller adds.  The search runs on
// a stack sized from the PQF's nesting (stackroom.h); a PQF whose
// operators nest deeper than YAZ can encode fails as YAZ fails it
// ("xError: Encoding failed/10002 ", exit code 4) without being parsed,
// and a search for which no stack of the size can be had fails with
// "xError: No stack of <n> KiB for the search" (exit code 4).
int SearchOnConnection(const SearchRequest &req, ZOOM_connection c, FILE *report);

// A connection being made on a thread of its own, while the run waits for
// something else (the CCL step's answer).  It prints nothing while it is
// made: what it would print is held until it is taken.
struct PendingConnection {
    SearchRequest req;
    ZOOM_connection connection = nullptr;
    std::string heldLine;
    bool nameNotFound = false; // the resolver's answer, not a lack of descriptors
    pthread_t thread;
    bool started = false;
};

// Starts ConnectToServer on a thread (req is copied; its pqf is not used).
// False when no thread can be had: the caller connects later itself.
bool StartConnecting(PendingConnection *pending, const SearchRequest &req);

// Waits for the thread and hands out its connection, after the line it
// held back.  A connect that failed is given up without a line, and null
// is returned: it may have failed for what it lacked beside the work the
// run did meanwhile (a descriptor for YAZ's resolver, a thread), so the
// caller connects once more itself, as without the thread.  Not so when
// the resolver answered that the name is unknown (or gave up waiting for
// its server): a second try would wait as long for the same answer.
ZOOM_connection TakeConnection(PendingConnection *pending);

// ConnectToServer and SearchOnConnection in one.
int RunSearch(const SearchRequest &req, FILE *report);

#endif
