// Index files: header, registry of open files, page transfers and the
// free-page list.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "db/access.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_dat.h"
#include "ndx/it_set.h"
#include "zxcore/zxpath.h"

namespace {
// Module name handed to INDEX_ASSERT with each failed check in this file.
const char kModule[] = "ndx/it_bas";

// Entries are held by pointer so that a record handed out never moves when
// the registry grows.
std::vector<std::unique_ptr<IndexFileRec>> Registry;

// True only for ids in the inclusive range kFirstCatalogueId to kLastCatalogueId; the header load
// and write turn any other id into 9.
bool CatalogueIdOk(const IndexDesc *d)
{
    return d->id >= kFirstCatalogueId && d->id <= kLastCatalogueId;
}

// A slot is in use when it is inside the registry and its path is not empty; an empty path marks a
// free slot that Register and FirstFreeSlot hand out again.
bool EntryInUse(int slot)
{
    return slot >= 0 && static_cast<size_t>(slot) < Registry.size() && Registry[slot]->path[0] != 0;
}

// Returns at the first slot still in use, so the vector and its capacity are released only when
// every slot is free.
void FreeRegistryWhenEmpty()
{
    for (const auto &r : Registry)
        if (r->path[0] != 0)
            return;
    Registry.clear();
    Registry.shrink_to_fit();
}

// Undoes a registration made by AddIndexFileRec.
void DropEntry(int slot)
{
    // The handle is taken before the record is reset, since the reset clears it; the file is
    // closed only after that.
    IndexFileRec *rec = Registry[slot].get();
    FileHandle h = rec->handle;
    *rec = IndexFileRec();
    FileClose(h);
    FreeRegistryWhenEmpty();
}

// FileSeek takes a 32-bit offset, so offsets below 0 or above INT32_MAX are refused before the
// cast; the seek counts as done only when the position it returns equals the offset asked for.
bool SeekTo(FileHandle h, int64_t offset)
{
    if (offset < 0 || offset > INT32_MAX)
        return false;
    return FileSeek(h, static_cast<int32_t>(offset), 0) == offset;
}

// Little-endian layout of the allocation header: free head at 0, free count at 4, page count at 8,
// page size at 12, page tag at 14, and one byte at 16; LoadAllocHeader reads the same offsets.
void StoreAllocHeader(const IndexAllocHeader &a, uint8_t *out)
{
    StoreLe32(out, a.freeHead);
    StoreLe32(out + 4, a.freeCount);
    StoreLe32(out + 8, a.pageCount);
    StoreLe16(out + 12, a.pageSize);
    StoreLe16(out + 14, a.pageTag);
    out[16] = a.last;
}

void LoadAllocHeader(const uint8_t *in, IndexAllocHeader *a)
{
    a->freeHead = LoadLe32(in);
    a->freeCount = LoadLe32(in + 4);
    a->pageCount = LoadLe32(in + 8);
    a->pageSize = LoadLe16(in + 12);
    a->pageTag = LoadLe16(in + 14);
    a->last = in[16];
}

// A free list that does not fit the page count cannot be followed safely;
// it is taken as empty (its pages are lost, nothing is handed out twice).
void SanitiseFreeList(IndexAllocHeader *a)
{
    // Page numbers start at 1, so with pageCount 10 a head of 0 or 12, or a count of 0 or 11,
    // empties the list.
    const bool headOk = a->freeHead >= 1 && a->freeHead <= a->pageCount;
    if (!headOk || a->freeCount == 0 || a->freeCount > a->pageCount) {
        a->freeHead = kNoPage;
        a->freeCount = 0;
    }
}

// A file may hold more pages than its header counts: a page appended and
// written before the count was (a process ended in between), or a damaged
// count.  New pages go after the last page the file holds, a partly
// written one included, so that none lands on bytes in use.
void CountPagesHeld(FileHandle h, IndexAllocHeader *a)
{
    // The number of pages is rounded up, so a partly written page counts: length = header + 2
    // pages + 1 byte gives held = 3. The count only ever grows, and never beyond kMaxIndexPage; a
    // file no longer than its header is left as it is.
    const int32_t length = FileLength(h);
    if (length <= kIndexHeaderSize)
        return;
    const uint32_t held =
        static_cast<uint32_t>((length - kIndexHeaderSize + kIndexPageSize - 1) / kIndexPageSize);
    if (held > a->pageCount)
        a->pageCount = held < kMaxIndexPage ? held : kMaxIndexPage;
}

// The provisional pre-write of a header dirty from before the mode.
int PreWriteHeader(IndexFileRec *rec)
{
    // Writes only while ProvisionalMode is set and the header is dirty but not yet provisional, so
    // the header's state from before the mode is in the file before the first provisional change
    // is made to it.
    if (ProvisionalMode && (rec->headerState & (kStateDirty | kStateProvisional)) == kStateDirty)
        return WriteIndexHeader(rec, nullptr);
    return 0;
}

// Fills a registry entry (freeSlot, or a new one when it is -1) with an
// open handle and the name it is registered by.  0, or 1 with the handle
// closed.
int AddEntry(FileHandle h, const char *name, bool readOnly, int freeSlot, IndexFileRec **out, int *outSlot)
{
    // With no free slot the registry grows by one; if that allocation fails, the handle is closed
    // and 1 returned.
    if (freeSlot < 0) {
        try {
            Registry.push_back(std::unique_ptr<IndexFileRec>(new IndexFileRec()));
        } catch (const std::bad_alloc &) {
            FileClose(h);
            return 1;
        }
        freeSlot = static_cast<int>(Registry.size() - 1);
    }
    IndexFileRec *rec = Registry[freeSlot].get();
    *rec = IndexFileRec();
    rec->handle = h;
    rec->readOnly = readOnly;
    // Copies the name with its terminator; the length is bounded by the callers: Register refuses
    // canonical names of kIndexPathSize bytes or more.
    std::memcpy(rec->path, name, std::strlen(name) + 1);
    *out = rec;
    *outSlot = freeSlot;
    return 0;
}

// -1 when every slot is taken; AddEntry then appends a new one.
int FirstFreeSlot()
{
    for (size_t i = 0; i < Registry.size(); ++i)
        if (Registry[i]->path[0] == 0)
            return static_cast<int>(i);
    return -1;
}

// The canonical path of a name, as the registry keeps it: 0, or the
// reason in FileLastError (the resolver's error, ENAMETOOLONG for a path
// the registry cannot keep).  For a create (mode other than 1) over a
// dangling link that does not resolve (its target's folder is missing),
// the link's own place, which the create replaces: the canonical folder
// and the name.
uint32_t RegistryPath(const char *path, int mode, char *canon)
{
    // When a create meets a dangling link, the folder part is resolved and the link's own name
    // appended: "dir/link" takes "dir", "/link" takes "/", and a bare "link" takes ".".
    uint32_t err = static_cast<uint32_t>(CanonicalPath(path, canon));
    struct stat sb;
    if ((err == ENOENT || err == ENOTDIR) && mode != 1 && lstat(path, &sb) == 0 && S_ISLNK(sb.st_mode)) {
        const char *slash = std::strrchr(path, '/');
        const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
        err = static_cast<uint32_t>(CanonicalPath(folder.c_str(), canon));
        if (err == 0) {
            const size_t n = std::strlen(canon);
            // A separator is added only when the canonical folder does not already end in one, as
            // "/" does.
            if (n > 0 && canon[n - 1] != '/')
                BoundedAppend(canon, "/", kFilePathSize);
            if (BoundedAppend(canon, slash == nullptr ? path : slash + 1, kFilePathSize) >= kFilePathSize)
                err = ENAMETOOLONG;
        }
    }
    // A resolved path that fits kFilePathSize can still be too long for the registry's path field,
    // so it is checked again here.
    if (err == 0 && std::strlen(canon) >= kIndexPathSize)
        err = ENAMETOOLONG;
    if (err != 0)
        FileLastError = err;
    return err;
}

int Register(const char *path, IndexFileRec **out, int *outSlot, int mode, bool *shared)
{
    *out = nullptr;
    *outSlot = -1;
    *shared = false;
    // Null or empty paths fail with ENOENT, and raw paths of kIndexPathSize or more with
    // ENAMETOOLONG, before anything is resolved.
    if (path == nullptr || path[0] == 0) {
        FileLastError = ENOENT;
        return 2;
    }
    if (std::strlen(path) >= kIndexPathSize) {
        FileLastError = ENAMETOOLONG;
        return 2;
    }
    char canon[kFilePathSize];
    if (RegistryPath(path, mode, canon) != 0)
        return 2;
    int freeSlot = -1;
    // One pass finds the first free slot and any entry with the same canonical path; an open (mode
    // 1) shares such an entry and reports it through shared.
    for (size_t i = 0; i < Registry.size(); ++i) {
        IndexFileRec *r = Registry[i].get();
        if (r->path[0] == 0) {
            if (freeSlot < 0)
                freeSlot = static_cast<int>(i);
            continue;
        }
        if (std::strcmp(r->path, canon) == 0) {
            if (mode != 1)
                return 2; // never replace a file that is open here
            *out = r;
            *outSlot = static_cast<int>(i);
            *shared = true;
            return 0;
        }
    }
    FileHandle h;
    // Only an open can be read-only, and only while RecordAccessMode is 0; a created file is
    // always writable.
    const bool readOnly = mode == 1 && RecordAccessMode == 0;
    if (mode == 1) {
        h = FileOpen(path, readOnly ? kOpenReadOnly : (0x100 | kOpenReadWrite));
        if (h < 1)
            return 2;
    } else {
        // Never replaces a file another process holds open for writing;
        // the new file comes back locked.
        h = FileCreate(path, 0);
        if (h < 1)
            return 2;
        // Now that the file exists, its canonical path is taken again as for an open, since the
        // earlier one may be a dangling link's own place. FileLastError is kept across FileClose
        // so the caller sees the resolver's reason.
        if (RegistryPath(path, 1, canon) != 0) {
            const uint32_t why = FileLastError;
            FileClose(h);
            FileLastError = why;
            return 2;
        }
    }
    return AddEntry(h, canon, readOnly, freeSlot, out, outSlot);
}

// A new file's header: the title, the end-of-text mark, the allocation
// header.  0, or 5 / the header write's code with the entry dropped.
int WriteNewHeader(IndexFileRec *rec, int slot, const char *title, int16_t pageTag, uint16_t bodySize)
{
    // The whole header is zeroed and written first, so the title needs no terminator; at most 124
    // title bytes are kept.
    uint8_t header[kIndexHeaderSize] = {};
    if (title != nullptr) {
        size_t n = 0;
        while (n < 124 && title[n] != 0)
            ++n;
        std::memcpy(header, title, n);
    }
    header[126] = 0x1A;
    if (!SeekTo(rec->handle, 0) || FileWrite(rec->handle, header, kIndexHeaderSize) != kIndexHeaderSize) {
        DropEntry(slot);
        return 5;
    }
    rec->headerState = kStateDirty | kStateLoaded;
    rec->syncNeed = 0;
    rec->alloc = IndexAllocHeader();
    // The stored page size is bodySize + 1. A later LoadIndexHeader accepts the file only when
    // that equals kIndexPageSize.
    rec->alloc.pageSize = static_cast<uint16_t>(bodySize + 1);
    rec->alloc.pageTag = static_cast<uint16_t>(pageTag);
    // The header was marked dirty above, so this write stores the new allocation header; on
    // failure the entry is dropped and its handle closed.
    const int rc = WriteIndexHeader(rec, nullptr);
    if (rc != 0)
        DropEntry(slot);
    return rc;
}
} // namespace

// With mode 1 this may return an entry that is already registered; the shared flag is discarded.
int AddIndexFileRec(const char *path, IndexFileRec **rec, int *slot, int mode)
{
    bool shared;
    return Register(path, rec, slot, mode, &shared);
}

int IndexRegistrySize() { return static_cast<int>(Registry.size()); }

// -1 for a slot that is free or out of range.
FileHandle IndexFileHandle(int slot) { return EntryInUse(slot) ? Registry[slot]->handle : -1; }

bool IndexFileReadOnly(int slot) { return EntryInUse(slot) && Registry[slot]->readOnly; }

// The allocation header is loaded on the first use of a record; nullptr for a free slot or when
// that load fails.
IndexFileRec *IndexFileRecord(int slot)
{
    if (!EntryInUse(slot))
        return nullptr;
    IndexFileRec *rec = Registry[slot].get();
    if (!(rec->headerState & kStateLoaded) && LoadIndexHeader(rec, nullptr) != 0)
        return nullptr;
    return rec;
}

// Has two stages: the file's allocation header is loaded once per record and the catalogue
// descriptor once per descriptor. The result is 6 when a read fails, 2 for a wrong page size or a
// page count above kMaxIndexPage.
int LoadIndexHeader(IndexFileRec *rec, IndexDesc *desc)
{
    if (!(rec->headerState & kStateLoaded)) {
        uint8_t b[kAllocHeaderBytes];
        if (!SeekTo(rec->handle, kAllocHeaderOffset) ||
            FileRead(rec->handle, b, kAllocHeaderBytes) != kAllocHeaderBytes)
            return 6;
        IndexAllocHeader a;
        LoadAllocHeader(b, &a);
        if (a.pageSize != kIndexPageSize || a.pageCount > kMaxIndexPage)
            return 2;
        CountPagesHeld(rec->handle, &a);
        SanitiseFreeList(&a);
        rec->alloc = a;
        // The count is raised to the pages the file holds and the free list is checked before the
        // record keeps them.
        rec->headerState |= ProvisionalMode | kStateLoaded;
    }
    if (desc != nullptr && !(desc->state & kStateLoaded)) {
        uint8_t b[kIndexDescBytes];
        if (!SeekTo(rec->handle, kCatalogueDescOffset) ||
            FileRead(rec->handle, b, kIndexDescBytes) != kIndexDescBytes)
            return 6;
        // The state is saved before decoding and put back when the id or sizes are refused, so the
        // descriptor stays not loaded and a later call reads it again.
        const uint8_t before = desc->state;
        LoadIndexDescBytes(b, desc);
        if (!CatalogueIdOk(desc) || !IndexDescSizesSane(desc)) {
            desc->state = before;
            INDEX_ASSERT(kModule, desc->id);
            return 9;
        }
        desc->state = static_cast<uint8_t>(before | ProvisionalMode | kStateLoaded);
    }
    // A descriptor already loaded is still checked for a catalogue id on every call.
    if (desc != nullptr && !CatalogueIdOk(desc)) {
        INDEX_ASSERT(kModule, desc->id);
        return 9;
    }
    return 0;
}

// Each part is written only when it is dirty. A failed allocation-header write returns 5 at once,
// before the descriptor is touched. Each dirty flag is cleared only after its write succeeds, and
// syncNeed records the write for IndexFileFlush.
int WriteIndexHeader(IndexFileRec *rec, IndexDesc *desc)
{
    int rc = 0;
    if (rec->headerState & kStateDirty) {
        uint8_t b[kAllocHeaderBytes];
        StoreAllocHeader(rec->alloc, b);
        if (!SeekTo(rec->handle, kAllocHeaderOffset) ||
            FileWrite(rec->handle, b, kAllocHeaderBytes) != kAllocHeaderBytes)
            return 5;
        rec->headerState &= ~static_cast<uint32_t>(kStateDirty);
        rec->syncNeed |= kSyncWritten;
    }
    if (desc != nullptr && (desc->state & kStateDirty)) {
        uint8_t b[kIndexDescBytes];
        // The bytes are built with the state set to 0, whatever flags the descriptor holds in
        // memory; the flags are restored right after.
        const uint8_t state = desc->state;
        desc->state = 0;
        StoreIndexDescBytes(desc, b);
        desc->state = state;
        if (!SeekTo(rec->handle, kCatalogueDescOffset) ||
            FileWrite(rec->handle, b, kIndexDescBytes) != kIndexDescBytes) {
            // On failure the descriptor stays dirty, so a later write tries again.
            rc = 5;
        } else {
            desc->state = static_cast<uint8_t>(state & ~kStateDirty);
            rec->syncNeed |= kSyncWritten;
        }
    }
    if (rc == 0 && desc != nullptr && !CatalogueIdOk(desc)) {
        INDEX_ASSERT(kModule, desc->id);
        rc = 9;
    }
    return rc;
}

// The descriptor's state is reset to ProvisionalMode, clearing its loaded flag, so the catalogue
// is always read from the file. A new entry starts from ProvisionalMode and is dropped when the
// load fails. A shared entry keeps its state and sync needs and stays registered for its other
// users.
int IndexFileOpen(const char *path, IndexDesc *catalogue, int *slot)
{
    *slot = -1;
    catalogue->state = static_cast<uint8_t>(ProvisionalMode);
    IndexFileRec *rec;
    int s;
    bool shared;
    int rc = Register(path, &rec, &s, 1, &shared);
    if (rc != 0)
        return rc;
    if (!shared)
        rec->headerState = ProvisionalMode;
    rc = LoadIndexHeader(rec, catalogue);
    if (rc != 0) {
        if (!shared)
            DropEntry(s);
        return rc;
    }
    if (!shared)
        rec->syncNeed = 0;
    *slot = s;
    return 0;
}

int IndexFileCreate(const char *path, const char *title, int16_t pageTag, uint16_t bodySize, int *slot)
{
    *slot = -1;
    // Oversized bodies give 4 before any file is touched.
    if (bodySize >= 32001)
        return 4;
    IndexFileRec *rec;
    int s;
    bool shared;
    int rc = Register(path, &rec, &s, 0, &shared);
    if (rc == 0)
        rc = WriteNewHeader(rec, s, title, pageTag, bodySize);
    if (rc == 0)
        *slot = s;
    return rc;
}

int IndexFileCreateUnnamed(const char *folder, uint32_t fileFlags, const char *title, int16_t pageTag,
                           uint16_t bodySize, int *slot)
{
    *slot = -1;
    if (bodySize >= 32001)
        return 4;
    const FileHandle h = FileCreateUnnamed(folder, fileFlags);
    if (h < 1)
        return 2;
    // Registered under a name that no path can have: no open of a path
    // ever shares this entry.
    char name[32];
    // The registry name carries the handle, for example "<unnamed 7>" for handle 7.
    std::snprintf(name, sizeof name, "<unnamed %d>", static_cast<int>(h));
    IndexFileRec *rec;
    int s;
    int rc = AddEntry(h, name, false, FirstFreeSlot(), &rec, &s);
    if (rc == 0)
        rc = WriteNewHeader(rec, s, title, pageTag, bodySize);
    if (rc == 0)
        *slot = s;
    return rc;
}

// An out-of-range slot gives 7. A free slot gives 0, so closing twice does nothing. The record is
// reset, and the registry possibly freed, before FileClose; a close failure gives 3, which
// replaces the header write's code.
int IndexFileClose(int slot, IndexDesc *catalogue)
{
    if (slot < 0 || static_cast<size_t>(slot) >= Registry.size())
        return 7;
    IndexFileRec *rec = Registry[slot].get();
    if (rec->path[0] == 0)
        return 0;
    int rc;
    if (!(rec->headerState & kStateLoaded) && LoadIndexHeader(rec, nullptr) != 0)
        rc = 7; // nothing loaded, so nothing to write; the file is closed anyway
    else
        rc = WriteIndexHeader(rec, catalogue);
    FileHandle h = rec->handle;
    *rec = IndexFileRec();
    FreeRegistryWhenEmpty();
    if (!FileClose(h))
        return 3;
    return rc;
}

// The header is written first. The file is synced only when something was written since the last
// sync, with flags 3 after growth and 1 otherwise. syncNeed is cleared only after a successful
// sync.
int IndexFileFlush(int slot, IndexDesc *catalogue)
{
    if (!EntryInUse(slot))
        return 7;
    IndexFileRec *rec = Registry[slot].get();
    if (!(rec->headerState & kStateLoaded) && LoadIndexHeader(rec, nullptr) != 0)
        return 7;
    int rc = WriteIndexHeader(rec, catalogue);
    if (rc != 0)
        return rc;
    if (rec->syncNeed != 0) {
        const uint16_t flags = (rec->syncNeed & kSyncGrown) ? 3 : 1;
        if (FileAfterWrite(rec->handle, flags) == 0)
            return 5;
        rec->syncNeed = 0;
    }
    return 0;
}

// Page numbers run from 1 to pageCount. The read starts at buf - 1, so the caller's buffer needs
// one byte before buf; that byte receives the page tag. Any tag other than kIndexPageTag, a free
// page included, gives 11 even after a good read.
int ReadIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf)
{
    if (page == 0 || page > rec->alloc.pageCount)
        return 11;
    if (!SeekTo(rec->handle, IndexPageOffset(page)) ||
        FileRead(rec->handle, buf - 1, kIndexPageSize) != kIndexPageSize)
        return 6;
    const uint8_t tag = buf[-1];
    if (SelfCheckOn()) {
        // The self-check asserts on an index page whose count and free fields do not fit the page
        // area, on a free page linking outside the file, or on an unknown tag.
        if (tag == kIndexPageTag && 10 * PageCount(buf) + PageFree(buf) > kPageArea)
            INDEX_ASSERT(kModule, PageCount(buf));
        else if (tag == kFreePageTag && FreePageLink(buf) > rec->alloc.pageCount &&
                 FreePageLink(buf) != kNoPage)
            INDEX_ASSERT(kModule, FreePageLink(buf));
        else if (tag != kIndexPageTag && tag != kFreePageTag)
            INDEX_ASSERT(kModule, tag);
    }
    if (tag != kIndexPageTag)
        return 11;
    return 0;
}

// Pages up to kMaxIndexPage are accepted, not just up to pageCount. The self-check asserts on a
// write more than one page past the counted end. The tag byte at buf - 1 is written with the page.
int WriteIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf)
{
    if (page == 0 || page > kMaxIndexPage)
        return 11;
    if (SelfCheckOn() && page > rec->alloc.pageCount + 1)
        INDEX_ASSERT(kModule, page);
    if (!SeekTo(rec->handle, IndexPageOffset(page)) ||
        FileWrite(rec->handle, buf - 1, kIndexPageSize) != kIndexPageSize)
        return 5;
    rec->syncNeed |= kSyncWritten;
    return 0;
}

// Only the buffer and the in-memory header change here: the buffer gets the free tag and a link to
// the old head, and the page becomes the head. Example: head 5, freeing 8 stores link 5, makes 8
// the head and adds 1 to the count. The caller must write buf to the page for the list to hold.
int FreeIndexPage(IndexFileRec *rec, uint32_t page, uint8_t *buf)
{
    if (rec == nullptr)
        return 4;
    // A page outside the file, or the head itself, would break the list.
    if (page == 0 || page > rec->alloc.pageCount || page == rec->alloc.freeHead)
        return 11;
    int rc = PreWriteHeader(rec);
    if (rc != 0)
        return rc;
    rec->headerState |= ProvisionalMode | kStateDirty;
    buf[-1] = kFreePageTag;
    StoreLe32(buf, rec->alloc.freeHead);
    rec->alloc.freeCount += 1;
    rec->alloc.freeHead = page;
    return 0;
}

// Reuses the free-list head when there is one. Unless pageToRead is kNoPage, only the head's tag
// and link (5 bytes) are read into buf - 1; otherwise buf must already hold them. An unusable head
// drops the whole list and a new page is appended at the end instead.
int AllocIndexPage(IndexFileRec *rec, uint32_t pageToRead, uint8_t *buf, uint32_t *page)
{
    if (rec == nullptr)
        return 7;
    int rc = PreWriteHeader(rec);
    if (rc != 0)
        return rc;
    IndexAllocHeader &a = rec->alloc;
    if (a.freeHead != kNoPage) {
        const uint32_t head = a.freeHead;
        if (pageToRead != kNoPage) {
            if (head == 0 || head > a.pageCount || !SeekTo(rec->handle, IndexPageOffset(head)) ||
                FileRead(rec->handle, buf - 1, 5) != 5)
                return 6;
        }
        rec->headerState |= ProvisionalMode | kStateDirty;
        const uint32_t link = FreePageLink(buf);
        if (FreeListHeadUsable(rec, buf - 1)) {
            a.freeHead = link;
            a.freeCount = a.freeCount > 0 ? a.freeCount - 1 : 0;
            // A link of kNoPage, or a count that reaches 0, empties both fields together, keeping
            // them as consistent as SanitiseFreeList requires.
            if (a.freeHead == kNoPage || a.freeCount == 0) {
                a.freeHead = kNoPage;
                a.freeCount = 0;
            }
            buf[-1] = kIndexPageTag;
            *page = head;
            return 0;
        }
        a.freeHead = kNoPage;
        a.freeCount = 0;
    }
    // A full file gives 11 with no page added.
    if (a.pageCount >= kMaxIndexPage)
        return 11;
    rec->headerState |= ProvisionalMode | kStateDirty;
    a.pageCount += 1;
    rec->syncNeed |= kSyncGrown;
    buf[-1] = kIndexPageTag;
    *page = a.pageCount;
    return 0;
}

// The head's tag must mark a free page, and its link must be kNoPage or a page inside the file
// other than the head itself. Example: pageCount 10, head 4, link 4 is refused.
int FreeListHeadUsable(const IndexFileRec *rec, const uint8_t *tagAndLink)
{
    const uint32_t head = rec->alloc.freeHead;
    const uint32_t link = LoadLe32(tagAndLink + 1);
    return tagAndLink[0] == kFreePageTag &&
           (link == kNoPage || (link >= 1 && link <= rec->alloc.pageCount && link != head));
}

// Resetting headerState to 0 also clears the loaded flag, so the next IndexFileRecord reads the
// allocation header from the file again and provisional changes held in memory are dropped.
void ForgetProvisionalHeaders()
{
    for (auto &r : Registry)
        if (r->path[0] != 0 && (r->headerState & kStateProvisional))
            r->headerState = 0;
}

// Like PreWriteHeader, but for a catalogue descriptor: under ProvisionalMode, a descriptor that is
// dirty but not provisional is first written through its set's file record. The result is 7 when
// the set or record cannot be found; after that the descriptor is flagged dirty along with
// ProvisionalMode.
int MarkIndexDescDirty(IndexDesc *catalogue)
{
    if (ProvisionalMode && (catalogue->state & (kStateDirty | kStateProvisional)) == kStateDirty) {
        IndexSet *set = IndexSetAt(catalogue->setNumber);
        IndexFileRec *rec = set != nullptr ? IndexFileRecord(set->fileEntry) : nullptr;
        if (rec == nullptr)
            return 7;
        int rc = WriteIndexHeader(rec, catalogue);
        if (rc != 0)
            return rc;
    }
    catalogue->state = static_cast<uint8_t>(catalogue->state | ProvisionalMode | kStateDirty);
    return 0;
}
