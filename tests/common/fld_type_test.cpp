#include "common/fld_type.h"

#include "common/datestr.h"
#include "common/lebytes.h"
#include "common/marcconv.h"
#include "common/recordid.h"
#include "support/descbuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Internal codes used below: '-' 0x3B, ',' 0x23, digits 0x30.., a 0x54,
// b 0x68, c 0x6A, d 0x72; the list separator 0x0E.

std::string Internal(const char *latin2)
{
    char out[256];
    Latin2StringToInternal(latin2, out);
    return out;
}

// The text of value (stored bytes) of type in a buffer of size bytes; the
// bytes behind the size are checked to stay untouched.
struct Text {
    std::string text;
    int result;
};

Text TextOf(const std::string &value, int type, int size, const char *mask = nullptr)
{
    std::vector<char> out(static_cast<size_t>(size) + 8, '\x7F');
    int r = ValueText(value.data(), type, mask, out.data(), size);
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i)
        EXPECT_EQ(out[i], '\x7F') << "written beyond the size at " << i;
    if (size == 0)
        return {"<untouched>", r};
    size_t len = strnlen(out.data(), static_cast<size_t>(size));
    EXPECT_LT(len, static_cast<size_t>(size)) << "not terminated inside the size";
    return {std::string(out.data(), len), r};
}

std::string U16(uint16_t v)
{
    std::string s(2, '\0');
    StoreLe16(&s[0], v);
    return s;
}

std::string U32(uint32_t v)
{
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

std::string Link(uint32_t number, unsigned type, unsigned version)
{
    RecordId id;
    SetRecordId(&id, number, type, version);
    return std::string(reinterpret_cast<const char *>(id.bytes), 6);
}

std::string LinkText(uint32_t number, unsigned type, unsigned version)
{
    RecordId id;
    SetRecordId(&id, number, type, version);
    char buf[kRecordIdTextSize];
    return Internal(FormatRecordId(&id, buf));
}

TEST(ValueText, ScalarKinds)
{
    struct Case {
        const char *what;
        std::string value;
        int type;
        std::string want;
    };
    const Case cases[] = {
        {"i8 -5", "\xFB", 0x0101, "\x3B\x35"},
        {"i16 -5", U16(0xFFFB), 0x0302, "\x3B\x35"},
        {"u8", "\xFB", 0x0201, Internal("251")},
        {"u16", U16(0xFFFB), 0x0402, Internal("65531")},
        {"i32", U32(0xFFFFFF85), 0x0504, Internal("-123")},
        {"u32", U32(0xFFFFFFFF), 0x0604, Internal("4294967295")},
        {"bytes", "\x01\x02", 0x4200, Internal("<kód>")},
        {"unknown kind", U32(1) + U32(2), 0x0808, Internal("HIBA")},
        {"two-byte code", U16(0x00AB), 0x22AB, Internal("00AB")},
        {"day number", U32(DayNumber(2012, 2, 29)), 0x0904, Internal("20120229")},
        {"link", Link(12, 48, 3), 0x0A06, LinkText(12, 48, 3)},
        {"text", "\x54\x68\x03\x35", 0x4100, "\x54\x68\x03\x35"},
    };
    for (const Case &c : cases) {
        Text t = TextOf(c.value, c.type, 64);
        EXPECT_EQ(t.text, c.want) << c.what;
        EXPECT_EQ(t.result, static_cast<int>(c.want.size())) << c.what;
    }
    EXPECT_EQ(Internal("<kód>"), std::string("\x46\x9C\xB2\x72\x47"));
}

// Every integer kind at the edges of its range and of each digit count
// reads as its decimal text.
TEST(ValueText, IntegersAtEveryDigitCount)
{
    std::vector<int64_t> values = {0, INT32_MIN, INT32_MAX, UINT32_MAX};
    for (int64_t p = 1; p <= 1000000000; p *= 10)
        for (int64_t v : {p - 1, p, p + 1, 2 * p, 9 * p + p - 1})
            for (int64_t sign : {1, -1})
                values.push_back(sign * v);
    struct Kind {
        int type;
        int64_t low, high;
        size_t bytes;
    };
    const Kind kinds[] = {
        {0x0101, INT8_MIN, INT8_MAX, 1},   {0x0201, 0, UINT8_MAX, 1},  {0x0302, INT16_MIN, INT16_MAX, 2},
        {0x0402, 0, UINT16_MAX, 2},        {0x0504, INT32_MIN, INT32_MAX, 4}, {0x0604, 0, UINT32_MAX, 4},
    };
    for (const Kind &k : kinds)
        for (int64_t v : values) {
            if (v < k.low || v > k.high)
                continue;
            std::string stored(k.bytes, '\0');
            for (size_t b = 0; b < k.bytes; ++b)
                stored[b] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * b));
            std::string want = Internal(std::to_string(v).c_str());
            EXPECT_EQ(TextOf(stored, k.type, 32).text, want) << k.type << " " << v;
            // Just fitting, and one byte short.
            int exact = static_cast<int>(want.size()) + 1;
            EXPECT_EQ(TextOf(stored, k.type, exact).text, want) << k.type << " " << v;
            EXPECT_EQ(TextOf(stored, k.type, exact - 1).text, want.substr(0, want.size() - 1)) << k.type << " " << v;
        }
}

// Thousandths round half away from zero to hundredths; the hundredths carry
// into the units and a negative value keeps its sign.
TEST(ValueText, Thousandths)
{
    struct Case {
        int32_t v;
        const char *want;
    };
    const Case cases[] = {
        {1234, "1,23"}, {2005, "2,01"}, {1000, "1"},      {4, "0"},      {1999, "2"},
        {995, "1"},     {-1234, "-1,23"}, {-234, "-0,23"}, {-1000, "-1"}, {2000, "2"},
        {-4, "0"},      {-1995, "-2"},  {5, "0,01"},     {-5, "-0,01"}, {INT32_MIN, "-2147483,65"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextOf(U32(static_cast<uint32_t>(c.v)), 0x0704, 32).text, Internal(c.want)) << c.v;
}

TEST(ValueText, CutsAtCharacterBoundaries)
{
    struct Case {
        std::string text;
        int size;
        std::string want;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc"},
        {"abcdef", 7, "abcdef"},
        {"abcdef", 6, "abcde"},
        {"abcdef", 1, ""},
        {std::string("a\x03X"), 3, "a"},                     // the cut would split 03 X
        {std::string("\x03\x03x"), 3, std::string("\x03\x03")}, // 03 03 is one character
        {std::string("a\x03\x03\x03X"), 5, std::string("a\x03\x03")},
        {"", 4, ""},
        // Texts that fit whole: a last byte 0x03 may or may not start a
        // character of two bytes.
        {std::string("ab\x03"), 10, "ab"},
        {std::string("a\x03\x03"), 10, std::string("a\x03\x03")},
        {std::string("\x03\x03\x03"), 10, std::string("\x03\x03")},
        {std::string("\x03\x03\x03\x03"), 10, std::string("\x03\x03\x03\x03")},
        {std::string("\x03" "a\x03"), 4, std::string("\x03" "a")},
        {std::string("x\x03" "a"), 4, std::string("x\x03" "a")},
    };
    for (const Case &c : cases) {
        Text t = TextOf(c.text + '\0', 0x4100, c.size);
        EXPECT_EQ(t.text, c.want) << testing::PrintToString(c.text) << " at " << c.size;
        EXPECT_EQ(t.result, static_cast<int>(c.want.size())) << testing::PrintToString(c.text);
    }
    // Converted program text is cut the same way.
    EXPECT_EQ(TextOf(U32(4294967295u), 0x0604, 4).text, Internal("429"));
    // Size 0 writes nothing at all.
    EXPECT_EQ(TextOf("abc", 0x4100, 0).result, 0);
    EXPECT_EQ(TextOf(U16(7), 0x0402, 0).result, 0);
}

TEST(ValueText, PictureMaskStaysInsideTheSize)
{
    EXPECT_EQ(TextOf(U16(1234), 0x0402, 16, "99-99").text, "12\x3B" "34");
    // The mask result never passes the size, terminator included.
    Text t = TextOf(U16(1234), 0x0402, 4, "99-99");
    EXPECT_EQ(t.text, "123");
    EXPECT_EQ(TextOf(U16(1234), 0x0402, 1, "99-99").text, "");
}

TEST(ValueText, Lists)
{
    // Three links joined by the separator; the result counts the final NUL.
    std::string links = std::string("\x03") + Link(1, 48, 1) + Link(2, 49, 7) + Link(300000, 40, 0);
    std::string want = LinkText(1, 48, 1) + "\x0E" + LinkText(2, 49, 7) + "\x0E" + LinkText(300000, 40, 0);
    Text t = TextOf(links, 0x8A06, 64);
    EXPECT_EQ(t.text, want);
    EXPECT_EQ(t.result, static_cast<int>(want.size()) + 1);

    // Two-byte codes step two bytes and print as four hexadecimal digits.
    std::string codes = std::string("\x02") + U16(0x00AB) + U16(0x1234);
    EXPECT_EQ(TextOf(codes, 0xA202, 32).text, Internal("00AB") + "\x0E" + Internal("1234"));

    // Texts: n - 1 offsets are skipped, then consecutive terminated texts.
    std::string texts = std::string("\x03") + U16(3) + U16(6) + "ab" + '\0' + "cd" + '\0' + "e" + '\0';
    EXPECT_EQ(TextOf(texts, 0xC100, 32).text, "ab\x0E" "cd\x0E" "e");

    // A count of 0 byte is followed by a u16 count.
    std::string big = std::string("\x00", 1) + U16(300) + std::string(300, '\x07');
    t = TextOf(big, 0x8201, 1024);
    EXPECT_EQ(t.result, 300 * 2);
    EXPECT_EQ(t.text.size(), 300u * 2 - 1);

    // An empty list writes an empty text.
    EXPECT_EQ(TextOf(std::string("\x00\x00\x00", 3), 0x8201, 8).result, 0);
    EXPECT_EQ(TextOf(std::string("\x00\x00\x00", 3), 0x8201, 8).text, "");
}

TEST(ValueText, ListsInSmallBuffers)
{
    std::string two = std::string("\x02") + U16(3) + "ab" + '\0' + "cd" + '\0';
    struct Case {
        int size;
        std::string want;
        int result;
    };
    const Case cases[] = {
        {0, "<untouched>", 0},
        {1, "", 1},
        {2, "a", 2},
        {3, "ab", 3},        // no room for a separator and a terminator after it
        {4, "ab\x0E", 4},    // the separator needs two bytes: itself and the end
        {5, "ab\x0E" "c", 5},
        {6, "ab\x0E" "cd", 6},
        {7, "ab\x0E" "cd", 6},
    };
    for (const Case &c : cases) {
        Text t = TextOf(two, 0xC100, c.size);
        EXPECT_EQ(t.text, c.want) << "size " << c.size;
        EXPECT_EQ(t.result, c.result) << "size " << c.size;
    }
}

TEST(ValueText, ListOfAKindWithoutSizeShowsItsFirstElement)
{
    std::string two = std::string("\x02") + U16(1) + "x" + "y";
    Text t = TextOf(two, 0xC200, 32);
    std::string kod = Internal("<kód>");
    EXPECT_EQ(t.text, kod + "\x0E");
    EXPECT_EQ(t.result, static_cast<int>(kod.size()) + 1);
    t = TextOf(std::string("\x01") + "x", 0xC200, 32);
    EXPECT_EQ(t.text, kod);
    EXPECT_EQ(t.result, static_cast<int>(kod.size()) + 1);
}

// ValueTextWithin of value, whose bytes lie in a heap block of exactly their
// size: under the sanitizer build a read past them reports.
Text TextWithin(const std::string &value, int type, int size = 64, const char *mask = nullptr)
{
    std::unique_ptr<char[]> bytes(new char[value.size() ? value.size() : 1]);
    memcpy(bytes.get(), value.data(), value.size());
    std::vector<char> out(static_cast<size_t>(size) + 8, '\x7F');
    int r = ValueTextWithin(bytes.get(), value.size(), type, mask, out.data(), size);
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i)
        EXPECT_EQ(out[i], '\x7F') << "written beyond the size at " << i;
    size_t len = strnlen(out.data(), static_cast<size_t>(size));
    EXPECT_LT(len, static_cast<size_t>(size)) << "not terminated inside the size";
    return {std::string(out.data(), len), r};
}

// The occurrences of a list of texts are found by their offsets: one
// without bytes (equal offsets, or the last one starting at the end of the
// list's bytes) is an empty text, and nothing past the bytes is read.
TEST(ValueText, ListOccurrencesWithoutBytes)
{
    struct Case {
        const char *what;
        std::string value;
        std::string want;
        int result;
    };
    const std::string T = "\x54", V = "\x56", Z(1, '\0');
    const Case cases[] = {
        {"equal offsets", "\x03" + U16(2) + U16(2) + T + Z + V + Z, T + "\x0E\x0E" + V, 5},
        {"last one at the end", "\x02" + U16(2) + T + Z, T + "\x0E", 3},
        {"two at the end", "\x03" + U16(2) + U16(2) + T + Z, T + "\x0E\x0E", 4},
        {"an empty text of its own", "\x03" + U16(2) + U16(3) + T + Z + Z + V + Z, T + "\x0E\x0E" + V, 5},
        {"an offset past the bytes", "\x02" + U16(9) + T + Z, T + "\x0E", 3},
        {"offsets that fall", "\x03" + U16(4) + U16(2) + T + Z + V + Z, T + "\x0E\x0E" + V, 5},
        {"last text without its NUL", "\x02" + U16(2) + T + Z + V, T + "\x0E" + V, 4},
        {"offsets past the bytes", "\x05" + U16(2), "", 0},
        {"u16 count past the bytes", std::string("\x00\x02", 2), "", 0},
        {"no bytes at all", "", "", 0},
    };
    for (const Case &c : cases) {
        Text t = TextWithin(c.value, 0xC100);
        EXPECT_EQ(t.text, c.want) << c.what;
        EXPECT_EQ(t.result, c.result) << c.what;
    }
    // Without a length the offsets are followed as well: the empty middle
    // occurrence reads as an empty text, the last one ends at its NUL.
    std::unique_ptr<char[]> exact(new char[9]);
    memcpy(exact.get(), cases[0].value.data(), 9);
    char out[32];
    EXPECT_EQ(ValueText(exact.get(), 0xC100, nullptr, out, sizeof out), 5);
    EXPECT_EQ(std::string(out), cases[0].want);
}

// Values whose bytes are fewer than their kind reads: the empty text; a
// text without its NUL ends with its bytes; a list of fixed-size elements
// shows those that lie within them.
TEST(ValueText, ValuesWithinTheirBytes)
{
    struct Case {
        const char *what;
        std::string value;
        int type;
        std::string want;
    };
    const Case cases[] = {
        {"u32 in two bytes", U16(7), 0x0604, ""},
        {"u32 in four", U32(7), 0x0604, Internal("7")},
        {"link in five bytes", Link(12, 48, 3).substr(0, 5), 0x0A06, ""},
        {"link in six", Link(12, 48, 3), 0x0A06, LinkText(12, 48, 3)},
        {"two-byte code in one", "\x01", 0x22AB, ""},
        {"u16 in none", "", 0x0402, ""},
        {"text without NUL", "\x54\x68", 0x4100, "\x54\x68"},
        {"text with NUL", std::string("\x54\0\x68", 3), 0x4100, "\x54"},
        {"bytes read nothing", "", 0x4200, Internal("<kód>")},
        {"u8 list of five in two", "\x05\x01\x02", 0x8201, Internal("1") + "\x0E" + Internal("2")},
        {"u16 list of two in three", "\x02" + U16(4) + "\x01", 0x8402, Internal("4")},
        {"link list of two in one and a half", "\x02" + Link(1, 48, 1) + "abc", 0x8A06, LinkText(1, 48, 1)},
        {"u16 list with no element within", "\x02\x01", 0x8402, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextWithin(c.value, c.type).text, c.want) << c.what;
    // Under a mask, a text without its NUL reads as the same text with one.
    EXPECT_EQ(TextWithin("\x54\x68\x6A", 0x4100, 64, "XX").text, TextOf("\x54\x68\x6A", 0x4100, 64, "XX").text);
    EXPECT_EQ(TextWithin("\x01" "\x54\x68", 0xC100, 64, "X").text, TextOf("\x54\x68", 0x4100, 64, "X").text);
    // A value that fits reads as ValueText reads it.
    EXPECT_EQ(TextWithin(U16(1234), 0x0402, 16, "99-99").text, "12\x3B" "34");
}

// A description with name tables 5 and 6, record types 40 and 41 of classes
// 1 and 2, the common-field descriptor (class 47) and descriptors 1 and 2.
std::unique_ptr<BuiltDescription> NamedDescription(bool withCommon)
{
    DescBuilder b;
    b.RecordTypes(40, {"Konyv", "Resz"}, {1, 1}, {1, 2});
    RecTypeSpec common;
    common.firstField = 1;
    common.types = {0x0402, 0x4100, 0x0201};
    RecTypeSpec own;
    own.firstField = 16;
    own.types = {0x0604, 0x2105, 0x0402};
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = own;
    if (withCommon)
        descs[46] = common;
    b.RecTypeDescs(1, descs);
    b.NameTables(5, {{"nulla", "egy", "kettő"}, {"x"}});
    return b.Build();
}

TEST(ValueText, CodeNames)
{
    auto desc = NamedDescription(true);
    CurrentDescScope scope(*desc);
    EXPECT_EQ(TextOf("\x01", 0x2105, 32).text, Internal("egy"));
    EXPECT_EQ(TextOf("\x02", 0x2105, 32).text, Internal("kettő"));
    EXPECT_EQ(TextOf("\x00", 0x2106, 32).text, Internal("x"));
    // A code past the list's end, a table outside the description: decimal.
    EXPECT_EQ(TextOf("\x03", 0x2105, 32).text, Internal("3"));
    EXPECT_EQ(TextOf("\x01", 0x2106, 32).text, Internal("1"));
    EXPECT_EQ(TextOf("\x01", 0x2107, 32).text, Internal("1"));
    EXPECT_EQ(TextOf("\x01", 0x2104, 32).text, Internal("1"));
    // A list of one-byte codes.
    EXPECT_EQ(TextOf(std::string("\x03\x02\x00\x09", 4), 0xA105, 64).text,
              Internal("kettő") + "\x0E" + Internal("nulla") + "\x0E" + Internal("9"));
}

// A list of codes in any order, some past the list's end or behind a slot
// pointing outside the description: each reads as CodeName reads it alone.
TEST(ValueText, CodeListsAnswerAsSingleCodes)
{
    auto desc = NamedDescription(true);
    const std::vector<std::string> lists = {
        std::string("\x04\x02\x00\x05\x01", 5), std::string("\x02\x05\x04", 3), std::string("\x03\x01\x01\x00", 4),
        std::string("\x02\x07\x02", 3)};
    auto expected = [](const std::string &list) {
        std::string want;
        for (size_t i = 1; i < list.size(); ++i) {
            if (i > 1)
                want += '\x0E';
            const char *name = CodeName(5, static_cast<unsigned char>(list[i]));
            want += Internal(name ? name : std::to_string(static_cast<unsigned char>(list[i])).c_str());
        }
        return want;
    };
    {
        CurrentDescScope scope(*desc);
        EXPECT_EQ(TextOf(lists[0], 0xA105, 64).text,
                  Internal("kettő") + "\x0E" + Internal("nulla") + "\x0E" + Internal("5") + "\x0E" + Internal("egy"));
        for (const std::string &list : lists)
            EXPECT_EQ(TextOf(list, 0xA105, 64).text, expected(list));
    }
    // Slot 1 of table 5 pointing past the end of the description ends the
    // list there.
    uint32_t slots;
    {
        CurrentDescScope scope(*desc);
        slots = CurrentDbDesc.NameList(5).Offset();
    }
    StoreLe32(&desc->Bytes()[slots + 4], 0x7FFFFFF0);
    CurrentDescScope scope(*desc);
    EXPECT_EQ(CodeName(5, 0), std::string("nulla"));
    EXPECT_EQ(CodeName(5, 1), nullptr);
    EXPECT_EQ(CodeName(5, 2), nullptr);
    for (const std::string &list : lists)
        EXPECT_EQ(TextOf(list, 0xA105, 64).text, expected(list));
    EXPECT_EQ(TextOf(lists[0], 0xA105, 64).text,
              Internal("2") + "\x0E" + Internal("nulla") + "\x0E" + Internal("5") + "\x0E" + Internal("1"));
}

// A name whose text runs to the end of the description without a
// terminator is no name: its code reads as decimal, alone and in a list.
TEST(ValueText, NameWithoutEndIsDecimal)
{
    auto desc = NamedDescription(true);
    uint32_t slots, size;
    {
        CurrentDescScope scope(*desc);
        slots = CurrentDbDesc.NameList(5).Offset();
        size = CurrentDbDesc.Arena()->size;
    }
    // Name 1 becomes the last two bytes of the description, without an end.
    std::vector<uint8_t> &bytes = desc->Bytes();
    bytes[size - 2] = 'x';
    bytes[size - 1] = 'y';
    StoreLe32(&bytes[slots + 4], size - 2);
    CurrentDescScope scope(*desc);
    EXPECT_EQ(CodeName(5, 1), nullptr);
    EXPECT_EQ(CodeName(5, 2), std::string("kettő"));
    EXPECT_EQ(TextOf("\x01", 0x2105, 32).text, Internal("1"));
    EXPECT_EQ(TextOf(std::string("\x03\x01\x02\x01", 4), 0xA105, 64).text,
              Internal("1") + "\x0E" + Internal("kettő") + "\x0E" + Internal("1"));
    // Cut short, the same.
    EXPECT_EQ(TextOf(std::string("\x02\x02\x01", 3), 0xA105, 4).text, Internal("ket"));
    EXPECT_EQ(TextOf(std::string("\x01\x01", 2), 0xA105, 2).text, Internal("1"));
    EXPECT_EQ(TextOf(std::string("\x02\x01\x02", 3), 0xA105, 3).text, Internal("1") + "\x0E");
}

TEST(ValueText, CodeWithoutNameTablesIsDecimal)
{
    CurrentDescScope none{DataBaseInformation()};
    EXPECT_EQ(TextOf("\xC8", 0x2105, 32).text, Internal("200"));
}

TEST(FieldTypes, ClassesDescriptorsAndTypes)
{
    auto desc = NamedDescription(true);
    CurrentDescScope scope(*desc);
    EXPECT_EQ(RecordTypeClass(40), 1);
    EXPECT_EQ(RecordTypeClass(41), 2);
    EXPECT_EQ(RecordTypeClass(39), -1);
    EXPECT_EQ(RecordTypeClass(42), -1);
    EXPECT_EQ(RecordTypeClass(255), -1);
    EXPECT_EQ(RecordTypeClass(0x100 + 40), -1);
    EXPECT_TRUE(RecordTypeInRange(41));
    EXPECT_FALSE(RecordTypeInRange(42));

    RecTypeDesc own = ClassDescriptor(1);
    ASSERT_TRUE(own);
    EXPECT_FALSE(ClassDescriptor(2)); // a null table entry
    EXPECT_FALSE(ClassDescriptor(0));
    EXPECT_FALSE(ClassDescriptor(48));
    EXPECT_FALSE(ClassDescriptor(255));
    EXPECT_EQ(RecTypeFirstField(own), 16);
    EXPECT_EQ(RecTypeFieldCount(own), 3);
    EXPECT_EQ(RecTypeMainField(own, 0), 255);

    EXPECT_EQ(FieldTypeOf(RecTypeDesc(), 0), 0x0302);
    EXPECT_EQ(FieldTypeOf(own, 0), 0x0302);
    EXPECT_EQ(FieldTypeOf(RecTypeDesc(), 16), -1);
    EXPECT_EQ(FieldTypeOf(RecTypeDesc(), 2), -1);
    EXPECT_EQ(FieldTypeOf(own, 1), 0x0402); // from the common descriptor
    EXPECT_EQ(FieldTypeOf(own, 3), 0x0201);
    EXPECT_EQ(FieldTypeOf(own, 4), -1);
    EXPECT_EQ(FieldTypeOf(own, 16), 0x0604);
    EXPECT_EQ(FieldTypeOf(own, 18), 0x0402);
    EXPECT_EQ(FieldTypeOf(own, 19), -1);
    EXPECT_EQ(FieldTypeOf(own, 255), -1);
    EXPECT_EQ(FieldTypeOfClass(1, 17), 0x2105);
    EXPECT_EQ(FieldTypeOfClass(2, 17), -1);
    EXPECT_EQ(FieldTypeOfClass(47, 2), 0x4100);
}

TEST(FieldTypes, MissingCommonDescriptor)
{
    auto desc = NamedDescription(false);
    CurrentDescScope scope(*desc);
    RecTypeDesc own = ClassDescriptor(1);
    ASSERT_TRUE(own);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FieldTypeOf(own, 2), -1);
    EXPECT_EQ(FieldTypeOf(own, 16), 0x0604);
    EXPECT_EQ(FieldTypeOf(own, 0), 0x0302);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!break:fld_type/1: 0000:0000\n");
}

TEST(FieldTypes, NoDescription)
{
    CurrentDescScope none{DataBaseInformation()};
    EXPECT_EQ(RecordTypeClass(40), -1);
    EXPECT_FALSE(ClassDescriptor(1));
    EXPECT_FALSE(RecordTypeInRange(0));
    EXPECT_EQ(FieldTypeOfClass(1, 0), 0x0302);
    EXPECT_EQ(FieldTypeOfClass(1, 16), -1);
}

// A descriptor whose field types run past the end of the description reads
// as describing fewer types, never beyond.
TEST(FieldTypes, DescriptorCutShort)
{
    auto desc = NamedDescription(true);
    RecTypeDesc own;
    {
        CurrentDescScope scope(*desc);
        own = ClassDescriptor(1);
    }
    ASSERT_TRUE(own);
    // Pretend the descriptor describes 60000 fields.
    std::vector<uint8_t> &bytes = desc->Bytes();
    StoreLe16(&bytes[own.ref.Offset() + 4], 60000);
    CurrentDescScope scope(*desc);
    EXPECT_EQ(FieldTypeOf(own, 16), 0x0604);
    EXPECT_EQ(FieldTypeOf(own, 16 + 59999), -1);
}

// The table of one descriptor answers every field number as the single
// lookups do, break traces included, for a sound descriptor, one without the
// common-field descriptor, one cut short by the end of the description, one
// whose header leaves it, and none.
TEST(FieldTypes, TableAnswersAsTheSingleLookups)
{
    auto check = [](RecTypeDesc desc, const char *what) {
        for (int f = -2; f <= 300; ++f) {
            testing::internal::CaptureStdout();
            int single = FieldTypeOf(desc, f);
            std::string singleTrace = testing::internal::GetCapturedStdout();
            FieldTypeTable table(desc);
            testing::internal::CaptureStdout();
            int fromTable = table.TypeOf(f);
            std::string tableTrace = testing::internal::GetCapturedStdout();
            EXPECT_EQ(fromTable, single) << what << " field " << f;
            EXPECT_EQ(tableTrace, singleTrace) << what << " field " << f;
            EXPECT_EQ(table.Describes(f), RecTypeDescribes(desc, f)) << what << " field " << f;
            int own = RecTypeDescribes(desc, f) && f >= 16 ? FieldTypeOf(desc, f) : -1;
            if (f >= 16) {
                EXPECT_EQ(table.OwnType(f), own) << what << " field " << f;
            }
            RecTypeDesc common = ClassDescriptor(kCommonFieldClass);
            if (f >= 0 && f < 16) {
                int want = RecTypeDescribes(common, f) ? FieldTypeOf(common, f) : -1;
                EXPECT_EQ(table.CommonType(f), want) << what << " field " << f;
            }
        }
    };
    {
        auto desc = NamedDescription(true);
        CurrentDescScope scope(*desc);
        check(ClassDescriptor(1), "sound");
        check(ClassDescriptor(kCommonFieldClass), "common");
        check(RecTypeDesc(), "none");
        // A descriptor at the very end of the description: its header leaves it.
        RecTypeDesc outside;
        outside.ref = DescRef(CurrentDbDesc.Arena(), CurrentDbDesc.Arena()->size - 4);
        check(outside, "header outside");
    }
    {
        auto desc = NamedDescription(false);
        CurrentDescScope scope(*desc);
        check(ClassDescriptor(1), "without common");
    }
    auto desc = NamedDescription(true);
    RecTypeDesc own;
    {
        CurrentDescScope scope(*desc);
        own = ClassDescriptor(1);
    }
    StoreLe16(&desc->Bytes()[own.ref.Offset() + 4], 60000);
    CurrentDescScope scope(*desc);
    check(own, "cut short");
}

// The largest prefix of an internal-code text that fits size bytes with
// its terminator and ends on a character boundary (0x03 and the byte after
// it being one character).
std::string CutOnBoundary(const std::string &text, size_t size)
{
    size_t kept = 0;
    while (kept < text.size()) {
        size_t n = text[kept] == '\x03' ? 2 : 1;
        if (kept + n > size - 1 || kept + n > text.size())
            break;
        kept += n;
    }
    return text.substr(0, kept);
}

// Names holding every program-text byte come out as their conversion to the
// internal code, whole or cut on a character boundary, at every size.
TEST(ValueText, NamesOfEveryByte)
{
    std::vector<std::string> names;
    for (int b = 1; b < 256; ++b)
        names.push_back(std::string("a") + static_cast<char>(b) + "\xE9z" + static_cast<char>(b));
    DescBuilder builder;
    builder.RecordTypes(40, {"Konyv"}, {1}, {1});
    builder.NameTables(5, {names});
    auto desc = builder.Build();
    CurrentDescScope scope(*desc);
    for (size_t code = 0; code < names.size(); ++code) {
        std::string whole = Internal(names[code].c_str());
        std::string value(1, static_cast<char>(code));
        for (int size = 1; size <= static_cast<int>(2 * names[code].size() + 2); ++size) {
            Text t = TextOf(value, 0x2105, size);
            std::string want = CutOnBoundary(whole, static_cast<size_t>(size));
            EXPECT_EQ(t.text, want) << "code " << code << " size " << size;
            EXPECT_EQ(t.result, static_cast<int>(want.size())) << "code " << code << " size " << size;
        }
    }
}

// Links read as FormatRecordId writes them, for every record type and the
// edges of the number and the version.
TEST(ValueText, LinksOfEveryType)
{
    const uint32_t numbers[] = {0, 7, 10, 999999, 0xFFFFFF};
    const unsigned versions[] = {0, 1, 2, 10, 65535};
    for (unsigned type = 0; type < 256; ++type)
        for (uint32_t number : numbers)
            for (unsigned version : versions) {
                std::string want = LinkText(number, type, version);
                Text t = TextOf(Link(number, type, version), 0x0A06, 32);
                EXPECT_EQ(t.text, want) << type << " " << number << " " << version;
                EXPECT_EQ(t.result, static_cast<int>(want.size()));
                // Cut at one byte short of the whole text.
                t = TextOf(Link(number, type, version), 0x0A06, static_cast<int>(want.size()));
                EXPECT_EQ(t.text, CutOnBoundary(want, want.size()));
            }
}

} // namespace
