// RECLIST's listing, export line and statistics, run as a user runs it.
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

// The accented letters used in the fixtures, in each code set.
struct Letter {
    const char *utf8;
    const char *iso2, *cp852, *cwi, *ansel;
};
const Letter kLetters[] = {
    {u8"Á", "\xC1", "\xB5", "\x8F", "\xE2" "A"}, {u8"á", "\xE1", "\xA0", "\xA0", "\xE2" "a"},
    {u8"É", "\xC9", "\x90", "\x90", "\xE2" "E"}, {u8"é", "\xE9", "\x82", "\x82", "\xE2" "e"},
    {u8"í", "\xED", "\xA1", "\xA1", "\xE2" "i"}, {u8"ó", "\xF3", "\xA2", "\xA2", "\xE2" "o"},
    {u8"ö", "\xF6", "\x94", "\x94", "\xE8" "o"}, {u8"ő", "\xF5", "\x8B", "\x93", "\xEE" "o"},
    {u8"ú", "\xFA", "\xA3", "\xA3", "\xE2" "u"}, {u8"ü", "\xFC", "\x81", "\x81", "\xE8" "u"},
    {u8"ű", "\xFB", "\xFB", "\x96", "\xEE" "u"}, {u8"Ő", "\xD5", "\x8A", "\xA7", "\xEE" "O"},
    {u8"Í", "\xCD", "\xD6", "\x8D", "\xE2" "I"}, {u8"Ö", "\xD6", "\x99", "\x99", "\xE8" "O"},
    {u8"Ü", "\xDC", "\x9A", "\x9A", "\xE8" "U"},
};

// UTF-8 text (ASCII and the letters above) in another code set.
std::string In(const std::string &utf8, const std::string &codeSet)
{
    if (codeSet == "utf8")
        return utf8;
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool hit = false;
        for (const Letter &l : kLetters) {
            std::string u = l.utf8;
            if (utf8.compare(i, u.size(), u) == 0) {
                out += codeSet == "iso2" ? l.iso2 : codeSet == "852" ? l.cp852 : codeSet == "cwi" ? l.cwi : l.ansel;
                i += u.size();
                hit = true;
                break;
            }
        }
        if (!hit) {
            EXPECT_LT(static_cast<unsigned char>(utf8[i]), 0x80) << "letter missing from the test table";
            out += utf8[i++];
        }
    }
    return out;
}

struct ListRun {
    ProcessResult proc;
    std::string out; // the output file
};

ListRun Reclist(const std::string &records, std::vector<std::string> args)
{
    TempDir dir;
    std::string in = dir.write("in.iso", records);
    std::string outFile = dir.file("out.txt");
    std::vector<std::string> argv = {RECLIST_BIN, in, "--o" + outFile};
    argv.insert(argv.end(), args.begin(), args.end());
    ListRun r;
    r.proc = RunProcess(argv);
    r.out = ReadFileBytes(outFile);
    return r;
}

std::string Marc21Dir()
{
    return std::string(ZX_SHARED_DATA) + "/marc21";
}

void ExpectCleanRun(const ListRun &r)
{
    EXPECT_FALSE(HasSanitizerReport(r.proc)) << r.proc.err;
    EXPECT_FALSE(r.proc.timedOut);
    EXPECT_EQ(r.proc.exitCode, 0) << r.proc.err;
}

// A record in a given code set: control fields, indicators, subfields.
std::string ListingRecord(const std::string &cs)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU0042");
    r.field("245", "10", {{'a', In(u8"Árvíztűrő tükörfúrógép /", cs)}, {'b', In(u8"ősi mű", cs)}, {'c', "Kiss"}});
    r.field("650", " 4", {{'a', In(u8"Életrajz", cs)}});
    return r.bytes();
}

std::string ExpectedListing(const std::string &cs)
{
    return " 001 'HU0042'\n"
           " 245 '10'\n"
           "   $a " + In(u8"Árvíztűrő tükörfúrógép /", cs) + "\n"
           "   $b " + In(u8"ősi mű", cs) + "\n"
           "   $c Kiss\n"
           " 650 ' 4'\n"
           "   $a " + In(u8"Életrajz", cs) + "\n";
}

// The part of a listing output between the code-set line and the totals.
std::string ListingPart(const std::string &out)
{
    size_t from = out.find("\n 0") + 1;
    size_t to = out.rfind("\n\n  ");
    if (from == 0 || to == std::string::npos || to < from)
        return "<no listing in: " + out + ">";
    return out.substr(from, to - from);
}

} // namespace

// Every record code set listed in every output code set, byte for byte.
TEST(RecordListing, EveryCodeSetToEveryOutputCodeSet)
{
    const char *records[] = {"utf8", "iso2", "852", "ansel"};
    struct Output {
        const char *option, *codeSet, *name;
    } outputs[] = {{"--c:iso2", "iso2", "ISO2"},
                   {"--c:852", "852", "852"},
                   {"--c:cwi", "cwi", "CWI"},
                   {"--c:utf8", "utf8", "UTF8"},
                   {"--c:ANSEL", "ansel", "Ansel"}};
    for (const char *rec : records) {
        for (const Output &o : outputs) {
            ListRun r = Reclist(ListingRecord(rec), {o.option, "--l4"});
            ExpectCleanRun(r);
            EXPECT_EQ(ListingPart(r.out), ExpectedListing(o.codeSet)) << rec << " -> " << o.option;
        }
    }
}

// The whole output file of a UTF-8 listing: code-set line, listing, totals
// (the lines written for the record: here its listing lines only, as --l4
// leaves no message).
TEST(RecordListing, WholeOutputWithTotals)
{
    ListRun r = Reclist(ListingRecord("utf8"), {"--c:utf8", "--l4"});
    ExpectCleanRun(r);
    const std::string listing = ExpectedListing("utf8");
    EXPECT_EQ(r.out, std::string(u8"A kiírás kódkészlete: UTF8\n") + listing + u8"\n\n  1 rekord beolvasva, " +
                         std::to_string(std::count(listing.begin(), listing.end(), '\n')) + u8" sor kiírva\n");
}

// The letters are written as bytes: a narrow literal may hold only letters
// of the program-text code set, even with the u8 prefix.
TEST(RecordListingRealData, Marc8RecordsListTheirAccentsInUtf8)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    ListRun r;
    TempDir dir;
    std::string out = dir.file("out.txt");
    r.proc = RunProcess({RECLIST_BIN, Marc21Dir() + "/marc8.dat", "--o" + out, "--c:utf8", "--l4"});
    r.out = ReadFileBytes(out);
    ExpectCleanRun(r);
    EXPECT_NE(r.out.find("   $a De la solitude \xC3\xA0 la communaut\xC3\xA9.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   $a Translation of De la solitude \xC3\xA0 la communaut\xC3\xA9.\n"), std::string::npos);
    // The record's only letters outside ASCII are three a-grave and three
    // e-acute (fields 240, 500, 730); nothing else is made up or lost.
    std::string listing = ListingPart(r.out);
    std::map<std::string, int> seen;
    for (size_t i = 0; i < listing.size(); ++i)
        if (static_cast<unsigned char>(listing[i]) >= 0x80) {
            seen[listing.substr(i, 2)]++;
            ++i;
        }
    EXPECT_EQ(seen, (std::map<std::string, int>{{"\xC3\xA0", 3}, {"\xC3\xA9", 3}}));
}

TEST(RecordListing, FieldFaultsAreReportedNotListed)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU1");
    r.raw("245", "10\x1F" "aCim\x1F\x1F" "bX");                // a delimiter alone
    r.raw("500", "\x1F" "aNo indicators");                       // subfield right at the start
    r.field("650", " 4", {{'a', "Ok"}});
    ListRun run = Reclist(r.bytes(), {"--c:utf8", "--l1"});
    ExpectCleanRun(run);
    EXPECT_NE(run.out.find(" 245 '10'\n   $a Cim\n   $b X\n 500 ''\n   $a No indicators\n 650"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("   $\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(u8"üres almező (245. hívójel)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(u8"hiányzó indikátor (500. hívójel)"), std::string::npos) << run.out;
}

namespace {

// An export line from its filled cells (index -> text); 61 cells in all.
std::string ExportLine(const std::map<int, std::string> &cells)
{
    std::string line;
    for (int i = 0; i < 61; ++i) {
        auto it = cells.find(i);
        if (it != cells.end())
            line += it->second;
        line += '|';
    }
    return line + "\n";
}

} // namespace

TEST(ExportLine, RepeatedGroupsKeepTheirOwnCells)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU7");
    r.field("020", "  ", {{'a', "963-1"}, {'z', "963-2"}});
    r.field("020", "  ", {{'z', "963-3"}});                      // second group without $a
    r.field("100", "1 ", {{'a', u8"Kiss Péter"}, {'d', "1950-"}});
    r.field("245", "10", {{'a', u8"Cím"}, {'c', u8"szerző"}, {'e', "e1"}, {'e', "e2"}});
    r.field("260", "  ", {{'a', "Budapest"}, {'a', "Szeged"}, {'b', u8"Móra"}, {'c', "2001"}});
    r.field("650", " 4", {{'a', u8"Témakör"}});                  // not exported
    r.field("700", "1 ", {{'a', u8"Első"}, {'4', "ill"}});
    r.field("700", "1 ", {{'j', "x"}});                          // a group of its own
    r.field("700", "1 ", {{'a', "Harmadik"}});
    r.field("740", "0 ", {{'a', u8"Egyik | cím"}});              // '|' inside data
    r.field("740", "0 ", {{'a', u8"Másik\ncím"}});               // line end inside data

    IsoRecord second("00000nam  2200000   4500");
    second.control("001", "HU8");
    second.field("245", "10", {{'c', u8"Utána"}, {'a', u8"Előtte"}}); // $a after $c: its cell is passed
    second.field("020", "  ", {{'a', u8"későn"}});                    // 020 after 245: row passed
    second.field("741", "  ", {{'a', u8"Végén ő"}});

    ListRun run = Reclist(r.bytes() + second.bytes(), {"--varnel", "--c:utf8"});
    ExpectCleanRun(run);
    std::string want = std::string(u8"A kiírás kódkészlete: UTF8\n") +
                       ExportLine({{0, "963-1"}, {1, "963-2"}, {3, "963-3"}, {4, u8"Kiss Péter"}, {6, "1950-"},
                                   {7, u8"Cím"}, {8, u8"szerző"}, {9, "e1"}, {10, "e2"}, {11, "Budapest"},
                                   {12, "Szeged"}, {13, u8"Móra"}, {15, "2001"}, {16, u8"Első"}, {19, "ill"},
                                   {21, "x"}, {24, "Harmadik"}, {52, u8"Egyik   cím"}, {53, u8"Másik cím"}}) +
                       ExportLine({{8, u8"Utána"}, {60, u8"Végén ő"}});
    EXPECT_EQ(run.out, want);
}

TEST(ExportLine, ConvertedToTheOutputCodeSet)
{
    IsoRecord r("00000nam  2200000   4500");
    r.field("245", "10", {{'a', In(u8"Cím ő", "852")}, {'c', In(u8"Író Ödön|x", "852")}});
    r.field("700", "1 ", {{'a', In(u8"Ütő Éva", "852")}});
    ListRun run = Reclist(r.bytes(), {"--varnel", "--c:iso2"});
    ExpectCleanRun(run);
    EXPECT_EQ(run.out, "A kiírás kódkészlete: ISO2\n" +
                           ExportLine({{7, In(u8"Cím ő", "iso2")}, {8, In(u8"Író Ödön x", "iso2")},
                                       {16, In(u8"Ütő Éva", "iso2")}}));
}

namespace {

// Counts of one tag by subfield code, as the field statistics print them:
// the codes at even places of the letter row on the first line, the others
// on the second.
std::string StatRow(int tag, long fields, const std::map<char, long> &counts)
{
    const std::string letters = "ABEHILNPUZabcdefghijklmnopqrstuvwxyz123458";
    char buf[64];
    snprintf(buf, sizeof buf, " %03d%8ld", tag, fields);
    std::string row = buf;
    for (int line = 0; line < 2; ++line) {
        if (line == 1)
            row += "\n                 ";
        for (size_t i = line, k = 0; i < 43; i += 2, ++k) {
            long n = 0;
            if (i < letters.size() && counts.count(letters[i]))
                n = counts.at(letters[i]);
            snprintf(buf, sizeof buf, "%*ld", k == 0 ? 5 : 10, n);
            row += buf;
        }
    }
    return row + "\n";
}

std::string Between(const std::string &s, const std::string &from, const std::string &to)
{
    size_t a = s.find(from);
    if (a == std::string::npos)
        return "<missing " + from + ">";
    size_t b = s.find(to, a + from.size());
    if (b == std::string::npos)
        return "<missing " + to + ">";
    return s.substr(a, b - a);
}

} // namespace

TEST(FieldStatistics, TagAndCodeTable)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU9");
    r.field("000", "  ", {{'a', "zero tag"}});                        // tag 000 is a real tag
    r.field("245", "10", {{'a', "T"}, {'a', "U"}, {'c', "C"}, {'4', "x"}, {'Z', "z"}});
    r.field("650", " 4", {{'a', "S"}, {'9', "not counted"}});
    r.field("650", " 4", {{'a', "S2"}});
    r.field("651", " 4", {{'9', "only an uncounted code"}});
    IsoRecord more("00000nam  2200000   4500");
    more.control("001", "HU10");
    more.field("245", "10", {{'a', "Second"}});
    ListRun run = Reclist(r.bytes() + more.bytes(), {"--stat", "--c:utf8", "--l4"});
    ExpectCleanRun(run);

    std::string header = u8"\nHjel Előford";
    for (char c : std::string("ABEHILNPUZabcdefghijklmnopqrstuvwxyz123458"))
        header += std::string("    ") + c;
    header += "    \n";
    // 001 and 651 have no counted subfield: the tag appears with its count
    // alone.
    std::string want = header + StatRow(0, 1, {{'a', 1}}) + " 001       2\n" +
                       StatRow(245, 2, {{'a', 3}, {'c', 1}, {'4', 1}, {'Z', 1}}) + StatRow(650, 2, {{'a', 2}}) +
                       " 651       1\n";
    EXPECT_EQ(Between(run.out, u8"\nHjel Előford", u8"\n            Könyv"), want);

    // Every count stands right under its letter in the header.
    std::string table = Between(run.out, u8"\nHjel Előford", u8"\n            Könyv");
    size_t row245 = table.find("\n 245");
    ASSERT_NE(row245, std::string::npos);
    std::string line1 = table.substr(row245 + 1, table.find('\n', row245 + 1) - row245 - 1);
    size_t aColumn = 12 + 5 * 10 + 4; // 12 columns before the letters; 'a' is the 11th
    ASSERT_GT(line1.size(), aColumn);
    EXPECT_EQ(line1[aColumn], '3') << line1;
    EXPECT_EQ(line1[aColumn + 1], ' ') << line1;
}

TEST(MessageStatistics, CountsOfListingMessages)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU1");
    r.raw("245", "10\x1F" "aCim\x1F\x1F" "bX");
    r.raw("246", "10\x1F" "aCim\x1F\x1F" "bX");
    ListRun run = Reclist(r.bytes(), {"--hstat", "--c:utf8", "--l1"});
    ExpectCleanRun(run);
    EXPECT_NE(run.out.find(u8"\nHibasorszám  Előfordulás  Hibaszöveg\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(u8"     A3:            2  üres almező (%03d. hívójel)\n"), std::string::npos) << run.out;
}

// Every real record file lists, exports and counts without a sanitizer
// report, crash or hang.  Each set of options is a test of its own, which
// CTest runs beside the others.
class RealData : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RealData, EveryFileOfTheMarc21Folder)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    const char *files[] = {"1251.dat", "alphatag.dat", "bad_eacc_encoding.dat", "bad_indicator.dat",
                           "bad_marc8_escape.dat", "bad_records.mrc", "bad_subfield_code.dat", "diacritic.dat",
                           "marc.dat", "marc8.dat", "multi_isbn.dat", "one.dat", "regression45.dat", "test.dat",
                           "test_marc8.txt", "test_utf8.txt", "testunimarc.dat", "utf8_errors.dat",
                           "utf8_invalid.mrc", "utf8_with_leader_flag.dat", "utf8_without_leader_flag.dat"};
    const std::vector<std::string> &mode = GetParam();
    for (const char *f : files) {
        TempDir dir;
        std::vector<std::string> argv = {RECLIST_BIN, Marc21Dir() + "/" + f,
                                         "--o" + dir.file("out")};
        argv.insert(argv.end(), mode.begin(), mode.end());
        ProcessResult p = RunProcess(argv);
        EXPECT_FALSE(HasSanitizerReport(p)) << f << " " << mode[0] << "\n" << p.err;
        EXPECT_FALSE(p.timedOut) << f;
        EXPECT_EQ(p.exitCode, 0) << f << " " << mode[0];
        if (mode.size() > 1 && mode[1] == "--varnel") {
            // Every export line keeps its 61 cells, whatever the data hold.
            std::string out = ReadFileBytes(dir.file("out"));
            size_t lineStart = out.find('\n') + 1, lines = 0;
            for (size_t e; (e = out.find('\n', lineStart)) != std::string::npos; lineStart = e + 1, ++lines)
                EXPECT_EQ(std::count(out.begin() + lineStart, out.begin() + e, '|'), 61) << f << " line " << lines;
            EXPECT_EQ(lineStart, out.size()) << f << ": unterminated export line";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, RealData,
                         ::testing::Values(std::vector<std::string>{"--c:utf8", "--stat", "--hstat"},
                                           std::vector<std::string>{"--c:ANSEL"},
                                           std::vector<std::string>{"--c:cwi", "--varnel"},
                                           std::vector<std::string>{"--c:852", "--kozp"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &i) {
                             std::string name;  // the options' letters and digits: "cutf8_stat_hstat"
                             for (const std::string &o : i.param) {
                                 name += name.empty() ? "" : "_";
                                 for (char c : o)
                                     if (std::isalnum(static_cast<unsigned char>(c)))
                                         name += c;
                             }
                             return name;
                         });

// Directory entries that claim more than the record holds: the listing stops
// at the record's end and never reads past it (the sanitizer build checks).
TEST(RecordListing, DirectoryBeyondTheRecord)
{
    IsoRecord r("00000nam  2200000   4500");
    r.control("001", "HU1");
    r.field("245", "10", {{'a', "Last field"}});
    std::string bytes = r.bytes();
    // The 245 entry is the second one: length 4 digits at 24 + 12 + 3.
    std::string longer = bytes;
    longer.replace(24 + 12 + 3, 4, "9000");
    std::string farStart = bytes;
    farStart.replace(24 + 12 + 7, 5, "99999");
    for (const std::string &rec : {longer, farStart}) {
        // Put the record at the very end of the file, so that a read past it
        // leaves the reader's data.
        ListRun run = Reclist(rec, {"--c:utf8", "--l4"});
        ExpectCleanRun(run);
        EXPECT_EQ(run.out.find(" 001 'HU1'\n"), run.out.find('\n') + 1) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\x1D'), 0) << run.out;
    }
}
