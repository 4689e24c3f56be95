/*
 * Builds identifiers, byte strings and little-endian reads for the record-file tests, and wraps
 * AddRecord and ReadRecord so that records go in and out as strings. RecordFileTest keeps one
 * file, t.dbf in a temporary directory. SetUp enables writing, Create and Reopen set file_ and
 * open_, and Close and TearDown close the file only while open_ is set.
 */
#include "recfile_fixture.h"

#include "common/lebytes.h"

#include <cstdlib>

RecordId MakeId(uint32_t number, unsigned type, unsigned version)
{
    RecordId id;
    SetRecordId(&id, number, type, version);
    return id;
}

ExecErr AddString(uint8_t file, unsigned type, const std::string &data, RecordId *id)
{
    // Number and version go in as 0, and AddRecord writes the assigned ones back into *id.
    SetRecordId(id, 0, type, 0);
    return AddRecord(file, id, static_cast<uint16_t>(data.size()), data.data(), nullptr, nullptr);
}

ExecErr ReadString(uint8_t file, RecordId id, std::string *data)
{
    uint16_t length = 0;
    void *buffer = nullptr;
    // A length of 0 asks for no prefix bytes in front of the data.
    ExecErr e = ReadRecord(file, &id, &length, &buffer);
    if (e != 0)
        return e;
    data->assign(static_cast<const char *>(buffer), length);
    if (buffer != nullptr)
        RecordMemoryHooks.release(buffer);
    return 0;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

uint32_t Le32At(const std::string &file, size_t at) { return at + 4 <= file.size() ? LoadLe32(file.data() + at) : 0; }
uint16_t Le16At(const std::string &file, size_t at) { return at + 2 <= file.size() ? LoadLe16(file.data() + at) : 0; }

void RecordFileTest::SetUp()
{
    RecordAccessMode = 2;
    RecordLimit = 0;
    path_ = dir_.file("t.dbf");
}

void RecordFileTest::TearDown()
{
    if (open_)
        CloseRecordFile(file_);
    RecordAccessMode = 0;
    RecordLimit = 0;
}

void RecordFileTest::Create()
{
    ASSERT_EQ(CreateRecordFile(path_.c_str(), &file_, "TEST", 4), 0);
    open_ = true;
}

void RecordFileTest::Reopen()
{
    Close();
    ASSERT_EQ(OpenRecordFile(path_.c_str(), &file_), 0);
    open_ = true;
}

void RecordFileTest::Close()
{
    if (open_) {
        // open_ is cleared before the assertion, which returns on failure, so TearDown never
        // closes the file a second time.
        open_ = false;
        ASSERT_EQ(CloseRecordFile(file_), 0);
    }
}

RecordFileControl *RecordFileTest::Control() const { return RecordFileTable.slots[file_]; }
