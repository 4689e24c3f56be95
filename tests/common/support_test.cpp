// Checks of the test helpers themselves: the record builder's layout is what
// every fixture of the RECLIST tests relies on.
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

TEST(TestSupport, IsoRecordLayout)
{
    IsoRecord r;
    r.control("001", "ab").field("245", "10", {{'a', "Cim"}});
    std::string b = r.bytes();
    // leader 24 + directory 2*12 + 1 + "ab\x1E" + "10\x1F" "aCim\x1E" (8) + 0x1D
    ASSERT_EQ(b.size(), 24u + 25u + 3u + 8u + 1u);
    EXPECT_EQ(b.substr(0, 5), "00061");
    EXPECT_EQ(b.substr(12, 5), "00049");
    EXPECT_EQ(b.substr(24, 12), "001000300000");
    EXPECT_EQ(b.substr(36, 12), "245000800003");
    EXPECT_EQ(b[48], '\x1E');
    EXPECT_EQ(b.substr(49, 3), "ab\x1E");
    EXPECT_EQ(b.back(), '\x1D');
}

TEST(TestSupport, RunProcessCapturesOutputAndExit)
{
    ProcessOptions o;
    o.input = "hello";
    ProcessResult r = RunProcess({"/bin/sh", "-c", "cat; echo err >&2; exit 3"}, o);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "hello");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(HasSanitizerReport(r));
}
