/*
 * Tests how MarcLineSubfield finds values in the line text, one "tag indicators $code value" line
 * per field, and how CopyTrunc bounds a copy.
 */
#include "zavlin/marcline.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Brackets make an empty value distinct from "null", which means none was found. The returned copy
// is freed by the caller.
static std::string Sub(const char *text, const char *tag, const char *sub)
{
    char *v = MarcLineSubfield(text, tag, sub);
    std::string r = v ? std::string("[") + v + "]" : "null";
    free(v);
    return r;
}

TEST(MarcLineSubfield, ValuesOfLineText)
{
    const char *text =
        "00366nam  22001698a 4500\n"
        "001    11224466 \n"
        "020    $a 963 11 1234-5 $q kotve\n"
        "245 10 $a Cim / $c Szerzo //\t \n"
        "700 1  $a Elso\n"
        "700 1  $e ed. $a Masodik $a Harmadik\n"
        "500    $a\n"
        "5000   $a not a 500 line\n"
        "999    $z x\n";
    struct Case { const char *tag, *sub, *expect; };
    // A null code returns all of a control line after "001 ", leading blanks kept, trailing ones
    // cut. "5000" does not match 500, and the first line of a tag that holds the code gives the
    // value.
    const Case cases[] = {
        {"001", nullptr, "[   11224466]"},
        {"020", "$a", "[963 11 1234-5]"},
        {"020", "$q", "[kotve]"},
        {"245", "$a", "[Cim]"},          // trailing " /" removed
        {"245", "$c", "[Szerzo]"},       // trailing "//\t " removed
        {"245", "$b", "null"},
        {"700", "$a", "[Elso]"},
        {"700", "$e", "[ed.]"},          // the second 700 holds it
        {"500", "$a", "[]"},             // code at the line end: empty value
        {"999", "$a", "null"},
        {"100", "$a", "null"},
        {"001", "$a", "null"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sub(text, c.tag, c.sub), c.expect) << c.tag << (c.sub ? c.sub : "");
    EXPECT_EQ(Sub("", "245", "$a"), "null");
    EXPECT_EQ(Sub("245 10 $a no line end", "245", "$a"), "[no line end]");
    EXPECT_EQ(Sub("001 ", "001", nullptr), "[]");
}

// The size includes the terminator: at most size - 1 characters are copied, a null source gives
// "", and a size of zero or less writes nothing.
TEST(CopyTrunc, BoundsAndTerminates)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    CopyTrunc(buf, "abcdefghij", 5);
    EXPECT_STREQ(buf, "abcd");
    CopyTrunc(buf, "ab", 5);
    EXPECT_STREQ(buf, "ab");
    CopyTrunc(buf, nullptr, 5);
    EXPECT_STREQ(buf, "");
    memset(buf, 'x', sizeof buf);
    CopyTrunc(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'x');
    CopyTrunc(buf, "abc", -4);
    EXPECT_EQ(buf[0], 'x');
    CopyTrunc(buf, "abc", 1);
    EXPECT_STREQ(buf, "");
}
