// Record files beside SQLite and LMDB on the same work: add N records of 100
// bytes, read them all in random order, update each to 110 bytes, delete
// half of them.  SQLite: INTEGER PRIMARY KEY and a BLOB, one transaction a
// phase, synchronous off.  LMDB: u32 keys, one transaction a phase, no sync.
// Prints operations per second, the ratios to SQLite and LMDB (time of the
// record file over the peer's) and the file sizes after the adds.
// usage: bench_recfile [records]
#include "db/recops.h"
#include "zxcore/zxfile.h"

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
#include <vector>

namespace {

// Phases index Result::seconds and kPhaseNames, and kPhases (4) is their size.
enum Phase { kAdd, kRead, kUpdate, kDelete, kPhases };
const char *const kPhaseNames[kPhases] = {"add", "read", "update", "delete half"};

struct Result {
    double seconds[kPhases] = {0, 0, 0, 0};
    long long sizeAfterAdds = 0;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long SizeOf(const std::string &path)
{
    struct stat sb;
    // Returns -1 when stat fails, and that value is then used in the size ratios.
    return stat(path.c_str(), &sb) == 0 ? static_cast<long long>(sb.st_size) : -1;
}

// Byte k becomes (i*31 + k*7) & 0xFF. For example, i=1 and k=7 give 80. Every engine fills records
// the same way, so the printed checksums can be compared.
void Fill(std::string &buf, uint32_t i)
{
    for (size_t k = 0; k < buf.size(); ++k)
        buf[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
}

// Returns false so that callers can write return Fail(...). In main the && chain then skips the
// remaining engines.
bool Fail(const char *what)
{
    std::fprintf(stderr, "bench_recfile: %s failed\n", what);
    return false;
}

bool RunRecordFile(const std::string &dir, uint32_t n, const std::vector<uint32_t> &order, Result &r)
{
    const std::string path = dir + "/bench.dbf";
    // main prints SyncMode in the heading of the results.
    SyncMode = 2;
    RecordAccessMode = 2;
    uint8_t file = 0;
    if (CreateRecordFile(path.c_str(), &file, "bench", 5) != 0)
        return Fail("CreateRecordFile");
    std::vector<RecordId> ids(n);
    std::string data(100, '\0');
    double t = Now();
    for (uint32_t i = 0; i < n; ++i) {
        Fill(data, i);
        // ids keeps every RecordId passed to AddRecord. Reads, updates and deletes then address
        // records only through ids[i].
        SetRecordId(&ids[i], 0, 48, 0);
        if (AddRecord(file, &ids[i], 100, data.data(), nullptr, nullptr) != 0)
            return Fail("AddRecord");
    }
    r.seconds[kAdd] = Now() - t;
    // The adds are closed out before the size is taken and the file is reopened for the later
    // phases. Neither step is timed.
    if (CloseRecordFile(file) != 0)
        return Fail("CloseRecordFile");
    r.sizeAfterAdds = SizeOf(path);
    if (OpenRecordFile(path.c_str(), &file) != 0)
        return Fail("OpenRecordFile");

    t = Now();
    unsigned long sum = 0;
    for (uint32_t i : order) {
        uint16_t length = 0;
        void *buf = nullptr;
        // Each record read must be exactly 100 bytes long. The buffer is handed back through
        // RecordMemoryHooks.release after byte 7 is taken.
        if (ReadRecord(file, &ids[i], &length, &buf) != 0 || length != 100)
            return Fail("ReadRecord");
        // Summing byte 7 gives a checksum that each engine prints. For record i this byte is (i*31
        // + 49) & 0xFF.
        sum += static_cast<unsigned char *>(buf)[7];
        RecordMemoryHooks.release(buf);
    }
    r.seconds[kRead] = Now() - t;

    std::string bigger(110, '\0');
    t = Now();
    for (uint32_t i = 0; i < n; ++i) {
        // Fill uses i + 1, so the updated content differs from the added content. Each record
        // grows from 100 to 110 bytes.
        Fill(bigger, i + 1);
        if (UpdateRecord(file, &ids[i], 0, 110, &bigger[0], nullptr) != 0)
            return Fail("UpdateRecord");
    }
    r.seconds[kUpdate] = Now() - t;

    t = Now();
    // Deletes the records named by the first n/2 entries of the shuffled order. An odd n rounds
    // down, so 5 records give 2 deletes.
    for (uint32_t k = 0; k < n / 2; ++k)
        if (DeleteRecord(file, &ids[order[k]], 0) != 0)
            return Fail("DeleteRecord");
    r.seconds[kDelete] = Now() - t;
    if (CloseRecordFile(file) != 0)
        return Fail("CloseRecordFile");
    std::printf("  (record file checksum %lu)\n", sum);
    return true;
}

// Returns true only when sqlite3_exec returns SQLITE_OK.
bool Exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RunSqlite(const std::string &dir, uint32_t n, const std::vector<uint32_t> &order, Result &r)
{
    const std::string path = dir + "/bench.sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return Fail("sqlite3_open");
    // With id declared INTEGER PRIMARY KEY, id is the rowid, so each select is a rowid lookup.
    if (!Exec(db, "PRAGMA synchronous=OFF") || !Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)"))
        return Fail("sqlite setup");
    sqlite3_stmt *ins = nullptr, *sel = nullptr, *upd = nullptr, *del = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(id, data) VALUES(?, ?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id=?", -1, &sel, nullptr);
    sqlite3_prepare_v2(db, "UPDATE t SET data=? WHERE id=?", -1, &upd, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM t WHERE id=?", -1, &del, nullptr);
    std::string data(100, '\0');
    double t = Now();
    Exec(db, "BEGIN");
    for (uint32_t i = 0; i < n; ++i) {
        Fill(data, i);
        // Rows are numbered 1 to n. Reads and deletes add 1 to the order value to hit the same
        // records as the record-file run.
        sqlite3_bind_int64(ins, 1, i + 1);
        // SQLITE_STATIC means SQLite does not copy the buffer. data is refilled only after step
        // and reset have finished with it.
        sqlite3_bind_blob(ins, 2, data.data(), 100, SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE)
            return Fail("sqlite insert");
        sqlite3_reset(ins);
    }
    Exec(db, "COMMIT");
    r.seconds[kAdd] = Now() - t;
    r.sizeAfterAdds = SizeOf(path);

    t = Now();
    unsigned long sum = 0;
    // All selects share one transaction.
    Exec(db, "BEGIN");
    for (uint32_t i : order) {
        sqlite3_bind_int64(sel, 1, i + 1);
        if (sqlite3_step(sel) != SQLITE_ROW || sqlite3_column_bytes(sel, 0) != 100)
            return Fail("sqlite select");
        // The blob pointer stays valid only until the reset, so byte 7 is read first.
        sum += static_cast<const unsigned char *>(sqlite3_column_blob(sel, 0))[7];
        sqlite3_reset(sel);
    }
    Exec(db, "COMMIT");
    r.seconds[kRead] = Now() - t;

    std::string bigger(110, '\0');
    t = Now();
    Exec(db, "BEGIN");
    for (uint32_t i = 0; i < n; ++i) {
        Fill(bigger, i + 1);
        sqlite3_bind_blob(upd, 1, bigger.data(), 110, SQLITE_STATIC);
        sqlite3_bind_int64(upd, 2, i + 1);
        if (sqlite3_step(upd) != SQLITE_DONE)
            return Fail("sqlite update");
        sqlite3_reset(upd);
    }
    Exec(db, "COMMIT");
    r.seconds[kUpdate] = Now() - t;

    t = Now();
    Exec(db, "BEGIN");
    for (uint32_t k = 0; k < n / 2; ++k) {
        sqlite3_bind_int64(del, 1, order[k] + 1);
        if (sqlite3_step(del) != SQLITE_DONE)
            return Fail("sqlite delete");
        sqlite3_reset(del);
    }
    Exec(db, "COMMIT");
    r.seconds[kDelete] = Now() - t;
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    sqlite3_finalize(del);
    sqlite3_close(db);
    std::printf("  (SQLite checksum %lu)\n", sum);
    return true;
}

bool RunLmdb(const std::string &dir, uint32_t n, const std::vector<uint32_t> &order, Result &r)
{
    MDB_env *env = nullptr;
    MDB_dbi dbi;
    MDB_txn *txn = nullptr;
    // The map is capped at 8 << 30 bytes, that is 8 GiB. NOSYNC and NOMETASYNC skip the flushes on
    // commit.
    if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, static_cast<size_t>(8) << 30) != 0 ||
        mdb_env_open(env, dir.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0664) != 0)
        return Fail("mdb_env_open");
    std::string data(100, '\0');
    double t = Now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    // A null name opens the main database. MDB_INTEGERKEY compares keys as native unsigned
    // integers, here four bytes each.
    mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi);
    for (uint32_t i = 0; i < n; ++i) {
        Fill(data, i);
        uint32_t key = i + 1;
        MDB_val k{sizeof key, &key}, v{100, &data[0]};
        // MDB_APPEND fails unless each key sorts after the last one. Since key = i + 1 rises with
        // every step, every put appends.
        if (mdb_put(txn, dbi, &k, &v, MDB_APPEND) != 0)
            return Fail("mdb_put");
    }
    mdb_txn_commit(txn);
    r.seconds[kAdd] = Now() - t;
    r.sizeAfterAdds = SizeOf(dir + "/data.mdb");
    {
        MDB_stat st;
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        mdb_stat(txn, dbi, &st);
        mdb_txn_abort(txn);
        // The size is replaced with page size times the branch, leaf and overflow pages plus two.
        // For example, 4096-byte pages and 1000 counted pages give 4096 × 1002 = 4,104,192 bytes.
        r.sizeAfterAdds = static_cast<long long>(st.ms_psize) *
                          static_cast<long long>(st.ms_branch_pages + st.ms_leaf_pages + st.ms_overflow_pages + 2);
    }

    t = Now();
    unsigned long sum = 0;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    for (uint32_t i : order) {
        uint32_t key = i + 1;
        MDB_val k{sizeof key, &key}, v;
        // v points into the map and is valid only until the abort, so byte 7 is summed inside the
        // loop.
        if (mdb_get(txn, dbi, &k, &v) != 0 || v.mv_size != 100)
            return Fail("mdb_get");
        sum += static_cast<const unsigned char *>(v.mv_data)[7];
    }
    mdb_txn_abort(txn);
    r.seconds[kRead] = Now() - t;

    std::string bigger(110, '\0');
    t = Now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    for (uint32_t i = 0; i < n; ++i) {
        Fill(bigger, i + 1);
        uint32_t key = i + 1;
        MDB_val k{sizeof key, &key}, v{110, &bigger[0]};
        // Flags 0 overwrite the existing value with the 110-byte one.
        if (mdb_put(txn, dbi, &k, &v, 0) != 0)
            return Fail("mdb_put update");
    }
    mdb_txn_commit(txn);
    r.seconds[kUpdate] = Now() - t;

    t = Now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    for (uint32_t j = 0; j < n / 2; ++j) {
        uint32_t key = order[j] + 1;
        MDB_val k{sizeof key, &key};
        if (mdb_del(txn, dbi, &k, nullptr) != 0)
            return Fail("mdb_del");
    }
    mdb_txn_commit(txn);
    r.seconds[kDelete] = Now() - t;
    mdb_env_close(env);
    std::printf("  (LMDB checksum %lu)\n", sum);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // With no argument the run uses 1,000,000 records.
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    char tmpl[] = "/tmp/zxbench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string dir = tmpl;
    const std::string lmdbDir = dir + "/lmdb";
    // LMDB gets its own subdirectory, which RunLmdb opens as the environment path.
    mkdir(lmdbDir.c_str(), 0775);

    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    // Seed 42 shuffles 0 to n-1. The values index ids directly and, plus 1, the SQLite and LMDB
    // keys.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));

    Result rec, lite, lmdb;
    // The engines run in this order and stop at the first failure. Cleanup happens either way.
    bool ok = RunRecordFile(dir, n, order, rec) && RunSqlite(dir, n, order, lite) && RunLmdb(lmdbDir, n, order, lmdb);
    // The path is single-quoted for the shell.
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "bench_recfile: could not remove %s\n", dir.c_str());
    if (!ok)
        return 1;

    std::printf("\n%u records of 100 bytes (updates to 110), SyncMode %u\n", n, static_cast<unsigned>(SyncMode));
    std::printf("%-12s %14s %14s %14s %10s %10s\n", "phase", "record file/s", "SQLite/s", "LMDB/s", "vs SQLite",
                "vs LMDB");
    for (int p = 0; p < kPhases; ++p) {
        // The delete phase counts n/2 operations. Ratios are record-file time over peer time, so 2
        // s against 4 s prints 0.50.
        const double ops = p == kDelete ? n / 2.0 : n;
        std::printf("%-12s %14.0f %14.0f %14.0f %10.2f %10.2f\n", kPhaseNames[p], ops / rec.seconds[p],
                    ops / lite.seconds[p], ops / lmdb.seconds[p], rec.seconds[p] / lite.seconds[p],
                    rec.seconds[p] / lmdb.seconds[p]);
    }
    // Each size ratio is the record file's size over the peer's.
    std::printf("size after the adds: record file %lld, SQLite %lld (%.2fx), LMDB %lld (%.2fx)\n", rec.sizeAfterAdds,
                lite.sizeAfterAdds, static_cast<double>(rec.sizeAfterAdds) / lite.sizeAfterAdds, lmdb.sizeAfterAdds,
                static_cast<double>(rec.sizeAfterAdds) / lmdb.sizeAfterAdds);
    std::printf("(ratios: time of the record file over the peer's; at most 1.00 means as fast or faster)\n");
    return 0;
}
