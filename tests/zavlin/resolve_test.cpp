#include "zavlin/resolve.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <netdb.h>
#include <string>

TEST(ResolveAddress, DottedFormPortAndDatabase)
{
    struct Case { const char *typed, *expect; };
    const std::string longDb(300, 'd');
    const std::string longTyped = "localhost:210/" + longDb;
    const Case cases[] = {
        {"localhost:210/Default", "127.0.0.1:210/Default"},
        {"localhost", "127.0.0.1"},
        {"localhost/db", "127.0.0.1/db"},
        {"localhost:9999", "127.0.0.1:9999"},
        {"127.0.0.1:210/a:b/c", "127.0.0.1:210/a:b/c"},
        // The host ends at the first '/': a ':' in the database is no port.
        {"localhost/db:77", "127.0.0.1/db:77"},
        // A port that is not a number from 1 to 65535: the typed address.
        {"localhost:abc/db", "localhost:abc/db"},
        {"localhost:70000/db", "localhost:70000/db"},
        {"localhost:99999999999999999999/db", "localhost:99999999999999999999/db"},
        // Too long for the resolved buffer: the typed address.
        {longTyped.c_str(), longTyped.c_str()},
    };
    for (const Case &c : cases) {
        char out[ResolvedAddressSize];
        EXPECT_STREQ(ResolveAddress(c.typed, out), c.expect) << c.typed;
    }
    // The longest database that still fits.
    std::string fits = "localhost:210/" + std::string(ResolvedAddressSize - 1 - 14, 'd');
    char out[ResolvedAddressSize];
    std::string expect = "127.0.0.1:210/" + std::string(ResolvedAddressSize - 1 - 14, 'd');
    EXPECT_EQ(std::string(ResolveAddress(fits.c_str(), out)), expect);
}

TEST(ResolveAddress, UnresolvableHostKeepsTypedAddress)
{
    char out[ResolvedAddressSize];
    testing::internal::CaptureStderr();
    const char *r = ResolveAddress("999.999.999.999:210/db", out);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(r, "999.999.999.999:210/db");
    // The resolver's reason, not the unrelated errno text.
    EXPECT_EQ(err, std::string("gethostbyname: ") + hstrerror(h_errno) + "\n");
    EXPECT_EQ(err.find("Success"), std::string::npos) << err;
}
