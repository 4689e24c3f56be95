// Helpers of the record-file tests: a record file in a TempDir, records as
// strings, file bytes and little-endian fields read back from the file.
#ifndef ZX_TESTS_DB_RECFILE_FIXTURE_H
#define ZX_TESTS_DB_RECFILE_FIXTURE_H

#include "db/recops.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

RecordId MakeId(uint32_t number, unsigned type, unsigned version);
// A record type byte and data; the identifier assigned on success.
ExecErr AddString(uint8_t file, unsigned type, const std::string &data, RecordId *id);
// Reads the record's data (no prefix); error codes as ReadRecord.
ExecErr ReadString(uint8_t file, RecordId id, std::string *data);
std::string Bytes(std::initializer_list<int> bytes);
uint32_t Le32At(const std::string &file, size_t at);
uint16_t Le16At(const std::string &file, size_t at);

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates "t.dbf" with the header text "TEST" (file number in file_).
    void Create();
    void Reopen();
    void Close();
    std::string FileBytes() const { return ReadFileBytes(path_); }
    RecordFileControl *Control() const;

    TempDir dir_;
    std::string path_;
    uint8_t file_ = 255;
    bool open_ = false;
};

#endif
