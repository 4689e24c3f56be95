/*
 * Tests CreateReportFile, which opens a report for writing. It truncates an existing file, creates
 * a missing one with mode 0644 under umask 022, and refuses a symbolic link with ELOOP, leaving
 * the link's target untouched. When given a null-terminated list of files the run reads, it
 * refuses any path naming one of them with EEXIST, and still creates and empties other paths.
 */
#include "zavlin/report.h"

#include "support/tempdir.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(CreateReportFile, TruncatesModeAndRefusesSymlink)
{
    TempDir dir;
    // Fixing the umask at 022 makes the new file's expected mode 0644 whatever the caller's umask.
    // The old umask is restored before the symlink check.
    mode_t old = umask(022);
    std::string path = dir.write("report", "old content that is longer");
    chmod(path.c_str(), 0600);
    FILE *f = CreateReportFile(path.c_str());
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    // Only "new" remains, so the longer old content was truncated, not overwritten in place.
    EXPECT_EQ(ReadFileBytes(path), "new");

    std::string fresh = dir.file("fresh");
    f = CreateReportFile(fresh.c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    umask(old);

    std::string target = dir.write("target", "keep me");
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    errno = 0;
    EXPECT_EQ(CreateReportFile(link.c_str()), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(ReadFileBytes(target), "keep me");
}

// A report path that names a file the run still reads (by its own name, by
// another spelling or through a hard link) is refused; the file keeps its
// bytes.  Other paths are created as usual.
TEST(CreateReportFile, RefusesTheFilesTheRunReads)
{
    TempDir dir;
    std::string bib = dir.write("zavlin.bib", "ti 1=4\n");
    std::string hosts = dir.write("hosts", "host.0 = h:1/d\n");
    std::string hard = dir.file("hard");
    ASSERT_EQ(link(bib.c_str(), hard.c_str()), 0);
    // The keep list ends with nullptr, which marks its end.
    const char *const keep[] = {hosts.c_str(), bib.c_str(), nullptr};
    for (const std::string &path : {bib, hosts, dir.path() + "/./zavlin.bib", hard}) {
        errno = 0;
        EXPECT_EQ(CreateReportFile(path.c_str(), keep), nullptr) << path;
        EXPECT_EQ(errno, EEXIST) << path;
    }
    EXPECT_EQ(ReadFileBytes(bib), "ti 1=4\n");
    EXPECT_EQ(ReadFileBytes(hosts), "host.0 = h:1/d\n");

    std::string other = dir.write("other", "old");
    FILE *f = CreateReportFile(other.c_str(), keep);
    ASSERT_NE(f, nullptr);
    fclose(f);
    // A path outside the keep list is opened as usual and truncated to empty.
    EXPECT_EQ(ReadFileBytes(other), "");
}
