// A small Z39.50 server on YAZ's server library that serves broken records
// on purpose, for the reject paths of the hit list.
#ifndef ZX_TESTS_ZAVLIN_BADSERVER_H
#define ZX_TESTS_ZAVLIN_BADSERVER_H

#include <string>
#include <vector>

// Serves on tcp:127.0.0.1:port until stopped; log to logPath.  Database
// "Mixed": 6 hits, positions 1 and 6 good records, 2 a record of 5 bytes,
// 3 a record YAZ cannot decode, 4 a surrogate diagnostic, 5 a record whose
// 001 is blank.  Database "Diag": 1 hit whose record is a diagnostic.
// Database "Drop": 3 hits, and the server ends when asked for a record.
// Database "Stall": 3 hits, and the server never answers the fetch.
// Database "Slow": 3 hits, served as the first three of "Mixed" after a
// wait of 3 s in the fetch of the first.
// Database "Sutrs": 3 hits, each a SUTRS text instead of a MARC record.
// Database "Given": one hit for each record given by SetGivenRecords, each
// served as a USMARC record byte for byte; "Given<N>": one hit, the N-th
// given record (counting from 1).  Database "Fail<N>": the search fails
// with diagnostic 2 and the N-th text given by SetGivenDiagnostics as its
// additional information.  Database "Count<N>" (N decimal, perhaps
// negative): N hits, each position served the same sound record (001
// ZXB-C, 245 $a Szamolt).
void RunBadServer(int port, const std::string &logPath);

// The records and diagnostic texts of the databases above.  Set them before
// the server starts: its process takes them with it.
void SetGivenRecords(const std::vector<std::string> &records);
void SetGivenDiagnostics(const std::vector<std::string> &texts);

#endif
