// Non-filing counts, subordinate parts and uniform-title links.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "reclist/hunproc_title.h"

namespace {

using Messages = std::vector<std::string>;

// Every case starts from this record, which holds only control field 001, and adds the fields
// under test behind it.
IsoRecord Book() { return IsoRecord().control("001", "B1"); }

// One table row: a label that is printed with any failure, the record loaded into the fixture, and
// the messages the check must store, in order; an empty list means the check must store none.
struct Case {
    const char *what;
    IsoRecord record;
    Messages expected;
};

TEST(NonfilingCounts, CountAgainstTheTitle)
{
    // Worked count for 245, whose second indicator holds the count: "The cat" with 4 passes over
    // "The " and files from "c", while 3 stops on the blank and gives message 34. "[The] cat"
    // needs 6 because the brackets count too. For 130 and 740 the count is read from the first
    // indicator instead.
    const Case cases[] = {
        {"The cat with 4", Book().field("245", "14", {{'a', "The cat"}}), {}},
        {"The cat with 3", Book().field("245", "13", {{'a', "The cat"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 3 (245 hívójel 1. ism.)"}},
        {"A, two blanks, cat with 3", Book().field("245", "13", {{'a', "A  cat"}}), {}},
        {"A, two blanks, cat with 2", Book().field("245", "12", {{'a', "A  cat"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 2 (245 hívójel 1. ism.)"}},
        {"[The] cat with 5", Book().field("245", "15", {{'a', "[The] cat"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 5 (245 hívójel 1. ism.)"}},
        {"[The] cat with 6", Book().field("245", "16", {{'a', "[The] cat"}}), {}},
        {"count 0 is never examined", Book().field("245", "10", {{'a', "The cat"}}), {}},
        {"no $a: the occurrence is skipped", Book().field("245", "1x", {{'b', "x"}}), {}},
        {"count not a digit, in indicator 1 of 130", Book().field("130", "x0", {{'a', "Cím"}}),
         {"#HM0-Info 69: nincs megadva a rendezésből kihagyandó karakterek száma (130 hívójel 1. ism.)"}},
        {"130 with indicator 1 '0'", Book().field("130", "00", {{'a', "Cím"}}), {}},
        {"more leading signs than the count", Book().field("740", "10", {{'a', "...Cím"}}),
         {"#HM0-Info 33: több a rendezésből kihagyandó karakterek száma, mint 1 (740 hívójel 1. ism.)"}},
        {"leading signs only", Book().field("740", "30", {{'a', "..."}}), {}},
        {"an excusing second word", Book().field("245", "13", {{'a', "Der eine Frau"}}), {}},
        {"the same title with another second word", Book().field("245", "13", {{'a', "Der keine Frau"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 3 (245 hívójel 1. ism.)"}},
        {"an excusing word in capitals", Book().field("245", "12", {{'a', "Abc WITH x"}}), {}},
        {"count past the end of a short title", Book().field("245", "19", {{'a', "Ab"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 9 (245 hívójel 1. ism.)"}},
        {"empty title", Book().field("245", "13", {{'a', ""}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 3 (245 hívójel 1. ism.)"}},
        {"missing indicator 2 counts as not a digit", Book().raw("245", "1" + IsoSubfields({{'a', "X"}})),
         {"#HM0-Info 69: nincs megadva a rendezésből kihagyandó karakterek száma (245 hívójel 1. ism.)"}},
        {"every occurrence checked after a message",
         Book().field("740", "x0", {{'a', "A"}}).field("740", "30", {{'a', "Az x"}})
             .field("740", "z0", {{'a', "Az x"}}),
         {"#HM0-Info 69: nincs megadva a rendezésből kihagyandó karakterek száma (740 hívójel 1. ism.)",
          "#HM0-Info 69: nincs megadva a rendezésből kihagyandó karakterek száma (740 hívójel 3. ism.)"}},
        {"a wrong count does not end the tag",
         Book().field("740", "20", {{'a', "Abcd"}}).field("740", "y0", {{'a', "A"}}),
         {"#HM0-Info 34: a rendezésből kihagyandó karakterek száma nem 2 (740 hívójel 1. ism.)",
          "#HM0-Info 69: nincs megadva a rendezésből kihagyandó karakterek száma (740 hívójel 2. ism.)"}},
    };
    // A fresh fixture for each row keeps one row's record and messages from reaching the next.
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // The record's bytes are taken before the check so that the last expectation can show the
        // check only reports and leaves the record unchanged.
        const std::string before = fx.RecordBytes();
        CheckNonfilingCounts();
        // The whole ordered list is compared, so a missing, extra or reordered message fails the
        // row.
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
        EXPECT_EQ(before, fx.RecordBytes()) << c.what;
    }
}

TEST(CorporateSubunits, SubordinatePartWithoutSuperior)
{
    // Message 36 is a $b without $a in the corporate-name tags, and message 35 is a 245 $e without
    // $c. The table expects the scan of a tag to stop at the first occurrence that has neither
    // code: the second 610 below is not reported although it has $b alone.
    const Case cases[] = {
        {"710 $b without $a", Book().field("710", "20", {{'b', "Osztály"}}),
         {"#HM1-Hiba 36: alárendelt testület fölérendelt nélkül (710 hívójel 1. ism.)"}},
        {"245 $e without $c", Book().field("245", "10", {{'a', "Cím"}, {'e', "más"}}),
         {"#HM1-Hiba 35: második szerzőségi közlés első nélkül (245 hívójel 1. ism.)"}},
        {"both parts present", Book().field("110", "20", {{'a', "Egyetem"}, {'b', "Kar"}})
                                   .field("245", "10", {{'c', "x"}, {'e', "y"}}),
         {}},
        {"scan ends at an occurrence with neither code",
         Book().field("610", "24", {{'x', "n"}}).field("610", "24", {{'b', "Kar"}}), {}},
        {"second occurrence reported with its number",
         Book().field("711", "20", {{'a', "K"}}).field("711", "20", {{'b', "Ülés"}}),
         {"#HM1-Hiba 36: alárendelt testület fölérendelt nélkül (711 hívójel 2. ism.)"}},
    };
    // Unlike the count check, the record's bytes are not compared here; only the messages are.
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        CheckCorporateSubunits();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
    }
}

TEST(UniformTitleLinks, LinksBetween730And740)
{
    // Each message names the 740 occurrence it concerns, so the same text is built once for the
    // first occurrence and once for the second.
    const std::string m64a = "#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 1. ism.)";
    const std::string m64b = "#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 2. ism.)";
    const std::string m67a = "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 1. ism.)";
    const std::string m67b = "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)";
    // Message 44 names the tag without an occurrence number, so it is stored at most once per
    // record in the rows below.
    const std::string m68 = "#HM1-Hiba 44: minden mezőbe kötelező a kapcsolatjelölő (740 hívójel)";
    const std::string m55 = "#HM1-Hiba 37: egységesített cím (730 hívójel) cím nélkül (740)";
    // Message 41 concerns the k-th 730, so it is built from the occurrence number, as in m65(1)
    // for the first.
    const auto m65 = [](int k) {
        return "#HM1-Hiba 41: gyűjteménynél kötelező a kapcsolatjelölő (730 hívójel " + std::to_string(k) +
               ". ism.)";
    };
    // Like Case, with the class value that CheckUniformTitleLinks takes. As the case names say, 5
    // and 9 stand for mixed collections and 4 and 7 for collections that are not mixed.
    struct LinkCase {
        const char *what;
        IsoRecord record;
        int cls;
        Messages expected;
    };
    // Trace of the second row: the first 740 carries $8, so it gives no message. The second 740
    // gets 40 and then 43, in that order. Message 44 comes last because not every 740 is linked.
    // The message order follows the occurrences, each occurrence's messages together.
    const LinkCase cases[] = {
        {"mixed collection, one 730, no $8",
         Book().field("730", "01", {{'a', "U"}}).field("740", "02", {{'a', "A"}}).field("740", "02", {{'a', "B"}}),
         5, {m64a, m67a, m64b, m67b}},
        {"mixed collection, one 740 with $8",
         Book().field("730", "01", {{'a', "U"}}).field("740", "02", {{'a', "A"}, {'8', "1"}})
             .field("740", "02", {{'a', "B"}}),
         9, {m64b, m67b, m68}},
        {"not mixed, one 730", Book().field("730", "01", {{'a', "U"}}).field("740", "02", {{'a', "A"}})
                                   .field("740", "02", {{'a', "B"}}),
         4, {m67a, m67b}},
        {"mixed without 730", Book().field("740", "02", {{'a', "A"}}).field("740", "02", {{'a', "B"}}), 5,
         {m64a, m64b}},
        {"not mixed without 730", Book().field("740", "02", {{'a', "A"}}).field("740", "02", {{'a', "B"}}), 7,
         {}},
        {"two 730 and one 740",
         Book().field("730", "01", {{'a', "U"}}).field("730", "01", {{'a', "V"}, {'8', "2"}})
             .field("740", "02", {{'a', "A"}}),
         8, {m65(1), m55}},
        {"every 740 linked", Book().field("740", "02", {{'a', "A"}, {'8', "1"}})
                                 .field("740", "02", {{'a', "B"}, {'8', "2"}}),
         9, {}},
        {"one 730 without any 740", Book().field("730", "01", {{'a', "U"}}), 3, {m55}},
    };
    for (const LinkCase &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // The class is passed directly and not read from the record, so the same record can be
        // checked under more than one class.
        CheckUniformTitleLinks(c.cls);
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
    }
}

}  // namespace
