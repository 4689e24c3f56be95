// Tagged and HTML cards of records built byte by byte and parsed into the
// field table, written to a real file.
#include "reader_support.h"

#include "common/codeset.h"
#include "reclist/card.h"
#include "reclist/rcodeset.h"
#include "reclist/reclist.h"
#include "support/iso2709.h"
#include "support/process.h"

#include <string>
#include <vector>

namespace {

class CardTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        // The console takes the terminal's code set once, at its first
        // write; have that done before the output code set is chosen.
        DetectTerminalCodeSet();
        // The three globals are saved after the terminal code set is detected and are put back in
        // TearDown, so each test may change them freely without affecting the next one.
        savedOutput_ = OutputCodeSet;
        savedDetected_ = DetectedCodeSet;
        savedHtml_ = HtmlCard;
        // Every test starts with code set 2 as both the detected and the output code set, and with
        // plain rather than HTML cards; tests that need other values set them after Parse.
        OutputCodeSet = 2;
        DetectedCodeSet = 2;
        HtmlCard = 0;
    }
    void TearDown() override
    {
        OutputCodeSet = savedOutput_;
        DetectedCodeSet = savedDetected_;
        HtmlCard = savedHtml_;
        // PunctuationStrip is not saved: it is always reset to 0, so a test that turns it on
        // leaves the next test with 0.
        PunctuationStrip = 0;
        ReaderTest::TearDown();
    }
    // Makes a record current. Any file still held in in_ is closed and cleared first, so Parse can
    // be called several times in one test, as RepeatsAndOccurrences does.
    void Parse(const IsoRecord &rec)
    {
        if (in_) {
            std::fclose(in_);
            in_ = nullptr;
        }
        // ProcFields with 0 and 1 is run before the reader is reset and the new record is loaded,
        // as CheckFixture's destructor also does.
        ProcFields(0, 1, nullptr);
        ResetIsoReader();
        // ASSERT_EQ inside this void helper returns only from Parse; the calling test goes on and
        // fails on its own expectations.
        ASSERT_EQ(Load(rec.bytes()), 0);
        ASSERT_EQ(ProcFields(20000, 0, nullptr), 0);
        // The note buffer is emptied of whatever parsing stored before a card is printed.
        EmptyNoteBuffer();
    }
    // The card of the current record for the class, as written to a file;
    // result_ keeps what PrintTaggedRecord returned.
    std::string Card(int authorshipClass = 1)
    {
        // Each call overwrites card.txt in dir_. The file is opened in binary mode, so the bytes
        // read back are exactly what PrintTaggedRecord wrote.
        std::string path = dir_.file("card.txt");
        FILE *out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        // When the file cannot be opened the card is empty and result_ keeps the value from the
        // previous call.
        if (!out)
            return "";
        result_ = PrintTaggedRecord(authorshipClass, out);
        std::fclose(out);
        return ReadFileBytes(path);
    }
    // Starts at -1, so a test can tell that no card has been printed yet.
    int result_ = -1;

private:
    int savedOutput_ = 2;
    int savedDetected_ = 2;
    int savedHtml_ = 0;
};

// Two 020 and two 080 fields show repeats joined with " ; ". The 250 and 490 fields are present
// but have no item on the card.
IsoRecord FullBook()
{
    IsoRecord r;
    r.control("001", "123")
        .field("020", "  ", {{'a', "963-11-1111-1"}})
        .field("020", "  ", {{'a', "963-22-2222-2"}})
        .field("080", "  ", {{'a', "82"}})
        .field("080", "  ", {{'a', "894.511"}})
        .field("100", "1 ", {{'a', "Minta, Név"}, {'d', "1900-1980"}})
        .field("245", "10", {{'a', "Cím"}, {'b', "Alcím"}, {'c', "Minta Név"}})
        .field("250", "  ", {{'a', "2. kiad."}})
        .field("260", "  ", {{'a', "Budapest"}, {'b', "Kiadó"}, {'c', "1999"}})
        .field("300", "  ", {{'a', "200 p."}})
        .field("440", " 0", {{'a', "Sorozatcím"}})
        .field("490", "0 ", {{'a', "Másik sorozat"}})
        .field("500", "  ", {{'a', "Megjegyzés"}});
    return r;
}

TEST_F(CardTest, PlainCardOfABook)
{
    // Each item is a newline, a label, ": " and the value, and the card ends with one more
    // newline. The items do not follow tag order: ETO (080) and ISBN (020) come after Sorozat
    // (440).
    Parse(FullBook());
    // 250 and 490 have no item on the card.
    EXPECT_EQ(Card(),
              "\nidno: 123"
              "\nCím: Cím"
              "\nAlcím: Alcím"
              "\nSzerző: Minta, Név (1900-1980)"
              "\nSzerz.közl: Minta Név"
              "\nKiadás: Budapest : Kiadó, 1999"
              "\nSorozat: Sorozatcím"
              "\nETO: 82 ; 894.511"
              "\nISBN: 963-11-1111-1 ; 963-22-2222-2"
              "\nOldal: 200 p."
              "\nMegj.: Megjegyzés"
              "\n");
    EXPECT_EQ(result_, 1);
}

TEST_F(CardTest, HtmlCardOfABook)
{
    // In HTML each item becomes "<br><b>label: </b>value", and only the final "\n" remains of the
    // plain card's newlines.
    Parse(FullBook());
    HtmlCard = 1;
    EXPECT_EQ(Card(),
              "<br><b>idno: </b>123"
              "<br><b>Cím: </b>Cím"
              "<br><b>Alcím: </b>Alcím"
              "<br><b>Szerző: </b>Minta, Név (1900-1980)"
              "<br><b>Szerz.közl: </b>Minta Név"
              "<br><b>Kiadás: </b>Budapest : Kiadó, 1999"
              "<br><b>Sorozat: </b>Sorozatcím"
              "<br><b>ETO: </b>82 ; 894.511"
              "<br><b>ISBN: </b>963-11-1111-1 ; 963-22-2222-2"
              "<br><b>Oldal: </b>200 p."
              "<br><b>Megj.: </b>Megjegyzés"
              "\n");
}

TEST_F(CardTest, RepeatsAndOccurrences)
{
    struct Case {
        const char *name;
        IsoRecord record;
        std::string card;
    };
    // Worked title case: repeated A values follow a with " = " (T = P1 = P2); b and B values are
    // joined with " ; "; c and e values are joined with " ; "; the second 245 contributes nothing.
    // Worked added-author case: the a values of all three 700s are run together (A1A2A3), but d
    // stops at D1 because the second 700 has no d.
    std::vector<Case> cases = {
        {"repeated subfields of the title",
         IsoRecord()
             .field("245", "10", {{'a', "T"}, {'A', "P1"}, {'A', "P2"}, {'b', "S1"}, {'b', "S2"}, {'B', "X"},
                                  {'c', "C1"}, {'c', "C2"}, {'e', "E"}})
             // a second 245 adds nothing
             .field("245", "10", {{'a', "U"}, {'b', "V"}}),
         "\nCím: T = P1 = P2\nAlcím: S1 ; S2 ; X\nSzerz.közl: C1 ; C2 ; E\n"},
        {"added authors: values of one code across occurrences, up to the first occurrence without it",
         IsoRecord()
             .field("700", " 1", {{'a', "A1"}, {'d', "D1"}})
             .field("700", " 1", {{'a', "A2"}, {'j', "J2"}})
             .field("700", " 1", {{'a', "A3"}, {'d', "D3"}}),
         "\nSzerző: A1A2A3 (D1)\n"},
        {"personal author with a name addition",
         IsoRecord().field("100", "1 ", {{'a', "Név"}, {'j', "ifj."}, {'d', "1900"}, {'d', "1990"}}),
         "\nSzerző: Név ifj. (1900)\n"},
        {"corporate and meeting authors, one after the other",
         IsoRecord()
             .field("110", "2 ", {{'a', "Testület"}, {'b', "Osztály"}, {'c', "Budapest"}})
             .field("111", "2 ", {{'a', "Konferencia"}, {'c', "Szeged"}}),
         "\nSzerző: Testület - Osztály (Budapest)\nSzerző: Konferencia (Szeged)\n"},
        {"several added corporate authors",
         IsoRecord()
             .field("710", "2 ", {{'a', "T1"}, {'b', "B1"}})
             .field("710", "2 ", {{'a', "T2"}, {'b', "B2"}})
             .field("711", "2 ", {{'a', "K"}}),
         "\nSzerző: T1T2 - B1 - B2\nSzerző: K\n"},
        {"the walk over occurrences ends at one without the code",
         IsoRecord()
             .field("080", "  ", {{'a', "1"}})
             .field("080", "  ", {{'b', "x"}})
             .field("080", "  ", {{'a', "3"}}),
         "\nETO: 1\n"},
        {"a code missing from the first occurrence writes nothing",
         IsoRecord().field("020", "  ", {{'z', "hibás"}}).field("020", "  ", {{'a', "963"}}),
         "\n"},
        {"unlabelled items follow without a label",
         IsoRecord().field("260", "  ", {{'b', "Kiadó"}, {'c', "1999"}}),
         " : Kiadó, 1999\n"},
        {"a record without 001 and without card fields", IsoRecord().field("650", " 4", {{'a', "Tárgy"}}), "\n"},
    };
    // All cases share one fixture: each Parse replaces the current record, and Card overwrites the
    // same file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parse(c.record);
        EXPECT_EQ(Card(), c.card);
    }
}

TEST_F(CardTest, HtmlCardEscapesRecordTextOnly)
{
    // The 001 value, the title values and the author's values all hold &, < or >, so escaping can
    // be checked in both control and data fields.
    Parse(IsoRecord()
              .control("001", "1<2")
              .field("245", "10", {{'a', "A & B <i>"}, {'b', "x>y"}, {'b', "<b>"}})
              .field("700", " 1", {{'a', "&"}, {'d', "<"}}));
    HtmlCard = 1;
    EXPECT_EQ(Card(),
              "<br><b>idno: </b>1&lt;2"
              "<br><b>Cím: </b>A &amp; B &lt;i&gt;"
              "<br><b>Alcím: </b>x&gt;y ; &lt;b&gt;"
              "<br><b>Szerző: </b>&amp; (&lt;)"
              "\n");
    // The same parsed record is printed again without HTML; Card does not reparse, so only the
    // output mode differs between the two cards.
    HtmlCard = 0;
    EXPECT_EQ(Card(), "\nidno: 1<2\nCím: A & B <i>\nAlcím: x>y ; <b>\nSzerző: & (<)\n");
}

TEST_F(CardTest, ValuesAreWrittenByTheirLength)
{
    // Each value is followed in the record by a delimiter, a code and more
    // text; nothing of that may come out with the value.
    Parse(IsoRecord()
              .control("001", "42")
              .control("005", "20240101000000.0")
              .field("245", "10", {{'a', "Cím"}, {'h', "[Hangfelvétel]"}, {'b', "Alcím"}})
              .field("500", "  ", {{'a', "Utolsó"}}));
    // Neither the 005 control field nor subfield h appears on the card.
    EXPECT_EQ(Card(), "\nidno: 42\nCím: Cím\nAlcím: Alcím\nMegj.: Utolsó\n");

    // A long note (a field holds at most 9999 bytes) comes out whole, beyond
    // the formatter's size for one write, with its accented letters converted.
    std::string note;
    std::string expected;
    // Every seventh piece (i = 0, 7, 14, ...) is an accented letter and the rest are "ab ",
    // repeated until the note reaches 9000 bytes. The expected UTF-8 text is built in step with
    // the note.
    for (int i = 0; note.size() < 9000; i++) {
        note += (i % 7 == 0) ? "é" : "ab ";
        expected += (i % 7 == 0) ? u8"é" : "ab ";
    }
    Parse(IsoRecord().field("500", "  ", {{'a', note}}));
    std::string card = Card();
    // 9 is the 8 bytes of "\nMegj.: " plus the closing "\n". With output code set 2 the note's
    // bytes come out unchanged.
    EXPECT_EQ(card.size(), note.size() + 9);
    EXPECT_TRUE(card == "\nMegj.: " + note + "\n");
    // With output code set 4 the same record gives the UTF-8 text, as the u8 expectation shows;
    // the size check confirms that nothing is cut off after conversion.
    OutputCodeSet = 4;
    card = Card();
    EXPECT_EQ(card.size(), expected.size() + 9);
    EXPECT_TRUE(card == "\nMegj.: " + expected + "\n");
}

TEST_F(CardTest, PunctuationStrippedValues)
{
    // Set before Parse; TearDown resets it. The trailing " /" of a and the final "." of c are
    // dropped.
    PunctuationStrip = 1;
    Parse(IsoRecord().field("245", "10", {{'a', "Cím /"}, {'c', "Szerző."}}));
    EXPECT_EQ(Card(), "\nCím: Cím\nSzerz.közl: Szerző\n");
}

TEST_F(CardTest, LabelsAndValuesGoThroughTheirOwnConversions)
{
    // The record is in CP852 (0x82 is 'é', 0xA0 'á', 0x8A 'Ő'); labels are program
    // text in ISO-8859-2.
    Parse(IsoRecord().field("245", "10", {{'a', "K\x82p"}, {'b', "\xA0t"}}).field("100", "1 ", {{'a', "\x8A"}}));
    // Labels come out the same under every setting, while the record's CP852 bytes are converted
    // by way of DetectedCodeSet into the output code set.
    DetectedCodeSet = 3;
    OutputCodeSet = 2;
    EXPECT_EQ(Card(), "\nCím: Kép\nAlcím: át\nSzerző: Ő\n");
    OutputCodeSet = 4;
    EXPECT_EQ(Card(), u8"\nCím: Kép\nAlcím: át\nSzerző: Ő\n");
    HtmlCard = 1;
    EXPECT_EQ(Card(), u8"<br><b>Cím: </b>Kép<br><b>Alcím: </b>át<br><b>Szerző: </b>Ő\n");
}

TEST_F(CardTest, NoCardOutsideTheBibliographicClasses)
{
    Parse(FullBook());
    // -1 and 14 lie on either side of the range of classes tried; every class outside 1 and 11
    // writes nothing and returns 0.
    for (int cls : {0, 12, 13, -1, 14}) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(Card(cls), "");
        EXPECT_EQ(result_, 0);
    }
    // The record stays parsed from the first loop, so cards are printed again from the same field
    // table.
    for (int cls : {1, 11}) {
        SCOPED_TRACE(cls);
        EXPECT_NE(Card(cls), "");
        EXPECT_EQ(result_, 1);
    }
}

// ---- the built program in card mode ------------------------------------

ProcessResult RunReclist(const std::vector<std::string> &args)
{
    // The built program comes first in argv, then the test's arguments; it runs with a Latin-2
    // terminal setting.
    std::vector<std::string> argv{RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Latin2Terminal());
}

// A fixed 008 that the run books and the serial record share.
const char *const k008 = "240101s2024    hu            000 0 hun d";

// A book of one author, complete in its mandatory fields.
IsoRecord RunBook(const std::string &id, const std::string &title)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", id)
        .control("005", "20240101120000.0")
        .control("008", k008)
        .field("020", "  ", {{'a', "963-11-1111-1"}})
        .field("040", "  ", {{'a', "OSZK"}})
        .field("080", "  ", {{'a', "82"}})
        .field("100", "1 ", {{'a', "Minta, Nev"}, {'d', "1900-1980"}})
        .field("245", "10", {{'a', title}, {'b', "alcim"}, {'c', "Minta Nev"}})
        .field("250", "  ", {{'a', "2. kiad."}})
        .field("260", "  ", {{'a', "Budapest"}, {'b', "Kiado"}, {'c', "1999"}})
        .field("300", "  ", {{'a', "200 p."}})
        .field("440", " 0", {{'a', "Sorozat"}})
        .field("490", "0 ", {{'a', "Masik sorozat"}})
        .field("500", "  ", {{'a', "Megjegyzes"}});
    return r;
}

// Records that are not books: authority (a personal name), UDC table,
// series and one of unknown kind (a deleted record).
std::vector<IsoRecord> NonBooks()
{
    std::vector<IsoRecord> v;
    v.push_back(IsoRecord("00000nz   2200000n  4500")
                    .control("001", "a1")
                    .field("100", "1 ", {{'a', "Nev, Szerzo"}})
                    .field("245", "10", {{'a', "Nem kartya"}}));
    v.push_back(IsoRecord("00000n0   0000000   4500")
                    .control("001", "e1")
                    .field("245", "10", {{'a', "Nem kartya"}}));
    v.push_back(IsoRecord("00000nas  2200000   4500")
                    .control("001", "s1")
                    .control("008", k008)
                    .field("222", " 0", {{'a', "Sorozat"}})
                    .field("245", "00", {{'a', "Nem kartya"}})
                    .field("761", "0 ", {{'w', "x"}}));
    v.push_back(IsoRecord("00000dam  2200000   4500")
                    .control("001", "d1")
                    .field("245", "10", {{'a', "Nem kartya"}}));
    return v;
}

// The input holds book b1, the four non-book records and book b2; in both modes only the two
// books' cards appear, in input order.
TEST(CardRun, CardsOnlyForBooks)
{
    TempDir d;
    std::string bytes = RunBook("b1", "Elso").bytes();
    for (const IsoRecord &r : NonBooks())
        bytes += r.bytes();
    // The second title carries & and <, which are escaped in the --html run only.
    bytes += RunBook("b2", "A & B <c>").bytes();
    std::string in = d.write("in.iso", bytes);

    const std::string plainCard = "\nSzerző: Minta, Nev (1900-1980)\nSzerz.közl: Minta Nev"
                                  "\nKiadás: Budapest : Kiado, 1999\nSorozat: Sorozat\nETO: 82"
                                  "\nISBN: 963-11-1111-1\nOldal: 200 p.\nMegj.: Megjegyzes\n";
    const std::string htmlCard = "<br><b>Szerző: </b>Minta, Nev (1900-1980)<br><b>Szerz.közl: </b>Minta Nev"
                                 "<br><b>Kiadás: </b>Budapest : Kiado, 1999<br><b>Sorozat: </b>Sorozat"
                                 "<br><b>ETO: </b>82<br><b>ISBN: </b>963-11-1111-1<br><b>Oldal: </b>200 p."
                                 "<br><b>Megj.: </b>Megjegyzes\n";
    struct {
        const char *option;
        std::string expected;
    } runs[] = {
        {"--cimkes",
         "\nidno: b1\nCím: Elso\nAlcím: alcim" + plainCard + "\nidno: b2\nCím: A & B <c>\nAlcím: alcim" + plainCard},
        {"--html", "<br><b>idno: </b>b1<br><b>Cím: </b>Elso<br><b>Alcím: </b>alcim" + htmlCard +
                       "<br><b>idno: </b>b2<br><b>Cím: </b>A &amp; B &lt;c&gt;<br><b>Alcím: </b>alcim" + htmlCard},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.option);
        std::string out = d.file("card.txt");
        // The output path is joined to "--o" in a single argument, and each run overwrites
        // card.txt.
        ProcessResult r = RunReclist({in, "--o" + out, run.option});
        EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ReadFileBytes(out), run.expected);
    }
}

} // namespace
