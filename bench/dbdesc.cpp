// Loading and reading a large database description: load and free of a
// generated description file (250 record types, 500 key definitions, 1000
// display formats) and of the same description as a module, and checked
// accessor reads per second; beside SQLite opening a database of as many
// tables and indexes and preparing one statement (which reads its schema),
// and LMDB opening as many named databases, on the same machine in the same
// run.  Prints the ratios.  Then the time of one load of two hostile files
// (tests/support/desccrafted.h): 255 name lists sharing one 10,000-slot list
// that names a 23,000-byte unterminated tail, and a child whose 255 lists
// share one 10,000-slot list naming a 64,000-byte unterminated tail of its
// parent "dbdescp"; each should cost about as much as reading the file.
#include "common/dbdesc_access.h"
#include "common/filekind.h"
#include "db/dbdesc.h"
#include "support/descbuilder.h"
#include "support/desccrafted.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The same counts size the SQLite schema (tables and indexes) and the LMDB named databases, so the
// three loads are compared on like sizes.
constexpr int kRecordTypes = 250;
constexpr int kKeyDefs = 500;
constexpr int kFormats = 1000;

double Now()
{
    // Seconds on the steady clock since its own epoch. Only differences are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Num(const char *prefix, int i)
{
    // The prefix followed by i, zero-padded to at least three digits. For example, Num("adat", 7)
    // gives "adat007".
    char b[32];
    std::snprintf(b, sizeof b, "%s%03d", prefix, i);
    return b;
}

DescBuilder BigDescription()
{
    // The builder holds the whole description. main writes it out both as a description file and
    // as module bytes.
    DescBuilder b;
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(Num("adat", i));
    b.DataFiles(1, files);
    std::vector<std::string> names;
    std::vector<uint8_t> physical, classes;
    std::vector<std::optional<RecTypeSpec>> descs;
    for (int i = 0; i < kRecordTypes; ++i) {
        names.push_back(Num("T\x93", i));
        // Spreads the record types over the ten data files set above: 1 + i % 10, so i = 23 gives
        // 4.
        physical.push_back(static_cast<uint8_t>(1 + i % 10));
        classes.push_back(static_cast<uint8_t>(i));
        RecTypeSpec d;
        d.mainFields[0] = 16;
        d.firstField = 16;
        // Every record type gets the same descriptor. Only the names, physical numbers and classes
        // vary by i.
        d.types = {0x4100, 0xC100, 0x0A06, 0x0302, 0x0904, 0x2103};
        descs.push_back(d);
    }
    b.RecordTypes(0, names, physical, classes);
    b.RecTypeDescs(0, descs);
    std::vector<KeyDefSpec> keys;
    std::vector<std::string> keyNames;
    for (int k = 0; k < kKeyDefs; ++k) {
        keys.push_back({static_cast<uint8_t>(k % 4), 0x4100, 0, 3, 2, 0, 0});
        keyNames.push_back(Num("K\x85", k));
    }
    b.IndexFiles(0, {"idx0", "idx1", "idx2", "idx3"});
    b.KeyDefinitions(0, keys, keyNames);
    std::vector<uint16_t> weights(512);
    for (int c = 0; c < 512; ++c)
        weights[c] = static_cast<uint16_t>(c);
    // Sort table 3 gets two copies of the weights 0 to 511. The accessor loop in main reads that
    // table by number.
    b.SortTables(3, {weights, weights}, 3, 7);
    b.WordLists(0, {{"a", "az", "egy", "the"}}, 0);
    b.NameTables(1, {{"nulla", "egy", "ketto"}, {"\x93", "\x85"}});
    std::vector<uint32_t> items;
    for (int i = 0; i < 50; ++i) {
        FieldItemSpec f;
        f.field = static_cast<uint8_t>(16 + i % 6);
        f.separator = "; ";
        items.push_back(b.FieldItem(f));
    }
    uint32_t lit = b.LiteralItem(": ");
    std::vector<uint32_t> formats;
    for (int i = 0; i < kFormats; ++i)
        formats.push_back(b.DisplayFormat(static_cast<int16_t>(i % kRecordTypes), 120, 3,
                                          {items[i % 50], lit, items[(i + 7) % 50]}));
    b.DisplayFormats(formats);
    b.FormatGroups({b.FormatGroup({{0, 0}, {1, 1}})});
    b.HitSetName("talalat");
    return b;
}

template <class F> double PerSecond(int n, F f)
{
    // The warm-up call is not timed. The rate is n timed calls divided by their elapsed time.
    f(); // warm
    const double t0 = Now();
    for (int i = 0; i < n; ++i)
        f();
    return n / (Now() - t0);
}

double SqliteOpens(const std::string &dir, int n)
{
    const std::string path = dir + "/schema.sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return 0;
    // The whole schema is created in one transaction: 250 tables, then 500 indexes. The first 250
    // indexes are on column a, one per table, and the rest are on (b, c) of table k % 250.
    std::string sql = "BEGIN;";
    for (int t = 0; t < kRecordTypes; ++t)
        sql += "CREATE TABLE t" + std::to_string(t) + "(id INTEGER PRIMARY KEY, a TEXT, b TEXT, c INTEGER, d BLOB);";
    for (int k = 0; k < kKeyDefs; ++k)
        sql += "CREATE INDEX i" + std::to_string(k) + " ON t" + std::to_string(k % kRecordTypes) +
               (k < kRecordTypes ? "(a);" : "(b, c);");
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Each timed call opens read-only, prepares one statement and closes. Preparing is what makes
    // SQLite read the 750-entry schema.
    return PerSecond(n, [&] {
        sqlite3 *d = nullptr;
        sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(d, "SELECT a FROM t0 WHERE a = 'x'", -1, &st, nullptr);
        sqlite3_finalize(st);
        sqlite3_close(d);
    });
}

double LmdbOpens(const std::string &dir, int n)
{
    const std::string path = dir + "/lmdb";
    mkdir(path.c_str(), 0755);
    const int count = kRecordTypes + kKeyDefs;
    auto open = [&](unsigned flags, bool create) {
        MDB_env *env = nullptr;
        mdb_env_create(&env);
        // 750 named databases plus 8 spare slots, in a 64 MiB (67,108,864-byte) map.
        mdb_env_set_maxdbs(env, count + 8);
        mdb_env_set_mapsize(env, 64u << 20);
        if (mdb_env_open(env, path.c_str(), flags, 0644) != 0) {
            mdb_env_close(env);
            return;
        }
        MDB_txn *txn = nullptr;
        mdb_txn_begin(env, nullptr, create ? 0 : MDB_RDONLY, &txn);
        for (int i = 0; i < count; ++i) {
            MDB_dbi dbi;
            mdb_dbi_open(txn, Num("db", i).c_str(), create ? MDB_CREATE : 0, &dbi);
        }
        if (create)
            mdb_txn_commit(txn);
        else
            mdb_txn_abort(txn);
        mdb_env_close(env);
    };
    // A first call, outside the timing, creates all named databases and commits them. The timed
    // calls then open the environment read-only, open each database by name, and abort.
    open(0, true);
    return PerSecond(n, [&] { open(MDB_RDONLY, false); });
}

// Mean seconds of one call of f: called once, then again until half a
// second has passed.
template <class F> double MeanSeconds(F f)
{
    // The do-while makes at least one call even if that call alone takes more than half a second.
    // For example, calls of 0.3 s run twice, giving 0.6 / 2.
    const double t0 = Now();
    int calls = 0;
    do {
        f();
        ++calls;
    } while (Now() - t0 < 0.5);
    return (Now() - t0) / calls;
}

} // namespace

int main(int argc, char **argv)
{
    // The number of timed loads, 2000 unless the first argument gives another count.
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    char tmpl[] = "/tmp/zxbench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    const std::string dir = tmpl;
    ResolveDirectories();
    // Both table entries point at the temporary directory, where the files below are written. dir
    // lives until main returns, so its c_str stays valid.
    DirectoryTable[kDirDescription] = dir.c_str();
    DirectoryTable[kDirModule] = dir.c_str();

    DescBuilder big = BigDescription();
    const std::string zxm = big.Zxm("bigdesc");
    // The same description is written twice, as bigdesc.zxm and as module bytes under the name
    // dbdescn.
    std::ofstream(dir + "/bigdesc.zxm", std::ios::binary) << zxm;
    std::ofstream(dir + "/dbdescn.zxm", std::ios::binary) << big.ModuleWriter().Bytes();

    bool ok = true;
    const double fileLoads = PerSecond(n, [&] {
        // Once one load fails, ok && skips the later loads in this lambda, but FreeDescription is
        // still called each time.
        ok = ok && LoadDbDesc("bigdesc");
        FreeDescription();
    });
    const double moduleLoads = PerSecond(n, [&] {
        ok = ok && LoadDbDesc("dbdescn");
        FreeDescription();
    });

    // Accessor reads: every record type's class and descriptor with its
    // field types, every key definition's type and sort table, every
    // format's class and item count, and sort-table weights.
    CurrentDbDesc = LoadDbDesc("bigdesc");
    // The loaded description is also folded into ok, so a failed load here makes the exit status
    // 1.
    ok = ok && CurrentDbDesc;
    uint64_t reads = 0, sum = 0;
    const double t0 = Now();
    const int rounds = 20000;
    for (int r = 0; r < rounds; ++r) {
        const DataBaseInformation d = CurrentDbDesc;
        for (uint32_t i = 0; i < kRecordTypes; ++i) {
            // value_or(0) counts a missing value as 0, so an absent entry changes the sum but does
            // not stop the loop.
            sum += d.ClassOfIndex(i).value_or(0);
            DescRef desc = d.RecTypeDescAt(i);
            // Reads offset 4, then one of offsets 6, 8, ..., 16, chosen by i % 6.
            sum += desc.U16(4).value_or(0) + desc.U16(6 + 2 * (i % 6)).value_or(0);
        }
        for (uint32_t k = 0; k < kKeyDefs; ++k) {
            DescRef key = d.KeyDef(k);
            sum += key.U16(1).value_or(0) + key.U8(4).value_or(0);
        }
        DescRef table = d.SortTable(3);
        for (uint32_t c = 0; c < 256; ++c)
            sum += table.U16(2 * ((c + r) & 511)).value_or(0);
        // Counts 4 reads per record type, 3 per key definition and 256 sort-table reads. That is
        // 2756 a round and 55,120,000 over 20000 rounds.
        reads += kRecordTypes * 4 + kKeyDefs * 3 + 256;
    }
    const double readsPerSecond = reads / (Now() - t0);
    FreeDescription();

    const SharedTailFile shared = MakeSharedTailFile(10000, 23000);
    std::ofstream(dir + "/shared.zxm", std::ios::binary) << shared.b.Zxm("shared");
    // The child and its parent are written under the names tailr and dbdescp, and the child names
    // its parent "dbdescp".
    const ChildParentTail family = MakeChildParentTail(10000, 64000);
    std::ofstream(dir + "/tailr.zxm", std::ios::binary) << family.child.Zxm("tailr");
    std::ofstream(dir + "/dbdescp.zxm", std::ios::binary) << family.parent.Zxm("dbdescp");
    // MeanSeconds makes no warm-up call, unlike PerSecond.
    const double sharedLoad = MeanSeconds([&] {
        ok = ok && LoadDbDesc("shared");
        FreeDescription();
    });
    const double familyLoad = MeanSeconds([&] {
        ok = ok && LoadDbDesc("tailr");
        FreeDescription();
    });

    // SQLite gets a quarter of the calls, at least one. For example, n = 2000 gives 500.
    const double sqlite = SqliteOpens(dir, n / 4 > 0 ? n / 4 : 1);
    const double lmdb = LmdbOpens(dir, n);

    std::printf("\ndescription: %d record types, %d key definitions, %d formats; %zu bytes of data, %zu slots\n",
                kRecordTypes, kKeyDefs, kFormats, big.Data().size(), big.SlotTargets().size());
    std::printf("description file load+free : %10.0f loads/s (%.1f us)\n", fileLoads, 1e6 / fileLoads);
    std::printf("description module load+free: %10.0f loads/s (%.1f us)\n", moduleLoads, 1e6 / moduleLoads);
    std::printf("SQLite open+prepare (schema) : %10.0f opens/s (%.1f us)\n", sqlite, 1e6 / sqlite);
    std::printf("LMDB open of %d named dbs   : %10.0f opens/s (%.1f us)\n", kRecordTypes + kKeyDefs, lmdb,
                1e6 / lmdb);
    // Above 1, file loads run faster than SQLite opens.
    std::printf("ratio file load / SQLite     : %.2f (above 1: faster)\n", fileLoads / sqlite);
    std::printf("ratio file load / LMDB       : %.2f\n", fileLoads / lmdb);
    std::printf("accessor reads               : %10.0f reads/s (target 1e8) [checksum %llu]\n", readsPerSecond,
                static_cast<unsigned long long>(sum % 1000));
    std::printf("shared list, unterminated tail : %10.1f us a load\n", 1e6 * sharedLoad);
    std::printf("child naming its parent's tail : %10.1f us a load\n", 1e6 * familyLoad);
    // rm -rf removes the whole directory, including the LMDB subdirectory and the description
    // files.
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    // Any failed description load ends with status 1.
    return ok ? 0 : 1;
}
