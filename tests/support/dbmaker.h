// Makes databases for tests (making a database is not part of the system):
// a ".zxm" description from DescBuilder in <dir>/zxm, record files "adat<n>"
// in <dir> with a stamp block at offset 128, and the information record
// {0, 0, 1} of physical file 5 with a chosen length, format and flags.
//
//     TempDir dir;
//     TestDbSpec spec;                 // 7 files from 1, types 40.. on 1-4, 6, 7
//     spec.infoFlags = 0x1;            // left open
//     TestDatabase db(dir, spec);      // files written, DirectoryTable pointed at dir
//     ... OpenDatabase(&request) ...
//     db.Generation(3)                 // bytes 136-143 of file 3
//
// The DirectoryTable entries of descriptions, modules and data are pointed
// at the directory for the object's life and put back afterwards.
#ifndef ZX_TESTS_DBMAKER_H
#define ZX_TESTS_DBMAKER_H

#include "tempdir.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DescBuilder;

struct TestStamp {
    uint32_t day = 738000;
    uint32_t tick = 0x00050100;
};

struct TestDbSpec {
    std::string name = "testdb";   // description name (file <name>.zxm)
    uint8_t firstPhysical = 1;
    uint8_t fileCount = 7;         // files adat<first> .. adat<first + count - 1>
    uint8_t firstType = 40;        // record types firstType + i map to typeFiles[i]
    std::vector<uint8_t> typeFiles = {1, 2, 3, 4, 6, 7};
    uint64_t identity = 0x1122334455667788ull;
    TestStamp lastOpen;            // information record offset 26, and every file's generation
    uint16_t infoLength = 110;     // stored length of the information record
    uint16_t infoFormat = 3;
    uint32_t infoFlags = 0;
    bool infoRecord = true;        // false: file 5 holds no information record
    // Called with the builder after the data files and record types are
    // described (index files, key definitions, hit-set name ...).
    std::function<void(DescBuilder &)> describe;
};

class TestDatabase {
public:
    TestDatabase(const TempDir &dir, const TestDbSpec &spec);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const TestDbSpec &Spec() const { return spec_; }
    // Writes the description file: the data files and record types of
    // Spec(), then describe's index files and key definitions (the
    // constructor writes it with Spec().describe; a test may write it anew).
    void WriteDescription(const std::function<void(DescBuilder &)> &describe) const;
    std::string FilePath(uint8_t physical) const;
    // The 32-byte stamp block of a file, and its parts.
    std::string StampBlock(uint8_t physical) const;
    std::string Identity(uint8_t physical) const;   // bytes 128-135
    std::string Generation(uint8_t physical) const; // bytes 136-143
    void SetStampBlock(uint8_t physical, uint64_t identity, TestStamp generation) const;
    // The error-flag byte of a record file's control fields (offset 753).
    uint8_t ErrorFlags(uint8_t physical) const;
    void SetErrorFlags(uint8_t physical, uint8_t flags) const;
    // The stored information record, read through the record engine
    // (read-only); "" when it cannot be read.
    std::string InfoRecord() const;
    // The 8 bytes of a stamp as they are stored.
    static std::string StampBytes(TestStamp stamp);
    // Adds count records of size bytes to the file of a record type and
    // closes it again; returns their numbers.
    std::vector<uint32_t> AddRecords(uint8_t type, int count, int size) const;

private:
    const TempDir &dir_;
    TestDbSpec spec_;
    std::string descDir_;
    const char *saved_[3];
};

#endif
