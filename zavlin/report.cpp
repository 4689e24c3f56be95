#include "zavlin/report.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Whether the open file is the file at path.
static bool SameFile(const struct stat &open, const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && st.st_dev == open.st_dev && st.st_ino == open.st_ino;
}

FILE *CreateReportFile(const char *path, const char *const *keep)
{
    // Opened without truncation first: the file is emptied only once it is
    // known not to be one that the run still has to read.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    for (const char *const *k = keep; k && *k; k++) {
        if (SameFile(st, *k)) {
            close(fd);
            errno = EEXIST;
            return nullptr;
        }
    }
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    FILE *f = fdopen(fd, "w");
    if (!f)
        close(fd);
    return f;
}
