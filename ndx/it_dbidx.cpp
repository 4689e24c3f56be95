// Opening, creating and reconciling the index files of a database, and the
// hit-set file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filekind.h"
#include "db/access.h"
#include "ndx/it_add.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "zxcore/zxfile.h"

namespace {

constexpr uint16_t kRecordIdType = 0x0A06;
constexpr uint16_t kListDataType = 0x0A08;
constexpr int kFilledIndexConflict = 4;

const char kIndexTitle[] = "Zandrix indexfile";
const char kHitSetTitle[] = "Zandrix találati halmaz";

bool SizesFit(uint16_t keyType, uint16_t dataType, uint8_t flags)
{
    IndexDesc d;
    d.keyType = keyType;
    d.dataType = dataType;
    const int k = IndexTypeSize(keyType);
    const int limit = (flags & kIndexRecordSuffix) ? kMaxKeyBytes - kRecordSuffixBytes : kMaxKeyBytes;
    return k <= limit && IndexDescSizesSane(&d) && IndexFixedEntrySize(&d) <= kMaxEntryBytes;
}

// Brings a defined index in line with its key definition.
int Reconcile(int id, const KeyDefinition &def)
{
    IndexDesc d;
    int rc = LoadIndexDesc(id, &d);
    if (rc != 0)
        return rc;
    const bool list = (d.flags & kIndexMultiValued) != 0;
    const uint16_t expectedData = list ? kListDataType : kRecordIdType;
    const uint8_t expectedFlags = static_cast<uint8_t>(def.flags | (list ? kIndexUnique : 0));
    bool changed = false;
    if (d.flags != expectedFlags && !(def.flags & kIndexUnique) &&
        d.flags == static_cast<uint8_t>(def.flags | kIndexUnique)) {
        d.flags = def.flags;
        changed = true;
    }
    if (d.keyType == def.keyType && d.dataType == expectedData && d.sortTable == def.sortTable)
        return changed ? SaveIndexDesc(&d) : 0;
    if (d.entryCount == 0) {
        const bool listDef = (def.flags & kIndexMultiValued) != 0;
        const uint16_t data = listDef ? kListDataType : kRecordIdType;
        const uint8_t flags = static_cast<uint8_t>(d.flags | (listDef ? kIndexUnique : 0));
        if (!SizesFit(def.keyType, data, flags))
            return kIndexKeyTooLong;
        d.keyType = def.keyType;
        d.sortTable = def.sortTable;
        d.dataType = data;
        d.flags = flags;
        d.fixedEntrySize = static_cast<uint32_t>(IndexFixedEntrySize(&d));
        return SaveIndexDesc(&d);
    }
    if (d.sortTable == def.sortTable)
        return kFilledIndexConflict;
    return 0;
}

int Define(int set, int id, const KeyDefinition &def)
{
    return DefineKey(set, id, def.keyType, kRecordIdType, def.sortTable, 0, def.flags, 0) < 0
               ? LastIndexFileError
               : 0;
}

// A database opened read-only: its files are opened for reading only, and
// its session changes none of them.
bool ReadOnlySession() { return RecordAccessMode == 0; }

// Whether the folder is the database's data folder (the same directory,
// by device and inode).
bool IsDataFolder(const char *folder)
{
    const char *data = DirectoryTable[kDirData];
    struct stat a, b;
    return data != nullptr && stat(folder, &a) == 0 && stat(data, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The hit-set file of a read-only session: a new file of its own that has
// no name at any moment (FileCreateUnnamed), in the temporary folder
// ($TMPDIR when it names one, else /tmp), or in memory where that folder's
// file system has no O_TMPFILE.  It lives only as long as the session
// holds it, and a session that is killed at any point leaves nothing
// behind.  Where the file cannot be made or its header written in $TMPDIR
// (no room, no access, a read-only file system), /tmp is tried.  On a
// system that has neither O_TMPFILE nor memfd_create the file has a name
// for a moment: never in the database's folder, which a read-only session
// does not change.  The set number, or -1 with LastIndexFileError (the
// last try's code: 2 cannot be made, 5 cannot be written, 1 memory).
int OpenOwnHitSetFile()
{
    const char *env = std::getenv("TMPDIR");
    const char *const bases[] = {env != nullptr && env[0] == '/' && std::strcmp(env, "/tmp") != 0 ? env : nullptr,
                                 "/tmp"};
    int code = kIndexCannotOpen;
    for (const char *base : bases) {
        if (base == nullptr)
            continue;
        int16_t set = -1;
        code = OpenUnnamedIndexSet(base, IsDataFolder(base) ? kUnnamedNeverNamed : 0, kHitSetTitle, &set);
        if (code == 0 && set >= 0) {
            LastIndexFileError = 0;
            return set;
        }
        if (code == kIndexNoMemory)
            break;
    }
    LastIndexFileError = code != 0 ? code : kIndexCannotOpen;
    return -1;
}

// The hit sets of a read-only session.  The database's hit-set file is
// opened for reading when it lists hit sets that all check out (the hit
// sets a writer left there can be read); in any other case (missing,
// empty, unreadable, damaged, not a regular file) the name is left alone.
// The session's own hit sets go to a file of its own, made when the first
// of them is: opening, reading, finding and walking need none.
int OpenReaderHitSets(const char *path)
{
    struct stat sb;
    if (stat(path, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0) {
        const int set = OpenIndexFile(path, nullptr, 1, 0);
        if (set >= 0) {
            int checked = 0;
            if (CheckSetKeys(set, &checked) != 0 || checked == 0) {
                const int rc = CloseLastIndexSet(set);
                if (rc != 0)
                    return LastIndexFileError = rc;
            }
        } else if (LastIndexFileError == kIndexNoMemory) {
            return kIndexNoMemory;
        }
    }
    HitSetFileDeferred = true;
    return LastIndexFileError = 0;
}

// The error exit of an open that failed part-way: with a hit-set file open
// every index file is closed; otherwise the files this open opened (the
// sets that were not in use before it) are, so that none of them stays
// open, locked or registered.
int ErrorExit(const std::vector<bool> &before)
{
    const int code = LastIndexFileError;
    if (HitSetFileSet >= 0 && IndexSetAt(HitSetFileSet) != nullptr)
        CloseIndexFiles(HitSetFileSet);
    else
        CloseIndexSetsOpenedSince(before);
    LastIndexFileError = code;
    return code;
}

} // namespace

int OpenDatabaseIndexes(int mode)
{
    LoadIndexDefaultSortTable();
    LastIndexFileError = 0;
    const unsigned files = CurrentDbDesc.IndexFileCount();
    if (!CurrentDbDesc || files == 0)
        return 0;
    const std::vector<bool> before = IndexSetsInUse();
    // A read-only session creates no index file.
    if (mode != 1 && ReadOnlySession()) {
        LastIndexFileError = kIndexCannotOpen;
        return ErrorExit(before);
    }
    const unsigned base = CurrentDbDesc.IndexFileBase();
    const unsigned keys = CurrentDbDesc.KeyDefCount();
    const unsigned firstId = CurrentDbDesc.FirstKeyDefId();
    for (unsigned i = 0; i < files; ++i) {
        const char *name = CurrentDbDesc.IndexFileName(i).TextPtr();
        if (name == nullptr || name[0] == 0)
            continue;
        char path[kFilePathSize];
        if (BuildPath(path, sizeof path, name, kFileKindIndex, DirectoryTable[kDirData]) == nullptr) {
            LastIndexFileError = kIndexCannotOpen;
            return ErrorExit(before);
        }
        const int set = OpenIndexFile(path, kIndexTitle, mode, 1);
        if (set < 0)
            return ErrorExit(before);
        for (unsigned k = 0; k < keys; ++k) {
            KeyDefinition def;
            if (!ReadKeyDefinition(k, &def) || static_cast<unsigned>(def.file - base) != i)
                continue;
            const int id = static_cast<int>(firstId + k);
            // A read-only session stores nothing: it works with the stored
            // definitions, and a key that is not stored stays undefined.
            int rc;
            if (mode != 1) {
                rc = Define(set, id, def);
            } else if (CheckKey(set, id) < 0) {
                if (LastIndexFileError != kIndexBadId)
                    rc = LastIndexFileError;
                else
                    rc = ReadOnlySession() ? 0 : Define(set, id, def);
            } else {
                rc = ReadOnlySession() ? 0 : Reconcile(id, def);
            }
            LastIndexFileError = rc;
            if (rc != 0)
                return ErrorExit(before);
        }
    }
    return 0;
}

int OpenExistingIndexes() { return OpenDatabaseIndexes(1); }

// The files a create of the database's indexes replaces: every index file
// with its companion, and the hit-set file when it is deleted.  0 when none
// of them is held by a process that writes it, and the handles the create
// needs are there; otherwise 2, before any of them is touched (FileLastError
// says why).  The create makes each companion and then its index file, and
// keeps them all open; replacing a file that exists holds the probe's
// handle beside the new one's for a moment.
static int ProbeDatabaseIndexFiles(const char *hitSetPath)
{
    int made = 0;
    int handles = 1;
    const auto make = [&](const char *path) {
        struct stat sb;
        const int peak = made + (lstat(path, &sb) == 0 ? 2 : 1);
        if (peak > handles)
            handles = peak;
        ++made;
    };
    const auto held = [](const char *path) {
        const uint32_t code = FileReplaceable(path);
        if (code == 0)
            return false;
        FileLastError = code;
        return true;
    };
    if (hitSetPath != nullptr && held(hitSetPath))
        return kIndexCannotOpen;
    const unsigned files = CurrentDbDesc ? CurrentDbDesc.IndexFileCount() : 0;
    for (unsigned i = 0; i < files; ++i) {
        const char *name = CurrentDbDesc.IndexFileName(i).TextPtr();
        if (name == nullptr || name[0] == 0)
            continue;
        char path[kFilePathSize];
        char pos[kIndexPathSize];
        if (BuildPath(path, sizeof path, name, kFileKindIndex, DirectoryTable[kDirData]) == nullptr)
            continue; // the create reports it
        const bool hasPos = CompanionPath(path, pos, sizeof pos);
        if (held(path) || (hasPos && held(pos)))
            return kIndexCannotOpen;
        if (hasPos)
            make(pos);
        make(path);
    }
    return FileHandlesAvailable(handles) ? 0 : kIndexCannotOpen;
}

int CreateDatabaseIndexes(int deleteHitSets)
{
    char hitSet[kFilePathSize];
    const char *name = CurrentDbDesc.HitSetName().TextPtr();
    const bool hasHitSet = deleteHitSets && name != nullptr &&
                           BuildPath(hitSet, sizeof hitSet, name, kFileKindHitSet, DirectoryTable[kDirData]);
    // A rebuild run while another process works on the database would
    // take the files from under it: nothing is deleted when any is held.
    if (ReadOnlySession())
        return LastIndexFileError = kIndexCannotOpen;
    const int rc = ProbeDatabaseIndexFiles(hasHitSet ? hitSet : nullptr);
    if (rc != 0)
        return LastIndexFileError = rc;
    // A removal that fails otherwise (nothing there) is of no harm: the
    // hit-set file is made anew at its next open anyway.
    if (hasHitSet && !FileDeleteUnheld(hitSet) && FileLastError == kFileErrLockRefused)
        return LastIndexFileError = kIndexCannotOpen;
    return OpenDatabaseIndexes(0);
}

int SessionHitSetFile()
{
    if (HitSetFileSet < 0 && HitSetFileDeferred && ReadOnlySession()) {
        HitSetFileSet = OpenOwnHitSetFile();
        if (HitSetFileSet >= 0)
            HitSetFileDeferred = false;
    } else if (HitSetFileSet < 0) {
        LastIndexFileError = kIndexBadId;
    }
    return HitSetFileSet;
}

int OpenHitSetFile()
{
    HitSetFileSet = -1;
    HitSetFileDeferred = false;
    char path[kFilePathSize];
    const char *name = CurrentDbDesc.HitSetName().TextPtr();
    if (name == nullptr || name[0] == 0 ||
        BuildPath(path, sizeof path, name, kFileKindHitSet, DirectoryTable[kDirData]) == nullptr)
        return LastIndexFileError = kIndexCannotOpen;
    if (ReadOnlySession())
        return OpenReaderHitSets(path);
    // The size and kind come from the name, not from an open: a file that
    // is there but cannot be opened (no descriptor left, no access, held by
    // another process) must not pass for an empty one and be made anew.
    // A dangling link counts as missing (the create replaces the link).
    struct stat sb;
    if (stat(path, &sb) != 0) {
        const int err = errno;
        if (err != ENOENT && !(lstat(path, &sb) == 0 && S_ISLNK(sb.st_mode))) {
            FileLastError = static_cast<uint32_t>(err);
            return LastIndexFileError = kIndexCannotOpen;
        }
    } else if (S_ISDIR(sb.st_mode)) {
        return LastIndexFileError = kIndexCannotOpen;
    } else if (S_ISREG(sb.st_mode) && sb.st_size > 0) {
        const int set = OpenIndexFile(path, nullptr, 1, 0);
        if (set < 0) {
            // A file that cannot be opened stays as it is, and so does one
            // whose open ran out of memory; one that opens but whose header
            // is unusable (a tool killed before writing it) is made anew.
            const int code = LastIndexFileError;
            if (code == kIndexNoMemory)
                return code;
            const FileHandle h = FileOpen(path, 0x100 | kOpenReadWrite);
            if (h < 1)
                return LastIndexFileError = code;
            FileClose(h);
        } else {
            int checked = 0;
            if (CheckSetKeys(set, &checked) == 0 && checked > 0) {
                HitSetFileSet = set;
                return LastIndexFileError = 0;
            }
            const int rc = CloseLastIndexSet(set);
            if (rc != 0)
                return LastIndexFileError = rc;
        }
    }
    // Missing, empty, without hit sets that check out, or a FIFO or device
    // in its place: made anew.  The create replaces the old file only
    // while it holds its lock, so a process that opened it for writing
    // since it was closed here keeps it, and the open fails.
    HitSetFileSet = OpenIndexFile(path, kHitSetTitle, 0, 0);
    return HitSetFileSet < 0 ? LastIndexFileError : (LastIndexFileError = 0);
}
