/*
 * Exercises the lab record layer: making empty records, adding fields through MakeFieldRoom,
 * reading them back through the offset, occurrence and value accessors, validation, sub-record
 * extraction, image growth with a tail, copying and attaching images. Most tests use the LabTest
 * fixture under the alias LabRecords, make a record with NewEmptyLabRecord or NewLabRecord, write
 * bytes at the body offset MakeFieldRoom returns, then compare the whole body as hex and run
 * ValidateLabRecord. Tests that depend on the globals RecordSerial or LabError set them first, and
 * some capture stdout to match the diagnostic lines a failing call prints. One test builds its own
 * description with DescBuilder and installs it only while a CurrentDescScope lives.
 */
#include "lab/labrec.h"

#include "common/lebytes.h"
#include "common/marcconv.h"
#include "lab_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using LabRecords = LabTest;

// Renders each byte as two uppercase hex digits with one space between bytes, so a failing body
// comparison shows readable bytes; for example the bytes 0x00 and 0x1D give "00 1D", and an empty
// string gives "".
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // Iterating as unsigned char keeps bytes of 0x80 and above from sign-extending, so c >> 4
    // stays within 0 to 15 and indexes the digit table.
    for (unsigned char c : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The bytes of occurrence 0 of field f in hexadecimal, or "absent".
std::string OccurrenceHex(const LabRec *rec, int f)
{
    // A present field with no bytes gives "" through Hex, while a null pointer gives "absent", so
    // the two cases stay distinguishable.
    unsigned len = 0;
    const unsigned char *p = OccurrenceData(rec, f, 0, &len);
    return p ? Hex(std::string(reinterpret_cast<const char *>(p), len)) : "absent";
}

// Adds field f with the given data bytes through MakeFieldRoom.
void AddField(LabRec *rec, int f, const std::string &data, int fixed)
{
    // MakeFieldRoom reserves data.size() bytes for field f and returns their offset in the body,
    // or kNoOffset when it refuses; the caller writes the bytes itself.
    unsigned at = MakeFieldRoom(rec, f, static_cast<unsigned>(data.size()), fixed);
    // A fatal assertion inside this void helper returns only from the helper, so the calling test
    // goes on after a refusal but the failure is still recorded.
    ASSERT_NE(at, kNoOffset) << "field " << f;
    // With empty data nothing is copied, which is how the tests make a field that is present with
    // no bytes.
    memcpy(ImageBody(rec->image) + at, data.data(), data.size());
}

TEST_F(LabRecords, NewEmptyRecord)
{
    // The serial is reset so that the version checked below does not depend on records made by
    // earlier tests.
    RecordSerial = 1; // as at the start of a run
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    const RecordImage *image = r->image;
    // With the serial at 1 the new record gets version 2, so the serial is advanced before it is
    // used; SerialVersions relies on the same order.
    EXPECT_EQ(RecordIdVersion(ImageRecordId(image)), 2u);
    EXPECT_TRUE(IsNullRecordId(ImageRecordId(image)));
    EXPECT_EQ(ImageRecordType(image), 40);
    EXPECT_EQ(ImageDataLength(image), 3u);
    EXPECT_EQ(r->capacity, 34);
    EXPECT_EQ(LoadLe16(image + 22), 0xFFFF);
    EXPECT_EQ(LoadLe16(image + kImageFlags), 0);
    // As the bytes in FieldsAddedByteForByte show, the empty body is a leading zero byte, a field
    // count and a fixed-field count, with no field numbers and no data.
    EXPECT_EQ(Hex(BodyOf(r.rec)), "00 00 00");
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(FieldIndex(r.get(), 20), -1);
    EXPECT_EQ(OccurrenceCount(r.get(), 0), 1u);
    EXPECT_EQ(OccurrenceCount(r.get(), 5), 0u);
    EXPECT_EQ(OccurrenceCount(r.get(), 20), 0u);
    EXPECT_EQ(GetFieldU16(r.get(), 0), 40);
    EXPECT_EQ(FieldData(r.get(), 20), nullptr);
    EXPECT_TRUE(r->desc);
    EXPECT_EQ(LabRecClass(r.get()), 1);
    // The tail offset 33 is the header plus the three body bytes; CopiesAndAttach writes a tail at
    // kImageHeaderSize + 3 and reads it back at 33.
    EXPECT_EQ(ImageTailOffset(image), 33);
}

TEST_F(LabRecords, FieldsAddedByteForByte)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    AddField(r.get(), 20, Le16(0x1234), 1);
    // One field, one of it fixed, number 0x14 (20), then its two data bytes in little-endian
    // order.
    EXPECT_EQ(Hex(BodyOf(r.rec)), "00 01 01 14 34 12");
    AddField(r.get(), 21, "\x56", 1);
    // The new fixed field 21 goes ahead of 20 in both the number list and the data, so its byte 56
    // comes before 34 12.
    EXPECT_EQ(Hex(BodyOf(r.rec)), "00 02 02 15 14 56 34 12");
    // The three-byte length takes the literal's terminating NUL as well, so the text field holds
    // "Th"-style two characters plus its NUL.
    AddField(r.get(), 30, std::string("\x54\x68", 3), 0);
    AddField(r.get(), 31, std::string("\x6A\x72", 3), 0);
    // With two variable fields the body gains a 16-bit value after the counts: 0F 00 is 15, the
    // offset reported for field 31; field 30 starts at 12, which is 3 count bytes, 2 offset bytes,
    // 4 numbers and 3 fixed bytes.
    EXPECT_EQ(Hex(BodyOf(r.rec)), "00 04 02 0F 00 15 14 1E 1F 56 34 12 54 68 00 6A 72 00");
    EXPECT_EQ(ImageDataLength(r->image), 18u);
    EXPECT_EQ(FieldOffset(r.get(), 30), 12u);
    EXPECT_EQ(FieldOffset(r.get(), 31), 15u);
    EXPECT_EQ(FieldOffset(r.get(), 21), 9u);
    EXPECT_EQ(FieldOffset(r.get(), 20), 10u);
    EXPECT_EQ(FieldIndex(r.get(), 21), 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(GetFieldU16(r.get(), 20), 0x1234);
    EXPECT_EQ(GetFieldByte(r.get(), 21), 0x56u);
    EXPECT_EQ(GetFieldI16(r.get(), 20), 0x1234);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldValuePtr(r.get(), 31, 0)), "\x6A\x72");
    EXPECT_EQ(FieldValuePtr(r.get(), 31, 1), nullptr);
    unsigned len = 0;
    const unsigned char *p = OccurrenceData(r.get(), 30, 0, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(p[0], 0x54);
    ASSERT_NE(OccurrenceData(r.get(), 20, 0, &len), nullptr);
    EXPECT_EQ(len, 2u);
    ASSERT_NE(OccurrenceData(r.get(), 31, 0, &len), nullptr);
    EXPECT_EQ(len, 3u);
    // A text field has a single occurrence, so index 1 gives null just as FieldValuePtr does
    // above.
    EXPECT_EQ(OccurrenceData(r.get(), 31, 1, &len), nullptr);

    // A fixed field from the common descriptor becomes position 0, the others
    // move one up; a fixed field number below 16 is typed through class 47.
    AddField(r.get(), 3, std::string("\x01\x02\x03\x04", 4), 1);
    // Adding fixed field 3 moves it to position 0 and pushes 21 to position 1, while the data
    // lookups of 20, 30 and 31 still find their bytes.
    EXPECT_EQ(FieldIndex(r.get(), 3), 0);
    EXPECT_EQ(FieldIndex(r.get(), 21), 1);
    EXPECT_EQ(GetFieldU16(r.get(), 20), 0x1234);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 30)), "\x54\x68");
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 31)), "\x6A\x72");
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
}

TEST_F(LabRecords, RepeatableFixedFieldWithU16Count)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    // The field starts with a zero byte, then the element count 300 as little-endian 2C 01, then
    // one byte per element.
    std::string data = std::string("\x00\x2C\x01", 3);
    for (int k = 0; k < 300; ++k)
        data += static_cast<char>(k & 0xFF);
    AddField(r.get(), 22, data, 0);
    // Body offset 4 is the three count bytes plus the single field number, which is where the only
    // field's data begins.
    EXPECT_EQ(Hex(BodyOf(r.rec).substr(4, 3)), "00 2C 01");
    EXPECT_EQ(OccurrenceCount(r.get(), 22), 300u);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    unsigned base = FieldOffset(r.get(), 22);
    // With element size 1, element k sits at base + 3 + k, past the three prefix bytes; index 300
    // equals the count and is refused.
    EXPECT_EQ(ElementOffset(r.get(), 22, 299, 1), base + 3 + 299);
    EXPECT_EQ(ElementOffset(r.get(), 22, 300, 1), kNoOffset);
    const unsigned char *last = FieldValuePtr(r.get(), 22, 299);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 299 & 0xFF);
    unsigned len = 0;
    // OccurrenceData returns the same pointer as FieldValuePtr and a length of one element.
    EXPECT_EQ(OccurrenceData(r.get(), 22, 299, &len), last);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(FieldValuePtr(r.get(), 22, 300), nullptr);
    // One element fewer than the count: the elements leave the field.
    StoreLe16(ImageBody(r->image) + base + 1, 301);
    // Validation rejects the image and leaves a sub-code in LabValidationCode, without repairing
    // the count.
    EXPECT_EQ(ValidateLabRecord(r.get()), 113);
    EXPECT_EQ(LabValidationCode, 8u);
}

TEST_F(LabRecords, TwoByteCodeElements)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    // One count byte (3) followed by three 2-byte little-endian elements, seven data bytes in all.
    AddField(r.get(), 23, std::string("\x03") + Le16(0x00AB) + Le16(0x1234) + Le16(0xBEEF), 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    // Elements of this field are 2 bytes apart, and element 2 reads back as 0xBEEF.
    EXPECT_EQ(FieldValuePtr(r.get(), 23, 1) - FieldValuePtr(r.get(), 23, 0), 2);
    EXPECT_EQ(LoadLe16(FieldValuePtr(r.get(), 23, 2)), 0xBEEF);
    unsigned len = 0;
    ASSERT_NE(OccurrenceData(r.get(), 23, 1, &len), nullptr);
    EXPECT_EQ(len, 2u);
    char text[64];
    // ValueText renders each element as four hex digits in the internal character set, joined by
    // the byte 0x0E, as the expected string is built below.
    ValueText(FieldData(r.get(), 23), FieldType(r.get(), 23), nullptr, text, sizeof text);
    char a[8], b[8], c[8];
    Latin2StringToInternal("00AB", a);
    Latin2StringToInternal("1234", b);
    Latin2StringToInternal("BEEF", c);
    EXPECT_EQ(std::string(text), std::string(a) + "\x0E" + b + "\x0E" + c);
    // Four elements claimed over six bytes.
    ImageBody(r->image)[FieldOffset(r.get(), 23)] = 4;
    EXPECT_EQ(ValidateLabRecord(r.get()), 113);
    EXPECT_EQ(LabValidationCode, 8u);
}

TEST_F(LabRecords, RepeatableVariableOccurrences)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    // The length 2 keeps the NUL after the one character, so this is a complete text.
    AddField(r.get(), 29, std::string("\x54", 2), 0);
    // Three texts: offsets of occurrences 1 and 2 relative to occurrence 0.
    std::string list = std::string("\x03") + Le16(3) + Le16(4) + std::string("ab\0\0xyz\0", 8);
    AddField(r.get(), 18, list, 0);
    AddField(r.get(), 30, std::string("\x72", 2), 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(OccurrenceCount(r.get(), 18), 3u);
    unsigned base = FieldOffset(r.get(), 18);
    // Occurrence 0 starts at base + 5: one count byte and two 2-byte offsets; occurrence 2 adds
    // its stored offset 4.
    EXPECT_EQ(OccurrenceOffset(r.get(), 18, 0), base + 5);
    EXPECT_EQ(OccurrenceOffset(r.get(), 18, 2), base + 5 + 4);
    EXPECT_EQ(OccurrenceOffset(r.get(), 18, 3), kNoOffset);
    unsigned len = 0;
    EXPECT_STREQ(reinterpret_cast<const char *>(OccurrenceData(r.get(), 18, 0, &len)), "ab");
    // Each length is the gap to the next occurrence's offset: 3 for "ab" plus NUL, 1 for the empty
    // text; the last runs to the next field.
    EXPECT_EQ(len, 3u);
    EXPECT_STREQ(reinterpret_cast<const char *>(OccurrenceData(r.get(), 18, 1, &len)), "");
    EXPECT_EQ(len, 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(OccurrenceData(r.get(), 18, 2, &len)), "xyz");
    EXPECT_EQ(len, 4u); // up to the next field
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldValuePtr(r.get(), 18, 2)), "xyz");
    char text[64];
    int n = ValueText(FieldData(r.get(), 18), FieldType(r.get(), 18), nullptr, text, sizeof text);
    EXPECT_EQ(std::string(text), "ab\x0E\x0Exyz");
    // The returned 8 is one more than the seven characters of "ab", two separators and "xyz".
    EXPECT_EQ(n, 8);
}

TEST_F(LabRecords, SubRecords)
{
    // Two sub-records of type 41: {16: 7, 17: "a"} and {17: ""}.
    std::string first = std::string("\x00\x02\x01\x10\x11", 5) + Le16(7) + std::string("\x54\0", 2);
    // One variable field 17 holding only a NUL, that is an empty text.
    std::string second = std::string("\x00\x01\x00\x11\x00", 5);
    // The field is a count byte (2), the 16-bit size of the first body as the offset of the
    // second, then both bodies back to back.
    std::string field = std::string("\x02") + Le16(static_cast<uint16_t>(first.size())) + first + second;
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    AddField(r.get(), 24, field, 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);

    OwnedRec sub;
    // Extraction makes a separate record of type 41 whose body equals the first embedded body byte
    // for byte.
    ASSERT_EQ(ExtractSubRecord(r.get(), 24, 0, sub.get()), 1);
    EXPECT_EQ(LabRecType(sub.get()), 41);
    EXPECT_EQ(BodyOf(sub.rec), first);
    EXPECT_EQ(ValidateLabRecord(sub.get()), 0);
    EXPECT_EQ(GetFieldU16(sub.get(), 16), 7);
    EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(sub.get(), 17)), "\x54");

    OwnedRec sub2;
    ASSERT_EQ(ExtractSubRecord(r.get(), 24, 1, sub2.get()), 1);
    EXPECT_EQ(BodyOf(sub2.rec), second);
    EXPECT_EQ(ValidateLabRecord(sub2.get()), 0);
    OwnedRec none;
    // Index 2 is past the two sub-records and field 29 holds text, so both calls return 0 and
    // leave the target without an image.
    EXPECT_EQ(ExtractSubRecord(r.get(), 24, 2, none.get()), 0);
    EXPECT_EQ(ExtractSubRecord(r.get(), 29, 0, none.get()), 0); // not a sub-record field
    EXPECT_EQ(none->image, nullptr);
}

TEST_F(LabRecords, SerialVersions)
{
    RecordSerial = 1;
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    EXPECT_EQ(RecordIdVersion(ImageRecordId(r->image)), 2u);
    // Each record advances the serial: 65533 more records bring it to 65535, whose low 16 bits are
    // 0xFFFF, which is skipped, so the last record gets 65536 and version 0.
    for (int i = 0; i < 65533; ++i) {
        FreeLabRec(r.get());
        ASSERT_EQ(NewEmptyLabRecord(r.get(), 41), 1);
        ASSERT_NE(RecordIdVersion(ImageRecordId(r->image)), 0xFFFFu);
    }
    EXPECT_EQ(RecordIdVersion(ImageRecordId(r->image)), 0u);
    // Every serial whose low 16 bits are 0xFFFF is skipped, not only the first.
    RecordSerial = 131070;
    FreeLabRec(r.get());
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    // From 131070 the next serial 131071 has low bits 0xFFFF and is skipped, so the record uses
    // 131072.
    EXPECT_EQ(RecordSerial, 131072u);
    EXPECT_EQ(RecordIdVersion(ImageRecordId(r->image)), 0u);
}

TEST_F(LabRecords, TypeOutsideTheDescription)
{
    OwnedRec r;
    LabError = 0;
    testing::internal::CaptureStdout();
    // Types 43 and 39 are both refused, each printing one diagnostic line.
    EXPECT_EQ(NewLabRecord(r.get(), 43, 10), 0);
    EXPECT_EQ(NewLabRecord(r.get(), 39, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!break:lr_new/1: 4040:102b\n!break:lr_new/1: 4040:1027\n");
    // LabError holds the result of the second failure, which the expectation writes as 4096 plus
    // the type 39.
    EXPECT_EQ(LabError, 4096u + 39);
    EXPECT_EQ(r->image, nullptr);
    // A type without descriptor makes a record without descriptor.
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 42), 1);
    EXPECT_FALSE(r->desc);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_FALSE(FieldAllowed(r.get(), 20));
    testing::internal::CaptureStdout();
    // Without a descriptor no field is allowed, so room is refused and even position 0 has no
    // offset.
    EXPECT_EQ(MakeFieldRoom(r.get(), 20, 2, 1), kNoOffset);
    EXPECT_EQ(FieldOffsetAt(r.get(), 0), kNoOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!break:l_newoff/1: 4040:0001\n!break:lg_off/3: 5151:0011\n");
    EXPECT_EQ(LabError, 1u);
}

TEST_F(LabRecords, FieldOffsetAtMissingPieces)
{
    testing::internal::CaptureStdout();
    // A null record and a record with a descriptor but no image each print a different line and
    // return kNoOffset.
    EXPECT_EQ(FieldOffsetAt(nullptr, 0), kNoOffset);
    LabRec empty;
    empty.desc = ClassDescriptor(1);
    EXPECT_EQ(FieldOffsetAt(&empty, 0), kNoOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!break:lg_off/1: 5454:0010\n!break:lg_off/2: 5454:0012\n");

    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    AddField(r.get(), 20, Le16(1), 1);
    AddField(r.get(), 29, std::string("\x54", 2), 0);
    // A missing field's position -1 is absent, never the data start.
    EXPECT_EQ(FieldOffsetAt(r.get(), -1), kNoOffset);
    EXPECT_EQ(FieldOffset(r.get(), 31), kNoOffset);
    EXPECT_EQ(FieldOffsetAt(r.get(), 2), kNoOffset);
    // Position 0 is fixed field 20 at 5 (three count bytes and two numbers); position 1, text 29,
    // follows its two bytes at 7.
    EXPECT_EQ(FieldOffsetAt(r.get(), 0), 5u);
    EXPECT_EQ(FieldOffsetAt(r.get(), 1), 7u);
    // The value getters return 0 for a field that is absent, and FieldType returns -1 for a null
    // record or field 32.
    EXPECT_EQ(GetFieldByte(r.get(), 31), 0u);
    EXPECT_EQ(GetFieldU16(r.get(), 31), 0u);
    EXPECT_EQ(OccurrenceCount(nullptr, 0), 0u);
    EXPECT_EQ(FieldType(nullptr, 0), -1);
    EXPECT_EQ(FieldType(r.get(), 0), 0x0302);
    EXPECT_EQ(FieldType(r.get(), 32), -1);
}

TEST_F(LabRecords, FieldsThatMayBeAdded)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 41), 1);
    // For a type 41 record, fields 16, 17 and 3 may be added, while 2 and 18 may not.
    EXPECT_TRUE(FieldAllowed(r.get(), 16));
    EXPECT_TRUE(FieldAllowed(r.get(), 17));
    EXPECT_TRUE(FieldAllowed(r.get(), 3));
    EXPECT_FALSE(FieldAllowed(r.get(), 2));
    EXPECT_FALSE(FieldAllowed(r.get(), 18));
    EXPECT_FALSE(FieldAllowed(nullptr, 16));
    EXPECT_TRUE(FieldAllowedForClass(1, 31));
    EXPECT_FALSE(FieldAllowedForClass(1, 32));
    EXPECT_TRUE(FieldAllowedForClass(1, 17));
    EXPECT_FALSE(FieldAllowedForClass(3, 5)); // no descriptor
    LabError = 0;
    testing::internal::CaptureStdout();
    // A field that is not allowed is refused with one diagnostic line and LabError set to 1; a
    // null record is refused as well.
    EXPECT_EQ(MakeFieldRoom(r.get(), 18, 1, 0), kNoOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!break:l_newoff/1: 4040:0001\n");
    EXPECT_EQ(LabError, 1u);
    EXPECT_EQ(MakeFieldRoom(nullptr, 18, 1, 0), kNoOffset);
}

// Numbers 3 to 17 may be added to a record of any class with a
// descriptor, but validation types them by the descriptors: one that they
// do not describe is refused, the image left as it was, where it would
// have left an image that validation refuses.
TEST(LabRecordsOutsideTheDescriptors, AllowedFieldsThatNoDescriptorTypes)
{
    // This test builds its own description rather than using the fixture, so the record type 40 is
    // described only by the two specs below.
    DescBuilder b;
    b.DataFiles(1, {"labadat"});
    b.RecordTypes(40, {"Konyv"}, {1}, {1});
    RecTypeSpec own;
    own.firstField = 20;
    // Types listed from firstField on: the own descriptor covers fields 20 and 21, as the cases
    // below expect.
    own.types = {0x4100, 0x0402};
    RecTypeSpec common;
    common.firstField = 1;
    // The common descriptor starts at field 1 with three types, so field 3 is typed but 5, 16 and
    // 17 are not.
    common.types = {0x0402, 0x4100, 0x0201};
    // Only slot 0 and the last of the 47 slots are filled; every other slot is left without a
    // descriptor.
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = own;
    descs[46] = common;
    b.RecTypeDescs(1, descs);
    std::unique_ptr<BuiltDescription> built = b.Build();
    // The scope keeps the built description current; built is declared first, so it is destroyed
    // after the scope.
    CurrentDescScope scope(*built);
    struct Case {
        int f;
        int fixed;
        unsigned n;
        bool typed;
    };
    // Each case gives a field number, fixed flag, byte count and whether a descriptor types that
    // field.
    const Case cases[] = {{16, 1, 1, false}, {17, 0, 2, false}, {5, 1, 1, false}, {3, 1, 1, true}, {21, 1, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f);
        OwnedRec r;
        ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
        AddField(r.get(), 20, std::string("ab\0", 3), 0);
        const std::string before = BodyOf(r.rec);
        EXPECT_TRUE(FieldAllowed(r.get(), c.f));
        LabError = 0;
        unsigned at = MakeFieldRoom(r.get(), c.f, c.n, c.fixed);
        if (c.typed) {
            ASSERT_NE(at, kNoOffset);
            // The room is zeroed before 'x' is written so that no leftover bytes reach validation.
            memset(ImageBody(r->image) + at, 0, c.n);
            ImageBody(r->image)[at] = 'x';
            EXPECT_EQ(ValidateLabRecord(r.get()), 0) << "sub-code " << LabValidationCode;
            EXPECT_EQ(GetFieldByte(r.get(), c.f), static_cast<unsigned>('x'));
        } else {
            EXPECT_EQ(at, kNoOffset);
            EXPECT_EQ(LabError, 1u);
            // A refused field must leave the body exactly as it was before the call.
            EXPECT_EQ(BodyOf(r.rec), before);
        }
        // In both branches the record still validates and the earlier text field 20 reads back
        // unchanged.
        EXPECT_EQ(ValidateLabRecord(r.get()), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 20)), "ab");
    }
}

TEST_F(LabRecords, InvalidImagesAreNotChanged)
{
    // A text without its NUL.
    OwnedRec r(ImageOf(40, std::string("\x00\x01\x00\x1D\x54", 5)));
    EXPECT_EQ(ValidateLabRecord(r.get()), 113);
    // An image that fails validation is not extended, and its body stays byte for byte the same.
    EXPECT_EQ(MakeFieldRoom(r.get(), 30, 2, 0), kNoOffset);
    EXPECT_EQ(BodyOf(r.rec), std::string("\x00\x01\x00\x1D\x54", 5));
    unsigned len = 7;
    EXPECT_EQ(OccurrenceData(r.get(), 29, 0, &len), nullptr);
    // OccurrenceData sets len to 0 on failure, overwriting the 7 set beforehand.
    EXPECT_EQ(len, 0u);
}

TEST_F(LabRecords, ImagesStayWithin16Bits)
{
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    AddField(r.get(), 25, std::string(60000, 'x'), 0);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    LabError = 0;
    // With 60000 bytes already in the body, 5500 more would pass what a 16-bit data length holds,
    // so the call is refused and field 29 is not added.
    EXPECT_EQ(MakeFieldRoom(r.get(), 29, 5500, 0), kNoOffset);
    EXPECT_EQ(LabError, 1u);
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(FieldIndex(r.get(), 29), -1);

    // 255 fields fit; a 256th is refused.
    OwnedRec many;
    ASSERT_EQ(NewEmptyLabRecord(many.get(), 40), 1);
    for (int i = 0; i < 255; ++i)
        AddField(many.get(), 25, "x", 0);
    EXPECT_EQ(ValidateLabRecord(many.get()), 0);
    EXPECT_EQ(ImageBody(many->image)[kBodyFieldCount], 255);
    LabError = 0;
    // The field count is a single byte, so a 256th field is refused.
    EXPECT_EQ(MakeFieldRoom(many.get(), 25, 1, 0), kNoOffset);
    EXPECT_EQ(LabError, 1u);
}

TEST_F(LabRecords, GrowthKeepsTheTail)
{
    OwnedRec r;
    ASSERT_EQ(NewLabRecord(r.get(), 40, 20), 1);
    // The data length is set by hand to the three count bytes, so the tail can sit directly behind
    // them.
    StoreLe16(r->image + kImageDataLength, 3);
    RecordImage *image = r->image;
    // Five bytes are copied, so the tail keeps its NUL and can be read as a C string.
    memcpy(image + kImageHeaderSize + 3, "tail", 5);
    StoreLe16(image + kImageFlags, kImageHasTail);
    // Fits: the tail moves up in place.
    AddField(r.get(), 20, Le16(0x0102), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(r->image) + ImageTailOffset(r->image), "tail");
    // Does not fit: the block grows in steps of 64, the tail behind the body.
    AddField(r.get(), 25, std::string(100, 'y'), 0);
    // After growth the block size is a multiple of 64 and the capacity is the block minus the
    // header.
    EXPECT_EQ(LabBlockSize(r->image) % 64, 0u);
    EXPECT_EQ(r->capacity, LabBlockSize(r->image) - kImageHeaderSize);
    EXPECT_STREQ(reinterpret_cast<const char *>(r->image) + ImageTailOffset(r->image), "tail");
    EXPECT_EQ(ValidateLabRecord(r.get()), 0);
    EXPECT_EQ(GetFieldU16(r.get(), 20), 0x0102);

    // A direct growth zeroes the bytes where the tail stood.
    unsigned d = ImageDataLength(r->image);
    // GrowRecordImage extends the data by 200 bytes and moves the tail behind the new end.
    ASSERT_EQ(GrowRecordImage(r.get(), 200), 1);
    EXPECT_EQ(ImageDataLength(r->image), d + 200);
    // The first five bytes of the new area, where the tail stood, must read as zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ImageBody(r->image)) + d, 5), std::string(5, '\0'));
    EXPECT_STREQ(reinterpret_cast<const char *>(r->image) + ImageTailOffset(r->image), "tail");
    EXPECT_EQ(GrowRecordImage(nullptr, 1), 0);
}

// An image may hold bytes behind its fixed data that belong to no field
// (no variable field follows them).  The first variable field added drops
// them: it holds exactly the bytes its caller writes, and the image
// validates.  Without such bytes the field goes where it always went.
TEST_F(LabRecords, FirstVariableFieldDropsBytesOfNoField)
{
    struct Case {
        const char *what;
        std::string numbers; // field numbers of the fixed fields
        std::string fixedData;
        std::string stray;
        std::string tail; // "" for none
    };
    const Case cases[] = {
        {"no field, one byte", "", "", "/", ""},
        {"no field, several bytes", "", "", std::string("/xy\0\x01", 5), ""},
        {"two fixed fields, one byte", "\x15\x14", "\x56" + Le16(0x1234), "/", ""},
        {"two fixed fields, several bytes", "\x15\x14", "\x56" + Le16(0x1234), std::string("\0\xFF/ab", 5), ""},
        {"no field, more bytes than the field, a tail", "", "", "0123456789", "tail"},
        {"a fixed field, several bytes, a tail", "\x14", Le16(0x0102), "/ab", "tail"},
        {"no field, no such bytes", "", "", "", ""},
        {"a fixed field, no such bytes, a tail", "\x14", Le16(0x0102), "", "tail"},
    };
    struct Added {
        int f;
        std::string data;
        std::string first; // occurrence 0 in hexadecimal
    };
    const Added added[] = {{29, std::string("ab\0", 3), "61 62 00"}, {22, "\x02\x07\x08", "07"}, {25, "", ""}};
    for (const Case &c : cases) {
        for (const Added &a : added) {
            SCOPED_TRACE(std::string(c.what) + ", field " + std::to_string(a.f));
            // n is both the field count and the fixed-field count, because every number listed
            // here is a fixed field.
            const char n = static_cast<char>(c.numbers.size());
            const std::string head = std::string(1, '\0') + n + n + c.numbers;
            const std::string body = head + c.fixedData + c.stray;
            // A tail is stored with its NUL, so it takes one byte more than its text.
            const size_t tail = c.tail.empty() ? 0 : c.tail.size() + 1;
            OwnedRec r;
            // The record is made exactly large enough for the body and the tail.
            ASSERT_EQ(NewLabRecord(r.get(), 40, static_cast<unsigned>(body.size() + tail)), 1);
            memcpy(ImageBody(r->image), body.data(), body.size());
            StoreLe16(r->image + kImageDataLength, static_cast<uint16_t>(body.size()));
            if (tail) {
                memcpy(ImageBody(r->image) + body.size(), c.tail.c_str(), tail);
                StoreLe16(r->image + kImageFlags, kImageHasTail);
            }
            ASSERT_EQ(ValidateLabRecord(r.get()), 0); // such images are read as they are

            AddField(r.get(), a.f, a.data, 0);
            // After the add the count becomes n + 1, the new number follows the fixed ones, and
            // the stray bytes are gone: the new data comes right after the fixed data.
            const std::string expected =
                std::string(1, '\0') + static_cast<char>(n + 1) + n + c.numbers + static_cast<char>(a.f) + c.fixedData + a.data;
            EXPECT_EQ(Hex(BodyOf(r.rec)), Hex(expected));
            EXPECT_EQ(ValidateLabRecord(r.get()), 0) << "sub-code " << LabValidationCode;
            EXPECT_EQ(OccurrenceHex(r.get(), a.f), a.first);
            if (a.f == 22) {
                EXPECT_EQ(OccurrenceCount(r.get(), 22), 2u);
                EXPECT_EQ(*FieldValuePtr(r.get(), 22, 1), 0x08);
            } else if (a.f == 29) {
                EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 29)), "ab");
            } else {
                // The empty field 25 lands at the position just after the fixed fields.
                EXPECT_EQ(FieldIndex(r.get(), 25), static_cast<int>(c.numbers.size()));
                EXPECT_EQ(OccurrenceCount(r.get(), 25), 1u);
            }
            if (c.numbers.size() == 2) {
                EXPECT_EQ(GetFieldU16(r.get(), 20), 0x1234);
            }
            if (tail) {
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(r->image) + ImageTailOffset(r->image)), c.tail);
            }

            // A second variable field follows the first as usual.
            AddField(r.get(), 30, std::string("c\0", 2), 0);
            EXPECT_EQ(ValidateLabRecord(r.get()), 0) << "sub-code " << LabValidationCode;
            EXPECT_EQ(OccurrenceHex(r.get(), a.f), a.first);
            EXPECT_STREQ(reinterpret_cast<const char *>(FieldData(r.get(), 30)), "c");
        }
    }
}

// Empty fields made through MakeFieldRoom, in any order among others: after
// every step the image validates, takes further fields and reads back every
// field (an empty one as present with no bytes).
TEST_F(LabRecords, EmptyFieldsThenFurtherAddsAndReads)
{
    struct Step {
        int f;
        std::string data;
        int fixed;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const Step text29{29, std::string("ab\0", 3), 0}, text30{30, std::string("c\0", 2), 0}, empty25{25, "", 0},
        u16{20, Le16(0x1234), 1}, u8{21, "\x56", 1}, list22{22, "\x02\x07\x08", 0};
    const Case cases[] = {
        {"an empty field first, then a text, a fixed field, a text", {empty25, text29, u16, text30}},
        {"an empty field first, then fixed fields", {empty25, u16, u8}},
        {"an empty field first, then a list", {empty25, list22, text29}},
        {"two empty fields, then a text", {empty25, empty25, text29}},
        {"an empty field after a text", {text29, empty25, text30}},
        {"an empty field after fixed fields, then a text", {u16, empty25, u8, text30}},
        {"an empty field last", {u16, text29, text30, empty25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OwnedRec r;
        ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // After every add the image must validate before any reads.
            AddField(r.get(), c.steps[i].f, c.steps[i].data, c.steps[i].fixed);
            ASSERT_EQ(ValidateLabRecord(r.get()), 0) << "step " << i << ", sub-code " << LabValidationCode;
            // Every earlier step is read again, so an add that shifts bytes under an older field
            // is caught.
            for (size_t j = 0; j <= i; ++j) {
                const Step &s = c.steps[j];
                SCOPED_TRACE("field " + std::to_string(s.f));
                if (s.f == 22) {
                    EXPECT_EQ(OccurrenceCount(r.get(), 22), 2u);
                    // The list field 22 holds two one-byte elements, 07 and 08, and occurrence 0
                    // is 07.
                    EXPECT_EQ(OccurrenceHex(r.get(), 22), "07");
                } else {
                    // An empty step must read as "", which means present with no bytes rather than
                    // "absent".
                    EXPECT_EQ(OccurrenceHex(r.get(), s.f), Hex(s.data));
                }
            }
        }
        // Fields that no bytes written could make sound are refused and leave
        // the image as it is: of no bytes a text, a list, a fixed field of
        // size 2; a fixed field of other than its size; a fixed kind in the
        // variable area and the other way round.
        const std::string before = BodyOf(r.rec);
        // Each of these requests is refused on the image left by the case's steps, as the comment
        // above lists.
        for (const Step &s : {Step{31, "", 0}, Step{18, "", 0}, Step{22, "", 0}, Step{24, "", 0}, Step{20, "", 1},
                              Step{25, "", 1}, Step{20, "", 0}, Step{20, "x", 1}, Step{20, "xyz", 1},
                              Step{25, "xy", 1}, Step{20, "xy", 0}, Step{29, std::string("x\0", 2), 1}}) {
            LabError = 0;
            EXPECT_EQ(MakeFieldRoom(r.get(), s.f, static_cast<unsigned>(s.data.size()), s.fixed), kNoOffset)
                << "field " << s.f << " of " << s.data.size() << " bytes";
            EXPECT_EQ(LabError, 1u);
            // Every refusal must leave the body byte for byte as it was before it.
            EXPECT_EQ(BodyOf(r.rec), before);
        }
        EXPECT_EQ(FieldIndex(r.get(), 31), -1);
        AddField(r.get(), 31, std::string("z\0", 2), 0);
        EXPECT_EQ(ValidateLabRecord(r.get()), 0) << "sub-code " << LabValidationCode;
        EXPECT_EQ(OccurrenceHex(r.get(), 31), "7A 00");
        // Every case contains an empty field 25, so after adding field 31 occurrence 0 of field 25
        // must still be present and empty.
        EXPECT_EQ(OccurrenceHex(r.get(), 25), "");
    }
}

TEST_F(LabRecords, CopiesAndAttach)
{
    OwnedRec r;
    ASSERT_EQ(NewLabRecord(r.get(), 40, 20), 1);
    StoreLe16(r->image + kImageDataLength, 3);
    StoreLe16(r->image + kImageFlags, kImageHasTail);
    r->image[kImageHeaderSize + 3] = '\0'; // an empty tail
    // A tail that is only a NUL counts as no tail: the copy has the flag cleared but the same
    // bytes up to the flags.
    RecordImage *copy = CopyRecordImage(r->image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LoadLe16(copy + kImageFlags) & kImageHasTail, 0);
    EXPECT_EQ(memcmp(copy, r->image, kImageFlags), 0);
    FreeRecordImage(copy);

    memcpy(r->image + kImageHeaderSize + 3, "ab", 3);
    copy = CopyRecordImage(r->image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LoadLe16(copy + kImageFlags) & kImageHasTail, kImageHasTail);
    EXPECT_STREQ(reinterpret_cast<const char *>(copy) + 33, "ab");
    // 36 is the tail offset 33 plus "ab" and its NUL.
    EXPECT_GE(LabBlockSize(copy), 36u);

    LabRec attached;
    attached.image = copy;
    attached.flags = 5;
    StoreLe32(copy + 18, 0xDEADBEEF);
    // Attaching takes over the image and returns it, sets capacity to the data length of 3, clears
    // flags and the four bytes at offset 18, and clears the tail flag.
    EXPECT_EQ(AttachRecordImage(&attached), copy);
    EXPECT_EQ(attached.capacity, 3);
    EXPECT_EQ(attached.flags, 0);
    EXPECT_EQ(LoadLe32(copy + 18), 0u);
    EXPECT_EQ(LoadLe16(copy + kImageFlags) & kImageHasTail, 0);
    EXPECT_TRUE(attached.desc);
    FreeLabRec(&attached);
    // FreeLabRec releases the image and nulls the pointer; a null record and null images are
    // accepted without effect.
    EXPECT_EQ(attached.image, nullptr);
    FreeLabRec(nullptr);
    EXPECT_EQ(CopyRecordImage(nullptr), nullptr);
    EXPECT_EQ(AttachRecordImage(nullptr), nullptr);
}

TEST_F(LabRecords, HeaderAccessors)
{
    RecordId id;
    // Record id with 5, type 41 and a third argument of 0xFFFF, which IsAnyVersion reports as 1.
    SetRecordId(&id, 5, 41, 0xFFFF);
    EXPECT_EQ(IsAnyVersion(&id), 1);
    EXPECT_EQ(IsAnyVersion(nullptr), 0);
    EXPECT_EQ(RecordIdClass(&id), 2);
    SetRecordIdType(&id, 255);
    // Type 255 maps to no class, so the class is -1, the same result as for a null id.
    EXPECT_EQ(RecordIdClass(&id), -1);
    EXPECT_EQ(RecordIdClass(nullptr), -1);
    EXPECT_EQ(ImageRecordType(nullptr), -1);
    EXPECT_EQ(ImageClass(nullptr), -1);
    EXPECT_EQ(LabRecType(nullptr), -1);
    EXPECT_EQ(LabRecClass(nullptr), -1);
    EXPECT_EQ(ImageBody(static_cast<RecordImage *>(nullptr)), nullptr);
    EXPECT_EQ(ImageTailOffset(nullptr), -1);
    EXPECT_EQ(LabRecRecordId(nullptr), nullptr);
    OwnedRec r;
    ASSERT_EQ(NewEmptyLabRecord(r.get(), 40), 1);
    SetImageRecordType(r->image, 41);
    EXPECT_EQ(ImageClass(r->image), 2);
    EXPECT_EQ(LabRecType(r.get()), 41);
    EXPECT_EQ(LabRecRecordId(r.get()), ImageRecordId(r->image));
    // The record id is stored inside the image, six bytes from its start.
    EXPECT_EQ(reinterpret_cast<unsigned char *>(LabRecRecordId(r.get())), r->image + 6);
}

} // namespace
