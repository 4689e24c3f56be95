// Numbered messages: their stored form, the report level, the counts, and
// the bounds of the note buffer.
#include "reclist/hunproc_msg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { Use(kNoteBufferSize); }
    void TearDown() override
    {
        SetMessageCounts(nullptr, 0);
        NoteBuffer.text = nullptr;
        NoteBuffer.capacity = 0;
        std::free(buf_);
        ReportLevel = 10;
    }
    // A note buffer of exactly `capacity` bytes, so that the sanitizer sees
    // any write behind it.
    void Use(int capacity)
    {
        std::free(buf_);
        buf_ = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
        NoteBuffer.text = buf_;
        NoteBuffer.capacity = capacity;
        EmptyNoteBuffer();
        ReportLevel = 0;
        std::memset(counts_, 0, sizeof counts_);
    }
    std::string Text() const { return NoteBuffer.text; }

    char *buf_ = nullptr;
    int counts_[kMessageCountCells];
};

TEST_F(MessageTest, StoredForm)
{
    struct Case {
        int number;
        std::string expected;
    };
    // Each case stores one message into an empty buffer.
    const Case cases[] = {
        {1, "#HM1-Hiba 01: kötelező mező lenne (008 hívójel)"},
        {9, "#HM0-Info 09: rossz jel: 'x' (008 hívójel 7. pozíció)"},
        {176, "#HM1-Hiba B0: dupla almezőjel (245. hívójel)"},
        {180, "#HM2-Hiba B4: sikertelen a Hunmarc állomány olvasása"},
        {17, "#HM3-Info 11: Zandrixből származó rekord"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EmptyNoteBuffer();
        switch (c.number) {
        case 1: ReportMessage(1, 8); break;
        case 9: ReportMessage(9, 'x', 8, 7); break;
        case 176: ReportMessage(176, 245); break;
        default: ReportMessage(c.number); break;
        }
        EXPECT_EQ(Text(), c.expected);
    }
}

TEST_F(MessageTest, ArgumentsOfEveryKind)
{
    // %lu with an unsigned long, %.*s with a length, %3.3s, %u.
    ReportMessage(193, 70000UL);
    ReportMessage(81, 3, "hunXYZ", 41, 'a');
    ReportMessage(167, 25000u, "245abc");
    EXPECT_EQ(Text(), "#HM2-Hiba C1: túl nagy vagy túl kicsi rekord (70000 byte)\x05"
                      "#HM1-Hiba 51: ismeretlen nyelvkód: 'hun' (041 hívójel $a almező)\x05"
                      "#HM0-Info A7: nagy mező (25000 byte, 245 hívójel)");
}

TEST_F(MessageTest, SeparatorsBetweenMessages)
{
    ReportMessage(188);
    EXPECT_EQ(Text().find('\x05'), std::string::npos);
    ReportMessage(192);
    ReportMessage(192);
    std::string t = Text();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\x05'), 2);
    EXPECT_EQ(t, "#HM1-Hiba BC: soremelés az előző rekord végén\x05"
                 "#HM1-Hiba C0: soremelés a rekord végén\x05"
                 "#HM1-Hiba C0: soremelés a rekord végén");
}

TEST_F(MessageTest, RecordTextIsNeverAFormat)
{
    // Conversion signs inside record text are written as they stand.
    ReportMessage(101, "%s%n%x", 850, 1);
    EXPECT_EQ(Text(), "#HM0-Info 65: ismeretlen könyvtárkód: '%s%n%x' (850 hívójel 1. ism.)");
}

TEST_F(MessageTest, ControlByteForCharIsWrittenAsQuestionMark)
{
    const char bytes[] = {'\x00', '\x01', '\x1D', '\x1F'};
    for (char b : bytes) {
        EmptyNoteBuffer();
        ReportMessage(4, b, 245, 1);
        EXPECT_EQ(Text(), "#HM0-Info 04: ismeretlen 1. indikátor: '?' (245 hívójel 1. ism.)");
    }
    EmptyNoteBuffer();
    ReportMessage(4, ' ', 245, 1);
    EXPECT_EQ(Text(), "#HM0-Info 04: ismeretlen 1. indikátor: ' ' (245 hívójel 1. ism.)");
    EmptyNoteBuffer();
    ReportMessage(4, '\xE1', 245, 1); // a Latin-2 letter passes
    EXPECT_EQ(Text(), "#HM0-Info 04: ismeretlen 1. indikátor: '\xE1' (245 hívójel 1. ism.)");
}

TEST_F(MessageTest, NumbersWithoutRowStoreAndCountNothing)
{
    SetMessageCounts(counts_, 200);
    ReportMessage(98);
    ReportMessage(0);
    ReportMessage(250);
    EXPECT_EQ(Text(), "");
    for (int c : counts_)
        EXPECT_EQ(c, 0);
}

TEST_F(MessageTest, ReportLevelFiltersStoreAndCount)
{
    struct Case {
        int level;
        std::string stored; // numbers of 3 (level 0), 1 (level 1), 180 (level 2), 10 (level 3)
    };
    const Case cases[] = {{0, "03 01 B4 0A "}, {1, "01 B4 0A "}, {2, "B4 0A "}, {3, "0A "}, {4, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        Use(kNoteBufferSize);
        SetMessageCounts(counts_, 200);
        ReportLevel = c.level;
        ReportMessage(3, 100);
        ReportMessage(1, 8);
        ReportMessage(180);
        ReportMessage(10, 0, 0, 0, 0);
        std::string got;
        std::string t = Text();
        for (size_t p = 0; p < t.size();) {
            got += t.substr(p + 10, 2) + " ";
            size_t s = t.find('\x05', p);
            p = s == std::string::npos ? t.size() : s + 1;
        }
        EXPECT_EQ(got, c.stored);
        int stored = static_cast<int>(c.stored.size() / 3);
        EXPECT_EQ(counts_[3] + counts_[1] + counts_[180] + counts_[10], stored);
    }
}

TEST_F(MessageTest, CountsOnlyWhileAnArrayIsSet)
{
    ReportMessage(194, 40000UL);
    EXPECT_EQ(counts_[194], 0);
    SetMessageCounts(counts_, 200);
    ReportMessage(194, 40000UL);
    ReportMessage(194, 40000UL);
    EXPECT_EQ(counts_[194], 2);
    // Numbers at or above the limit set the cell at the limit.
    SetMessageCounts(counts_, 100);
    ReportMessage(194, 40000UL);
    EXPECT_EQ(counts_[194], 2);
    EXPECT_EQ(counts_[100], 1);
}

TEST_F(MessageTest, FullBufferNoticeOnceThenNothing)
{
    // 19861 bytes held: the next message gives the notice, then nothing.
    std::memset(NoteBuffer.text, 'x', 19861);
    NoteBuffer.text[19861] = 0;
    SetMessageCounts(counts_, 200);
    ReportMessage(188);
    std::string t = Text();
    EXPECT_EQ(t.substr(19861), "\x05" "Betelt a megjegyzés puffer!");
    ReportMessage(188);
    EXPECT_EQ(Text(), t);
    EXPECT_EQ(counts_[188], 0);
    EXPECT_EQ(NoteBuffer.full, 1);
    // Emptying the buffer clears the flag: the next record can get its notice.
    EmptyNoteBuffer();
    EXPECT_EQ(NoteBuffer.full, 0);
    ReportMessage(188);
    EXPECT_EQ(Text(), "#HM1-Hiba BC: soremelés az előző rekord végén");
}

TEST_F(MessageTest, JustBelowTheLimitStillStores)
{
    std::memset(NoteBuffer.text, 'x', 19860);
    NoteBuffer.text[19860] = 0;
    ReportMessage(188);
    EXPECT_EQ(Text().substr(19860), "\x05#HM1-Hiba BC: soremelés az előző rekord végén");
}

TEST_F(MessageTest, LongRecordTextIsCutAtTheCapacity)
{
    // Record text longer than the whole buffer: the message is cut, and
    // nothing is written behind the buffer (the sanitizer would see it).
    const int sizes[] = {kNoteBufferSize, 200, 141};
    std::string longText(30000, 'y');
    for (int size : sizes) {
        SCOPED_TRACE(size);
        Use(size);
        ReportMessage(101, longText.c_str(), 850, 1);
        EXPECT_EQ(Text().size(), static_cast<size_t>(size - 1));
        EXPECT_EQ(Text().substr(0, 14), "#HM0-Info 65: ");
        // Once more near the limit: the notice is cut as well.
        ReportMessage(101, longText.c_str(), 850, 1);
        EXPECT_EQ(Text().size(), static_cast<size_t>(size - 1));
    }
}

TEST_F(MessageTest, NothingWithoutBuffer)
{
    NoteBuffer.text = nullptr;
    NoteBuffer.capacity = 0;
    SetMessageCounts(counts_, 200);
    ReportMessage(188);
    EXPECT_EQ(counts_[188], 0);
    NoteBuffer.text = buf_;
    NoteBuffer.capacity = kNoteBufferSize;
}

TEST(MessageTable, NumbersUniqueAndLevelsValid)
{
    std::set<int> seen;
    for (int i = 0; i < MessageTableSize; i++) {
        const MessageDef &m = MessageTable[i];
        EXPECT_TRUE(seen.insert(m.number).second) << m.number;
        EXPECT_GE(m.level, 0);
        EXPECT_LE(m.level, 3);
        EXPECT_GE(m.number, 1);
        EXPECT_LE(m.number, 197);
    }
    EXPECT_EQ(MessageTableSize, 108);
    EXPECT_EQ(FindMessageDef(98), nullptr);
    ASSERT_NE(FindMessageDef(161), nullptr);
    ASSERT_NE(FindMessageDef(182), nullptr);
    EXPECT_STREQ(FindMessageDef(161)->format, FindMessageDef(182)->format);
    EXPECT_NE(FindMessageDef(161)->level, FindMessageDef(182)->level);
}

} // namespace

namespace {

// The numbers in stored messages read as the C library writes them, for
// the widths, zero padding and lengths that the table's formats use.
TEST_F(MessageTest, NumbersAreWrittenAsTheLibraryWritesThem)
{
    const int ints[] = {0, 5, -5, 12, -12, 999, 1000, -1000, 12345, 2147483647, -2147483647 - 1};
    for (int v : ints) {
        EmptyNoteBuffer();
        ReportMessage(115, v, v / -3, v); // "a mező hossza %d helyett %d (%03d hívójel)"
        char expected[200];
        std::snprintf(expected, sizeof expected, "#HM0-Info 73: a mez\xF5 hossza %d helyett %d (%03d h\xEDv\xF3jel)", v,
                      v / -3, v);
        EXPECT_EQ(Text(), expected) << v;
    }
    const unsigned long longs[] = {0ul, 24ul, 57345ul, 4294967295ul, 18446744073709551615ul};
    for (unsigned long v : longs) {
        EmptyNoteBuffer();
        ReportMessage(193, v); // "túl nagy vagy túl kicsi rekord (%lu byte)"
        char expected[200];
        std::snprintf(expected, sizeof expected, "#HM2-Hiba C1: t\xFAl nagy vagy t\xFAl kicsi rekord (%lu byte)", v);
        EXPECT_EQ(Text(), expected) << v;
    }
    const unsigned us[] = {0u, 20481u, 4294967295u};
    for (unsigned v : us) {
        EmptyNoteBuffer();
        ReportMessage(183, 245, v); // "nagy mező (%03d. hívójel, %u hossz)"
        char expected[200];
        std::snprintf(expected, sizeof expected, "#HM1-Hiba B7: nagy mez\xF5 (245. h\xEDv\xF3jel, %u hossz)", v);
        EXPECT_EQ(Text(), expected) << v;
    }
}

// The note buffer's length is taken anew when the text was changed by
// other hands than the message writer.
TEST_F(MessageTest, TextChangedBetweenMessagesIsMeasuredAgain)
{
    ReportMessage(196);
    ReportMessage(196);
    const std::string two = Text();
    NoteBuffer.text[0] = 0; // emptied directly
    ReportMessage(196);
    EXPECT_EQ(Text(), "#HM0-Info C4: rossz t\xE9telhosszak");
    std::strcpy(NoteBuffer.text, "x");
    ReportMessage(196);
    EXPECT_EQ(Text(), "x\x05#HM0-Info C4: rossz t\xE9telhosszak");
    EXPECT_EQ(two, "#HM0-Info C4: rossz t\xE9telhosszak\x05#HM0-Info C4: rossz t\xE9telhosszak");
}

} // namespace
