// A database for the display-format and rule tests: record types 40 to 48
// in data files 1, 2, 3, 4, 6, 7, 1, 2, 3, and a description whose formats,
// groups and word lists each test adds.
//
//   40 book (class 1)   16 u32, 17 link, 18 text list, 20 u16, 24 sub-records
//                       of type 41, 26 link list, 29, 30, 31 texts; main
//                       fields 29, 30, 17
//   41 part (class 2)   16 u16, 17 text; main field 17
//   42 author (class 3) 16 text, 17 link; main field 16
//   43 derived-text rule (class 4), 44 derived-text list (class 5),
//   45 joined-text rule (class 6), 46 combined rule (class 7),
//   47 key rule (class 8), 48 key part (class 9): the rule fields with their
//   kinds' types, nested rules as sub-records.
// Class 47 describes fields 1 to 15.
#ifndef ZX_TESTS_LAB_TEXT_FIXTURE_H
#define ZX_TESTS_LAB_TEXT_FIXTURE_H

#include "db/dbopen.h"
#include "lab/labrec.h"
#include "support/dbmaker.h"
#include "support/descbuilder.h"
#include "support/tempdir.h"
#include "text_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum : int {
    kBookType = 40, kPartType, kAuthorType, kDerivedRuleType, kDerivedListType,
    kJoinedRuleType, kCombinedRuleType, kKeyRuleType, kKeyPartType
};

// The description builder with the record types above.
DescBuilder TextTestBuilder();

// A record-type descriptor: first field number, field types, and up to three
// main fields.
RecTypeSpec MakeRecTypeSpec(uint8_t first, std::vector<uint16_t> types, std::vector<uint8_t> mains = {});

// Builds a record field by field (fields go in through MakeFieldRoom).
class RecMaker {
public:
    explicit RecMaker(int type);
    ~RecMaker();
    RecMaker(const RecMaker &) = delete;
    RecMaker &operator=(const RecMaker &) = delete;

    RecMaker &Fixed(int f, const std::string &bytes);
    RecMaker &Var(int f, const std::string &bytes);
    RecMaker &Text(int f, const std::string &internal) { return Var(f, internal + std::string(1, '\0')); }
    RecMaker &U16(int f, uint16_t v);
    RecMaker &Byte(int f, uint8_t v) { return Fixed(f, std::string(1, static_cast<char>(v))); }
    RecMaker &Link(int f, const RecordId &id);
    // A repeatable field of variable occurrences (count, offsets, data).
    RecMaker &List(int f, const std::vector<std::string> &occurrences);
    RecMaker &Texts(int f, const std::vector<std::string> &internal);
    RecMaker &Links(int f, const std::vector<RecordId> &ids);
    RecMaker &Subs(int f, const std::vector<const RecMaker *> &subs);

    std::string Body() const;
    LabRec *get() { return &rec_; }

private:
    LabRec rec_;
};

class TextTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds formats, groups and word lists before the description is built.
    virtual void Describe(DescBuilder &) {}
    // Builds the description anew with describe's additions.
    void Redescribe(const std::function<void(DescBuilder &)> &describe);
    // Stores the record's body; its identifier.
    RecordId Store(const RecMaker &r);
    RecordId Store(int type, const std::string &body);
    // Stores r's body as the data of the stored record id.
    void Rewrite(const RecordId &id, const RecMaker &r);

    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    DatabaseOpenRequest request_;
    std::unique_ptr<BuiltDescription> desc_;
    std::unique_ptr<CurrentDescScope> scope_;
    // Earlier descriptions stay alive: records made under them keep
    // references to their (identical) record-type descriptors.
    std::vector<std::unique_ptr<BuiltDescription>> old_;
    uint32_t savedAccess_ = 0;
};

#endif
