// Shared mappings of read-write files; see zxfilemap.h.
#include "zxcore/zxfilemap.h"

#include "zxcore/zxfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTableSize = 128;

struct Mapping {
    bool active;          // the handle is mapped (its mapping may be empty)
    unsigned char *bytes; // null while the mapping is empty
    uint32_t length;      // bytes mapped, all of them inside the file
};

Mapping Mappings[kTableSize];
// Handles mapped now; while 0 no call takes the lock.
std::atomic<int> ActiveMappings{0};
// Held for a copy (a few hundred bytes as a rule) or a change of a mapping;
// never taken again while held.  A flag rather than a mutex: a copy is
// shorter than a mutex's own bookkeeping, and a waiter gives way to others.
std::atomic_flag MappingBusy = ATOMIC_FLAG_INIT;

struct MappingLock {
    MappingLock()
    {
        while (MappingBusy.test_and_set(std::memory_order_acquire))
            sched_yield();
    }
    ~MappingLock() { MappingBusy.clear(std::memory_order_release); }
    MappingLock(const MappingLock &) = delete;
    MappingLock &operator=(const MappingLock &) = delete;
};

bool InRange(int fd) { return fd >= 0 && fd < kTableSize; }

// Remaps to `length` bytes; on failure the mapping is dropped altogether
// (the handle goes on through system calls).
void Remap(Mapping *m, uint32_t length)
{
    if (length == m->length)
        return;
    if (length == 0) {
        munmap(m->bytes, m->length);
        m->bytes = nullptr;
        m->length = 0;
        return;
    }
    if (m->bytes == nullptr)
        return; // an empty mapping is started by MapGrow, which knows the descriptor
    void *p = mremap(m->bytes, m->length, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        munmap(m->bytes, m->length);
        m->active = false;
        m->bytes = nullptr;
        m->length = 0;
        --ActiveMappings;
        return;
    }
    m->bytes = static_cast<unsigned char *>(p);
    m->length = length;
}

} // namespace

int FileMapShared(FileHandle h)
{
    if (!InRange(h) || !IsFileHandle(h)) {
        FileLastError = kFileErrNotRegistered;
        return 0;
    }
    const int fl = fcntl(h, F_GETFL);
    struct stat st;
    if (fl < 0 || (fl & O_ACCMODE) != O_RDWR || (fl & O_APPEND) != 0 || fstat(h, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        FileLastError = fl < 0 ? static_cast<uint32_t>(errno) : EINVAL;
        return 0;
    }
    MappingLock lock;
    Mapping *m = &Mappings[h];
    if (m->active) {
        FileLastError = 0;
        return 1;
    }
    const uint32_t length = static_cast<uint32_t>(st.st_size);
    // Every block under the mapping is allocated first: a copy into a page
    // whose block the file system could not allocate would end the process
    // instead of failing a write.
    if (length > 0 && fallocate(h, 0, 0, static_cast<off_t>(length)) != 0) {
        FileLastError = static_cast<uint32_t>(errno);
        return 0;
    }
    unsigned char *bytes = nullptr;
    if (length > 0) {
        void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, h, 0);
        if (p == MAP_FAILED) {
            FileLastError = static_cast<uint32_t>(errno);
            return 0;
        }
        bytes = static_cast<unsigned char *>(p);
    }
    m->active = true;
    m->bytes = bytes;
    m->length = length;
    ++ActiveMappings;
    FileLastError = 0;
    return 1;
}

namespace {

// Copies between buf and the mapped range, under the lock that keeps the
// mapping from moving meanwhile; false when the range is not all mapped.
bool MappedCopy(int fd, unsigned char *buf, int32_t count, int32_t position, bool toFile)
{
    if (ActiveMappings.load(std::memory_order_relaxed) == 0 || !InRange(fd))
        return false;
    MappingLock lock;
    const Mapping &m = Mappings[fd];
    if (!m.active || static_cast<uint64_t>(position) + static_cast<uint64_t>(count) > m.length)
        return false;
    if (count > 0) {
        if (toFile)
            std::memcpy(m.bytes + position, buf, static_cast<size_t>(count));
        else
            std::memcpy(buf, m.bytes + position, static_cast<size_t>(count));
    }
    return true;
}

} // namespace

bool MappedRead(int fd, void *buf, int32_t count, int32_t position)
{
    return MappedCopy(fd, static_cast<unsigned char *>(buf), count, position, false);
}

bool MappedWrite(int fd, const void *buf, int32_t count, int32_t position)
{
    return MappedCopy(fd, static_cast<unsigned char *>(const_cast<void *>(buf)), count, position, true);
}

void MapBeforeTruncate(int fd, int32_t length)
{
    if (ActiveMappings.load(std::memory_order_relaxed) == 0 || !InRange(fd) || length < 0)
        return;
    MappingLock lock;
    Mapping *m = &Mappings[fd];
    if (m->active && static_cast<uint32_t>(length) < m->length)
        Remap(m, static_cast<uint32_t>(length));
}

int MapGrow(int fd, int32_t length)
{
    if (ActiveMappings.load(std::memory_order_relaxed) == 0 || !InRange(fd) || length < 0)
        return -1;
    MappingLock lock;
    Mapping *m = &Mappings[fd];
    struct stat st;
    if (!m->active || fstat(fd, &st) != 0 || st.st_size >= length)
        return -1;
    const off_t old = st.st_size;
    // From the end of the mapping, so that any gap that writes past it left
    // in the file is allocated as well.
    if (fallocate(fd, 0, static_cast<off_t>(m->length), static_cast<off_t>(length) - m->length) != 0) {
        const int err = errno;
        if (err == EOPNOTSUPP || err == ENOSYS)
            return -1; // grown by the caller; the new part stays unmapped
        // A full disk or another failure: the length is put back.
        if (fstat(fd, &st) == 0 && st.st_size != old) {
            if (ftruncate(fd, old) != 0) {
                // Nothing more can be done: the failure to grow is reported.
            }
        }
        errno = err;
        return 0;
    }
    if (m->bytes == nullptr) {
        void *p = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            m->bytes = static_cast<unsigned char *>(p);
            m->length = static_cast<uint32_t>(length);
        }
    } else {
        Remap(m, static_cast<uint32_t>(length));
    }
    return 1;
}

void MapRelease(int fd)
{
    if (ActiveMappings.load(std::memory_order_relaxed) == 0 || !InRange(fd))
        return;
    MappingLock lock;
    Mapping *m = &Mappings[fd];
    if (!m->active)
        return;
    if (m->bytes != nullptr)
        munmap(m->bytes, m->length);
    m->active = false;
    m->bytes = nullptr;
    m->length = 0;
    --ActiveMappings;
}
