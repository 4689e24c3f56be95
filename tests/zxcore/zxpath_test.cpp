// Canonical path resolution on real directory trees and symbolic links.
#include "zxcore/zxpath.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The resolved form of a path, or "!<errno>" on failure.
std::string Resolve(const std::string &path)
{
    char buf[kCanonicalPathSize];
    // errno is cleared first so that the "!<errno>" text carries the number set by the failing
    // call, not one left over from earlier code.
    errno = 0;
    if (CanonicalRealPath(path.c_str(), buf) == nullptr)
        return "!" + std::to_string(errno);
    return buf;
}

// Builds the same "!<errno>" form Resolve returns, so failures compare as plain strings.
std::string Err(int e) { return "!" + std::to_string(e); }

// The temporary directory itself may lie below a link (/tmp on some hosts).
std::string Real(const std::string &path)
{
    // The expected paths are built from the library's resolution of the temporary directory, so a
    // link above it (such as /tmp) appears the same way in both sides of each comparison.
    char buf[PATH_MAX];
    EXPECT_NE(realpath(path.c_str(), buf), nullptr);
    return buf;
}

// Changes the working directory for one test and restores it in the destructor, so later tests
// that use relative paths are not affected.
struct ChangeDir {
    std::string old;
    explicit ChangeDir(const std::string &to)
    {
        char buf[PATH_MAX];
        old = getcwd(buf, sizeof buf);
        EXPECT_EQ(chdir(to.c_str()), 0);
    }
    ~ChangeDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

} // namespace

TEST(CanonicalRealPath, RootDotsAndSlashes)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    ASSERT_EQ(mkdir((d + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/a/b").c_str(), 0755), 0);
    // ".." at the root stays at the root. d starts with '/', so "//" + d.substr(1) begins with two
    // slashes. Doubled and trailing slashes collapse, giving d + "/a/b".
    const struct {
        std::string in, want;
    } cases[] = {
        {"/", "/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"//" + d.substr(1) + "///a//b/", d + "/a/b"},
        {d + "/a/./b/..", d + "/a"},
        {d + "/a/b/../../a", d + "/a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Resolve(c.in), c.want) << c.in;
}

TEST(CanonicalRealPath, RelativePathsUseTheWorkingDirectory)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
    ChangeDir cd(d + "/sub");
    // "x" and "y" do not exist; they resolve anyway because only a missing last component is
    // accepted.
    EXPECT_EQ(Resolve("."), d + "/sub");
    EXPECT_EQ(Resolve(".."), d);
    EXPECT_EQ(Resolve("x"), d + "/sub/x");
    EXPECT_EQ(Resolve("../sub/./y"), d + "/sub/y");
}

TEST(CanonicalRealPath, MissingLastComponentAccepted)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    // errno is set to an unlikely value to show that a successful call leaves it alone, even
    // though the last component's lookup fails.
    errno = 1234;
    char buf[kCanonicalPathSize];
    ASSERT_NE(CanonicalRealPath((d + "/newfile").c_str(), buf), nullptr);
    EXPECT_EQ(std::string(buf), d + "/newfile");
    EXPECT_EQ(errno, 1234) << "the caller's error number is kept";

    // Only the last component may be missing. A missing directory before it gives ENOENT, and with
    // a trailing slash "nodir" no longer counts as the last component.
    EXPECT_EQ(Resolve(d + "/nodir/newfile"), Err(ENOENT));
    EXPECT_EQ(Resolve(d + "/nodir/"), Err(ENOENT)) << "a '/' after a missing component";
    dir.write("plain", "x");
    // "plain" is a regular file, so walking through it as a directory gives ENOTDIR.
    EXPECT_EQ(Resolve(d + "/plain/x"), Err(ENOTDIR));
}

TEST(CanonicalRealPath, SymbolicLinks)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    ASSERT_EQ(mkdir((d + "/real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/real/inner").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/other").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (d + "/rel").c_str()), 0);
    ASSERT_EQ(symlink((d + "/real/").c_str(), (d + "/abs").c_str()), 0);
    // "../real/inner" is read from d/other, so it leads to d/real/inner, and the ".." after it
    // then gives d/real: ".." applies to the followed target, not to the text of the path.
    ASSERT_EQ(symlink("../real/inner", (d + "/other/up").c_str()), 0);
    ASSERT_EQ(symlink("self", (d + "/self").c_str()), 0);
    // "self" points to itself and so loops until ELOOP. "dangling" fails with ENOENT because
    // "nowhere" is a missing directory, not a missing last component.
    ASSERT_EQ(symlink("nowhere/x", (d + "/dangling").c_str()), 0);

    EXPECT_EQ(Resolve(d + "/rel"), d + "/real");
    EXPECT_EQ(Resolve(d + "/rel/inner/f"), d + "/real/inner/f");
    EXPECT_EQ(Resolve(d + "/abs/inner"), d + "/real/inner");
    EXPECT_EQ(Resolve(d + "/other/up/.."), d + "/real") << "relative target below the link's directory";
    EXPECT_EQ(Resolve(d + "/self"), Err(ELOOP));
    EXPECT_EQ(Resolve(d + "/dangling"), Err(ENOENT));
}

TEST(CanonicalRealPath, AtMostTwentyOneLinksFollowed)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    ASSERT_EQ(mkdir((d + "/end").c_str(), 0755), 0);
    // l1 -> end, l2 -> l1, ... l22 -> l21
    for (int i = 1; i <= 22; ++i) {
        // Resolving l21 follows 21 links (l21, l20, and so on down to l1, then end). l22 needs 22,
        // one more than allowed.
        std::string target = i == 1 ? "end" : "l" + std::to_string(i - 1);
        ASSERT_EQ(symlink(target.c_str(), (d + "/l" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(Resolve(d + "/l21"), d + "/end");
    EXPECT_EQ(Resolve(d + "/l22"), Err(ELOOP));
}

TEST(CanonicalRealPath, LengthLimits)
{
    // "/" plus 4095 characters makes 4096, which is refused; the relative 5000-character path is
    // refused too.
    EXPECT_EQ(Resolve("/" + std::string(4095, 'a')), Err(ENAMETOOLONG));
    EXPECT_EQ(Resolve(std::string(5000, 'a')), Err(ENAMETOOLONG));
    TempDir dir;
    const std::string d = Real(dir.path());
    // A link whose target and the rest of the path together pass the limit.
    ASSERT_EQ(symlink(std::string(3000, 't').c_str(), (d + "/x").c_str()), 0);
    // Each part alone fits, but the 3000-character target, a '/' and 1500 more characters come to
    // 4501 once the link is replaced.
    EXPECT_EQ(Resolve(d + "/x/" + std::string(1500, 'e')), Err(ENAMETOOLONG));
}

TEST(CanonicalRealPath, LongestLinkTargetWithComponentsBehindIt)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    // 4095 characters, the most a link may hold: a '/' and the rest of the
    // path no longer fit behind it.
    std::string target;
    // The loop stops at 4096 characters. Cutting to 4094 leaves a trailing '/', so adding "c"
    // gives 4095 characters: 2048 "c" components.
    while (target.size() < 4095)
        target += "c/";
    target.resize(4094);
    target += "c";
    ASSERT_EQ(symlink(target.c_str(), (d + "/big").c_str()), 0);
    // 4095 characters of target, plus "/x", makes 4097, too long.
    EXPECT_EQ(Resolve(d + "/big/x"), Err(ENAMETOOLONG));
    EXPECT_EQ(Resolve(d + "/big"), Err(ENOENT)) << "alone it is walked and ends at the first missing directory";
}

TEST(CanonicalRealPath, NullBufferIsAllocatedAndLibraryRealpathUntouched)
{
    TempDir dir;
    const std::string d = Real(dir.path());
    // With a null buffer the function allocates the result itself; the caller frees it with
    // std::free.
    char *mine = CanonicalRealPath((d + "/later").c_str(), nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(std::string(mine), d + "/later");
    std::free(mine);
    EXPECT_EQ(CanonicalRealPath((d + "/no/such").c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // The C library's function keeps its standard meaning: a missing last
    // component fails there, and a null buffer is allocated by it.
    errno = 0;
    // Unlike CanonicalRealPath, the library function fails on the missing last component "later".
    EXPECT_EQ(realpath((d + "/later").c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);
    char *lib = realpath(d.c_str(), nullptr);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string(lib), d);
    std::free(lib);
}

TEST(BoundedCopyAppend, CutsAndReportsFullLength)
{
    char buf[8] = "zzzzzzz";
    // The result is the full source length (6) whatever is cut. Size 4 holds three characters and
    // the terminator.
    EXPECT_EQ(BoundedCopy(buf, "abcdef", 4), 6u);
    EXPECT_STREQ(buf, "abc");
    std::memcpy(buf, "zzzzzzz", 8);
    EXPECT_EQ(BoundedCopy(buf, "abcdef", 0), 6u);
    EXPECT_EQ(buf[0], 'z') << "size 0 writes nothing";

    std::memcpy(buf, "abc\0zzzz", 8);
    // "abc" plus "def" is 6. Size 5 leaves room for one more character after "abc", giving "abcd".
    EXPECT_EQ(BoundedAppend(buf, "def", 5), 6u);
    EXPECT_STREQ(buf, "abcd");
    std::memcpy(buf, "abc\0zzzz", 8);
    EXPECT_EQ(BoundedAppend(buf, "de", 8), 5u);
    EXPECT_STREQ(buf, "abcde");

    char full[4] = {'w', 'x', 'y', 'z'};
    // With no terminator inside the 4 bytes, the length counts as 4 and the result is 4 + 2 = 6,
    // but nothing is written.
    EXPECT_EQ(BoundedAppend(full, "ab", 4), 6u);
    EXPECT_EQ(std::string(full, 4), "wxyz") << "no terminator: nothing written";
}
