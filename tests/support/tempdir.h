// A temporary directory for one test, removed with everything in it when the
// object goes out of scope.
#ifndef ZX_TESTS_TEMPDIR_H
#define ZX_TESTS_TEMPDIR_H

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Full path of a name inside the directory.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes bytes to a file inside the directory and returns its full path.
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string &path);
// Writes bytes to a path; returns false on failure.
bool WriteFileBytes(const std::string &path, const std::string &bytes);

// What a folder holds beyond the one file that FileCreateUnnamed can leave
// where it names its file for a moment (an empty file "zxtmp-" and six
// characters, of mode 0600): "" when the folder is empty or holds just that
// file, which is removed; else "left:" and the names it holds.
std::string TakeUnnamedLeftover(const std::string &folder);

#endif
