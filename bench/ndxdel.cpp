// B-tree delete and multi-valued indexes beside SQLite and LMDB on the same
// work, in one run:
//  1. a unique index of 1 M u32 keys (data a 6-byte record identifier):
//     inserted in random order, half deleted and inserted again, then all
//     deleted in random order; SQLite: a table keyed by an INTEGER PRIMARY
//     KEY, DELETE by key; LMDB: an MDB_INTEGERKEY database, mdb_del;
//  2. a multi-valued index of 1 M (key, record) pairs over 10 000 keys:
//     inserted in random order, walked member by member, removed in random
//     order; SQLite: a table with a (key, record) index; LMDB: an
//     MDB_DUPSORT database.
// Each peer works in one transaction with the same cache memory.  Prints
// ops/s of every step and the time ratios (index engine / peer).
#include <lmdb.h>
#include <sqlite3.h>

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
#include "ndx/it_cur.h"
#include "ndx/it_dat.h"
#include "ndx/it_del.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"

namespace {

// 1,000,000 keys; the largest, 7 * 999999 + 1 = 6,999,994, still fits the 24 bits RecordOf stores.
constexpr uint32_t kKeys = 1000000;
constexpr uint32_t kPairs = 1000000;
// 1,000,000 pairs over 10,000 keys gives 100 records per key.
constexpr uint32_t kListKeys = 10000;
constexpr uint32_t kCachePages = 65536;  // 128 MB for every store

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Also called with rc 0 for failed result checks, where n carries the count found instead.
void Fail(const char *what, uint32_t n, int rc)
{
    std::fprintf(stderr, "%s failed at %u: %d\n", what, n, rc);
    std::exit(1);
}

// The 6-byte record identifier of a number.
void RecordOf(uint32_t n, uint8_t *out)
{
    // Only the low 24 bits of n are kept, then byte 48 and a 16-bit 1, making 6 bytes in all;
    // every number used here is below 16,777,216.
    StoreLe24(out, n);
    out[3] = 48;
    StoreLe16(out + 4, 1);
}

struct Rate {
    double seconds = 0;
    double ops = 0;
    double perSecond() const { return seconds > 0 ? ops / seconds : 0; }
};

template <typename F>
Rate Timed(double ops, F &&f)
{
    const double t0 = Now();
    f();
    Rate r;
    r.seconds = Now() - t0;
    r.ops = ops;
    return r;
}

// Steps of part 1 and part 2.
struct Unique {
    Rate insert, deleteHalf, reinsert, deleteAll;
};
struct Multi {
    Rate insert, walk, remove;
    uint64_t check = 0;
};

// The part 1 orders are built once in main and shared, so every store works through identical
// sequences.
struct Work {
    std::vector<uint32_t> keys, half, again, all;  // part 1 orders
    std::vector<uint32_t> pairs, removal;          // part 2: pair numbers
};

Work MakeWork()
{
    Work w;
    // A fixed seed makes the orders the same on every run.
    std::mt19937 rng(20261216);
    w.keys.resize(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i)
        w.keys[i] = i * 7 + 1;
    std::shuffle(w.keys.begin(), w.keys.end(), rng);
    // The first 500,000 of the shuffled keys form a random half, shuffled again for deletion.
    // again holds the same half in a third order for reinsertion.
    w.half.assign(w.keys.begin(), w.keys.begin() + kKeys / 2);
    std::shuffle(w.half.begin(), w.half.end(), rng);
    w.again = w.half;
    std::shuffle(w.again.begin(), w.again.end(), rng);
    w.all = w.keys;
    std::shuffle(w.all.begin(), w.all.end(), rng);
    w.pairs.resize(kPairs);
    for (uint32_t i = 0; i < kPairs; ++i)
        w.pairs[i] = i;
    // pairs is the insertion order of pair numbers 0..999,999; removal is the same numbers in a
    // different order.
    std::shuffle(w.pairs.begin(), w.pairs.end(), rng);
    w.removal = w.pairs;
    std::shuffle(w.removal.begin(), w.removal.end(), rng);
    return w;
}
// Pair p: key p % 10000, record p / 10000 + 1 (100 records a key).
inline uint32_t PairKey(uint32_t p) { return p % kListKeys; }
// For example, p = 123456 gives key 3456 and record 13. Because p = (record - 1) * 10000 + key,
// every pair is distinct.
inline uint32_t PairRecord(uint32_t p) { return p / kListKeys + 1; }

// ---- the index engine ----

void DefineIndex(int16_t set, int id, uint8_t flags, uint16_t keyType, uint16_t dataType)
{
    // The descriptor is packed by StoreCatalogueData and inserted into the catalogue, keyed by the
    // 16-bit id. A failed insert ends the process with the id as its number.
    IndexDesc d;
    d.id = static_cast<int16_t>(id);
    d.flags = flags;
    d.keyType = keyType;
    d.dataType = dataType;
    d.setNumber = set;
    d.state = kStateLoaded;
    RegisterIndexId(IndexIdClass(id), id, set);
    IndexDesc *cat;
    GetCatalogueDesc(set, 0, &cat);
    IndexKey k = {};
    StoreLe16(k.bytes, static_cast<uint16_t>(id));
    IndexData v = {};
    StoreCatalogueData(&d, v.bytes);
    const int rc = IndexInsert(cat, &v, &k);
    if (rc)
        Fail("define", static_cast<uint32_t>(id), rc);
}

int16_t OpenEngine(const std::string &path)
{
    // All sets are closed first, and the write mode and the 65536-slot cache are set before the
    // open. Each engine part therefore starts on a new file with 128 MB of cache.
    CloseAllIndexSets();
    RecordAccessMode = kAccessWrite;
    IndexCachePages = kCachePages;
    int16_t set;
    const int rc = OpenIndexSet(path.c_str(), "bench", 0, -1, &set);
    if (rc)
        Fail("index file", 0, rc);
    return set;
}

Unique EngineUnique(const std::string &dir, const Work &w)
{
    Unique u;
    const std::string path = dir + "/del.ndx";
    const int16_t set = OpenEngine(path);
    DefineIndex(set, 1, kIndexUnique, 0x0604, 0x0A06);
    IndexDesc d;
    // d is the loaded descriptor that every insert and delete below receives by address; the final
    // emptiness check reads its fields.
    LoadIndexDesc(1, &d);
    // Each key goes in with the record identifier of the same number as its data; any failed
    // insert ends the process.
    auto insert = [&d](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            IndexKey k = {};
            IndexData v = {};
            StoreLe32(k.bytes, key);
            RecordOf(key, v.bytes);
            const int rc = IndexInsert(&d, &v, &k);
            if (rc)
                Fail("insert", key, rc);
        }
    };
    auto erase = [&d](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            IndexKey k = {};
            // Only the key is filled; the data stays zeroed in a unique index.
            IndexData v = {};
            StoreLe32(k.bytes, key);
            const int rc = IndexDelete(&d, &v, &k);
            if (rc)
                Fail("delete", key, rc);
        }
    };
    u.insert = Timed(kKeys, [&] { insert(w.keys); });
    u.deleteHalf = Timed(kKeys / 2, [&] { erase(w.half); });
    u.reinsert = Timed(kKeys / 2, [&] { insert(w.again); });
    // Every key is present again at this point, because the deleted half was reinserted, so all
    // 1,000,000 deletes must find their key.
    u.deleteAll = Timed(kKeys, [&] { erase(w.all); });
    // After every key is gone, the descriptor must show no root and no entries; otherwise the run
    // fails, reporting the count left.
    if (d.root != 0 || d.entryCount != 0)
        Fail("empty index", d.entryCount, 0);
    CloseAllIndexSets();
    unlink(path.c_str());
    return u;
}

Multi EngineMulti(const std::string &dir, const Work &w)
{
    Multi m;
    const std::string path = dir + "/multi.ndx";
    const int16_t set = OpenEngine(path);
    // This index is defined before index 1. The final check also requires OverflowListIndex.root
    // to be 0, so that index too must end up empty.
    DefineIndex(set, 1 + kFirstOverflowId, 0, 0x0504, 0x0A06);
    DefineIndex(set, 1, kIndexUnique | kIndexMultiValued, 0x0604, 0x0A08);
    IndexDesc d;
    LoadIndexDesc(1, &d);
    m.insert = Timed(kPairs, [&] {
        for (uint32_t p : w.pairs) {
            IndexKey k = {};
            IndexData v = {};
            StoreLe32(k.bytes, PairKey(p));
            RecordOf(PairRecord(p), v.bytes);
            const int rc = IndexInsert(&d, &v, &k);
            if (rc)
                Fail("multi insert", p, rc);
        }
    });
    uint64_t members = 0;
    m.walk = Timed(kPairs, [&] {
        // The cursor is reset, then stepped forward until a call returns nonzero. The sum XORs the
        // 24-bit record number with the key; SQLite and LMDB compute it the same way.
        ResetIndexCursor(&d);
        IndexKey k = {};
        IndexData v = {};
        while (IndexStep(&d, &v, nullptr, &k, 1, +1) == 0) {
            m.check += LoadLe24(v.bytes) ^ LoadLe32(k.bytes);
            members++;
        }
    });
    // The walk must yield exactly one member per inserted pair.
    if (members != kPairs)
        Fail("member walk", static_cast<uint32_t>(members), 0);
    m.remove = Timed(kPairs, [&] {
        for (uint32_t p : w.removal) {
            IndexKey k = {};
            IndexData v = {};
            StoreLe32(k.bytes, PairKey(p));
            // Both key and record are given, because each key holds 100 records and the data
            // selects the one to remove.
            RecordOf(PairRecord(p), v.bytes);
            const int rc = IndexDelete(&d, &v, &k);
            if (rc)
                Fail("multi delete", p, rc);
        }
    });
    if (d.root != 0 || d.entryCount != 0 || OverflowListIndex.root != 0)
        Fail("empty multi-valued index", d.entryCount, 0);
    CloseAllIndexSets();
    unlink(path.c_str());
    return m;
}

// ---- SQLite ----

void SqlOk(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *OpenSqlite(const std::string &path)
{
    sqlite3 *db;
    SqlOk(sqlite3_open(path.c_str(), &db), db, "open");
    // cache_size -131072 KiB equals 128 MiB, the engine's 65536 slots of 2048 bytes.
    const std::string setup = "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA cache_size=-" +
                              std::to_string(kCachePages * 2) + ";";
    SqlOk(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), db, "pragma");
    return db;
}

sqlite3_stmt *Prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st;
    // The SQL text doubles as the label in any error message.
    SqlOk(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
    return st;
}

void Exec(sqlite3 *db, const char *sql)
{
    SqlOk(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

Unique SqliteUnique(const std::string &dir, const Work &w)
{
    Unique u;
    const std::string path = dir + "/del.sqlite";
    sqlite3 *db = OpenSqlite(path);
    Exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB);");
    sqlite3_stmt *ins = Prepare(db, "INSERT INTO t VALUES(?, ?);");
    sqlite3_stmt *del = Prepare(db, "DELETE FROM t WHERE k = ?;");
    auto insert = [&](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            uint8_t r[6];
            RecordOf(key, r);
            sqlite3_bind_int64(ins, 1, key);
            // SQLITE_TRANSIENT makes SQLite copy the array, which is local to each iteration.
            sqlite3_bind_blob(ins, 2, r, 6, SQLITE_TRANSIENT);
            SqlOk(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
    };
    auto erase = [&](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            sqlite3_bind_int64(del, 1, key);
            SqlOk(sqlite3_step(del), db, "delete");
            // Exactly one row must go, so deleting a key that is missing counts as a failure, not
            // a silent no-op.
            if (sqlite3_changes(db) != 1)
                Fail("sqlite delete", key, 0);
            sqlite3_reset(del);
        }
    };
    // Every step runs in one transaction; the commit lies outside all four timings.
    Exec(db, "BEGIN;");
    u.insert = Timed(kKeys, [&] { insert(w.keys); });
    u.deleteHalf = Timed(kKeys / 2, [&] { erase(w.half); });
    u.reinsert = Timed(kKeys / 2, [&] { insert(w.again); });
    u.deleteAll = Timed(kKeys, [&] { erase(w.all); });
    Exec(db, "COMMIT;");
    sqlite3_finalize(ins);
    sqlite3_finalize(del);
    sqlite3_close(db);
    unlink(path.c_str());
    return u;
}

Multi SqliteMulti(const std::string &dir, const Work &w)
{
    Multi m;
    const std::string path = dir + "/multi.sqlite";
    sqlite3 *db = OpenSqlite(path);
    // The (k, r) index serves both the ordered walk and the deletes by key and record.
    Exec(db, "CREATE TABLE p(k INTEGER, r BLOB); CREATE INDEX pk ON p(k, r);");
    sqlite3_stmt *ins = Prepare(db, "INSERT INTO p VALUES(?, ?);");
    sqlite3_stmt *walk = Prepare(db, "SELECT k, r FROM p ORDER BY k, r;");
    sqlite3_stmt *del = Prepare(db, "DELETE FROM p WHERE k = ? AND r = ?;");
    Exec(db, "BEGIN;");
    m.insert = Timed(kPairs, [&] {
        for (uint32_t p : w.pairs) {
            uint8_t r[6];
            RecordOf(PairRecord(p), r);
            sqlite3_bind_int64(ins, 1, PairKey(p));
            sqlite3_bind_blob(ins, 2, r, 6, SQLITE_TRANSIENT);
            SqlOk(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
    });
    uint64_t rows = 0;
    m.walk = Timed(kPairs, [&] {
        while (sqlite3_step(walk) == SQLITE_ROW) {
            const uint8_t *r = static_cast<const uint8_t *>(sqlite3_column_blob(walk, 1));
            // Column 1's first 3 bytes are the record number, giving the same per-row term as the
            // engine's walk.
            m.check += LoadLe24(r) ^ static_cast<uint32_t>(sqlite3_column_int64(walk, 0));
            rows++;
        }
        // The reset leaves the statement reusable before it is finalized.
        sqlite3_reset(walk);
    });
    if (rows != kPairs)
        Fail("sqlite walk", static_cast<uint32_t>(rows), 0);
    m.remove = Timed(kPairs, [&] {
        for (uint32_t p : w.removal) {
            uint8_t r[6];
            RecordOf(PairRecord(p), r);
            sqlite3_bind_int64(del, 1, PairKey(p));
            sqlite3_bind_blob(del, 2, r, 6, SQLITE_TRANSIENT);
            SqlOk(sqlite3_step(del), db, "delete");
            if (sqlite3_changes(db) != 1)
                Fail("sqlite multi delete", p, 0);
            sqlite3_reset(del);
        }
    });
    Exec(db, "COMMIT;");
    sqlite3_finalize(ins);
    sqlite3_finalize(walk);
    sqlite3_finalize(del);
    sqlite3_close(db);
    unlink(path.c_str());
    return m;
}

// ---- LMDB ----

void MdbOk(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

struct Mdb {
    MDB_env *env = nullptr;
    MDB_txn *txn = nullptr;
    MDB_dbi dbi = 0;
};

// Opens a 2 GiB map and one write transaction that stays open until CloseLmdb, matching SQLite's
// single transaction.
Mdb OpenLmdb(const std::string &dir, unsigned flags)
{
    Mdb m;
    MdbOk(mdb_env_create(&m.env), "env");
    MdbOk(mdb_env_set_mapsize(m.env, size_t(1) << 31), "mapsize");
    MdbOk(mdb_env_open(m.env, dir.c_str(), MDB_NOSYNC, 0664), "open");
    MdbOk(mdb_txn_begin(m.env, nullptr, 0, &m.txn), "begin");
    MdbOk(mdb_dbi_open(m.txn, nullptr, flags, &m.dbi), "dbi");
    return m;
}

void CloseLmdb(Mdb &m, const std::string &dir)
{
    // The commit happens before the environment closes. The files are then removed, so the
    // directory is empty for the next part and for main's rmdir.
    MdbOk(mdb_txn_commit(m.txn), "commit");
    mdb_env_close(m.env);
    unlink((dir + "/data.mdb").c_str());
    unlink((dir + "/lock.mdb").c_str());
}

Unique LmdbUnique(const std::string &dir, const Work &w)
{
    Unique u;
    Mdb m = OpenLmdb(dir, MDB_INTEGERKEY);
    auto insert = [&](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            uint8_t r[6];
            RecordOf(key, r);
            MDB_val k{sizeof key, &key}, v{6, r};
            // Flag 0 allows overwriting; in the unique part every key is absent when put.
            MdbOk(mdb_put(m.txn, m.dbi, &k, &v, 0), "put");
        }
    };
    auto erase = [&](const std::vector<uint32_t> &keys) {
        for (uint32_t key : keys) {
            MDB_val k{sizeof key, &key};
            // With no data given, the whole key is removed; a missing key returns nonzero and ends
            // the process.
            MdbOk(mdb_del(m.txn, m.dbi, &k, nullptr), "del");
        }
    };
    u.insert = Timed(kKeys, [&] { insert(w.keys); });
    u.deleteHalf = Timed(kKeys / 2, [&] { erase(w.half); });
    u.reinsert = Timed(kKeys / 2, [&] { insert(w.again); });
    u.deleteAll = Timed(kKeys, [&] { erase(w.all); });
    CloseLmdb(m, dir);
    return u;
}

Multi LmdbMulti(const std::string &dir, const Work &w)
{
    Multi mm;
    // MDB_DUPSORT lets each key hold a sorted set of 6-byte records, one per pair.
    Mdb m = OpenLmdb(dir, MDB_INTEGERKEY | MDB_DUPSORT);
    mm.insert = Timed(kPairs, [&] {
        for (uint32_t p : w.pairs) {
            uint32_t key = PairKey(p);
            uint8_t r[6];
            RecordOf(PairRecord(p), r);
            MDB_val k{sizeof key, &key}, v{6, r};
            MdbOk(mdb_put(m.txn, m.dbi, &k, &v, 0), "put");
        }
    });
    uint64_t rows = 0;
    mm.walk = Timed(kPairs, [&] {
        MDB_cursor *c;
        MdbOk(mdb_cursor_open(m.txn, m.dbi, &c), "cursor");
        MDB_val k, v;
        // MDB_FIRST, then MDB_NEXT, visits every duplicate as its own row, so rows should reach
        // kPairs.
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            uint32_t key;
            // The key bytes are copied out rather than read through a cast pointer, which avoids
            // relying on the alignment of mv_data.
            std::memcpy(&key, k.mv_data, 4);
            mm.check += LoadLe24(static_cast<const uint8_t *>(v.mv_data)) ^ key;
            rows++;
        }
        mdb_cursor_close(c);
    });
    if (rows != kPairs)
        Fail("lmdb walk", static_cast<uint32_t>(rows), 0);
    mm.remove = Timed(kPairs, [&] {
        for (uint32_t p : w.removal) {
            uint32_t key = PairKey(p);
            uint8_t r[6];
            RecordOf(PairRecord(p), r);
            MDB_val k{sizeof key, &key}, v{6, r};
            // Giving v in a DUPSORT database removes only that record under the key.
            MdbOk(mdb_del(m.txn, m.dbi, &k, &v), "del");
        }
    });
    CloseLmdb(m, dir);
    return mm;
}

// ---- report ----

void Print(const char *what, const Rate &engine, const Rate &sql, const Rate &mdb)
{
    // Columns are the ops/s of engine, SQLite and LMDB, then engine time over peer time. Below 1
    // means the engine took less time; 0 means the peer recorded no time.
    std::printf("  %-28s %11.0f %11.0f %11.0f   %6.2f %6.2f\n", what, engine.perSecond(), sql.perSecond(),
                mdb.perSecond(), sql.seconds > 0 ? engine.seconds / sql.seconds : 0.0,
                mdb.seconds > 0 ? engine.seconds / mdb.seconds : 0.0);
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/zx_ndxdel_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const Work w = MakeWork();

    // Parts run in turn on distinctly named files, each removed by its part, so the directory is
    // empty for the rmdir.
    const Unique eu = EngineUnique(dir, w);
    const Unique su = SqliteUnique(dir, w);
    const Unique lu = LmdbUnique(dir, w);
    const Multi em = EngineMulti(dir, w);
    const Multi sm = SqliteMulti(dir, w);
    const Multi lm = LmdbMulti(dir, w);
    rmdir(dir.c_str());

    std::printf("ndxdel: ops/s of index engine, SQLite, LMDB; time ratios engine/SQLite, engine/LMDB\n");
    std::printf(" unique index, %u u32 keys in random order:\n", kKeys);
    Print("insert", eu.insert, su.insert, lu.insert);
    Print("delete half", eu.deleteHalf, su.deleteHalf, lu.deleteHalf);
    Print("insert the half again", eu.reinsert, su.reinsert, lu.reinsert);
    Print("delete all", eu.deleteAll, su.deleteAll, lu.deleteAll);
    std::printf(" multi-valued index, %u (key, record) pairs over %u keys:\n", kPairs, kListKeys);
    Print("insert", em.insert, sm.insert, lm.insert);
    Print("walk member by member", em.walk, sm.walk, lm.walk);
    Print("remove", em.remove, sm.remove, lm.remove);
    // Both delete steps are summed on each side, then engine seconds are divided by SQLite's.
    const double delRatio = (eu.deleteHalf.seconds + eu.deleteAll.seconds) / (su.deleteHalf.seconds + su.deleteAll.seconds);
    std::printf(" targets: deletes <= SQLite's time (%.2f): %s; multi-valued inserts <= SQLite's time (%.2f): %s;"
                " member walk >= 2 M/s (%.1f M/s): %s\n",
                delRatio, delRatio <= 1.0 ? "met" : "NOT met", em.insert.seconds / sm.insert.seconds,
                em.insert.seconds <= sm.insert.seconds ? "met" : "NOT met", em.walk.perSecond() / 1e6,
                em.walk.perSecond() >= 2e6 ? "met" : "NOT met");
    // The three walk checksums feed the exit code: 2 only when their XOR is exactly 1, otherwise
    // 0.
    return (em.check ^ sm.check ^ lm.check) == 1 ? 2 : 0;
}
