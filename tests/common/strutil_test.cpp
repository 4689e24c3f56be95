/*
 * Checks that BreakTrace prints its name, line and two codes in zero-padded lowercase hex, and
 * returns the first line's 29 characters.
 */
#include "common/strutil.h"

#include <gtest/gtest.h>

#include <string>

TEST(BreakTrace, WritesCodesInHexUnconverted)
{
    testing::internal::CaptureStdout();
    int rc = BreakTrace(0x5050, 34, "datestr", 21);
    BreakTrace(0xABCD, 0xFFFF, "Ékezet", 65535);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("!break:datestr/21: 5050:0022\n") + "!break:\xC9kezet/65535: abcd:ffff\n");
    EXPECT_EQ(rc, 29);
}
