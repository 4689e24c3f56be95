// Paths by file kind and the run's directories, resolved from program
// directories laid out like an installation.
#include "common/filekind.h"

#include "common/options.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Suffix {
    std::string old = InstanceSuffix;
    // This copies into the global InstanceSuffix, and the destructor copies the saved text back,
    // so each test leaves the suffix as it found it.
    explicit Suffix(const char *s) { std::strcpy(InstanceSuffix, s); }
    ~Suffix() { std::strcpy(InstanceSuffix, old.c_str()); }
};

std::string Build(const char *name, uint16_t kind, const char *base, std::size_t size = 4096)
{
    // The buffer is prefilled with 'z' so that a refusal which does not empty the output shows up.
    // On success BuildPath returns the buffer it was given.
    std::vector<char> out(size + 1, 'z');
    char *r = BuildPath(out.data(), size, name, kind, base);
    if (r == nullptr)
        return out[0] == '\0' ? "<refused>" : "<refused, not emptied>";
    EXPECT_EQ(r, out.data());
    return out.data();
}

std::string Real(const std::string &path)
{
    // The temporary directory's path is canonicalized so that the expected strings hold no
    // symbolic links or ".." parts.
    char buf[PATH_MAX];
    EXPECT_NE(realpath(path.c_str(), buf), nullptr) << path;
    return buf;
}

void MakeDirs(const std::string &root, const std::vector<std::string> &dirs)
{
    // Each prefix is created in turn, as with mkdir -p. For "opt/z/exe" that is root/opt, then
    // root/opt/z, then root/opt/z/exe. mkdir errors are ignored, so directories that already exist
    // are fine.
    for (const std::string &d : dirs) {
        std::string path = root;
        std::size_t start = 0;
        while (start <= d.size()) {
            std::size_t slash = d.find('/', start);
            path = root + "/" + d.substr(0, slash);
            mkdir(path.c_str(), 0755);
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
}

// What ResolveDirectories leaves behind in a fresh process (the table is
// filled once per process, so each layout runs in a child of its own).
struct Resolved {
    std::vector<std::string> entries; // DirectoryTable 0..5
    std::string saveDir;              // SaveDirectorySetting
    std::string savePath;             // BuildPath of kind 4, name x, base /d
    bool secondCallChangedNothing = false;
};

template <class Setup> Resolved ResolveInChild(Setup setup)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        setup();
        std::string text;
        ResolveDirectories();
        for (int i = 0; i < kDirCount; ++i)
            text += std::string(DirectoryTable[i]) + "\n";
        text += std::string(SaveDirectorySetting ? SaveDirectorySetting : "(unset)") + "\n";
        char out[256];
        text += std::string(BuildPath(out, sizeof out, "x", kFileKindSave, "/d") ? out : "<refused>") + "\n";
        // A second call with another suffix changes nothing.
        std::vector<std::string> before;
        for (int i = 0; i < kDirCount; ++i)
            before.push_back(DirectoryTable[i]);
        std::strcpy(InstanceSuffix, ".other");
        ResolveDirectories();
        bool same = true;
        for (int i = 0; i < kDirCount; ++i)
            same = same && before[i] == DirectoryTable[i];
        text += same ? "same\n" : "changed\n";
        (void)!write(p[1], text.data(), text.size());
        // _exit ends the child without running the atexit handlers or static destructors it copied
        // from the parent.
        _exit(0);
    }
    // The parent must close its write end, or read would never see EOF.
    close(p[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    Resolved r;
    // A child that failed early or wrote an unexpected text gives the wrong number of lines, so r
    // is returned empty and the caller's size ASSERT stops the test.
    if (lines.size() != kDirCount + 3) {
        ADD_FAILURE() << "child output: " << text;
        return r;
    }
    r.entries.assign(lines.begin(), lines.begin() + kDirCount);
    r.saveDir = lines[kDirCount];
    r.savePath = lines[kDirCount + 1];
    r.secondCallChangedNothing = lines[kDirCount + 2] == "same";
    return r;
}

// The shared data directory of a real installation would take part in the
// search; the layouts below assume this host has none.
bool SharedDataDirAbsent()
{
    // The searches fall back to this directory, so on a host that has it the expected entries
    // would differ.
    struct stat sb;
    return stat("/usr/share/zandrix", &sb) != 0;
}

// strdup gives argv the mutable char* it needs. The copy is never freed and lasts for the child's
// whole life.
char *Arg(const std::string &s) { return strdup(s.c_str()); }

} // namespace

TEST(BuildPath, PathsByKind)
{
    Suffix none("");
    const struct {
        const char *name;
        uint16_t kind;
        const char *base;
        const char *want;
    } cases[] = {
        {"books", 0, "/var/lib/zandrix", "/var/lib/zandrix/books.dbf"},
        {"books.dbf", 0, "/var/lib/zandrix", "/var/lib/zandrix/books.dbf"},
        {"books.DBF", 0, "/var/lib/zandrix", "/var/lib/zandrix/books.DBF.dbf"},
        {".dbf", 0, "/b", "/b/.dbf.dbf"},
        {"books", 1, "/d/", "/d/books.ndx"},
        {"books", 2, "/", "/books.pos"},
        {"desc", 3, "", "desc.zxm"},
        {"x", 4, "/d/", "/d/ment/x.tnf"},
        {"x", 4, "/d", "/d/ment/x.tnf"},
        {"x", 4, nullptr, "ment/x.tnf"},
        {"x", 4, "C:", "C:ment/x.tnf"},
        {"x", 5, "/d", "/d/x.ptt"},
        {"hits", 6, "/d", "/d/hits.tth"},
        {"t", 7, "/d", "/d/t.t$p"},
        {"tool", 8, "/d", "/d/tool.exe"},
        {"tool", 9, "/etc", "/etc/tool.cfg"},
        {"m", 10, "/d", "/d/m.wlm"},
        {"tool", 11, "/var/log/zandrix", "/var/log/zandrix/tool.log"},
        {"tool", 11 | kFileKindNoExtension, "/var/log/zandrix", "/var/log/zandrix/tool"},
        {"tool", 12, nullptr, "/home/zandrix/.zandrix/tool.pid"},
        {"tool", 12, "/run", "/run/tool.pid"},
        {"d", 13, "/d", "/d/d.dat"},
        {"", 0, "/d", "/d.dbf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Build(c.name, c.kind, c.base), c.want) << c.name << " kind " << c.kind;
}

TEST(BuildPath, InstanceSuffixOnlyForConfigAndPidFiles)
{
    Suffix a(".a");
    const struct {
        const char *name;
        uint16_t kind;
        const char *base;
        const char *want;
    } cases[] = {
        {"tool", 12, nullptr, "/home/zandrix/.zandrix/tool.a.pid"},
        {"tool", 12 | kFileKindNoExtension, "/run", "/run/tool.a"},
        {"tool", 9, "/etc", "/etc/tool.a.cfg"},
        {"tool", 9 | kFileKindNoExtension, "/etc", "/etc/tool"},
        {"tool.cfg", 9, "/etc", "/etc/tool.cfg"},
        {"books", 0, "/d", "/d/books.dbf"},
        {"tool", 11, "/l", "/l/tool.log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Build(c.name, c.kind, c.base), c.want) << c.name << " kind " << c.kind;
}

TEST(BuildPath, RefusesUnknownKindsAndPathsThatDoNotFit)
{
    Suffix none("");
    for (uint16_t kind : {14, 15, 255, 14 | 0x100, 0x200, 0xFFFF})
        EXPECT_EQ(Build("x", kind, "/d"), "<refused>") << kind;
    EXPECT_EQ(Build(nullptr, 0, "/d"), "<refused>");
    // "/d/books.dbf" is 12 characters: 13 bytes hold it, 12 do not.
    EXPECT_EQ(Build("books", 0, "/d", 13), "/d/books.dbf");
    EXPECT_EQ(Build("books", 0, "/d", 12), "<refused>");
    EXPECT_EQ(Build("books", 0, std::string(300, 'd').c_str(), 250), "<refused>");
    char one[1] = {'q'};
    // With size 0, BuildPath refuses without touching even the first byte.
    EXPECT_EQ(BuildPath(one, 0, "x", 0, "/d"), nullptr);
    EXPECT_EQ(one[0], 'q') << "size 0: nothing written";
}

TEST(ResolvePath, NamesWithADirectoryStayUnchanged)
{
    Suffix none("");
    char out[64];
    ASSERT_NE(ResolvePath(out, sizeof out, "./x.log", 11, "/var/log/zandrix"), nullptr);
    EXPECT_STREQ(out, "./x.log");
    ASSERT_NE(ResolvePath(out, sizeof out, "x", 11, "/var/log/zandrix"), nullptr);
    EXPECT_STREQ(out, "/var/log/zandrix/x.log");
    EXPECT_EQ(ResolvePath(out, 8, "/a/b/c/d.log", 11, nullptr), nullptr) << "does not fit";
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ResolvePath(out, sizeof out, "x", 20, "/d"), nullptr);
}

TEST(IsUnsafeName, Names)
{
    const struct {
        const char *name;
        int want;
    } cases[] = {
        {"a", 1}, {"/", 1}, {"x/../y", 1}, {"dir/file", 1}, {"/tmp/../etc", 1}, {"", 1},
        {"/tmp/file", 0}, {"/a", 0}, {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnsafeName(c.name), c.want) << (c.name ? c.name : "(null)");
}

TEST(ResolveDirectories, InstalledUnderExeWithInstance)
{
    if (!SharedDataDirAbsent())
        GTEST_SKIP() << "/usr/share/zandrix exists on this host";
    TempDir dir;
    const std::string root = Real(dir.path()) + "/opt/z";
    MakeDirs(Real(dir.path()), {"opt/z/exe", "opt/z/zxm", "opt/z/wlm", "opt/z/wlm.a", "opt/z/printer.a"});
    dir.write("opt/z/exe/tool", "");
    Resolved r = ResolveInChild([&] {
        // These are static so that the pointers stored in ProgramArguments outlive the setup
        // lambda.
        static char *argv[] = {Arg(root + "/exe/tool"), nullptr};
        ProgramArguments.argc = 1;
        ProgramArguments.argv = argv;
        std::strcpy(InstanceSuffix, ".a");
    });
    ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(kDirCount));
    EXPECT_EQ(r.entries[kDirProgram], root + "/exe");
    EXPECT_EQ(r.entries[kDirDescription], root + "/zxm") << "no zxm.a: the plain one";
    EXPECT_EQ(r.entries[kDirModule], root + "/wlm.a") << "the instance's directory first";
    EXPECT_EQ(r.entries[kDirPrinter], root + "/printer.a");
    EXPECT_EQ(r.entries[kDirData], "/var/lib/zandrix.a");
    EXPECT_EQ(r.entries[kDirLog], "/var/log/zandrix.a");
    EXPECT_EQ(r.saveDir, "/var/lib/zandrix.a");
    // The save directory filled in by resolution still yields the "ment/" subdirectory, unlike the
    // SaveDirectorySetting given beforehand in SettingsGivenBeforehand.
    EXPECT_EQ(r.savePath, "/d/ment/x.tnf");
    EXPECT_TRUE(r.secondCallChangedNothing);
}

TEST(ResolveDirectories, InstalledUnderExe200InvokedByBareName)
{
    if (!SharedDataDirAbsent())
        GTEST_SKIP() << "/usr/share/zandrix exists on this host";
    TempDir dir;
    const std::string root = Real(dir.path()) + "/opt/z";
    MakeDirs(Real(dir.path()), {"opt/z/EXE.200", "opt/z/wlm"});
    Resolved r = ResolveInChild([&] {
        // Started from its own directory by name: the program directory is
        // the working directory.
        if (chdir((root + "/EXE.200").c_str()) != 0)
            _exit(3);
        static char *argv[] = {Arg("tool"), nullptr};
        ProgramArguments.argc = 1;
        ProgramArguments.argv = argv;
        InstanceSuffix[0] = '\0';
    });
    ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(kDirCount));
    EXPECT_EQ(r.entries[kDirProgram], root + "/EXE.200");
    EXPECT_EQ(r.entries[kDirModule], root + "/wlm");
    // Nothing found: the entry holds the last text tried.
    EXPECT_EQ(r.entries[kDirDescription], "/usr/share/zandrix/zxm");
    EXPECT_EQ(r.entries[kDirPrinter], "/usr/share/zandrix/printer");
    EXPECT_EQ(r.entries[kDirData], "/var/lib/zandrix");
    EXPECT_EQ(r.entries[kDirLog], "/var/log/zandrix");
    EXPECT_TRUE(r.secondCallChangedNothing);
}

TEST(ResolveDirectories, SettingsGivenBeforehand)
{
    if (!SharedDataDirAbsent())
        GTEST_SKIP() << "/usr/share/zandrix exists on this host";
    TempDir dir;
    const std::string d = Real(dir.path());
    MakeDirs(d, {"custom/zxm", "root/zxm", "root/zxm.b", "prog"});
    Resolved r = ResolveInChild([&] {
        static char *argv[] = {Arg(d + "/prog/tool"), nullptr};
        ProgramArguments.argc = 1;
        ProgramArguments.argv = argv;
        std::strcpy(InstanceSuffix, ".b");
        // The strings are static so that the c_str() pointers stored in globals stay valid after
        // the lambda returns.
        static std::string custom = d + "/custom";
        static std::string root = d + "/root";
        DirectoryTable[kDirDescription] = custom.c_str();
        DirectoryTable[kDirData] = "/srv/db.b";
        DirectoryTable[kDirLog] = "/elsewhere";
        InstallRootSetting = root.c_str();
        SaveDirectorySetting = "/save";
    });
    ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(kDirCount));
    EXPECT_EQ(r.entries[kDirDescription], d + "/custom/zxm") << "the entry's own value is searched first";
    EXPECT_EQ(r.entries[kDirModule], "/usr/share/zandrix/wlm");
    EXPECT_EQ(r.entries[kDirProgram], d + "/prog");
    EXPECT_EQ(r.entries[kDirData], "/srv/db.b") << "already carries the suffix";
    EXPECT_EQ(r.entries[kDirLog], "/var/log/zandrix.b");
    EXPECT_EQ(r.saveDir, "/save");
    EXPECT_EQ(r.savePath, "/d/x.tnf") << "a save directory drops the subdirectory";
}

TEST(ResolveDirectories, InstallRootTooLongIsNotCut)
{
    if (!SharedDataDirAbsent())
        GTEST_SKIP() << "/usr/share/zandrix exists on this host";
    TempDir dir;
    const std::string d = Real(dir.path());
    // An install root of more than 249 characters whose first 249 name an
    // existing directory: a text cut to 249 characters would take that
    // foreign directory for the description directory.
    std::string longRoot = d + "/" + std::string(249 - d.size() - 1, 'r');
    ASSERT_EQ(longRoot.size(), 249u);
    MakeDirs(d, {longRoot.substr(d.size() + 1)});
    longRoot += "x";
    Resolved r = ResolveInChild([&] {
        static char *argv[] = {Arg(d + "/tool"), nullptr};
        ProgramArguments.argc = 1;
        ProgramArguments.argv = argv;
        InstanceSuffix[0] = '\0';
        static std::string root = longRoot;
        InstallRootSetting = root.c_str();
    });
    ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(kDirCount));
    EXPECT_EQ(r.entries[kDirDescription], "/usr/share/zandrix/zxm");
}
