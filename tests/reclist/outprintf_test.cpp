// OutPrintf: record text converted from the record's code set to the output
// code set, never cut by the conversion, never written past a buffer.
#include "reclist/recout.h"

#include "common/codeset.h"
#include "reclist/rcodeset.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Printed(int detected, int output, const char *format, const std::string &arg)
{
    TempDir dir;
    std::string path = dir.file("out");
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return "<no file>";
    int savedDetected = DetectedCodeSet, savedOutput = OutputCodeSet;
    DetectedCodeSet = detected;
    OutputCodeSet = output;
    OutPrintf(f, format, arg.c_str());
    DetectedCodeSet = savedDetected;
    OutputCodeSet = savedOutput;
    fclose(f);
    return ReadFileBytes(path);
}

} // namespace

TEST(OutPrintf, ConvertsRecordTextOnly)
{
    struct Case {
        int detected, output;
        std::string arg, expect;
    } cases[] = {
        {3, 4, "\xA0", "   $a \xC3\xA1\n"},             // CP852 á to UTF-8
        {0, 4, "\xA0", "   $a \xA0\n"},                 // undetermined: as it is
        {4, 4, u8"ő", std::string("   $a ") + u8"ő" + "\n"}, // same code set: as it is
        {4, 2, u8"őű", "   $a \xF5\xFB\n"},
        {2, 3, "\xF5\xFB", "   $a \x8B\xFB\n"},
        {2, 1, "\xF5\xDB", "   $a \x93\x98\n"},         // CWI
        {2, 5, "\xF5  \xE1", "   $a \xEEo  \xE2" "a\n"}, // ANSEL keeps the blanks
        {5, 4, "\xE2" "e", "   $a \xC3\xA9\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.detected, c.output, "   $a %s\n", c.arg), c.expect) << c.detected << "->" << c.output;
}

// The longest formatted text (7499 bytes) in its largest conversion: every
// ISO-8859-2 0xAD (en dash) becomes three UTF-8 bytes, nothing is cut.
TEST(OutPrintf, WorstCaseConversionIsWhole)
{
    std::string dashes(7499, '\xAD');
    std::string out = Printed(2, 4, "%s", dashes);
    ASSERT_EQ(out.size(), 3u * 7499u);
    EXPECT_EQ(out.substr(0, 3), "\xE2\x80\x93");
    EXPECT_EQ(out.substr(out.size() - 3), "\xE2\x80\x93");

    // Second-plane characters double in the internal code ('|' is 0x03 0x35).
    std::string bars(7499, '|');
    EXPECT_EQ(Printed(2, 5, "%s", bars), bars);
    EXPECT_EQ(Printed(2, 3, "%s", bars), bars);
}

TEST(OutPrintf, FormattedTextIsCutAfter7499Bytes)
{
    std::string longText(9000, 'x');
    EXPECT_EQ(Printed(4, 4, "%s", longText), std::string(7499, 'x'));
    EXPECT_EQ(Printed(2, 4, "%s", longText), std::string(7499, 'x'));
}

// A text that ends in an incomplete sequence (an ANSEL escape, which takes
// the byte after it; a UTF-8 lead byte, which takes the bytes read after
// it) keeps the line ends of the format behind it.
TEST(OutPrintf, LineEndsFollowAnIncompleteSequence)
{
    struct Case {
        int detected, output;
        std::string arg, expect;
    } cases[] = {
        {5, 4, "linn\x1B", "   $a linn\n"},
        {5, 1, "linn\x1B", "   $a linn\n"}, // CWI: converted between line ends
        {5, 2, "a\xC3", "   $a a\n"},
        {4, 2, "Sz\xC5", "   $a Sz\n"},
        {4, 3, "\xC5\x91\xE2", "   $a \x8B\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.detected, c.output, "   $a %s\n", c.arg), c.expect) << c.detected << "->" << c.output;
    EXPECT_EQ(Printed(5, 4, "%s\n\n", "x\x1B"), "x\n\n");
}
