// The file layer: registry of open descriptors, write lock on byte 0, sync
// policy, and the few file-system services of the base library.
#include "zxcore/zxfile.h"

#include "zxcore/zxfilemap.h"

#include "zxcore/zxpath.h"
#include "zxcore/zxthread.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

uint32_t FileLastError = 0;
uint32_t SyncMode = 2;

namespace {

constexpr int kTableSize = 128;
constexpr int kFirstHandle = 3;
constexpr mode_t kFileMode = 0664;
const char kSuiteGroup[] = "zandrix";

struct RegistryEntry {
    uint32_t descriptor; // 0 when free
    uint32_t flags;
};

RegistryEntry FileRegistry[kTableSize];

// Recursive and constant-initialised, so it exists before any start-up code
// runs whatever the order of initialisation; it is never destroyed, so a
// registry call from an exit handler still finds it.
pthread_mutex_t FileRegistryMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

uint32_t FilePendingSet[8];

// Fault injection: writes left before the process ends, 0 when off.
uint32_t WriteFaultCountdown = 0;
int WriteFaultExitCode = 0;
// Failure injection: writes left before they start failing, 0 when off.
uint32_t WriteFailureCountdown = 0;
uint32_t WriteFailureError = 0;

// True when the failure injection fails this write (FileLastError set).
bool InjectedWriteFailure()
{
    if (WriteFailureCountdown == 0)
        return false;
    if (WriteFailureCountdown > 1) {
        --WriteFailureCountdown;
        return false;
    }
    FileLastError = WriteFailureError;
    return true;
}

// Fault injection: FileCreateUnnamed acts as on a file system without
// O_TMPFILE, and as on a system without memfd_create.
bool NoTmpfile = false;
bool NoMemfd = false;

// Group id of the suite's group once found; -1 while not looked up.
int32_t GroupCache = -1;

bool InRange(int fd) { return fd >= kFirstHandle && fd < kTableSize; }

struct RegistryLock {
    RegistryLock() { MutexLock(&FileRegistryMutex); }
    ~RegistryLock() { MutexUnlock(&FileRegistryMutex); }
    RegistryLock(const RegistryLock &) = delete;
    RegistryLock &operator=(const RegistryLock &) = delete;
};

// Flags of a handle, 0 when it is not registered.
uint32_t HandleFlagsOrZero(int fd)
{
    uint32_t flags = 0;
    uint32_t saved = FileLastError;
    FileHandleFlags(fd, &flags);
    FileLastError = saved;
    return flags;
}

// Byte 0, length 1, on the open file description: the lock belongs to this
// open of the file, so closing another descriptor of the same file (a
// reader, FileSizeByName) never drops it.
int LockByteZero(int fd, short type)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    fl.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &fl);
}

// The pauses of a bounded wait for a lock that another process holds for
// a moment: the n-th pause (from 0) lasts 50 microseconds doubled each
// time, up to 2 ms, and a wait gives up after kBriefWaits pauses (about
// 0.8 s in all).  Sleeping, not spinning, so that on one processor the
// holder gets the turn it needs to let go.
constexpr int kBriefWaits = 400;

void BriefPause(int n)
{
    long micros = n < 6 ? 50L << n : 2000L;
    struct timespec ts;
    ts.tv_sec = 0;
    ts.tv_nsec = micros * 1000L;
    nanosleep(&ts, nullptr);
}

// Whether the lock on byte 0 that another open file description holds
// against a write lock is a read lock, or is gone: 0 none (try again), 1 a
// read lock, 2 a write lock, or the query failed.
int ByteZeroHolder(int fd)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return 2;
    return fl.l_type == F_UNLCK ? 0 : fl.l_type == F_RDLCK ? 1 : 2;
}

// The exclusive write lock on byte 0 of a writer.  A read lock on byte 0
// is only ever a probe's: a create's, a removal's or FileReplaceable's, by
// a process that may only read the file, held for the moment of its check
// (see ProbeNameOnce).  The writer waits for it to go, a bounded number of
// times, rather than fail with 14 beside an ordinary user's attempt; a
// write lock (a writer's, or the probe of a process that may write) is
// refused at once.  0 locked, -1 refused.
int LockForWriting(int fd)
{
    for (int n = 0;; ++n) {
        if (LockByteZero(fd, F_WRLCK) == 0)
            return 0;
        if ((errno != EAGAIN && errno != EACCES) || n >= kBriefWaits)
            return -1;
        const int holder = ByteZeroHolder(fd);
        if (holder == 2)
            return -1;
        if (holder == 1)
            BriefPause(n);
    }
}

int32_t LookupGroup(const char *group)
{
    if (GroupCache < 0 && group != nullptr) {
        struct group gr;
        struct group *found = nullptr;
        char buf[4096];
        if (getgrnam_r(group, &gr, buf, sizeof buf, &found) == 0 && found != nullptr &&
            found->gr_gid != static_cast<gid_t>(0xFFFFFFFFu) && found->gr_gid <= static_cast<gid_t>(INT32_MAX))
            GroupCache = static_cast<int32_t>(found->gr_gid);
    }
    return GroupCache;
}

// Group and mode of a file the layer creates, set on its descriptor.
void SetCreatedFileAttributes(int fd)
{
    SetDescriptorGroup(fd, kSuiteGroup);
    fchmod(fd, kFileMode);
}

} // namespace

// A descriptor the system handed out at 0, 1 or 2 (the caller closed a
// standard stream) moved to the lowest free one from 3 on, with its
// close-on-exec flag, and the low one closed: the layer never keeps a file
// of its own where a stray write to a standard stream would land in it.
// The open file description, and the locks on it, stay.  The descriptor,
// or -1 with errno set (no descriptor left above 2; the file is closed).
static int DuplicateAboveStandard(int fd)
{
    const int fdFlags = fcntl(fd, F_GETFD);
    return fcntl(fd, fdFlags >= 0 && (fdFlags & FD_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, kFirstHandle);
}

static int AboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd >= kFirstHandle)
        return fd;
    const int moved = DuplicateAboveStandard(fd);
    const int err = errno;
    close(fd);
    if (moved < 0) {
        errno = err;
        return -1;
    }
    return moved;
}

int FileTableSize() { return kTableSize; }

int RegisterFileHandle(int fd, uint32_t flags)
{
    if (!InRange(fd)) {
        FileLastError = kFileErrNotRegistered;
        return -1;
    }
    RegistryLock lock;
    if (FileRegistry[fd].descriptor != 0) {
        FileLastError = kFileErrNotRegistered;
        return -1;
    }
    FileRegistry[fd].descriptor = static_cast<uint32_t>(fd);
    FileRegistry[fd].flags = flags;
    return fd;
}

void UnregisterFileHandle(int fd)
{
    if (!InRange(fd))
        return;
    RegistryLock lock;
    FileRegistry[fd].descriptor = 0;
    FileRegistry[fd].flags = 0;
}

int FileHandleFlags(int fd, uint32_t *flags)
{
    if (!InRange(fd)) {
        FileLastError = kFileErrNotRegistered;
        return 0;
    }
    RegistryLock lock;
    if (FileRegistry[fd].descriptor == 0) {
        FileLastError = kFileErrNotRegistered;
        return 0;
    }
    if (flags != nullptr)
        *flags = FileRegistry[fd].flags;
    return fd;
}

int IsFileHandle(int fd) { return FileHandleFlags(fd, nullptr); }

// The descriptor moved down to the lowest free one from 3 on, as an open
// made now would get it (and up from 0, 1 or 2); the file, its open file
// description and its locks stay.  -1 with errno set only for a descriptor
// below 3 that finds none free from 3 on (it is closed then).
static int MoveToLowestDescriptor(int fd)
{
    if (fd < kFirstHandle)
        return AboveStandardDescriptors(fd);
    const int low = DuplicateAboveStandard(fd);
    if (low >= 0 && low < fd) {
        close(fd);
        return low;
    }
    if (low >= 0)
        close(low);
    return fd;
}

// A regular file that another process holds under a lease (a file
// server's oplock or delegation) refuses an open without waiting with
// EWOULDBLOCK; a plain open sends the holder its break signal and waits
// until the lease is given up.  The file is pinned first by an O_PATH
// descriptor, which breaks no lease, and the plain open goes through that
// descriptor, so it is made only on the regular file seen there and never
// on a FIFO put at the name in between.  Once the pin is closed the new
// descriptor is moved down to the lowest free one from 3 on, so that a
// leased file takes the descriptor a plain open would (127 when only 127
// is free);
// the open itself still needs one descriptor beside the pin, and fails
// with EMFILE where the process has none.  Without /proc the name is
// opened again instead, which can wait on a FIFO put at the name after
// the pin.  -1 with errno set otherwise: EINVAL when the pinned file is
// not a regular file.
static int OpenLeasedFile(const char *path, int flags)
{
    const int pin = AboveStandardDescriptors(open(path, O_PATH | O_CLOEXEC));
    if (pin < 0)
        return -1;
    struct stat sb;
    int fd = -1;
    int err = EINVAL;
    if (fstat(pin, &sb) != 0) {
        err = errno;
    } else if (S_ISREG(sb.st_mode)) {
        char link[40];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", pin);
        fd = open(link, flags | O_NOCTTY);
        if (fd < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
            fd = open(path, flags | O_NOCTTY);
        err = errno;
    }
    close(pin);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    return MoveToLowestDescriptor(fd);
}

// Opens with the flags without waiting (a FIFO without a writer would hold
// a plain open for ever) and keeps the descriptor only when it is a regular
// file, in blocking mode again.  A regular file under a lease is opened as
// a plain open would, waiting for the lease to be given up.  -1 with errno
// set otherwise: EINVAL for anything that is not a regular file, also where
// the open itself already refuses it (a directory opened for writing, a
// FIFO without a reader, a device without its unit, a socket).  O_NOCTTY:
// a terminal at the name never becomes the process's controlling terminal.
static int OpenRegularFile(const char *path, int flags)
{
    int fd = AboveStandardDescriptors(open(path, flags | O_NONBLOCK | O_NOCTTY));
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = OpenLeasedFile(path, flags);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENXIO)
            errno = EINVAL;
        return fd;
    }
    struct stat sb;
    int err = 0;
    if (fstat(fd, &sb) != 0)
        err = errno;
    else if (!S_ISREG(sb.st_mode))
        err = EINVAL;
    if (err == 0) {
        const int fl = fcntl(fd, F_GETFL);
        if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1)
            err = errno;
    }
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

namespace {

// Times an open for writing, or a create, tries again when the name came to
// name another file between its open and its lock.
constexpr int kNameAttempts = 8;

// Fault injection: called at the steps where another process can change
// the name under a call; nullptr when off.
FileStepHook StepHook = nullptr;

void AtStep(int step, const char *path, int fd)
{
    if (StepHook != nullptr)
        StepHook(step, path, fd);
}

// Whether the name still names the file of the descriptor (device and
// inode, the name's symbolic links followed as the open followed them).
bool NameNamesFile(const char *path, int fd)
{
    struct stat byName, byHandle;
    return stat(path, &byName) == 0 && fstat(fd, &byHandle) == 0 && byName.st_dev == byHandle.st_dev &&
           byName.st_ino == byHandle.st_ino;
}

// What the probe of a create or a removal found at the name.
enum class Found {
    Missing,    // nothing: the name may only be made, never removed
    Held,       // a regular file, locked by the probe's handle
    Unlockable, // something that cannot be locked, pinned by the probe
    Changed,    // the name changed under the probe: probe again
};

struct NameProbe {
    Found found = Found::Missing;
    int held = -1; // Held: the probe's handle, its byte-0 lock taken
    int pin = -1;  // Unlockable: an O_PATH descriptor of what lstat shows
    uint32_t refused = 0; // Unlockable: why the probe's open was refused
};

// Closes the probe's handle, its lock with it, and its pin, leaving
// FileLastError.
void ReleaseProbe(NameProbe *p)
{
    if (p->held >= 0) {
        const uint32_t saved = FileLastError;
        FileClose(p->held);
        FileLastError = saved;
        p->held = -1;
    }
    if (p->pin >= 0) {
        close(p->pin);
        p->pin = -1;
    }
}

// Whether the regular file of a pin opens for reading after all (or is
// under a lease, which only an open that may have it breaks): then it was
// put at the name after the open that this process was refused.
bool PinnedFileOpens(int pin)
{
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", pin);
    const int fd = open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == EWOULDBLOCK;
}

// Whether the name, where the probe pinned a symbolic link, now leads to a
// regular file that another process may hold open for writing through the
// link: a file put at the link's target since the probe's open was refused
// (for a dangling link, say), or, where that open was refused for want of
// access, a target that opens now.  The name is then probed again, as for
// a regular file put at the name.
bool LinkLeadsToAFileNow(const char *path, uint32_t refused)
{
    struct stat sb;
    if (stat(path, &sb) != 0 || !S_ISREG(sb.st_mode))
        return false;
    if (refused != EACCES)
        return true;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == EWOULDBLOCK;
}

// The probe of a create that replaces a file, or of a removal: a file that
// some process holds open for writing (its byte-0 lock) is never removed.
// The probe opens the file for writing, which takes that lock; where the
// process may only read the file, it opens it for reading and takes a read
// lock on byte 0, which a writer's lock excludes as well.  The removal then
// happens while the lock is held.  What can be opened neither way (a file
// without access, a FIFO, a device, a directory, a dangling symbolic link)
// cannot be locked: the probe pins it instead, with an O_PATH and
// O_NOFOLLOW descriptor of what is at the name (the link itself, for a
// link).  While the pin is open the thing cannot be freed, so no file made
// later can get its inode number, and it is removed only while lstat of
// the name shows the pinned thing (see RemoveProbed).  The probe follows
// symbolic links, as an open does: a link to a regular file is probed
// through its target (and the link alone is removed), and a link loop
// fails with ELOOP.  A pinned link whose target has appeared since the
// open was refused is probed again through it, so that a file another
// process made there and opened for writing through the link keeps its
// name.  Result: 0 with *p filled, or the code that fails the
// call: 14 for a lock held elsewhere, 9 for a descriptor the layer cannot
// hand out, or the system's error number (no descriptor or memory left,
// ...).
uint32_t ProbeNameOnce(const char *path, NameProbe *p)
{
    *p = NameProbe();
    FileHandle h = FileOpen(path, kOpenReadWrite);
    if (h >= 1) {
        p->found = Found::Held;
        p->held = h;
        return 0;
    }
    uint32_t code = FileLastError;
    if (code == EACCES) {
        h = FileOpen(path, kOpenReadOnly);
        if (h >= 1) {
            p->held = h;
            if (LockByteZero(h, F_RDLCK) != 0) {
                ReleaseProbe(p);
                return kFileErrLockRefused;
            }
            if (!NameNamesFile(path, h)) {
                ReleaseProbe(p);
                p->found = Found::Changed;
                return 0;
            }
            p->found = Found::Held;
            return 0;
        }
        code = FileLastError;
    }
    // ENOENT and ENOTDIR: nothing there, or a dangling link (its target
    // missing, or under a name that is not a folder), which the pin shows.
    if (code != ENOENT && code != ENOTDIR && code != EACCES && code != EINVAL)
        return code;
    AtStep(kFileStepRefused, path, -1);
    const int pin = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pin < 0) {
        if (errno != ENOENT)
            return static_cast<uint32_t>(errno);
        p->found = Found::Missing;
        return 0;
    }
    p->pin = pin;
    struct stat sb;
    if (fstat(pin, &sb) != 0) {
        const uint32_t err = static_cast<uint32_t>(errno);
        ReleaseProbe(p);
        return err;
    }
    // A regular file that the open did not refuse for want of access, or
    // one that opens now, was put at the name since the open.
    if ((S_ISREG(sb.st_mode) && (code != EACCES || PinnedFileOpens(pin))) ||
        (S_ISLNK(sb.st_mode) && LinkLeadsToAFileNow(path, code))) {
        ReleaseProbe(p);
        p->found = Found::Changed;
        return 0;
    }
    p->found = Found::Unlockable;
    p->refused = code;
    return 0;
}

// The probe, again while the name changes under it (up to the bounded
// number of times, then 14), and the step hook once it found what is at
// the name.  *p is never left Changed.
uint32_t ProbeName(const char *path, NameProbe *p)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const uint32_t code = ProbeNameOnce(path, p);
        if (code != 0)
            return code;
        if (p->pin >= 0 && p->pin < kFirstHandle) {
            // A pin is kept for the create or removal: never at a
            // standard descriptor's number.
            p->pin = AboveStandardDescriptors(p->pin);
            if (p->pin < 0) {
                const uint32_t err = static_cast<uint32_t>(errno);
                ReleaseProbe(p);
                return err;
            }
        }
        if (p->found != Found::Changed) {
            AtStep(kFileStepProbed, path, p->held);
            return 0;
        }
    }
    return kFileErrLockRefused;
}

// The lock that makes the check of a name and its removal one step for
// every create and removal in a folder: flock on a descriptor of the
// folder, which any process that may search and read the folder can take
// (also where it may not write it), taken without waiting and tried again
// after brief pauses, a bounded number of times.  Where the folder cannot
// be opened for want of access, or its file system has no flock, the step
// runs without the lock: the pin and the probe's lock still keep the
// removal from taking anything but the probed file, and only two such
// steps at one moment can still take each other's.  The descriptor is
// given back at the end of the step.
class FolderLock {
public:
    // 0 when the step may go on (locked, or without the lock as above),
    // else the code that fails it: 14 when the lock stayed taken, or the
    // system's error (no descriptor or memory left, ...).
    uint32_t Take(const char *path)
    {
        const char *slash = std::strrchr(path, '/');
        char dir[kFilePathSize];
        if (slash == nullptr) {
            std::strcpy(dir, ".");
        } else {
            const size_t len = slash == path ? 1 : static_cast<size_t>(slash - path);
            if (len >= sizeof dir)
                return ENAMETOOLONG;
            std::memcpy(dir, path, len);
            dir[len] = 0;
        }
        fd_ = AboveStandardDescriptors(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd_ < 0)
            return errno == EACCES ? 0 : static_cast<uint32_t>(errno);
        for (int n = 0;; ++n) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return 0;
            if (n >= kBriefWaits)
                return kFileErrLockRefused;
            BriefPause(n);
        }
    }
    // The folder's descriptor, -1 where the step runs without the lock.
    int folder() const { return fd_; }
    ~FolderLock()
    {
        if (fd_ >= 0)
            close(fd_); // the flock goes with the last descriptor of its open
    }

private:
    int fd_ = -1;
};

// After the removal of a symbolic link that led to no file: whether its
// target (the link's text, taken from the folder) is now a regular file
// that another process holds open for writing, made and opened through the
// link between the check and the removal.  A writer checks that the name
// still names its file once it holds its lock, so one that holds the
// target through the link took its lock before the removal and is seen
// here.  A regular target that this process may not read is taken for a
// held one, except where the probe's open was refused for want of access
// (what such a target was at the probe).
bool RemovedLinkTargetHeld(int folder, const char *path, const char *text, uint32_t refused)
{
    int at = AT_FDCWD;
    std::string target = text;
    if (text[0] != '/') {
        if (folder >= 0) {
            at = folder;
        } else {
            const char *slash = std::strrchr(path, '/');
            if (slash != nullptr)
                target = std::string(path, static_cast<size_t>(slash - path + 1)) + text;
        }
    }
    struct stat sb;
    if (fstatat(at, target.c_str(), &sb, 0) != 0 || !S_ISREG(sb.st_mode))
        return false;
    const int fd = openat(at, target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EWOULDBLOCK || refused != EACCES;
    const bool held = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && ByteZeroHolder(fd) == 2;
    close(fd);
    return held;
}

// Removes what the probe found, while the probe's lock is held or while the
// name still shows the pinned thing (for a link, one that still leads to
// no file that could be open for writing), the check and the removal under
// the folder's lock.  1 removed or nothing to remove, 0 when the name changed
// or is gone (probe again), -1 when the removal failed (FileLastError set;
// the file stays).
int RemoveProbed(const char *path, const NameProbe &p)
{
    if (p.found == Found::Missing)
        return 1;
    FolderLock lock;
    const uint32_t code = lock.Take(path);
    if (code != 0) {
        FileLastError = code;
        return -1;
    }
    char text[kFilePathSize];
    bool link = false;
    if (p.found == Found::Held) {
        // Another process that may only read the file can hold a read lock
        // beside this one and have replaced it meanwhile.
        if (!NameNamesFile(path, p.held))
            return 0;
    } else {
        struct stat byName, byPin;
        if (lstat(path, &byName) != 0 || fstat(p.pin, &byPin) != 0 || byName.st_dev != byPin.st_dev ||
            byName.st_ino != byPin.st_ino || (byName.st_mode & S_IFMT) != (byPin.st_mode & S_IFMT))
            return 0;
        // A link whose target appeared since the probe (and may be open
        // for writing through it) is probed again.
        if (S_ISLNK(byPin.st_mode)) {
            if (LinkLeadsToAFileNow(path, p.refused))
                return 0;
            // The pin's text; the name's where the system cannot read it
            // through an O_PATH descriptor (the name showed the pin just now).
            ssize_t n = readlinkat(p.pin, "", text, sizeof text);
            if (n < 0 && (errno == ENOENT || errno == EINVAL))
                n = readlink(path, text, sizeof text);
            if (n < 0 || n >= static_cast<ssize_t>(sizeof text)) {
                FileLastError = n < 0 ? static_cast<uint32_t>(errno) : ENAMETOOLONG;
                return -1;
            }
            text[n] = 0;
            link = true;
        }
    }
    AtStep(kFileStepRemoving, path, -1);
    if (unlink(path) != 0) {
        // Gone already: taken by a process that removes without the lock.
        if (errno == ENOENT)
            return 0;
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    // A target made and opened for writing through the link between the
    // check and the removal: the link is put back (the name leads to the
    // writer's file again) and the name probed again.  Where the name was
    // taken meanwhile (by a create that found it missing), it is probed
    // again as it is.
    if (link && RemovedLinkTargetHeld(lock.folder(), path, text, p.refused)) {
        if (symlink(text, path) == 0 || errno == EEXIST)
            return 0;
        FileLastError = kFileErrLockRefused;
        return -1;
    }
    return 1;
}

// Holds a descriptor for the file a create is about to make, so that the
// create never removes a file and then finds no descriptor for the new
// one.  A reservation that the layer could not register fails with 9 when
// `inRange`.  The descriptor, or -1 with FileLastError set.
int ReserveDescriptor(bool inRange)
{
    const int fd = AboveStandardDescriptors(open("/", O_PATH | O_CLOEXEC));
    if (fd < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (inRange && !InRange(fd)) {
        close(fd);
        FileLastError = kFileErrNotRegistered;
        return -1;
    }
    return fd;
}

// Makes the new file of a create: O_EXCL, never through a symbolic link.
// The descriptor, or -1 with FileLastError set.
int MakeNewFile(const char *path, int flags)
{
    const int fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, kFileMode);
    if (fd < 0 || fd >= kFirstHandle) {
        if (fd < 0)
            FileLastError = static_cast<uint32_t>(errno);
        return fd;
    }
    // Made at a standard descriptor's number: moved from there, or, where
    // no descriptor from 3 on is left, taken away again while the name
    // still names it.
    const int moved = DuplicateAboveStandard(fd);
    if (moved < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        if (NameNamesFile(path, fd))
            unlink(path);
        close(fd);
        return -1;
    }
    close(fd);
    return moved;
}

// Hands a created file out: the suite's group and mode, registered with
// handle flags 0 (a refusal is not reported).
FileHandle HandOutCreated(int fd)
{
    SetCreatedFileAttributes(fd);
    RegisterFileHandle(fd, 0);
    FileLastError = 0;
    return fd;
}

// The create of a new file (negative mode): fails when one exists.  The
// descriptor is handed out even where it cannot be registered.
FileHandle CreateNewFile(const char *path)
{
    const int fd = MakeNewFile(path, O_RDWR | O_TRUNC);
    if (fd < 0)
        return -1;
    return HandOutCreated(fd);
}

// The create that replaces a file (zero or positive mode).  The old file
// is removed only while this process holds its lock, or while the name
// still shows the unlockable thing the probe pinned (see ProbeName), the
// check and the removal under the folder's lock; nothing is removed where
// the probe found nothing.  The new file is made with O_EXCL and locked,
// and the old lock is given up only then.  Between the make and the lock
// another process's probe can take the new file for an old one and remove
// it, so the create makes sure that the name still names the file it
// locked.  A file made at the name by another create since the probe, a
// name gone or changed before the removal, a lock refused on the new file,
// or a name that changed after it make the create probe again, a bounded
// number of times.  Nothing is removed when the probe fails, when no
// descriptor is left for the new file, or when it would get one the layer
// cannot register.  Two descriptors at most are held at once: the probe's
// handle or pin, and the folder's for the removal or the new file's.
FileHandle CreateReplacing(const char *path)
{
    uint32_t last = kFileErrLockRefused;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        NameProbe p;
        const uint32_t code = ProbeName(path, &p);
        if (code != 0) {
            FileLastError = code;
            return -1;
        }
        // With the old file held, the new one takes its descriptor once the
        // old one is closed; with a pin, the lower of the pin's and the
        // reserved one, since the pin is closed before the make; with
        // neither, the reserved one.
        const int spare = ReserveDescriptor(false);
        if (spare < 0) {
            ReleaseProbe(&p);
            return -1;
        }
        close(spare);
        const int newFd = p.pin >= 0 && p.pin < spare ? p.pin : spare;
        if (p.held < 0 && !InRange(newFd)) {
            ReleaseProbe(&p);
            FileLastError = kFileErrNotRegistered;
            return -1;
        }
        const int removed = RemoveProbed(path, p);
        if (removed <= 0) {
            // The old file stays when it cannot be removed: opening it with
            // its old contents would pass for a fresh file.
            ReleaseProbe(&p);
            if (removed < 0)
                return -1;
            continue;
        }
        if (p.pin >= 0) {
            close(p.pin);
            p.pin = -1;
        }
        int fd = MakeNewFile(path, O_RDWR);
        if (fd < 0) {
            ReleaseProbe(&p);
            if (FileLastError != EEXIST)
                return -1;
            last = EEXIST; // another create made the file since the probe
            continue;
        }
        AtStep(kFileStepMade, path, fd);
        if (LockForWriting(fd) != 0 || !NameNamesFile(path, fd)) {
            // Another process's probe holds the new file, or removed it:
            // it is left to that process.
            close(fd);
            ReleaseProbe(&p);
            last = kFileErrLockRefused;
            continue;
        }
        if (p.held >= 0) {
            ReleaseProbe(&p);
            fd = MoveToLowestDescriptor(fd);
        }
        if (!InRange(fd)) {
            // Only where another thread took the reserved descriptor.
            close(fd);
            FileLastError = kFileErrNotRegistered;
            return -1;
        }
        return HandOutCreated(fd);
    }
    FileLastError = last;
    return -1;
}

} // namespace

FileHandle FileOpen(const char *path, uint32_t mode)
{
    const uint32_t access = mode & kOpenAccessMask;
    int flags = access == kOpenWriteOnly ? O_WRONLY : access == kOpenReadWrite ? O_RDWR : O_RDONLY;
    if (mode & kOpenAppend)
        flags |= O_APPEND;
    for (int attempt = 0;; ++attempt) {
        // Every file of the engine is a regular file: a FIFO, a directory
        // or a device at its name is refused as a file that cannot be
        // opened, and the open never waits on it.
        int fd = OpenRegularFile(path, flags);
        if (fd < 0) {
            FileLastError = static_cast<uint32_t>(errno);
            return fd;
        }
        if (RegisterFileHandle(fd, mode & kOpenSyncHandle) < 0) {
            // Outside 3..127 (descriptor 0 included) or taken: never handed out.
            close(fd);
            FileLastError = kFileErrNotRegistered;
            return -1;
        }
        FileLastError = 0;
        if (access == kOpenReadOnly)
            return fd;
        AtStep(kFileStepOpened, path, fd);
        // Access 3 opens read only, so the write lock is refused as well.
        const bool locked = access != 3 && LockForWriting(fd) == 0;
        // A writer holds the file at the name: one removed or replaced
        // between the open and the lock would take writes that no one
        // reads again.
        if (locked && NameNamesFile(path, fd))
            return fd;
        if (locked)
            LockByteZero(fd, F_UNLCK);
        UnregisterFileHandle(fd);
        close(fd);
        FileLastError = kFileErrLockRefused;
        if (!locked || attempt + 1 >= kNameAttempts)
            return -1;
    }
}

FileHandle FileCreate(const char *path, int16_t mode)
{
    if (path == nullptr) {
        FileLastError = EINVAL;
        return -1;
    }
    return mode < 0 ? CreateNewFile(path) : CreateReplacing(path);
}

int FileDeleteHeld(FileHandle h, const char *path)
{
    if (path == nullptr || !IsFileHandle(h) || !NameNamesFile(path, h))
        return 0;
    return unlink(path) == 0 ? 1 : 0;
}

uint32_t FileReplaceable(const char *path)
{
    if (path == nullptr)
        return EINVAL;
    NameProbe p;
    const uint32_t code = ProbeName(path, &p);
    ReleaseProbe(&p);
    return code;
}

int FileDeleteUnheld(const char *path)
{
    if (path == nullptr) {
        FileLastError = EINVAL;
        return 0;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        NameProbe p;
        const uint32_t code = ProbeName(path, &p);
        if (code != 0) {
            FileLastError = code;
            return 0;
        }
        if (p.found == Found::Missing) {
            FileLastError = ENOENT;
            return 0;
        }
        const int removed = RemoveProbed(path, p);
        ReleaseProbe(&p);
        if (removed < 0)
            return 0;
        if (removed > 0) {
            FileLastError = 0;
            return 1;
        }
    }
    FileLastError = kFileErrLockRefused;
    return 0;
}

int FileLockCreated(FileHandle h)
{
    if (!IsFileHandle(h))
        return 0;
    if (LockForWriting(h) != 0) {
        FileLastError = kFileErrLockRefused;
        return 0;
    }
    FileLastError = 0;
    return 1;
}

int FileClose(FileHandle h)
{
    MapRelease(h);
    LockByteZero(h, F_UNLCK);
    int r = close(h);
    int err = errno;
    UnregisterFileHandle(h);
    AtStep(kFileStepClosed, nullptr, h);
    FileLastError = r == 0 ? 0 : static_cast<uint32_t>(err);
    return r == 0 ? 1 : 0;
}

void FileSetStepHook(FileStepHook hook) { StepHook = hook; }

void FileSetNoTmpfile(int on) { NoTmpfile = on != 0; }

void FileSetNoMemfd(int on) { NoMemfd = on != 0; }

namespace {

// O_TMPFILE in the folder: the descriptor, -1 with FileLastError for an
// error of the folder's (no room, no access, no descriptor), or -2 where
// the folder's file system has no O_TMPFILE.
int OpenTmpfile(const char *folder)
{
#ifdef O_TMPFILE
    if (!NoTmpfile) {
        const int fd = AboveStandardDescriptors(open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd >= 0)
            return fd;
        // A file system without O_TMPFILE answers with one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            FileLastError = static_cast<uint32_t>(errno);
            return -1;
        }
    }
#else
    (void)folder;
#endif
    return -2;
}

// A file in memory, in no folder (memfd_create): the descriptor, -1 with
// FileLastError where the system has room for no more (descriptors,
// memory), or -2 where memfd_create is missing or refused (a kernel before
// 3.17, a sandbox that filters it).  The name given is only a label the
// system shows in /proc; no folder holds it.
int OpenMemoryFile()
{
    if (NoMemfd)
        return -2;
    // Sealed against execution where the kernel knows the seal (6.3 on),
    // which a system that forbids executable memory files asks for.
    constexpr unsigned kNoExecSeal = 0x0008U;
    int fd = memfd_create("zxtmp", MFD_CLOEXEC | kNoExecSeal);
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("zxtmp", MFD_CLOEXEC);
    fd = AboveStandardDescriptors(fd);
    if (fd >= 0)
        return fd;
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    return -2;
}

// A file made under a new unique name in the folder (mode 0600) whose name
// is removed at once: the descriptor, or -1 with FileLastError.
int OpenNamedThenUnlinked(const char *folder)
{
    std::string path = std::string(folder) + "/zxtmp-XXXXXX";
    const int made = mkostemp(&path[0], O_CLOEXEC);
    const int fd = AboveStandardDescriptors(made);
    if (fd < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        if (made >= 0)
            unlink(path.c_str());
        return -1;
    }
    // The name lives only between these two calls.
    AtStep(kFileStepNamed, path.c_str(), fd);
    if (unlink(path.c_str()) != 0) {
        const int err = errno;
        close(fd);
        FileLastError = static_cast<uint32_t>(err);
        return -1;
    }
    return fd;
}

} // namespace

FileHandle FileCreateUnnamed(const char *folder, uint32_t flags)
{
    if (folder == nullptr || folder[0] == 0) {
        FileLastError = ENOENT;
        return -1;
    }
    int fd = OpenTmpfile(folder);
    if (fd == -2)
        fd = OpenMemoryFile();
    if (fd == -2) {
        if (flags & kUnnamedNeverNamed) {
            FileLastError = EOPNOTSUPP;
            return -1;
        }
        fd = OpenNamedThenUnlinked(folder);
    }
    if (fd < 0)
        return -1;
    if (RegisterFileHandle(fd, 0) < 0) {
        close(fd);
        FileLastError = kFileErrNotRegistered;
        return -1;
    }
    FileLastError = 0;
    return fd;
}

int FileHandlesAvailable(int count)
{
    // Held all at once and given back: each is one the layer could
    // register, and no more than 3..127 can be.
    int held[kTableSize];
    int n = 0;
    while (n < count) {
        if (n == kTableSize - kFirstHandle) {
            FileLastError = kFileErrNotRegistered;
            break;
        }
        const int fd = ReserveDescriptor(true);
        if (fd < 0)
            break;
        held[n++] = fd;
    }
    for (int i = 0; i < n; ++i)
        close(held[i]);
    if (n < count)
        return 0;
    FileLastError = 0;
    return 1;
}

int FileDelete(const char *path) { return unlink(path) == 0 ? 1 : 0; }

int32_t FileRead(FileHandle h, void *buf, int32_t count)
{
    if (count < 0) {
        FileLastError = EINVAL;
        return -1;
    }
    ssize_t n = read(h, buf, static_cast<size_t>(count));
    FileLastError = n < 0 ? static_cast<uint32_t>(errno) : 0;
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

namespace {

// Writes all of count bytes, at the position or (position -1) at the file
// position: a short write (a full disk, a file-size limit) is followed by
// one for the rest, whose error fails the call.  So a write either writes
// everything or fails with the system's error (EFBIG, ENOSPC, ...), which
// it leaves in errno; what it wrote before stays in the file.
ssize_t WriteWhole(int fd, const void *buf, size_t count, off_t position)
{
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = position < 0 ? write(fd, p + done, count - done)
                                       : pwrite(fd, p + done, count - done, position + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO; // a regular file never takes nothing without an error
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

int32_t FileWrite(FileHandle h, void *buf, int32_t count)
{
    if (count < 0) {
        FileLastError = EINVAL;
        return -1;
    }
    if (InjectedWriteFailure())
        return -1;
    ssize_t n = WriteWhole(h, buf, static_cast<size_t>(count), -1);
    if (n < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (SyncMode == 0 && (HandleFlagsOrZero(h) & kHandleSync) && fdatasync(h) != 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (WriteFaultCountdown != 0 && --WriteFaultCountdown == 0)
        _exit(WriteFaultExitCode);
    FileLastError = 0;
    return static_cast<int32_t>(n);
}

int32_t FileReadAt(FileHandle h, void *buf, int32_t count, int32_t position)
{
    if (count < 0 || position < 0) {
        FileLastError = EINVAL;
        return -1;
    }
    if (MappedRead(h, buf, count, position)) {
        FileLastError = 0;
        return count;
    }
    ssize_t n = pread(h, buf, static_cast<size_t>(count), static_cast<off_t>(position));
    FileLastError = n < 0 ? static_cast<uint32_t>(errno) : 0;
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t FileWriteAt(FileHandle h, const void *buf, int32_t count, int32_t position)
{
    if (count < 0 || position < 0 || static_cast<int64_t>(position) + count > INT32_MAX) {
        FileLastError = position < 0 || count < 0 ? EINVAL : EOVERFLOW;
        return -1;
    }
    if (InjectedWriteFailure())
        return -1;
    ssize_t n = count;
    if (!MappedWrite(h, buf, count, position))
        n = WriteWhole(h, buf, static_cast<size_t>(count), static_cast<off_t>(position));
    if (n < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (SyncMode == 0 && (HandleFlagsOrZero(h) & kHandleSync) && fdatasync(h) != 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (WriteFaultCountdown != 0 && --WriteFaultCountdown == 0)
        _exit(WriteFaultExitCode);
    FileLastError = 0;
    return static_cast<int32_t>(n);
}

void FileSetWriteFault(uint32_t count, int exitCode)
{
    WriteFaultCountdown = count;
    WriteFaultExitCode = exitCode;
}

void FileSetWriteFailure(uint32_t count, uint32_t errorNumber)
{
    WriteFailureCountdown = count;
    WriteFailureError = errorNumber;
}

int32_t FileSeek(FileHandle h, int32_t offset, int origin)
{
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        FileLastError = EINVAL;
        return -1;
    }
    off_t before = lseek(h, 0, SEEK_CUR);
    off_t pos = lseek(h, static_cast<off_t>(offset), whence);
    if (pos == -1) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    if (pos > INT32_MAX) {
        if (before >= 0)
            lseek(h, before, SEEK_SET);
        FileLastError = EOVERFLOW;
        return -1;
    }
    FileLastError = 0;
    return static_cast<int32_t>(pos);
}

int32_t FileLength(FileHandle h)
{
    off_t here = lseek(h, 0, SEEK_CUR);
    if (here == -1) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    off_t end = lseek(h, 0, SEEK_END);
    int err = errno;
    lseek(h, here, SEEK_SET);
    if (end == -1) {
        FileLastError = static_cast<uint32_t>(err);
        return -1;
    }
    if (end > INT32_MAX) {
        FileLastError = EOVERFLOW;
        return -1;
    }
    return static_cast<int32_t>(end);
}

int FileTruncate(FileHandle h, int32_t length)
{
    const uint32_t flags = HandleFlagsOrZero(h);
    MapBeforeTruncate(h, length);
    const int grown = MapGrow(h, length);
    if (grown == 0 || (grown < 0 && ftruncate(h, static_cast<off_t>(length)) != 0)) {
        FileLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    if ((flags & kHandleSync) && SyncMode <= 1 && fsync(h) != 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    FileLastError = 0;
    return 1;
}

int FileFlush(FileHandle h)
{
    uint32_t flags = 0;
    if (FileHandleFlags(h, &flags) == 0) {
        FileLastError = kFileErrNoSuchHandle;
        return 0;
    }
    if (!(flags & kHandleSync) && SyncMode == 1 && fsync(h) != 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    FileLastError = 0;
    return 1;
}

namespace {

// Syncs every registered handle of one kind; failures are ignored.
void SyncRegistered(bool syncHandles)
{
    if (SyncMode > 1)
        return;
    for (int fd = 0; fd < kTableSize; ++fd) {
        uint32_t flags = 0;
        if (FileHandleFlags(fd, &flags) == 0)
            continue;
        if (((flags & kHandleSync) != 0) == syncHandles)
            fsync(fd);
    }
}

} // namespace

void FileFlushAll() { SyncRegistered(false); }

void FileFlushSynced() { SyncRegistered(true); }

int FileAfterWrite(FileHandle h, uint16_t flags)
{
    if (flags & kAfterWritePending) {
        FilePendingMark(h, 1);
        return 1;
    }
    int r = 1;
    if (flags & kAfterWriteFlushHandle)
        r = FileFlush(h);
    if (flags & kAfterWriteFlushAll)
        FileFlushAll();
    return r;
}

int FilePendingMark(FileHandle h, int on)
{
    if (!InRange(h))
        return 0;
    const unsigned b = static_cast<unsigned>(h);
    const uint32_t bit = 1u << (b % 32);
    uint32_t &word = FilePendingSet[b / 32];
    const int was = (word & bit) != 0;
    if (on)
        word |= bit;
    else
        word &= ~bit;
    return was;
}

int32_t FileSizeByName(const char *path)
{
    FileHandle h = FileOpen(path, kOpenReadOnly);
    if (h < 1)
        return 0;
    int32_t len = FileLength(h);
    uint32_t lengthErr = FileLastError;
    FileClose(h);
    if (len < 0) {
        FileLastError = lengthErr;
        return 0;
    }
    return len;
}

int PathKindCheck(const char *path, uint16_t kind)
{
    struct stat sb;
    if (stat(path, &sb) != 0)
        return errno;
    const bool isDir = S_ISDIR(sb.st_mode);
    const bool wantDir = kind == kPathKindDirectory;
    return isDir == wantDir ? 0 : 2;
}

int CanonicalPath(const char *path, char *out)
{
    if (path == nullptr || out == nullptr)
        return EINVAL;
    char work[kFilePathSize];
    BoundedCopy(work, path, sizeof work);
    if (CanonicalRealPath(work, out) == nullptr)
        return errno;
    return 0;
}

int SetFileGroup(const char *path, const char *group)
{
    int32_t gid = LookupGroup(group);
    if (gid < 1 || path == nullptr)
        return -1;
    return chown(path, static_cast<uid_t>(-1), static_cast<gid_t>(gid));
}

int SetDescriptorGroup(int fd, const char *group)
{
    int32_t gid = LookupGroup(group);
    if (gid < 1 || fd < 0)
        return -1;
    return fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(gid));
}

int FileOpenAppend(const char *path)
{
    if (path == nullptr) {
        errno = EINVAL;
        FileLastError = EINVAL;
        return -1;
    }
    const int fd = AboveStandardDescriptors(open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (fd < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return -1;
    }
    // Group and mode are the suite's for its own files only: a log named
    // /dev/null or a pipe keeps its owner's settings.
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode))
        SetCreatedFileAttributes(fd);
    FileLastError = 0;
    return fd;
}

std::FILE *FileOpenAppendStream(const char *path)
{
    int fd = FileOpenAppend(path);
    if (fd < 0)
        return nullptr;
    std::FILE *f = fdopen(fd, "a");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
        FileLastError = static_cast<uint32_t>(err);
    }
    return f;
}

std::FILE *FileOpenRegularStream(const char *path)
{
    if (path == nullptr) {
        errno = EINVAL;
        FileLastError = EINVAL;
        return nullptr;
    }
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "rb");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
        FileLastError = static_cast<uint32_t>(err);
        return nullptr;
    }
    FileLastError = 0;
    return f;
}

int FileOpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is taken, and every lower one is open.
        int got = open("/dev/null", O_RDWR | O_NOCTTY);
        if (got < 0)
            return 0;
        if (got != fd) {
            close(got);
            errno = EBADF;
            return 0;
        }
    }
    return 1;
}

const char *SyncModeName()
{
    switch (SyncMode) {
    case 0: return "Azonnali";
    case 1: return "Késleltetett";
    case 2: return "Nincs";
    default: return "Ismeretlen";
    }
}

int ParseSyncMode(const char *text)
{
    if (text == nullptr)
        return -1;
    if (strcasecmp(text, "mindig") == 0 || std::strcmp(text, "0") == 0)
        SyncMode = 0;
    else if (strcasecmp(text, "normal") == 0 || std::strcmp(text, "1") == 0)
        SyncMode = 1;
    else if (strcasecmp(text, "sose") == 0 || strcasecmp(text, "sosem") == 0 || std::strcmp(text, "2") == 0)
        SyncMode = 2;
    else
        return -1;
    return static_cast<int>(SyncMode);
}
