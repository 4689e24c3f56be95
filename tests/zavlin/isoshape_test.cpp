#include "zavlin/isoshape.h"

#include "support/iso2709.h"

#include <gtest/gtest.h>
#include <string>

TEST(IsIso2709Record, ShapeOfTheLeaderAndTerminators)
{
    const std::string good = IsoRecord().control("001", "X1").field("245", "10", {{'a', "Cim"}}).bytes();
    const std::string empty = IsoRecord().bytes(); // leader, directory end, record end
    std::string badLength = good;
    badLength[2] = 'x';
    std::string badBase = good;
    badBase[14] = ' ';
    std::string noRecordEnd = good;
    noRecordEnd.back() = '\x1E';
    std::string baseTooFar = good;
    baseTooFar.replace(12, 5, "99999");
    std::string baseOffTerminator = good;
    baseOffTerminator.replace(12, 5, "00030");
    struct Case {
        const char *name;
        std::string data;
        bool want;
    };
    const Case cases[] = {
        {"record", good, true},
        {"record without fields", empty, true},
        {"bytes behind the record", good + "\n", true},
        {"SUTRS text", "Plain text record, not ISO 2709.\n", false},
        {"XML", "<record xmlns=\"http://www.loc.gov/MARC21/slim\"><leader>00000nam</leader></record>", false},
        {"cut short", good.substr(0, good.size() - 1), false},
        {"leader only", good.substr(0, 24), false},
        {"empty", "", false},
        {"length not decimal", badLength, false},
        {"base address not decimal", badBase, false},
        {"no record terminator", noRecordEnd, false},
        {"base address behind the record", baseTooFar, false},
        {"no field terminator before the base address", baseOffTerminator, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsIso2709Record(c.data.data(), c.data.size()), c.want) << c.name;
    EXPECT_FALSE(IsIso2709Record(nullptr, 30));
}
