// Canonical path resolution: an absolute path without ".", ".." or symbolic
// link components, where the last component need not exist yet (a file that
// is about to be created).  The resolver has a name of its own: the C
// library's realpath keeps its standard meaning for every other caller in
// the process.
#ifndef ZX_ZXCORE_ZXPATH_H
#define ZX_ZXCORE_ZXPATH_H

#include <cstddef>

// Size of every path buffer of the resolver, terminator included.
constexpr std::size_t kCanonicalPathSize = 4096;

// Resolves path into resolved (kCanonicalPathSize bytes).  Returns resolved,
// or a null pointer with errno set (ENAMETOOLONG, ELOOP, or the error of
// getcwd, lstat or readlink); on failure resolved holds the part resolved so
// far.  A missing last component is accepted and errno is left as it was.
// With a null resolved a buffer of kCanonicalPathSize bytes is allocated
// with malloc and returned (the caller frees it; nothing is kept on failure).
char *CanonicalRealPath(const char *path, char *resolved);

// Copies at most size - 1 characters of src and terminates dst (nothing is
// written when size is 0).  Returns strlen(src); a result >= size means the
// text was cut.
std::size_t BoundedCopy(char *dst, const char *src, std::size_t size);

// Appends src behind the text in dst, writing at most size - strlen(dst) - 1
// characters, and terminates.  When dst holds no terminator within size
// bytes nothing is written.  Returns the length of dst's text (at most size)
// plus strlen(src); a result >= size means the text was cut.
std::size_t BoundedAppend(char *dst, const char *src, std::size_t size);

#endif
