// Connecting to the server, searching, and writing the first hit's record or
// the hit list to the report file.
#ifndef ZAVLIN_SEARCH_H
#define ZAVLIN_SEARCH_H

#include <cstdio>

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

// Runs the search and returns the exit code (0, 1, 4, 5, 6 or 7).  Writes
// everything but the hit list's "exitcode:" line, which the caller adds.
int RunSearch(const SearchRequest &req, FILE *report);

#endif
