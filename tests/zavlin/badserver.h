// A small Z39.50 server on YAZ's server library that serves broken records
// on purpose, for the reject paths of the hit list.
#ifndef ZX_TESTS_ZAVLIN_BADSERVER_H
#define ZX_TESTS_ZAVLIN_BADSERVER_H

#include <string>

// Serves on tcp:127.0.0.1:port until stopped; log to logPath.  Database
// "Mixed": 6 hits, positions 1 and 6 good records, 2 a record of 5 bytes,
// 3 a record YAZ cannot decode, 4 a surrogate diagnostic, 5 a record whose
// 001 is blank.  Database "Diag": 1 hit whose record is a diagnostic.
// Database "Drop": 3 hits, and the server ends when asked for a record.
// Database "Stall": 3 hits, and the server never answers the fetch.
// Database "Sutrs": 3 hits, each a SUTRS text instead of a MARC record.
void RunBadServer(int port, const std::string &logPath);

#endif
