// A small database description for the record-buffer tests, and helpers to
// build record images byte by byte.
//
// Record types 40 (class 1), 41 (class 2, the sub-records) and 42 (class 3,
// no descriptor).  Class 47 describes fields 1 to 15.  Class 1, fields 16
// on:
//   16 u32 0x0604      17 link 0x0A06       18 text list 0xC100
//   19 codes 0xA105    20 u16 0x0402        21 u8 0x0201
//   22 u8 list 0x8201  23 u16 codes 0xA202  24 sub-records 0xD029
//   25 bytes 0x4200    26 link list 0x8A06  27 code 0x2105
//   28 u16 code 0x2202 29, 30, 31 text 0x4100
// Class 2 (type 41): 16 u16 0x0402, 17 text 0x4100.
#ifndef ZX_TESTS_LAB_FIXTURE_H
#define ZX_TESTS_LAB_FIXTURE_H

#include "lab/labrec.h"
#include "support/descbuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

std::unique_ptr<BuiltDescription> LabTestDescription();
// The builder behind LabTestDescription; the record types 40 to 42 kept in
// the physical files given, of the data files named.
DescBuilder LabTestDescriptionBuilder(const std::vector<std::string> &dataFiles = {"labadat"},
                                      const std::vector<uint8_t> &physical = {1, 1, 1});

// A record buffer whose image is freed at the end of the scope.
struct OwnedRec {
    LabRec rec;
    OwnedRec() = default;
    explicit OwnedRec(const LabRec &r) : rec(r) {}
    ~OwnedRec() { FreeLabRec(&rec); }
    OwnedRec(const OwnedRec &) = delete;
    OwnedRec &operator=(const OwnedRec &) = delete;
    LabRec *get() { return &rec; }
    LabRec *operator->() { return &rec; }
};

// A zeroed block of n usable bytes (at least 16) laid out as LabAlloc lays
// its blocks out, whose heap bytes end with its usable bytes: a read past
// them is a read past the allocation, which the sanitizer build reports
// (LabAlloc's blocks have spare heap bytes behind them).  LabFree frees it.
// Not to be grown: LabRealloc counts on the spare bytes of its own blocks;
// grow a CopyRecordImage of it instead.
void *ExactLabBlock(size_t n);
// An image of type type whose body is body, in a block of exactly its size
// (ExactLabBlock), bound as a loaded image is (capacity = D).
LabRec ImageOf(int type, const std::string &body);
// The body bytes of rec's image.
std::string BodyOf(const LabRec &rec);

// Sets CurrentDbDesc to the test description for each test.
class LabTest : public testing::Test {
protected:
    LabTest() : desc_(LabTestDescription()), scope_(*desc_) {}

private:
    std::unique_ptr<BuiltDescription> desc_;
    CurrentDescScope scope_;
};

std::string Le16(uint16_t v);
// The body of a repeatable variable field behind its count: the offsets of
// occurrences 1 to n-1 (from occurrence 0), then the occurrences.
std::string OccurrenceList(const std::vector<std::string> &occurrences);

#endif
