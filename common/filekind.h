// File kinds, paths and the run's directories.  A file of the suite is named
// by a base name and a FileKind, which decides its extension (and, for the
// save kind, a subdirectory); the directory comes from the DirectoryTable,
// which ResolveDirectories fills once at start-up.
#ifndef ZX_COMMON_FILEKIND_H
#define ZX_COMMON_FILEKIND_H

#include <cstddef>
#include <cstdint>

// A FileKind with this bit set gets no extension.
constexpr uint16_t kFileKindNoExtension = 0x100;

constexpr uint16_t kFileKindRecord = 0;      // ".dbf"
constexpr uint16_t kFileKindIndex = 1;       // ".ndx"
constexpr uint16_t kFileKindIndexPos = 2;    // ".pos"
constexpr uint16_t kFileKindDescription = 3; // ".zxm"
constexpr uint16_t kFileKindSave = 4;        // ".tnf", in the "ment" subdirectory
constexpr uint16_t kFileKindPtt = 5;         // ".ptt"
constexpr uint16_t kFileKindHitSet = 6;      // ".tth"
constexpr uint16_t kFileKindTmp = 7;         // ".t$p"
constexpr uint16_t kFileKindProgram = 8;     // ".exe"
constexpr uint16_t kFileKindConfig = 9;      // ".cfg", instance suffix before it
constexpr uint16_t kFileKindModule = 10;     // ".wlm"
constexpr uint16_t kFileKindLog = 11;        // ".log"
constexpr uint16_t kFileKindPid = 12;        // ".pid", instance suffix before it
constexpr uint16_t kFileKindData = 13;       // ".dat"
constexpr uint16_t kFileKindCount = 14;      // kinds 14 and above are refused

// Entries of the DirectoryTable.
enum DirectoryEntry {
    kDirDescription = 0, // "zxm"
    kDirModule = 1,      // "wlm"
    kDirPrinter = 2,     // "printer"
    kDirProgram = 3,     // the program's own directory
    kDirLog = 4,         // "/var/log/zandrix" (+ instance suffix)
    kDirData = 5,        // "/var/lib/zandrix" (+ instance suffix)
    kDirCount = 6
};

// Six directory texts.  Each entry points to a buffer of its own (256
// bytes; 4096 for the program directory) or to a text that a caller set
// before ResolveDirectories; texts that a caller sets must live to the end
// of the process.
extern const char *DirectoryTable[kDirCount];

// Set by a program before the directories are resolved (null: unset).
extern const char *InstallRootSetting;
extern const char *SaveDirectorySetting;
// Directory of PID files built without a base directory (null: the fixed
// home "/home/zandrix/.zandrix").
extern const char *PidDirectorySetting;

// Joins base directory, subdirectory, name, instance suffix and extension
// into out (outSize bytes).  base may be null.  Returns out, or a null
// pointer (out emptied when outSize > 0) when the path does not fit, the
// kind is outside the table, or name is null.
char *BuildPath(char *out, std::size_t outSize, const char *name, uint16_t kind, const char *base);

// A name that contains '/' is copied unchanged; any other goes through
// BuildPath.  Same results.
char *ResolvePath(char *out, std::size_t outSize, const char *name, uint16_t kind, const char *base);

// Fills the DirectoryTable on its first call; later calls do nothing.
// Returns 0, or ENAMETOOLONG when a directory text did not fit its buffer
// (that directory is then left as it was; a candidate that does not fit is
// simply not used).
int ResolveDirectories();

// 1 when the name contains "..", is shorter than two characters or is not
// absolute; 0 for a null name and for an absolute name of two or more
// characters without "..".
int IsUnsafeName(const char *name);

#endif
