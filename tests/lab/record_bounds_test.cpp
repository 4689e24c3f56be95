// Reads stay within the bytes of the image that validation accepted:
// occurrences without bytes, fixed values cut by D, sub-records that are
// not sound records, through the accessors, the display formats and the
// rule texts.  Images made here lie in blocks of exactly their size, so
// that under the sanitizer build a read past them reports.
#include "lab/dispfmt.h"
#include "lab/ruletext.h"

#include "common/lebytes.h"
#include "lab_fixture.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using RecordBounds = LabTest;

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Field 18 (a list of texts, 0xC100) of type 40 in three shapes that
// validate: an occurrence between two equal offsets, a last occurrence
// starting at D, a last occurrence starting where the next field starts.
// Internal codes 0x54 and 0x56 are two letters.
TEST_F(RecordBounds, OccurrencesWithoutBytesHaveNoValue)
{
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::optional<std::string>> values; // nullopt: no value
        std::vector<unsigned> lengths;
    };
    const Case cases[] = {
        {"equal offsets", B({0, 1, 0, 0x12, 3, 2, 0, 2, 0, 0x54, 0, 0x56, 0}),
         {std::string("\x54"), std::nullopt, std::string("\x56")}, {2, 0, 2}},
        {"last one at D", B({0, 1, 0, 0x12, 2, 2, 0, 0x54, 0}), {std::string("\x54"), std::nullopt}, {2, 0}},
        {"last one at the next field", B({0, 2, 0, 12, 0, 0x12, 0x1D, 2, 2, 0, 0x54, 0, 0x56, 0}),
         {std::string("\x54"), std::nullopt}, {2, 0}},
    };
    for (const Case &c : cases) {
        OwnedRec r(ImageOf(40, c.body));
        ASSERT_EQ(ValidateLabRecord(r.get()), 0) << c.what << " (sub-code " << LabValidationCode << ")";
        ASSERT_EQ(OccurrenceCount(r.get(), 18), c.values.size()) << c.what;
        for (unsigned k = 0; k < c.values.size(); ++k) {
            const unsigned char *v = FieldValuePtr(r.get(), 18, k);
            unsigned len = 99;
            EXPECT_NE(OccurrenceData(r.get(), 18, k, &len), nullptr) << c.what << " " << k;
            EXPECT_EQ(len, c.lengths[k]) << c.what << " " << k;
            if (!c.values[k]) {
                EXPECT_EQ(v, nullptr) << c.what << " " << k;
                continue;
            }
            ASSERT_NE(v, nullptr) << c.what << " " << k;
            char text[16];
            ValueText(v, 0x4100, nullptr, text, sizeof text);
            EXPECT_EQ(std::string(text), *c.values[k]) << c.what << " " << k;
        }
    }
}

// A fixed value whose bytes pass D (an image that validation refuses) has
// no value, rather than one read past the data.
TEST_F(RecordBounds, FixedValuesCutByTheDataLength)
{
    struct Case {
        const char *what;
        std::string body;
        int field;
    };
    const Case cases[] = {
        {"u16 in one byte", B({0, 1, 1, 0x14, 7}), 0x14},
        {"u32 in three bytes", B({0, 1, 1, 0x10, 1, 2, 3}), 0x10},
        {"link in three bytes", B({0, 1, 1, 0x11, 1, 2, 3}), 0x11},
    };
    for (const Case &c : cases) {
        OwnedRec r(ImageOf(40, c.body));
        EXPECT_EQ(ValidateLabRecord(r.get()), 113) << c.what;
        EXPECT_EQ(FieldValuePtr(r.get(), c.field, 0), nullptr) << c.what;
    }
    OwnedRec whole(ImageOf(40, B({0, 1, 1, 0x14, 7, 0})));
    const unsigned char *v = FieldValuePtr(whole.get(), 0x14, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(LoadLe16(v), 7u);
}

// Sub-record field 24 (0xD029) of a parent that validates, holding one
// occurrence: only a sound record of type 41 (16 u16, 17 text) is
// extracted; any other fails as a missing occurrence does, with the
// sub-code of its validation.
TEST_F(RecordBounds, OnlySoundSubRecordsAreExtracted)
{
    struct Case {
        const char *what;
        std::string sub;
        int code; // 0: extracted
    };
    std::string many = B({0, 202, 202}) + std::string(202, '\x10') + B({1, 2});
    const Case cases[] = {
        {"sound", B({0, 1, 0, 0x11, 0x54, 0}), 0},
        {"text without NUL", B({0, 1, 0, 0x11, 0x54}), 10},
        {"N < F", B({0, 1, 2, 0x10, 7, 0}), 2},
        {"fixed field past D", B({0, 1, 1, 0x10, 7}), 3},
        {"202 fixed fields in 2 bytes", many, 3},
        {"field outside its descriptor", B({0, 1, 0, 0x20, 0x54, 0}), 4},
        {"shorter than its header", B({0, 1}), 3},
        {"no bytes", "", 3},
    };
    for (const Case &c : cases) {
        OwnedRec parent(ImageOf(40, B({0, 1, 0, 0x18, 1}) + c.sub));
        ASSERT_EQ(ValidateLabRecord(parent.get()), 0) << c.what;
        OwnedRec sub;
        LabValidationCode = 0;
        int r = ExtractSubRecord(parent.get(), 24, 0, sub.get());
        if (c.code == 0) {
            EXPECT_EQ(r, 1) << c.what;
            ASSERT_NE(sub->image, nullptr) << c.what;
            EXPECT_EQ(BodyOf(sub.rec), c.sub) << c.what;
        } else {
            EXPECT_EQ(r, 0) << c.what;
            EXPECT_EQ(sub->image, nullptr) << c.what;
            EXPECT_EQ(LabValidationCode, static_cast<uint32_t>(c.code)) << c.what;
        }
    }
}

// A parent of type 40 whose main field 16 holds sub-records of type 41,
// whose main field 16 is a link: the sub-record with N = F = 202 (the data
// at 205) and D = 207 puts the link's six bytes past its data, and its
// block ends 1 byte before the link's end.  The main-field text shows the
// sub-record as unreadable.
TEST(RecordBoundsLink, SubRecordWithALinkPastItsData)
{
    DescBuilder b;
    b.RecordTypes(40, {"Konyv", "Resz"}, {1, 1}, {1, 2});
    RecTypeSpec parent;
    parent.firstField = 16;
    parent.mainFields[0] = 16;
    parent.types = {0xD029};
    RecTypeSpec sub;
    sub.firstField = 16;
    sub.mainFields[0] = 16;
    sub.types = {0x0A06};
    RecTypeSpec common;
    common.firstField = 1;
    common.types = {0x0402};
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = parent;
    descs[1] = sub;
    descs[46] = common;
    b.RecTypeDescs(1, descs);
    auto built = b.Build();
    CurrentDescScope scope(*built);

    std::string body = B({0, 202, 202}) + std::string(202, '\x10') + B({1, 2});
    ASSERT_EQ(body.size(), 207u);
    OwnedRec r(ImageOf(40, B({0, 1, 0, 0x10, 1}) + body));
    ASSERT_EQ(ValidateLabRecord(r.get()), 0);
    OwnedRec extracted;
    EXPECT_EQ(ExtractSubRecord(r.get(), 16, 0, extracted.get()), 0);
    EXPECT_EQ(extracted->image, nullptr);
    char *text = nullptr;
    EXPECT_EQ(AliasEval(r.get(), &text, 510), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, FixedText(kUnreadableText));
    free(text);
    EXPECT_EQ(FormatDepth, 0);
}

class LoadedBounds : public TextTest {};

// Lists of texts with occurrences without bytes, stored and loaded: a field
// item over every occurrence and a derived text of every occurrence show
// such an occurrence as an empty text.
TEST_F(LoadedBounds, OccurrencesWithoutBytesReadAsEmptyTexts)
{
    struct Case {
        const char *what;
        std::vector<std::string> occurrences; // as stored, NULs included
        std::string shown;                   // Latin-2
        std::vector<std::string> derived;
    };
    const std::string a = In("a") + std::string(1, '\0'), b = In("b") + std::string(1, '\0');
    const Case cases[] = {
        {"equal offsets", {a, "", b}, "a,,b", {"a", "", "b"}},
        {"last one at D", {a, ""}, "a,", {"a", ""}},
        {"two at D", {a, "", ""}, "a,,", {"a", "", ""}},
    };
    Redescribe([](DescBuilder &d) {
        FieldItemSpec s;
        s.field = 18;
        s.width = 40;
        s.flags = 0x0010;
        s.maxOccurrences = 5;
        s.separator = In(",");
        d.DisplayFormats({d.DisplayFormat(-1, 60, 5, {d.FieldItem(s)})});
    });
    for (const Case &c : cases) {
        RecMaker book(kBookType);
        book.List(18, c.occurrences);
        RecordId id = Store(book);
        OwnedRec loaded;
        ASSERT_EQ(LoadLabRecord(loaded.get(), &id), 0) << c.what;
        char *text = nullptr;
        EXPECT_EQ(AliasEval(loaded.get(), &text, 0), 0) << c.what;
        ASSERT_NE(text, nullptr) << c.what;
        EXPECT_EQ(Out(text), c.shown) << c.what;
        free(text);

        RecMaker rule(kDerivedRuleType);
        rule.U16(36, 47).U16(46, 18).Byte(35, 1);
        std::vector<char *> list(8, nullptr);
        int n = DerivedTexts(loaded.get(), rule.get(), list.data(), 8);
        std::vector<std::string> derived;
        for (int i = 0; i < n; ++i) {
            derived.push_back(Out(list[i]));
            free(list[i]);
        }
        EXPECT_EQ(derived, c.derived) << c.what;
    }
}

// Rule fields read as texts whose bytes hold no NUL, each the last field
// of its rule so that its bytes end at D: a derived-text rule (type 43,
// whose fields 40 to 43 are bytes) read as a joined-text rule, and a book
// (field 27 a one-byte code) as the filter rule.  Such a field is no text:
// nothing is read past the rule's data.
TEST_F(LoadedBounds, RuleFieldsWithoutNulAreNoTexts)
{
    OwnedRec source(ImageOf(kBookType, B({0, 0, 0})));
    struct Case {
        const char *what;
        std::string rule;
        int result;
        std::string joined; // Latin-2
    };
    const Case cases[] = {
        {"prefix 43 a byte", B({0, 2, 2, 46, 43, 0, 0, 0x41}), 1, "40"},
        {"default 40 a byte", B({0, 1, 1, 40, 0x41}), 0, ""},
        {"separator 41 and suffix 42 bytes", B({0, 3, 3, 46, 41, 42, 0, 0, 0x41, 0x42}), 1, "40"},
    };
    for (const Case &c : cases) {
        OwnedRec rule(ImageOf(kDerivedRuleType, c.rule));
        ASSERT_EQ(ValidateLabRecord(rule.get()), 0) << c.what;
        char out[64];
        EXPECT_EQ(JoinedText(source.get(), rule.get(), out, 60), c.result) << c.what;
        EXPECT_EQ(Out(out), c.joined) << c.what;
    }
    OwnedRec filter(ImageOf(kBookType, B({0, 1, 1, 27, 0x41})));
    ASSERT_EQ(ValidateLabRecord(filter.get()), 0);
    char area[16];
    strcpy(area, In("ab").c_str());
    ApplyCharFilters(area, sizeof area, filter.get());
    EXPECT_EQ(Out(area), "ab");
}

class RandomBounds : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Format 0: every occurrence of the text list 18; format 1: every
        // sub-record of field 24 by its main-field text.
        Redescribe([](DescBuilder &d) {
            FieldItemSpec list;
            list.field = 18;
            list.width = 200;
            list.flags = 0x4000; // neither blank fill nor alignment
            list.maxOccurrences = 8;
            list.separator = In(",");
            FieldItemSpec subs = list;
            subs.field = 24;
            subs.format = 510;
            d.DisplayFormats({d.DisplayFormat(-1, 250, 5, {d.FieldItem(list)}),
                              d.DisplayFormat(-1, 250, 5, {d.FieldItem(subs)})});
        });
    }
};

std::string Join(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : std::string()) + parts[i];
    return out;
}

// A repeatable variable field: count, the offsets of occurrences 1 to
// n-1, the occurrences.
std::string ListField(const std::vector<std::string> &occurrences)
{
    return std::string(1, static_cast<char>(occurrences.size())) + OccurrenceList(occurrences);
}

// Body of type 40 with field 18 or 24 holding list, alone (its last
// occurrence ends at D) or followed by the text field 29.
std::string BookBody(int field, const std::string &list, bool followed)
{
    if (!followed)
        return B({0, 1, 0, field}) + list;
    return B({0, 2, 0}) + Le16(static_cast<uint16_t>(7 + list.size())) + B({field, 0x1D}) + list + B({0x56, 0});
}

// Random lists of texts whose occurrences may have no bytes, one NUL or
// two texts, and random lists of sound and unsound sub-records, each image
// in a block of exactly its size: the display formats show every
// occurrence as the model says (an occurrence without bytes as an empty
// text, an unsound sub-record as unreadable), and so do the list's text
// and the derived texts.
TEST_F(RandomBounds, RandomListsThroughFormatsAndRules)
{
    std::mt19937 rng(4160);
    const std::string letters = In("abc");
    auto word = [&]() {
        std::string w;
        for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i)
            w += letters[rng() % letters.size()];
        return w;
    };
    const std::string nul(1, '\0');
    RecMaker rule(kDerivedRuleType);
    rule.U16(36, 47).U16(46, 18).Byte(35, 1);
    int sound = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> occurrences, shown;
        for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i) {
            switch (rng() % 4) {
            case 0:
                occurrences.push_back("");
                shown.push_back("");
                break;
            case 1:
                occurrences.push_back(nul);
                shown.push_back("");
                break;
            case 2: {
                std::string w = word();
                occurrences.push_back(w + nul);
                shown.push_back(w);
                break;
            }
            default: {
                std::string w = word();
                occurrences.push_back(w + nul + word() + nul);
                shown.push_back(w);
                break;
            }
            }
        }
        OwnedRec r(ImageOf(kBookType, BookBody(18, ListField(occurrences), rng() % 2 == 0)));
        // A list of texts is sound exactly when its first occurrence has
        // bytes.
        bool valid = ValidateLabRecord(r.get()) == 0;
        ASSERT_EQ(valid, !occurrences[0].empty()) << "round " << round;
        if (!valid)
            continue;
        ++sound;
        char *text = nullptr;
        ASSERT_EQ(AliasEval(r.get(), &text, 0), 0) << "round " << round;
        EXPECT_EQ(std::string(text), Join(shown, In(","))) << "round " << round;
        free(text);
        unsigned len = 0;
        const unsigned char *field = FieldData(r.get(), 18);
        unsigned last = OccurrenceCount(r.get(), 18) - 1;
        ASSERT_NE(OccurrenceData(r.get(), 18, last, &len), nullptr);
        const unsigned char *end = ImageBody(r->image) + OccurrenceOffset(r.get(), 18, last) + len;
        char list[256];
        ValueTextWithin(field, static_cast<size_t>(end - field), 0xC100, nullptr, list, sizeof list);
        EXPECT_EQ(std::string(list), Join(shown, "\x0E")) << "round " << round;
        std::vector<char *> derived(8, nullptr);
        int n = DerivedTexts(r.get(), rule.get(), derived.data(), 8);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) {
            got.push_back(derived[i]);
            free(derived[i]);
        }
        EXPECT_EQ(got, shown) << "round " << round;
    }
    EXPECT_GT(sound, 1000);

    // Sub-records of type 41 (main field 17, a text): sound ones, every cut
    // of one, none at all, and 202 fixed fields in 2 bytes.
    const std::string unreadable = FixedText(kUnreadableText);
    std::string many = B({0, 202, 202}) + std::string(202, '\x10') + B({1, 2});
    for (int round = 0; round < 1000; ++round) {
        std::vector<std::string> subs, shown;
        for (unsigned i = 0, n = 1 + rng() % 4; i < n; ++i) {
            std::string w = word();
            std::string whole = B({0, 1, 0, 0x11}) + w + nul;
            switch (rng() % 4) {
            case 0:
            case 1:
                subs.push_back(whole);
                shown.push_back(w);
                break;
            case 2:
                subs.push_back(whole.substr(0, rng() % whole.size()));
                shown.push_back(unreadable);
                break;
            default:
                subs.push_back(rng() % 2 ? many : std::string());
                shown.push_back(unreadable);
                break;
            }
        }
        OwnedRec r(ImageOf(kBookType, BookBody(24, ListField(subs), rng() % 2 == 0)));
        ASSERT_EQ(ValidateLabRecord(r.get()), 0) << "round " << round;
        char *text = nullptr;
        ASSERT_EQ(AliasEval(r.get(), &text, 1), 0) << "round " << round;
        EXPECT_EQ(std::string(text), Join(shown, In(","))) << "round " << round;
        free(text);
        for (unsigned k = 0; k < subs.size(); ++k) {
            OwnedRec sub;
            EXPECT_EQ(ExtractSubRecord(r.get(), 24, k, sub.get()), shown[k] == unreadable ? 0 : 1);
        }
    }
}

} // namespace
