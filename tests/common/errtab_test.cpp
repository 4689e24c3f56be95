// ExecErr message texts: the golden list of every text as ISO-8859-2 bytes,
// codes without text, the forms with the code, and the system error text.
#include "common/errtab.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "support/tempdir.h"

namespace {

// code -> text, read from the golden list (one "code<TAB>text" per line,
// ISO-8859-2 bytes).
std::map<unsigned, std::string> LoadGoldenList()
{
    std::map<unsigned, std::string> golden;
    std::string bytes = ReadFileBytes(ZX_TEST_DATA "/errtab/execerr_texts.txt");
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            golden[static_cast<unsigned>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
        pos = end + 1;
    }
    return golden;
}

TEST(ExecErrText, EveryCodeMatchesTheGoldenList)
{
    std::map<unsigned, std::string> golden = LoadGoldenList();
    ASSERT_EQ(golden.size(), 184u); // 0..161 and 200..221
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        auto it = golden.find(code);
        std::string number = std::to_string(code);
        if (it != golden.end()) {
            ASSERT_EQ(ExecErrText(static_cast<ExecErr>(code)), it->second) << code;
            ASSERT_EQ(ExecErrTextWithCode(static_cast<ExecErr>(code)),
                      it->second + " (" + number + ")") << code;
        } else {
            ASSERT_EQ(ExecErrText(static_cast<ExecErr>(code)), number) << code;
            ASSERT_EQ(ExecErrTextWithCode(static_cast<ExecErr>(code)), number) << code;
        }
    }
}

// A few texts written out byte by byte, so that a wrong source or execution
// character set shows up even if the golden list were made the same way.
TEST(ExecErrText, Latin2BytesOfSelectedTexts)
{
    struct Case {
        ExecErr code;
        const char *bytes;
    } cases[] = {
        {0, "Nincs hiba"},
        {83, "Nincs tal\xE1lat"},
        {216, "Egy\xE9" "b kliens hiba"},
        {87, "AL: max. m\xE9lys\xE9g "},
        {98, "Nyomtat\xF3 nem m\xBEk\xF6" "dik"},
        {99, "Soros vonal nem m\xBEk\xF6" "dik"},
        {90, "AL: f\xF5mez\xF5"},
        {144, "Nem megengedett m\xFBveleti jel"},
        {55, "FR: lukl\xE1nc"},
        {218, "M\xE1sik szerver indult, a program most kil\xE9p"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExecErrText(c.code), c.bytes) << c.code;
}

TEST(ExecErrText, WithCodeKeepsTrailingBlankAndSharedTexts)
{
    EXPECT_EQ(ExecErrTextWithCode(87), "AL: max. m\xE9lys\xE9g  (87)");
    EXPECT_EQ(ExecErrTextWithCode(50), "T\xF6r\xF6lt rekord (50)");
    for (ExecErr c : {53, 54, 56, 57})
        EXPECT_EQ(ExecErrText(c), ExecErrText(55)) << c;
    EXPECT_EQ(ExecErrTextWithCode(162), "162");
}

TEST(ExecErrRecordText, PresentAndAbsentRecord)
{
    ExecErrRecord r{12345, 83};
    EXPECT_EQ(ExecErrRecordText(&r), "Nincs tal\xE1lat (83)");
    r.code = 300;
    EXPECT_EQ(ExecErrRecordText(&r), "300");
    EXPECT_EQ(ExecErrRecordText(nullptr), "Invalid ExecErr");
}

TEST(SystemErrorText, GivesTheSystemMessage)
{
    EXPECT_EQ(SystemErrorText(ENOENT), std::string(strerror(ENOENT)));
    EXPECT_EQ(SystemErrorText(ENOMEM), std::string(strerror(ENOMEM)));
    // An unknown number still gives the system's text for it, not garbage.
    EXPECT_EQ(SystemErrorText(99999), std::string(strerror(99999)));
}

} // namespace
