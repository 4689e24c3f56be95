// Index sets: one per open index file, found by number or by index id.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_dat.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {
const char kModule[] = "ndx/it_set";

// Held by pointer: a set handed out never moves when the array grows.
std::vector<std::unique_ptr<IndexSet>> Sets;

// A slot whose fileEntry is negative counts as free; numbers outside the array are never in use.
bool SetInUse(int set)
{
    return set >= 0 && static_cast<size_t>(set) < Sets.size() && Sets[set]->fileEntry >= 0;
}

void ShrinkSets()
{
    // Only free slots at the end are dropped, so a set in use keeps its number even when lower
    // slots are free.
    while (!Sets.empty() && Sets.back()->fileEntry < 0)
        Sets.pop_back();
}

int GrowSetsTo(int n)
{
    // On allocation failure the slots already added stay in the array; the caller gets 1.
    try {
        while (Sets.size() < static_cast<size_t>(n))
            Sets.push_back(std::unique_ptr<IndexSet>(new IndexSet()));
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return 0;
}

// Ids of every class that lead to the set are forgotten, so that a set
// number used again never leads an old id to the new file.
void ForgetSetIds(int set)
{
    // For every id class the ids leading to the set are gathered first and then forgotten one by
    // one.
    for (int cls = 0; cls < kIdClasses; ++cls) {
        std::vector<int> ids;
        CollectIdsOfSet(cls, set, &ids);
        for (int id : ids)
            ForgetIndexId(cls, id);
    }
}
} // namespace

int IndexSetCount() { return static_cast<int>(Sets.size()); }

IndexSet *IndexSetAt(int set)
{
    if (set < 0 || static_cast<size_t>(set) >= Sets.size())
        return nullptr;
    return Sets[set].get();
}

int FindIndexSet(int set, int id, IndexSet **out)
{
    *out = nullptr;
    int s = set;
    // Set -1 means lookup by id: an id unknown to its class leaves found at -1, which SetInUse
    // rejects.
    if (set == -1) {
        int32_t found = -1;
        LookupIndexId(IndexIdClass(id), id, &found);
        s = found;
    }
    // Besides being in use, the set must have a loaded catalogue.
    if (SetInUse(s) && (Sets[s]->catalogue.state & kStateLoaded)) {
        *out = Sets[s].get();
        return 0;
    }
    // Only an explicit set number that misses is asserted; a failed lookup by id is an ordinary
    // result.
    if (set != -1) {
        INDEX_ASSERT(kModule, set);
        INDEX_ASSERT(kModule, id);
    }
    return 9;
}

bool IndexSetReadOnly(int set) { return SetInUse(set) && IndexFileReadOnly(Sets[set]->fileEntry); }

IndexFileRec *IndexFileRecOfSet(int set, int id)
{
    IndexSet *s;
    // Any failure of FindIndexSet gives null.
    if (FindIndexSet(set, id, &s) != 0)
        return nullptr;
    return IndexFileRecord(s->fileEntry);
}

int FillIndexSet(int slot, int mode, const IndexDesc *opened, int companion, int16_t *set)
{
    *set = -1;
    if (IndexFileRecord(slot) == nullptr)
        return 7;
    // The set number is the registry slot, so a slot beyond the number of catalogue ids, or one
    // already in use, is refused with 7.
    if (slot > kLastCatalogueId - kFirstCatalogueId || SetInUse(slot))
        return 7;
    if (Sets.empty() && ResizeIdMaps(kIdClasses) != 0)
        return 1;
    if (GrowSetsTo(slot + 1) != 0)
        return 1;
    IndexDesc cat;
    if (mode == 1) {
        cat = *opened;
        // Raised until no open set holds it: one pass in set order can meet
        // a lower set's id only after having passed it.
        int id = cat.id;
        // Several passes may be needed: with set 0 holding 601 and set 1 holding 600, id 600
        // becomes 601 only at set 1, and a second pass raises it to 602.
        for (bool raised = true; raised && id <= kLastCatalogueId;) {
            raised = false;
            for (size_t i = 0; i < Sets.size(); ++i)
                if (Sets[i]->fileEntry >= 0 && Sets[i]->catalogue.id == id) {
                    ++id;
                    raised = true;
                }
        }
        if (id > kLastCatalogueId) {
            // Every id up to kLastCatalogueId is taken: 9, and free slots grown here at the
            // array's end are trimmed again.
            ShrinkSets();
            return 9;
        }
        cat.id = static_cast<int16_t>(id);
        cat.setNumber = static_cast<int16_t>(slot);
        // Of the stored state only the provisional bit is kept; loaded is added.
        cat.state = static_cast<uint8_t>((cat.state & kStateProvisional) | kStateLoaded);
        ResetCursorOnly(&cat);
        int rc = RegisterIndexId(IndexIdClass(cat.id), cat.id, slot);
        if (rc != 0) {
            ShrinkSets();
            return rc;
        }
    } else {
        // A created file's catalogue gets no id here; DefineSetCatalogue gives it one afterwards.
        cat.id = kNoIndexId;
        cat.setNumber = static_cast<int16_t>(slot);
        cat.state = static_cast<uint8_t>(ProvisionalMode | kStateLoaded);
    }
    IndexSet *s = Sets[slot].get();
    s->fileEntry = static_cast<int16_t>(slot);
    s->companion = static_cast<int16_t>(companion);
    s->catalogue = cat;
    *set = static_cast<int16_t>(slot);
    return 0;
}

int DefineSetCatalogue(int set)
{
    if (!SetInUse(set))
        return 7;
    IndexDesc cat;
    // The id follows from the set number, so no two sets in use share a catalogue id.
    cat.id = static_cast<int16_t>(kFirstCatalogueId + set);
    cat.flags = kIndexUnique;
    cat.keyType = kCatalogueKeyType;
    cat.dataType = kCatalogueDataType;
    cat.sortTable = kPlainByteOrder;
    cat.setNumber = static_cast<int16_t>(set);
    // Marked dirty, as the new catalogue exists only in memory.
    cat.state = static_cast<uint8_t>(ProvisionalMode | kStateLoaded | kStateDirty);
    ResetCursorOnly(&cat);
    int rc = RegisterIndexId(IndexIdClass(cat.id), cat.id, set);
    if (rc != 0)
        return rc;
    Sets[set]->catalogue = cat;
    return 0;
}

namespace {
// The set of a registry entry just opened (mode 1) or created: filled, and
// a created one's catalogue defined; on failure the entry is closed.
int FillOpenedSet(int slot, int mode, const IndexDesc *cat, int companion, int16_t *set)
{
    int rc = FillIndexSet(slot, mode, cat, companion, set);
    if (rc == 0 && mode != 1) {
        rc = DefineSetCatalogue(*set);
        // The set exists by now, so CloseIndexSet closes its file and frees the slot as well.
        if (rc != 0)
            CloseIndexSet(*set);
    } else if (rc != 0) {
        // The fill failed, so no set holds the file: it is closed directly.
        IndexFileClose(slot, nullptr);
    }
    if (rc != 0)
        *set = -1;
    return rc;
}
} // namespace

int OpenIndexSet(const char *path, const char *title, int mode, int companion, int16_t *set)
{
    *set = -1;
    // Null or empty path: 0 with set -1, nothing opened.
    if (path == nullptr || path[0] == 0)
        return 0;
    if (Sets.empty() && ResizeIdMaps(kIdClasses) != 0)
        return 1;
    if (SetUpPageCache() != 0)
        return 1;
    char canon[kFilePathSize];
    // A file already open under the same canonical path gives back its set; when the path cannot
    // be made canonical the check is skipped and the file is opened again.
    if (CanonicalPath(path, canon) == 0) {
        for (size_t i = 0; i < Sets.size(); ++i) {
            if (Sets[i]->fileEntry < 0)
                continue;
            IndexFileRec *rec = IndexFileRecord(Sets[i]->fileEntry);
            if (rec != nullptr && std::strcmp(rec->path, canon) == 0) {
                *set = static_cast<int16_t>(i);
                return 0;
            }
        }
    }
    IndexDesc cat;
    int slot = -1;
    // Mode 1 opens and reads the catalogue into cat, ignoring title; any other mode creates the
    // file and leaves cat unread.
    int rc = mode == 1 ? IndexFileOpen(path, &cat, &slot)
                       : IndexFileCreate(path, title, -1, kIndexPageBody, &slot);
    if (rc != 0)
        return rc;
    return FillOpenedSet(slot, mode, &cat, companion, set);
}

int OpenUnnamedIndexSet(const char *folder, uint32_t fileFlags, const char *title, int16_t *set)
{
    *set = -1;
    if (Sets.empty() && ResizeIdMaps(kIdClasses) != 0)
        return 1;
    if (SetUpPageCache() != 0)
        return 1;
    int slot = -1;
    const int rc = IndexFileCreateUnnamed(folder, fileFlags, title, -1, kIndexPageBody, &slot);
    if (rc != 0)
        return rc;
    return FillOpenedSet(slot, 0, nullptr, -1, set);
}

int CloseIndexSet(int set)
{
    if (!SetInUse(set))
        return 7;
    IndexSet *s = Sets[set].get();
    int rc = DropSetPages(set);
    // Pages are dropped and the file is closed even when the first step fails; the first failing
    // code is returned.
    int rc2 = IndexFileClose(s->fileEntry, &s->catalogue);
    if (rc == 0)
        rc = rc2;
    ForgetSetIds(set);
    *s = IndexSet();
    ShrinkSets();
    return rc;
}

int CloseAllIndexSets()
{
    // Everything dirty goes to the files, also what is dirty from before
    // provisional mode: the cache is freed afterwards.
    int rc = PageCacheReady() ? WriteBackDirtySlots(-1, true) : 0;
    // Each open file is closed even after a failure; the first failing code wins.
    for (size_t i = 0; i < Sets.size(); ++i) {
        IndexSet *s = Sets[i].get();
        if (s->fileEntry < 0)
            continue;
        int r = IndexFileClose(s->fileEntry, &s->catalogue);
        if (rc == 0)
            rc = r;
    }
    FreePageCache();
    Sets.clear();
    // Memory is given back; set numbers start again from 0 afterwards.
    Sets.shrink_to_fit();
    IdMapsCleanup();
    return rc;
}
