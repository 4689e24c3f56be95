/*
 * Tests the six-byte record identifier and its text form. The bytes hold a 24-bit number, a type
 * byte and a 16-bit version, with both numbers stored low byte first. The text is one or two type
 * letters, then the decimal number, then ".version" only when the version isn't 1. Parsing must
 * give back exactly the bytes that formatting started from, and it refuses every other spelling.
 * The scratch-buffer helpers, null identifiers, copying and comparing are checked too.
 */
#include "common/recordid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

RecordId Make(uint32_t number, unsigned type, unsigned version)
{
    RecordId id;
    SetRecordId(&id, number, type, version);
    return id;
}

std::string Text(uint32_t number, unsigned type, unsigned version)
{
    RecordId id = Make(number, type, version);
    char buf[kRecordIdTextSize];
    // FormatRecordId writes into the caller's buffer of kRecordIdTextSize characters and returns
    // the text it wrote there.
    return FormatRecordId(&id, buf);
}

// The type letters of every record type, built independently of the code.
std::string Letters(unsigned type)
{
    // Types 48 to 73 use one letter, "a" to "z". Below 48, two letters count down from "aa" at 47:
    // type 21 gives 26, which is "ba", and type 0 gives 47, which is "bv". From 74 up, the letters
    // start at "ca": type 255 gives 181, which is "iz".
    std::string s;
    if (type < 48) {
        s += char('a' + (47 - type) / 26);
        s += char('a' + (47 - type) % 26);
    } else if (type < 74) {
        s += char('a' + type - 48);
    } else {
        s += char('c' + (type - 74) / 26);
        s += char('a' + (type - 74) % 26);
    }
    return s;
}

} // namespace

TEST(RecordId, StoredLayout)
{
    RecordId id = Make(0x123456, 49, 0xABCD);
    // Bytes 0 to 2 hold the number, byte 3 the type and bytes 4 and 5 the version.
    const unsigned char want[6] = {0x56, 0x34, 0x12, 49, 0xCD, 0xAB};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(id.bytes[i], want[i]) << i;
    EXPECT_EQ(RecordIdNumber(&id), 0x123456u);
    EXPECT_EQ(RecordIdType(&id), 49u);
    EXPECT_EQ(RecordIdVersion(&id), 0xABCDu);
}

TEST(RecordId, TypeLettersAtTheBoundaries)
{
    struct {
        unsigned type;
        const char *text;
    } cases[] = {{47, "aa12"}, {22, "az12"}, {21, "ba12"}, {0, "bv12"},  {48, "a12"},
                 {73, "z12"},  {74, "ca12"}, {99, "cz12"}, {100, "da12"}, {255, "iz12"}};
    for (const auto &c : cases)
        EXPECT_EQ(Text(12, c.type, 1), c.text) << c.type;
}

// Every record type letter, with short and longest numbers and versions:
// the text form parses back to the same six bytes.
TEST(RecordId, EveryTypeRoundTrips)
{
    const uint32_t numbers[] = {0, 7, 12345678 % 0xFFFFFF, kMaxRecordNumber};
    const unsigned versions[] = {0, 1, 3, 0xFFFF};
    for (unsigned type = 0; type < 256; ++type) {
        for (uint32_t n : numbers) {
            for (unsigned v : versions) {
                RecordId id = Make(n, type, v);
                std::string want = Letters(type) + std::to_string(n);
                // Version 1 is the only version written without a dot.
                if (v != 1)
                    want += "." + std::to_string(v);
                char buf[kRecordIdTextSize];
                ASSERT_EQ(std::string(FormatRecordId(&id, buf)), want);
                // The longest text, plus its terminating null, must fit the buffer size that
                // callers use.
                ASSERT_LE(want.size() + 1, size_t(kRecordIdTextSize));
                RecordId back;
                // Filling the target with 0x55 makes any byte that the parse fails to write show
                // up in the comparison.
                memset(&back, 0x55, sizeof back);
                ASSERT_EQ(ParseRecordId(want.c_str(), &back), &back) << want;
                ASSERT_EQ(SameRecordId(&id, &back), 1) << want;
            }
        }
    }
    // This is the longest text: the two-letter type 0, the largest number and the largest version.
    EXPECT_EQ(Text(kMaxRecordNumber, 0, 0xFFFF), "bv16777214.65535");
}

TEST(RecordId, ParseRefusesAnythingButTheExactTextForm)
{
    const char *refused[] = {
        nullptr, "", "a",
        "A12",       // capital read as a one-letter type, prints as bf12
        "a0012",     // leading zeros
        "a12xyz",    // trailing text
        "a12.",      // empty version
        "a12.1",     // version 1 is written without the dot
        "a12.03",    //
        "ab",        // no number
        "a 12", "a+12", "a-12",
        "a16777215", // the null identifier
        "a16777216", // beyond 24 bits: refused, not wrapped to 0
        "a33554444", // would wrap to a12
        "a12.65536", // beyond 16 bits: refused, not wrapped to 0
        "a12.65537", // would wrap to version 1
        "a99999999999999999999",
        "{a12", "a{12",
    };
    for (const char *t : refused) {
        RecordId id;
        // Each refused text, the null pointer included, makes the parse return null.
        EXPECT_EQ(ParseRecordId(t, &id), nullptr) << (t ? t : "(null)");
    }
}

TEST(RecordId, ParseAccepted)
{
    struct {
        const char *text;
        uint32_t number;
        unsigned type, version;
    } cases[] = {
        {"a12", 12, 48, 1},   {"a12.3", 12, 48, 3}, {"bv7", 7, 0, 1},
        {"iz7", 7, 255, 1},   {"ca7", 7, 74, 1},    {"b16777214.0", 0xFFFFFE, 49, 0},
        {"z0.65535", 0, 73, 0xFFFF},
    };
    for (const auto &c : cases) {
        RecordId id;
        ASSERT_EQ(ParseRecordId(c.text, &id), &id) << c.text;
        EXPECT_EQ(RecordIdNumber(&id), c.number) << c.text;
        EXPECT_EQ(RecordIdType(&id), c.type) << c.text;
        EXPECT_EQ(RecordIdVersion(&id), c.version) << c.text;
    }
}

TEST(RecordId, ScratchTextsAreReusedPerCall)
{
    RecordId a = Make(12, 48, 1), b = Make(5, 49, 2);
    // RecordIdText returns the same buffer on every call, so each call overwrites the text of the
    // one before.
    const char *ta = RecordIdText(&a);
    EXPECT_STREQ(ta, "a12");
    const char *tb = RecordIdText(&b);
    EXPECT_EQ(ta, tb);
    EXPECT_STREQ(tb, "b5.2");

    // ParseRecordIdText likewise returns one shared identifier on every successful parse and null
    // on a refused text. That storage is separate from the text buffer.
    RecordId *p = ParseRecordIdText("a12.3");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RecordIdVersion(p), 3u);
    RecordId *q = ParseRecordIdText("c9");
    EXPECT_EQ(p, q);
    EXPECT_EQ(RecordIdNumber(p), 9u);
    EXPECT_EQ(ParseRecordIdText("a0012"), nullptr);
    // The parsed identifier does not disturb the identifier text.
    EXPECT_STREQ(tb, "b5.2");
}

TEST(RecordId, NullCopyCompare)
{
    RecordId a = Make(12, 48, 1), b = Make(12, 48, 2), c;
    // Identifiers that differ only in version are not the same, and a null pointer on either side
    // compares as not the same.
    EXPECT_EQ(SameRecordId(&a, &b), 0);
    EXPECT_EQ(SameRecordId(&a, nullptr), 0);
    EXPECT_EQ(SameRecordId(nullptr, nullptr), 0);
    CopyRecordId(&a, &c);
    EXPECT_EQ(SameRecordId(&a, &c), 1);
    // A copy with a null source or a null target leaves c unchanged.
    CopyRecordId(nullptr, &c);
    CopyRecordId(&a, nullptr);
    EXPECT_EQ(SameRecordId(&a, &c), 1);

    // A null pointer counts as a null identifier. After SetNullRecordId the identifier reads as
    // type 48 with version 0.
    EXPECT_EQ(IsNullRecordId(nullptr), 1);
    EXPECT_EQ(IsNullRecordId(&a), 0);
    SetNullRecordId(&a);
    EXPECT_EQ(IsNullRecordId(&a), 1);
    EXPECT_EQ(RecordIdType(&a), 48u);
    EXPECT_EQ(RecordIdVersion(&a), 0u);
}
