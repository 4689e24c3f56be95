// Coded subfields, languages, numeric subfields and subject sources.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "reclist/hunproc_coded.h"
#include "reclist/rcodeset.h"

namespace {

using Messages = std::vector<std::string>;

IsoRecord Book() { return IsoRecord().control("001", "B1"); }

// Sets the record's code set for one test and puts it back afterwards.
class CodeSetScope {
public:
    // Both globals are saved before either is overwritten, so the destructor can put back the
    // exact values the test found.
    explicit CodeSetScope(int detected) : detected_(DetectedCodeSet), configured_(ConfiguredCodeSet)
    {
        DetectedCodeSet = detected;
        // The configured set is 3 for every case; only the detected set varies with the argument.
        // So the test at the end of the file sees 3 both when nothing was detected (0) and when 3
        // was detected.
        ConfiguredCodeSet = 3;
    }
    ~CodeSetScope()
    {
        DetectedCodeSet = detected_;
        ConfiguredCodeSet = configured_;
    }

private:
    int detected_, configured_;
};

// One table row: a label printed on failure, the record to load, and the exact messages expected
// in order. An empty list means the check must stay silent.
struct Case {
    const char *what;
    IsoRecord record;
    Messages expected;
};

// Each case gets its own code-set scope and a fresh fixture. The record bytes are captured before
// CheckCodedFields and compared after it, so the check must leave the loaded record byte for byte
// as it was, including any terminators it writes while reading.
void RunCoded(const Case *cases, size_t n, int codeSet)
{
    for (size_t i = 0; i < n; ++i) {
        const Case &c = cases[i];
        // The scope lives for one iteration, so the globals are restored after every case. They
        // are also restored when ASSERT_TRUE returns early from the function.
        CodeSetScope scope(codeSet);
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // The bytes are taken after Load and before the check, so a difference can only come from
        // CheckCodedFields.
        const std::string before = fx.RecordBytes();
        CheckCodedFields();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
        EXPECT_EQ(before, fx.RecordBytes()) << c.what;
    }
}

// Builds message 51 for one three-byte piece of 041. For example, Lang("frx", 'a') ends in "'frx'
// (041 hívójel $a almező)".
std::string Lang(const char *piece, char code)
{
    return std::string("#HM1-Hiba 51: ismeretlen nyelvkód: '") + piece + "' (041 hívójel $" + code + " almező)";
}

// 041 texts are read in three-byte pieces. "hunengxy" gives "hun", "eng" and a two-byte rest that
// draws no message, while "hunfrx" reports only "frx". Only the first subfield of each code and
// the first 041 occurrence are checked, and codes are case-sensitive.
TEST(CodedFields, LanguagesIn041)
{
    const Case cases[] = {
        {"two codes and a remainder", Book().field("041", "0 ", {{'a', "hunengxy"}}), {}},
        {"an unknown piece", Book().field("041", "0 ", {{'a', "hunfrx"}}), {Lang("frx", 'a')}},
        {"every code of the row", Book().field("041", "1 ", {{'a', "hun"}, {'b', "qqq"}, {'h', "engzzz"}}),
         {Lang("qqq", 'b'), Lang("zzz", 'h')}},
        {"only the first subfield of a code", Book().field("041", "0 ", {{'a', "hun"}, {'a', "qqq"}}), {}},
        {"only the first occurrence", Book().field("041", "0 ", {{'a', "hun"}}).field("041", "0 ", {{'a', "qqq"}}),
         {}},
        {"capitals are not codes", Book().field("041", "0 ", {{'a', "HUN"}}), {Lang("HUN", 'a')}},
    };
    RunCoded(cases, std::size(cases), 2);
}

// The position counts from 0. In "BO8c", O is at 1, 8 at 2 and c at 3, which matches the three
// messages of the second case.
std::string Group(char c, int pos)
{
    return std::string("#HM1-Hiba 52: ismeretlen tárgycsoport kód: '") + c + "' (072 hívójel " +
           std::to_string(pos) + " pozíció)";
}

// "ABZ17" passes, while I, O, the digit 8 and a small letter are each reported. Not every digit is
// accepted. Only the first 072 occurrence is checked.
TEST(CodedFields, SubjectGroupLetters)
{
    const Case cases[] = {
        {"letters and digits", Book().field("072", " 1", {{'a', "ABZ17"}}), {}},
        {"A followed by I", Book().field("072", " 1", {{'a', "AI"}}), {Group('I', 1)}},
        {"O, 8 and a small letter", Book().field("072", " 1", {{'a', "BO8c"}}),
         {Group('O', 1), Group('8', 2), Group('c', 3)}},
        {"only the first occurrence", Book().field("072", " 1", {{'a', "A"}}).field("072", " 1", {{'a', "I"}}), {}},
    };
    RunCoded(cases, std::size(cases), 2);
}

// Message 50 quotes the subfield text as the listing shows it, so an empty subfield gives "''".
std::string Coded(const std::string &text, const char *tag, char code)
{
    return "#HM1-Hiba 50: ismeretlen kódolt mező: '" + text + "' (" + tag + " hívójel $" + code + " almező)";
}

// Values are matched regardless of case, and surrounding parentheses and a trailing blank are
// ignored. "kve" is accepted as a further name of a value. In 852 both $2 and $k are checked, each
// reported on its own. Only the first $j counts.
TEST(CodedFields, NameListsInIso88592)
{
    const Case cases[] = {
        {"binding", Book().field("020", "  ", {{'a', "963-11-6089-0"}, {'j', "kötött"}}), {}},
        {"binding in capitals", Book().field("020", "  ", {{'j', "KÖTÖTT"}}), {}},
        {"binding in parentheses with blanks", Book().field("022", "  ", {{'j', "(fűzött) "}}), {}},
        {"a further name of a value", Book().field("035", "  ", {{'j', "kve"}}), {}},
        {"unknown binding", Book().field("020", "  ", {{'j', "kötöttx"}}), {Coded("kötöttx", "020", 'j')}},
        {"general material designation in capitals", Book().field("245", "10", {{'a', "C"}, {'h', "HANGFELVÉTEL"}}),
         {}},
        {"unknown designation", Book().field("245", "10", {{'a', "C"}, {'h', "hang"}}), {Coded("hang", "245", 'h')}},
        {"852 $2 and $k", Book().field("852", "  ", {{'a', "B1"}, {'2', "ajándék"}, {'k', "olvasótermi"}}), {}},
        {"852 $2 then $k unknown", Book().field("852", "  ", {{'2', "lopás"}, {'k', "talán"}}),
         {Coded("lopás", "852", '2'), Coded("talán", "852", 'k')}},
        {"empty coded subfield", Book().field("020", "  ", {{'j', ""}}), {Coded("", "020", 'j')}},
        {"only the first $j", Book().field("020", "  ", {{'j', "kötött"}, {'j', "rossz"}}), {}},
    };
    RunCoded(cases, std::size(cases), 2);
}

// With the detected set 0, CP852 text is still recognised through the configured set 3. Only the
// quoted text in the message differs between the two runs.
TEST(CodedFields, UndeterminedCodeSetIsReadAsTheConfiguredOne)
{
    // "bőrkötés" in code page 852: ő 0x8B, ö 0x94, é 0x82.
    const std::string cp852 = "b\x8Br\x6B\x94t\x82s";
    // The message carries the record text as the listing shows it: as it
    // stands when the code set is undetermined, else converted to the
    // program's ISO-8859-2 ("b\xF5rk\xF6t\xE9s").
    const Case undetermined[] = {
        {"CP852 text", Book().field("020", "  ", {{'j', cp852}}), {}},
        {"CP852 text of an unknown name", Book().field("020", "  ", {{'j', cp852 + "x"}}),
         {Coded(cp852 + "x", "020", 'j')}},
    };
    // Detected set 0: the message keeps the raw CP852 bytes.
    RunCoded(undetermined, std::size(undetermined), 0);
    const Case detected[] = {
        {"CP852 text", Book().field("020", "  ", {{'j', cp852}}), {}},
        {"CP852 text of an unknown name", Book().field("020", "  ", {{'j', cp852 + "x"}}),
         {Coded("b\xF5rk\xF6t\xE9sx", "020", 'j')}},
    };
    // Detected set 3: the message shows the text converted to ISO-8859-2.
    RunCoded(detected, std::size(detected), 3);
}

TEST(CodedFields, Utf8Records)
{
    const Case cases[] = {
        {"UTF-8 text", Book().field("245", "10", {{'a', "C"}, {'h', u8"Térkép"}}), {}},
    };
    // Code set 4 with a UTF-8 designation that must draw no message.
    RunCoded(cases, std::size(cases), 4);
}

TEST(NumericSubfields, TextsWithoutDigits)
{
    // Builds message 68, where both counts start at 1. For example, m104("440", 1, 'v', 2) names
    // the second $v of the first 440 occurrence.
    const auto m104 = [](const char *tag, int k, char code, int j) {
        return std::string("#HM0-Info 68: nem tartalmaz számot (") + tag + " hívójel " + std::to_string(k) +
               ". ism. $" + code + " almező " + std::to_string(j) + ". ism.)";
    };
    // "2. kiad." in 250 $a and "24 cm" in 300 $c contain digits and pass. The second 490
    // occurrence is never reached because the first lacks $v, so its "x" draws no message.
    const Case cases[] = {
        {"300 $a letters only, $c with a number", Book().field("300", "  ", {{'a', "ill."}, {'c', "24 cm"}}),
         {m104("300", 1, 'a', 1)}},
        {"260 $c and 250 $a", Book().field("250", "  ", {{'a', "2. kiad."}}).field("260", "  ", {{'c', "[s.a.]"}}),
         {m104("260", 1, 'c', 1)}},
        {"every subfield of the code", Book().field("440", " 0", {{'a', "S"}, {'v', "1"}, {'v', "köt"}}),
         {m104("440", 1, 'v', 2)}},
        {"710 $n, second occurrence", Book().field("710", "20", {{'a', "T"}, {'n', "3"}}).field("710", "20", {{'a', "U"}, {'n', "III"}}),
         {m104("710", 2, 'n', 1)}},
        {"scan ends at an occurrence without the code",
         Book().field("490", "0 ", {{'a', "S"}}).field("490", "0 ", {{'a', "T"}, {'v', "x"}}), {}},
        {"empty numeric subfield", Book().field("787", "0 ", {{'w', "1"}, {'v', ""}}), {m104("787", 1, 'v', 1)}},
    };
    // No code-set scope and no byte comparison here; only the messages are checked.
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        CheckNumericSubfields();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
    }
}

TEST(SubjectSource, SourceCodesAndTheSecondIndicator)
{
    // n selects the text. 112 gives message 70 ($2 present, second indicator not '7'); any other
    // value, as 113 here, gives message 71.
    const auto msg = [](int n, const char *tag, int k) {
        const char *text = n == 112 ? "70: van $2 almező, pedig a 2. indikátor nem '7'"
                                    : "71: nincs $2 almező, pedig a 2. indikátor '7'";
        return std::string("#HM0-Info ") + text + " (" + tag + " hívójel " + std::to_string(k) + ". ism.)";
    };
    // Message 72 quotes the unknown source code; a known code in capitals passes, as the second
    // case shows.
    const auto m114 = [](const char *code, const char *tag, int k) {
        return std::string("#HM0-Info 72: ismeretlen forrásjegyzék-kód: '") + code + "' (" + tag + " hívójel " +
               std::to_string(k) + ". ism.)";
    };
    // A field given as raw subfields has no indicators and is treated as not '7'. The scan of 650
    // stops at an occurrence without $a, so the later ' 7' occurrence draws no message. Only the
    // first $2 is checked.
    const Case cases[] = {
        {"indicator 7 with a known source", Book().field("650", " 7", {{'a', "Kémia"}, {'2', "ktt"}}), {}},
        {"known source in capitals", Book().field("650", " 7", {{'a', "Kémia"}, {'2', "KTT"}}), {}},
        {"indicator 7 without $2", Book().field("650", " 7", {{'a', "Kémia"}}), {msg(113, "650", 1)}},
        {"$2 with indicator 4", Book().field("650", " 4", {{'a', "Kémia"}, {'2', "oszk"}}), {msg(112, "650", 1)}},
        {"unknown source", Book().field("655", " 7", {{'a', "Regény"}, {'2', "xyz"}}), {m114("xyz", "655", 1)}},
        {"unknown source, indicator 4", Book().field("655", " 4", {{'a', "Regény"}, {'2', "kt"}}),
         {m114("kt", "655", 1), msg(112, "655", 1)}},
        {"missing indicator 2 is not '7'", Book().raw("650", IsoSubfields({{'a', "K"}, {'2', "ktt"}})),
         {msg(112, "650", 1)}},
        {"later occurrences", Book().field("650", " 4", {{'a', "A"}}).field("650", " 7", {{'a', "B"}}),
         {msg(113, "650", 2)}},
        {"scan ends at an occurrence without $a",
         Book().field("650", " 4", {{'x', "A"}}).field("650", " 7", {{'a', "B"}}), {}},
        {"only the first $2", Book().field("650", " 7", {{'a', "A"}, {'2', "ktt"}, {'2', "bad"}}), {}},
    };
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // As in RunCoded, the subject-source check must leave the record bytes unchanged.
        const std::string before = fx.RecordBytes();
        CheckSubjectSource();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
        EXPECT_EQ(before, fx.RecordBytes()) << c.what;
    }
}

}  // namespace
