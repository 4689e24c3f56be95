// The file layer: every file of the database engine is opened, created,
// read, written, positioned, truncated, flushed and closed through these
// calls.  A FileHandle is the system's descriptor itself; the layer keeps a
// registry of the descriptors it opened (3 to 127), takes an exclusive write
// lock on byte 0 of every file opened for writing, keeps the outcome of its
// last call in FileLastError and applies one process-wide SyncMode.
// The layer never keeps a descriptor of its own at 0, 1 or 2: where the
// system hands it one of those (the caller closed a standard stream), it
// moves the descriptor to the lowest free one from 3 on and closes the low
// one, in every call below that opens, creates, pins or locks something
// (the streams included).  So a caller works whatever standard descriptors
// it closed, and a stray write to a standard stream never lands in a file
// of the layer's; where no descriptor from 3 on is left, the call fails
// with EMFILE.
#ifndef ZX_ZXCORE_ZXFILE_H
#define ZX_ZXCORE_ZXFILE_H

#include <cstdint>
#include <cstdio>

typedef int32_t FileHandle;

// Outcome of the last call: 0, the system error number, or one of the
// layer's own codes below.  Other modules may store codes of their own.
extern uint32_t FileLastError;
constexpr uint32_t kFileErrNoSuchHandle = 6;  // FileFlush of a handle the layer did not open
constexpr uint32_t kFileErrNotRegistered = 9; // descriptor not registered or out of range
constexpr uint32_t kFileErrLockRefused = 14;  // write lock on byte 0 refused

// When written data is forced to disk: 0 immediate ("Azonnali"), 1 delayed
// ("Késleltetett"), 2 none ("Nincs", the initial value).
extern uint32_t SyncMode;

// Open mode bits of FileOpen.
constexpr uint32_t kOpenReadOnly = 0;
constexpr uint32_t kOpenWriteOnly = 1;
constexpr uint32_t kOpenReadWrite = 2;
constexpr uint32_t kOpenAccessMask = 3;
constexpr uint32_t kOpenSyncHandle = 0x4; // registered as a sync handle
constexpr uint32_t kOpenAppend = 0x800;   // every write goes to the end

// The one handle flag of the registry.
constexpr uint32_t kHandleSync = 0x4;

// Flags of FileAfterWrite.
constexpr uint16_t kAfterWriteFlushHandle = 0x2;
constexpr uint16_t kAfterWriteFlushAll = 0x4;
constexpr uint16_t kAfterWritePending = 0x100;

// Kind argument of PathKindCheck that asks for a directory.
constexpr uint16_t kPathKindDirectory = 16;

// Size of the buffer CanonicalPath writes into.
constexpr int kFilePathSize = 4096;

// Opens an existing file (never creates).  Only a regular file is opened:
// the open does not wait (on a FIFO without a writer, say), and anything
// that fstat does not show as a regular file (a FIFO, a directory, a
// device, a socket) is refused with FileLastError EINVAL.  Reads then block
// as usual.  An open for writing that got the lock makes sure the name
// still names the file it locked (device and inode); when the file was
// removed or replaced in between, it lets go and opens the name again.
// The write lock is refused at once where another process holds a write
// lock on byte 0; a read lock there is the momentary one of a create's or
// a removal's probe by a process that may only read the file (see
// FileCreate), and the open waits for it to go (brief pauses, under a
// second in all) before it refuses.
// Result: the handle, or a value below 1 with FileLastError set (system
// error, 9 when the descriptor cannot be registered, 14 when the write lock
// on byte 0 is refused, EINVAL for a file that is not regular).
FileHandle FileOpen(const char *path, uint32_t mode);

// Creates a file with mode 0664 and the suite's group.  The new file is
// made with O_EXCL and O_NOFOLLOW: a symbolic link at the path is never
// followed by the make (the probe below follows it, as an open does).
// A negative mode fails when the file exists; no lock is taken, and the
// descriptor is handed out even where it cannot be registered.
// Zero or positive replaces any file of that name, but never one that a
// process holds open for writing, nor one that another create made.  The
// create first probes the name: it opens the old file for writing, which
// takes its write lock on byte 0; where this process may only read the
// file (EACCES), it opens it for reading and takes a read lock on byte 0
// instead, which a writer's lock excludes too.  The old file is removed
// only while that lock is held, and the lock is kept until the new file is
// locked.  A missing name is only made, never removed.  What can be opened
// neither way (a file without read and write access, a FIFO, a device, a
// dangling symbolic link: its target missing, in a missing folder or under
// a name that is not a folder) is pinned by an O_PATH, O_NOFOLLOW descriptor,
// which keeps its inode from being freed and its number from going to a
// file made later, and it is removed only while lstat of the name shows
// the pinned thing (device, inode and kind).  The check of the name and its
// removal are one step for every create and removal in the folder: both
// run under an exclusive flock on a descriptor of the folder, waited for
// briefly (under a second) and then refused with 14; where the folder
// cannot be opened for want of access, or its file system has no flock,
// the step runs without it.  So two processes that may only read the file,
// or that cannot lock what is at the name, never both replace it.  A
// symbolic link at the name is probed through its target, and the link
// alone is replaced; a link loop fails with ELOOP.
// Another create that made the file since the probe (EEXIST), a name gone
// or changed before the removal, a lock on the new file refused, or a name
// that no longer names the locked new file (another process's probe took
// it for an old one) make the create probe again, up to 8 times; the probe
// then finds the other create's file held.  It fails, leaving the old file
// as it was, with 14 when another process holds it (or keeps winning the
// race for the name), with 9 when the old file or the new one would get a
// descriptor the layer cannot register, and with the system's error when
// the old file cannot be probed for another reason, when no descriptor is
// left for the probe, the folder or the new file, or when the old one
// cannot be removed.  Replacing what exists holds two descriptors at once:
// the probe's handle or pin beside the folder's during the removal, and
// the probe's handle beside the new file's until the new lock is taken
// (a pin is closed before the make); under a process limit
// that leaves one descriptor the create fails with EMFILE, where a create
// that removed the old file first would have made the new one.  The new
// file comes back locked for writing.
FileHandle FileCreate(const char *path, int16_t mode);

// Makes a new file that has no name in any folder at any moment, for
// reading and writing, and goes when its last handle is closed: a process
// that ends at any point leaves nothing behind.  O_TMPFILE in the folder
// where its file system has it; elsewhere a file in memory (memfd_create,
// in no folder, counted in the process's memory and swapped as such).
// Only where the system has neither (a kernel before 3.17, a sandbox that
// refuses memfd_create) is the file made under a new unique name in the
// folder, "zxtmp-" and six characters, mode 0600, and the name removed
// before the call returns, before anything is written: a process that
// ends between the two leaves that empty file, and the folder's
// modification time changes.  With kUnnamedNeverNamed that last way is
// refused (EOPNOTSUPP).  No lock is taken: no other process can open the
// file.  Result: the registered handle, or a value below 1 with
// FileLastError (the system error, 9 when the descriptor cannot be
// registered; the file is gone then too).
constexpr uint32_t kUnnamedNeverNamed = 0x1;
FileHandle FileCreateUnnamed(const char *folder, uint32_t flags);

// Whether a create in replace mode may replace the file at the path: 0
// when it may (nobody holds it for writing, or it is missing or cannot be
// opened either way), else the code the create would fail with.  For a
// caller that replaces several files and must leave all of them when any
// is held.
uint32_t FileReplaceable(const char *path);

// Takes the exclusive write lock on byte 0 of a handle the layer holds, as
// FileOpen does for writing; a file created anew (negative mode) is locked
// with it.  1 locked, 0 refused (FileLastError 14) or not a handle of the
// layer (9).
int FileLockCreated(FileHandle h);

// 1 closed, 0 failed; the handle is unregistered either way.
int FileClose(FileHandle h);
// 1 removed, 0 not; FileLastError unchanged.
int FileDelete(const char *path);
// Removes the file at the path only when the path still names the file of
// the handle, which holds its write lock: the undoing of a create that
// failed.  1 removed, 0 not; FileLastError unchanged.
int FileDeleteHeld(FileHandle h, const char *path);
// Removes the file at the path as a create in replace mode would, under
// the probe's lock or pin and the folder's lock: never a file another
// process holds open for writing, nor one another create has just made
// over a FIFO, a dangling link or a file without access.  Two descriptors
// at once (the probe's and the folder's).  1 removed, 0 not (FileLastError:
// 14 held, 9, or the system's error); a missing name removes nothing and
// gives 0 with ENOENT.
int FileDeleteUnheld(const char *path);

// Byte count, or -1.  Same signature, so either can be passed as a function
// value to one I/O routine.  A write writes all of count bytes or fails: a
// short write (a full disk, a file-size limit) is followed by one for the
// rest, and its error (ENOSPC, EFBIG, ...) fails the call, the bytes
// written before it left in the file.  A write past a file-size limit fails
// with EFBIG only in a process that ignores SIGXFSZ (the run frame and the
// programs do); elsewhere the signal ends the process.
int32_t FileRead(FileHandle h, void *buf, int32_t count);
int32_t FileWrite(FileHandle h, void *buf, int32_t count);
typedef int32_t (*FileIoFunction)(FileHandle, void *, int32_t);

// Reads or writes at a position without moving the file position (one
// system call).  Byte count, or -1 (also for a negative position or count);
// FileLastError as FileRead and FileWrite, and the same sync policy and
// fault injection as FileWrite.
int32_t FileReadAt(FileHandle h, void *buf, int32_t count, int32_t position);
int32_t FileWriteAt(FileHandle h, const void *buf, int32_t count, int32_t position);

// Maps a handle opened for reading and writing (not for appending) into
// memory, shared with the file: from then on its FileReadAt and FileWriteAt
// calls whose whole range lies inside the mapped part are copies to and from
// the file's pages instead of system calls, with the same results, sync
// policy and fault injection.  The mapping covers the file's length and
// follows FileTruncate; the blocks under it are allocated, so growing a
// mapped file with FileTruncate fails (ENOSPC) on a full disk instead of
// leaving space that a later write could not get; growing it past a
// file-size limit fails with EFBIG, the file left at its length.  A copy
// into the mapping never changes the file's length, so no limit applies
// to it.  Writes past the mapped part go through the system call.  The mapping ends with FileClose.  For
// files no other process shortens while the handle is open (the files whose
// byte-0 lock this handle holds).  1 mapped, 0 not (FileLastError says why;
// the handle works as before).
int FileMapShared(FileHandle h);

// Fault injection for crash tests: the count-th FileWrite or FileWriteAt from now ends the
// process with _exit(exitCode) right after its data has been written, as a
// process killed between two writes.  A count of 0 turns it off.
void FileSetWriteFault(uint32_t count, int exitCode);
// Fault injection for write failures: from the count-th FileWrite or
// FileWriteAt from now on, every one of them writes nothing and fails with
// the system error number given, until this is called with a count of 0.
void FileSetWriteFailure(uint32_t count, uint32_t errorNumber);

// Fault injection for the file systems without O_TMPFILE: while on is not
// 0, FileCreateUnnamed makes its file as on a file system that refuses
// O_TMPFILE (in memory).
void FileSetNoTmpfile(int on);
// Fault injection for the systems without memfd_create: while on is not 0,
// FileCreateUnnamed makes its file as where memfd_create is refused (with
// FileSetNoTmpfile too, a name removed at once).
void FileSetNoMemfd(int on);

// Fault injection for race tests: the layer calls the hook at the steps
// where another process could change the name under a call, so that a
// test can do so there.  nullptr turns it off.
constexpr int kFileStepOpened = 1; // FileOpen for writing: opened, not yet locked (path, descriptor)
constexpr int kFileStepMade = 2;   // a replacing create: new file made, not yet locked (path, descriptor)
constexpr int kFileStepClosed = 3; // FileClose: descriptor closed (path nullptr)
constexpr int kFileStepProbed = 4; // a create's or removal's probe done, nothing removed yet (path, the probe's handle or -1)
constexpr int kFileStepRefused = 5; // a create's or removal's probe: the opens refused, nothing pinned yet (path, -1)
constexpr int kFileStepNamed = 6;   // FileCreateUnnamed where it names the file: made, name not yet removed (path, descriptor)
constexpr int kFileStepRemoving = 7; // a create's or removal's removal: the name checked under the folder's lock, not yet removed (path, -1)
typedef void (*FileStepHook)(int step, const char *path, int fd);
void FileSetStepHook(FileStepHook hook);

// Origin 0 start, 1 current, 2 end.  New position, or -1 (also when the
// position would not fit in 32 bits; the position is then left unchanged).
int32_t FileSeek(FileHandle h, int32_t offset, int origin);
// Length in bytes; the position is left where it was.  -1 when it cannot be
// had or does not fit in 32 bits (FileLastError then says why).
int32_t FileLength(FileHandle h);
// 1 done, 0 failed.
int FileTruncate(FileHandle h, int32_t length);

// 1 done, 0 failed (FileLastError 6 for a handle the layer did not open).
int FileFlush(FileHandle h);
void FileFlushAll();
void FileFlushSynced();
// The flush policy after a unit of work; see the flags above.
int FileAfterWrite(FileHandle h, uint16_t flags);
// Sets (on != 0) or clears the handle's pending mark; returns the previous
// mark (0 for a descriptor outside 3..127, which is never marked).
int FilePendingMark(FileHandle h, int on);

// Length of a file in bytes, 0 when it cannot be opened (a file that is not
// regular included; the call never waits on it) or its length does not fit
// in 32 bits.
int32_t FileSizeByName(const char *path);

// 0 when the path is of the kind asked for (16 a directory, any other kind a
// non-directory), 2 when not, else the system error number.
int PathKindCheck(const char *path, uint16_t kind);

// Canonical form of a path (at most its first 4095 characters) into out,
// kFilePathSize bytes; a missing last component is accepted.  0, or the
// system error number.
int CanonicalPath(const char *path, char *out);

// Gives a file the group of that name, leaving its owner.  Result of the
// change (0 or -1); -1 when the group does not exist or no path is given.
int SetFileGroup(const char *path, const char *group);
// The same on an open descriptor.
int SetDescriptorGroup(int fd, const char *group);

// Opens a file for appending the safe way that FileCreate creates: a
// symbolic link at the path is refused, a new file gets mode 0664, and
// group ("zandrix") and mode 0664 are set on the descriptor when it is a
// regular file.  The descriptor
// is not registered.  Result: the descriptor, or -1 with errno and
// FileLastError set.  FileOpenAppendStream wraps it in a stream ("a").
int FileOpenAppend(const char *path);
std::FILE *FileOpenAppendStream(const char *path);

// Opens an existing regular file for reading as a byte stream ("rb"), as
// FileOpen opens a file: without waiting, and refused (EINVAL) when it
// is not a regular file.  The descriptor is not registered.  nullptr with
// errno and FileLastError set on failure.
std::FILE *FileOpenRegularStream(const char *path);

// Name of the current SyncMode, and the parser of a sync-mode word
// ("mindig"/"0", "normal"/"1", "sose"/"sosem"/"2"; case ignored): the new
// mode, or -1 with SyncMode unchanged.
const char *SyncModeName();
int ParseSyncMode(const char *text);

// Whether `count` more handles can be had now, each one the layer can
// register: 1, or 0 with FileLastError 9 (none left below 128) or the
// system's error (EMFILE, ENFILE).  For a caller that must not start a
// change of several files that it cannot finish.
int FileHandlesAvailable(int count);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that a program started with any of them closed never finds a
// file it opens itself, outside this layer (a listing, a report, a pipe),
// at the number of a standard stream, and its console output goes to
// /dev/null.  Called first thing by a program's main.  The layer's own
// files need it not: they never stay at 0, 1 or 2.  Result: 1, or 0 when
// /dev/null could not be opened on one of them (errno set).
int FileOpenStandardDescriptors();

// Registry of descriptors 3..127.
int RegisterFileHandle(int fd, uint32_t flags); // fd, or -1 (FileLastError 9)
void UnregisterFileHandle(int fd);
int FileHandleFlags(int fd, uint32_t *flags); // fd, or 0 (FileLastError 9)
int IsFileHandle(int fd);                     // fd, or 0 (FileLastError 9)
int FileTableSize();                          // 128

#endif
