// The kind, format and code set that RECLIST decides for a record, as the
// user sees them: the information messages written after each record.
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists records with only the information messages kept (level 3) and
// returns the output file.
std::string Messages(const std::string &records, std::vector<std::string> extra = {})
{
    // Each call gets a fresh temporary directory; the fixed options come first and the extra
    // options are appended after them, so any option a test adds appears at the end of the command
    // line.
    TempDir dir;
    std::vector<std::string> argv = {RECLIST_BIN, dir.write("in.iso", records), "--o" + dir.file("out"),
                                     "--c:utf8", "--l3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ProcessResult p = RunProcess(argv);
    // The sanitizer check and the exit code are recorded as non-fatal failures, so the output file
    // is still read and returned even if the run went wrong.
    EXPECT_FALSE(HasSanitizerReport(p)) << p.err;
    EXPECT_EQ(p.exitCode, 0) << p.err;
    return ReadFileBytes(dir.file("out"));
}

// Every record built here carries the same 001 and 005 control fields, so the cases differ only in
// their leader and data fields.
IsoRecord Bib(const char *leader)
{
    IsoRecord r(leader);
    r.control("001", "HU0001");
    r.control("005", "20111222120000.0");
    return r;
}

} // namespace

TEST(RecordKindMessages, BibliographicKinds)
{
    struct Case {
        const char *name;
        IsoRecord rec;
        const char *docKind;
    };
    // The book and the serial differ in leader byte 7 ('m' or 's'), and the music record differs
    // from the book in byte 6 ('c' instead of 'a').
    IsoRecord book = Bib("00000nam  2200000   4500");
    book.field("245", "10", {{'a', "Title"}});
    IsoRecord serial = Bib("00000nas  2200000   4500");
    // This builds a 40-character 008 with 'p' at position 21 and spaces everywhere else.
    serial.control("008", std::string(21, ' ') + "p" + std::string(18, ' '));
    serial.field("245", "00", {{'a', "Journal"}});
    IsoRecord music = Bib("00000ncm  2200000   4500");
    music.field("245", "10", {{'a', "Score"}});
    IsoRecord common = Bib("00000nam  2200000   4500");
    common.field("245", "10", {{'a', "Set"}});
    // The 787 link is the only difference from the book case, and it switches the expected wording
    // from "kötet" to "közös".
    common.field("787", "0 ", {{'w', "b1"}});
    std::vector<Case> cases = {
        {"book", book, u8"Dokjelleg: könyv kötet rekord \n"},
        {"serial", serial, u8"Dokjelleg: időszaki kötet rekord \n"},
        {"music", music, u8"Dokjelleg: kotta kötet rekord \n"},
        {"common", common, u8"Dokjelleg: könyv közös rekord \n"},
    };
    // Each case runs the binary on its own, so one record's result cannot influence another's.
    for (const Case &c : cases) {
        std::string out = Messages(c.rec.bytes());
        EXPECT_NE(out.find(std::string("#HM3-Info 0F: ") + c.docKind), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(u8"#HM3-Info 12: Marc típus: Hunmarc\n"), std::string::npos) << c.name << "\n" << out;
    }
}

TEST(RecordKindMessages, AuthorityAndUdcRecords)
{
    // The two 'z' records share a leader and differ only in their fields: a 100 heading in one,
    // and 150 and 550 in the other.
    IsoRecord author("00000nz   2200000   4500");
    author.control("001", "HU7");
    author.field("100", "1 ", {{'a', "Kiss, Anna"}});
    IsoRecord thesaurus("00000nz   2200000   4500");
    thesaurus.control("001", "HU8");
    thesaurus.field("150", "  ", {{'a', "Zene"}});
    thesaurus.field("550", "  ", {{'a', "Művészet"}});
    // This leader has '0' at byte 6 and zeroes where the other leaders have "22".
    IsoRecord udc("00000n0   0000000   4500");
    udc.control("001", "HU9");
    udc.field("080", "  ", {{'a', "78"}});
    struct Case {
        const char *name;
        std::string rec;
        const char *kind;
    } cases[] = {
        {"author", author.bytes(), u8"#HM3-Info 0E: Alkotó rekord\n"},
        {"thesaurus", thesaurus.bytes(), u8"#HM3-Info 0E: Köztaurusz rekord\n"},
        {"udc", udc.bytes(), u8"#HM3-Info 0E: ETO rekord\n"},
    };
    for (const Case &c : cases) {
        std::string out = Messages(c.rec);
        EXPECT_NE(out.find(c.kind), std::string::npos) << c.name << "\n" << out;
        // These records are reported through message 0E, and no document-kind line may appear for
        // them.
        EXPECT_EQ(out.find("Dokjelleg"), std::string::npos) << c.name;
    }
}

TEST(RecordKindMessages, MarcTypeAndHunmarcOption)
{
    IsoRecord volume = Bib("00000nam  2200000   4500");
    volume.field("245", "10", {{'a', "Part"}});
    // A 774 link produces MARC21 and "közös" by default, but "--hunmarc" turns the same bytes into
    // Hunmarc and "kötet".
    volume.field("774", "0 ", {{'w', "b2"}});
    std::string marc21 = Messages(volume.bytes());
    EXPECT_NE(marc21.find(u8"#HM3-Info 12: Marc típus: MARC21\n"), std::string::npos) << marc21;
    EXPECT_NE(marc21.find(u8"Dokjelleg: könyv közös rekord"), std::string::npos) << marc21;
    std::string hunmarc = Messages(volume.bytes(), {"--hunmarc"});
    EXPECT_NE(hunmarc.find(u8"#HM3-Info 12: Marc típus: Hunmarc\n"), std::string::npos) << hunmarc;
    EXPECT_NE(hunmarc.find(u8"Dokjelleg: könyv kötet rekord"), std::string::npos) << hunmarc;
}

TEST(RecordKindMessages, SuiteRecord)
{
    // This record and the next are built without Bib, so neither has a 005, and they differ only
    // in their 001 ("b12" and "b012").
    IsoRecord suite("00000nam  2200000   4500");
    suite.control("001", "b12");
    suite.field("245", "10", {{'a', "T"}});
    IsoRecord other("00000nam  2200000   4500");
    other.control("001", "b012");
    other.field("245", "10", {{'a', "T"}});
    std::string out = Messages(suite.bytes() + other.bytes());
    size_t first = out.find(u8"#HM3-Info 11: Zandrixből származó rekord\n");
    EXPECT_NE(first, std::string::npos) << out;
    // The search restarts past the first match, so a second message for the other record would
    // fail the test; exactly one of the two records may be flagged.
    EXPECT_EQ(out.find(u8"Zandrixből", first + 20), std::string::npos) << out;
}

TEST(RecordKindMessages, CodeSets)
{
    // The tallies string is the exact text of message 0A, and in the rows shown -1 marks a code
    // set that the input rules out.
    struct Case {
        const char *name;
        std::string a, b;
        const char *tallies, *codeSet;
    } cases[] = {
        {"ascii", "Plain", "text", "Ansel: 0, Utf8: 0, ISO2: 0, 852: 0", "852"},
        {"utf8", u8"Árvíztűrő", u8"tükör", "Ansel: -1, Utf8: 6, ISO2: -1, 852: 8", "UTF8"},
        {"iso2", "\xC1rv\xEDzt\xFBr\xF5", "t\xFCk\xF6r", "Ansel: -1, Utf8: 0, ISO2: 6, 852: 6", "ISO2"},
        {"852", "\xB5rv\xA1zt\xFBr\x8B", "t\x81k\x94r", "Ansel: -1, Utf8: 0, ISO2: -1, 852: 6", "852"},
        {"ansel", "\xE2" "Arv\xE2izt\xEEur\xEEo", "t\xE8uk\xE8or", "Ansel: 6, Utf8: 0, ISO2: 6, 852: 6", "Ansel"},
        {"impossible", "x\xE4" "Ay", u8"ő", "Ansel: -1, Utf8: -1, ISO2: -1, 852: -1", "ismeretlen"},
    };
    for (const Case &c : cases) {
        IsoRecord r = Bib("00000nam  2200000   4500");
        // Both test strings go into one 245 field as subfields a and b, so the tallies cover the
        // text of both.
        r.field("245", "10", {{'a', c.a}, {'b', c.b}});
        std::string out = Messages(r.bytes());
        EXPECT_NE(out.find(std::string("#HM3-Info 0A: ") + c.tallies + "\n"), std::string::npos) << c.name << "\n"
                                                                                                  << out;
        EXPECT_NE(out.find(std::string(u8"#HM3-Info 0D: Kódkészlet: ") + c.codeSet + "\n"), std::string::npos)
            << c.name << "\n" << out;
    }
}
