// The index page cache beside SQLite and LMDB on the same work: 131072
// pages of 2048 bytes stored by number, then one million random fetches by
// number, with a cache of 65536 and of 4096 slots; pure cache hits apart.
// Prints pages/s and MB/s of each and the ratios.
#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/access.h"
#include "ndx/index.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_set.h"

namespace {

// 131072 pages of 2048 bytes make 268,435,456 bytes of page data: twice what 65536 slots hold and
// 32 times what 4096 slots hold, so neither cache size can keep every page.
constexpr uint32_t kPages = 131072;
// Every measured fetch run reads this many page numbers, drawn at random with repeats.
constexpr uint32_t kReads = 1000000;

double Now()
{
    // Steady-clock time in seconds as a double; only differences between two calls are used, so
    // the clock's epoch never matters.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One page's bytes, the same for every store: the page number repeated.
void FillPage(uint32_t n, uint8_t *out, size_t size)
{
    // Only whole 4-byte words are written: with 2048 bytes that is 512 copies, but with 1995 bytes
    // it is 498 copies (bytes 0 to 1991), and the last 3 bytes keep what they held. The bytes of n
    // are in host order.
    for (size_t i = 0; i + 4 <= size; i += 4)
        std::memcpy(out + i, &n, 4);
}

// Each number lies in 1..range, because rng() % range gives 0..range-1. A given seed always yields
// the same list, so seed 7 here and in RunCache gives the cache and the peers identical fetch
// orders.
std::vector<uint32_t> RandomPages(uint32_t range, uint32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(count);
    for (uint32_t &p : v)
        p = 1 + rng() % range;
    return v;
}

struct Rate {
    double seconds = 0;
    double pages = 0;
    // Returns 0 instead of dividing when no time was measured, so an empty run prints 0 rather
    // than inf.
    double perSecond() const { return seconds > 0 ? pages / seconds : 0; }
    // Assumes 2048-byte pages and decimal megabytes; for example, 1e6 pages/s gives 2048 MB/s.
    double mbPerSecond() const { return perSecond() * 2048 / 1e6; }
};

void Print(const char *what, const Rate &r)
{
    std::printf("  %-34s %12.0f pages/s %9.1f MB/s\n", what, r.perSecond(), r.mbPerSecond());
}

void Ratio(const char *what, const Rate &a, const Rate &b)
{
    // Prints a's rate over b's rate; above 1 means a fetched or stored more pages per second.
    // Prints 0 when b has no rate.
    std::printf("  %-34s %8.2f\n", what, b.perSecond() > 0 ? a.perSecond() / b.perSecond() : 0.0);
}

// ---- the index page cache ----

struct CacheRun {
    Rate write, read65536, hits, read4096;
    // Sum of a 16-bit field from every fetched page, across all four phases including the
    // unmeasured warm-up.
    uint64_t check = 0;
};

// Every index set is closed, then the global slot count is set before the open. Each phase
// therefore starts from a fresh open with the slot count given. RunCache passes mode 0 for the
// first open, whose failure it reports as the file not created, and 1 for each later reopening.
int OpenCache(const std::string &path, uint32_t slots, int mode, int16_t *set)
{
    CloseAllIndexSets();
    IndexCachePages = slots;
    return OpenIndexSet(path.c_str(), "bench", mode, -1, set);
}

// Fetches each number through the set's catalogue descriptor. The timer starts after the lookup,
// so only the fetches are measured; any failed fetch ends the process.
Rate CacheReads(int16_t set, const std::vector<uint32_t> &pages, uint64_t *check)
{
    IndexSet *s;
    FindIndexSet(set, 0, &s);
    const IndexDesc *cat = &s->catalogue;
    PageHandle h;
    const double t0 = Now();
    for (uint32_t pg : pages) {
        // A copy is passed because GetIndexPage takes the number by address.
        uint32_t p = pg;
        if (GetIndexPage(cat, &p, &h, nullptr, nullptr, 0) != 0) {
            std::fprintf(stderr, "page %u not read\n", pg);
            std::exit(1);
        }
        *check += LoadLe16(PageArea(h.page) + 3);
    }
    Rate r;
    r.seconds = Now() - t0;
    r.pages = static_cast<double>(pages.size());
    return r;
}

// Creates and fills the file with 65536 slots, then reopens it three times: random fetches with
// 65536 slots, a hits-only run, and the same random fetches with 4096 slots. The file is removed
// at the end.
CacheRun RunCache(const std::string &dir)
{
    CacheRun run;
    // Write access must be set before the first open, which creates the file.
    RecordAccessMode = kAccessWrite;
    const std::string path = dir + "/bench.ndx";
    int16_t set;
    if (OpenCache(path, 65536, 0, &set) != 0) {
        std::fprintf(stderr, "index file not created\n");
        std::exit(1);
    }
    {
        IndexSet *s;
        FindIndexSet(set, 0, &s);
        const IndexDesc *cat = &s->catalogue;
        PageHandle h;
        const double t0 = Now();
        for (uint32_t n = 1; n <= kPages; ++n) {
            // pg starts at 0 and is passed by address with last argument 1; whatever number the
            // call leaves in pg is what the page then carries.
            uint32_t pg = 0;
            if (GetIndexPage(cat, &pg, &h, nullptr, nullptr, 1) != 0) {
                std::fprintf(stderr, "page %u not created\n", n);
                std::exit(1);
            }
            // One catalogue-shaped entry (key = low 16 bits of the number);
            // the rest of the entry area carries the number like the peers'.
            SetPageCount(h.page, 1);
            SetPageFree(h.page, 2040 - 45);
            StoreLe16(PageArea(h.page) + 3, static_cast<uint16_t>(pg));
            FillPage(pg, PageArea(h.page) + 45, 2040 - 45);
            // Without the dirty mark, the write-back below would have nothing to write for this
            // page.
            MarkPageDirty(h, cat);
        }
        // The handle is released before the write-back and flush. The store time includes both, so
        // it covers the pages reaching the file, not only the cache.
        h.Release();
        WriteBackDirtySlots(-1);
        IndexFileFlush(s->fileEntry, &s->catalogue);
        run.write.seconds = Now() - t0;
        run.write.pages = kPages;
    }
    const std::vector<uint32_t> reads = RandomPages(kPages, kReads, 7);
    // The return value is not checked here; a failed reopen would surface as a failed fetch in
    // CacheReads.
    OpenCache(path, 65536, 1, &set);
    run.read65536 = CacheReads(set, reads, &run.check);
    // Hits only: a range that fits, read once to load, then measured.
    const std::vector<uint32_t> hot = RandomPages(32768, kReads, 11);
    // Numbers 1..32768 in order, each read once so the range the hot list draws from is resident;
    // that warm-up's time is discarded.
    std::vector<uint32_t> warm(32768);
    for (uint32_t i = 0; i < 32768; ++i)
        warm[i] = i + 1;
    OpenCache(path, 65536, 1, &set);
    CacheReads(set, warm, &run.check);
    run.hits = CacheReads(set, hot, &run.check);
    // Same 1,000,000 fetches as read65536, but with 1/32 of the pages fitting in the cache.
    OpenCache(path, 4096, 1, &set);
    run.read4096 = CacheReads(set, reads, &run.check);
    CloseAllIndexSets();
    unlink(path.c_str());
    return run;
}

// ---- SQLite ----

struct PeerRun {
    Rate write, read;
    uint64_t check = 0;
};

void SqlOk(int rc, sqlite3 *db, const char *what)
{
    // sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so both count as success beside
    // SQLITE_OK; anything else ends the process.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// With write true, the table is created and filled, then fetched. With write false, the existing
// file is reopened and only the fetches are measured, here with a smaller cache.
PeerRun RunSqlite(const std::string &dir, uint32_t cachePages, const std::vector<uint32_t> &reads, bool write)
{
    PeerRun run;
    const std::string path = dir + "/bench.sqlite";
    sqlite3 *db;
    SqlOk(sqlite3_open(path.c_str(), &db), db, "open");
    // Syncing and the journal are off, so the store does no extra writes for durability.
    SqlOk(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr), db,
          "pragma");
    // The same memory as the page cache: cache_size in KiB when negative.
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cachePages * 2) + ";";
    // The string built above asks for cachePages * 2 KiB: 65536 gives 131072 KiB (128 MiB), 4096
    // gives 8 MiB, the same bytes as the index cache's slots.
    SqlOk(sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr), db, "cache");
    std::vector<uint8_t> page(2048);
    if (write) {
        SqlOk(sqlite3_exec(db, "CREATE TABLE pages(n INTEGER PRIMARY KEY, data BLOB);", nullptr, nullptr, nullptr),
              db, "create");
        sqlite3_stmt *ins;
        SqlOk(sqlite3_prepare_v2(db, "INSERT INTO pages VALUES(?, ?);", -1, &ins, nullptr), db, "prepare");
        const double t0 = Now();
        // One transaction around all inserts; the timer also covers the commit.
        SqlOk(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
        for (uint32_t n = 1; n <= kPages; ++n) {
            FillPage(n, page.data(), page.size());
            sqlite3_bind_int64(ins, 1, n);
            // SQLITE_STATIC lets SQLite use the buffer without copying; this is sound here because
            // the buffer is refilled only after the step for the previous row has run.
            sqlite3_bind_blob(ins, 2, page.data(), 2048, SQLITE_STATIC);
            SqlOk(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
        SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
        sqlite3_finalize(ins);
        run.write.seconds = Now() - t0;
        run.write.pages = kPages;
    }
    sqlite3_stmt *sel;
    SqlOk(sqlite3_prepare_v2(db, "SELECT data FROM pages WHERE n = ?;", -1, &sel, nullptr), db, "prepare");
    const double t0 = Now();
    for (uint32_t n : reads) {
        sqlite3_bind_int64(sel, 1, n);
        if (sqlite3_step(sel) != SQLITE_ROW) {
            std::fprintf(stderr, "sqlite row %u missing\n", n);
            std::exit(1);
        }
        // The copy makes SQLite do the same 2048-byte transfer per fetch as LMDB, and check adds
        // the copy's first byte.
        std::memcpy(page.data(), sqlite3_column_blob(sel, 0), 2048);
        run.check += page[0];
        sqlite3_reset(sel);
    }
    run.read.seconds = Now() - t0;
    run.read.pages = static_cast<double>(reads.size());
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return run;
}

// ---- LMDB ----

void MdbOk(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

PeerRun RunLmdb(const std::string &dir, const std::vector<uint32_t> &reads)
{
    PeerRun run;
    MDB_env *env;
    MdbOk(mdb_env_create(&env), "env");
    // The map is 1 GiB, enough for 256 MiB of values plus the B-tree.
    MdbOk(mdb_env_set_mapsize(env, size_t(1) << 30), "mapsize");
    // dir is a directory; LMDB keeps data.mdb and lock.mdb in it, and main removes both
    // afterwards.
    MdbOk(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0664), "open");
    MDB_dbi dbi;
    std::vector<uint8_t> page(2048);
    {
        MDB_txn *txn;
        const double t0 = Now();
        MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
        // The unnamed database with MDB_INTEGERKEY takes native unsigned keys of 4 bytes.
        MdbOk(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi), "dbi");
        for (uint32_t n = 1; n <= kPages; ++n) {
            FillPage(n, page.data(), page.size());
            MDB_val k{sizeof n, &n}, v{2048, page.data()};
            // MDB_APPEND fits because keys arrive in ascending order 1..kPages; a key out of order
            // would fail and end the process through MdbOk.
            MdbOk(mdb_put(txn, dbi, &k, &v, MDB_APPEND), "put");
        }
        MdbOk(mdb_txn_commit(txn), "commit");
        run.write.seconds = Now() - t0;
        run.write.pages = kPages;
    }
    MDB_txn *txn;
    // One read-only transaction spans all fetches; it is ended with mdb_txn_abort below.
    MdbOk(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "read");
    const double t0 = Now();
    for (uint32_t n : reads) {
        MDB_val k{sizeof n, &n}, v;
        MdbOk(mdb_get(txn, dbi, &k, &v), "get");
        std::memcpy(page.data(), v.mv_data, 2048);
        run.check += page[0];
    }
    run.read.seconds = Now() - t0;
    run.read.pages = static_cast<double>(reads.size());
    mdb_txn_abort(txn);
    mdb_env_close(env);
    return run;
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/zx_ndxcache_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    // Seed 7 matches the list RunCache builds itself, so all stores fetch the same pages in the
    // same order.
    const std::vector<uint32_t> reads = RandomPages(kPages, kReads, 7);

    const CacheRun cache = RunCache(dir);
    // The first SQLite call creates the file; the second reuses it without writing, and the file
    // is deleted only after that.
    const PeerRun sql = RunSqlite(dir, 65536, reads, true);
    const PeerRun sql4096 = RunSqlite(dir, 4096, reads, false);
    unlink((dir + "/bench.sqlite").c_str());
    const PeerRun mdb = RunLmdb(dir, reads);
    unlink((dir + "/data.mdb").c_str());
    unlink((dir + "/lock.mdb").c_str());
    rmdir(dir.c_str());

    std::printf("ndxcache: %u pages of 2048 bytes, %u random fetches by number\n", kPages, kReads);
    std::printf(" store:\n");
    Print("index cache (write-back, flush)", cache.write);
    Print("SQLite (one transaction)", sql.write);
    Print("LMDB (one transaction)", mdb.write);
    // 65536 slots of 2048 bytes equal 128 MiB; 4096 slots equal 8 MiB.
    std::printf(" fetch, 65536 slots / 128 MB cache:\n");
    Print("index cache", cache.read65536);
    Print("SQLite", sql.read);
    Print("LMDB", mdb.read);
    std::printf(" fetch, 4096 slots / 8 MB cache:\n");
    Print("index cache", cache.read4096);
    Print("SQLite", sql4096.read);
    std::printf(" cache hits only (32768 pages resident):\n");
    Print("index cache", cache.hits);
    std::printf(" ratios (index cache / peer):\n");
    Ratio("store / SQLite", cache.write, sql.write);
    Ratio("store / LMDB", cache.write, mdb.write);
    Ratio("fetch 65536 / SQLite", cache.read65536, sql.read);
    Ratio("fetch 65536 / LMDB", cache.read65536, mdb.read);
    Ratio("fetch 4096 / SQLite", cache.read4096, sql4096.read);
    Ratio("hits / LMDB fetch", cache.hits, mdb.read);
    // Checks two fixed thresholds: at least 1e7 hit fetches per second, and a 4096-slot fetch rate
    // no lower than SQLite's with its 8 MiB cache.
    std::printf(" targets: hits >= 10 M pages/s: %s; 4096-slot fetch >= SQLite: %s\n",
                cache.hits.perSecond() >= 1e7 ? "met" : "NOT met",
                cache.read4096.perSecond() >= sql4096.read.perSecond() ? "met" : "NOT met");
    // Keep the checksums alive so no fetch is optimised away.
    return (cache.check ^ sql.check ^ mdb.check ^ sql4096.check) == 1 ? 2 : 0;
}
