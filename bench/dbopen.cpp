// Database open and close, and reads through the data-file set: open/close
// cycles per second of a 7-file database with every stamp step (new stamp,
// strict and re-stamping checks, marked open, re-stamped at close), and 1 M
// random reads over 7 record types through OpenLogicalFile and ReadRecord,
// beside direct ReadRecord calls on known file numbers; SQLite (7 tables,
// one file) and LMDB (7 named databases) do the same work in the same run.
// Prints the rates and the ratios.
#include "common/filekind.h"
#include "common/recordid.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "support/dbmaker.h"
#include "support/tempdir.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Types 40 to 46 each get this many records, and the SQLite and LMDB rows of each type are keyed 1
// to kRecordsPerType.
constexpr int kTypes = 7;
constexpr int kRecordsPerType = 10000;
constexpr int kRecordSize = 100;
constexpr int kReads = 1000000;
constexpr double kCycleSeconds = 2.0;

// Seconds on the steady clock; only differences between two calls are used, so the clock's epoch
// does not matter.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Any failed step ends the whole run with status 1, so a printed rate comes only from a run where
// every checked call succeeded.
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_dbopen: %s failed\n", what);
        std::exit(1);
    }
}

// Zeroes the whole request, so every field except flags and name starts at zero, then names it
// "benchdb", the name main gives the test database; snprintf cuts the name to the size of the
// buffer.
DatabaseOpenRequest Request(uint32_t flags)
{
    DatabaseOpenRequest r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "benchdb");
    return r;
}

// One read, described three ways: the type index 0 to 6, the number the engine reads by, and the
// key the peers read by, so every store reads the same records in the same order.
struct Pick {
    uint8_t type;
    uint32_t number; // the engine's record number
    uint32_t key;    // the peers' key: 1 to kRecordsPerType
};

// Two types share file 1, so the numbers are those the adds gave.
std::vector<Pick> RandomPicks(const std::vector<std::vector<uint32_t>> &numbers)
{
    // A fixed seed gives the same million picks on every run, and main hands this one vector to
    // each reader.
    std::mt19937 rng(12345);
    std::vector<Pick> picks(kReads);
    for (Pick &p : picks) {
        p.type = (uint8_t)(rng() % kTypes);
        // Index i selects the i-th record added for the type, and the key is i + 1 because the
        // peer rows were inserted with ids from 1 in the same order: i = 0 of type 3 reads
        // numbers[3][0] in the engine and key 1 in the peers.
        const uint32_t i = rng() % kRecordsPerType;
        p.number = numbers[p.type][i];
        p.key = i + 1;
    }
    return picks;
}

// ---- this engine ----

double EngineCycles()
{
    // Every description, data-file, information-record and stamp flag is set, so each cycle does
    // the full set of open and close steps, and a failure in any of them stops the run through
    // Check.
    const uint32_t flags = kDbDescription | kDbDataFiles | kDbInfoRecord | kDbRequireFormat | kDbRequireClosed |
                           kDbStampStrict | kDbStampRenew | kDbNewStamp | kDbMarkOpen | kDbCloseStamps;
    int cycles = 0;
    const double start = Now();
    double elapsed = 0;
    // At least one cycle always runs, and the rate divides by the measured time rather than
    // kCycleSeconds: 2500 cycles in 2.0004 s gives about 1249.8 cycles/s.
    while (elapsed < kCycleSeconds) {
        // A fresh request each cycle, so nothing the previous open or close wrote into it carries
        // over.
        DatabaseOpenRequest r = Request(flags);
        Check(OpenDatabase(&r) == 0, "open");
        Check(CloseDatabase(&r) == 0, "close");
        cycles++;
        elapsed = Now() - start;
    }
    return cycles / elapsed;
}

// Reads through the set (logical = true) or on known file numbers.
double EngineReads(const std::vector<Pick> &picks, bool logical, uint64_t *checksum)
{
    // Read-only and without the stamp flags, so only the read path is measured here.
    DatabaseOpenRequest r = Request(kDbDescription | kDbDataFiles | kDbInfoRecord | kDbReadOnly);
    Check(OpenDatabase(&r) == 0, "read-only open");
    // File numbers of types 40 to 46 are looked up once, before timing starts; the direct mode
    // uses these for every read.
    uint8_t numbers[kTypes];
    for (int t = 0; t < kTypes; t++)
        Check(OpenLogicalFile((uint8_t)(40 + t), &numbers[t]) == 0, "file of a type");
    uint64_t sum = 0;
    const double start = Now();
    for (const Pick &p : picks) {
        const uint8_t type = (uint8_t)(40 + p.type);
        // In logical mode the stored number is replaced by a fresh OpenLogicalFile result on every
        // read, so the gap between the two modes is the cost of that lookup.
        uint8_t file = numbers[p.type];
        if (logical && OpenLogicalFile(type, &file) != 0)
            Check(false, "logical file");
        RecordId id;
        SetRecordId(&id, p.number, type, kAnyVersion);
        uint16_t length = 0;
        void *buffer = nullptr;
        if (ReadRecord(file, &id, &length, &buffer) != 0)
            Check(false, "read");
        // One byte per read goes into the checksum, so the reads do real work and the two modes
        // can be compared; index p.number % length is always below the record length.
        sum += static_cast<unsigned char *>(buffer)[p.number % length];
        // Every buffer ReadRecord hands out goes back through RecordMemoryHooks.release before the
        // next read.
        RecordMemoryHooks.release(buffer);
    }
    // The clock stops before CloseDatabase, so closing is not counted in the read rate.
    const double elapsed = Now() - start;
    CloseDatabase(&r);
    *checksum = sum;
    return picks.size() / elapsed;
}

// ---- SQLite ----

void SqlExec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    // On failure sqlite3_exec may set err to a message; it is printed, or "?" when there is none,
    // and the run exits.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        std::exit(1);
    }
}

void SqliteMake(const std::string &path)
{
    sqlite3 *db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    // Durability is off and all of the building runs in one transaction; building the peer file is
    // not timed.
    SqlExec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=DELETE; BEGIN;");
    SqlExec(db, "CREATE TABLE info (id INTEGER PRIMARY KEY, flags INTEGER, stamp INTEGER)");
    // The information row the cycles read and update: id 0, flags 0, stamp 0.
    SqlExec(db, "INSERT INTO info VALUES (0, 0, 0)");
    // Every row holds 100 'r' bytes; SQLITE_STATIC is usable because blob lives until after the
    // last step.
    std::string blob(kRecordSize, 'r');
    for (int t = 0; t < kTypes; t++) {
        const std::string table = "t" + std::to_string(t);
        SqlExec(db, ("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, data BLOB)").c_str());
        sqlite3_stmt *ins = nullptr;
        Check(sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?, ?)").c_str(), -1, &ins, nullptr) ==
                  SQLITE_OK,
              "sqlite prepare");
        // Ids 1 to kRecordsPerType, the keys RandomPicks hands the peers.
        for (int i = 1; i <= kRecordsPerType; i++) {
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_blob(ins, 2, blob.data(), (int)blob.size(), SQLITE_STATIC);
            Check(sqlite3_step(ins) == SQLITE_DONE, "sqlite insert");
            // Resetting lets the same prepared insert run again with the next binds.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
    }
    SqlExec(db, "COMMIT");
    sqlite3_close(db);
}

// One cycle: open, check the information row and mark it open with a new
// stamp, then at close mark it closed; each change committed.
double SqliteCycles(const std::string &path)
{
    int cycles = 0;
    const double start = Now();
    double elapsed = 0;
    while (elapsed < kCycleSeconds) {
        sqlite3 *db = nullptr;
        Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
        // synchronous is a setting of the connection, not of the file, so each new connection sets
        // it again.
        SqlExec(db, "PRAGMA synchronous=OFF");
        sqlite3_stmt *q = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT flags FROM info WHERE id = 0", -1, &q, nullptr) == SQLITE_OK,
              "sqlite select");
        // The row must read flags 0; each cycle sets it back to 0 before closing, so a value left
        // at 257 would stop the run here.
        Check(sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == 0, "sqlite info row");
        sqlite3_finalize(q);
        // Outside a transaction each UPDATE commits on its own, so one cycle makes two commits.
        SqlExec(db, "UPDATE info SET flags = 257, stamp = stamp + 1 WHERE id = 0");
        SqlExec(db, "UPDATE info SET flags = 0 WHERE id = 0");
        sqlite3_close(db);
        cycles++;
        elapsed = Now() - start;
    }
    return cycles / elapsed;
}

double SqliteReads(const std::string &path, const std::vector<Pick> &picks, uint64_t *checksum)
{
    sqlite3 *db = nullptr;
    // Read-only connection; the seven statements are prepared before timing starts, one per table.
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "sqlite open");
    sqlite3_stmt *q[kTypes];
    for (int t = 0; t < kTypes; t++)
        Check(sqlite3_prepare_v2(db, ("SELECT data FROM t" + std::to_string(t) + " WHERE id = ?").c_str(), -1,
                                 &q[t], nullptr) == SQLITE_OK,
              "sqlite prepare");
    uint64_t sum = 0;
    const double start = Now();
    for (const Pick &p : picks) {
        sqlite3_stmt *s = q[p.type];
        // The peer key, not the engine's record number, selects the row.
        sqlite3_bind_int(s, 1, (int)p.key);
        if (sqlite3_step(s) != SQLITE_ROW)
            Check(false, "sqlite read");
        const unsigned char *data = static_cast<const unsigned char *>(sqlite3_column_blob(s, 0));
        // The same byte formula as the engine, p.number modulo the size of the stored value.
        sum += data[p.number % sqlite3_column_bytes(s, 0)];
        // Resetting keeps the statement ready for the next pick of the same table.
        sqlite3_reset(s);
    }
    const double elapsed = Now() - start;
    for (sqlite3_stmt *s : q)
        sqlite3_finalize(s);
    sqlite3_close(db);
    *checksum = sum;
    return picks.size() / elapsed;
}

// ---- LMDB ----

void LmdbCheck(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

MDB_env *LmdbEnv(const std::string &dir, unsigned flags)
{
    MDB_env *env = nullptr;
    LmdbCheck(mdb_env_create(&env), "create");
    // Room for eight named databases: "info" and t0 to t6.
    LmdbCheck(mdb_env_set_maxdbs(env, kTypes + 1), "maxdbs");
    // A 256 MiB map, far above the 7 × 10000 × 100 bytes of records.
    LmdbCheck(mdb_env_set_mapsize(env, 256u << 20), "mapsize");
    // MDB_NOSYNC is added on every open, beside synchronous=OFF on the SQLite side; the directory
    // must already exist.
    LmdbCheck(mdb_env_open(env, dir.c_str(), flags | MDB_NOSYNC, 0644), "open");
    return env;
}

void LmdbMake(const std::string &dir)
{
    MDB_env *env = LmdbEnv(dir, 0);
    MDB_txn *txn = nullptr;
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "txn");
    MDB_dbi info;
    LmdbCheck(mdb_dbi_open(txn, "info", MDB_CREATE, &info), "dbi");
    // The info value is two 32-bit words, flags then stamp, both starting at zero.
    uint32_t zero[2] = {0, 0};
    uint32_t key0 = 0;
    MDB_val k{sizeof key0, &key0}, v{sizeof zero, zero};
    LmdbCheck(mdb_put(txn, info, &k, &v, 0), "put");
    std::string blob(kRecordSize, 'r');
    for (int t = 0; t < kTypes; t++) {
        MDB_dbi dbi;
        // Native uint32 keys; MDB_APPEND needs keys added in ascending order, which the loop from
        // 1 upward keeps.
        LmdbCheck(mdb_dbi_open(txn, ("t" + std::to_string(t)).c_str(), MDB_CREATE | MDB_INTEGERKEY, &dbi), "dbi");
        for (uint32_t i = 1; i <= (uint32_t)kRecordsPerType; i++) {
            MDB_val key{sizeof i, &i}, val{blob.size(), &blob[0]};
            LmdbCheck(mdb_put(txn, dbi, &key, &val, MDB_APPEND), "put");
        }
    }
    LmdbCheck(mdb_txn_commit(txn), "commit");
    mdb_env_close(env);
}

// One cycle: open the environment and its 8 named databases, check and
// mark the information entry open, then closed; each change committed.
double LmdbCycles(const std::string &dir)
{
    int cycles = 0;
    const double start = Now();
    double elapsed = 0;
    while (elapsed < kCycleSeconds) {
        MDB_env *env = LmdbEnv(dir, 0);
        // Two write transactions per cycle: pass 0 marks the entry open, pass 1 marks it closed.
        for (int pass = 0; pass < 2; pass++) {
            MDB_txn *txn = nullptr;
            LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "txn");
            MDB_dbi info;
            // Opened without MDB_CREATE, so "info" must already exist from LmdbMake.
            LmdbCheck(mdb_dbi_open(txn, "info", 0, &info), "dbi");
            if (pass == 0)
                for (int t = 0; t < kTypes; t++) {
                    MDB_dbi dbi;
                    LmdbCheck(mdb_dbi_open(txn, ("t" + std::to_string(t)).c_str(), MDB_INTEGERKEY, &dbi), "dbi");
                }
            uint32_t key0 = 0;
            MDB_val k{sizeof key0, &key0}, v;
            LmdbCheck(mdb_get(txn, info, &k, &v), "get");
            uint32_t value[2];
            // v points into the memory map, so the value is copied out before the put writes its
            // new version.
            std::memcpy(value, v.mv_data, sizeof value);
            // Flags become 257 on the open pass and 0 on the close pass, and the stamp grows by
            // one per pass, so by two per cycle.
            value[0] = pass == 0 ? 257 : 0;
            value[1]++;
            MDB_val nv{sizeof value, value};
            LmdbCheck(mdb_put(txn, info, &k, &nv, 0), "put");
            LmdbCheck(mdb_txn_commit(txn), "commit");
        }
        mdb_env_close(env);
        cycles++;
        elapsed = Now() - start;
    }
    return cycles / elapsed;
}

double LmdbReads(const std::string &dir, const std::vector<Pick> &picks, uint64_t *checksum)
{
    // The environment opens read-only for the reads, with the same map size and database count as
    // at build time.
    MDB_env *env = LmdbEnv(dir, MDB_RDONLY);
    MDB_txn *txn = nullptr;
    // One read transaction spans all million reads; it is aborted at the end, which ends it
    // without writing anything.
    LmdbCheck(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "txn");
    MDB_dbi dbi[kTypes];
    for (int t = 0; t < kTypes; t++)
        LmdbCheck(mdb_dbi_open(txn, ("t" + std::to_string(t)).c_str(), MDB_INTEGERKEY, &dbi[t]), "dbi");
    uint64_t sum = 0;
    const double start = Now();
    for (const Pick &p : picks) {
        uint32_t key = p.key;
        MDB_val k{sizeof key, &key}, v;
        if (mdb_get(txn, dbi[p.type], &k, &v) != 0)
            Check(false, "lmdb read");
        // v.mv_data points into the map and stays valid until the transaction ends.
        sum += static_cast<const unsigned char *>(v.mv_data)[p.number % v.mv_size];
    }
    const double elapsed = Now() - start;
    mdb_txn_abort(txn);
    mdb_env_close(env);
    *checksum = sum;
    return picks.size() / elapsed;
}

} // namespace

int main()
{
    // The temporary directory holds the engine database and both peer stores.
    TempDir dir;
    TestDbSpec spec;
    spec.name = "benchdb";
    // Types 40 to 46 go to these files in order, so types 40 and 46 both go to file 1.
    spec.typeFiles = {1, 2, 3, 4, 6, 7, 1};
    TestDatabase db(dir, spec);
    std::vector<std::vector<uint32_t>> numbers;
    for (int t = 0; t < kTypes; t++) {
        // AddRecords returns the number it gave each record, in add order; RandomPicks indexes
        // these by type and position.
        numbers.push_back(db.AddRecords((uint8_t)(40 + t), kRecordsPerType, kRecordSize));
        Check(numbers.back().size() == (size_t)kRecordsPerType, "records");
    }
    // Write access from here on, for the writes the open/close cycles make.
    RecordAccessMode = kAccessWrite;

    const std::string sqlitePath = dir.file("peer.sqlite");
    SqliteMake(sqlitePath);
    const std::string lmdbDir = dir.file("peer.lmdb");
    // mdb_env_open takes an existing directory, so it is made first.
    mkdir(lmdbDir.c_str(), 0755);
    LmdbMake(lmdbDir);

    std::printf("open/close cycles of a database of 7 files with every stamp step\n");
    // The three cycle tests run one after another on the stores just built.
    const double ours = EngineCycles();
    const double sq = SqliteCycles(sqlitePath);
    const double lm = LmdbCycles(lmdbDir);
    std::printf("  engine  %10.0f cycles/s\n  sqlite  %10.0f cycles/s   ratio engine/sqlite %.2f\n"
                "  lmdb    %10.0f cycles/s   ratio engine/lmdb   %.2f\n",
                ours, sq, ours / sq, lm, ours / lm);
    // Met at 1000 cycles/s or more: 999.6 prints NOT met.
    std::printf("  target: at least 1000 cycles/s: %s\n", ours >= 1000 ? "met" : "NOT met");

    // The same picks go to all four readers, so each reads the same records in the same order.
    const std::vector<Pick> picks = RandomPicks(numbers);
    uint64_t sumLogical = 0, sumDirect = 0, sumSqlite = 0, sumLmdb = 0;
    std::printf("\n%d random reads of %d-byte records over %d record types\n", kReads, kRecordSize, kTypes);
    // Direct runs first, then logical, on the same picks, so their checksums must match.
    const double direct = EngineReads(picks, false, &sumDirect);
    const double logical = EngineReads(picks, true, &sumLogical);
    const double sqr = SqliteReads(sqlitePath, picks, &sumSqlite);
    const double lmr = LmdbReads(lmdbDir, picks, &sumLmdb);
    Check(sumLogical == sumDirect, "same bytes read both ways");
    std::printf("  engine, direct ReadRecord        %10.0f reads/s\n"
                "  engine, OpenLogicalFile + read   %10.0f reads/s   ratio to direct %.3f\n"
                "  sqlite                           %10.0f reads/s   ratio engine/sqlite %.2f\n"
                "  lmdb                             %10.0f reads/s   ratio engine/lmdb   %.2f\n",
                direct, logical, logical / direct, sqr, logical / sqr, lmr, logical / lmr);
    // Met when the logical rate is at least 90% of the direct one: 950000 against 1000000 reads/s
    // is met, 890000 is not.
    std::printf("  target: through the set within 10 %% of direct: %s\n", logical >= 0.9 * direct ? "met" : "NOT met");
    return 0;
}
