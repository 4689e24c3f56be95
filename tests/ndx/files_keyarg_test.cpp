// Key arguments turned into index keys by key type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/fld_type.h"
#include "common/lebytes.h"
#include "ndx/it_keyarg.h"

namespace {

std::string Key(uint16_t keyType, const std::string &arg, const uint8_t *wild = nullptr, uint8_t flags = 0,
                size_t n = 8)
{
    IndexDesc d;
    d.keyType = keyType;
    d.dataType = 0x0A06;
    d.flags = flags;
    IndexKey k;
    std::memset(k.bytes, 0xEE, sizeof k.bytes);
    EXPECT_EQ(1, ParseKeyValue(&d, arg.c_str(), &k, wild));
    return std::string(reinterpret_cast<const char *>(k.bytes), n);
}

std::string Filled(const std::string &head, size_t n = 8) { return head + std::string(n - head.size(), '\xEE'); }

} // namespace

TEST(FilesKeyArg, NumbersAndDates)
{
    struct Case {
        uint16_t type;
        const char *arg;
        std::string bytes;
    } cases[] = {
        {0x0302, "-12", "\xF4\xFF"},
        {0x0402, " +40000", "\x40\x9C"},
        {0x0101, "5", std::string("\x05\x00", 2)},
        {0x0201, "300", "\x2C\x01"},
        {0x0604, "70000", std::string("\x70\x11\x01\x00", 4)},
        {0x0504, "-1", "\xFF\xFF\xFF\xFF"},
        // Signed 32 bits: beyond the range, its nearest end.
        {0x0504, "4294967295", "\xFF\xFF\xFF\x7F"},
        {0x0504, "2147483648", "\xFF\xFF\xFF\x7F"},
        {0x0504, "-99999999999999999999", std::string("\x00\x00\x00\x80", 4)},
        // Unsigned 32 bits: 0 to 4294967295, larger values its top; a
        // negative text gives the bits of the signed value.
        {0x0604, "4294967295", "\xFF\xFF\xFF\xFF"},
        {0x0604, "2147483648", std::string("\x00\x00\x00\x80", 4)},
        {0x0604, " +3000000000", std::string("\x00\x5E\xD0\xB2", 4)},
        {0x0604, "4294967296", "\xFF\xFF\xFF\xFF"},
        {0x0604, "99999999999999999999", "\xFF\xFF\xFF\xFF"},
        {0x0604, "-1", "\xFF\xFF\xFF\xFF"},
        {0x0604, "-99999999999999999999", std::string("\x00\x00\x00\x80", 4)},
        {0x0604, "12abc", std::string("\x0C\x00\x00\x00", 4)},
        {0x0604, "", std::string(4, '\0')},
        {0x0904, "20120229", std::string("\x62\x35\x0B\x00", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(Filled(c.bytes), Key(c.type, c.arg));
    }
}

TEST(FilesKeyArg, NumberTextsOfValuesReadBack)
{
    // The text that the value-to-text conversion writes for an unsigned
    // 32-bit key gives the same key again, over the whole range; so does a
    // signed key's up to its top.
    struct Case {
        uint16_t type;
        uint32_t value;
    } cases[] = {
        {0x0604, 0},           {0x0604, 2147483647u}, {0x0604, 2147483648u},
        {0x0604, 4000000000u}, {0x0604, 4294967295u}, {0x0504, 2147483647u},
    };
    for (const Case &c : cases) {
        uint8_t stored[4];
        StoreLe32(stored, c.value);
        char text[32];
        ASSERT_GT(ValueText(stored, c.type, nullptr, text, sizeof text), 0);
        SCOPED_TRACE(std::string(text) + " of type " + std::to_string(c.type));
        EXPECT_EQ(Filled(std::string(reinterpret_cast<const char *>(stored), 4)), Key(c.type, text));
    }
}

TEST(FilesKeyArg, TextKeysAndWildcardModes)
{
    const std::string arg = "abc\x1A" "d";
    const uint8_t one = 1, none = 0, wild = 0x1A;
    EXPECT_EQ(std::string("abc\0\0\0\0\0", 8), Key(0x4100, arg, &one));
    EXPECT_EQ(std::string("abc\x1A" "d\0\0\0", 8), Key(0x4100, arg, &none));
    EXPECT_EQ(std::string("abc\x1A" "d\0\0\0", 8), Key(0x4100, arg, nullptr));
    EXPECT_EQ(std::string(8, '\0'), Key(0x4100, arg, &wild));
    // Cut to 127 characters, or 121 with the record suffix.
    const std::string longText(200, 'x');
    std::string k = Key(0x4100, longText, nullptr, 0, 128);
    EXPECT_EQ(std::string(127, 'x') + '\0', k);
    k = Key(0x4100, longText, nullptr, 4, 128);
    EXPECT_EQ(std::string(121, 'x') + std::string(7, '\0'), k);
}

TEST(FilesKeyArg, BinaryAndFixedTexts)
{
    // Record identifiers: six bytes as given, the rest untouched.
    const std::string rid("\x01\x02\x00\x30\x01\x00", 6);
    EXPECT_EQ(rid + "\xEE\xEE", Key(0x0A06, rid));
    // Fixed texts: up to the NUL, zero-padded to the type's length.
    EXPECT_EQ(std::string("ab\0\0\0\xEE\xEE\xEE", 8), Key(0x4205, "ab"));
    EXPECT_EQ(std::string("abcde\xEE\xEE\xEE", 8), Key(0x4205, "abcdefgh"));
    // Types without a conversion write nothing.
    EXPECT_EQ(Filled(""), Key(0x0704, "12"));
    EXPECT_EQ(Filled(""), Key(0x0808, "12"));
}
