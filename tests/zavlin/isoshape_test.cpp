/*
 * Tests the ISO 2709 shape check, the reader of the leader's record length, and the stricter check
 * for the MARC layout that the line text is written for. Each case builds a sound record with
 * IsoRecord and then changes one leader or directory byte: positions 0-4 hold the record length,
 * 12-16 the base address and 20-23 the entry map.
 */
#include "zavlin/isoshape.h"

#include "support/iso2709.h"

#include <gtest/gtest.h>
#include <string>

TEST(IsIso2709Record, ShapeOfTheLeaderAndTerminators)
{
    const std::string good = IsoRecord().control("001", "X1").field("245", "10", {{'a', "Cim"}}).bytes();
    const std::string empty = IsoRecord().bytes(); // leader, directory end, record end
    std::string badLength = good;
    // The length of the record in the leader is no longer five digits.
    badLength[2] = 'x';
    std::string badBase = good;
    badBase[14] = ' ';
    std::string noRecordEnd = good;
    // 0x1D ends a record and 0x1E ends a field, so the record no longer ends with its terminator.
    noRecordEnd.back() = '\x1E';
    std::string baseTooFar = good;
    baseTooFar.replace(12, 5, "99999");
    std::string baseOffTerminator = good;
    // Base address 30 is inside the record but does not follow the directory terminator.
    baseOffTerminator.replace(12, 5, "00030");
    // Directory entries: 001 at 24, 245 at 36; each tag, 4 digits of
    // length, 5 of starting position.
    std::string fieldPastEnd = good;
    // The length of the 001 field becomes 999, far past the end of the record.
    fieldPastEnd.replace(24 + 3, 4, "0999");
    std::string startPastEnd = good;
    // The starting position of 245 becomes 900.
    startPastEnd.replace(36 + 7, 5, "00900");
    std::string lengthNotDecimal = good;
    lengthNotDecimal[36 + 4] = 'x';
    std::string emptyField = good;
    // A length of zero leaves a field without even its terminator.
    emptyField.replace(36 + 3, 4, "0000");
    std::string partEntry = good;
    partEntry[22] = '1'; // entries of 13 bytes: the directory is no whole number of them
    std::string blankEntryMap = good;
    blankEntryMap.replace(20, 4, "    "); // read as 4 and 5, as YAZ's decoder does
    // 3 digits of field length, 4 of starting position: one entry of 10 bytes.
    const std::string entryMap34 = std::string("00039nam  2200035   3400") + "0010030000" + "\x1E" + "X1\x1E" + "\x1D";
    std::string entryMap34As45 = entryMap34;
    // With 4500 each entry needs 12 bytes, and a directory of 10 bytes is no whole number of them.
    entryMap34As45.replace(20, 4, "4500");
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
        {"field runs past the end of the record", fieldPastEnd, false},
        {"field starts past the end of the record", startPastEnd, false},
        {"field length not decimal", lengthNotDecimal, false},
        {"field of no bytes", emptyField, false},
        {"directory not made of whole entries", partEntry, false},
        {"entry map blank", blankEntryMap, true},
        {"entry map 3400", entryMap34, true},
        {"entries of 3400 read as 4500", entryMap34As45, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsIso2709Record(c.data.data(), c.data.size()), c.want) << c.name;
    // A null pointer is refused even though a length is given.
    EXPECT_FALSE(IsIso2709Record(nullptr, 30));
}

// The length comes from the leader: bytes behind the record do not count, and 0 means the data is
// shorter than the leader says.
TEST(Iso2709RecordLength, TheLeadersLengthNotWhatWasReceived)
{
    const std::string good = IsoRecord().control("001", "X1").bytes();
    EXPECT_EQ(Iso2709RecordLength(good.data(), good.size()), good.size());
    const std::string longer = good + "behind";
    EXPECT_EQ(Iso2709RecordLength(longer.data(), longer.size()), good.size());
    EXPECT_EQ(Iso2709RecordLength(good.data(), good.size() - 1), 0u);
}

// The MARC layout that the line text is written for: indicators and
// subfield codes of one byte behind the delimiter.
TEST(IsDecodableMarcRecord, IndicatorAndIdentifierLengthTwo)
{
    struct Case {
        const char *leader10;
        bool want;
    };
    // Leader/10 and /11 must both be '2'. Every variant still passes the shape check, so only the
    // second check tells them apart.
    const Case cases[] = {{"22", true}, {"24", false}, {"12", false}, {"21", false}, {"  ", false}, {"2 ", false}};
    for (const Case &c : cases) {
        std::string r = IsoRecord().control("001", "X1").field("245", "10", {{'a', "Cim"}}).bytes();
        r.replace(10, 2, c.leader10);
        EXPECT_TRUE(IsIso2709Record(r.data(), r.size())) << c.leader10;
        EXPECT_EQ(IsDecodableMarcRecord(r.data(), r.size()), c.want) << c.leader10;
    }
    // A record that fails the shape check is not decodable either.
    std::string damaged = IsoRecord().control("001", "X1").bytes();
    damaged.replace(24 + 3, 4, "0999");
    EXPECT_FALSE(IsDecodableMarcRecord(damaged.data(), damaged.size()));
}
