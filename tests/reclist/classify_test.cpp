// Classification of parsed records: kind, MARC format, suite-record flag.
#include "reclist/classify.h"

#include "support/iso2709.h"
#include "support/tempdir.h"
#include "reclist/fields.h"
#include "reclist/isoread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reads the record through the reader and the field parser, then classifies.
struct Classified {
    // parse and suite start at -1, and kind at 0, so a file that cannot be opened or read, or a
    // record that cannot be parsed, shows up as an unclassified result.
    int parse = -1;
    unsigned kind = 0;
    int marcType = 0;
    int suite = -1;
};

Classified Classify(const IsoRecord &rec, int hunmarc = 0)
{
    TempDir dir;
    std::string path = dir.write("r.iso", rec.bytes());
    Classified c;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return c;
    // The read buffer is allocated once, on the first call, and reused by every later Classify; it
    // is never freed.
    static char *buffer = static_cast<char *>(calloc(kReadBufferSize, 1));
    ReadBuffer = buffer;
    ResetIsoReader();
    // ClassifyRecord is reached only when both the read and the parse return 0; otherwise kind,
    // marcType and suite keep their initial values.
    if (ReadIsoRecord(f) == 0) {
        int udc = 0;
        c.parse = ProcFields(20000, 0, &udc);
        if (c.parse == 0) {
            ClassifyRecord(hunmarc);
            c.kind = RecordKind;
            c.marcType = MarcType;
            c.suite = SuiteRecordFlag;
        }
    }
    fclose(f);
    return c;
}

IsoRecord Rec(const char *leader)
{
    IsoRecord r(leader);
    r.control("001", "HU0001");
    return r;
}

// Adds the tag with blank indicators and a single subfield a holding "x"; only the tag's presence
// matters to the cases.
IsoRecord &Add(IsoRecord &r, const char *tag)
{
    return r.field(tag, "  ", {{'a', "x"}});
}

} // namespace

TEST(Classify, KindsByLeaderAndFields)
{
    struct Case {
        const char *name;
        const char *leader;
        std::vector<const char *> tags;
        unsigned kind;
        int marcType;
    };
    // Worked rows: a nam leader with 245 gives 49/1; adding 787 gives 48; adding 774 instead gives
    // 48 with MARC type 2; the same 245 and 773 under naa give 127/1, but under nam give 49/2.
    const Case cases[] = {
        {"deleted", "00000dam  2200000   4500", {"245", "254"}, 255, 1},
        {"udc table", "00000n0   0000000   4500", {"080"}, 54, 1},
        {"book volume", "00000nam  2200000   4500", {"245"}, 49, 1},
        {"book common (787)", "00000nam  2200000   4500", {"245", "787"}, 48, 1},
        {"book analytic", "00000naa  2200000   4500", {"245", "773"}, 127, 1},
        {"music analytic", "00000naa  2200000   4500", {"245", "254", "773"}, 132, 1},
        {"serial part", "00000nab  2200000   4500", {"245"}, 129, 1},
        {"dissertation common", "00000nam  2200000   4500", {"502", "787"}, 102, 1},
        {"dissertation volume", "00000naa  2200000   4500", {"502"}, 103, 1},
        {"dissertation analytic", "00000naa  2200000   4500", {"502", "773"}, 255, 2},
        {"report", "00000nam  2200000   4500", {"513"}, 109, 1},
        {"map by 034", "00000nam  2200000   4500", {"034"}, 97, 1},
        {"map by leader", "00000nem  2200000   4500", {"245"}, 97, 1},
        {"program by 256", "00000nam  2200000   4500", {"256"}, 120, 1},
        {"program by leader", "00000nmm  2200000   4500", {"245"}, 120, 1},
        {"music by leader", "00000ncm  2200000   4500", {"245"}, 107, 1},
        {"audiovisual by leader", "00000ngm  2200000   4500", {"245"}, 58, 1},
        {"audiovisual by 028", "00000nam  2200000   4500", {"028"}, 58, 1},
        {"manuscript", "00000nbm  2200000   4500", {"245"}, 123, 1},
        {"series 222+761", "00000nas  2200000   4500", {"222", "761"}, 51, 1},
        {"serial by 362", "00000nas  2200000   4500", {"362"}, 61, 1},
        {"series by 362+761", "00000nam  2200000   4500", {"362", "761"}, 51, 1},
        {"362 with 787 is no serial", "00000nam  2200000   4500", {"362", "787"}, 48, 1},
        {"volume with 774 is MARC 21 common", "00000nam  2200000   4500", {"245", "774"}, 48, 2},
        {"music volume with 774", "00000ncm  2200000   4500", {"245", "774"}, 106, 2},
        {"773 without analytic kind", "00000nam  2200000   4500", {"245", "773"}, 49, 2},
        {"authority 150+550", "00000nz   2200000   4500", {"150", "550"}, 100, 1},
        {"authority 150", "00000nz   2200000   4500", {"150"}, 55, 1},
        {"authority 100+450", "00000nz   2200000   4500", {"100", "450"}, 53, 1},
        {"authority 110", "00000nz   2200000   4500", {"110"}, 52, 1},
        {"authority 111", "00000nz   2200000   4500", {"111"}, 94, 1},
        {"authority 130", "00000nz   2200000   4500", {"130"}, 50, 1},
        {"authority 151", "00000nz   2200000   4500", {"151"}, 67, 1},
        {"authority without heading", "00000nz   2200000   4500", {"400"}, 255, 1},
    };
    for (const Case &c : cases) {
        // Each case builds a new record, so no field carries over from one row to the next.
        IsoRecord r = Rec(c.leader);
        for (const char *t : c.tags)
            Add(r, t);
        Classified got = Classify(r);
        ASSERT_EQ(got.parse, 0) << c.name;
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.marcType, c.marcType) << c.name;
    }
}

TEST(Classify, HunmarcOptionKeepsVolumeKind)
{
    IsoRecord r = Rec("00000nam  2200000   4500");
    Add(r, "245");
    Add(r, "774");
    // With hunmarc set to 1, the nam/245/774 record that yields 48/2 in the table keeps kind 49
    // and MARC type 1.
    Classified got = Classify(r, 1);
    EXPECT_EQ(got.kind, 49u);
    EXPECT_EQ(got.marcType, 1);
}

TEST(Classify, SecondLinkWithWAndNo440a)
{
    IsoRecord r = Rec("00000nam  2200000   4500");
    r.field("761", "  ", {{'a', "first"}});
    r.field("761", "  ", {{'w', "b12"}});
    r.field("440", "  ", {{'v', "3"}});
    // A second 761 with w and a 440 without a gives 51; the otherwise identical record whose 440
    // has an a stays 49.
    EXPECT_EQ(Classify(r).kind, 51u);

    IsoRecord withA = Rec("00000nam  2200000   4500");
    withA.field("761", "  ", {{'a', "first"}});
    withA.field("761", "  ", {{'w', "b12"}});
    withA.field("440", "  ", {{'a', "Series"}});
    EXPECT_EQ(Classify(withA).kind, 49u);
}

// 007/0 and 008/21 decide only when the field holds that byte; a short field
// counts as if the byte were absent.
TEST(Classify, ControlFieldBytesOnlyWhenPresent)
{
    struct Case {
        const char *leader;
        const char *tag;
        std::string data;
        unsigned kind;
    };
    // Twenty-one zeros, so the next byte appended is byte 21 counted from 0. Example: f008 + "m"
    // gives 51, while f008 alone, with no byte 21, gives 255.
    const std::string f008 = std::string(21, '0');
    const Case cases[] = {
        {"00000nam  2200000   4500", "007", "v", 58},
        {"00000nam  2200000   4500", "007", "d", 97},
        {"00000nam  2200000   4500", "007", "cr", 120},
        {"00000nam  2200000   4500", "007", "t", 49},
        {"00000nas  2200000   4500", "008", f008 + "p" + "xx", 61},
        {"00000nas  2200000   4500", "008", f008 + "n", 61},
        {"00000nas  2200000   4500", "008", f008 + "m", 51},
        {"00000nas  2200000   4500", "008", f008 + " ", 51},
        {"00000nas  2200000   4500", "008", f008 + "x", 255},
        {"00000nas  2200000   4500", "008", f008, 255},        // 21 bytes: no byte 21
        {"00000nas  2200000   4500", "008", "80", 255},         // far too short
    };
    for (const Case &c : cases) {
        IsoRecord r(c.leader);
        r.control("001", "HU1");
        r.control(c.tag, c.data);
        r.field("245", "10", {{'a', "T"}});
        Classified got = Classify(r);
        ASSERT_EQ(got.parse, 0) << c.tag << " " << c.data;
        EXPECT_EQ(got.kind, c.kind) << c.tag << " '" << c.data << "'";
    }
    // A serial without 008 at all.
    IsoRecord none("00000nas  2200000   4500");
    none.control("001", "HU1");
    none.field("245", "10", {{'a', "T"}});
    EXPECT_EQ(Classify(none).kind, 255u);
}

TEST(Classify, SuiteRecordFlag)
{
    struct Case {
        std::string f001;
        int suite;
    };
    const Case cases[] = {
        {"b12", 1},     // type 49 = a book volume
        {"b12.3", 1},
        {"a12", 0},     // type 48 in a record of kind 49
        {"B12", 0},
        {"b012", 0},
        {"b12x", 0},
        {"b12.1", 0},   // not the text form (version 1 is written without a dot)
        {"b16777215", 0},
        {"b", 0},
    };
    // Of the identifiers tried, only "b12" and "b12.3" set the flag; every row must still classify
    // as 49.
    for (const Case &c : cases) {
        IsoRecord r("00000nam  2200000   4500");
        r.control("001", c.f001);
        r.field("245", "10", {{'a', "T"}});
        Classified got = Classify(r);
        ASSERT_EQ(got.kind, 49u) << c.f001;
        EXPECT_EQ(got.suite, c.suite) << c.f001;
    }
    // The flag is decided anew: a record without 001 after a suite record.
    IsoRecord suite("00000nam  2200000   4500");
    suite.control("001", "b7");
    EXPECT_EQ(Classify(suite).suite, 1);
    // Consecutive calls: this record has no 001 and gets 0 right after a suite record got 1.
    IsoRecord plain("00000nam  2200000   4500");
    plain.field("245", "10", {{'a', "T"}});
    EXPECT_EQ(Classify(plain).suite, 0);
    // The kind before the MARC 21 change decides: a volume with 774 becomes
    // kind 48, but its b-identifier (49) still marks it as a suite record.
    IsoRecord changed("00000nam  2200000   4500");
    changed.control("001", "b7");
    Add(changed, "774");
    Classified got = Classify(changed);
    EXPECT_EQ(got.kind, 48u);
    EXPECT_EQ(got.suite, 1);
}
