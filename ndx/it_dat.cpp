// Index id maps and the self-check of the index engine.
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "common/options.h"
#include "common/strutil.h"
#include "ndx/it_dat.h"

namespace {
const char kModule[] = "ndx/it_dat";

// One map per id class, from index id to set number; ResizeIdMaps sets how many classes there are,
// and a class outside that count gives 7.
std::vector<std::map<int32_t, int32_t>> IdMaps;

// The last lookup, valid while no map has changed since: every page
// request looks its index id up, and runs of requests share one id.
struct LookupMemo {
    uint64_t version = 0;
    int cls = -1;
    int id = 0;
    int32_t set = -1;
};
// Each change to the maps bumps this version, so a memo taken before the change no longer matches;
// starting at 1 keeps the initial memo (version 0) from ever matching.
uint64_t MapsVersion = 1;
LookupMemo Memo;

unsigned AssertCount = 0;
int AssertContext = 0;
constexpr unsigned kMaxAssertReports = 21;
} // namespace

// The tests run from the highest threshold down, so an id gets the class of the highest threshold
// it reaches.
int IndexIdClass(int id)
{
    if (id >= kFirstTemporaryId)
        return 3;
    if (id >= kFirstCatalogueId)
        return 2;
    if (id >= kFirstOverflowId)
        return 1;
    return 0;
}

int ResizeIdMaps(int n)
{
    if (n < 0)
        return 1;
    // The version rises before the resize is tried, so the memo is dropped whether or not the
    // resize succeeds.
    ++MapsVersion;
    try {
        IdMaps.resize(static_cast<size_t>(n));
    } catch (const std::exception &) {
        return 1;
    }
    return 0;
}

int RegisterIndexId(int cls, int id, int set)
{
    if (cls < 0 || static_cast<size_t>(cls) >= IdMaps.size())
        return 7;
    ++MapsVersion;
    try {
        IdMaps[static_cast<size_t>(cls)][id] = set;
    } catch (const std::exception &) {
        return 1;
    }
    return 0;
}

int LookupIndexId(int cls, int id, int32_t *set)
{
    *set = -1;
    // The memo is tested before the class range, so a hit answers without touching IdMaps; it can
    // only hit while nothing has changed since it was taken.
    if (Memo.version == MapsVersion && Memo.cls == cls && Memo.id == id) {
        *set = Memo.set;
        return 0;
    }
    if (cls < 0 || static_cast<size_t>(cls) >= IdMaps.size())
        return 7;
    const auto &m = IdMaps[static_cast<size_t>(cls)];
    auto it = m.find(id);
    // Only the low 16 bits of the stored value count, read as signed: a stored 0x1FFFF comes back
    // as -1.
    if (it != m.end())
        *set = static_cast<int16_t>(it->second & 0xFFFF);
    // A miss is memoised too, with set -1, so a run of lookups of an absent id also skips the map.
    Memo = LookupMemo{MapsVersion, cls, id, *set};
    return 0;
}

int ForgetIndexId(int cls, int id)
{
    if (cls < 0 || static_cast<size_t>(cls) >= IdMaps.size())
        return 7;
    ++MapsVersion;
    IdMaps[static_cast<size_t>(cls)].erase(id);
    return 0;
}

void CollectIdsOfSet(int cls, int set, std::vector<int> *ids)
{
    ids->clear();
    if (cls < 0 || static_cast<size_t>(cls) >= IdMaps.size())
        return;
    // The same low 16 signed bits as in LookupIndexId are compared, so these are the ids whose
    // lookup gives this set.
    for (const auto &kv : IdMaps[static_cast<size_t>(cls)])
        if (static_cast<int16_t>(kv.second & 0xFFFF) == set)
            ids->push_back(kv.first);
}

int IdMapsCleanup()
{
    ++MapsVersion;
    for (auto &m : IdMaps)
        m.clear();
    return 0;
}

bool SelfCheckOn() { return (DebugFlags & 0x80) != 0; }

void IndexAssert(const char *module, int line, int value)
{
    if (!SelfCheckOn())
        return;
    // Only calls made with the self-check on are counted: the first 21 print, and every later one
    // returns here.
    if (++AssertCount > kMaxAssertReports) {
        AssertCount = kMaxAssertReports + 1; // stays silent, never wraps
        return;
    }
    std::fprintf(stderr, "\nAssert:%s:%d (%d) [%d]", module, line, value, AssertContext);
    std::fflush(stderr);
    // The raise comes after the flush, so the report is already on standard error when the signal
    // arrives.
    if (DebugFlags & 0x01)
        std::raise(SIGSEGV);
}

void SetAssertContext(int id) { AssertContext = id; }

void CheckIndexPage(const IndexDesc *desc, const uint8_t *page)
{
    if (!SelfCheckOn())
        return;
    const int count = PageCount(page);
    const int free = PageFree(page);
    // A page with no entries, its whole area free and P0 zero is an empty page and passes without
    // further tests.
    if (count == 0 && free == kPageArea && PageP0(page) == 0)
        return;
    if (free > kPageArea) {
        INDEX_ASSERT(kModule, free);
        return;
    }
    if (count > kMaxPageEntries) {
        INDEX_ASSERT(kModule, count);
        return;
    }
    // More entries on the page than the descriptor counts in total goes to BreakTrace instead of
    // an assert, and the test goes on.
    if (static_cast<uint32_t>(count) > desc->entryCount)
        BreakTrace(static_cast<uint16_t>(count), static_cast<uint16_t>(desc->entryCount), kModule,
                   __LINE__);
    const uint8_t *area = PageArea(page);
    const int e = IndexFixedEntrySize(desc);
    // With variable-size entries the area begins with 16-bit offsets, each entry lying below the
    // one before it: offsets 4000 then 3900 give a gap of 100, inside the allowed 1 to 173.
    if (e == 0) {
        for (int i = 0; i < count; ++i) {
            const int o = LoadLe16(area + 2 * i);
            if (o < 1 || o > kPageArea - 1) {
                INDEX_ASSERT(kModule, o);
                return;
            }
            if (i > 0) {
                const int gap = LoadLe16(area + 2 * (i - 1)) - o;
                if (gap > 173 || gap < 1) {
                    INDEX_ASSERT(kModule, gap);
                    return;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const int start = e ? i * e : LoadLe16(area + 2 * i);
        // Entry 0 ends at the area's end and each later one at the previous entry's offset; the 3
        // bytes at the start of an entry come before its key.
        const int end = e ? start + e : (i == 0 ? kPageArea : LoadLe16(area + 2 * (i - 1)));
        if (start < 0 || end > kPageArea || end - start < 3) {
            INDEX_ASSERT(kModule, i);
            return;
        }
        const int k = IndexKeyLength(desc, area + start + 3, end - start - 3);
        const int d = k < 0 ? -1 : IndexDataLength(desc, area + start + 3 + k, end - start - 3 - k);
        if (k < 0 || k > kMaxKeyBytes || d < 0 || d > kMaxDataBytes) {
            INDEX_ASSERT(kModule, i);
            return;
        }
    }
}
