#include "lab/labrec.h"

#include "db/dataset.h"
#include "db/dbopen.h"
#include "db/recops.h"
#include "lab_fixture.h"
#include "support/dbmaker.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int requestCalls = 0;
void *RequestAlloc(uint16_t n)
{
    ++requestCalls;
    return malloc(n);
}
void RequestFree(void *p)
{
    ++requestCalls;
    free(p);
}

// A database made by the helper (seven data files, record types 40 on in
// files 1, 2, 3, ...), opened with its description and data files; the
// record buffers then read it with the test description, whose data files
// and map are the same.
class LabDatabase : public LabTest {
protected:
    void SetUp() override
    {
        savedAccess_ = RecordAccessMode;
        RecordAccessMode = kAccessWrite;
        db_.reset(new TestDatabase(dir_, TestDbSpec()));
        memset(&request_, 0, sizeof request_);
        snprintf(request_.name, sizeof request_.name, "testdb");
        request_.flags = kDbDescription | kDbDataFiles;
        request_.allocate = RequestAlloc;
        request_.release = RequestFree;
        ASSERT_EQ(OpenDatabase(&request_), 0u);
        std::vector<std::string> files;
        for (int i = 1; i <= 7; ++i)
            files.push_back("adat" + std::to_string(i));
        desc_ = LabTestDescriptionBuilder(files, {1, 2, 3}).Build();
        scope_.reset(new CurrentDescScope(*desc_));
    }
    void TearDown() override
    {
        scope_.reset();
        CloseDatabase(&request_);
        RecordAccessMode = savedAccess_;
    }
    RecordId Store(int type, const std::string &body)
    {
        uint8_t file = 255;
        EXPECT_EQ(OpenLogicalFile(static_cast<uint8_t>(type), &file), 0u);
        RecordId id;
        SetRecordId(&id, 0, static_cast<unsigned>(type), 0);
        EXPECT_EQ(AddRecord(file, &id, static_cast<uint16_t>(body.size()), body.data(), nullptr, nullptr), 0);
        return id;
    }

    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    DatabaseOpenRequest request_;
    std::unique_ptr<BuiltDescription> desc_;
    std::unique_ptr<CurrentDescScope> scope_;
    uint32_t savedAccess_ = 0;
};

TEST_F(LabDatabase, RecordsOfEachTypeLoadFromTheirFiles)
{
    // Type 40: a u16 and a text; type 41: a sub-record type with its own fields.
    std::string book = std::string("\x00\x02\x01\x14\x1D", 5) + Le16(99) + std::string("\x54\x68\0", 3);
    std::string part = std::string("\x00\x02\x01\x10\x11", 5) + Le16(7) + std::string("\x6A\0", 2);
    RecordId bookId = Store(40, book);
    RecordId partId = Store(41, part);
    RecordId emptyId = Store(42, "");

    requestCalls = 0;
    OwnedRec r;
    ASSERT_EQ(LoadLabRecord(r.get(), &bookId), 0);
    EXPECT_EQ(BodyOf(r.rec), book);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(GetFieldU16(r.get(), 20), 99);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 29)), "\x54\x68");
    EXPECT_EQ(requestCalls, 0); // read through the record-buffer allocator

    OwnedRec p;
    ASSERT_EQ(LoadLabRecord(p.get(), &partId), 0);
    EXPECT_EQ(LabRecClass(p.get()), 2);
    EXPECT_EQ(GetFieldU16(p.get(), 16), 7);

    OwnedRec e;
    ASSERT_EQ(LoadLabRecord(e.get(), &emptyId), 0);
    EXPECT_TRUE(IsNullRecordId(ImageRecordId(e->image)));
    EXPECT_EQ(ImageRecordType(e->image), 42);
    EXPECT_EQ(ImageDataLength(e->image), 3u);

    // The data files keep the open request's hooks.
    EXPECT_EQ(RecordMemoryHooks.allocate, &RequestAlloc);
}

TEST_F(LabDatabase, MissingPiecesAndDamage)
{
    OwnedRec r;
    RecordId id;
    SetRecordId(&id, 1, 40, 1);
    EXPECT_EQ(LoadLabRecord(nullptr, &id), 69);
    EXPECT_EQ(LoadLabRecord(r.get(), nullptr), 69);
    SetRecordId(&id, 1, 39, 1); // below the first type: wraps, not in the map
    EXPECT_EQ(LoadLabRecord(r.get(), &id), 69);
    SetRecordId(&id, 1, 43, 1); // beyond the test description's map
    EXPECT_EQ(LoadLabRecord(r.get(), &id), 69);
    EXPECT_EQ(r->image, nullptr);

    // A stored body that is no sound image of its type.
    RecordId bad = Store(40, std::string("\x00\x01\x00\x1D\x54", 5));
    EXPECT_EQ(LoadLabRecord(r.get(), &bad), 113);
    EXPECT_EQ(LabValidationCode, 10u);
    EXPECT_EQ(r->image, nullptr);
    // A record number that does not exist: the record file's error.
    SetRecordId(&id, 5000, 40, 1);
    int e = LoadLabRecord(r.get(), &id);
    EXPECT_NE(e, 0);
    EXPECT_NE(e, 113);
    EXPECT_EQ(r->image, nullptr);
}

} // namespace
