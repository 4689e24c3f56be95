// Records in memory beside SQLite and LMDB: one million records of one type
// (u16, u32, a link, a text, a text list, a code list) built field by field
// with MakeFieldRoom and stored in a record file, then loaded and every field
// written as text with ValueText.  SQLite does the same with a table of those
// columns (insert, select all); LMDB stores the same image bytes and reads
// them back through the same accessors.  Prints times and ratios.
//
//     bench_labrec [records [passes]]   (default 1000000 records, 3 passes)
#include "common/dbdesc_access.h"
#include "common/fld_type.h"
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "db/access.h"
#include "db/recops.h"
#include "lab/labrec.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since the given point on the steady clock.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- the description: record type 40 of class 1, name table 5 -------------

class Arena {
public:
    // Appends the bytes and returns the offset where they start; the first four bytes are already
    // taken, so the first Put returns 4.
    uint32_t Put(const std::string &bytes)
    {
        uint32_t at = static_cast<uint32_t>(bytes_.size());
        bytes_ += bytes;
        return at;
    }
    uint32_t Zeros(size_t n) { return Put(std::string(n, '\0')); }
    // Adds a terminating zero byte, so "angol" takes 6 bytes.
    uint32_t Text(const std::string &t) { return Put(t + '\0'); }
    // These setters write values, little-endian for the 16- and 32-bit ones, in place at an offset
    // already handed out; they never grow the buffer.
    void U8(uint32_t at, uint8_t v) { bytes_[at] = static_cast<char>(v); }
    void U16(uint32_t at, uint16_t v) { StoreLe16(&bytes_[at], v); }
    void U32(uint32_t at, uint32_t v) { StoreLe32(&bytes_[at], v); }
    // Writes an array of 32-bit offsets, one per target, and returns its start; a zero target
    // stays zero.
    uint32_t Slots(const std::vector<uint32_t> &targets)
    {
        uint32_t at = Zeros(4 * targets.size());
        for (size_t i = 0; i < targets.size(); ++i)
            U32(at + 4 * static_cast<uint32_t>(i), targets[i]);
        return at;
    }
    // Writes three 255 bytes, the first field number, a 16-bit type count and one 16-bit type per
    // field, so six types take 6 + 12 = 18 bytes.
    uint32_t Desc(uint8_t first, const std::vector<uint16_t> &types)
    {
        uint32_t at = Zeros(6 + 2 * types.size());
        U8(at, 255);
        U8(at + 1, 255);
        U8(at + 2, 255);
        U8(at + 3, first);
        U16(at + 4, static_cast<uint16_t>(types.size()));
        for (size_t i = 0; i < types.size(); ++i)
            U16(at + 6 + 2 * static_cast<uint32_t>(i), types[i]);
        return at;
    }
    const std::string &Bytes() const { return bytes_; }

private:
    std::string bytes_ = std::string(4, '\0'); // offset 0 stays null
};

// Texts of name table 5; the zero offset appended after the last one ends the table.
const char *const kNames[] = {"magyar", "angol", "német", "francia", "olasz", "orosz", "latin", "spanyol"};
// Field types of fields 16 to 21, in field order.
const uint16_t kTypes[] = {0x0402, 0x0604, 0x0A06, 0x4100, 0xC100, 0xA105};

// gArena points into gDescription's bytes, so gDescription must stay unchanged while CurrentDbDesc
// is in use.
std::string gDescription;
DescArena gArena;

void LoadDescription()
{
    Arena a;
    uint32_t root = a.Zeros(kDbiRootSize);
    // One record type, 40, of class 1, with 47 description slots and one name table, numbered 5.
    a.U8(root + kDbiRecordTypeCount, 1);
    a.U8(root + kDbiFirstRecordType, 40);
    a.U8(root + kDbiRecTypeDescCount, 47);
    a.U8(root + kDbiFirstClass, 1);
    a.U8(root + kDbiNameTableCount, 1);
    a.U8(root + kDbiFirstNameTable, 5);
    // The class map is a single byte, 1.
    a.U32(root + kDbiClassMap, a.Put(std::string(1, '\x01')));
    // Of the 47 slots only the first (type 40's own fields, from 16) and the last (first field 1,
    // no types) are filled; the rest stay zero.
    std::vector<uint32_t> descs(47, 0);
    descs[0] = a.Desc(16, std::vector<uint16_t>(std::begin(kTypes), std::end(kTypes)));
    descs[46] = a.Desc(1, {});
    a.U32(root + kDbiRecTypeDescs, a.Slots(descs));
    std::vector<uint32_t> names;
    for (const char *n : kNames)
        names.push_back(a.Text(n));
    names.push_back(0);
    // The name tables are a slot array with one entry, which points at the slot array of names.
    a.U32(root + kDbiNameTables, a.Slots({a.Slots(names)}));
    // The bytes are copied out of the local arena before gArena points at them, since a is
    // destroyed on return.
    gDescription = a.Bytes();
    gArena.bytes = reinterpret_cast<const uint8_t *>(gDescription.data());
    gArena.size = static_cast<uint32_t>(gDescription.size());
    CurrentDbDesc = DataBaseInformation(DescRef(&gArena, root));
}

// ---- the records -------------------------------------------------------------

struct Values {
    uint16_t u16;
    uint32_t u32;
    RecordId link;
    std::string text;     // internal code
    std::string textList; // occurrences as stored: count, offsets, texts
    std::string joined;   // the texts joined by ';' (for SQLite)
    std::string codes;    // count and one byte per code
};

std::string Internal(const std::string &latin2)
{
    // The buffer allows two output bytes per input byte plus the terminator, 17 for "Budapest",
    // and the result ends at the first zero byte.
    std::vector<char> out(2 * latin2.size() + 1);
    Latin2StringToInternal(latin2.c_str(), out.data());
    return out.data();
}

void MakeValues(uint32_t i, Values *v)
{
    // u16 keeps the low 16 bits, so i = 70000 gives 4464; u32 is i × 2654435761 modulo 2^32.
    v->u16 = static_cast<uint16_t>(i);
    v->u32 = i * 2654435761u;
    // The link points at record (i * 7) % 1000000 of type 40, version 1.
    SetRecordId(&v->link, (i * 7) % 1000000, 40, 1);
    char buf[96];
    snprintf(buf, sizeof buf, "Cím %u: a könyvtár %u. kötete", i, i % 97);
    v->text = Internal(buf);
    std::string items[3];
    snprintf(buf, sizeof buf, "Szerző %u", i % 5000);
    items[0] = Internal(buf);
    snprintf(buf, sizeof buf, "Kiadó %u", i % 300);
    items[1] = Internal(buf);
    items[2] = Internal("Budapest");
    // The stored list is a count of 3, then one 16-bit offset for each item after the first, then
    // the three zero-terminated texts; the first item sits at offset 0 and needs no entry.
    v->textList = std::string(1, '\x03');
    uint16_t at = 0;
    std::string texts;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            char off[2];
            // Item k's offset is the length of the texts before it with their zeros: if item 0 is
            // 8 bytes, item 1's offset is 9.
            StoreLe16(off, at);
            v->textList.append(off, 2);
        }
        texts += items[k];
        texts += '\0';
        at = static_cast<uint16_t>(texts.size());
    }
    v->textList += texts;
    // SQLite gets the same three items joined by ';' in one text column.
    v->joined = items[0] + ";" + items[1] + ";" + items[2];
    // A count of 4, then one byte (i + k) % 8 per code, so i = 6 gives 6, 7, 0, 1.
    v->codes = std::string(1, '\x04');
    for (int k = 0; k < 4; ++k)
        v->codes += static_cast<char>((i + k) % 8);
}

void Put(LabRec *rec, int f, const void *data, size_t n, int fixed)
{
    // MakeFieldRoom returns the field's offset in the image body, or kNoOffset, which stops the
    // run; the data goes in at that offset.
    unsigned at = MakeFieldRoom(rec, f, static_cast<unsigned>(n), fixed);
    if (at == kNoOffset) {
        fprintf(stderr, "MakeFieldRoom failed\n");
        exit(1);
    }
    memcpy(ImageBody(rec->image) + at, data, n);
}

void BuildRecord(const Values &v, LabRec *rec)
{
    // Starts from an empty record of type 40; fields 16 to 21 are then added in order.
    if (!NewEmptyLabRecord(rec, 40)) {
        fprintf(stderr, "NewEmptyLabRecord failed\n");
        exit(1);
    }
    // b holds the two bytes of the u16 first, then the four bytes of the u32.
    char b[4];
    StoreLe16(b, v.u16);
    // The first three fields go in as fixed (1), the text, text list and code list as not fixed
    // (0).
    Put(rec, 16, b, 2, 1);
    StoreLe32(b, v.u32);
    Put(rec, 17, b, 4, 1);
    Put(rec, 18, v.link.bytes, 6, 1);
    // The text is stored with its zero terminator.
    Put(rec, 19, v.text.c_str(), v.text.size() + 1, 0);
    Put(rec, 20, v.textList.data(), v.textList.size(), 0);
    Put(rec, 21, v.codes.data(), v.codes.size(), 0);
}

// Writes every field of rec as text; returns the bytes written.
size_t PrintRecord(const LabRec *rec)
{
    // Every field's text goes into the same 512-byte buffer and is thrown away; only the returned
    // counts are summed, so the formatting cannot be skipped.
    char out[512];
    size_t total = 0;
    for (int f = 16; f <= 21; ++f)
        total += static_cast<size_t>(ValueText(FieldData(rec, f), FieldType(rec, f), nullptr, out, sizeof out));
    return total;
}

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "bench_labrec: %s failed\n", what);
        exit(1);
    }
}

struct Times {
    // Seconds of one pass: building and storing, then loading and printing.
    double build = 0, load = 0;
};

Times RunRecordFile(const std::string &dir, uint32_t count, size_t *fileSize)
{
    Times t;
    std::string path = dir + "/lab.dbf";
    // Write access is set before the file is made; file goes in as 255 and CreateRecordFile sets
    // it.
    RecordAccessMode = kAccessWrite;
    uint8_t file = 255;
    Check(CreateRecordFile(path.c_str(), &file, "LAB", 3) == 0, "CreateRecordFile");
    // Each id is handed to AddRecord and kept, and the load phase reads every record back through
    // the same id.
    std::vector<RecordId> ids(count);
    Values v;
    // The build time covers making the values, building each image and adding it.
    auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        MakeValues(i, &v);
        LabRec rec;
        BuildRecord(v, &rec);
        SetRecordId(&ids[i], 0, 40, 0);
        Check(AddRecord(file, &ids[i], static_cast<uint16_t>(ImageDataLength(rec.image)), ImageBody(rec.image),
                        nullptr, nullptr) == 0,
              "AddRecord");
        // Each image is freed as soon as it is stored.
        FreeLabRec(&rec);
    }
    // The flush is inside the build time, so writing the records to the file counts.
    Check(FlushRecordFile(file) == 0, "FlushRecordFile");
    t.build = Seconds(start);

    size_t printed = 0;
    start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        LabRec rec;
        Check(LoadLabRecordFrom(file, &rec, &ids[i]) == 0, "LoadLabRecordFrom");
        printed += PrintRecord(&rec);
        FreeLabRec(&rec);
    }
    t.load = Seconds(start);
    // Every record prints at least one byte, so a correct run prints more bytes than there are
    // records.
    Check(printed > count, "printing");
    Check(CloseRecordFile(file) == 0, "CloseRecordFile");
    // If stat fails the size is reported as 0 rather than stopping the run.
    struct stat st;
    *fileSize = stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    return t;
}

Times RunSqlite(const std::string &dir, uint32_t count, size_t *fileSize)
{
    Times t;
    std::string path = dir + "/lab.sqlite";
    sqlite3 *db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
    // Durability and journal are off, beside the unsynced writes of the other stores.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
    Check(sqlite3_exec(db,
                       "CREATE TABLE rec(id INTEGER PRIMARY KEY, u16 INTEGER, u32 INTEGER, link BLOB, "
                       "text TEXT, texts TEXT, codes BLOB)",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "CREATE TABLE");
    sqlite3_stmt *ins = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rec VALUES(?,?,?,?,?,?,?)", -1, &ins, nullptr) == SQLITE_OK,
          "prepare insert");
    Values v;
    auto start = Clock::now();
    // All inserts run in one transaction inside the timed part, as the record file's flush is.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        MakeValues(i, &v);
        // Row ids are 1 to count.
        sqlite3_bind_int64(ins, 1, i + 1);
        sqlite3_bind_int(ins, 2, v.u16);
        sqlite3_bind_int64(ins, 3, v.u32);
        // SQLITE_STATIC works because v's buffers stay unchanged until the next MakeValues, which
        // comes after this row's step and reset.
        sqlite3_bind_blob(ins, 4, v.link.bytes, 6, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, v.joined.data(), static_cast<int>(v.joined.size()), SQLITE_STATIC);
        // The count byte is skipped, so only the four codes are stored.
        sqlite3_bind_blob(ins, 7, v.codes.data() + 1, 4, SQLITE_STATIC);
        Check(sqlite3_step(ins) == SQLITE_DONE, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    t.build = Seconds(start);
    sqlite3_finalize(ins);

    sqlite3_stmt *sel = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT u16, u32, link, text, texts, codes FROM rec", -1, &sel, nullptr) ==
              SQLITE_OK,
          "prepare select");
    size_t bytes = 0;
    start = Clock::now();
    // Each row is read out: the u16, the low bit of u32, and the byte lengths of link, text, texts
    // and codes; calling sqlite3_column_blob before sqlite3_column_bytes gets the size without a
    // text conversion.
    while (sqlite3_step(sel) == SQLITE_ROW) {
        bytes += static_cast<size_t>(sqlite3_column_int(sel, 0));
        bytes += static_cast<size_t>(sqlite3_column_int64(sel, 1) & 1);
        for (int c = 2; c < 6; ++c) {
            sqlite3_column_blob(sel, c);
            bytes += static_cast<size_t>(sqlite3_column_bytes(sel, c));
        }
    }
    t.load = Seconds(start);
    Check(bytes > count, "select");
    sqlite3_finalize(sel);
    sqlite3_close(db);
    struct stat st;
    *fileSize = stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    return t;
}

Times RunLmdb(const std::string &dir, uint32_t count, size_t *fileSize)
{
    Times t;
    MDB_env *env = nullptr;
    Check(mdb_env_create(&env) == 0, "mdb_env_create");
    // A 4 GiB map, room for a million images.
    mdb_env_set_mapsize(env, static_cast<size_t>(4) << 30);
    Check(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0664) == 0, "mdb_env_open");
    MDB_txn *txn = nullptr;
    MDB_dbi dbi;
    Values v;
    auto start = Clock::now();
    Check(mdb_txn_begin(env, nullptr, 0, &txn) == 0, "mdb_txn_begin");
    // The unnamed main database with native 32-bit keys.
    Check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0, "mdb_dbi_open");
    for (uint32_t i = 0; i < count; ++i) {
        MakeValues(i, &v);
        LabRec rec;
        BuildRecord(v, &rec);
        // Keys go from 0 upward, the ascending order MDB_APPEND needs.
        uint32_t key = i;
        MDB_val k{sizeof key, &key};
        MDB_val d{ImageDataLength(rec.image), ImageBody(rec.image)};
        Check(mdb_put(txn, dbi, &k, &d, MDB_APPEND) == 0, "mdb_put");
        FreeLabRec(&rec);
    }
    Check(mdb_txn_commit(txn) == 0, "mdb_txn_commit");
    t.build = Seconds(start);

    size_t printed = 0;
    start = Clock::now();
    // dbi stays usable after the write transaction that opened it has committed, so this read
    // transaction uses it again.
    Check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) == 0, "mdb_txn_begin");
    MDB_cursor *cursor = nullptr;
    Check(mdb_cursor_open(txn, dbi, &cursor) == 0, "mdb_cursor_open");
    MDB_val k, d;
    while (mdb_cursor_get(cursor, &k, &d, MDB_NEXT) == 0) {
        // The same image bytes behind a header, read by the same accessors.
        LabRec rec;
        // LMDB holds only the body, so a header is put in front of a copy of it, letting the same
        // accessors and ValidateLabRecord work on it.
        rec.image = static_cast<RecordImage *>(LabAlloc(kImageHeaderSize + d.mv_size));
        Check(rec.image != nullptr, "LabAlloc");
        // The header gets the data length and an id made of the key as number, type 40 and version
        // 1; the body is copied in after it.
        StoreLe16(rec.image + kImageDataLength, static_cast<uint16_t>(d.mv_size));
        SetRecordId(ImageRecordId(rec.image), *static_cast<uint32_t *>(k.mv_data), 40, 1);
        memcpy(ImageBody(rec.image), d.mv_data, d.mv_size);
        AttachRecordImage(&rec);
        Check(ValidateLabRecord(&rec) == 0, "ValidateLabRecord");
        printed += PrintRecord(&rec);
        FreeLabRec(&rec);
    }
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    // The load time includes closing the cursor and ending the read transaction.
    t.load = Seconds(start);
    Check(printed > count, "printing");
    mdb_env_close(env);
    struct stat st;
    // LMDB keeps its data in data.mdb inside the directory.
    std::string path = dir + "/data.mdb";
    *fileSize = stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    return t;
}

std::string MakeDir(const char *name)
{
    // mkdtemp makes a unique parent, and the named store directory is made inside it, as in
    // /tmp/bench_labrec_Ab3xYz/lab.
    char templ[] = "/tmp/bench_labrec_XXXXXX";
    const char *base = mkdtemp(templ);
    Check(base != nullptr, "mkdtemp");
    std::string dir = std::string(base) + "/" + name;
    Check(mkdir(dir.c_str(), 0700) == 0, "mkdir");
    return dir;
}

void RemoveDir(const std::string &dir)
{
    // Removes the parent, the text before the last '/', so the unique directory goes with the
    // store inside it.
    std::string cmd = "rm -rf '" + dir.substr(0, dir.rfind('/')) + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "bench_labrec: could not remove %s\n", dir.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    // A count of 0, which also comes from an argument that does not parse, falls back to one
    // million; fewer than 1 pass becomes 1.
    uint32_t count = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 1000000;
    if (count == 0)
        count = 1000000;
    int passes = argc > 2 ? atoi(argv[2]) : 3;
    if (passes < 1)
        passes = 1;
    LoadDescription();

    // The machine is shared: each peer runs its whole work in every pass,
    // the passes interleaved, and each phase counts its best pass.
    size_t ourSize = 0, sqlSize = 0, lmdbSize = 0;
    Times ours, sql, lmdb;
    // Pass 0 sets both times and later passes keep the smaller ones: build times 2.1, 1.9 and 2.0
    // s give 1.9.
    auto keepBest = [](Times *best, const Times &t, int pass) {
        if (pass == 0 || t.build < best->build)
            best->build = t.build;
        if (pass == 0 || t.load < best->load)
            best->load = t.load;
    };
    for (int pass = 0; pass < passes; ++pass) {
        std::string d1 = MakeDir("lab");
        // Each store gets a new directory each pass, removed right after, so no pass reuses an
        // earlier file; the printed sizes are those of the last pass.
        keepBest(&ours, RunRecordFile(d1, count, &ourSize), pass);
        RemoveDir(d1);
        std::string d2 = MakeDir("sqlite");
        keepBest(&sql, RunSqlite(d2, count, &sqlSize), pass);
        RemoveDir(d2);
        std::string d3 = MakeDir("lmdb");
        keepBest(&lmdb, RunLmdb(d3, count, &lmdbSize), pass);
        RemoveDir(d3);
    }

    printf("%u records of six fields (u16, u32, link, text, text list, code list), best of %d passes\n", count,
           passes);
    printf("%-34s %10s %10s %10s\n", "", "record file", "SQLite", "LMDB");
    printf("%-34s %10.3f %10.3f %10.3f s\n", "build with MakeFieldRoom + store", ours.build, sql.build, lmdb.build);
    printf("%-34s %10.3f %10.3f %10.3f s\n", "load + ValueText of every field", ours.load, sql.load, lmdb.load);
    printf("%-34s %10.1f %10.1f %10.1f MB\n", "file size", ourSize / 1e6, sqlSize / 1e6, lmdbSize / 1e6);
    // A ratio below 1 means the record file, or LMDB, took less time than SQLite.
    printf("ratio build+store / SQLite insert:  %.2f (target <= 1.0), LMDB %.2f\n", ours.build / sql.build,
           lmdb.build / sql.build);
    printf("ratio load+print / SQLite select:   %.2f (target <= 1.0), LMDB %.2f\n", ours.load / sql.load,
           lmdb.load / sql.load);
    return 0;
}
