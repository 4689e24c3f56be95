// Texts from records beside SQLite and LMDB: one million title records
// (title, author, year) go through a three-item display format and through
// word and phrase key extraction; the keys are then stored in a multi-valued
// index of the engine, in SQLite (a (word, record) index) and in LMDB
// (MDB_DUPSORT); SQLite FTS5 indexing the same texts is a separate line.
// Prints records and keys per second and the ratios.
//
//     bench_labtext [records]        (default 1000000)
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "db/access.h"
#include "lab/dispfmt.h"
#include "lab/keyext.h"
#include "lab/labrec.h"
#include "ndx/it_add.h"
#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_cur.h"
#include "ndx/it_files.h"
#include "support/descbuilder.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

double Now()
{
    // Seconds on the steady clock; only differences are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Fail(const char *what)
{
    // Prints what failed and ends the run with status 1.
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

std::string Internal(const std::string &latin2)
{
    // The buffer allows two output bytes per input byte plus the terminator, and the result ends
    // at the first zero byte.
    std::vector<char> out(2 * latin2.size() + 1);
    Latin2StringToInternal(latin2.c_str(), out.data());
    return out.data();
}

// 24 words that titles are drawn from; "a" and "the" are also the words of list 5.
const char *const kWords[] = {"a",      "the",   "history", "of",     "library", "hungarian", "poems",  "river",
                              "night",  "garden", "letters", "city",   "winter",  "songs",     "new",    "old",
                              "stories", "war",  "peace",   "journey", "house",   "sea",       "light",  "book"};

struct Key {
    // One extracted key and the number, from 1, of the record it came from.
    std::string text;
    uint32_t record;
};

struct KeySink {
    // Passed through ctx->user so Collect knows which vector to fill and which record the keys
    // belong to.
    std::vector<Key> *keys;
    uint32_t record;
};

int Collect(KeyExtractContext *ctx)
{
    KeySink *s = static_cast<KeySink *>(ctx->user);
    // Copies ctx->length - 1 bytes of the key text, leaving out the last byte counted, and returns
    // 0.
    s->keys->push_back(Key{std::string(ctx->text, ctx->length - 1), s->record});
    return 0;
}

void Row(const char *what, double seconds, double n, const char *unit)
{
    // Prints the seconds and n per second; a zero time prints a rate of 0 instead of dividing.
    std::printf("  %-44s %8.3f s %12.0f %s/s\n", what, seconds, seconds > 0 ? n / seconds : 0.0, unit);
}

void SqlOk(int rc, sqlite3 *db, const char *what)
{
    // SQLITE_DONE and SQLITE_ROW are accepted too, so step results can be checked with it.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void MdbOk(int rc, const char *what)
{
    if (rc != 0) {
        std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    char dirTemplate[] = "/tmp/bench_labtext.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so dirTemplate then names the directory it made.
    if (mkdtemp(dirTemplate) == nullptr)
        Fail("mkdtemp");
    const std::string dir = dirTemplate;

    // Description: type 40 of class 1 (16 title, 17 author, 18 year), the
    // format "title / author, year", exclusion words.
    DescBuilder b;
    // Record type 40, named Konyv, in class 1.
    b.RecordTypes(40, {"Konyv"}, {1}, {1});
    RecTypeSpec own;
    own.mainFields[0] = 16;
    own.firstField = 16;
    // Own fields 16, 17 and 18 take these three types, with mainFields[0] set to 16.
    own.types = {0x4100, 0x4100, 0x0402};
    RecTypeSpec common;
    common.firstField = 1;
    // The common part is 15 fields from 1, all of one type; it fills slot 46 of 47, with type 40's
    // own fields in slot 0.
    common.types = std::vector<uint16_t>(15, 0x0201);
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = own;
    descs[46] = common;
    b.RecTypeDescs(1, descs);
    // Word list 5 holds "a" and "the" in internal code; wordRule.exclusion names this list.
    b.WordLists(5, {{Internal("a"), Internal("the")}}, 5);
    FieldItemSpec title, author, year;
    title.field = 16;
    title.width = 120;
    title.flags = 0x4000;
    author.field = 17;
    author.width = 60;
    author.flags = 0x4000;
    author.prefix = Internal(" / ");
    year.field = 18;
    year.width = 6;
    year.flags = 0x4000;
    year.prefix = Internal(", ");
    // Format 1 shows title (width 120), then author after " / " (width 60), then year after ", "
    // (width 6).
    b.DisplayFormats({b.DisplayFormat(1, 200, 3, {b.FieldItem(title), b.FieldItem(author), b.FieldItem(year)})});
    auto built = b.Build();
    // scope is declared after built, so it is destroyed first and built outlives it.
    CurrentDescScope scope(*built);

    // The records, as images in memory, and the same texts in Latin-2.
    std::mt19937 rng(4711);
    // A fixed seed gives the same titles on every run; each title has 2 to 7 words.
    std::uniform_int_distribution<int> word(0, sizeof kWords / sizeof kWords[0] - 1), words(2, 7);
    std::vector<LabRec> recs(count);
    std::vector<std::string> plain(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string t;
        for (int k = 0, n = words(rng); k < n; ++k)
            t += std::string(k ? " " : "") + kWords[word(rng)];
        std::string a = "Author " + std::to_string(i % 20000);
        // plain keeps the Latin-2 "title / author" text for FTS5.
        plain[i] = t + " / " + a;
        if (!NewEmptyLabRecord(&recs[i], 40))
            Fail("record");
        std::string ti = Internal(t), ai = Internal(a);
        // Field 18 comes first, 2 fixed bytes for year 1900 + i % 120 (i = 250 gives 1910); then
        // title and author with their zero terminators.
        unsigned at = MakeFieldRoom(&recs[i], 18, 2, 1);
        StoreLe16(ImageBody(recs[i].image) + at, static_cast<uint16_t>(1900 + i % 120));
        at = MakeFieldRoom(&recs[i], 16, static_cast<unsigned>(ti.size() + 1), 0);
        std::memcpy(ImageBody(recs[i].image) + at, ti.c_str(), ti.size() + 1);
        at = MakeFieldRoom(&recs[i], 17, static_cast<unsigned>(ai.size() + 1), 0);
        std::memcpy(ImageBody(recs[i].image) + at, ai.c_str(), ai.size() + 1);
    }

    std::printf("%u title records\n", count);
    // ---- format text and key extraction ----
    const std::string blank = Internal(" ");
    // The word rule splits on a blank in internal code, up to 60 bytes, with exclusion list 5.
    KeyExtractRule wordRule, phraseRule;
    wordRule.flags = 1;
    wordRule.separators = blank.c_str();
    wordRule.maxLength = 60;
    wordRule.exclusion = 5;
    // The phrase rule copies the word rule, then changes flags and sets maxLength to 120.
    phraseRule = wordRule;
    phraseRule.flags = 0;
    phraseRule.maxLength = 120;
    std::vector<Key> keys;
    // Room for about seven keys per record, so the vector seldom grows inside the timed loop.
    keys.reserve(static_cast<size_t>(count) * 7);
    size_t textBytes = 0;
    double t0 = Now();
    for (uint32_t i = 0; i < count; ++i) {
        char *text = nullptr;
        // AliasEval hands back text it allocated; its length is added up and the text freed.
        if (AliasEval(&recs[i], &text, 0) != 0 || text == nullptr)
            Fail("format");
        textBytes += std::strlen(text);
        free(text);
        KeySink sink{&keys, i + 1};
        const char *ti = reinterpret_cast<const char *>(FieldData(&recs[i], 16));
        // Both rules run over the same title, field 16, and add to the same key vector with the
        // same record number.
        for (const KeyExtractRule *rule : {&wordRule, &phraseRule}) {
            KeyExtractContext ctx;
            ctx.text = const_cast<char *>(ti);
            ctx.length = static_cast<uint32_t>(std::strlen(ti));
            ctx.rule = rule;
            ctx.callback = Collect;
            ctx.user = &sink;
            if (KeyExtract(&ctx) != 0)
                Fail("keys");
        }
    }
    // The extraction time covers formatting and both key passes for every record.
    const double extract = Now() - t0;
    Row("format text + word and phrase keys", extract, count, "records");
    Row("  keys made", extract, static_cast<double>(keys.size()), "keys");
    std::printf("  (%zu keys, %zu text bytes)\n", keys.size(), textBytes);

    // ---- the engine: a multi-valued text index ----
    RecordAccessMode = kAccessWrite;
    // 8192 cache pages and the plain sort table for the index set opened next.
    IndexCachePages = 8192;
    IndexDefaultSortTable = SORT_TABLE_PLAIN;
    const int set = OpenIndexFile((dir + "/words.ndx").c_str(), "bench", 0, 1);
    // Key 3 is defined in the new set; DefineKey must return 3, the number LoadIndexDesc then
    // loads.
    if (set < 0 || DefineKey(set, 3, 0x4100, 0x0A06, 65535, 0, 2, 0) != 3)
        Fail("define");
    IndexDesc d;
    if (LoadIndexDesc(3, &d) != 0)
        Fail("load");
    t0 = Now();
    for (const Key &k : keys) {
        IndexKey key = {};
        // The key is zeroed first and at most 127 bytes copied in, so shorter texts end in zeros.
        std::memcpy(key.bytes, k.text.data(), std::min<size_t>(k.text.size(), 127));
        IndexData v = {};
        RecordId r;
        SetRecordId(&r, k.record, 40, 1);
        // The value is the 6-byte id of record k.record, type 40, version 1.
        std::memcpy(v.bytes, r.bytes, 6);
        const int rc = IndexInsert(&d, &v, &key);
        // Return codes 14 and 17 are accepted beside 0 and the loop goes on.
        if (rc != 0 && rc != 14 && rc != 17)
            Fail("insert");
    }
    // Closing the index files is inside the timed part, so writing them out counts.
    CloseIndexFiles(-1);
    const double engine = Now() - t0;
    Row("engine: keys into a multi-valued index", engine, static_cast<double>(keys.size()), "keys");

    // ---- SQLite ----
    sqlite3 *db;
    SqlOk(sqlite3_open((dir + "/peer.sqlite").c_str(), &db), db, "open");
    // cache_size -131072 asks for 131072 KiB, 128 MiB of cache; the (w, r) index is kept up to
    // date during the inserts.
    SqlOk(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; PRAGMA cache_size=-131072;"
                           "CREATE TABLE words(w BLOB, r INTEGER); CREATE INDEX words_wr ON words(w, r);",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt *ins;
    SqlOk(sqlite3_prepare_v2(db, "INSERT INTO words VALUES(?, ?);", -1, &ins, nullptr), db, "prepare");
    t0 = Now();
    SqlOk(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
    for (const Key &k : keys) {
        // Bound as a blob, the key bytes are stored and compared as they are.
        sqlite3_bind_blob(ins, 1, k.text.data(), static_cast<int>(k.text.size()), SQLITE_STATIC);
        sqlite3_bind_int(ins, 2, static_cast<int>(k.record));
        SqlOk(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(ins);
    const double sql = Now() - t0;
    Row("SQLite: (word, record) index", sql, static_cast<double>(keys.size()), "keys");

    // ---- LMDB ----
    const std::string lpath = dir + "/lmdb";
    // LMDB needs an existing directory.
    mkdir(lpath.c_str(), 0755);
    MDB_env *env;
    MdbOk(mdb_env_create(&env), "env");
    MdbOk(mdb_env_set_maxdbs(env, 2), "maxdbs");
    MdbOk(mdb_env_set_mapsize(env, size_t(1) << 32), "mapsize");
    MdbOk(mdb_env_open(env, lpath.c_str(), MDB_NOSYNC, 0664), "open");
    MDB_txn *txn;
    MDB_dbi dbi;
    t0 = Now();
    MdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MdbOk(mdb_dbi_open(txn, "words", MDB_CREATE | MDB_DUPSORT, &dbi), "dbi");
    for (const Key &k : keys) {
        uint32_t rec = k.record;
        MDB_val key{k.text.size(), const_cast<char *>(k.text.data())}, val{4, &rec};
        // With MDB_DUPSORT a repeated (word, record) pair, as from a title with "war" twice,
        // returns MDB_KEYEXIST, which is accepted.
        const int rc = mdb_put(txn, dbi, &key, &val, 0);
        if (rc != 0 && rc != MDB_KEYEXIST)
            MdbOk(rc, "put");
    }
    MdbOk(mdb_txn_commit(txn), "commit");
    // Closing the environment counts in LMDB's time.
    mdb_env_close(env);
    const double lmdb = Now() - t0;
    Row("LMDB: MDB_DUPSORT", lmdb, static_cast<double>(keys.size()), "keys");

    // ---- SQLite FTS5 on the same texts ----
    SqlOk(sqlite3_exec(db, "CREATE VIRTUAL TABLE fts USING fts5(t);", nullptr, nullptr, nullptr), db, "fts");
    SqlOk(sqlite3_prepare_v2(db, "INSERT INTO fts(rowid, t) VALUES(?, ?);", -1, &ins, nullptr), db, "prepare");
    t0 = Now();
    SqlOk(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
    for (uint32_t i = 0; i < count; ++i) {
        // Row id i + 1 matches the record numbers of the keys.
        sqlite3_bind_int(ins, 1, static_cast<int>(i + 1));
        // A length of -1 makes SQLite read up to the terminator.
        sqlite3_bind_text(ins, 2, plain[i].c_str(), -1, SQLITE_STATIC);
        SqlOk(sqlite3_step(ins), db, "fts insert");
        sqlite3_reset(ins);
    }
    SqlOk(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(ins);
    const double fts = Now() - t0;
    sqlite3_close(db);
    Row("SQLite FTS5: the same texts (separate)", fts, count, "records");

    // A ratio above 1 means the peer took longer than the engine.
    std::printf("ratios (time / engine time): SQLite %.2f, LMDB %.2f\n", sql / engine, lmdb / engine);
    std::printf("engine extraction + storing vs FTS5: %.2f\n", (extract + engine) / fts);
    std::printf("targets: extraction >= 100000 records/s: %s; storing <= SQLite's time: %s\n",
                count / extract >= 100000 ? "met" : "not met", engine <= sql ? "met" : "not met");

    // Each record built in memory is freed before the temporary directory goes.
    for (LabRec &r : recs)
        FreeLabRec(&r);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "cleanup of %s failed\n", dir.c_str());
    return 0;
}
