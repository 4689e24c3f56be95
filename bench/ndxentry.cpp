// The entry points by index id beside the same work on a directly held
// descriptor (the cost of the id layer), SQLite and LMDB: one million
// record keys added to a user index and found again; a hit set created,
// filled with one million record identifiers, walked and dropped.
// Every find pass is timed as the best of a few runs.  Prints operations
// per second and the ratios.
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/recordid.h"
#include "db/access.h"
#include "ndx/it_add.h"
#include "ndx/it_cmp.h"
#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_page.h"

namespace {

constexpr uint32_t kCount = 1000000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Distinct record numbers in a random order.
std::vector<uint32_t> Numbers(uint32_t seed)
{
    std::vector<uint32_t> v(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        v[i] = i + 1;
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
}

RecordId Rid(uint32_t n)
{
    RecordId r;
    SetRecordId(&r, n, 40, 1);
    return r;
}

struct Times {
    double add = 0, find = 0, hitFill = 0, hitWalk = 0, hitDrop = 0;
    double HitTotal() const { return hitFill + hitWalk + hitDrop; }
};

// The shortest of a few runs of a read-only pass: on a shared machine one
// run can be slowed by other work.
constexpr int kFindPasses = 3;

template <typename Pass>
double BestOf(Pass pass)
{
    double best = 0;
    for (int i = 0; i < kFindPasses; ++i) {
        const double t0 = Now();
        pass();
        const double t = Now() - t0;
        if (i == 0 || t < best)
            best = t;
    }
    return best;
}

void Fail(const char *what)
{
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

void Row(const char *what, double seconds, double ops)
{
    std::printf("  %-40s %10.3f s %12.0f ops/s\n", what, seconds, seconds > 0 ? ops / seconds : 0.0);
}

// ---- the engine ----

Times EngineById(const std::string &dir, const std::vector<uint32_t> &keys)
{
    Times t;
    // Opens the index file, then defines key 3 on it. The check treats any DefineKey result other
    // than 3 as failure. Every later by-id call in this function names index 3.
    const int set = OpenIndexFile((dir + "/byid.ndx").c_str(), "bench", 0, 1);
    if (set < 0 || DefineKey(set, 3, 0x0A06, 0x0A06, 65535, 0, 0, 0) != 3)
        Fail("define");
    // Only the loop below is timed. Opening the file and defining the key are outside the add
    // figure.
    double t0 = Now();
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        IndexData v = {};
        // The value is n as four little-endian bytes. The find pass reads it back with LoadLe32
        // and compares it to n, so a lookup landing on the wrong entry aborts the run.
        StoreLe32(v.bytes, n);
        // Only a result of 1 counts as success here.
        if (AddRecordKeyById(3, &r, &v) != 1)
            Fail("add by id");
    }
    t.add = Now() - t0;
    // The add call takes the RecordId itself, while the find copies its first six bytes into a
    // zeroed key. The value check shows that both reach the same entry.
    t.find = BestOf([&] {
        for (uint32_t n : keys) {
            const RecordId r = Rid(n);
            IndexKey k = {};
            std::memcpy(k.bytes, r.bytes, 6);
            IndexData v = {};
            if (IndexFindById(3, &v, &k) != 0 || LoadLe32(v.bytes) != n)
                Fail("find by id");
        }
    });

    // HitSetFileSet is assigned before CreateKeyIndex, which takes no file argument of its own.
    HitSetFileSet = OpenIndexFile((dir + "/byid.tth").c_str(), "bench", 0, 0);
    t0 = Now();
    // Creating the hit set falls inside the hitFill span, which matches the "create and fill" row.
    const int hs = CreateKeyIndex(0, 0, 0);
    if (hs < 0)
        Fail("hit set");
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        // Passes null data, so the hit set stores keys only.
        if (AddRecordKeyById(hs, &r, nullptr) != 1)
            Fail("hit set add");
    }
    t.hitFill = Now() - t0;
    t0 = Now();
    uint32_t walked = 0;
    IndexData v;
    // FirstIndexKey gives the first key, or null when the set is empty. Each NextIndexKey takes
    // the current key and value, returns the following key and writes its value into next, which
    // then becomes v. walked counts every non-null key: one key gives 1, an empty set gives 0.
    for (const uint8_t *k = FirstIndexKey(hs, &v, nullptr); k != nullptr; ++walked) {
        IndexData next;
        k = NextIndexKey(hs, &v, k, &next, nullptr);
        v = next;
    }
    t.hitWalk = Now() - t0;
    // The count check runs after the walk timer has stopped.
    if (walked != kCount)
        Fail("hit set walk");
    t0 = Now();
    // The drop counts as done only if DeleteTempIndex returns 0 and the entry count is 0
    // afterwards. The count call is part of the timed drop.
    if (DeleteTempIndex(hs) != 0 || IndexEntryCount(hs) != 0)
        Fail("hit set drop");
    t.hitDrop = Now() - t0;
    CloseIndexFiles(-1);
    return t;
}

Times EngineDirect(const std::string &dir, const std::vector<uint32_t> &keys)
{
    Times t;
    const int set = OpenIndexFile((dir + "/direct.ndx").c_str(), "bench", 0, 1);
    if (set < 0 || DefineKey(set, 3, 0x0A06, 0x0A06, 65535, 0, 0, 0) != 3)
        Fail("define");
    IndexDesc d;
    // Copies the descriptor of index 3 into d once. Every insert and find below goes through d,
    // which gives the baseline for the id-layer ratios printed by main.
    if (LoadIndexDesc(3, &d) != 0)
        Fail("load");
    double t0 = Now();
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        // Bytes past the six RecordId bytes stay zero, so the key built in the find pass matches
        // the one inserted.
        IndexKey k = {};
        std::memcpy(k.bytes, r.bytes, 6);
        IndexData v = {};
        StoreLe32(v.bytes, n);
        if (IndexInsert(&d, &v, &k) != 0)
            Fail("insert");
    }
    t.add = Now() - t0;
    t.find = BestOf([&] {
        for (uint32_t n : keys) {
            const RecordId r = Rid(n);
            IndexKey k = {};
            std::memcpy(k.bytes, r.bytes, 6);
            IndexData v = {};
            // Finds with compare mode CMP_SUFFIX and checks the stored number exactly as the by-id
            // pass does.
            if (IndexFind(&d, &v, &k, CMP_SUFFIX) != 0 || LoadLe32(v.bytes) != n)
                Fail("find");
        }
    });

    // Uses its own hit-set file, so the two engine runs don't write to the same file.
    HitSetFileSet = OpenIndexFile((dir + "/direct.tth").c_str(), "bench", 0, 0);
    t0 = Now();
    const int hs = CreateKeyIndex(0, 0, 0);
    IndexDesc h;
    // If hs is negative, the check stops before LoadIndexDesc is called with it.
    if (hs < 0 || LoadIndexDesc(hs, &h) != 0)
        Fail("hit set");
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        IndexKey k = {};
        std::memcpy(k.bytes, r.bytes, 6);
        // The hit-set entry gets a zeroed value, where the by-id run passes null.
        IndexData v = {};
        if (IndexInsert(&h, &v, &k) != 0)
            Fail("hit set insert");
    }
    t.hitFill = Now() - t0;
    t0 = Now();
    uint32_t walked = 0;
    IndexKey k = {};
    IndexData v = {};
    // The cursor is reset before the walk. Each forward IndexStep (+1) that returns 0 yields one
    // entry, and walked counts those entries.
    ResetIndexCursor(&h);
    while (IndexStep(&h, &v, nullptr, &k, 0, +1) == 0)
        ++walked;
    t.hitWalk = Now() - t0;
    if (walked != kCount)
        Fail("hit set step");
    t0 = Now();
    // Unlike the by-id run, the drop here is not followed by an entry count check.
    if (DeleteTempSet(hs, 0) != 0)
        Fail("hit set drop");
    t.hitDrop = Now() - t0;
    CloseIndexFiles(-1);
    return t;
}

// ---- SQLite ----

void SqlOk(int rc, sqlite3 *db, const char *what)
{
    // Step results also pass through here, so SQLITE_DONE and SQLITE_ROW are accepted alongside
    // SQLITE_OK. Any other code prints sqlite3_errmsg and exits with status 1.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Times Sqlite(const std::string &dir, const std::vector<uint32_t> &keys)
{
    Times t;
    sqlite3 *db;
    SqlOk(sqlite3_open((dir + "/peer.sqlite").c_str(), &db), db, "open");
    // Turns off sync and the rollback journal. A negative cache_size is read as KiB, so -131072
    // gives a 128 MiB page cache. The index on k serves the lookups by key.
    SqlOk(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA cache_size=-131072;"
                           "CREATE TABLE keys(k BLOB, v BLOB); CREATE INDEX keys_k ON keys(k);",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt *ins, *sel;
    SqlOk(sqlite3_prepare_v2(db, "INSERT INTO keys VALUES(?, ?);", -1, &ins, nullptr), db, "prepare");
    SqlOk(sqlite3_prepare_v2(db, "SELECT v FROM keys WHERE k = ?;", -1, &sel, nullptr), db, "prepare");
    double t0 = Now();
    // All inserts share one transaction, and the add time includes BEGIN and COMMIT.
    SqlOk(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        sqlite3_bind_blob(ins, 1, r.bytes, 6, SQLITE_TRANSIENT);
        // n is bound as four bytes in native order. The find copies them back with memcpy in the
        // same order, so the comparison holds.
        sqlite3_bind_blob(ins, 2, &n, 4, SQLITE_TRANSIENT);
        SqlOk(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    t.add = Now() - t0;
    t.find = BestOf([&] {
        for (uint32_t n : keys) {
            const RecordId r = Rid(n);
            sqlite3_bind_blob(sel, 1, r.bytes, 6, SQLITE_TRANSIENT);
            // Every key must give a row. The reset that follows lets the same statement be bound
            // again.
            if (sqlite3_step(sel) != SQLITE_ROW)
                Fail("sqlite find");
            uint32_t got;
            std::memcpy(&got, sqlite3_column_blob(sel, 0), 4);
            if (got != n)
                Fail("sqlite value");
            sqlite3_reset(sel);
        }
    });
    // Both statements are finalized here because ins and sel are reused for the hit-set
    // statements.
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);

    t0 = Now();
    // The hit set is a temporary WITHOUT ROWID table keyed by the six-byte id. BEGIN runs in the
    // same exec, and creation counts toward hitFill.
    SqlOk(sqlite3_exec(db, "CREATE TEMP TABLE hits(r BLOB PRIMARY KEY) WITHOUT ROWID; BEGIN;", nullptr, nullptr,
                       nullptr),
          db, "temp");
    // OR IGNORE turns a repeated id into a no-op, as MDB_KEYEXIST is tolerated in the LMDB run.
    SqlOk(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO hits VALUES(?);", -1, &ins, nullptr), db, "prepare");
    for (uint32_t n : keys) {
        const RecordId r = Rid(n);
        sqlite3_bind_blob(ins, 1, r.bytes, 6, SQLITE_TRANSIENT);
        SqlOk(sqlite3_step(ins), db, "hit insert");
        sqlite3_reset(ins);
    }
    SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(ins);
    t.hitFill = Now() - t0;
    t0 = Now();
    // Preparing the statement is inside the walk span. ORDER BY r follows the primary key.
    SqlOk(sqlite3_prepare_v2(db, "SELECT r FROM hits ORDER BY r;", -1, &sel, nullptr), db, "prepare");
    uint32_t walked = 0;
    while (sqlite3_step(sel) == SQLITE_ROW)
        walked += sqlite3_column_bytes(sel, 0) == 6;
    sqlite3_finalize(sel);
    t.hitWalk = Now() - t0;
    if (walked != kCount)
        Fail("sqlite walk");
    t0 = Now();
    SqlOk(sqlite3_exec(db, "DROP TABLE hits;", nullptr, nullptr, nullptr), db, "drop");
    t.hitDrop = Now() - t0;
    sqlite3_close(db);
    return t;
}

// ---- LMDB ----

void MdbOk(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

Times Lmdb(const std::string &dir, const std::vector<uint32_t> &keys)
{
    Times t;
    const std::string path = dir + "/lmdb";
    mkdir(path.c_str(), 0755);
    MDB_env *env;
    MdbOk(mdb_env_create(&env), "env");
    MdbOk(mdb_env_set_maxdbs(env, 4), "maxdbs");
    // 1 << 31 bytes, that is 2 GiB, caps the size of the map.
    MdbOk(mdb_env_set_mapsize(env, size_t(1) << 31), "mapsize");
    // MDB_NOSYNC skips the flush on commit, comparable to synchronous=OFF in the SQLite run.
    MdbOk(mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0664), "open");
    MDB_txn *txn;
    MDB_dbi dbi, hits;
    double t0 = Now();
    // All puts share one write transaction, and the add time includes the commit.
    MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MdbOk(mdb_dbi_open(txn, "keys", MDB_CREATE, &dbi), "dbi");
    for (uint32_t n : keys) {
        RecordId r = Rid(n);
        MDB_val k{6, r.bytes}, v{4, &n};
        MdbOk(mdb_put(txn, dbi, &k, &v, 0), "put");
    }
    MdbOk(mdb_txn_commit(txn), "commit");
    t.add = Now() - t0;
    t.find = BestOf([&] {
        // Each pass opens its own read-only transaction and ends it with mdb_txn_abort. The
        // mv_data pointers are only read inside that span.
        MdbOk(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "read");
        for (uint32_t n : keys) {
            RecordId r = Rid(n);
            MDB_val k{6, r.bytes}, v;
            MdbOk(mdb_get(txn, dbi, &k, &v), "get");
            uint32_t got;
            std::memcpy(&got, v.mv_data, 4);
            if (got != n)
                Fail("lmdb value");
        }
        mdb_txn_abort(txn);
    });

    t0 = Now();
    MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MdbOk(mdb_dbi_open(txn, "hits", MDB_CREATE, &hits), "dbi");
    for (uint32_t n : keys) {
        RecordId r = Rid(n);
        MDB_val k{6, r.bytes}, v{0, nullptr};
        // MDB_NOOVERWRITE with an empty value. MDB_KEYEXIST is accepted, so a repeated id is
        // skipped rather than fatal.
        const int rc = mdb_put(txn, hits, &k, &v, MDB_NOOVERWRITE);
        if (rc != 0 && rc != MDB_KEYEXIST)
            MdbOk(rc, "hit put");
    }
    MdbOk(mdb_txn_commit(txn), "commit");
    t.hitFill = Now() - t0;
    t0 = Now();
    MdbOk(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "read");
    MDB_cursor *c;
    MdbOk(mdb_cursor_open(txn, hits, &c), "cursor");
    MDB_val k, v;
    uint32_t walked = 0;
    // Starts with MDB_FIRST and repeats MDB_NEXT until a nonzero code comes back, so walked counts
    // every stored key.
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT))
        ++walked;
    mdb_cursor_close(c);
    mdb_txn_abort(txn);
    t.hitWalk = Now() - t0;
    if (walked != kCount)
        Fail("lmdb walk");
    t0 = Now();
    MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    // A last argument of 1 deletes the named database itself, not just its contents.
    MdbOk(mdb_drop(txn, hits, 1), "drop");
    MdbOk(mdb_txn_commit(txn), "commit");
    t.hitDrop = Now() - t0;
    mdb_env_close(env);
    return t;
}

void Print(const char *who, const Times &t)
{
    std::printf("%s\n", who);
    Row("user index: add", t.add, kCount);
    Row("user index: find", t.find, kCount);
    Row("hit set: create and fill", t.hitFill, kCount);
    Row("hit set: walk", t.hitWalk, kCount);
    // The drop row passes 1 operation, so its rate is drops per second.
    Row("hit set: drop", t.hitDrop, 1);
    // The "all" row divides kCount by the sum of fill, walk and drop.
    Row("hit set: all", t.HitTotal(), kCount);
}

} // namespace

int main()
{
    // mkdtemp replaces the XXXXXX suffix in place and creates the directory.
    char tmpl[] = "/tmp/bench_ndxentry_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        Fail("mkdtemp");
    const std::string dir = tmpl;
    // These globals are set before any engine run, so both engine variants run with the same
    // settings.
    RecordAccessMode = kAccessWrite;
    IndexCachePages = 65536;
    IndexDefaultSortTable = SORT_TABLE_PLAIN;
    // The fixed seed gives every engine the same key order on every run.
    const std::vector<uint32_t> keys = Numbers(18);

    // The direct run goes first. TemporaryIdCounter is then set back to kFirstTemporaryId, so the
    // by-id hit set is created with the counter at that value.
    const Times direct = EngineDirect(dir, keys);
    TemporaryIdCounter = kFirstTemporaryId;
    const Times byId = EngineById(dir, keys);
    const Times sql = Sqlite(dir, keys);
    const Times mdb = Lmdb(dir, keys);

    std::printf("%u record keys, RecordId keys in random order\n", kCount);
    Print("engine by id", byId);
    Print("engine, descriptor held", direct);
    Print("SQLite (indexed table; temporary table)", sql);
    Print("LMDB (named database; mdb_drop)", mdb);
    // Each ratio is time over time, so a value below 1 means by-id was faster. For example, 1.2 s
    // against 1.0 s prints 1.20.
    const double idAdd = byId.add / direct.add, idFind = byId.find / direct.find;
    std::printf("ratios (time / time)\n");
    std::printf("  id layer add / direct                 %6.2f   (target <= 1.5)\n", idAdd);
    std::printf("  id layer find / direct                %6.2f   (target <= 1.5)\n", idFind);
    std::printf("  add by id / SQLite                    %6.2f\n", byId.add / sql.add);
    std::printf("  find by id / SQLite                   %6.2f\n", byId.find / sql.find);
    std::printf("  add by id / LMDB                      %6.2f\n", byId.add / mdb.add);
    std::printf("  find by id / LMDB                     %6.2f\n", byId.find / mdb.find);
    std::printf("  hit set by id / SQLite temp table     %6.2f   (target <= 1.0)\n", byId.HitTotal() / sql.HitTotal());
    std::printf("  hit set by id / LMDB                  %6.2f\n", byId.HitTotal() / mdb.HitTotal());
    // If removing the temporary directory returns a nonzero status, main exits with 1.
    const std::string rm = "rm -rf " + dir;
    if (std::system(rm.c_str()) != 0)
        return 1;
    return 0;
}
