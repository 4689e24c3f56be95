#include "tempdir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <ftw.h>
#include <dirent.h>

#include <vector>

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zxtest.XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

static int RemoveEntry(const char *p, const struct stat *, int, struct FTW *)
{
    return ::remove(p);
}

TempDir::~TempDir()
{
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string &name, const std::string &bytes) const
{
    std::string p = file(name);
    WriteFileBytes(p, bytes);
    return p;
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file keeps its inode, and its old bytes are written over and the rest
// cut off, not cut to nothing first: ext4 writes a file cut to nothing and
// written again back to the disk at its close, which made tests that write
// one file thousands of times wait on the disk.
bool WriteFileBytes(const std::string &path, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    struct stat sb;
    if (ok && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && static_cast<size_t>(sb.st_size) > bytes.size())
        ok = ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    return close(fd) == 0 && ok;
}

std::string TakeUnnamedLeftover(const std::string &folder)
{
    DIR *d = opendir(folder.c_str());
    if (d == nullptr)
        return "cannot read " + folder;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    if (names.empty())
        return "";
    struct stat sb;
    const std::string path = folder + "/" + names[0];
    if (names.size() == 1 && names[0].size() == 12 && names[0].compare(0, 6, "zxtmp-") == 0 &&
        lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & 07777) == 0600 && sb.st_size == 0 &&
        unlink(path.c_str()) == 0)
        return "";
    std::string out = "left:";
    for (const std::string &n : names)
        out += " " + n;
    return out;
}
