#include "zavlin/recconv.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(RecordTextToLatin2, EachRecordCodeSet)
{
    struct Case { int codeSet; std::string in, out, printed; };
    const Case cases[] = {
        {2, "sz\xE9p \xF5sz", "sz\xE9p \xF5sz", ""},
        {3, "sz\x82p \x8Bsz", "sz\xE9p \xF5sz", ""},
        {4, u8"szép ősz", "sz\xE9p \xF5sz", ""},
        {5, "sz\xE2" "ep \xEE" "osz", "sz\xE9p \xF5sz", ""},
        // Zavlin reads the ANSEL byte 0xAD as the em dash (0x97 in program text).
        {5, "a \xAD b", "a \x97 b", ""},
        {1, "sz\xE9p", "sz\xE9p", "!chset:1\n"},
        {6, "sz\xE9p", "sz\xE9p", "!chset:6\n"},
        {4, "", "", ""},
    };
    for (const Case &c : cases) {
        std::string buf = c.in;
        testing::internal::CaptureStdout();
        RecordTextToLatin2(&buf[0], c.codeSet);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.codeSet << " " << c.in;
        EXPECT_EQ(printed, c.printed) << c.codeSet;
    }
    RecordTextToLatin2(nullptr, 4); // a missing text is left alone
}
