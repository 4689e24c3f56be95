// File kinds, path building and the directories of a run.
#include "common/filekind.h"

#include "common/options.h"
#include "zxcore/zxfile.h"
#include "zxcore/zxpath.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

// One row per FileKind, found by the kind with the no-extension bit cleared; the extension is also
// what EndsWith tests the name against.
struct KindRow {
    const char *extension;
    const char *subdirectory;
};

// Rows must stay in the order of the kFileKind numbers, since BuildPath indexes this table by that
// number; only the save row (4) names a subdirectory.
const KindRow kKinds[kFileKindCount] = {
    {".dbf", ""}, {".ndx", ""}, {".pos", ""}, {".zxm", ""}, {".tnf", "ment"},
    {".ptt", ""}, {".tth", ""}, {".t$p", ""}, {".exe", ""}, {".cfg", ""},
    {".wlm", ""}, {".log", ""}, {".pid", ""}, {".dat", ""},
};

const char kSharedDataDir[] = "/usr/share/zandrix";
const char kPidHome[] = "/home/zandrix/.zandrix";
const char kLogDir[] = "/var/log/zandrix";
const char kDataDir[] = "/var/lib/zandrix";

// Every directory text of a search is at most this long.
constexpr std::size_t kDirTextMax = 249;
constexpr std::size_t kDirBufferSize = 256;

// These buffers back the DirectoryTable entries; SearchDirectory writes candidate texts straight
// into them.
char DescriptionDirBuffer[kDirBufferSize];
char ModuleDirBuffer[kDirBufferSize];
char PrinterDirBuffer[kDirBufferSize];
char ProgramDirBuffer[kFilePathSize];
// The log and data buffers start with their fixed texts, so their table entries name a usable
// directory even before ResolveDirectories runs.
char LogDirBuffer[kDirBufferSize] = "/var/log/zandrix";
char DataDirBuffer[kDirBufferSize] = "/var/lib/zandrix";

// Set once the directories are resolved with a save directory given: the
// save kind then loses its subdirectory.
bool SaveKindWithoutSubdir = false;
// Counts calls; only the call that finds it 0 does any work.
int ResolveCalls = 0;

// Text builder that refuses to go past its buffer.
struct PathText {
    char *buf;
    std::size_t size;
    std::size_t len;
    bool ok;

    // A zero-sized buffer starts out failed, so nothing is ever written to it.
    PathText(char *b, std::size_t s) : buf(b), size(s), len(0), ok(s > 0)
    {
        if (ok)
            buf[0] = '\0';
    }
    void add(const char *text)
    {
        if (!ok)
            return;
        std::size_t n = std::strlen(text);
        // Room is needed for the text plus its terminator: with size 8 and len 3, "abcd" fits (4 <
        // 5) but "abcde" fails. After a failure every add is skipped and the buffer keeps its
        // earlier, terminated text.
        if (n >= size - len) {
            ok = false;
            return;
        }
        std::memcpy(buf + len, text, n + 1);
        len += n;
    }
    bool endsWithSlash() const { return len > 0 && buf[len - 1] == '/'; }
};

// True only when text is strictly longer than tail, so a name that is just ".dbf" still gets the
// extension added.
bool EndsWith(const char *text, const char *tail)
{
    std::size_t n = std::strlen(text);
    std::size_t t = std::strlen(tail);
    return n > t && std::strcmp(text + n - t, tail) == 0;
}

// base + "/" + sub + suffix into out; false when longer than the
// directory limit.
bool DirectoryCandidate(char *out, const char *base, const char *sub, const char *suffix)
{
    char tmp[kDirBufferSize];
    // The limit is one above kDirTextMax, so a text of up to 249 characters plus its terminator
    // fits.
    PathText t(tmp, kDirTextMax + 1);
    t.add(base);
    t.add("/");
    t.add(sub);
    t.add(suffix);
    if (!t.ok)
        return false;
    // out is written only on success and keeps its previous text when the candidate is too long.
    std::memcpy(out, tmp, t.len + 1);
    return true;
}

// Points the entry at the first existing directory among its candidates;
// the entry's own buffer keeps the last text tried.
void SearchDirectory(int entry, char *own, const char *sub, const char *const *bases, int nbases)
{
    const char *suffix = InstanceSuffix;
    for (int i = 0; i < nbases; ++i) {
        const char *base = bases[i];
        if (base == nullptr || base[0] == '\0')
            continue;
        // Pass 0 tries the suffixed candidate and pass 1 the plain one: base "/opt/zx", sub "zxm"
        // and suffix ".2" try "/opt/zx/zxm.2" and then "/opt/zx/zxm".
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0 && suffix[0] == '\0')
                continue;
            if (!DirectoryCandidate(own, base, sub, pass == 0 ? suffix : ""))
                continue;
            // When no candidate passes the check, the table entry keeps its old pointer.
            if (PathKindCheck(own, kPathKindDirectory) == 0) {
                DirectoryTable[entry] = own;
                return;
            }
        }
    }
}

} // namespace

const char *DirectoryTable[kDirCount] = {
    DescriptionDirBuffer, ModuleDirBuffer, PrinterDirBuffer, ProgramDirBuffer, LogDirBuffer, DataDirBuffer,
};
const char *InstallRootSetting = nullptr;
const char *SaveDirectorySetting = nullptr;
const char *PidDirectorySetting = nullptr;

char *BuildPath(char *out, std::size_t outSize, const char *name, uint16_t kind, const char *base)
{
    // Clearing the bit maps kind 0x104 to row 4, the save kind.
    const unsigned row = kind & ~kFileKindNoExtension;
    if (out == nullptr || outSize == 0)
        return nullptr;
    out[0] = '\0';
    if (name == nullptr || row >= kFileKindCount)
        return nullptr;

    const char *sub = kKinds[row].subdirectory;
    if (row == kFileKindSave && SaveKindWithoutSubdir)
        sub = "";
    PathText t(out, outSize);
    // Without a base, only the PID kind gets a directory; every other kind gives a path relative
    // to the working directory.
    if (base != nullptr)
        t.add(base);
    else if (row == kFileKindPid)
        t.add(PidDirectorySetting != nullptr ? PidDirectorySetting : kPidHome);

    // A drive prefix ("C:") does not count when deciding on the '/'.
    const char *tail = t.buf;
    // With the text "C:", tail is empty, so no '/' is put before the subdirectory and the result
    // is "C:ment".
    if (t.len >= 2 && t.buf[1] == ':')
        tail = t.buf + 2;
    if (tail[0] != '\0' && !t.endsWithSlash() && sub[0] != '\0')
        t.add("/");
    t.add(sub);

    const char *ext = "";
    // A name that already ends with the extension keeps it once: "data.dbf" of kind 0 stays
    // "data.dbf".
    if (!(kind & kFileKindNoExtension) && !EndsWith(name, kKinds[row].extension))
        ext = kKinds[row].extension;

    // PID paths put the suffix between name and extension: name "srv" and suffix ".2" give
    // "/home/zandrix/.zandrix/srv.2.pid".
    if (row == kFileKindPid) {
        t.add("/");
        t.add(name);
        t.add(InstanceSuffix);
        t.add(ext);
    } else {
        if (t.len > 0 && !t.endsWithSlash() && name[0] != '\0')
            t.add("/");
        t.add(name);
        // The suffix goes in only when an extension is added: "zx" with ".2" gives "zx.2.cfg",
        // while "zx.cfg" stays unchanged.
        if (row == kFileKindConfig && InstanceSuffix[0] != '\0' && ext[0] != '\0')
            t.add(InstanceSuffix);
        t.add(ext);
    }
    if (!t.ok) {
        out[0] = '\0';
        return nullptr;
    }
    return out;
}

char *ResolvePath(char *out, std::size_t outSize, const char *name, uint16_t kind, const char *base)
{
    if (name != nullptr && std::strchr(name, '/') != nullptr) {
        if (out == nullptr || outSize == 0)
            return nullptr;
        // A BoundedCopy result of outSize or more is taken as a name that did not fit.
        if (BoundedCopy(out, name, outSize) >= outSize) {
            out[0] = '\0';
            return nullptr;
        }
        return out;
    }
    return BuildPath(out, outSize, name, kind, base);
}

int ResolveDirectories()
{
    if (ResolveCalls++ != 0)
        return 0;
    int result = 0;

    // The program's own directory: the canonical invocation name without its
    // last component (a bare name gives the working directory).
    ProgramDirBuffer[0] = '\0';
    if (ProgramArguments.argc > 0 && ProgramArguments.argv != nullptr && ProgramArguments.argv[0] != nullptr &&
        CanonicalPath(ProgramArguments.argv[0], ProgramDirBuffer) == 0) {
        char *slash = std::strrchr(ProgramDirBuffer, '/');
        if (slash != nullptr)
            *slash = '\0';
    } else {
        ProgramDirBuffer[0] = '\0';
    }
    DirectoryTable[kDirProgram] = ProgramDirBuffer;

    // The install root: the program directory without a last "/exe" or
    // "/exe.200".
    char root[kDirBufferSize] = "";
    // A caller's install root replaces the program directory as the source of the root.
    const char *rootSource = InstallRootSetting != nullptr ? InstallRootSetting : ProgramDirBuffer;
    // A source longer than the limit leaves root empty, and SearchDirectory then skips that base.
    if (std::strlen(rootSource) <= kDirTextMax) {
        std::strcpy(root, rootSource);
        char *slash = std::strrchr(root, '/');
        // The match ignores case: "/opt/zx/EXE" gives the root "/opt/zx".
        if (slash != nullptr && (strcasecmp(slash, "/exe") == 0 || strcasecmp(slash, "/exe.200") == 0))
            *slash = '\0';
    }

    // The first base is the entry's current text, which a caller may have set; a later base wins
    // only when that one does not exist.
    const char *descBases[] = {DirectoryTable[kDirDescription], root, kSharedDataDir};
    SearchDirectory(kDirDescription, DescriptionDirBuffer, "zxm", descBases, 3);
    const char *moduleBases[] = {DirectoryTable[kDirModule], root, kSharedDataDir};
    SearchDirectory(kDirModule, ModuleDirBuffer, "wlm", moduleBases, 3);
    const char *printerBases[] = {root, kSharedDataDir};
    SearchDirectory(kDirPrinter, PrinterDirBuffer, "printer", printerBases, 2);

    // The data directory, with the instance suffix unless it carries it.
    if (DirectoryTable[kDirData] == nullptr || DirectoryTable[kDirData][0] == '\0') {
        std::strcpy(DataDirBuffer, kDataDir);
        DirectoryTable[kDirData] = DataDirBuffer;
    }
    if (InstanceSuffix[0] != '\0') {
        const char *data = DirectoryTable[kDirData];
        const char *dot = std::strrchr(data, '.');
        // Only the part from the last '.' is compared: "/var/lib/zandrix.2" with suffix ".2" is
        // kept as it is.
        if (dot == nullptr || std::strcmp(dot, InstanceSuffix) != 0) {
            char tmp[kDirBufferSize];
            PathText t(tmp, sizeof tmp);
            t.add(data);
            t.add(InstanceSuffix);
            if (t.ok) {
                std::memcpy(DataDirBuffer, tmp, t.len + 1);
                DirectoryTable[kDirData] = DataDirBuffer;
            } else {
                result = ENAMETOOLONG;
            }
        }
    }

    // A save directory given by the caller drops the "ment" subdirectory; otherwise the data
    // directory becomes the save directory.
    if (SaveDirectorySetting != nullptr)
        SaveKindWithoutSubdir = true;
    else
        SaveDirectorySetting = DirectoryTable[kDirData];

    if (InstanceSuffix[0] != '\0') {
        PathText t(LogDirBuffer, sizeof LogDirBuffer);
        t.add(kLogDir);
        t.add(InstanceSuffix);
        DirectoryTable[kDirLog] = LogDirBuffer;
    }
    return result;
}

int IsUnsafeName(const char *name)
{
    if (name == nullptr)
        return 0;
    // "/" alone counts as unsafe because it has only one character.
    if (std::strstr(name, "..") != nullptr || std::strlen(name) < 2 || name[0] != '/')
        return 1;
    return 0;
}
