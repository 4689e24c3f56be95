// RECLIST checking whole record files: every file of the shared MARC 21
// data and a file of crafted HUNMARC records, each run twice.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/shared_data.h"

namespace {

// Every directory entry except ".", ".." and README.md is taken as a record file. readdir gives no
// fixed order, so the list is sorted to keep runs and failure output stable. A missing directory
// yields an empty list, which the test turns into a failure.
std::vector<std::string> SharedFiles()
{
    std::vector<std::string> files;
    const std::string dir = std::string(ZX_SHARED_DATA) + "/marc21";
    DIR *d = opendir(dir.c_str());
    if (d != nullptr) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "README.md")
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program path goes first, as argv[0]. RunProcess reports the exit code, signal, timeout and
// both output streams.
ProcessResult Reclist(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{RECLIST_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

// Each output form is a test of its own, which CTest runs beside the others.
class ReclistRunRealData : public ::testing::TestWithParam<const char *> {};

// Each file is run twice with the same arguments. Crash, signal, timeout and sanitizer checks look
// at the first run. Exit code and standard output must match between the runs, so any output that
// depends on uninitialised memory or timing shows up as a difference.
TEST_P(ReclistRunRealData, SharedDataIsStableAndSafe)
{
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    const std::vector<std::string> files = SharedFiles();
    ASSERT_FALSE(files.empty());
    const char *mode = GetParam();
    for (const std::string &f : files) {
        const ProcessResult a = Reclist({f, mode, "--stat"});
        const ProcessResult b = Reclist({f, mode, "--stat"});
        EXPECT_FALSE(HasSanitizerReport(a)) << f << " " << mode << "\n" << a.err;
        EXPECT_EQ(0, a.signal) << f << " " << mode;
        EXPECT_FALSE(a.timedOut) << f;
        EXPECT_EQ(a.exitCode, b.exitCode) << f;
        EXPECT_EQ(a.out, b.out) << f << " " << mode;
    }
}

// The test name is the parameter without its leading "--", e.g. "--hstat" becomes "hstat".
INSTANTIATE_TEST_SUITE_P(Form, ReclistRunRealData, ::testing::Values("--hstat", "--cimkes", "--html"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param + 2); });

// The message lines that follow each record's listing, one group per
// record (a record's listing starts with its 001 line).
std::vector<std::vector<std::string>> MessageGroups(const std::string &out)
{
    // Lines are cut at '\n'. A last line without one ends at the end of the text.
    std::vector<std::vector<std::string>> groups;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        // Each line starting " 001 '" opens a new group. "#HM" lines are added to the latest
        // group, and those before the first 001 line are dropped.
        if (line.compare(0, 6, " 001 '") == 0)
            groups.emplace_back();
        else if (line.compare(0, 3, "#HM") == 0 && !groups.empty())
            groups.back().push_back(line);
        start = end + 1;
    }
    return groups;
}

// A file of records that take different paths through the check, listed
// with their messages.
TEST(ReclistRun, MessagesFollowTheListing)
{
    // 17 characters, 18 spaces and 5 more give the 40 characters of an 008 field.
    const std::string f008 = "240101s2024    hu" + std::string(18, ' ') + "hun 0";
    const auto book = [&](const char *leader, const char *id) {
        return IsoRecord(leader)
            .control("001", id)
            .control("005", "20240101120000.0")
            .control("008", f008)
            .field("040", "  ", {{'a', "B1"}});
    };
    // B1 is a book with one author. B2 adds a 730 and two 740 fields, only the first with $8. S1
    // has 's' at leader position 7. A1 has leader type 'z'. Each thus gets a different message
    // group.
    const std::string records =
        book("00000nam  2200000   4500", "B1").field("100", "10", {{'a', "Minta"}}).field("245", "10", {{'a', "Cim"}})
            .bytes() +
        book("00000nam  2200000   4500", "B2")
            .field("100", "10", {{'a', "Minta"}})
            .field("245", "10", {{'a', "Cim"}})
            .field("730", "01", {{'a', "U"}})
            .field("740", "01", {{'a', "A"}, {'8', "1"}})
            .field("740", "01", {{'a', "B"}})
            .bytes() +
        book("00000nas  2200000   4500", "S1").field("245", "00", {{'a', "Sorozat"}}).bytes() +
        IsoRecord("00000nz   2200000   4500").control("001", "A1").field("100", "10", {{'a', "Nev"}}).bytes();
    TempDir dir;
    const std::string in = dir.write("in.iso", records);
    const ProcessResult r = Reclist({in, "--c:iso2"});
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(0, r.exitCode);
    // The same three code-set lines are expected in every record's group, authority included.
    const std::vector<std::string> codeSet = {
        "#HM3-Info 0A: Ansel: 0, Utf8: 0, ISO2: 0, 852: 0",
        "#HM3-Info 0B: Kódkészlet: bizonytalan (852 == Iso2 == 0)",
        "#HM3-Info 0D: Kódkészlet: 852",
    };
    // Bibliographic groups open with the MARC-type line, then the code-set lines, then each
    // record's own messages.
    const auto bib = [&](std::initializer_list<const char *> tail) {
        std::vector<std::string> v{"#HM3-Info 12: Marc típus: Hunmarc"};
        v.insert(v.end(), codeSet.begin(), codeSet.end());
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    std::vector<std::string> authority{"#HM3-Info 0E: Alkotó rekord"};
    authority.insert(authority.end(), codeSet.begin(), codeSet.end());
    const std::vector<std::vector<std::string>> expected = {
        bib({"#HM3-Info 0F: Dokjelleg: könyv kötet rekord ", "#HM3-Info 1B: Szerzőség: egy mű egy szerzőtől"}),
        bib({"#HM3-Info 0F: Dokjelleg: könyv kötet rekord ",
             "#HM1-Hiba 43: az egységesített cím miatt kötelező a kapcsolatjelölő (740 hívójel 2. ism.)",
             "#HM1-Hiba 44: minden mezőbe kötelező a kapcsolatjelölő (740 hívójel)",
             "#HM3-Info 1B: Szerzőség: közös főcím nélküli szerzői gyűjtemény"}),
        bib({"#HM3-Info 0F: Dokjelleg: sorozat  rekord "}),
        authority,
    };
    // Groups are compared in record order; the full output is printed on failure.
    EXPECT_EQ(expected, MessageGroups(r.out)) << r.out;
}

// Whether two files hold the same bytes, read piece by piece.
bool SameFiles(const std::string &a, const std::string &b)
{
    // A file that cannot be opened makes the comparison false, not a failure of the test.
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The read counts differ as soon as one file runs out before the other, so files of
        // different length never compare equal.
        if (fa.gcount() != fb.gcount())
            return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
        // Only when both files reach their end together, with no bytes left to read, is the result
        // true.
        if (fa.gcount() == 0)
            return true;
    }
}

// More than 100 MB of records of every path through the check, faulty ones
// among them: the run ends normally, twice with the same output.
TEST(ReclistRun, LargeFileIsStable)
{
    // The first record carries many rule cases: an ISBN with $j, a language code string, 245 with
    // a second indicator of 3 and $h, a large $8 and a 60-character $w. The serial has a
    // two-character 008. The last record has a 245 with one indicator and empty subfields in 999
    // and 020.
    const std::string f008 = "240101s2024    hu" + std::string(18, ' ') + "hun 0";
    std::string block;
    block += IsoRecord()
                 .control("001", "B1")
                 .control("005", "20240101120000.0")
                 .control("008", f008)
                 .field("040", "  ", {{'a', "B1"}})
                 .field("020", "  ", {{'a', "963-11-6089-5"}, {'j', "kötött"}})
                 .field("041", "0 ", {{'a', "hunfrx"}})
                 .field("100", "10", {{'a', "Minta Név"}})
                 .field("245", "13", {{'a', "The cat"}, {'h', "térkép"}})
                 .field("650", " 7", {{'a', "Kémia"}})
                 .field("700", "10", {{'a', "Társ"}, {'8', "99999999999"}})
                 .field("740", "01", {{'a', "A"}})
                 .field("740", "01", {{'a', "B"}, {'8', "1"}})
                 .field("787", "0 ", {{'w', std::string(60, 'w')}, {'v', "1"}})
                 .bytes();
    block += IsoRecord("00000nas  2200000   4500").control("001", "S1").control("008", "24").field("245", "00", {{'a', "S"}}).bytes();
    block += IsoRecord("00000nz   2200000   4500").control("001", "A1").field("100", "10", {{'a', "Nev"}}).bytes();
    block += IsoRecord().raw("245", "1").raw("999", IsoSubfields({{'a', ""}})).raw("020", IsoSubfields({{'a', ""}})).bytes();
    TempDir dir;
    const std::string in = dir.file("big.iso");
    size_t records = 0;
    {
        std::ofstream f(in, std::ios::binary);
        const size_t perBlock = 4;
        // Blocks are written while the file is at most 100 MiB, so it ends just over that size.
        // Each block adds four records to the count checked at the end.
        while (static_cast<size_t>(f.tellp()) < 100u * 1024 * 1024 + 1) {
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
            records += perBlock;
        }
    }
    const std::string outA = dir.file("a.txt"), outB = dir.file("b.txt");
    // "--o" followed by a path sends the listing to that file rather than to standard output.
    const ProcessResult a = Reclist({in, "--o" + outA, "--stat", "--hstat"});
    const ProcessResult b = Reclist({in, "--o" + outB, "--stat", "--hstat"});
    for (const ProcessResult *r : {&a, &b}) {
        EXPECT_FALSE(HasSanitizerReport(*r)) << r->err;
        EXPECT_FALSE(r->timedOut);
        EXPECT_EQ(0, r->exitCode);
    }
    EXPECT_TRUE(SameFiles(outA, outB));
    std::ifstream f(outA, std::ios::binary);
    // The count line is looked for in the last 4096 bytes. It must report exactly the number of
    // records written.
    f.seekg(-4096, std::ios::end);
    std::string tail(4096, '\0');
    f.read(&tail[0], 4096);
    EXPECT_NE(std::string::npos, tail.find("  " + std::to_string(records) + " rekord beolvasva")) << tail;
}

}  // namespace

namespace {

// Only trailing newlines are removed; other whitespace stays.
std::string WithoutLineEnds(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// The message statistics table of a run's output ("--hstat"), without the
// line ends behind it.
std::string MessageTable(const std::string &out)
{
    // The table is found by its header line, matched as the raw bytes the program writes, after a
    // newline.
    const size_t start = out.find("\nHibasorsz\xE1m  El\xF5" "fordul\xE1s");
    if (start == std::string::npos)
        return "";
    // The table ends at the first blank line followed by two spaces, or at the end of the output
    // if there is none. An output without the header gives "", which the card runs without
    // "--hstat" must yield.
    const size_t end = out.find("\n\n  ", start + 1);
    return WithoutLineEnds(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

} // namespace

// Card output writes no messages, but with "--hstat" it counts them as the
// listing does; without it they are not kept at all, and the cards come out
// the same.
TEST(ReclistRun, CardOutputCountsTheMessagesOfTheListing)
{
    // Each 020 with n divisible by 3 gets a malformed ISBN. 245 alternates its first indicator,
    // and every fourth record adds an unknown 999. The 40 records thus raise a mix of messages for
    // the table to count.
    TempDir d;
    std::string file;
    for (int n = 0; n < 40; n++) {
        IsoRecord r;
        r.control("001", std::to_string(n + 1));
        r.field("020", "  ", {{'a', n % 3 ? "963 10 1234 5" : "963-X"}});
        r.field("245", n % 2 ? "10" : "00", {{'a', "C\xEDm " + std::to_string(n)}, {'c', "Szerz\xF5"}});
        r.field("100", "1 ", {{'a', "Kov\xE1" "cs \xC9va"}});
        if (n % 4 == 0)
            r.field("999", "  ", {{'a', "helyi"}});
        file += r.bytes();
    }
    const std::string in = d.write("in.iso", file);
    const ProcessResult listing = Reclist({in, "--hstat", "--c:iso2"});
    const std::string table = MessageTable(listing.out);
    // The reference table must contain at least one count line, or equal empty tables would prove
    // nothing.
    ASSERT_NE(table.find(": "), std::string::npos) << listing.out;
    for (const char *mode : {"--cimkes", "--html"}) {
        SCOPED_TRACE(mode);
        const ProcessResult counted = Reclist({in, mode, "--hstat", "--c:iso2"});
        EXPECT_EQ(counted.exitCode, 0);
        // With "--hstat", each card form must count exactly the messages the listing counts.
        EXPECT_EQ(MessageTable(counted.out), table);
        const ProcessResult plain = Reclist({in, mode, "--c:iso2"});
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(MessageTable(plain.out), "");
        // The cards themselves are the part in front of the table.
        EXPECT_EQ(WithoutLineEnds(counted.out.substr(0, counted.out.find("\nHibasorsz"))), WithoutLineEnds(plain.out));
        // The malformed ISBN is still printed on the card, so the record was output, not dropped
        // for its faults.
        EXPECT_NE(plain.out.find("963-X"), std::string::npos) << plain.out;
    }
}
