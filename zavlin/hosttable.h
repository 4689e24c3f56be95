// The catalogue servers Zavlin can be pointed at by entry number.  The record
// code set, the query treatment and whether an entry logs in are the
// program's own; the addresses, the domain that marks a typed address as
// entry 10's, and entry 1's user name and password are installation settings
// read from the host-table file at start.
#ifndef ZAVLIN_HOSTTABLE_H
#define ZAVLIN_HOSTTABLE_H

enum QueryTreatment {
    QueryAsTyped = 0,
    QueryStripArticles,
    QueryToAscii,
    QueryToUtf8
};

const int HostCount = 15;
const int HostAddressSize = 256;
const int HostLoginSize = 128;

struct HostEntry {
    char address[HostAddressSize]; // host:port/database, "" when not configured
    int recordCodeSet;             // 0 none, 2 ISO-8859-2, 3 CP852, 4 UTF-8, 5 ANSEL
    QueryTreatment treatment;
    bool login;                    // sends user and password at connect
    char user[HostLoginSize];
    char password[HostLoginSize];  // never printed
};

extern HostEntry HostTable[HostCount];
extern char Entry10Domain[HostAddressSize];

// Environment variable naming the host-table file, and the file used when
// it is not set.
extern const char *const HostSettingsEnv;
extern const char *const HostSettingsDefault;

// Path of the host-table file: $ZAVLIN_HOSTS, else the default under /etc.
const char *HostSettingsPath();

// Fills the settings columns from the file.  Resets them first, so a missing
// or unreadable file, or one that is not a regular file (a FIFO, a device:
// it is opened without waiting), leaves every address empty.  A line longer
// than 4096 bytes sets nothing.  Returns true when the file was read.
bool LoadHostSettings(const char *path);

#endif
