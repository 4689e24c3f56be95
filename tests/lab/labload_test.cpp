/*
 * Tests reading stored record images back into record buffers from one record file in a temporary
 * directory. Build assembles a type-40 record field by field through MakeFieldRoom, Store writes
 * its body with AddRecord, and LoadLabRecordFrom reads it into a fresh OwnedRec. The checks cover
 * field reads, version completion, empty records and empty fields, failures that leave the buffer
 * empty, the allocator the image comes from, and damaged bytes judged against ValidateLabRecord.
 * Each test switches RecordAccessMode to write and restores it in TearDown.
 */
#include "lab/labrec.h"

#include "common/lebytes.h"
#include "db/recops.h"
#include "lab_fixture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Record files in a TempDir holding images built through MakeFieldRoom.
class LabLoad : public LabTest {
protected:
    void SetUp() override
    {
        savedAccess_ = RecordAccessMode;
        RecordAccessMode = kAccessWrite;
        path_ = dir_.file("lab.dbf");
        // If creation fails, file_ stays 255 and TearDown skips the close.
        ASSERT_EQ(CreateRecordFile(path_.c_str(), &file_, "LAB", 3), 0);
    }
    void TearDown() override
    {
        if (file_ != 255)
            CloseRecordFile(file_);
        RecordAccessMode = savedAccess_;
    }

    // A record of type 40 with a u16, a text list, a u8 list, a link and a text.
    static void Build(LabRec *rec)
    {
        // NewEmptyLabRecord returns 1 on success here; fixed fields below pass 1 as the last
        // argument of Put, variable ones 0.
        ASSERT_EQ(NewEmptyLabRecord(rec, 40), 1);
        Put(rec, 20, Le16(4321), 1);
        // Count byte 2, then the offset of occurrence 1 (3, the size of "ab\0"), then both
        // occurrences, in the OccurrenceList layout.
        Put(rec, 18, std::string("\x02") + Le16(3) + std::string("ab\0cd\0", 6), 0);
        Put(rec, 22, std::string("\x03\x01\x02\x03", 4), 0);
        RecordId link;
        SetRecordId(&link, 77, 41, 2);
        // The link field holds the six raw bytes of an identifier with number 77, type 41, version
        // 2.
        Put(rec, 17, std::string(reinterpret_cast<const char *>(link.bytes), 6), 1);
        Put(rec, 29, std::string("\x54\x68\x6A", 4), 0);
    }
    static void Put(LabRec *rec, int f, const std::string &data, int fixed)
    {
        // MakeFieldRoom gives the body offset reserved for the data, or kNoOffset when it fails.
        unsigned at = MakeFieldRoom(rec, f, static_cast<unsigned>(data.size()), fixed);
        ASSERT_NE(at, kNoOffset);
        memcpy(ImageBody(rec->image) + at, data.data(), data.size());
    }
    RecordId Store(int type, const std::string &body)
    {
        RecordId id;
        // Number and version 0 are placeholders; AddRecord writes the assigned identifier back
        // into id, which is returned.
        SetRecordId(&id, 0, static_cast<unsigned>(type), 0);
        EXPECT_EQ(AddRecord(file_, &id, static_cast<uint16_t>(body.size()), body.data(), nullptr, nullptr), 0);
        return id;
    }
    std::string Flushed()
    {
        // Flushing first makes the file bytes reflect every added record, so two snapshots can be
        // compared.
        EXPECT_EQ(FlushRecordFile(file_), 0);
        return ReadFileBytes(path_);
    }

    TempDir dir_;
    std::string path_;
    uint8_t file_ = 255;
    uint32_t savedAccess_ = 0;
};

TEST_F(LabLoad, StoredImagesLoadAndReadBack)
{
    OwnedRec built;
    Build(built.get());
    ASSERT_EQ(ValidateLabRecord(built.get()), 0);
    std::string body = BodyOf(built.rec);
    RecordId id = Store(40, body);

    OwnedRec loaded;
    RecordId want = id;
    ASSERT_EQ(LoadLabRecordFrom(file_, loaded.get(), &id), 0);
    EXPECT_EQ(BodyOf(loaded.rec), body);
    EXPECT_EQ(memcmp(ImageRecordId(loaded->image), want.bytes, 6), 0);
    EXPECT_EQ(LoadLe16(loaded->image), 0);
    // A loaded image has no spare room: capacity equals the body size and the block holds exactly
    // header plus body.
    EXPECT_EQ(loaded->capacity, body.size());
    EXPECT_EQ(LabBlockSize(loaded->image), kImageHeaderSize + body.size());
    EXPECT_TRUE(loaded->desc);
    EXPECT_EQ(ValidateLabRecord(loaded.get()), 0);
    EXPECT_EQ(GetFieldU16(loaded.get(), 20), 4321);
    EXPECT_EQ(OccurrenceCount(loaded.get(), 18), 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldValuePtr(loaded.get(), 18, 1)), "cd");
    EXPECT_EQ(*FieldValuePtr(loaded.get(), 22, 2), 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(loaded.get(), 29)), "\x54\x68\x6A");
    const RecordId *link = reinterpret_cast<const RecordId *>(FieldData(loaded.get(), 17));
    EXPECT_EQ(RecordIdNumber(link), 77u);

    // Any version: the stored version completes the caller's identifier too.
    RecordId any;
    // With kAnyVersion the load fills in the stored version both in the image and in the caller's
    // identifier.
    SetRecordId(&any, RecordIdNumber(&want), 40, kAnyVersion);
    OwnedRec again;
    ASSERT_EQ(LoadLabRecordFrom(file_, again.get(), &any), 0);
    EXPECT_EQ(RecordIdVersion(&any), RecordIdVersion(&want));
    EXPECT_EQ(RecordIdVersion(ImageRecordId(again->image)), RecordIdVersion(&want));

    // A loaded image takes new fields like a new one.
    Put(loaded.get(), 30, std::string("\x72", 2), 0);
    EXPECT_EQ(ValidateLabRecord(loaded.get()), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(loaded.get(), 29)), "\x54\x68\x6A");
}

TEST_F(LabLoad, StoredEmptyRecordLoadsAsEmptyRecord)
{
    RecordId id = Store(41, "");
    OwnedRec r;
    ASSERT_EQ(LoadLabRecordFrom(file_, r.get(), &id), 0);
    ASSERT_NE(r->image, nullptr);
    EXPECT_TRUE(IsNullRecordId(ImageRecordId(r->image)));
    EXPECT_EQ(ImageRecordType(r->image), 41);
    EXPECT_EQ(ImageDataLength(r->image), 3u);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
}

// Records whose fields are all empty (the data starts at D) load as they
// were stored and take further fields like any other.
TEST_F(LabLoad, StoredEmptyFieldsLoadAndTakeFields)
{
    const int counts[] = {1, 2};
    for (int count : counts) {
        SCOPED_TRACE(count);
        OwnedRec built;
        ASSERT_EQ(NewEmptyLabRecord(built.get(), 40), 1);
        for (int i = 0; i < count; ++i)
            Put(built.get(), 25, "", 0);
        std::string body = BodyOf(built.rec);
        // One empty field gives a 4-byte body, two give 7.
        ASSERT_EQ(body.size(), 3u + 3u * static_cast<unsigned>(count) - 2u);
        RecordId id = Store(40, body);
        OwnedRec loaded;
        ASSERT_EQ(LoadLabRecordFrom(file_, loaded.get(), &id), 0);
        EXPECT_EQ(BodyOf(loaded.rec), body);
        unsigned len = 9;
        EXPECT_NE(OccurrenceData(loaded.get(), 25, 0, &len), nullptr);
        EXPECT_EQ(len, 0u);
        Put(loaded.get(), 29, std::string("\x54\x68", 3), 0);
        Put(loaded.get(), 20, Le16(77), 1);
        EXPECT_EQ(ValidateLabRecord(loaded.get()), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(loaded.get(), 29)), "\x54\x68");
        EXPECT_EQ(GetFieldU16(loaded.get(), 20), 77);
        EXPECT_NE(OccurrenceData(loaded.get(), 25, 0, &len), nullptr);
        EXPECT_EQ(len, 0u);
    }
}

TEST_F(LabLoad, FailuresLeaveTheBufferAlone)
{
    OwnedRec built;
    Build(built.get());
    RecordId id = Store(40, BodyOf(built.rec));
    RecordId wrongType = id;
    // The record was stored as type 40, so asking for type 41 must fail.
    SetRecordIdType(&wrongType, 41);
    OwnedRec r;
    EXPECT_NE(LoadLabRecordFrom(file_, r.get(), &wrongType), 0);
    EXPECT_EQ(r->image, nullptr);
    // A null buffer or a null identifier is refused with 69.
    EXPECT_EQ(LoadLabRecordFrom(file_, nullptr, &id), 69);
    EXPECT_EQ(LoadLabRecordFrom(file_, r.get(), nullptr), 69);
    EXPECT_EQ(r->image, nullptr);
}

// The loaded image comes from the record-buffer allocator whatever hooks
// are installed, and the hooks are put back.
int foreignCalls = 0;
void *ForeignAlloc(uint16_t n)
{
    ++foreignCalls;
    return malloc(n);
}
void ForeignFree(void *p)
{
    ++foreignCalls;
    free(p);
}

TEST_F(LabLoad, ReadsThroughTheRecordBufferAllocator)
{
    OwnedRec built;
    Build(built.get());
    RecordId id = Store(40, BodyOf(built.rec));
    // The saved hooks are put back before any assertion, so a failing check cannot leave the
    // foreign hooks installed.
    RecordMemoryHookPair saved = RecordMemoryHooks;
    RecordMemoryHooks = RecordMemoryHookPair{ForeignAlloc, ForeignFree};
    foreignCalls = 0;
    OwnedRec r;
    ExecErr e = LoadLabRecordFrom(file_, r.get(), &id);
    RecordMemoryHookPair after = RecordMemoryHooks;
    RecordMemoryHooks = saved;
    ASSERT_EQ(e, 0);
    EXPECT_EQ(foreignCalls, 0);
    EXPECT_EQ(after.allocate, &ForeignAlloc);
    EXPECT_EQ(after.release, &ForeignFree);
    // An untagged block shows the image came from the record-buffer allocator, not the foreign
    // hooks.
    EXPECT_EQ(LabBlockTag(r->image), -1);
    // Grown and freed by the same allocator.
    Put(r.get(), 25, std::string(500, 'z'), 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
}

// Stored bytes that do not form a sound image are refused with 113, the
// block freed and the file unchanged; every refusal agrees with validation.
TEST_F(LabLoad, DamagedStoredImages)
{
    OwnedRec built;
    Build(built.get());
    std::string body = BodyOf(built.rec);
    std::vector<std::pair<RecordId, std::string>> stored;
    // Every proper prefix of the body is stored; stored[n - 1] holds the prefix of length n, used
    // by the cut loop below.
    for (size_t n = 1; n < body.size(); ++n)
        stored.emplace_back(Store(40, body.substr(0, n)), body.substr(0, n));
    // A fixed seed makes the 300 single-bit flips the same on each run.
    std::mt19937 rng(113);
    for (int i = 0; i < 300; ++i) {
        std::string flipped = body;
        size_t at = rng() % flipped.size();
        flipped[at] = static_cast<char>(flipped[at] ^ (1u << (rng() % 8)));
        stored.emplace_back(Store(40, flipped), flipped);
    }
    std::string before = Flushed();
    int refused = 0;
    for (auto &s : stored) {
        // ImageOf puts each candidate in an exact-size block, so a validator reading past the body
        // is caught, and its verdict decides whether the load must succeed.
        OwnedRec probe(ImageOf(40, s.second));
        int valid = ValidateLabRecord(probe.get());
        OwnedRec r;
        RecordId id = s.first;
        int e = LoadLabRecordFrom(file_, r.get(), &id);
        if (valid == 0) {
            EXPECT_EQ(e, 0);
            EXPECT_EQ(BodyOf(r.rec), s.second);
        } else {
            EXPECT_EQ(e, 113);
            EXPECT_EQ(r->image, nullptr);
            ++refused;
        }
    }
    // Every cut of the body ends inside a field.
    for (size_t n = 1; n < body.size(); ++n) {
        OwnedRec r;
        RecordId id = stored[n - 1].first;
        EXPECT_EQ(LoadLabRecordFrom(file_, r.get(), &id), 113) << "cut at " << n;
    }
    // Requiring more than 100 refusals makes sure the refusal path is exercised.
    EXPECT_GT(refused, 100);
    // The file bytes match the snapshot taken before the loads, so refused loads leave the file
    // unchanged.
    EXPECT_EQ(Flushed(), before);
}

} // namespace
