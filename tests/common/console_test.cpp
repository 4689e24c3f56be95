/*
 * Tests ConsoleFprintf and its stdout relatives, which format ISO-8859-2 text, convert it to
 * OutputCodeSet and write it: the bytes for each code set, the cut at 8191 bytes, work-buffer use
 * and failures through the replaceable ConsoleAllocate, and detection on a first call. Captured
 * runs one write into a temporary stream and reads the bytes back; CapturedStdout does the same
 * with descriptor 1 pointed at a temporary file. The fixture marks the terminal as detected so
 * each test's OutputCodeSet is used as set, and restores the code set, the flag and the allocator
 * afterwards.
 */
#include "common/console.h"

#include "common/codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Runs one write into a temporary stream and returns the bytes written.
template <typename Fn>
std::string Captured(Fn write, int *result = nullptr)
{
    // The stream is read back only after the flush and rewind below.
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    int r = write(f);
    if (result)
        *result = r;
    fflush(f);
    rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// Standard output captured around one write.
template <typename Fn>
std::string CapturedStdout(Fn write, int *result)
{
    fflush(stdout);
    // stdout is flushed first so earlier buffered output does not land in the capture; the dup
    // keeps the real descriptor for dup2 to put back.
    int saved = dup(1);
    FILE *f = tmpfile();
    dup2(fileno(f), 1);
    *result = write();
    // Flushed before restoring, so the write's bytes reach the temporary file and not the
    // terminal.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedOut_ = OutputCodeSet;
        savedDetected_ = TerminalDetected;
        // With the flag set, ConsoleFprintf does not detect the terminal and overwrite
        // OutputCodeSet.
        TerminalDetected = 1;
    }
    void TearDown() override
    {
        OutputCodeSet = savedOut_;
        TerminalDetected = savedDetected_;
        ConsoleAllocate = malloc;
    }
    int savedOut_ = 2, savedDetected_ = 0;
};

TEST_F(ConsoleTest, BytesForEveryOutputCodeSet)
{
    // "Konvertálás ő: %d Ł" in ISO-8859-2; Ł (0xA3) has no row in the table.
    struct Case { int codeSet; std::string want; int result; };
    // The return value counts characters of the formatted text, not output bytes: 19 with the last
    // letter, 18 where it is left out, even for the longer UTF-8 output.
    const Case cases[] = {
        {1, "Konvert\xA0l\xA0s \x93: 42 ", 18},
        {2, "Konvert\xE1l\xE1s \xF5: 42 \xA3", 19},
        {3, "Konvert\xA0l\xA0s \x8B: 42 ", 18},
        {4, "Konvert\xC3\xA1l\xC3\xA1s \xC5\x91: 42 ", 18},
        {5, "Konvertalas o: 42 ", 18}, // ANSEL output: the ASCII fold
    };
    for (const Case &c : cases) {
        OutputCodeSet = c.codeSet;
        int r = -1;
        // Like codeset_test, the format literal depends on the source being compiled as
        // ISO-8859-2.
        std::string out = Captured([](FILE *f) { return ConsoleFprintf(f, "Konvertálás ő: %d Ł", 42); }, &r);
        EXPECT_EQ(out, c.want) << "code set " << c.codeSet;
        EXPECT_EQ(r, c.result) << "code set " << c.codeSet;
    }
}

// The unformatted conversion writes what the formatted writer writes, for
// every byte but 0 and in every output code set, whether the text is a long
// ASCII run, a run of other bytes or both mixed; in ISO-8859-2 it is the
// text itself.
TEST_F(ConsoleTest, ConvertTextWritesWhatThePrinterWrites)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    // Every byte but 0, the same between ASCII runs of 37 and 19 bytes, and a short mixed text.
    const std::string texts[] = {all, std::string(37, 'a') + all + std::string(19, 'z'), "Gy\xF5r \xE9s P\xE9" "cs"};
    for (int codeSet = 1; codeSet <= 5; ++codeSet) {
        OutputCodeSet = codeSet;
        for (const std::string &text : texts) {
            std::string want = Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", text.c_str()); });
            // Twice the length is room enough here, since at most two output bytes stand for one
            // input byte; the result is the byte count, used to trim.
            std::string out(2 * text.size(), '\0');
            out.resize(ConsoleConvertText(text.data(), text.size(), &out[0]));
            EXPECT_EQ(out, want) << "code set " << codeSet << ", " << text.size() << " bytes";
            if (codeSet == 2) {
                EXPECT_EQ(out, text);
            }
        }
    }
}

TEST_F(ConsoleTest, NoConversionWritesNothingAndReturnsTheLength)
{
    // Code sets 0, 6 and 7 have no conversion: nothing is written, yet the formatted length 4 is
    // returned.
    for (int cs : {0, 6, 7}) {
        OutputCodeSet = cs;
        int r = -1;
        EXPECT_EQ(Captured([](FILE *f) { return ConsoleFprintf(f, "abc\xE1"); }, &r), "") << cs;
        EXPECT_EQ(r, 4) << cs;
    }
}

TEST_F(ConsoleTest, EmptyTextWritesNothing)
{
    OutputCodeSet = 4;
    int r = -1;
    EXPECT_EQ(Captured([](FILE *f) { return ConsoleFprintf(f, "%s", ""); }, &r), "");
    EXPECT_EQ(r, 0);
}

// A text passed as a %s argument is copied as it is; its % sequences are not read as format again.
TEST_F(ConsoleTest, RecordTextAsArgumentIsNotInterpreted)
{
    OutputCodeSet = 2;
    std::string text = "100%d %s %n";
    EXPECT_EQ(Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", text.c_str()); }), text);
}

// Formatted text beyond 8191 bytes is cut to 8191, and the return value is the cut length.
TEST_F(ConsoleTest, LongTextIsCutAfter8191Bytes)
{
    OutputCodeSet = 2;
    std::string ascii(10000, 'x');
    int r = -1;
    std::string out = Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", ascii.c_str()); }, &r);
    EXPECT_EQ(out, std::string(8191, 'x'));
    EXPECT_EQ(r, 8191);

    // UTF-8 output of a long accented text needs a second block.
    OutputCodeSet = 4;
    // 8191 accented bytes become 16382 UTF-8 bytes, more than the work buffer takes.
    std::string accented(10000, '\xE1');
    out = Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", accented.c_str()); }, &r);
    std::string want;
    for (int i = 0; i < 8191; ++i)
        want += "\xC3\xA1";
    EXPECT_EQ(out, want);
    EXPECT_EQ(r, 8191);

}

int g_counted = 0;
// Counts calls so a test can see whether a second block was asked for.
void *CountingAllocate(size_t n)
{
    ++g_counted;
    return malloc(n);
}

TEST_F(ConsoleTest, ConvertedTextSharesTheWorkBufferWhileItFits)
{
    // UTF-8 needs up to 2n+1 bytes behind the n formatted ones in 8194.
    OutputCodeSet = 4;
    ConsoleAllocate = CountingAllocate;
    struct Case { size_t len; int allocations; };
    // 2730 bytes is the longest text of two-byte letters that still fits beside its output in the
    // work buffer; 2731 needs a second block.
    for (Case c : {Case{2730, 1}, Case{2731, 2}}) {
        g_counted = 0;
        std::string text(c.len, '\xE9');
        int r = -1;
        std::string out = Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", text.c_str()); }, &r);
        EXPECT_EQ(out.size(), 2 * c.len);
        EXPECT_EQ(out.substr(0, 2), "\xC3\xA9");
        EXPECT_EQ(r, (int)c.len);
        EXPECT_EQ(g_counted, c.allocations) << c.len;
    }
}

// Refuses every block, so not even the work buffer is had.
void *FailingAllocate(size_t)
{
    return nullptr;
}

int g_allocations = 0;
void *SecondAllocationFails(size_t n)
{
    return ++g_allocations == 1 ? malloc(n) : nullptr;
}

TEST_F(ConsoleTest, OutOfMemory)
{
    OutputCodeSet = 4;
    ConsoleAllocate = FailingAllocate;
    int r = -1;
    // With no work buffer, "!NOMEM!" is written instead of the text, and its 7 characters are
    // returned.
    EXPECT_EQ(Captured([](FILE *f) { return ConsoleFprintf(f, "Hiba %d", 1); }, &r), "!NOMEM!");
    EXPECT_EQ(r, 7);

    // No block for a converted text too long for the work buffer: nothing.
    g_allocations = 0;
    ConsoleAllocate = SecondAllocationFails;
    std::string accented(6000, '\xE1');
    // 6000 accented bytes need 12000 UTF-8 bytes; with the second block refused nothing is
    // written, yet 6000 is returned.
    EXPECT_EQ(Captured([&](FILE *f) { return ConsoleFprintf(f, "%s", accented.c_str()); }, &r), "");
    EXPECT_EQ(r, 6000);
    EXPECT_EQ(g_allocations, 2);
}

// A first call with the flag cleared detects from LC_CTYPE (override cleared) and switches
// OutputCodeSet from 2 to 4 before converting.
TEST_F(ConsoleTest, FirstCallDetectsTheTerminal)
{
    const char *savedCtype = getenv("LC_CTYPE");
    std::string keep = savedCtype ? savedCtype : "";
    setenv("LC_CTYPE", "hu_HU.UTF-8", 1);
    int savedOverride = CodeSetOverride;
    CodeSetOverride = 0;
    OutputCodeSet = 2;
    TerminalDetected = 0;
    std::string out = Captured([](FILE *f) { return ConsoleFprintf(f, "\xE1"); });
    EXPECT_EQ(out, "\xC3\xA1");
    EXPECT_EQ(TerminalDetected, 1);
    EXPECT_EQ(OutputCodeSet, 4);
    CodeSetOverride = savedOverride;
    if (savedCtype)
        setenv("LC_CTYPE", keep.c_str(), 1);
    else
        unsetenv("LC_CTYPE");
}

TEST_F(ConsoleTest, StandardOutputEntryPoints)
{
    OutputCodeSet = 4;
    int r = -1;
    // ConsolePrintf writes to stdout and counts characters: "F", one letter and a newline give 3.
    EXPECT_EQ(CapturedStdout([] { return ConsolePrintf("F%s\n", "\xE9"); }, &r), "F\xC3\xA9\n");
    EXPECT_EQ(r, 3);
    EXPECT_EQ(CapturedStdout([] { return ConsolePrintfDefault("%u%%\r", 7u); }, &r), "7%\r");
    EXPECT_EQ(r, 3);
    // A null stream means standard output.
    EXPECT_EQ(CapturedStdout([] { return ConsoleFprintf(nullptr, "\xF6"); }, &r), "\xC3\xB6");
    EXPECT_EQ(r, 1);
}

} // namespace
