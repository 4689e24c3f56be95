// Whole runs of reclist over the smallest records that show a fault once
// found in it: line breaks cut by the read window, record text inside
// messages, cut lines, records declaring UTF-8, the number of the record that
// cannot be read, the line total, the suffix of a tag number, line ends
// behind an incomplete sequence.
#include "reclist/hunproc.h"
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

ProcessResult RunReclist(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, Latin2Terminal());
}

// The listing of the bytes as one file, with the options.
std::string List(const std::string &bytes, const std::vector<std::string> &options = {})
{
    TempDir d;
    std::vector<std::string> args{d.write("in.iso", bytes)};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult r = RunReclist(args);
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
        v.push_back(text.substr(start, p - start));
    v.push_back(text.substr(start));
    return v;
}

bool HasLine(const std::string &text, const std::string &line)
{
    const std::vector<std::string> v = Lines(text);
    return std::find(v.begin(), v.end(), line) != v.end();
}

// A book record of exactly `size` bytes (its 500 $a pads it).
std::string BookOfSize(size_t size)
{
    auto build = [](size_t n) {
        return IsoRecord().control("001", "1").field("500", "  ", {{'a', std::string(n, 'x')}}).bytes();
    };
    const size_t empty = build(0).size();
    std::string r = build(size - empty);
    EXPECT_EQ(r.size(), size);
    return r;
}

TEST(RunFaults, LineBreaksCutByTheReadWindowEndTheFileCleanly)
{
    // The record fills the window but its last byte; the CR behind it is the
    // window's last byte, the LF comes with the next read.
    const std::string record = BookOfSize(57343);
    std::string out = List(record + "\r\n");
    EXPECT_EQ(out.find("AB:"), std::string::npos) << out.substr(out.size() - 300);
    EXPECT_NE(out.find("\n\n  1 rekord beolvasva"), std::string::npos);
    // The same record with its CR LF inside the window, for comparison.
    const std::string shorter = BookOfSize(57000);
    out = List(shorter + "\r\n");
    EXPECT_EQ(out.find("AB:"), std::string::npos);
    // Other bytes left at the end are still a truncated record.
    out = List(record + "\r\nxy");
    EXPECT_NE(out.find("#HM2-Hiba AB: csonka rekord a Hunmarc állomány végén\n"), std::string::npos);
}

TEST(RunFaults, RecordTextInMessagesIsConvertedFromTheRecordsCodeSet)
{
    // A CP852 record (enough accented letters to be read as 852) whose 852 $a
    // holds "Győr" (ő 0x8B): the unknown library code is shown as "Győr" in
    // every output code set.
    IsoRecord cp852;
    cp852.control("001", "1")
        .field("245", "10", {{'a', "\xA0\x82\xA1\xA2\xA3 \x81\x94\x8B"}})
        .field("852", "  ", {{'a', "Gy\x8Br"}});
    struct Out {
        const char *option;
        std::string line;
    };
    const Out outs[] = {
        {"--c:iso2", "#HM0-Info 65: ismeretlen könyvtárkód: 'Győr' (852 hívójel 1. ism.)"},
        {"--c:utf8", u8"#HM0-Info 65: ismeretlen könyvtárkód: 'Győr' (852 hívójel 1. ism.)"},
        {"--c:852", "#HM0-Info 65: ismeretlen k\x94nyvt\xA0rk\xA2" "d: 'Gy\x8Br' (852 h\xA1v\xA2jel 1. ism.)"},
    };
    for (const Out &o : outs) {
        SCOPED_TRACE(o.option);
        const std::string out = List(cp852.bytes(), {o.option});
        EXPECT_TRUE(HasLine(out, o.line)) << out;
    }

    // A UTF-8 record (leader/09 'a') with an "é" in its ISBN: one message for
    // the one character, which shows as "é".
    IsoRecord utf8("00000nam a2200000   4500");
    utf8.control("001", "1").field("020", "  ", {{'a', u8"963é"}});
    const std::string out = List(utf8.bytes(), {"--c:utf8"});
    EXPECT_TRUE(HasLine(out, u8"#HM0-Info 58: rossz jel: 'é' (020 hívójel 1. ism. $a almező 1. ism.)")) << out;
    size_t n = 0;
    for (const std::string &l : Lines(out))
        n += l.rfind("#HM0-Info 58:", 0) == 0;
    EXPECT_EQ(n, 1u) << out;
}

TEST(RunFaults, CutLinesKeepTheirLineEnds)
{
    // A subfield far longer than a listing line: its line is cut but ends
    // with its line end, and the next subfield has a line of its own.
    IsoRecord longSubfield;
    longSubfield.control("001", "1").field("500", "  ", {{'a', std::string(8000, 'x')}, {'b', "B"}});
    for (const char *set : {"--c:iso2", "--c:utf8"}) {
        SCOPED_TRACE(set);
        const std::string out = List(longSubfield.bytes(), {set});
        EXPECT_TRUE(HasLine(out, "   $b B")) << out.substr(0, 200);
        EXPECT_TRUE(HasLine(out, "   $a " + std::string(7499 - 7, 'x')));
    }
    // A message far longer than a console line (an unknown library code of
    // 9000 characters): the next message still begins a line of its own.
    IsoRecord longMessage;
    longMessage.control("001", "1").field("852", "  ", {{'a', std::string(9000, 'y')}});
    const std::string out = List(longMessage.bytes());
    for (const std::string &l : Lines(out)) {
        const size_t at = l.find("#HM");
        EXPECT_TRUE(at == std::string::npos || at == 0) << l.substr(0, 60) << "..." << l.substr(l.size() - 60);
    }
    EXPECT_TRUE(HasLine(out, "#HM3-Info 0D: Kódkészlet: 852")) << out.substr(out.size() - 500);
}

TEST(RunFaults, RecordsDeclaringUtf8AreReadAsUtf8)
{
    // One accented letter gives too little evidence on its own; the leader's
    // declaration decides when the texts are valid UTF-8.
    const std::string title = u8"Östersund";
    IsoRecord declared("00000nam a2200000   4500");
    declared.control("001", "1").field("245", "10", {{'a', title}});
    std::string out = List(declared.bytes(), {"--c:utf8"});
    EXPECT_TRUE(HasLine(out, "   $a " + title)) << out;
    EXPECT_TRUE(HasLine(out, u8"#HM3-Info 0D: Kódkészlet: UTF8")) << out;

    // Without the declaration, or with bytes that are not UTF-8, the record
    // is detected as before.
    IsoRecord plain;
    plain.control("001", "1").field("245", "10", {{'a', title}});
    out = List(plain.bytes(), {"--c:utf8"});
    EXPECT_FALSE(HasLine(out, u8"#HM3-Info 0D: Kódkészlet: UTF8")) << out;
    IsoRecord invalid("00000nam a2200000   4500");
    invalid.control("001", "1").field("245", "10", {{'a', "\xC3\xA9 \xC3"}});
    out = List(invalid.bytes(), {"--c:utf8"});
    EXPECT_FALSE(HasLine(out, u8"#HM3-Info 0D: Kódkészlet: UTF8")) << out;
}

TEST(RunFaults, TheRecordThatCannotBeReadIsNamedByItsNumber)
{
    // The first record without a terminator is the 1st record.
    std::string bad = BookOfSize(200);
    bad.back() = 'x';
    std::string out = List(bad);
    EXPECT_NE(out.find("#HM2-Hiba A0: nincs rekordvégjel, 1. rekord\n"), std::string::npos) << out;
    // A read error at once: the input is reclist's own memory, which
    // cannot be read at address 0.
    if (access("/proc/self/mem", R_OK) != 0)
        GTEST_SKIP() << "no /proc/self/mem here";
    ProcessResult r = RunReclist({"/proc/self/mem"});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("#HM2-Hiba AA: sikertelen a Hunmarc állomány olvasása, 1. rekord\n"), std::string::npos)
        << r.out;
}

TEST(RunFaults, LineTotalCountsTheLinesWritten)
{
    // Two listed records with their messages: the total is the number of
    // lines between the banner and the totals.
    IsoRecord a;
    a.control("001", "1").field("245", "10", {{'a', "Cím"}, {'c', "Szerző"}});
    IsoRecord b;
    b.control("001", "2").field("245", "00", {{'a', "Más"}}).field("650", " 4", {{'a', "Tárgy"}});
    for (const char *level : {"--l0", "--l1", "--l4"}) {
        SCOPED_TRACE(level);
        const std::string out = List(a.bytes() + b.bytes(), {level});
        const std::string banner = "RECLIST V1.73 - HUNMARC file kiíró\n";
        const size_t from = out.find(banner) + banner.size();
        const size_t to = out.find("\n\n  2 rekord beolvasva, ");
        ASSERT_NE(to, std::string::npos) << out;
        const long written = std::count(out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(to), '\n');
        EXPECT_NE(out.find("2 rekord beolvasva, " + std::to_string(written) + " sor kiírva\n"), std::string::npos)
            << out;
    }
}

// Stray bytes between records (letters, NULs, blanks, a lone field
// terminator) are one record that cannot be read, and every sound record
// behind them is listed, in the listing and in the export lines; the totals
// count the records that the listing shows.
TEST(RunFaults, StrayBytesBetweenRecordsLoseNoSoundRecord)
{
    const std::string strays[] = {"abc", std::string(7, '\0'), std::string(40, ' '), "\x1E"};
    for (const std::string &stray : strays) {
        SCOPED_TRACE(stray.size());
        std::string file;
        for (int n = 1; n <= 3; n++)
            file += (n > 1 ? stray : "") + IsoBookOfSize(200 + 10 * static_cast<size_t>(n), std::to_string(n));
        std::string out = List(file);
        for (const char *line : {" 001 '1'", " 001 '2'", " 001 '3'", "*** 2. rekord", "*** 4. rekord"})
            EXPECT_TRUE(HasLine(out, line)) << line << "\n" << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '*'), 6) << out;
        EXPECT_NE(out.find("\n\n  5 rekord beolvasva, "), std::string::npos) << out;
        out = List(file, {"--varnel"});
        EXPECT_TRUE(HasLine(out, "*** 2. rekord")) << out;
        EXPECT_TRUE(HasLine(out, "*** 4. rekord")) << out;
        for (const char *text : {"Hosszú rekord 1|", "Hosszú rekord 2|", "Hosszú rekord 3|"})
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

TEST(RunFaults, TagNumbersTakeTheirHungarianSuffix)
{
    const struct {
        int n;
        const char *suffix;
    } cases[] = {{760, "as"}, {773, "as"}, {765, "ös"}, {775, "ös"}, {785, "ös"}, {770, "es"}, {772, "es"},
                 {761, "es"}, {762, "es"}, {767, "es"}, {774, "es"}, {780, "as"}, {787, "es"}, {776, "os"},
                 {100, "as"}, {710, "es"}, {720, "as"}, {730, "as"}, {740, "es"}, {750, "es"}, {790, "es"},
                 {1000, "es"}};
    for (const auto &c : cases)
        EXPECT_STREQ(NumberSuffix(c.n), c.suffix) << c.n;

    // Through the check: a 773 $w without the leader's link mark.
    IsoRecord r;
    r.control("001", "1").field("773", "0 ", {{'w', "123"}});
    const std::string out = List(r.bytes());
    EXPECT_TRUE(HasLine(out, "#HM1-Hiba 66: 773-as mező a rekordfeji rekordkapcsolat jelzése nélkül")) << out;
}

// Lines between the banner and the totals of a run over one record, and
// the total that the run reports for them (-1 when there is none).
struct LineTotal {
    long written = 0;
    long reported = -1;
};
LineTotal Totals(const std::string &out)
{
    LineTotal t;
    // The banner's end (its letters come in the output code set).
    const size_t from = out.find('\n', out.find("RECLIST V1.73 - HUNMARC file ki"));
    const size_t to = out.find("\n\n  1 rekord beolvasva, ");
    if (from == std::string::npos || to == std::string::npos)
        return t;
    t.written = std::count(out.begin() + static_cast<long>(from + 1), out.begin() + static_cast<long>(to), '\n');
    t.reported = std::atol(out.c_str() + to + std::strlen("\n\n  1 rekord beolvasva, "));
    return t;
}

TEST(RunFaults, LineEndsFollowAnIncompleteSequence)
{
    // A record text that ends in an ANSEL escape (which takes the byte
    // after it) or in a UTF-8 lead byte (which takes the bytes after it)
    // loses only what the converter drops; its line end stays, and the next
    // field begins a line of its own.
    auto record = [](const std::string &indicators, std::initializer_list<std::pair<char, std::string>> subfields) {
        return IsoRecord().control("001", "1").field("245", indicators, subfields).field("260", "  ", {{'a', "Bordeaux"}}).bytes();
    };
    // Three escapes make the record ANSEL; the fourth ends the subfield.
    const std::string ansel = record("10", {{'a', "Soci\x1B(Bet\x1B(Be linn\x1B(Bb\x1B"}});
    // Three UTF-8 letters make the record UTF-8; $b ends in a lead byte.
    const std::string utf8 = record("10", {{'a', u8"Győr és Pécs"}, {'b', "Sz\xC5"}});
    // The indicators of an ANSEL record end in an escape (which takes the
    // closing apostrophe).
    const std::string anselIndicators = record("1\x1B", {{'a', "Soci\x1B(Bet\x1B(Be linn\x1B(Bb"}});
    const struct {
        const char *label;
        const std::string &bytes;
        const char *codeSet;
        std::string line; // the line in front of the next field's
        std::string next;
    } cases[] = {
        {"ANSEL to UTF-8", ansel, "--c:utf8", "   $a SociBetBe linnBb", " 260 '  '"},
        {"ANSEL to ISO-8859-2", ansel, "--c:iso2", "   $a SociBetBe linnBb", " 260 '  '"},
        {"ANSEL to CP852", ansel, "--c:852", "   $a SociBetBe linnBb", " 260 '  '"},
        {"ANSEL to CWI", ansel, "--c:cwi", "   $a SociBetBe linnBb", " 260 '  '"},
        {"UTF-8 to ISO-8859-2", utf8, "--c:iso2", "   $b Sz", " 260 '  '"},
        {"UTF-8 to CP852", utf8, "--c:852", "   $b Sz", " 260 '  '"},
        {"ANSEL indicators", anselIndicators, "--c:utf8", " 245 '1", "   $a SociBetBe linnBb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (const char *strip : {"--kapcs", "--kozp"}) {
            SCOPED_TRACE(strip);
            const std::string out = List(c.bytes, {c.codeSet, strip});
            const std::vector<std::string> lines = Lines(out);
            const auto at = std::find(lines.begin(), lines.end(), c.line);
            ASSERT_NE(at, lines.end()) << out;
            ASSERT_NE(at + 1, lines.end()) << out;
            EXPECT_EQ(at[1], c.next) << out;
            // The total counts the lines that were written.
            const LineTotal t = Totals(out);
            EXPECT_EQ(t.reported, t.written) << out;
        }
    }
}

TEST(RunFaults, MessageStatisticsShowTheTagSuffixAsBefore)
{
    // The message names the tag with its own suffix; the statistics show
    // its text with the suffix most tags take.
    IsoRecord r;
    r.control("001", "1").field("773", "0 ", {{'w', "123"}}).field("780", "00", {{'w', "456"}});
    const std::string out = List(r.bytes(), {"--hstat"});
    EXPECT_TRUE(HasLine(out, "#HM1-Hiba 66: 773-as mező a rekordfeji rekordkapcsolat jelzése nélkül")) << out;
    EXPECT_TRUE(HasLine(out, "#HM1-Hiba 66: 780-as mező a rekordfeji rekordkapcsolat jelzése nélkül")) << out;
    EXPECT_TRUE(HasLine(out, "     66:            2  %03d-es mező a rekordfeji rekordkapcsolat jelzése nélkül")) << out;
    EXPECT_EQ(out.find("%03d-%s"), std::string::npos) << out;
}

} // namespace
