// ISBN and ISSN checks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check_fixture.h"
#include "reclist/hunproc_isbn.h"

namespace {

using Messages = std::vector<std::string>;

// Every case starts from this record, which carries only the 001 control field before the tested
// fields are added.
IsoRecord Book() { return IsoRecord().control("001", "B1"); }

// Builds the expected wrong-character message: the bad character, the field tag, the field's
// occurrence k, the subfield code and the subfield's occurrence j, both counted from 1.
std::string Bad(char c, const char *tag, int k, char code, int j)
{
    return std::string("#HM0-Info 58: rossz jel: '") + c + "' (" + tag + " hívójel " + std::to_string(k) +
           ". ism. $" + code + " almező " + std::to_string(j) + ". ism.)";
}

// Expected check-digit message for 020 $a: the character found last, then the one the number
// needs.
std::string CheckDigit(char got, char right, int k = 1, int j = 1)
{
    return std::string("#HM0-Info 59: hibás ellenőrzőszám: '") + got + "' (020 hívójel " + std::to_string(k) +
           ". ism. $a almező " + std::to_string(j) + ". ism.) helyes: '" + right + "'";
}

// Expected length message; n counts only the number characters, so "978-963-11-6089" gives 12,
// "ISBN " gives 0 and "96X1" gives 4.
std::string Length(int n, int k = 1, int j = 1)
{
    return "#HM0-Info 60: hibás az ISBN hossza: " + std::to_string(n) + " (020 hívójel " + std::to_string(k) +
           ". ism. $a almező " + std::to_string(j) + ". ism.)";
}

// Fixed to the first 020 and its first $a, which is the only place the X cases use.
const std::string kMisplacedX = "#HM0-Info 61: rossz helyen van az 'X' (020 hívójel 1. ism. $a almező 1. ism.)";

struct Case {
    const char *what;
    IsoRecord record;
    // Messages in the order the check must produce them; empty means a clean record.
    Messages expected;
};

TEST(StandardNumbers, Isbn)
{
    // For 963-11-6089-0 the sum 9·10+6·9+3·8+1·7+1·6+6·5+0·4+8·3+9·2 = 253 is a multiple of 11, so
    // 0 is right. For 978963116089 the 1/3 weights give 125, so 5 is right. Only an upper-case
    // "ISBN " prefix is skipped, and a trailing blank is taken as the check character.
    const Case cases[] = {
        {"valid ISBN-10", Book().field("020", "  ", {{'a', "963-11-6089-0"}}), {}},
        {"valid ISBN-13", Book().field("020", "  ", {{'a', "978-963-11-6089-5"}}), {}},
        {"valid ISBN-10 ending in X", Book().field("020", "  ", {{'a', "0-8044-2957-X"}}), {}},
        {"wrong ISBN-10 check digit", Book().field("020", "  ", {{'a', "963-11-6089-5"}}), {CheckDigit('5', '0')}},
        {"wrong ISBN-13 check digit", Book().field("020", "  ", {{'a', "9789631160890"}}), {CheckDigit('0', '5')}},
        {"small x as check character", Book().field("020", "  ", {{'a', "0-8044-2957-x"}}),
         {Bad('x', "020", 1, 'a', 1), CheckDigit('x', 'X')}},
        {"trailing blank", Book().field("020", "  ", {{'a', "963-11-6089-0 "}}), {CheckDigit(' ', '0')}},
        {"ISBN prefix skipped", Book().field("020", "  ", {{'a', "ISBN 963-11-6089-0"}}), {}},
        {"small isbn prefix is not", Book().field("020", "  ", {{'a', "isbn 963-11-6089-0"}}),
         {Bad('i', "020", 1, 'a', 1), Bad('s', "020", 1, 'a', 1), Bad('b', "020", 1, 'a', 1),
          Bad('n', "020", 1, 'a', 1)}},
        {"12 number characters", Book().field("020", "  ", {{'a', "978-963-11-6089"}}), {Length(12)}},
        {"empty ISBN", Book().field("020", "  ", {{'a', ""}}), {Length(0)}},
        {"only the prefix", Book().field("020", "  ", {{'a', "ISBN "}}), {Length(0)}},
        {"one character", Book().field("020", "  ", {{'a', "7"}}), {Length(1)}},
        {"X inside an ISBN-13", Book().field("020", "  ", {{'a', "978-963-X1-6089-5"}}),
         {CheckDigit('5', '6'), kMisplacedX}},
        {"X inside an ISBN of wrong length", Book().field("020", "  ", {{'a', "96X1"}}), {Length(4), kMisplacedX}},
        {"X as the first number character", Book().field("020", "  ", {{'a', "X63-11-6089-0"}}),
         {CheckDigit('0', '1')}},
        {"foreign characters", Book().field("020", "  ", {{'a', "963/11*6089-0"}}),
         {Bad('/', "020", 1, 'a', 1), Bad('*', "020", 1, 'a', 1)}},
        {"second $a of an occurrence", Book().field("020", "  ", {{'a', "963-11-6089-0"}, {'a', "12"}}),
         {Length(2, 1, 2)}},
        {"second occurrence", Book().field("020", "  ", {{'a', "963-11-6089-0"}}).field("020", "  ", {{'a', "123"}}),
         {Length(3, 2, 1)}},
        {"second occurrence not checked after one without $a",
         Book().field("020", "  ", {{'c', "120 Ft"}}).field("020", "  ", {{'a', "123"}}), {}},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case, so no message or record carries over from the previous case.
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // Snapshot to prove the check only reports and never changes the record.
        const std::string before = fx.RecordBytes();
        // Takes no arguments: it works on the record the fixture loaded, and the fixture gathers
        // its messages.
        CheckStandardNumbers();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
        EXPECT_EQ(before, fx.RecordBytes()) << c.what;
    }
}

TEST(StandardNumbers, Issn)
{
    // These fields get only the character test; unlike 020, no length or check-digit message is
    // expected.
    const Case cases[] = {
        {"digits, hyphen and X", Book().field("022", "  ", {{'a', "0028-070X"}}), {}},
        {"ISSN prefix skipped", Book().field("022", "  ", {{'a', "ISSN 0028-0704"}}), {}},
        {"no check digit or length for an ISSN", Book().field("022", "  ", {{'a', "12"}}), {}},
        {"small x", Book().field("022", "  ", {{'a', "0028-070x"}}), {Bad('x', "022", 1, 'a', 1)}},
        {"440 $x", Book().field("440", " 0", {{'a', "S"}, {'x', "12a4"}}), {Bad('a', "440", 1, 'x', 1)}},
        {"490 $x", Book().field("490", "0 ", {{'a', "S"}, {'x', "1;34"}}), {Bad(';', "490", 1, 'x', 1)}},
        {"761 $x and $z", Book().field("761", "0 ", {{'x', "1.2"}, {'z', "3#4"}}),
         {Bad('.', "761", 1, 'x', 1), Bad('#', "761", 1, 'z', 1)}},
    };
    for (const Case &c : cases) {
        CheckFixture fx;
        ASSERT_TRUE(fx.Load(c.record)) << c.what;
        // The record is not compared afterwards in this test.
        CheckStandardNumbers();
        EXPECT_EQ(c.expected, fx.TakeMessages()) << c.what;
    }
}

}  // namespace
