// Index files of a database: sets with companions, key definitions in the
// catalogues, checks after an open, flush and close.
#include <cstring>
#include <set>
#include <vector>

#include "ndx/it_add.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_cur.h"
#include "ndx/it_dat.h"
#include "ndx/it_del.h"
#include "ndx/it_files.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"
#include "zxcore/zxfile.h"

int LastIndexFileError = 0;
int HitSetFileSet = -1;
bool HitSetFileDeferred = false;
uint16_t TemporaryIdCounter = kFirstTemporaryId;

namespace {

constexpr uint16_t kListDataType = 0x0A08;
constexpr uint16_t kListNumberType = 0x0504;

bool IsCatalogue(int id) { return id >= kFirstCatalogueId && id <= kLastCatalogueId; }

int Fail(int code)
{
    LastIndexFileError = code;
    return -1;
}

// Key type, data type and entry within the limits of a page entry.
bool TypesFit(uint16_t keyType, uint16_t dataType, uint8_t flags)
{
    const int k = IndexTypeSize(keyType);
    const int d = IndexTypeSize(dataType);
    const int keyLimit = (flags & kIndexRecordSuffix) ? kMaxKeyBytes - kRecordSuffixBytes : kMaxKeyBytes;
    if (k > keyLimit || d > kMaxDataBytes)
        return false;
    return k == 0 || d == 0 || 3 + k + d <= kMaxEntryBytes;
}

// The catalogue key of an id.
IndexKey IdKey(int id)
{
    IndexKey k = {};
    StoreLe16(k.bytes, static_cast<uint16_t>(id));
    return k;
}

// Looks id up in a working copy of the set's catalogue, so that the set's
// own cursor is left alone.  0 found (data copied out), 15 not, or the
// find's code.
int FindInCatalogue(IndexSet *s, int id, IndexData *data)
{
    IndexDesc cat = s->catalogue;
    ResetCursorOnly(&cat);
    if (cat.keyType != kCatalogueKeyType || cat.dataType != kCatalogueDataType)
        return kIndexBadId;
    IndexKey k = IdKey(id);
    IndexData v = {};
    int rc = IndexFind(&cat, &v, &k, 1);
    if (rc == 0 && data != nullptr)
        *data = v;
    return rc == kIndexRecordDiffers ? kIndexNotFound : rc;
}

// The descriptor stored in 25 bytes, made ready for use in set.
void RebuildDesc(const uint8_t *stored, int id, int set, IndexDesc *d)
{
    *d = IndexDesc();
    LoadIndexDescBytes(stored, d);
    d->id = static_cast<int16_t>(id);
    d->setNumber = static_cast<int16_t>(set);
    d->state = static_cast<uint8_t>(kStateLoaded | ProvisionalMode);
    ResetCursorOnly(d);
}

// Whether the file of a set was opened for writing.  A read-only open of
// the database opens its existing files for reading only.
bool SetFileWritable(const IndexSet *s) { return !IndexFileReadOnly(s->fileEntry); }

// Drops every temporary index listed in the set's catalogue, each from its
// stored copy.  A drop changes the catalogue, so the walk starts again after
// each; an index is tried once, and one that fails is skipped.  A file open
// for reading only is left as it is: its temporary indexes stay listed for
// the next writer, whose close drops them.
int DropTemporaryIndexes(int set)
{
    IndexSet *s = IndexSetAt(set);
    if (s == nullptr || s->fileEntry < 0 || !(s->catalogue.state & kStateLoaded) || !SetFileWritable(s))
        return 0;
    int first = 0;
    std::set<int> tried;
    for (bool again = true; again;) {
        again = false;
        IndexDesc cat = s->catalogue;
        ResetCursorOnly(&cat);
        IndexKey k = {};
        IndexData v = {};
        while (IndexStep(&cat, &v, nullptr, &k, 0, +1) == 0) {
            const int id = static_cast<int16_t>(LoadLe16(k.bytes));
            IndexDesc d;
            LoadCatalogueData(v.bytes, &d);
            if (!(d.flags & kIndexTemporary) || id < kFirstTemporaryId || !tried.insert(id).second)
                continue;
            d.id = static_cast<int16_t>(id);
            d.setNumber = static_cast<int16_t>(set);
            ResetCursorOnly(&d);
            int rc = IndexDescSizesSane(&d) ? 0 : kIndexBadId;
            int32_t holder = -1;
            LookupIndexId(IndexIdClass(id), id, &holder);
            if (rc == 0 && holder != set)
                rc = RegisterIndexId(IndexIdClass(id), id, set);
            if (rc == 0)
                rc = DropIndex(&d, 0);
            if (rc != 0 && first == 0)
                first = rc;
            again = true;
            break;
        }
    }
    return first;
}

} // namespace

// The companion path: everything after the last '.' of the file name
// replaced by "pos"; a name without '.' gets ".pos".
bool CompanionPath(const char *path, char *out, size_t size)
{
    const size_t n = std::strlen(path);
    const char *slash = std::strrchr(path, '/');
    const char *dot = std::strrchr(path, '.');
    size_t keep = (dot != nullptr && (slash == nullptr || dot > slash)) ? static_cast<size_t>(dot - path) : n;
    if (keep + 5 > size)
        return false;
    std::memcpy(out, path, keep);
    std::memcpy(out + keep, ".pos", 5);
    return true;
}

int DeleteTempSet(int id, int clear)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return 1;
    return DropIndex(&d, clear);
}

bool ReadKeyDefinition(uint32_t k, KeyDefinition *out)
{
    DescRef d = CurrentDbDesc.KeyDef(k);
    if (d.IsNull())
        return false;
    out->file = d.U8(0).value_or(0);
    out->keyType = d.U16(1).value_or(0);
    const int8_t sort = static_cast<int8_t>(d.U8(4).value_or(0xFF));
    out->sortTable = sort < 0 ? kPlainByteOrder : static_cast<uint16_t>(sort);
    out->flags = d.U8(5).value_or(0);
    return true;
}

int RegisterIndexFile(const char *path, const char *title, int mode, int16_t *set, int companion)
{
    return OpenIndexSet(path, title, mode, companion, set);
}

int OpenIndexFile(const char *path, const char *title, int mode, int withCompanion)
{
    if (IndexSetCount() == 0) {
        LastIndexFileError = kIndexNoMemory;
        if (SetUpPageCache() != 0)
            return -1;
        LastIndexFileError = 0;
    }
    int16_t companion = -1;
    if (withCompanion) {
        char pos[kIndexPathSize];
        if (path == nullptr || !CompanionPath(path, pos, sizeof pos))
            return Fail(kIndexCannotOpen);
        LastIndexFileError = RegisterIndexFile(pos, title, mode, &companion, -1);
        if (LastIndexFileError != 0)
            return -1;
    }
    int16_t set = -1;
    LastIndexFileError = RegisterIndexFile(path, title, mode, &set, companion);
    if (LastIndexFileError != 0)
        return -1;
    if (set < 0)
        return Fail(kIndexCannotOpen);
    return set;
}

int AllocateKeyNumber(IndexSet *s, int id, int *outId, uint8_t *stored)
{
    if (outId != nullptr)
        *outId = id;
    if (IsCatalogue(id))
        return id == s->catalogue.id ? kIndexDuplicateKey : kIndexBadId;
    if (id == kNextFreeId) {
        if (TemporaryIdCounter < kFirstTemporaryId || TemporaryIdCounter > kLastTemporaryId)
            TemporaryIdCounter = kFirstTemporaryId;
        const uint16_t start = TemporaryIdCounter;
        do {
            const int candidate = TemporaryIdCounter;
            TemporaryIdCounter = static_cast<uint16_t>(candidate + 1);
            if (TemporaryIdCounter > kLastTemporaryId)
                TemporaryIdCounter = kFirstTemporaryId;
            int32_t holder = -1;
            LookupIndexId(IndexIdClass(candidate), candidate, &holder);
            if (holder >= 0)
                continue;  // registered for another set
            const int rc = FindInCatalogue(s, candidate, nullptr);
            if (rc == kIndexNotFound) {
                if (outId != nullptr)
                    *outId = candidate;
                return kIndexNotFound;
            }
            if (rc != 0)
                return rc;
        } while (TemporaryIdCounter != start);
        if (outId != nullptr)
            *outId = kNextFreeId;
        return kIndexDuplicateKey;
    }
    IndexData v = {};
    const int rc = FindInCatalogue(s, id, &v);
    if (rc == kIndexNotFound)
        return kIndexBadId;
    if (rc != 0)
        return rc;
    if (stored != nullptr)
        std::memcpy(stored, v.bytes, kIndexDescBytes);
    return kIndexDuplicateKey;
}

int DefineKey(int set, int id, uint16_t keyType, uint16_t dataType, uint16_t sortTable,
              uint16_t displayFormat, uint8_t flags, uint16_t word)
{
    const uint16_t givenData = dataType;
    if (flags & kIndexMultiValued)
        dataType = kListDataType;
    if (!TypesFit(keyType, dataType, flags) || !TypesFit(kListNumberType, givenData, 0))
        return Fail(kIndexKeyTooLong);
    IndexSet *s;
    if (set < 0 || FindIndexSet(set, 0, &s) != 0)
        return Fail(kIndexBadId);
    // A file open for reading only gets no definition: nothing is
    // registered or changed.
    if (!SetFileWritable(s))
        return Fail(kIndexChangeRefused);
    // A set's catalogue is defined with its file; no other catalogue id
    // can be defined in it.
    if (IsCatalogue(id))
        return Fail(kIndexDuplicateKey);
    int chosen = id;
    int rc = AllocateKeyNumber(s, id, &chosen, nullptr);
    if (rc == kIndexDuplicateKey)
        return Fail(kIndexDuplicateKey);
    if (rc != kIndexBadId && rc != kIndexNotFound)
        return Fail(rc);
    id = chosen;

    IndexDesc d;
    d.id = static_cast<int16_t>(id);
    d.flags = flags;
    if (flags & kIndexMultiValued)
        d.flags |= kIndexUnique;
    d.keyType = keyType;
    d.dataType = dataType;
    d.word = word;
    d.sortTable = sortTable;
    d.displayFormat = displayFormat;
    d.root = 0;
    d.entryCount = 0;
    d.setNumber = static_cast<int16_t>(set);
    d.state = static_cast<uint8_t>(kStateLoaded | ProvisionalMode);
    ResetCursorOnly(&d);

    if (id >= kFirstOverflowId && id < kFirstCatalogueId)
        OverflowListIndex = d;
    else if (id < kFirstOverflowId)
        OverflowListIndex.id = kNoIndexId;

    const int cls = IndexIdClass(id);
    rc = RegisterIndexId(cls, id, set);
    if (rc != 0)
        return Fail(rc);

    if (id < kFirstOverflowId) {
        if (DefineKey(s->companion, id + kFirstOverflowId, kListNumberType, givenData, kPlainByteOrder, 0, 0,
                      word) < 0) {
            const int code = LastIndexFileError;
            ForgetIndexId(cls, id);
            return Fail(code);
        }
        // The companion's definition left its descriptor engine-wide; the
        // user index is the one defined now.
        OverflowListIndex.id = kNoIndexId;
    }

    IndexDesc *cat;
    rc = GetCatalogueDesc(set, 0, &cat);
    if (rc == 0) {
        IndexKey k = IdKey(id);
        IndexData v = {};
        StoreCatalogueData(&d, v.bytes);
        rc = IndexInsert(cat, &v, &k);
        if (rc == 0)
            rc = MarkIndexDescDirty(cat);
    }
    if (rc != 0) {
        ForgetIndexId(cls, id);
        return Fail(rc);
    }
    LastIndexFileError = 0;
    return id;
}

int CheckKey(int set, int id)
{
    IndexSet *s;
    if (set < 0 || FindIndexSet(set, 0, &s) != 0)
        return Fail(kIndexBadId);
    if (IsCatalogue(id)) {
        // A set's catalogue is made usable by the open itself.
        if (id != s->catalogue.id)
            return Fail(kIndexBadId);
        LastIndexFileError = 0;
        return id;
    }
    uint8_t stored[kIndexDescBytes];
    int rc = AllocateKeyNumber(s, id, nullptr, stored);
    if (rc != kIndexDuplicateKey)
        return Fail(rc == 0 ? kIndexBadId : rc);
    IndexDesc d;
    RebuildDesc(stored, id, set, &d);
    if (!IndexDescSizesSane(&d))
        return Fail(kIndexBadId);
    if (id >= kFirstOverflowId)
        OverflowListIndex = d;
    else
        OverflowListIndex.id = kNoIndexId;
    rc = RegisterIndexId(IndexIdClass(id), id, set);
    if (rc != 0)
        return Fail(rc);
    if (id < kFirstOverflowId) {
        if (CheckKey(s->companion, id + kFirstOverflowId) < 0)
            return -1;
        OverflowListIndex.id = kNoIndexId;
    }
    // A file open for reading only is never written: its stored bytes
    // stay as they are, also where they differ from the rebuilt ones.
    rc = SetFileWritable(s) ? SaveIndexDesc(&d) : 0;
    if (rc != 0)
        return Fail(rc);
    LastIndexFileError = 0;
    return id;
}

int CheckSetKeys(int set, int *count)
{
    *count = 0;
    IndexSet *s;
    if (set < 0 || FindIndexSet(set, 0, &s) != 0)
        return LastIndexFileError = kIndexBadId;
    // The ids first: checking stores descriptors, which moves the
    // catalogue's cursors.
    std::vector<int> ids;
    IndexDesc cat = s->catalogue;
    ResetCursorOnly(&cat);
    IndexKey k = {};
    IndexData v = {};
    int rc;
    while ((rc = IndexStep(&cat, &v, nullptr, &k, 0, +1)) == 0)
        ids.push_back(static_cast<int16_t>(LoadLe16(k.bytes)));
    if (rc != kIndexNotFound)
        return LastIndexFileError = rc;
    LastIndexFileError = 0;
    for (int id : ids) {
        if (CheckKey(set, id) < 0)
            return LastIndexFileError;
        ++*count;
    }
    return LastIndexFileError = 0;
}

int CloseLastIndexSet(int set)
{
    IndexSet *s;
    if (set < 0 || FindIndexSet(set, 0, &s) != 0)
        return kIndexBadId;
    return CloseIndexSet(set);
}

int FlushIndexFiles(int leaveOut)
{
    int rc = PageCacheReady() ? WriteBackDirtySlots(-1) : 0;
    for (int i = 0; i < IndexSetCount(); ++i) {
        IndexSet *s = IndexSetAt(i);
        if (i == leaveOut || s == nullptr || s->fileEntry < 0)
            continue;
        const int r = IndexFileFlush(s->fileEntry, &s->catalogue);
        if (rc == 0)
            rc = r;
    }
    return rc;
}

int CloseIndexFiles(int dropSet)
{
    int rc = dropSet >= 0 ? DropTemporaryIndexes(dropSet) : 0;
    const int closed = CloseAllIndexSets();
    if (rc == 0)
        rc = closed;
    HitSetFileSet = -1;
    HitSetFileDeferred = false;
    return rc;
}

std::vector<bool> IndexSetsInUse()
{
    std::vector<bool> used(static_cast<size_t>(IndexSetCount()), false);
    for (size_t i = 0; i < used.size(); ++i) {
        const IndexSet *s = IndexSetAt(static_cast<int>(i));
        used[i] = s != nullptr && s->fileEntry >= 0;
    }
    return used;
}

int CloseIndexSetsOpenedSince(const std::vector<bool> &before)
{
    // The closes set it: the failure's reason stays for the caller.
    const uint32_t fileError = FileLastError;
    int rc = 0;
    bool kept = false;
    for (int i = IndexSetCount(); i-- > 0;) {
        const IndexSet *s = IndexSetAt(i);
        if (s == nullptr || s->fileEntry < 0)
            continue;
        if (static_cast<size_t>(i) < before.size() && before[static_cast<size_t>(i)]) {
            kept = true;
            continue;
        }
        if (i == HitSetFileSet) {
            HitSetFileSet = -1;
            HitSetFileDeferred = false;
        }
        const int r = CloseIndexSet(i);
        if (rc == 0)
            rc = r;
    }
    if (!kept) {
        // Nothing of before is left: the cache and the maps go too.
        const int r = CloseIndexFiles(-1);
        if (rc == 0)
            rc = r;
    }
    FileLastError = fileError;
    return rc;
}
