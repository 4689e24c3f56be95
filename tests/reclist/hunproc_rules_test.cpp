// The tag, indicator and subfield checks on small records.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "reclist/fields.h"
#include "reclist/hunproc_rules.h"

namespace {

// Runs both field checks on the first entry of the tag and returns the
// messages they stored.
std::vector<std::string> CheckField(CheckFixture &fx, const TagRule *table, int rows, int tag)
{
    // FindField returns the loaded record's entry for a numeric tag, so 22 stands for 022 and 1
    // for 001. Because the check is EXPECT_NE and not ASSERT, a missing entry is still passed on
    // to CheckTagRule.
    const FieldEntry *entry = FindField(tag);
    EXPECT_NE(nullptr, entry) << tag;
    // CheckTagRule returns the table row of the tag, or -1 when the table has none (and then
    // stores the unknown-field message). The indicator and subfield check reads table[row], so it
    // may only run for a row that was found. The buffer and length are for the 001 text and are
    // not wanted here.
    const int row = CheckTagRule(table, rows, entry, tag, nullptr, 0);
    if (row >= 0)
        CheckIndicatorsAndSubfields(entry, tag, &table[row]);
    // TakeMessages hands back the messages stored since the last take; the 001 test below shows
    // that a second take returns only the newer ones.
    return fx.TakeMessages();
}

using Messages = std::vector<std::string>;

// One record per case, the tag whose first entry is checked, and the messages in the order the
// checks store them. An empty list means the field must pass silently.
struct FieldCase {
    const char *what;
    IsoRecord record;
    int tag;
    Messages expected;
};

// Only 001 and 005 are set, so each case's messages come from the fields it adds.
IsoRecord Book() { return IsoRecord().control("001", "B1").control("005", "20240101120000.0"); }

// A repeated non-repeatable field gives one Hiba 02 per tag, not one per extra occurrence.
// Indicator and subfield messages name the occurrence ("2. ism."). Once-only subfield codes are
// counted within each occurrence. A local field whose row lists no codes reports every subfield,
// one message each in subfield order, but never the field itself. An obsolete code gives Info 08
// instead of 07. $8 is read as a leading decimal number, so "abc" reads as 0 and "-3" is reported
// with its value. In 100, $8 is obsolete, so no link-number check is made.
TEST(FieldChecks, MessagesOfTheTagAndSubfieldRules)
{
    const FieldCase cases[] = {
        {"known field, allowed codes", Book().field("245", "10", {{'a', "Cím"}, {'b', "x"}, {'b', "y"}}),
         245, {}},
        {"second 245 occurrence", Book().field("245", "10", {{'a', "A"}}).field("245", "10", {{'a', "B"}}),
         245, {"#HM1-Hiba 02: nem ismételhető mező (245 hívójel)"}},
        {"two 022 fields", Book().field("022", "  ", {{'a', "1234-5678"}}).field("022", "  ", {{'a', "1"}}),
         22, {"#HM1-Hiba 02: nem ismételhető mező (022 hívójel)"}},
        {"unknown tag", Book().field("999", "  ", {{'a', "x"}}), 999,
         {"#HM0-Info 03: ismeretlen mező (999 hívójel)"}},
        {"bad indicators", Book().field("245", "x9", {{'a', "A"}}), 245,
         {"#HM0-Info 04: ismeretlen 1. indikátor: 'x' (245 hívójel 1. ism.)"}},
        {"bad second indicator in the second occurrence",
         Book().field("700", "10", {{'a', "A"}}).field("700", "15", {{'a', "B"}}), 700,
         {"#HM0-Info 05: ismeretlen 2. indikátor: '5' (700 hívójel 2. ism.)"}},
        {"second $c", Book().field("245", "10", {{'a', "A"}, {'c', "x"}, {'c', "y"}}), 245,
         {"#HM0-Info 06: nem ismételhető almezőazonosító: $c (245 hívójel 1. ism.)"}},
        {"once-only codes counted per occurrence",
         Book().field("700", "10", {{'a', "A"}}).field("700", "10", {{'a', "B"}}), 700, {}},
        {"local field 090: every subfield unknown, the field itself silent",
         Book().field("090", "  ", {{'a', "x"}, {'b', "y"}}), 90,
         {"#HM0-Info 07: ismeretlen almezőazonosító: $a (090 hívójel 1. ism.)",
          "#HM0-Info 07: ismeretlen almezőazonosító: $b (090 hívójel 1. ism.)"}},
        {"obsolete $i, unknown $q without an obsolete message",
         Book().field("740", "01", {{'a', "A"}, {'i', "x"}, {'q', "y"}}), 740,
         {"#HM0-Info 08: elavult almezőazonosító: $i (740 hívójel 1. ism.)",
          "#HM0-Info 07: ismeretlen almezőazonosító: $q (740 hívójel 1. ism.)"}},
        {"$8 of 0", Book().field("700", "10", {{'a', "A"}, {'8', "0"}}), 700,
         {"#HM0-Info 24: kapcsolatjelölő nem lehet 0 (700 hívójel 1. ism.)"}},
        {"$8 without digits", Book().field("700", "10", {{'a', "A"}, {'8', "abc"}}), 700,
         {"#HM0-Info 24: kapcsolatjelölő nem lehet 0 (700 hívójel 1. ism.)"}},
        {"negative $8", Book().field("700", "10", {{'a', "A"}, {'8', "-3"}}), 700,
         {"#HM0-Info 24: kapcsolatjelölő nem lehet -3 (700 hívójel 1. ism.)"}},
        {"obsolete $8 in 100", Book().field("100", "10", {{'a', "A"}, {'8', "2"}}), 100,
         {"#HM0-Info 08: elavult almezőazonosító: $8 (100 hívójel 1. ism.)"}},
    };
    // Each case gets a fresh fixture, so no loaded record or stored message carries over. The
    // ASSERT ends the whole test at the first record that fails to load.
    for (const FieldCase &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        EXPECT_EQ(c.expected, CheckField(fx, BibTagRules, BibTagRuleCount, c.tag)) << c.what;
    }
}

// The raw 245 body is given without indicators, or with only "1", so the indicators are cut short
// by the subfield data.
TEST(FieldChecks, MissingIndicatorsAreReportedAsQuestionMarks)
{
    struct Case {
        const char *what;
        std::string body;
        Messages expected;
    };
    // The missing indicators are reported as '?' in the same messages as wrong ones. With one
    // indicator present, only the second is reported.
    const Case cases[] = {
        {"no indicator at all", IsoSubfields({{'a', "A"}}),
         {"#HM0-Info 04: ismeretlen 1. indikátor: '?' (245 hívójel 1. ism.)",
          "#HM0-Info 05: ismeretlen 2. indikátor: '?' (245 hívójel 1. ism.)"}},
        {"one indicator", "1" + IsoSubfields({{'a', "A"}}),
         {"#HM0-Info 05: ismeretlen 2. indikátor: '?' (245 hívójel 1. ism.)"}},
    };
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(Book().raw("245", c.body))) << c.what;
        const FieldEntry *entry = FindField(245);
        ASSERT_NE(nullptr, entry);
        // In both cases OccurrenceIndicator yields -1 for positions 1 and 2, and also for the
        // position -1, which is out of range.
        EXPECT_EQ(-1, OccurrenceIndicator(&entry->occurrences[0], 1)) << c.what;
        EXPECT_EQ(-1, OccurrenceIndicator(&entry->occurrences[0], 2)) << c.what;
        EXPECT_EQ(-1, OccurrenceIndicator(&entry->occurrences[0], -1)) << c.what;
        EXPECT_EQ(c.expected, CheckField(fx, BibTagRules, BibTagRuleCount, 245)) << c.what;
    }
}

// MaxLinkNumber and Field740Count are globals that the field checks add to across calls. They are
// zeroed first so that only this record counts.
TEST(FieldChecks, LinkNumbersAndTheCountOf740)
{
    CheckFixture fx;
    ASSERT_TRUE(fx.Load(Book()
                            .field("700", "10", {{'a', "A"}, {'8', "7"}})
                            .field("700", "10", {{'a', "B"}, {'8', "3"}})
                            .field("740", "01", {{'a', "C"}, {'8', "99999999999999999999"}})
                            .field("740", "01", {{'a', "D"}})
                            .field("740", "01", {{'a', "E"}})));
    MaxLinkNumber = 0;
    Field740Count = 0;
    // The 700 $8 values 7 and 3 leave the maximum at 7. A 700 check leaves the 740 count alone.
    CheckField(fx, BibTagRules, BibTagRuleCount, 700);
    EXPECT_EQ(7, MaxLinkNumber);
    EXPECT_EQ(0, Field740Count);
    // The twenty-digit $8 of the first 740 is clamped to INT_MAX, which becomes the new maximum.
    // The count goes up once for each of the three 740 occurrences, including the two without $8.
    CheckField(fx, BibTagRules, BibTagRuleCount, 740);
    EXPECT_EQ(INT_MAX, MaxLinkNumber);
    EXPECT_EQ(3, Field740Count);
}

// The UDC rows give 017 and 600 empty indicator texts, so "xy" and "zz" raise nothing. Only
// subfield codes are judged.
TEST(FieldChecks, UdcRecordsAcceptAnyIndicator)
{
    CheckFixture fx;
    ASSERT_TRUE(fx.Load(IsoRecord("00000nw   0000000   4500")
                            .control("001", "E1")
                            .field("017", "xy", {{'a', "1"}, {'m', "2"}, {'q', "3"}})
                            .field("600", "zz", {{'a', "x"}})));
    // 017 allows only $a and $m, so $q alone is unknown.
    EXPECT_EQ(Messages{"#HM0-Info 07: ismeretlen almezőazonosító: $q (017 hívójel 1. ism.)"},
              CheckField(fx, UdcTagRules, UdcTagRuleCount, 17));
    // 600 has a row but no codes, so even $a is unknown.
    EXPECT_EQ(Messages{"#HM0-Info 07: ismeretlen almezőazonosító: $a (600 hívójel 1. ism.)"},
              CheckField(fx, UdcTagRules, UdcTagRuleCount, 600));
    EXPECT_EQ(Messages{"#HM0-Info 03: ismeretlen mező (245 hívójel)"},
              [&] {
                  // 245 has no UDC row. With a null entry, CheckTagRule still stores the
                  // unknown-field message and returns -1. The lambda makes this check run before
                  // the messages are taken for the comparison.
                  EXPECT_EQ(-1, CheckTagRule(UdcTagRules, UdcTagRuleCount, nullptr, 245, nullptr, 0));
                  return fx.TakeMessages();
              }());
}

// The length argument counts text characters, and the buffer needs one more byte for the
// terminator. With 7, "B1" fits whole and the call returns row 0, the 001 row.
TEST(CheckTagRule, CopiesThe001TextBoundedByTheBuffer)
{
    CheckFixture fx;
    ASSERT_TRUE(fx.Load(Book()));
    const FieldEntry *entry = FindField(1);
    ASSERT_NE(nullptr, entry);

    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(0, CheckTagRule(BibTagRules, BibTagRuleCount, entry, 1, buf, 7));
    EXPECT_STREQ("B1", buf);

    // A length of 1 copies only 'B' and puts the terminator at index 1, cutting "B1" short.
    char small[2] = {'Z', 'Z'};
    CheckTagRule(BibTagRules, BibTagRuleCount, entry, 1, small, 1);
    EXPECT_EQ('B', small[0]);
    EXPECT_EQ('\0', small[1]);

    // A length of 0 copies no text but still writes the terminator at index 0.
    char none[1] = {'Z'};
    CheckTagRule(BibTagRules, BibTagRuleCount, entry, 1, none, 0);
    EXPECT_EQ('\0', none[0]);

    EXPECT_TRUE(fx.TakeMessages().empty());
    // No rows at all: every tag is unknown.
    EXPECT_EQ(-1, CheckTagRule(BibTagRules, 0, entry, 1, nullptr, 0));
    // The tag is printed zero-padded to three digits.
    EXPECT_EQ(Messages{"#HM0-Info 03: ismeretlen mező (001 hívójel)"}, fx.TakeMessages());
}

}  // namespace
