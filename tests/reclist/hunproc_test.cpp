// The record check driver and the authorship class, on small records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "reclist/classify.h"
#include "reclist/hunproc.h"
#include "reclist/rcodeset.h"

namespace {

using Messages = std::vector<std::string>;

const char kBookLeader[] = "00000nam  2200000   4500";
// Positions 0-5 date, 6 type, 7-14 years, 15-16 country, 17 blank, 18-34
// free, 35-37 language, 38 and 39 codes.
const std::string k008 = "240101s2024    hu" + std::string(18, ' ') + "hun 0";

// A book with every mandatory field and nothing to report.
IsoRecord Book(const char *leader = kBookLeader)
{
    // Book has no 245, so callers add one where they check other rules; alone it draws message 15
    // (no 245) and authorship class 3, as the "no 245 at all" case in the Authorship test expects.
    return IsoRecord(leader)
        .control("001", "B1")
        .control("005", "20240101120000.0")
        .control("008", k008)
        .field("040", "  ", {{'a', "B1"}});
}

// Collects everything one driver run produces, so each test can check the return value, the
// messages, the three counters, the statistics table and the link list separately.
struct Outcome {
    int result = -1;
    Messages messages;
    // -7 is a value the driver is not expected to write, so a test that still finds -7 knows the
    // pointer was left alone, as for an unknown kind or for coAuthor on an authority record.
    int parallel = -7, coAuthor = -7, unlinked = -7;
    // The tests read this table as rows of 11 columns, index = row * 11 + column: a book volume is
    // row 1, column 0, so index 11; a series record is row 3, column 9, so index 42.
    int stats[53] = {};
    // Its length matches the 1500 passed as the list size in RunDriver, and RunDriver fills it
    // with 'Z' first, so bytes the driver never wrote stay visible.
    char links[1500];
};

// Runs the driver on the record as a record of the kind, with the code set
// decided as given.
Outcome RunDriver(const IsoRecord &record, int kind, int detected = 3, int marcType = 1)
{
    Outcome out;
    // The fixture holds the record the driver reads and collects the messages it prints; a failed
    // Load is reported but the run continues.
    CheckFixture fx;
    EXPECT_TRUE(fx.Load(record));
    // The driver takes its settings from these globals, not from arguments, so each run sets all
    // of them again and a previous test cannot leak into the next one.
    RecordKind = static_cast<uint16_t>(kind);
    MarcType = marcType;
    SuiteRecordFlag = 0;
    // With all tallies zero, the 0A message prints every count as 0 and the driver reports the
    // code set as uncertain (0B), as kCodeSet and kUnsure expect.
    for (int &t : CodeSetTallies)
        t = 0;
    // The configured set stays 3, which the messages name 852. Passing 2 makes the record ISO2,
    // and the driver then reports the mismatch as message 47, as in AuthorityAndUdcRecords.
    DetectedCodeSet = detected;
    ConfiguredCodeSet = 3;
    // OneBookFullSequence expects an empty string here, which shows the driver writes at least the
    // terminator even when the record has no link field.
    std::memset(out.links, 'Z', sizeof out.links);
    // The record bytes are saved before the run and compared after it, so the test fails if the
    // driver changes the record while checking it.
    const std::string before = fx.RecordBytes();
    // Slot 29 gives each link entry 29 characters plus a terminator, so entries start every 30
    // bytes: the 001 at offset 0, the first $w at 30, the second at 60.
    out.result = CheckMarcRecord(&out.parallel, &out.coAuthor, out.links, 29, 1500, &out.unlinked, nullptr,
                                 200, out.stats);
    out.messages = fx.TakeMessages();
    EXPECT_EQ(before, fx.RecordBytes());
    return out;
}

// The messages among ms whose number (in hexadecimal, as printed) is one of
// the given ones.
Messages Only(const Messages &ms, std::initializer_list<const char *> numbers)
{
    // Keeps the order in which the driver printed the messages, so the expected lists must follow
    // the driver's order too.
    Messages out;
    for (const std::string &m : ms) {
        for (const char *n : numbers) {
            // Every prefix, "#HM3-Info " or "#HM1-Hiba ", is 10 characters, so the number starts
            // at offset 10. The added colon keeps "1" from matching "1B"; for "21" the call
            // compares 3 characters against "21:".
            if (m.compare(10, std::strlen(n) + 1, std::string(n) + ":") == 0)
                out.push_back(m);
        }
    }
    return out;
}

// These three are the code-set messages for a run with all tallies zero and the detected set 3;
// tests that check the full message sequence insert them after the MARC type line.
const char kCodeSet[] = "#HM3-Info 0A: Ansel: 0, Utf8: 0, ISO2: 0, 852: 0";
const char kUnsure[] = "#HM3-Info 0B: Kódkészlet: bizonytalan (852 == Iso2 == 0)";
const char kCp852[] = "#HM3-Info 0D: Kódkészlet: 852";

// Kind 255 is not a kind the driver knows: it returns 0, prints only message 21, leaves every
// output counter at -7 and counts nothing in the statistics.
TEST(CheckMarcRecord, UnknownKindGetsOneMessage)
{
    const Outcome o = RunDriver(Book(), 255);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(Messages{"#HM1-Hiba 21: ismeretlen típusú rekord"}, o.messages);
    EXPECT_EQ(-7, o.parallel);
    EXPECT_EQ(-7, o.coAuthor);
    EXPECT_EQ(-7, o.unlinked);
    for (int c : o.stats)
        EXPECT_EQ(0, c);
}

TEST(CheckMarcRecord, OneBookFullSequence)
{
    // Kind 49 is a book volume. The driver returns the authorship class, 1 for one work by one
    // author, and prints the MARC type, the code set, the document kind and the authorship, in
    // that order.
    const Outcome o = RunDriver(Book().field("100", "10", {{'a', "Minta"}}).field("245", "10", {{'a', "Cím"}}), 49);
    EXPECT_EQ(1, o.result);
    EXPECT_EQ((Messages{"#HM3-Info 12: Marc típus: Hunmarc", kCodeSet, kUnsure, kCp852,
                        "#HM3-Info 0F: Dokjelleg: könyv kötet rekord ",
                        "#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől"}),
              o.messages);
    EXPECT_EQ(0, o.parallel);
    EXPECT_EQ(0, o.coAuthor);
    // With no 787 link field, the record is counted as unlinked.
    EXPECT_EQ(1, o.unlinked);
    EXPECT_EQ(1, o.stats[52]);
    EXPECT_EQ(1, o.stats[11]);  // row 1 (volume), column 0 (book)
    EXPECT_STREQ("", o.links);  // no link field: the 001 copy is emptied again
}

TEST(CheckMarcRecord, AuthorityAndUdcRecords)
{
    // Kind 53 with detected set 2 returns 13 instead of an authorship class, prints "Alkotó
    // rekord" and message 47 for the ISO2/852 mismatch, and leaves coAuthor untouched.
    const Outcome a = RunDriver(IsoRecord("00000nz   2200000   4500").control("001", "A1"), 53, 2);
    EXPECT_EQ(13, a.result);
    EXPECT_EQ((Messages{"#HM3-Info 0E: Alkotó rekord", kCodeSet, kUnsure, "#HM3-Info 0D: Kódkészlet: ISO2",
                        "#HM0-Info 47: CFG-ben: 852, rekordban: ISO2"}),
              a.messages);
    EXPECT_EQ(1, a.stats[44]);
    EXPECT_EQ(-7, a.coAuthor);

    // Kind 52 checks its own leader pattern (message 56) and, like the book leader, rejects status
    // 'c' with message 53.
    const Outcome bad = RunDriver(IsoRecord("00000cx a 2200000   4500").control("001", "A1"), 52);
    EXPECT_EQ((Messages{"#HM1-Hiba 56: rekordfej hiba, 'z ' helyett 'x a '",
                        "#HM1-Hiba 53: rekordfej hiba, rossz rekordállapot kód: 'c'"}),
              Only(bad.messages, {"56", "53"}));
    EXPECT_EQ(1, bad.stats[45]);

    // The UDC kind 54 needs 001 as well, and allows only one 600. The driver names each 600 by its
    // occurrence, "1. ism." and "2. ism.", when it reports the $a it does not know there.
    const Outcome u = RunDriver(IsoRecord("00000nw   0000000   4500")
                              .field("017", "  ", {{'a', "1"}})
                              .field("600", "xy", {{'a', "x"}})
                              .field("600", "  ", {{'a', "y"}}),
                          54);
    EXPECT_EQ(13, u.result);
    EXPECT_EQ((Messages{"#HM1-Hiba 01: kötelező mező lenne (001 hívójel)",
                        "#HM1-Hiba 02: nem ismételhető mező (600 hívójel)",
                        "#HM0-Info 07: ismeretlen almezőazonosító: $a (600 hívójel 1. ism.)",
                        "#HM0-Info 07: ismeretlen almezőazonosító: $a (600 hívójel 2. ism.)"}),
              Only(u.messages, {"01", "07", "02"}));
    EXPECT_EQ(Messages{"#HM3-Info 0E: ETO rekord"}, Only(u.messages, {"0E"}));
    EXPECT_EQ(1, u.stats[51]);
}

// Each case changes a few leader characters of the book leader and lists the leader messages it
// must draw, in the driver's order: record type (54) and level (55) come before status (53).
TEST(CheckMarcRecord, LeaderRules)
{
    struct Case {
        const char *leader;
        int kind;
        Messages expected;
    };
    // Kind 51, a series, also requires bibliographic level 's', so the same valid book leader
    // draws message 64 there, and only the "nas" leader passes with no message.
    const Case cases[] = {
        {"00000xqy  2200000   4500", 48,
         {"#HM1-Hiba 54: rekordfej hiba, rossz rekordtípus kód: 'q'",
          "#HM1-Hiba 55: rekordfej hiba, rossz bibliográfiai szint: 'y'",
          "#HM1-Hiba 53: rekordfej hiba, rossz rekordállapot kód: 'x'"}},
        {"00000nam  2200000   4501", 48, {"#HM1-Hiba 49: rekordfej hiba, hibás a mutató térképe: '4500' helyett '4501'"}},
        {"00000nam  0000000   4500", 48, {"#HM1-Hiba 57: rekordfej hiba, hibás hosszleíró: '22' helyett '00'"}},
        {"00000nam  2200000   4500", 51, {"#HM1-Hiba 64: sorozat rekord, de a bibliográfiai szintje nem 's'"}},
        {"00000nas  2200000   4500", 51, {}},
    };
    for (const Case &c : cases) {
        // Only keeps the leader messages, so the unrelated messages of this minimal record do not
        // affect the comparison.
        const Outcome o = RunDriver(Book(c.leader).field("245", "00", {{'a', "C"}}), c.kind);
        EXPECT_EQ(c.expected, Only(o.messages, {"53", "54", "55", "57", "49", "64"})) << c.leader;
    }
}

TEST(CheckMarcRecord, FixedFieldsAnd008)
{
    struct Case {
        const char *what;
        std::string f005, f008;
        Messages expected;
    };
    // The positions of broken fall in the date (4), the years (9), the blank (17) and the two
    // codes (38, 39); 'a' in a digit position, a non-blank at 17, and 'y' and '2' at the end are
    // all rejected.
    const std::string ok = k008;
    std::string broken = ok;
    broken[4] = 'a';
    broken[9] = 'a';
    broken[17] = 'x';
    broken[38] = 'y';
    broken[39] = '2';
    // Single characters are reported 1-based, so index 6 appears as "7. pozíció". The language
    // code is reported as "35. pozíció", its 0-based start. A 37-character 008 still reads the two
    // language letters present, "hu", and draws the length message too.
    const Case cases[] = {
        {"valid", "20240101120000.0", ok, {}},
        {"41 characters", "20240101120000.0", ok + "x", {"#HM0-Info 73: a mező hossza 40 helyett 41 (008 hívójel)"}},
        {"position 6", "20240101120000.0", ok.substr(0, 6) + "x" + ok.substr(7),
         {"#HM0-Info 09: rossz jel: 'x' (008 hívójel 7. pozíció)"}},
        {"digits, blank and the last two", "20240101120000.0",
         broken,
         {"#HM0-Info 09: rossz jel: 'a' (008 hívójel 5. pozíció)",
          "#HM0-Info 09: rossz jel: 'a' (008 hívójel 10. pozíció)",
          "#HM0-Info 09: rossz jel: 'x' (008 hívójel 18. pozíció)",
          "#HM0-Info 09: rossz jel: 'y' (008 hívójel 39. pozíció)",
          "#HM0-Info 09: rossz jel: '2' (008 hívójel 40. pozíció)"}},
        {"unknown language", "20240101120000.0", ok.substr(0, 35) + "xxx" + ok.substr(38),
         {"#HM0-Info 5A: ismeretlen nyelvkód: 'xxx' (008 hívójel 35. pozíció)"}},
        {"language cut short", "20240101120000.0", ok.substr(0, 37),
         {"#HM0-Info 5A: ismeretlen nyelvkód: 'hu' (008 hívójel 35. pozíció)",
          "#HM0-Info 73: a mező hossza 40 helyett 37 (008 hívójel)"}},
        {"short 005", "2024", ok, {"#HM0-Info 73: a mező hossza 16 helyett 4 (005 hívójel)"}},
    };
    for (const Case &c : cases) {
        // The default leader is used because only the control fields vary here; the rest of the
        // record stays as in Book.
        const IsoRecord r = IsoRecord()
                                .control("001", "B1")
                                .control("005", c.f005)
                                .control("008", c.f008)
                                .field("040", "  ", {{'a', "B1"}})
                                .field("245", "00", {{'a', "C"}});
        const Outcome o = RunDriver(r, 49);
        EXPECT_EQ(c.expected, Only(o.messages, {"09", "5A", "73"})) << c.what;
    }
    // Without 005, 008 and 040 the driver reports each missing mandatory field separately, in tag
    // order.
    const Outcome missing = RunDriver(IsoRecord().control("001", "B1").field("245", "00", {{'a', "C"}}), 49);
    EXPECT_EQ((Messages{"#HM1-Hiba 01: kötelező mező lenne (005 hívójel)",
                        "#HM1-Hiba 01: kötelező mező lenne (008 hívójel)",
                        "#HM1-Hiba 01: kötelező mező lenne (040 hívójel)"}),
              Only(missing.messages, {"01"}));
}

// Each group allows only one of its tags: 100/110/111/130, then 130/240/243, then 760/762, the
// last one checked in a series record of kind 51.
TEST(CheckMarcRecord, TagGroups)
{
    const Outcome a = RunDriver(Book().field("100", "10", {{'a', "N"}}).field("130", "00", {{'a', "U"}}), 49);
    EXPECT_EQ(Messages{"#HM1-Hiba 19: csak az egyik lehet: 100, 110, 111, 130"}, Only(a.messages, {"19", "2A", "2B"}));
    const Outcome b = RunDriver(Book().field("130", "00", {{'a', "U"}}).field("240", "00", {{'a', "U"}}), 49);
    EXPECT_EQ(Messages{"#HM1-Hiba 2A: csak az egyik lehet: 130, 240, 243"}, Only(b.messages, {"19", "2A", "2B"}));
    const Outcome c = RunDriver(Book(kBookLeader).field("760", "0 ", {{'t', "S"}}).field("762", "0 ", {{'t', "T"}}), 51);
    EXPECT_EQ(Messages{"#HM1-Hiba 2B: csak az egyik lehet: 760, 762"}, Only(c.messages, {"19", "2A", "2B"}));
    // Two entries of one tag, not adjacent in the directory, count twice.
    const Outcome d = RunDriver(Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}})
                              .field("100", "10", {{'a', "M"}}),
                          49);
    // A second 100 elsewhere in the directory is reported only as a group conflict (19), not as a
    // repeated field (02), which the filter would have kept.
    EXPECT_EQ(Messages{"#HM1-Hiba 19: csak az egyik lehet: 100, 110, 111, 130"}, Only(d.messages, {"19", "02"}));
}

TEST(CheckMarcRecord, LinkFieldAndLinkList)
{
    // A 787 $w without $v is still a link: unlinked becomes 0, the list holds the 001 and then K1,
    // and the document kind line gains the multi-volume note.
    const Outcome noV = RunDriver(Book().field("245", "00", {{'a', "C"}}).field("787", "0 ", {{'w', "K1"}}), 49);
    EXPECT_EQ(Messages{"#HM1-Hiba 26: hiányzó kötetjelzés (787 hívójel $v almező)"},
              Only(noV.messages, {"22", "23", "25", "26", "48"}));
    EXPECT_EQ(0, noV.unlinked);
    EXPECT_STREQ("B1", noV.links);
    EXPECT_STREQ("K1", noV.links + 30);
    EXPECT_EQ('\0', noV.links[60]);
    EXPECT_EQ(Messages{"#HM3-Info 0F: Dokjelleg: könyv kötet rekord  - többkötetes kötete"}, Only(noV.messages, {"0F"}));

    // Two linked 787 fields draw 25 and 48, yet both $w values enter the list, K2 in the third
    // slot at offset 60.
    const Outcome two = RunDriver(Book()
                                .field("245", "00", {{'a', "C"}})
                                .field("787", "0 ", {{'w', "K1"}, {'v', "1"}})
                                .field("787", "0 ", {{'w', "K2"}, {'v', "2"}}),
                            49);
    EXPECT_EQ((Messages{"#HM1-Hiba 25: csak egy ismétlődése lehet (787 hívójel)",
                        "#HM1-Hiba 48: több kötetjelzés (787 hívójel $v almező)"}),
              Only(two.messages, {"22", "23", "25", "26", "48"}));
    EXPECT_STREQ("K2", two.links + 60);

    // Only two messages are expected: for the first 787, $v without $w, and for the second, $t
    // alone. The third and fourth 787 fields draw neither 22 nor 23.
    const Outcome loose = RunDriver(Book()
                                  .field("245", "00", {{'a', "C"}})
                                  .field("787", "0 ", {{'v', "1"}})
                                  .field("787", "0 ", {{'t', "Cím"}})
                                  .field("787", "0 ", {{'q', "x"}})
                                  .field("787", "0 ", {{'v', "3"}}),
                              49);
    EXPECT_EQ((Messages{"#HM1-Hiba 22: kapcsolat nélküli kötetjelzés (787 hívójel 1. ism.)",
                        "#HM1-Hiba 23: 787 mező $w és $v nélkül (787 hívójel 2. ism.)"}),
              Only(loose.messages, {"22", "23"}));

    // Kind 48, the common record, may not have an 852 and must have a 787 $w. Without one its link
    // list starts with the terminator.
    const Outcome common = RunDriver(Book().field("245", "00", {{'a', "C"}}).field("852", "  ", {{'a', "B1"}}), 48);
    EXPECT_EQ((Messages{"#HM2-Hiba 10: közös rekordnak nem lehet példánya",
                        "#HM1-Hiba 27: nincs kötete (787 hívójel $w almező)"}),
              Only(common.messages, {"10", "27"}));
    EXPECT_EQ('\0', common.links[0]);
    EXPECT_EQ(1, common.unlinked);

    // Even with a 787 $w, a common record counts as unlinked.
    const Outcome commonLinked = RunDriver(Book().field("245", "00", {{'a', "C"}}).field("787", "0 ", {{'w', "K"}}), 48);
    EXPECT_EQ(1, commonLinked.unlinked);

    // MarcType 2 makes the driver look for the volume number in 774 instead of 787.
    const Outcome marc21 = RunDriver(Book().field("245", "00", {{'a', "C"}}).field("774", "0 ", {{'w', "K"}}), 49, 3, 2);
    EXPECT_EQ(Messages{"#HM1-Hiba 26: hiányzó kötetjelzés (774 hívójel $v almező)"}, Only(marc21.messages, {"26"}));
}

// Sixty 787 fields with 40-character $w values overflow every tested size, so each run must
// truncate entries and stop the list in time.
TEST(CheckMarcRecord, LinkListStaysWithinItsSize)
{
    IsoRecord r = Book().field("245", "00", {{'a', "C"}});
    for (int i = 0; i < 60; ++i)
        r.field("787", "0 ", {{'w', std::string(40, static_cast<char>('a' + i % 26))}, {'v', "1"}});
    CheckFixture fx;
    ASSERT_TRUE(fx.Load(r));
    RecordKind = 49;
    MarcType = 1;
    struct Size {
        int slot, size;
    };
    // Output pointers and statistics are null here, which the driver accepts. The sizes cover room
    // for 50 slots, for only the 001, for the terminator alone, a narrower slot, and no room at
    // all.
    for (const Size s : {Size{29, 1500}, Size{29, 10}, Size{29, 1}, Size{5, 40}, Size{29, 0}}) {
        // Sixteen extra 'Z' bytes after the given size catch any write past it.
        std::vector<char> buf(static_cast<size_t>(s.size) + 16, 'Z');
        CheckMarcRecord(nullptr, nullptr, buf.data(), s.slot, s.size, nullptr, nullptr, 200, nullptr);
        for (size_t i = static_cast<size_t>(s.size); i < buf.size(); ++i)
            ASSERT_EQ('Z', buf[i]) << s.slot << "/" << s.size << " at " << i;
        if (s.size == 1500) {
            // Each 40-character $w is cut to the 29-character slot. 1500 bytes hold 50 slots of
            // 30: the 001, then 48 $w values, and the last slot holds the terminator. The 48th $w
            // comes from i = 47, and 47 % 26 = 21, giving 'a' + 21 = 'v'.
            EXPECT_EQ(std::string(29, 'a'), std::string(buf.data() + 30));
            EXPECT_EQ(std::string(29, 'v'), std::string(buf.data() + 48 * 30));  // the 48th $w
            EXPECT_EQ('\0', buf[49 * 30]);
        }
        if (s.size == 10) {
            EXPECT_STREQ("B1", buf.data());
        }
        if (s.size == 1) {
            EXPECT_EQ('\0', buf[0]);
        }
    }
    // The messages are drained without being checked; this test is only about the buffer.
    fx.TakeMessages();
}

TEST(CheckMarcRecord, FurtherFieldRules)
{
    struct Case {
        const char *what;
        IsoRecord record;
        int kind;
        std::initializer_list<const char *> numbers;
        Messages expected;
    };
    // Each case names the message numbers it checks, so one record can test one rule while the
    // driver's other messages stay out of the comparison.
    const Case cases[] = {
        {"surname with a blank", Book().field("100", "10", {{'a', "Kiss Nagy"}}).field("600", "24", {{'a', "Kovács"}}), 49,
         {"31", "32"},
         {"#HM0-Info 31: vezetéknévben nem lehet szóköz és kötőjel (100 hívójel 1. ism.)",
          "#HM0-Info 32: összetett név szóköz és kötőjel nélkül (600 hívójel 1. ism.)"}},
        {"$a required", Book().field("245", "00", {{'b', "x"}}).field("650", " 4", {{'x', "y"}}), 49, {"45"},
         {"#HM1-Hiba 45: feltételesen kötelező a $a almező (245 hívójel 1. ism.)",
          "#HM1-Hiba 45: feltételesen kötelező a $a almező (650 hívójel 1. ism.)"}},
        {"243 without 1XX", Book().field("243", "10", {{'a', "U"}}).field("245", "00", {{'a', "C"}}), 49, {"46"},
         {"#HM0-Info 46: 243-as mező 100-as nélkül (243 hívójel)"}},
        {"library codes", Book().field("245", "00", {{'a', "C"}}).field("850", "  ", {{'a', "bcs1"}})
                              .field("852", "  ", {{'a', "X9"}}),
         49, {"65"}, {"#HM0-Info 65: ismeretlen könyvtárkód: 'X9' (852 hívójel 1. ism.)"}},
        {"760 outside a series", Book().field("245", "00", {{'a', "C"}}).field("760", "0 ", {{'t', "S"}, {'w', "1"}}), 49,
         {"67", "66"},
         {"#HM0-Info 67: nem sorozat rekord, nem lehet benne 760 hívójel",
          "#HM1-Hiba 66: 760-as mező a rekordfeji rekordkapcsolat jelzése nélkül"}},
        {"link with leader/19 r", Book("00000nam  2200000  r4500").field("245", "00", {{'a', "C"}})
                                      .field("773", "0 ", {{'w', "1"}}),
         49, {"66"}, {}},
    };
    for (const Case &c : cases) {
        const Outcome o = RunDriver(c.record, c.kind);
        EXPECT_EQ(c.expected, Only(o.messages, c.numbers)) << c.what;
    }
    // A parallel title ($A in 245) with a 741 sets the parallel counter to 29 and adds the
    // parallel-title note to the authorship line.
    const Outcome p = RunDriver(Book().field("245", "00", {{'a', "C"}, {'A', "P"}}).field("741", "01", {{'a', "R"}}), 49);
    EXPECT_EQ(29, p.parallel);
    EXPECT_EQ(Messages{"#HM3-Info 1B: Szerzőség: párhuzamos címes - egy mű ismeretlen szerzőtől"}, Only(p.messages, {"1B"}));
}

TEST(CheckMarcRecord, SeriesRecord)
{
    // A series record returns 12 and prints no authorship line, since the filter keeps 1B and none
    // appears.
    const Outcome o = RunDriver(Book("00000nas  2200000   4500").field("245", "00", {{'a', "S"}}), 51);
    EXPECT_EQ(12, o.result);
    EXPECT_EQ(Messages{"#HM3-Info 0F: Dokjelleg: sorozat  rekord "}, Only(o.messages, {"0F", "1B"}));
    EXPECT_EQ(1, o.stats[3 * 11 + 9]);
}

// Authorship class and entry markers.
struct ClassCase {
    const char *what;
    IsoRecord record;
    int cls;
    Messages entries;  // messages 15, 16, 18, 29, 30, 38, 39, 42, 63 and 1B
};

TEST(Authorship, ClassesAndEntryMarkers)
{
    // For collections, the class number without a common title is 4 more than with one: by one
    // author 4 and 8, mixed 5 and 9, unknown authors 7 and 11. Classes 1 to 3 are one work by one
    // author, by several authors, and by an unknown author.
    const ClassCase cases[] = {
        {"one author", Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}}), 1,
         {"#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől"}},
        {"one author, title marked main", Book().field("100", "10", {{'a', "N"}}).field("245", "00", {{'a', "C"}}), 1,
         {"#HM0-Info 16: az első előfordulás nem melléktétel (245 hívójel)",
          "#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől"}},
        {"several authors", Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}})
                                .field("700", "11", {{'a', "M"}}),
         2, {"#HM0-Info 39: igazi egy mű több szerzőtől (700 hívójel 1. ism.)",
             "#HM3-Info 1B: Szerzőség: egy mű több szerzőtől"}},
        {"unknown author with 730", Book().field("245", "00", {{'a', "C"}}).field("730", "01", {{'a', "U"}}), 3,
         {"#HM1-Hiba 63: ha nincs 740, 730 sem lehet (730 hívójel)",
          "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}},
        {"no 245 at all", Book(), 3,
         {"#HM1-Hiba 15: hiányzik ez a mező: 245", "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}},
        {"contributor marked main", Book().field("245", "00", {{'a', "C"}}).field("700", "10", {{'a', "M"}, {'4', "ford."}}), 3,
         {"#HM0-Info 30: csak közreműködői melléktétel lehet (700 hívójel)",
          "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}},
        {"contributor marked main, title added", Book().field("245", "10", {{'a', "C"}})
                                                     .field("700", "10", {{'a', "M"}, {'4', "ford."}}),
         3, {"#HM0-Info 16: az első előfordulás nem főtétel (245 hívójel)",
             "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}},
        {"main entry with a link number above 1",
         Book().field("245", "00", {{'a', "C"}}).field("700", "10", {{'a', "M"}, {'8', "2"}}).field("700", "11", {{'a', "K"}}), 3,
         {"#HM0-Info 29: főtételnek nem lehet 1-nél nagyobb kapcsolatjelölője (700 hívójel 1. ism.)",
          "#HM0-Info 42: társszerzős, de nincs 100-as (700 hívójel 1. ism.)",
          "#HM0-Info 18: csak melléktétel lehet (700 hívójel)",
          "#HM3-Info 1B: Szerzőség: egy mű ismeretlen szerzőtől"}},
        {"unmarked co-author beside 100", Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}})
                                              .field("700", "10", {{'a', "M"}}).field("700", "11", {{'a', "K"}}),
         2, {"#HM0-Info 39: igazi egy mű több szerzőtől (700 hívójel 2. ism.)",
             "#HM3-Info 1B: Szerzőség: társszerzős - egy mű több szerzőtől"}},
        {"collection with common title by one author",
         Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}})
             .field("740", "02", {{'a', "A"}, {'8', "1"}}).field("740", "02", {{'a', "B"}, {'8', "2"}}),
         4, {"#HM3-Info 1B: Szerzőség: közös főcímes szerzői gyűjtemény"}},
        {"collection without common title by one author",
         Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}})
             .field("740", "01", {{'a', "A"}, {'8', "1"}}).field("740", "01", {{'a', "B"}, {'8', "2"}}),
         8, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}},
        {"mixed collection with common title",
         Book().field("245", "00", {{'a', "C"}}).field("700", "12", {{'a', "M"}, {'8', "1"}})
             .field("740", "02", {{'a', "A"}, {'8', "1"}}),
         5, {"#HM3-Info 1B: Szerzőség: közös főcímes vegyes gyűjtemény"}},
        {"mixed collection without common title",
         Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}}).field("700", "11", {{'a', "M"}})
             .field("740", "01", {{'a', "A"}}),
         9, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli vegyes gyűjtemény"}},
        {"collection of unknown authors with common title",
         Book().field("245", "00", {{'a', "C"}}).field("740", "02", {{'a', "A"}}), 7,
         {"#HM3-Info 1B: Szerzőség: közös főcímes ismeretlen szerzőjű gyűjtemény"}},
        {"collection of unknown authors without common title",
         Book().field("245", "00", {{'a', "C"}}).field("740", "01", {{'a', "A"}}), 11,
         {"#HM3-Info 1B: Szerzőség: közös főcím nélküli ismeretlen szerzőjű gyűjtemény"}},
        {"uniform-title links: three 740 up to $8 4",
         Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}}).field("730", "01", {{'a', "U"}, {'8', "4"}})
             .field("740", "01", {{'a', "A"}, {'8', "1"}}).field("740", "01", {{'a', "B"}, {'8', "2"}})
             .field("740", "01", {{'a', "D"}, {'8', "3"}}),
         8, {"#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}},
        {"uniform-title links: $8 of 5",
         Book().field("100", "10", {{'a', "N"}}).field("245", "10", {{'a', "C"}}).field("730", "01", {{'a', "U"}, {'8', "5"}})
             .field("740", "01", {{'a', "A"}, {'8', "1"}}).field("740", "01", {{'a', "B"}, {'8', "2"}})
             .field("740", "01", {{'a', "D"}, {'8', "3"}}),
         8, {"#HM1-Hiba 38: a kapcsolatjelölő értéke (5) nem lehet nagyobb a 740-esek számánál (3)",
             "#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}},
        {"uniform titles without links",
         Book().field("245", "00", {{'a', "C"}}).field("730", "02", {{'a', "U"}})
             .field("740", "02", {{'a', "A"}}).field("740", "02", {{'a', "B"}}),
         7, {"#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 1. ism.)",
             "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
             "#HM3-Info 1B: Szerzőség: közös főcímes ismeretlen szerzőjű gyűjtemény"}},
    };
    // For kind 49 the driver's return value is the authorship class, so the result is compared
    // directly with the class of the case.
    for (const ClassCase &c : cases) {
        const Outcome o = RunDriver(c.record, 49);
        EXPECT_EQ(c.cls, o.result) << c.what;
        EXPECT_EQ(c.entries, Only(o.messages, {"15", "16", "18", "29", "30", "38", "39", "42", "43", "63", "1B"}))
            << c.what;
    }
}

}  // namespace
