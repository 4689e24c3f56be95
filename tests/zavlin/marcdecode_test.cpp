#include "zavlin/marcdecode.h"

#include "support/iso2709.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The line text, or "<null>".
std::string Lines(const std::string &record)
{
    size_t len = 99;
    char *text = DecodeMarcLines(record.data(), record.size(), &len);
    if (!text) {
        EXPECT_EQ(len, 0u);
        return "<null>";
    }
    std::string r(text, len);
    EXPECT_EQ(r.size(), std::string(text).size());
    free(text);
    return r;
}

TEST(DecodeMarcLines, SoundRecordAndWhatIsRejected)
{
    const std::string sound =
        IsoRecord().control("001", "ID-1").field("245", "10", {{'a', "Cim"}, {'c', "Szerzo"}}).bytes();
    EXPECT_EQ(Lines(sound), sound.substr(0, 24) + "\n001 ID-1\n245 10 $a Cim $c Szerzo\n\n");
    // Only the record is decoded, not the bytes behind it.
    EXPECT_EQ(Lines(sound + "001 X\n"), Lines(sound));

    IsoRecord wide("00000nam  2400000   4500");
    wide.control("001", "ID-1").raw("245", "10\x1F" "a").field("260", "  ", {{'c', "1999"}});
    std::string fieldPastEnd = sound;
    fieldPastEnd.replace(24 + 3, 4, "0999");
    const std::string nulCode =
        IsoRecord().control("001", "ID-N").raw("245", std::string("10\x1F\0abc", 7)).bytes();
    struct Case {
        const char *name;
        std::string record;
    };
    const Case rejected[] = {
        {"identifier length 4", wide.bytes()},
        {"field past the end", fieldPastEnd},
        {"NUL in the line text", nulCode},
        {"cut short", sound.substr(0, sound.size() - 1)},
        {"not a record", "Plain text record, not ISO 2709.\n"},
    };
    for (const Case &c : rejected)
        EXPECT_EQ(Lines(c.record), "<null>") << c.name;
}

// A field of only its terminator as the last field: YAZ looks beyond it
// (a data field's indicators are the field and record terminators, and it
// reads on behind them; for a 00X field it looks for a subfield delimiter
// two and three bytes on), into the terminators behind the decoder's copy
// of the record, none of which reaches the text.
TEST(DecodeMarcLines, LastFieldOfOneByte)
{
    struct Case {
        const char *tag, *line;
    };
    const Case cases[] = {{"245", "245 \x1E\x1D\n"}, {"005", "005 \n"}};
    for (const Case &c : cases) {
        const std::string r = IsoRecord().control("001", "ID-1").raw(c.tag, "").bytes();
        EXPECT_EQ(Lines(r), r.substr(0, 24) + "\n001 ID-1\n" + c.line + "\n") << c.tag;
    }
}

}  // namespace
