// Canonical path resolution and the bounded string copies that go with it.
#include "zxcore/zxpath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::size_t BoundedCopy(char *dst, const char *src, std::size_t size)
{
    // The whole of src is measured even when only part of it fits, so the caller can detect a cut.
    // For example, src "abcdef" with size 4 writes "abc" and returns 6.
    std::size_t len = std::strlen(src);
    if (size != 0) {
        std::size_t n = len < size - 1 ? len : size - 1;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

std::size_t BoundedAppend(char *dst, const char *src, std::size_t size)
{
    // strnlen bounds the scan: a dst with no terminator in its size bytes gives dlen == size, and
    // the early return writes nothing.
    std::size_t dlen = strnlen(dst, size);
    std::size_t slen = std::strlen(src);
    if (dlen == size)
        return dlen + slen;
    // For example, size 8, dst "abc" and src "defgh" give room 4, write "abcdefg" and return 8,
    // which is at least size, so the text was cut.
    std::size_t room = size - dlen - 1;
    std::size_t n = slen < room ? slen : room;
    std::memcpy(dst + dlen, src, n);
    dst[dlen + n] = '\0';
    return dlen + slen;
}

namespace {

// The number of symbolic links one resolution may follow.
constexpr int kMaxLinks = 21;

// Cuts the last component off a result that is longer than "/": drops its
// last character, then everything behind the last remaining '/'.
std::size_t DropLastComponent(char *out, std::size_t len)
{
    // "" and "/" are returned unchanged, so ".." at the root stays at the root.
    if (len <= 1)
        return len;
    // For example, "/a/b/" with length 5 becomes "/a/b", the last '/' is at index 2, and the
    // result is "/a/" with length 3.
    out[len - 1] = '\0';
    char *slash = std::strrchr(out, '/');
    std::size_t keep = static_cast<std::size_t>(slash - out) + 1;
    out[keep] = '\0';
    return keep;
}

} // namespace

char *CanonicalRealPath(const char *path, char *resolved)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    char *out = resolved;
    bool owned = false;
    if (out == nullptr) {
        out = static_cast<char *>(std::malloc(kCanonicalPathSize));
        if (out == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        owned = true;
    }

    // Saved so that a missing last component can return success with the caller's errno restored.
    const int callerErrno = errno;
    char left[kCanonicalPathSize];
    char next[kCanonicalPathSize];
    char target[kCanonicalPathSize];
    std::size_t resLen = 0;
    std::size_t leftLen = 0;
    int links = 0;
    int err = 0;

    if (path[0] == '/') {
        out[0] = '/';
        out[1] = '\0';
        if (path[1] == '\0')
            return out;
        resLen = 1;
        leftLen = BoundedCopy(left, path + 1, sizeof left);
    } else {
        // On failure out holds "." as the part resolved so far.
        if (getcwd(out, kCanonicalPathSize) == nullptr) {
            err = errno;
            BoundedCopy(out, ".", kCanonicalPathSize);
            goto fail;
        }
        resLen = std::strlen(out);
        leftLen = BoundedCopy(left, path, sizeof left);
    }
    // A result at least as large as the buffer means the text was cut.
    if (leftLen >= sizeof left || resLen >= kCanonicalPathSize) {
        err = ENAMETOOLONG;
        goto fail;
    }

    // Each pass moves the first component of left into next. After a symbolic link, left is
    // replaced by the link's target followed by what was still unresolved.
    while (leftLen != 0) {
        char *slash = std::strchr(left, '/');
        const bool more = slash != nullptr;
        std::size_t compLen = more ? static_cast<std::size_t>(slash - left) : leftLen;
        std::memcpy(next, left, compLen);
        next[compLen] = '\0';
        if (more) {
            leftLen -= compLen + 1;
            // The rest, terminator included, moves to the front. For example, "b/c" gives next "b"
            // and left "c" with length 1.
            std::memmove(left, slash + 1, leftLen + 1);
        } else {
            left[0] = '\0';
            leftLen = 0;
        }

        // Keeping a trailing '/' on out means empty components (from "//") and "." add nothing.
        if (out[resLen - 1] != '/') {
            if (resLen + 1 >= kCanonicalPathSize) {
                err = ENAMETOOLONG;
                goto fail;
            }
            out[resLen++] = '/';
            out[resLen] = '\0';
        }
        if (next[0] == '\0' || std::strcmp(next, ".") == 0)
            continue;
        if (std::strcmp(next, "..") == 0) {
            resLen = DropLastComponent(out, resLen);
            continue;
        }

        resLen = BoundedAppend(out, next, kCanonicalPathSize);
        if (resLen >= kCanonicalPathSize) {
            err = ENAMETOOLONG;
            goto fail;
        }

        struct stat sb;
        // lstat inspects the link itself, not its target. ENOENT is accepted only for the last
        // component, and out then ends with the missing name.
        if (lstat(out, &sb) != 0) {
            if (errno == ENOENT && !more) {
                errno = callerErrno;
                return out;
            }
            err = errno;
            goto fail;
        }
        if (!S_ISLNK(sb.st_mode))
            continue;

        // The limit counts every link followed during the whole resolution.
        if (links >= kMaxLinks) {
            err = ELOOP;
            goto fail;
        }
        ssize_t n = readlink(out, target, sizeof target);
        if (n < 0) {
            err = errno;
            goto fail;
        }
        // A target that fills the whole buffer may have been cut.
        if (static_cast<std::size_t>(n) >= sizeof target) {
            err = ENAMETOOLONG;
            goto fail;
        }
        target[n] = '\0';
        // An absolute target restarts from the root; a relative one replaces the link's name
        // within its directory.
        if (target[0] == '/') {
            out[1] = '\0';
            resLen = 1;
        } else {
            resLen = DropLastComponent(out, resLen);
        }
        std::size_t targetLen = static_cast<std::size_t>(n);
        // With components still to come, the new left becomes the target, a '/' and the old left.
        // For example, target "x" with left "c" gives "x/c".
        if (more) {
            if (targetLen == 0 || target[targetLen - 1] != '/') {
                if (targetLen + 1 >= sizeof target) {
                    err = ENAMETOOLONG;
                    goto fail;
                }
                target[targetLen++] = '/';
                target[targetLen] = '\0';
            }
            targetLen = BoundedAppend(target, left, sizeof target);
            if (targetLen >= sizeof target) {
                err = ENAMETOOLONG;
                goto fail;
            }
        }
        leftLen = BoundedCopy(left, target, sizeof left);
        ++links;
    }

    // Removes the trailing '/' left by a path ending in '/', "." or "..", except on the root.
    if (resLen > 1 && out[resLen - 1] == '/')
        out[resLen - 1] = '\0';
    return out;

fail:
    // A caller's buffer is not freed and keeps the partial result.
    if (owned)
        std::free(out);
    errno = err;
    return nullptr;
}
