// The B-tree index beside SQLite (a WITHOUT ROWID table, one transaction)
// and LMDB on the same work: one million inserts (ascending and random
// order), one million random lookups and a full walk in key order, for u32
// keys and for texts of 8 to 40 characters, each with a 6-byte RecordId as
// data; the index with the default cache (65536 slots) and with 4096 slots,
// SQLite with the same memory.  Prints operations per second, ratios and
// file sizes.
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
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
#include "ndx/it_add.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_cmp.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_dat.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {

// Every workload inserts this many distinct keys. main later requires the index's full walk to
// return exactly this many entries.
constexpr uint32_t kKeys = 1000000;
// The number of timed point lookups. They are drawn with repeats from the kKeys keys, so they need
// not touch every key.
constexpr uint32_t kLookups = 1000000;

// Seconds on the steady clock since its own epoch. Only differences between two calls have
// meaning.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The keys of one workload in insertion order: u32 keys as 4 bytes, texts
// as their characters (the index stores the NUL after them).
struct Workload {
    const char *name;
    // Chooses the key type in all three engines: KEY_TEXT or KEY_U32 in the index, TEXT or INTEGER
    // in SQLite, byte keys or MDB_INTEGERKEY in LMDB.
    bool text;
    std::vector<std::string> keys;     // insertion order
    // Uniform random positions in keys, drawn after any shuffle, so they refer to the final
    // insertion order.
    std::vector<uint32_t> lookups;     // indexes into keys
};

// The 4-byte form of a u32 key, written by StoreLe32. SQLite and LMDB read it back with LoadLe32,
// so every engine sees the same number.
std::string U32Bytes(uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

// Builds the same keys and lookups for the same arguments, because one mt19937 drives the text
// tails, the shuffle and the lookups, in that order.
Workload MakeWorkload(bool text, bool ascending, uint32_t seed)
{
    Workload w;
    w.text = text;
    w.name = text ? (ascending ? "text, ascending" : "text, random") : (ascending ? "u32, ascending" : "u32, random");
    std::mt19937 rng(seed);
    w.keys.reserve(kKeys);
    for (uint32_t i = 0; i < kKeys; i++) {
        if (!text) {
            // Spread over the whole range; ascending means ascending values.
            w.keys.push_back(U32Bytes(i * 4093u + 17u));
            continue;
        }
        // Eight letters that count i in base 26 make every key unique; a
        // tail of 0 to 32 random letters follows.
        std::string k(8, 'a');
        // Writes i as 8 base-26 digits, last digit at position 7. For example, i = 27 = 1 * 26 + 1
        // gives "aaaaaabb". 26^8 is far above kKeys, so the prefix alone makes keys unique and
        // orders them by i.
        uint32_t v = i;
        for (int p = 7; p >= 0; p--) {
            k[static_cast<size_t>(p)] = static_cast<char>('a' + v % 26);
            v /= 26;
        }
        // A tail of 0 to 32 letters gives keys of 8 to 40 characters. The tail cannot change the
        // order, because the first 8 characters already differ.
        const int tail = static_cast<int>(rng() % 33);
        for (int t = 0; t < tail; t++)
            k += static_cast<char>('a' + rng() % 26);
        w.keys.push_back(k);
    }
    // The random orders shuffle the finished keys. The ascending workloads keep them in generation
    // order, which is already sorted.
    if (!ascending)
        std::shuffle(w.keys.begin(), w.keys.end(), rng);
    w.lookups.resize(kLookups);
    for (uint32_t &l : w.lookups)
        l = static_cast<uint32_t>(rng() % kKeys);
    return w;
}

void RecordOf(uint32_t i, uint8_t *out)
{
    // Six bytes of data per key: a 24-bit value, the byte 48, and a 16-bit 1. With kKeys at
    // 1,000,000 the modulo never changes i. The first byte varies with i and is the byte the
    // lookups add into check.
    StoreLe24(out, i % 0xFFFFFE);
    out[3] = 48;
    StoreLe16(out + 4, 1);
}

// Timings for one engine on one workload. check sums bytes read back during lookups and walks.
// main folds every check into its exit status, so those reads count as used.
struct Result {
    double insert = 0, lookup = 0, walk = 0;  // seconds
    uint64_t walked = 0;
    long long fileBytes = 0;
    uint64_t check = 0;
};

long long FileSize(const std::string &path)
{
    struct stat st;
    // Returns -1 when stat fails. Row then prints that as a negative size.
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void Fail(const char *what, int rc)
{
    // Every failure prints the failing step and its code, then ends the whole program with status
    // 1.
    std::fprintf(stderr, "%s: %d\n", what, rc);
    std::exit(1);
}

// ---- the index ----

Result RunIndex(const std::string &dir, const Workload &w, uint32_t slots)
{
    Result r;
    // Closes any set left from an earlier run before the cache slot count and the default sort
    // table are set for this one.
    RecordAccessMode = kAccessWrite;
    CloseAllIndexSets();
    IndexCachePages = slots;
    IndexDefaultSortTable = SORT_TABLE_PLAIN;
    // Every index run uses the same file name. Each run unlinks the file at its end, so the next
    // run opens the name afresh.
    const std::string path = dir + "/bench.ndx";
    int16_t set;
    int rc = OpenIndexSet(path.c_str(), "bench", 0, -1, &set);
    if (rc)
        Fail("index file", rc);
    // Define index 1 in the catalogue, as a key definition does.
    IndexDesc def;
    def.id = 1;
    def.flags = kIndexUnique;
    def.keyType = w.text ? KEY_TEXT : KEY_U32;
    def.dataType = KEY_RECORD_ID;
    def.sortTable = SORT_TABLE_PLAIN;
    def.setNumber = set;
    RegisterIndexId(IndexIdClass(1), 1, set);
    IndexDesc *cat;
    GetCatalogueDesc(set, 0, &cat);
    IndexKey k = {};
    IndexData v = {};
    StoreLe16(k.bytes, 1);
    StoreCatalogueData(&def, v.bytes);
    if ((rc = IndexInsert(cat, &v, &k)) != 0)
        Fail("define", rc);
    IndexDesc d;
    if ((rc = LoadIndexDesc(1, &d)) != 0)
        Fail("load", rc);

    double t0 = Now();
    // Reuses k and v from the catalogue insert. Only the key bytes, plus the NUL for text, are
    // rewritten on each pass.
    for (uint32_t i = 0; i < kKeys; i++) {
        const std::string &key = w.keys[i];
        std::memcpy(k.bytes, key.data(), key.size());
        if (w.text)
            k.bytes[key.size()] = 0;
        RecordOf(i, v.bytes);
        if ((rc = IndexInsert(&d, &v, &k)) != 0)
            Fail("insert", rc);
    }
    // Writing back dirty slots and flushing the file happen before the clock stops. That makes the
    // index's insert time include its writes, just as the SQLite and LMDB timings include their
    // commits.
    IndexSet *s;
    FindIndexSet(set, 0, &s);
    WriteBackDirtySlots(-1);
    IndexFileFlush(s->fileEntry, &s->catalogue);
    r.insert = Now() - t0;

    t0 = Now();
    for (uint32_t l : w.lookups) {
        const std::string &key = w.keys[l];
        std::memcpy(k.bytes, key.data(), key.size());
        if (w.text)
            k.bytes[key.size()] = 0;
        // Any nonzero return aborts the benchmark, so every looked-up key must be found.
        if ((rc = IndexFind(&d, &v, &k, 1)) != 0)
            Fail("find", rc);
        r.check += v.bytes[0];
    }
    r.lookup = Now() - t0;

    t0 = Now();
    ResetIndexCursor(&d);
    // ResetIndexCursor must come first, so that stepping with +1 starts at the lowest key. The
    // loop ends at the first nonzero return.
    while (IndexStep(&d, &v, nullptr, &k, 0, +1) == 0) {
        r.walked++;
        r.check += k.bytes[0];
    }
    r.walk = Now() - t0;
    // The size is read only after every set is closed. The file is then removed so the next run
    // does not find it.
    CloseAllIndexSets();
    r.fileBytes = FileSize(path);
    unlink(path.c_str());
    return r;
}

// ---- SQLite ----

void SqlOk(int rc, sqlite3 *db, const char *what)
{
    // SQLITE_DONE and SQLITE_ROW are accepted too, so results from sqlite3_step pass through the
    // same check.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Result RunSqlite(const std::string &dir, const Workload &w, uint32_t cachePages)
{
    Result r;
    const std::string path = dir + "/bench.sqlite";
    sqlite3 *db;
    SqlOk(sqlite3_open(path.c_str(), &db), db, "open");
    // With no fsync and no rollback journal, SQLite writes no more than the index does.
    SqlOk(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr), db,
          "pragma");
    // A negative cache_size is in KiB. 65536 pages give -131072, which is 128 MiB, and 4096 give 8
    // MiB. These match the row labels in main.
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(cachePages * 2) + ";";
    SqlOk(sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr), db, "cache");
    // WITHOUT ROWID stores each row in the primary-key B-tree itself, so k is the tree's key, as
    // in the index.
    SqlOk(sqlite3_exec(db,
                       w.text ? "CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID;"
                              : "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB) WITHOUT ROWID;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt *ins;
    SqlOk(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?);", -1, &ins, nullptr), db, "prepare");
    uint8_t rec[6];
    double t0 = Now();
    // All million inserts share one transaction, and the COMMIT falls inside the timed span.
    SqlOk(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
    for (uint32_t i = 0; i < kKeys; i++) {
        const std::string &key = w.keys[i];
        if (w.text)
            sqlite3_bind_text(ins, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        else
            sqlite3_bind_int64(ins, 1, LoadLe32(key.data()));
        RecordOf(i, rec);
        sqlite3_bind_blob(ins, 2, rec, 6, SQLITE_STATIC);
        SqlOk(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(ins);
    r.insert = Now() - t0;

    sqlite3_stmt *sel;
    SqlOk(sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?;", -1, &sel, nullptr), db, "prepare");
    t0 = Now();
    for (uint32_t l : w.lookups) {
        const std::string &key = w.keys[l];
        if (w.text)
            sqlite3_bind_text(sel, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        else
            sqlite3_bind_int64(sel, 1, LoadLe32(key.data()));
        // A missing row aborts, just as a failed IndexFind does.
        if (sqlite3_step(sel) != SQLITE_ROW) {
            std::fprintf(stderr, "sqlite row missing\n");
            std::exit(1);
        }
        // The blob pointer is read before sqlite3_reset, while the row is still current.
        r.check += static_cast<const uint8_t *>(sqlite3_column_blob(sel, 0))[0];
        sqlite3_reset(sel);
    }
    r.lookup = Now() - t0;
    sqlite3_finalize(sel);

    // ORDER BY k follows the primary-key tree in order, which matches the index's cursor walk.
    SqlOk(sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k;", -1, &sel, nullptr), db, "prepare");
    t0 = Now();
    while (sqlite3_step(sel) == SQLITE_ROW) {
        r.walked++;
        r.check += static_cast<const uint8_t *>(sqlite3_column_blob(sel, 1))[0];
    }
    r.walk = Now() - t0;
    sqlite3_finalize(sel);
    sqlite3_close(db);
    r.fileBytes = FileSize(path);
    unlink(path.c_str());
    return r;
}

// ---- LMDB ----

void MdbOk(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

Result RunLmdb(const std::string &dir, const Workload &w)
{
    Result r;
    MDB_env *env;
    MdbOk(mdb_env_create(&env), "env");
    // Reserves a 4 GiB map (4 << 30 = 4,294,967,296 bytes) for the database file.
    MdbOk(mdb_env_set_mapsize(env, size_t(4) << 30), "mapsize");
    // MDB_NOSYNC skips the flush to disk at commit, matching SQLite's synchronous=OFF. LMDB places
    // data.mdb and lock.mdb in dir, and the end of this function removes both.
    MdbOk(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0664), "open");
    MDB_dbi dbi;
    uint8_t rec[6];
    MDB_txn *txn;
    double t0 = Now();
    MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    // With MDB_INTEGERKEY, LMDB compares keys as native unsigned integers. That is why u32 keys
    // are passed below as a uint32_t n instead of their 4-byte string. Text keys compare as bytes,
    // without the NUL the index stores.
    MdbOk(mdb_dbi_open(txn, nullptr, w.text ? 0 : MDB_INTEGERKEY, &dbi), "dbi");
    for (uint32_t i = 0; i < kKeys; i++) {
        const std::string &key = w.keys[i];
        uint32_t n = w.text ? 0 : LoadLe32(key.data());
        MDB_val kv = w.text ? MDB_val{key.size(), const_cast<char *>(key.data())} : MDB_val{sizeof n, &n};
        RecordOf(i, rec);
        MDB_val vv{6, rec};
        MdbOk(mdb_put(txn, dbi, &kv, &vv, 0), "put");
    }
    MdbOk(mdb_txn_commit(txn), "commit");
    r.insert = Now() - t0;

    // A single read-only transaction serves both the lookups and the walk. The handle dbi stays
    // valid after the write transaction that opened it was committed.
    MdbOk(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "read");
    t0 = Now();
    for (uint32_t l : w.lookups) {
        const std::string &key = w.keys[l];
        uint32_t n = w.text ? 0 : LoadLe32(key.data());
        MDB_val kv = w.text ? MDB_val{key.size(), const_cast<char *>(key.data())} : MDB_val{sizeof n, &n};
        MDB_val vv;
        // mdb_get returns nonzero for a missing key, and MdbOk then exits.
        MdbOk(mdb_get(txn, dbi, &kv, &vv), "get");
        r.check += static_cast<const uint8_t *>(vv.mv_data)[0];
    }
    r.lookup = Now() - t0;
    MDB_cursor *cur;
    MdbOk(mdb_cursor_open(txn, dbi, &cur), "cursor");
    MDB_val kv, vv;
    t0 = Now();
    for (int rc = mdb_cursor_get(cur, &kv, &vv, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cur, &kv, &vv, MDB_NEXT)) {
        r.walked++;
        r.check += static_cast<const uint8_t *>(vv.mv_data)[0];
    }
    r.walk = Now() - t0;
    mdb_cursor_close(cur);
    // Aborting ends the read-only transaction. Nothing was written in it.
    mdb_txn_abort(txn);
    mdb_env_close(env);
    r.fileBytes = FileSize(dir + "/data.mdb");
    unlink((dir + "/data.mdb").c_str());
    unlink((dir + "/lock.mdb").c_str());
    return r;
}

double PerSecond(double count, double seconds)
{
    // Returns 0 instead of dividing by a zero or negative time.
    return seconds > 0 ? count / seconds : 0;
}

void Row(const char *who, const Result &r)
{
    std::printf("  %-22s %11.0f %11.0f %11.0f %9.1f\n", who, PerSecond(kKeys, r.insert),
                PerSecond(kLookups, r.lookup), PerSecond(static_cast<double>(r.walked), r.walk),
                r.fileBytes / 1e6);
}

// Time ratios (index / peer): at most 1.0 means the index is as fast.
void Ratios(const char *who, const Result &a, const Result &b)
{
    // Each column divides the index's value by the peer's. For example, 0.8 s of inserts against
    // SQLite's 1.6 s prints 0.50. A column whose peer value is not positive prints 0.
    std::printf("  %-22s %11.2f %11.2f %11.2f %9.2f\n", who, b.insert > 0 ? a.insert / b.insert : 0,
                b.lookup > 0 ? a.lookup / b.lookup : 0, b.walk > 0 ? a.walk / b.walk : 0,
                b.fileBytes > 0 ? double(a.fileBytes) / double(b.fileBytes) : 0);
}

}  // namespace

int main(int argc, char **argv)
{
    // An argument "u32" or "text" runs that key kind only.
    const std::string only = argc > 1 ? argv[1] : "";
    // mkdtemp replaces the XXXXXX and creates the directory. Every run works inside it.
    char tmpl[] = "/tmp/zx_btree_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    uint64_t check = 0;
    bool targets = true;
    std::printf("btree: %u inserts, %u random lookups, a full walk; RecordId data\n", kKeys, kLookups);
    for (bool text : {false, true}) {
        // Any argument other than "u32" or "text" runs both key kinds.
        if ((only == "u32" && text) || (only == "text" && !text))
            continue;
        for (bool ascending : {true, false}) {
            // Seed 3 is used for u32 keys and 5 for text. The workload is built once and passed to
            // all five runs, so every engine gets the same keys and lookup sequence.
            const Workload w = MakeWorkload(text, ascending, text ? 5 : 3);
            const Result idx = RunIndex(dir, w, 65536);
            const Result idx4096 = RunIndex(dir, w, 4096);
            const Result sql = RunSqlite(dir, w, 65536);
            const Result sql4096 = RunSqlite(dir, w, 4096);
            const Result mdb = RunLmdb(dir, w);
            check += idx.check + idx4096.check + sql.check + sql4096.check + mdb.check;
            // Only the two index runs are held to exactly kKeys walked entries. The peers' walk
            // counts only feed their rates.
            if (idx.walked != kKeys || idx4096.walked != kKeys) {
                std::fprintf(stderr, "walk gave %llu entries\n", static_cast<unsigned long long>(idx.walked));
                return 1;
            }
            std::printf("\n %s\n", w.name);
            std::printf("  %-22s %11s %11s %11s %9s\n", "", "inserts/s", "lookups/s", "walk/s", "file MB");
            Row("index, 65536 slots", idx);
            Row("index, 4096 slots", idx4096);
            Row("SQLite, 128 MB cache", sql);
            Row("SQLite, 8 MB cache", sql4096);
            Row("LMDB", mdb);
            std::printf("  time ratios (index / peer), file size ratio:\n");
            Ratios("/ SQLite (default)", idx, sql);
            Ratios("/ SQLite (4096)", idx4096, sql4096);
            Ratios("/ LMDB", idx, mdb);
            // Only the 65536-slot index run is judged, against SQLite's 128 MB run. A walk of 5e6
            // entries a second means 1,000,000 entries in 0.2 s or less. The size limit uses
            // integer arithmetic: a 40,000,000-byte SQLite file allows 60,000,000 bytes.
            const bool met = idx.insert <= sql.insert && idx.lookup <= sql.lookup &&
                             PerSecond(static_cast<double>(idx.walked), idx.walk) >= 5e6 &&
                             idx.fileBytes <= sql.fileBytes * 3 / 2;
            targets = targets && met;
            std::printf("  targets (inserts and lookups <= SQLite, walk >= 5 M/s, file <= 1.5 x SQLite): %s\n",
                        met ? "met" : "NOT met");
        }
    }
    // rmdir only succeeds on an empty directory. It relies on each run having unlinked its own
    // files.
    rmdir(dir.c_str());
    std::printf("\n all targets: %s\n", targets ? "met" : "NOT met");
    // Exits with 2 only if the summed check equals 1, otherwise with 0. This ties every checksum
    // to the exit status.
    return check == 1 ? 2 : 0;
}
