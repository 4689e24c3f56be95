// Entry markers, co-author entries and the authorship class, on records
// built byte by byte and parsed into the field table.
#include "reader_support.h"

#include "reclist/classify.h"
#include "reclist/hunproc_entry.h"
#include "reclist/hunproc_rules.h"
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Sub = std::pair<char, std::string>;

// Drives one record through the same steps the record loop takes before the entry checks, then
// lets tests call the classification functions on the result.
class EntryTest : public ReaderTest {
protected:
    // Makes the record current and parsed, as the record loop leaves it for
    // the check, with the counters that the field rules keep.
    void Parse(const IsoRecord &rec, int kind = 48)
    {
        // If in_ is open, it is closed and cleared before the record is reloaded from bytes.
        if (in_) {
            std::fclose(in_);
            in_ = nullptr;
        }
        // Mode 1 releases the previous record's field table (FieldCount drops to 0). The next
        // parse therefore starts empty even though the loops reuse one fixture for many cases.
        ProcFields(0, 1, nullptr);
        ResetIsoReader();
        ASSERT_EQ(Load(rec.bytes()), 0);
        // Parsed with a limit of 20000 occurrences. A null flag pointer means the UDC leader flag
        // is not reported back.
        ASSERT_EQ(ProcFields(20000, 0, nullptr), 0);
        // The kind defaults to 48. Two tests pass 49 and 51, and each of the three leads to a
        // different outcome below.
        RecordKind = static_cast<uint16_t>(kind);
        // These counters persist between records. Clearing them here keeps one case's 245 marking,
        // 740 count or highest link number from leaking into the next.
        LinkState = 0;
        TitleMainEntry = 0;
        Field740Count = 0;
        MaxLinkNumber = 0;
        // Runs each field's tag rule and its indicator and subfield checks, so counters such as
        // TitleMainEntry are set exactly as the driver would set them. A negative row means the
        // tag has no rule and is skipped.
        for (int i = 0; i < FieldCount; i++) {
            const FieldEntry *e = &FieldTable[i];
            int row = CheckTagRule(BibTagRules, BibTagRuleCount, e, e->tag, nullptr, 0);
            if (row >= 0)
                CheckIndicatorsAndSubfields(e, e->tag, &BibTagRules[row]);
        }
        // Messages from the rule pass are thrown away, so StoredMessages holds only what the
        // classification functions write.
        EmptyNoteBuffer();
    }
    // What the driver does at its end: co-author entries, then the class.
    int Classify(int parallelTitleCode = 0)
    {
        // The co-author class is kept for the tests and passed on, because DetermineAuthorship
        // picks its wording (e.g. "társszerzős - ") from it.
        coAuthor_ = ClassifyAddedEntries();
        return DetermineAuthorship(coAuthor_, parallelTitleCode);
    }
    // Stays -1 until Classify runs, so a test that compares it without classifying fails visibly.
    int coAuthor_ = -1;
};

IsoRecord Book()
{
    IsoRecord r;
    r.control("001", "123");
    return r;
}

// The class-1 authorship line, shared by every case with one author and no collection.
const char *const kClass1 = "#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől";

// Expected results of one record: the return of DetermineAuthorship, the co-author class of
// ClassifyAddedEntries, and every stored message in order.
struct ClassCase {
    const char *name;
    IsoRecord record;
    int authorshipClass;
    int coAuthorClass;
    std::vector<std::string> messages;
};

std::vector<ClassCase> ClassCases()
{
    std::vector<ClassCase> v;
    v.push_back({"one author", Book().field("100", " 0", {{'a', "Minta, Név"}}).field("245", "10", {{'a', "Cím"}}),
                 1, 0, {kClass1}});
    v.push_back({"one author, title marked as main entry",
                 Book().field("100", " 0", {{'a', "Minta, Név"}}).field("245", "00", {{'a', "Cím"}}), 1, 0,
                 {"#HM0-Info 16: az első előfordulás nem melléktétel (245 hívójel)", kClass1}});
    v.push_back({"corporate author",
                 Book().field("111", "2 ", {{'a', "Konferencia"}}).field("245", "10", {{'a', "Cím"}}), 1, 0,
                 {kClass1}});
    v.push_back({"several authors, added entry",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Cím"}})
                     .field("700", " 1", {{'a', "Kettő, Második"}}),
                 2, 1,
                 {"#HM0-Info 39: igazi egy mű több szerzőtől (700 hívójel 1. ism.)",
                  "#HM3-Info 1B: Szerzőség: egy mű több szerzőtől"}});
    // Both 700 and 710 marked ' 0' give co-author class 3 and the "társszerzős" wording. Message
    // 39, which an added 700 draws in the case before, is absent.
    v.push_back({"several authors, co-authors marked as main entries",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Cím"}})
                     .field("700", " 0", {{'a', "Kettő, Második"}})
                     .field("710", " 0", {{'a', "Testület"}}),
                 2, 3, {"#HM3-Info 1B: Szerzőség: társszerzős - egy mű több szerzőtől"}});
    // A 700 with $4, or with $x ahead of $a, is a contributor and not a further author, so the
    // class stays 1 with no co-author.
    v.push_back({"contributors alone do not make several authors",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Cím"}})
                     .field("700", " 1", {{'a', "Fordító, Egy"}, {'4', "ford."}})
                     .field("700", " 1", {{'x', "ill."}, {'a', "Rajzoló, Egy"}}),
                 1, 0, {kClass1}});
    v.push_back({"unknown author", Book().field("245", "00", {{'a', "Cím"}}), 3, 0,
                 {"#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}});
    // A 245 marked '1' without any author draws message 16. A 730 without any 740 draws messages
    // 63 and 37.
    v.push_back({"unknown author, title marked as added entry, uniform title without a collection",
                 Book().field("245", "10", {{'a', "Cím"}}).field("730", " 1", {{'a', "Egységes"}}), 3, 0,
                 {"#HM1-Hiba 63: ha nincs 740, 730 sem lehet (730 hívójel)",
                  "#HM0-Info 16: az első előfordulás nem főtétel (245 hívójel)",
                  "#HM1-Hiba 37: egységesített cím (730 hívójel) cím nélkül (740)",
                  "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}});
    v.push_back({"unknown author with an added author entry",
                 Book().field("245", "00", {{'a', "Cím"}}).field("700", " 1", {{'a', "Kettő, Második"}}), 3, 1,
                 {"#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}});
    v.push_back({"unknown author with a co-author marked as main entry",
                 Book().field("245", "00", {{'a', "Cím"}}).field("700", " 0", {{'a', "Kettő, Második"}}), 3, 3,
                 {"#HM0-Info 42: társszerzős, de nincs 100-as (700 hívójel 1. ism.)",
                  "#HM0-Info 18: csak melléktétel lehet (700 hívójel)",
                  "#HM3-Info 1B: Szerzőség: társszerzős - egy mű ismeretlen szerzőtől"}});
    // The missing 245 is reported, yet the class is still 1, taken from the 100 entry alone.
    v.push_back({"no title at all", Book().field("100", " 0", {{'a', "Egy, Első"}}), 1, 0,
                 {"#HM1-Hiba 15: hiányzik ez a mező: 245", kClass1}});
    // The 740 second indicator decides the class. '2' under a 245 gives a collection with a common
    // title (4); '1', as in the cases further on, gives one without (8).
    v.push_back({"collection with a common title",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Közös cím"}})
                     .field("740", " 2", {{'a', "Első mű"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 4, 0, {"#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény"}});
    v.push_back({"collection with a common title, titles marked both ways",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Közös cím"}})
                     .field("740", " 1", {{'a', "Első mű"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 4, 0,
                 {"#HM0-Info 18: csak analitikus tétel lehet (740 hívójel)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény"}});
    // A 700 together with 740 link numbers makes the collection mixed (5), with co-author class 1.
    v.push_back({"mixed collection with a common title",
                 Book()
                     .field("245", "00", {{'a', "Közös cím"}})
                     .field("700", " 2", {{'a', "Egy, Első"}})
                     .field("740", " 2", {{'a', "Első mű"}, {'8', "1"}})
                     .field("740", " 2", {{'a', "Második mű"}, {'8', "2"}}),
                 5, 1, {"#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény"}});
    v.push_back({"mixed collection with a common title, author as added entry",
                 Book()
                     .field("245", "00", {{'a', "Közös cím"}})
                     .field("700", " 1", {{'a', "Egy, Első"}})
                     .field("740", " 2", {{'a', "Első mű"}, {'8', "1"}})
                     .field("740", " 2", {{'a', "Második mű"}, {'8', "2"}}),
                 5, 1,
                 {"#HM0-Info 18: csak analitikus tétel lehet (700 hívójel)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény"}});
    v.push_back({"collection of unknown authors with a common title",
                 Book()
                     .field("245", "00", {{'a', "Közös cím"}})
                     .field("740", " 2", {{'a', "Első mű"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 7, 0, {"#HM3-Info 1B: Szerzőség: közös főcímes ismeretlen szerzőjű gyűjtemény"}});
    v.push_back({"collection without a common title",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Első mű"}})
                     .field("740", " 1", {{'a', "Második mű"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}}),
                 8, 0, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}});
    v.push_back({"mixed collection without a common title",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Első mű"}})
                     .field("700", " 1", {{'a', "Kettő, Második"}})
                     .field("740", " 1", {{'a', "Második mű"}, {'8', "1"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}, {'8', "2"}}),
                 9, 1, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli vegyes gyűjtemény"}});
    v.push_back({"mixed collection without a common title, co-author as main entry",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Első mű"}})
                     .field("700", " 0", {{'a', "Kettő, Második"}})
                     .field("700", " 1", {{'a', "Három, Harmadik"}})
                     .field("740", " 1", {{'a', "Második mű"}, {'8', "1"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}, {'8', "2"}}),
                 9, 2, {"#HM3-Info 1B: Szerzőség: társszerzős - közös főcím nélküli vegyes gyűjtemény"}});
    v.push_back({"collection of unknown authors without a common title",
                 Book()
                     .field("245", "00", {{'a', "Első mű"}})
                     .field("740", " 1", {{'a', "Második mű"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}}),
                 11, 0, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli ismeretlen szerzőjű gyűjtemény"}});
    // Uniform titles: with several 740, every one needs its link number.
    v.push_back({"collection with a uniform title, titles without link numbers",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Közös cím"}})
                     .field("730", " 2", {{'a', "Egységes"}})
                     .field("740", " 2", {{'a', "Első mű"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 4, 0,
                 {"#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
                  "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény"}});
    v.push_back({"mixed collection with a uniform title, titles without link numbers",
                 Book()
                     .field("245", "00", {{'a', "Közös cím"}})
                     .field("700", " 2", {{'a', "Egy, Első"}})
                     .field("730", " 2", {{'a', "Egységes"}})
                     .field("740", " 2", {{'a', "Első mű"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 5, 1,
                 {"#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
                  "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
                  "#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
                  "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény"}});
    // Once one title has a link number, only the title without one draws messages 40 and 43,
    // followed by message 44.
    v.push_back({"mixed collection with a uniform title, one link number",
                 Book()
                     .field("245", "00", {{'a', "Közös cím"}})
                     .field("700", " 2", {{'a', "Egy, Első"}})
                     .field("730", " 2", {{'a', "Egységes"}, {'8', "1"}})
                     .field("740", " 2", {{'a', "Első mű"}, {'8', "1"}})
                     .field("740", " 2", {{'a', "Második mű"}}),
                 5, 1,
                 {"#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
                  "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
                  "#HM1-Hiba 44: minden mezőbe kötelező a kapcsolatjelölő (740 hívójel)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény"}});
    // Without a common title, a 730 link number may exceed the three 740 fields by one: 4 passes
    // here, while 5 in the next case draws message 38.
    v.push_back({"collection without a common title, link numbers within the titles and the slack",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Első mű"}})
                     .field("730", " 1", {{'a', "Egységes"}, {'8', "4"}})
                     .field("740", " 1", {{'a', "Második mű"}, {'8', "1"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}, {'8', "2"}})
                     .field("740", " 1", {{'a', "Negyedik mű"}, {'8', "3"}}),
                 8, 0, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}});
    v.push_back({"collection without a common title, a link number past the titles and the slack",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Első mű"}})
                     .field("730", " 1", {{'a', "Egységes"}, {'8', "5"}})
                     .field("740", " 1", {{'a', "Második mű"}, {'8', "1"}})
                     .field("740", " 1", {{'a', "Harmadik mű"}, {'8', "2"}})
                     .field("740", " 1", {{'a', "Negyedik mű"}, {'8', "3"}}),
                 8, 0,
                 {"#HM1-Hiba 38: a kapcsolatjelölő értéke (5) nem lehet nagyobb a 740-esek számánál (3)",
                  "#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}});
    // With a common title there is no such slack: link number 3 against two 740 fields draws
    // message 38.
    v.push_back({"collection with a common title has no slack for link numbers",
                 Book()
                     .field("100", " 0", {{'a', "Egy, Első"}})
                     .field("245", "10", {{'a', "Közös cím"}})
                     .field("740", " 2", {{'a', "Első mű"}, {'8', "1"}})
                     .field("740", " 2", {{'a', "Második mű"}, {'8', "3"}}),
                 4, 0,
                 {"#HM1-Hiba 38: a kapcsolatjelölő értéke (3) nem lehet nagyobb a 740-esek számánál (2)",
                  "#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény"}});
    return v;
}

TEST_F(EntryTest, AuthorshipClassesAndTheirMessages)
{
    // Parse clears the table, the counters and the notes, so one fixture serves every case.
    for (const ClassCase &c : ClassCases()) {
        SCOPED_TRACE(c.name);
        Parse(c.record);
        EXPECT_EQ(Classify(), c.authorshipClass);
        EXPECT_EQ(coAuthor_, c.coAuthorClass);
        EXPECT_EQ(StoredMessages(), c.messages);
    }
}

TEST_F(EntryTest, ParallelTitleAndCoAuthorTextsOfTheAuthorshipMessage)
{
    Parse(Book()
              .field("100", " 0", {{'a', "Egy, Első"}})
              .field("245", "10", {{'a', "Cím"}, {'A', "Title"}})
              .field("700", " 0", {{'a', "Kettő, Második"}}));
    // Parallel-title code 14 puts "párhuzamos címes - " ahead of the co-author wording; the 700
    // marked ' 0' makes that wording "társszerzős - ".
    EXPECT_EQ(Classify(14), 2);
    EXPECT_EQ(StoredMessages(),
              std::vector<std::string>{"#HM3-Info 1B: Szerzőség: párhuzamos címes - társszerzős - egy mű több szerzőtől"});
}

TEST_F(EntryTest, ContributorEntriesMustBeAddedEntriesUnderAMainTitle)
{
    // The message counted in each case below.
    const std::string k48 = "#HM0-Info 30: csak közreműködői melléktétel lehet (700 hívójel)";
    struct {
        const char *ind245;
        const char *ind700;
        bool message;
    } cases[] = {
        {"00", " 0", true},   // main title, contributor marked as main entry
        {"00", " 1", false},  // main title, contributor as added entry
        {"10", " 0", false},  // added title: the marking is not held against it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ind245) + "/" + c.ind700);
        Parse(Book()
                  .field("245", c.ind245, {{'a', "Cím"}})
                  .field("700", c.ind700, {{'a', "Fordító, Egy"}, {'4', "ford."}}));
        Classify();
        std::vector<std::string> got = StoredMessages();
        EXPECT_EQ(std::count(got.begin(), got.end(), k48), c.message ? 1 : 0);
        // TitleMainEntry comes from the first indicator of 245 during Parse. The contributor
        // message appears only when it is 1 and the contributor is marked '0'.
        EXPECT_EQ(TitleMainEntry, c.ind245[0] == '0' ? 1 : 0);
    }
}

TEST_F(EntryTest, SeriesRecordGetsOnlyTheContributorCheck)
{
    // Kind 51 gives class 12. Of the entry messages, only the contributor one appears; the 730
    // without 740 draws nothing.
    Parse(Book()
              .field("245", "00", {{'a', "Sorozat"}})
              .field("700", " 0", {{'a', "Szerkesztő, Egy"}, {'4', "szerk."}})
              .field("730", " 1", {{'a', "Egységes"}}),
          51);
    EXPECT_EQ(Classify(), 12);
    EXPECT_EQ(StoredMessages(),
              std::vector<std::string>{"#HM0-Info 30: csak közreműködői melléktétel lehet (700 hívójel)"});
}

TEST_F(EntryTest, MissingTitleIsSilentInALinkedVolume)
{
    Parse(Book().field("100", " 0", {{'a', "Egy, Első"}}), 49);
    // LinkState is set after Parse because Parse clears it. With kind 49 and state 1, the missing
    // 245 draws no message 15.
    LinkState = 1;
    EXPECT_EQ(Classify(), 1);
    EXPECT_EQ(StoredMessages(), std::vector<std::string>{kClass1});
}

TEST_F(EntryTest, CoAuthorClassFromTheMarkingOfAuthorEntries)
{
    struct Case {
        const char *name;
        IsoRecord record;
        int coAuthorClass;
    };
    // 100 and 740 are present, so messages 57 and 66 stay out of the way.
    auto base = [] {
        return Book().field("100", " 0", {{'a', "Egy"}}).field("740", " 1", {{'a', "Mű"}});
    };
    // The co-author classes: 0 no author entry, 1 none marked, 2 some marked, 3 all marked with at
    // most one linked, 4 some marked and one linked, 5 all marked and all linked. An entry whose
    // link number is above 1 counts as unmarked.
    std::vector<Case> cases = {
        {"no author entry", base(), 0},
        {"contributor only", base().field("700", " 0", {{'a', "Ford"}, {'4', "ford."}}), 0},
        {"none marked", base().field("700", " 1", {{'a', "K"}}).field("710", " 2", {{'a', "T"}}), 1},
        {"some marked, none linked", base().field("700", " 0", {{'a', "K"}}).field("700", " 1", {{'a', "H"}}), 2},
        {"all marked, none linked", base().field("700", " 0", {{'a', "K"}}).field("711", " 0", {{'a', "R"}}), 3},
        {"all marked, one linked",
         base().field("700", " 0", {{'a', "K"}, {'8', "1"}}).field("700", " 0", {{'a', "H"}}), 3},
        {"some marked, one linked",
         base().field("700", " 0", {{'a', "K"}, {'8', "1"}}).field("700", " 1", {{'a', "H"}}), 4},
        {"all marked, all linked",
         base().field("700", " 0", {{'a', "K"}, {'8', "1"}}).field("710", " 0", {{'a', "T"}, {'8', "0"}}), 5},
        {"contributors do not count against all marked",
         base().field("700", " 0", {{'a', "K"}}).field("700", " 1", {{'a', "F"}, {'x', "ford."}}), 3},
        {"a link number above 1 is not a marked entry",
         base().field("700", " 0", {{'a', "K"}, {'8', "2"}}).field("700", " 1", {{'a', "H"}}), 1},
        {"missing indicators are not marked", base().raw("700", "0" + IsoSubfields({{'a', "K"}})), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only ClassifyAddedEntries runs here, so DetermineAuthorship's messages do not interfere.
        Parse(c.record);
        EXPECT_EQ(ClassifyAddedEntries(), c.coAuthorClass);
    }
}

TEST_F(EntryTest, MessagesOfTheCoAuthorCount)
{
    // A link number above 1 on a marked entry, and marked entries without a
    // main entry: messages name the tag and the occurrence.
    Parse(Book()
              .field("245", "00", {{'a', "Cím"}})
              .field("700", " 1", {{'a', "Első"}})
              .field("700", " 0", {{'a', "Második"}, {'8', "2"}})
              .field("710", " 0", {{'a', "Testület"}}));
    // The entry with $8 2 is not marked but counts as linked: some marked,
    // one linked.
    EXPECT_EQ(ClassifyAddedEntries(), 4);
    // Message 29 is for the link number 2 on a marked entry. Message 42 comes once for each entry
    // marked ' 0' while no 100 is present.
    EXPECT_EQ(StoredMessages(),
              (std::vector<std::string>{
                  "#HM0-Info 29: főtételnek nem lehet 1-nél nagyobb kapcsolatjelölője (700 hívójel 2. ism.)",
                  "#HM0-Info 42: társszerzős, de nincs 100-as (700 hívójel 2. ism.)",
                  "#HM0-Info 42: társszerzős, de nincs 100-as (710 hívójel 1. ism.)"}));

    // Unmarked author entries beside a main entry, without a collection.
    Parse(Book()
              .field("110", "2 ", {{'a', "Testület"}})
              .field("700", " 1", {{'a', "Első"}})
              .field("700", " 1", {{'a', "Fordító"}, {'4', "ford."}})
              .field("711", " 1", {{'a', "Konferencia"}}));
    // A 110 main entry with unmarked 700 and 711 gives class 1 and message 39 for each real
    // author. The contributor 700 (second occurrence) draws none.
    EXPECT_EQ(ClassifyAddedEntries(), 1);
    EXPECT_EQ(StoredMessages(), (std::vector<std::string>{
                                    "#HM0-Info 39: igazi egy mű több szerzőtől (700 hívójel 1. ism.)",
                                    "#HM0-Info 39: igazi egy mű több szerzőtől (711 hívójel 1. ism.)"}));
}

// HasAuthorEntry(100) tests the main-entry family (110 and 111 count) and HasAuthorEntry(700) the
// added family. Contributors are skipped. A 700 without $a ends the 700 scan, but 710 is still
// scanned afterwards.
TEST_F(EntryTest, AuthorEntriesPresent)
{
    struct Case {
        const char *name;
        IsoRecord record;
        int main;
        int added;
    };
    std::vector<Case> cases = {
        {"nothing", Book(), 0, 0},
        {"111 is a main entry", Book().field("111", "2 ", {{'a', "R"}}), 1, 0},
        {"110 is a main entry", Book().field("110", "2 ", {{'a', "T"}}), 1, 0},
        {"700 with $a", Book().field("700", " 1", {{'a', "K"}}), 0, 1},
        {"711 with $a", Book().field("711", " 1", {{'a', "R"}}), 0, 1},
        {"contributors only",
         Book().field("700", " 1", {{'a', "K"}, {'4', "ford."}}).field("710", " 1", {{'x', "kiad."}, {'a', "T"}}),
         0, 0},
        {"a 700 without $a ends the scan of 700",
         Book().field("700", " 1", {{'d', "1900"}}).field("700", " 1", {{'a', "K"}}), 0, 0},
        {"the scan of 710 goes on after 700 ends",
         Book().field("700", " 1", {{'d', "1900"}}).field("710", " 1", {{'a', "T"}}), 0, 1},
        {"a contributor does not end the scan",
         Book().field("700", " 1", {{'a', "F"}, {'4', "ford."}}).field("700", " 1", {{'a', "K"}}), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parse(c.record);
        EXPECT_EQ(HasAuthorEntry(100), c.main);
        EXPECT_EQ(HasAuthorEntry(700), c.added);
    }
}

TEST_F(EntryTest, EntryCheckModes)
{
    Parse(Book()
              .field("110", "2 ", {{'a', "T"}})
              .field("245", "10", {{'a', "Cím"}})
              .field("700", " 1", {{'a', "K"}})
              .field("700", " 0", {{'a', "F"}, {'4', "ford."}})
              .field("740", " 1", {{'a', "Mű"}})
              .field("740", " 2", {{'a', "Mű"}}));
    struct Case {
        int tag, mode;
        char marker;
        int holds;
        // The message expected with the report flag on; an empty string means none.
        const char *message;  // with report on; "" none
    } cases[] = {
        {245, kEntryFirst, '1', 1, ""},
        {245, kEntryFirst, '0', 0, "#HM0-Info 16: az első előfordulás nem főtétel (245 hívójel)"},
        {100, kEntryFirst, ' ', 1, ""},  // 110 stands for the family
        {100, kEntryFirst, '0', 0, "#HM0-Info 16: az első előfordulás nem főtétel (110 hívójel)"},
        {130, kEntryFirst, '0', 0, "#HM1-Hiba 15: hiányzik ez a mező: 130"},
        {700, kEntryEvery, '1', 1, ""},  // the contributor marked '0' is exempt
        {700, kEntryEvery, '2', 0, "#HM0-Info 18: csak analitikus tétel lehet (700 hívójel)"},
        {740, kEntryEvery, '1', 0, "#HM0-Info 18: csak melléktétel lehet (740 hívójel)"},
        {730, kEntryEvery, '1', 0, ""},  // absent 730 is silent
        {240, kEntryEvery, '1', 0, "#HM1-Hiba 15: hiányzik ez a mező: 240"},
        {730, kEntryAbsent, '0', 1, ""},
        {740, kEntryAbsent, '0', 0, "#HM1-Hiba 63: ha nincs 740, 730 sem lehet (730 hívójel)"},
        {700, kEntryContributor, '0', 1, ""},
        {700, kEntryContributor, '1', 0, ""},  // TitleMainEntry is 0: no message 48
    };
    // Each mode is called twice. With the flag 0 the result must be the same and nothing may be
    // written; with the flag 1 the note buffer must hold exactly the expected message.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " mode " + std::to_string(c.mode) + " '" + c.marker + "'");
        EmptyNoteBuffer();
        EXPECT_EQ(CheckEntryTypes(c.tag, c.mode, c.marker, 0), c.holds);
        EXPECT_STREQ(NoteBuffer.text, "");
        EXPECT_EQ(CheckEntryTypes(c.tag, c.mode, c.marker, 1), c.holds);
        EXPECT_STREQ(NoteBuffer.text, c.message);
    }
}

// ---- the built program ---------------------------------------------------

// The message lines of entries, authorship and uniform-title links in the
// listing, in the order written.
std::vector<std::string> EntryLines(const std::string &listing)
{
    // Numbers are read as hex from offset 10, just after "#HM1-Hiba " or "#HM3-Info ". So "1B" is
    // 27, "39" is 57, "40" is 64, "43" is 67 and "63" is 99; message 30 reads as 48.
    static const std::set<int> kNumbers = {21, 22, 24, 27, 41, 48, 55, 56, 57, 64, 65, 66, 67, 68, 99};
    std::vector<std::string> v;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Lines not starting with "#HM" are skipped, and so are lines too short to hold the two
        // hex digits at offset 10.
        if (line.compare(0, 3, "#HM") != 0 || line.size() < 12)
            continue;
        // strtol stops at the ':' after the number, so only the two digits are read.
        if (kNumbers.count(static_cast<int>(std::strtol(line.c_str() + 10, nullptr, 16))))
            v.push_back(line);
    }
    return v;
}

IsoRecord RunRecord()
{
    // Every record of the run shares this leader, the 001, 005 and 008 control fields and the 040
    // field; each test record appends its own entries.
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "1").control("005", "20240101120000.0").control("008",
                                                                   "240101s2024    hu            000 0 hun d");
    r.field("040", "  ", {{'a', "OSZK"}});
    return r;
}

TEST(EntryRun, AuthorshipLinesAfterEachListing)
{
    // Eight records in one input file, each expected to give one authorship line. The last three
    // also give link-number messages: 40 and 43 for each untagged title, none once all titles are
    // numbered, and 38 for a number past the titles.
    std::vector<IsoRecord> records = {
        RunRecord().field("100", "1 ", {{'a', "Egy, Elso"}}).field("245", "10", {{'a', "Egy szerzo"}}),
        RunRecord()
            .field("100", "1 ", {{'a', "Egy, Elso"}})
            .field("245", "10", {{'a', "Tobb szerzo"}})
            .field("700", "1 ", {{'a', "Ketto, Masodik"}}),
        RunRecord().field("245", "00", {{'a', "Ismeretlen szerzo"}}),
        RunRecord()
            .field("100", "1 ", {{'a', "Egy, Elso"}})
            .field("245", "10", {{'a', "Kozos cim"}})
            .field("740", "02", {{'a', "Elso mu"}})
            .field("740", "02", {{'a', "Masodik mu"}}),
        RunRecord()
            .field("100", "1 ", {{'a', "Egy, Elso"}})
            .field("245", "10", {{'a', "Elso mu"}})
            .field("740", "01", {{'a', "Masodik mu"}})
            .field("740", "01", {{'a', "Harmadik mu"}}),
        // Uniform title in a mixed collection, titles without link numbers.
        RunRecord()
            .field("245", "00", {{'a', "Kozos cim"}})
            .field("700", "12", {{'a', "Egy, Elso"}})
            .field("730", "02", {{'a', "Egyseges"}})
            .field("740", "02", {{'a', "Elso mu"}})
            .field("740", "02", {{'a', "Masodik mu"}}),
        // The same with link numbers.
        RunRecord()
            .field("245", "00", {{'a', "Kozos cim"}})
            .field("700", "12", {{'a', "Egy, Elso"}})
            .field("730", "02", {{'a', "Egyseges"}, {'8', "1"}})
            .field("740", "02", {{'a', "Elso mu"}, {'8', "1"}})
            .field("740", "02", {{'a', "Masodik mu"}, {'8', "2"}}),
        // A link number past the titles of a collection with a common title.
        RunRecord()
            .field("100", "1 ", {{'a', "Egy, Elso"}})
            .field("245", "10", {{'a', "Kozos cim"}})
            .field("740", "02", {{'a', "Elso mu"}, {'8', "1"}})
            .field("740", "02", {{'a', "Masodik mu"}, {'8', "3"}}),
    };
    // The lines in listing order. Each record's messages come before its authorship line, which
    // makes eight "1B" lines in total.
    const std::vector<std::string> expected = {
        "#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől",
        "#HM0-Info 39: igazi egy mű több szerzőtől (700 hívójel 1. ism.)",
        "#HM3-Info 1B: Szerzőség: egy mű több szerzőtől",
        "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől",
        "#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény",
        "#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény",
        "#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
        "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
        "#HM1-Hiba 40: vegyes gyűjteménynél kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
        "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
        "#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény",
        "#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény",
        "#HM1-Hiba 38: a kapcsolatjelölő értéke (3) nem lehet nagyobb a 740-esek számánál (2)",
        "#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény",
    };
    TempDir d;
    std::string bytes;
    for (const IsoRecord &r : records)
        bytes += r.bytes();
    std::string in = d.write("in.iso", bytes);
    std::string out = d.file("out.txt");
    // The built program reads the input file and writes the listing to the file named after "--o".
    std::vector<std::string> argv{RECLIST_BIN, in, "--o" + out};
    // Runs with a Latin-2 terminal environment. Stderr is then checked for a sanitizer report and
    // the exit code for 0.
    ProcessResult r = RunProcess(argv, Latin2Terminal());
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    const std::string listing = ReadFileBytes(out);
    // Only the selected message numbers are compared, so the rest of the listing may change
    // without breaking this test.
    EXPECT_EQ(EntryLines(listing), expected);
    // The first record's authorship line follows its listing.
    EXPECT_LT(listing.find("Egy szerzo"), listing.find(expected[0]));
}

} // namespace
