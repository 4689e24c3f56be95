// Random record images of every record type of the text database, built
// from the descriptors (fixed values, texts with and without a NUL at D,
// code lists, links to stored records, lists of texts with empty
// occurrences, sub-records nested in records), some of them damaged.
// Every image that validates is read through every accessor, the display
// formats, the main-field text and the rule texts, both as a source and as
// a rule.  Images lie in blocks of exactly their size, so that under the
// sanitizer build a read past them reports.  Seed and rounds come from
// LAB_RANDOM_SEED and LAB_RANDOM_ROUNDS when set (for longer hunts).
#include "lab/dispfmt.h"
#include "lab/ruletext.h"

#include "common/lebytes.h"
#include "lab_fixture.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

unsigned EnvNumber(const char *name, unsigned fallback)
{
    const char *v = getenv(name);
    return v && *v ? static_cast<unsigned>(strtoul(v, nullptr, 10)) : fallback;
}

class RandomImages : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Formats 0 to 2: an item for every field 1 to 46 (plain, counted,
        // right-aligned in a narrow width, with a mask for some); the link
        // and sub-record fields of any of the record types show their
        // records by format 3.  Format 3: the link and sub-record fields by
        // format 510; 4: formats 0 and 3 nested.
        Redescribe([this](DescBuilder &d) {
            Types(d);
            std::vector<uint32_t> plain, counted, narrow;
            for (int f = 1; f <= 46; ++f) {
                bool linked = f == 17 || f == 24 || f == 26 || f == 34 || f == 38 || f == 42 || f == 43 || f == 46;
                FieldItemSpec s;
                s.field = static_cast<uint8_t>(f);
                s.width = 60;
                s.flags = f % 3 ? kItemSeparatorCount : 0;
                s.maxOccurrences = 6;
                s.separator = In(",");
                s.prefix = f % 5 ? In("<") : std::string("  \x03\x33");
                s.suffix = In(">");
                if (linked)
                    s.format = 3;
                plain.push_back(d.FieldItem(s));
                FieldItemSpec c = s;
                c.flags = kItemCount | (f % 4 ? 0 : kItemMandatory);
                counted.push_back(d.FieldItem(c));
                FieldItemSpec n = s;
                n.width = 5;
                n.flags = kItemRightAlign | (f % 4 ? 0 : kItemMandatory);
                n.maxOccurrences = 1;
                if (!linked && f % 2)
                    n.mask = In("9-9");
                narrow.push_back(d.FieldItem(n));
            }
            FieldItemSpec links;
            links.width = 120;
            links.flags = kItemSeparatorCount;
            links.maxOccurrences = 4;
            links.separator = In(";");
            links.format = 510;
            d.DisplayFormats({d.DisplayFormat(-1, 250, 60, plain), d.DisplayFormat(-1, 250, 60, counted),
                              d.DisplayFormat(-1, 40, 60, narrow),
                              d.DisplayFormat(-1, 200, 5, {d.FieldItem(links, 3)}),
                              d.DisplayFormat(-1, 250, 5, {d.SubFormatItem(0), d.SubFormatItem(3)})});
        });
    }

    // Record-type descriptors in place of the text database's.
    virtual void Types(DescBuilder &) {}
    void Run();

    std::mt19937 rng_;
    bool aim_ = false;
    // A kept rule and a kept book that the sub-records read meet.
    LabRec *rule_ = nullptr, *book_ = nullptr;
    int type_ = 0, field_ = 0;
    std::vector<RecordId> stored_;

    unsigned Pick(unsigned n) { return n ? rng_() % n : 0; }
    bool Chance(unsigned in) { return Pick(in) == 0; }

    std::string Text()
    {
        static const char *const pieces[] = {"a", "b", "c", " ", "1", "2", "\x03\x41", "\x03", "\x0E", "\x14", "\x15"};
        std::string t;
        for (unsigned i = 0, n = Pick(5); i < n; ++i) {
            std::string p = pieces[Pick(sizeof pieces / sizeof pieces[0])];
            t += static_cast<unsigned char>(p[0]) < 0x20 ? p : In(p);
        }
        return t;
    }

    std::string Bytes(unsigned n)
    {
        std::string s;
        for (unsigned i = 0; i < n; ++i)
            s += static_cast<char>(Pick(256));
        return s;
    }

    // A fixed value of type t: small numbers that name fields, classes and
    // types more often than not, links to stored records half the time.
    std::string Value(unsigned t)
    {
        unsigned size = IsFixedType(t) ? FixedFieldSize(t) : ElementSize(t);
        int aimed = aim_ ? Aimed() : -1;
        if (aimed >= 0 && size >= 1 && size <= 4) {
            std::string s(size, '\0');
            s[0] = static_cast<char>(aimed);
            return s;
        }
        if ((t & 0x7FFF) == kLinkFieldType && !stored_.empty() && Chance(2))
            return std::string(reinterpret_cast<const char *>(stored_[Pick(stored_.size())].bytes), 6);
        static const unsigned kSmall[] = {0, 1, 2, 16, 17, 18, 19, 20, 24, 26, 29, 30, 31, 40, 41, 43, 45, 47};
        if (size >= 1 && size <= 4 && Chance(3))
            return std::string(size, '\0');
        if (size >= 1 && size <= 4 && Chance(3)) {
            std::string s(size, '\0');
            s[0] = 47;
            return s;
        }
        if (size >= 1 && size <= 4 && !Chance(3)) {
            unsigned v = kSmall[Pick(sizeof kSmall / sizeof kSmall[0])];
            std::string s(size, '\0');
            s[0] = static_cast<char>(v);
            return s;
        }
        return Bytes(size);
    }

    // Aimed rules apply to every class and take a field of a book (often
    // a link, a list of links or sub-records) with every occurrence: the
    // value of field field_ of a rule of type type_, or -1.
    int Aimed()
    {
        static const int kSources[] = {17, 24, 26, 18, 19, 29, 16, 0, 1};
        bool derived = type_ == kDerivedRuleType, joined = type_ == kJoinedRuleType;
        bool combined = type_ == kCombinedRuleType;
        if ((derived && field_ == 36) || (combined && field_ == 45))
            return 47;
        if ((derived || joined) && field_ >= 44 && field_ <= 46)
            return kSources[Pick(sizeof kSources / sizeof kSources[0])];
        if (derived && field_ == 35)
            return 1;
        if (derived && field_ == 26)
            return 0;
        return -1;
    }

    std::string Count(unsigned n)
    {
        if (n < 256 && !Chance(4))
            return std::string(1, static_cast<char>(n));
        return std::string(1, '\0') + Le16(static_cast<uint16_t>(n));
    }

    std::string Occurrence(unsigned t, int depth)
    {
        if (Chance(6))
            return std::string();
        if (IsSubRecordType(t)) {
            std::string sub = Body(static_cast<int>(t & 0xFF), depth + 1);
            if (Chance(8))
                sub = sub.substr(0, Pick(static_cast<unsigned>(sub.size()) + 1));
            return sub;
        }
        if ((t & 0x7FFF) == kTextFieldType) {
            std::string o = Text() + std::string(1, '\0');
            if (Chance(4))
                o += Text() + std::string(1, '\0');
            return o;
        }
        return Bytes(Pick(4));
    }

    std::string FieldBytes(unsigned t, int depth)
    {
        if (IsFixedType(t))
            return Value(t);
        if (!IsRepeatableType(t)) {
            if (t == kTextFieldType)
                return Text() + (Chance(10) ? std::string() : std::string(1, '\0'));
            return Bytes(Pick(5));
        }
        unsigned n = Chance(12) ? 0 : 1 + Pick(depth > 0 ? 3 : 5);
        // Now and then a list of more than 255 elements, counted in 16 bits.
        if (!IsVariableType(t) && depth == 0 && Chance(30))
            n = 256 + Pick(60);
        std::string s = Count(n);
        if (!IsVariableType(t)) {
            for (unsigned i = 0; i < n; ++i)
                s += Value(t);
            return s;
        }
        std::vector<std::string> occurrences;
        for (unsigned i = 0; i < n; ++i)
            occurrences.push_back(Occurrence(t, depth));
        return s + OccurrenceList(occurrences);
    }

    // A body of record type type: a random choice of its common and own
    // fields, fixed ones first.
    std::string Body(int type, int depth)
    {
        RecTypeDesc desc = ClassDescriptor(RecordTypeClass(type));
        std::vector<int> numbers;
        for (int f = 1; f < 16; ++f)
            if (Chance(8))
                numbers.push_back(f);
        if (desc && depth < 3) {
            int first = RecTypeFirstField(desc);
            for (int f = first; f < first + RecTypeFieldCount(desc); ++f)
                if (!Chance(3))
                    numbers.push_back(f);
        }
        if (!numbers.empty() && Chance(10))
            numbers.push_back(numbers[Pick(static_cast<unsigned>(numbers.size()))]);
        std::vector<int> fixed, variable;
        for (int f : numbers) {
            int t = FieldTypeOf(desc, f);
            if (t < 0)
                continue;
            (IsFixedType(static_cast<unsigned>(t)) ? fixed : variable).push_back(f);
        }
        // Now and then fixed fields alone: the last of them ends at D.
        if (Chance(5))
            variable.clear();
        std::shuffle(fixed.begin(), fixed.end(), rng_);
        std::shuffle(variable.begin(), variable.end(), rng_);
        std::vector<int> order = fixed;
        order.insert(order.end(), variable.begin(), variable.end());
        std::vector<std::string> data;
        int savedType = type_, savedField = field_;
        for (int f : order) {
            type_ = type;
            field_ = f;
            data.push_back(FieldBytes(static_cast<unsigned>(FieldTypeOf(desc, f)), depth));
        }
        type_ = savedType;
        field_ = savedField;
        unsigned n = static_cast<unsigned>(order.size()), nf = static_cast<unsigned>(fixed.size());
        unsigned v = n > nf ? n - nf - 1 : 0;
        std::string head(3, '\0');
        head[1] = static_cast<char>(n);
        head[2] = static_cast<char>(nf);
        std::string numbersText, dataText;
        size_t at = 3 + 2 * v + n;
        for (unsigned i = 0; i < n; ++i) {
            if (i > nf)
                head += Le16(static_cast<uint16_t>(at));
            numbersText += static_cast<char>(order[i]);
            at += data[i].size();
            dataText += data[i];
        }
        return head + numbersText + dataText;
    }

    // A body of a random type, damaged now and then.
    std::string RandomBody(int *type)
    {
        *type = kBookType + static_cast<int>(Pick(9));
        std::string body = Body(*type, 0);
        if (Chance(4) && !body.empty()) {
            for (unsigned i = 0, m = 1 + Pick(3); i < m; ++i)
                body[Pick(static_cast<unsigned>(body.size()))] = static_cast<char>(Pick(256));
        }
        if (Chance(8))
            body = body.substr(0, Pick(static_cast<unsigned>(body.size()) + 1));
        return body;
    }

    // Every accessor over every field and occurrence of a sound image;
    // sub-records are read the same way, each in a block of its own size.
    void ReadFields(LabRec *rec, int depth)
    {
        const unsigned char *body = ImageBody(rec->image);
        const unsigned d = ImageDataLength(rec->image);
        for (int f = 0; f < 50; ++f) {
            int t = FieldType(rec, f);
            unsigned o = FieldOffset(rec, f);
            unsigned char *data = FieldData(rec, f);
            ASSERT_EQ(data == nullptr, o == kNoOffset) << f;
            if (o != kNoOffset) {
                ASSERT_LE(o, d) << f;
            }
            GetFieldByte(rec, f);
            GetFieldU16(rec, f);
            unsigned n = OccurrenceCount(rec, f);
            for (unsigned k = 0; k < n + 2 && k < 12; ++k) {
                char text[300], within[300];
                int size = 1 + static_cast<int>(Pick(sizeof text));
                const unsigned char *v = FieldValuePtr(rec, f, k);
                unsigned len = 0;
                const unsigned char *occ = OccurrenceData(rec, f, k, &len);
                if (occ) {
                    ASSERT_GE(occ, body) << f << " " << k;
                    ASSERT_LE(occ + len, body + d) << f << " " << k;
                }
                if (t < 0 || f == 0)
                    continue;
                if (v) {
                    ASSERT_GE(v, body) << f << " " << k;
                    ASSERT_LE(v, body + d) << f << " " << k;
                    int r = ValueText(v, t & 0x7FFF, nullptr, text, size);
                    ASSERT_LT(r, size) << f << " " << k;
                    ASSERT_EQ(strlen(text), static_cast<size_t>(r)) << f << " " << k;
                    // A value that validation vouches for reads the same
                    // within its occurrence's bytes.
                    if (occ) {
                        ValueTextWithin(occ, len, t & 0x7FFF, nullptr, within, size);
                        EXPECT_STREQ(text, within) << f << " " << k;
                    }
                }
                if (occ && IsSubRecordType(static_cast<unsigned>(t)) && depth < 4) {
                    OwnedRec sub;
                    if (ExtractSubRecord(rec, f, k, sub.get()) == 1) {
                        ASSERT_EQ(BodyOf(sub.rec), std::string(reinterpret_cast<const char *>(occ), len));
                        OwnedRec exact(ImageOf(static_cast<int>(t & 0xFF), BodyOf(sub.rec)));
                        ASSERT_EQ(ValidateLabRecord(exact.get()), 0);
                        ReadFields(exact.get(), depth + 1);
                        Display(exact.get());
                        if (rule_)
                            Rules(exact.get(), rule_);
                        if (book_)
                            Rules(book_, exact.get());
                    }
                }
                if (IsRepeatableType(static_cast<unsigned>(t))) {
                    if (IsVariableType(static_cast<unsigned>(t)))
                        OccurrenceOffset(rec, f, k);
                    else
                        ElementOffset(rec, f, k, ElementSize(static_cast<unsigned>(t)));
                }
            }
        }
    }

    void Display(LabRec *rec)
    {
        for (int format : {0, 1, 2, 3, 4, kFormatMainField, kFormatFixedText, kFormatRecordId}) {
            char *text = nullptr;
            int r = AliasEval(rec, &text, format);
            ASSERT_TRUE(r == 0 || r == 91) << format << " " << r;
            free(text);
            ASSERT_EQ(FormatDepth, 0);
        }
        char *main = nullptr;
        MainFieldText(rec, &main, 0);
        free(main);
        void *block = nullptr;
        if (FormatTextBlock(rec, &block, 0, nullptr) == 0)
            LabFree(block);
    }

    // The rule texts with source under rule.
    void Rules(LabRec *source, LabRec *rule)
    {
        std::vector<char *> list(20, nullptr);
        int n = DerivedTexts(source, rule, list.data(), 20);
        ASSERT_LE(n, 20);
        for (int i = 0; i < n; ++i)
            free(list[i]);
        char joined[600] = {};
        JoinedText(source, rule, joined, 500);
        ASSERT_LT(strlen(joined), 600u);
        char *combined = nullptr;
        if (CombinedText(source, rule, &combined))
            free(combined);
        char area[64];
        memcpy(area, "\x61\x62 \x03\x41\x31", 7);
        ApplyCharFilters(area, sizeof area, rule);
        ASSERT_LT(strlen(area), sizeof area);
    }
};

int KeyCount(const RecordId *, const char *key, void *context)
{
    EXPECT_LT(strlen(key), 512u);
    ++*static_cast<int *>(context);
    return 1;
}

// Stored records of every type for the links, then random images read
// through everything as sources and as rules.
void RandomImages::Run()
{
    const unsigned seed = EnvNumber("LAB_RANDOM_SEED", 4163);
    const unsigned rounds = EnvNumber("LAB_RANDOM_ROUNDS", 400);
    rng_.seed(seed);
    std::vector<RecordId> sound;
    for (int i = 0; i < 60; ++i) {
        int type = kBookType + i % 9;
        std::string body = Body(type, 0);
        OwnedRec probe(ImageOf(type, body));
        if (ValidateLabRecord(probe.get()) != 0)
            continue;
        RecordId id = Store(type, body);
        stored_.push_back(id);
        sound.push_back(id);
    }
    ASSERT_GT(sound.size(), 20u);

    unsigned valid = 0, roomsMade = 0;
    // Sound bodies kept by record type (type, body).
    std::map<int, std::vector<std::pair<int, std::string>>> kept;
    for (unsigned round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        int type = 0;
        aim_ = Chance(2);
        std::string body = RandomBody(&type);
        OwnedRec r(ImageOf(type, body));
        if (ValidateLabRecord(r.get()) != 0) {
            // Pointers and lengths stay within D also for an image that
            // validation refuses (its texts are not read).
            const unsigned char *start = ImageBody(r->image);
            const unsigned char *end = start + ImageDataLength(r->image);
            for (int f = 0; f < 50; ++f) {
                GetFieldU16(r.get(), f);
                for (unsigned k = 0, n = OccurrenceCount(r.get(), f); k < n + 1 && k < 8; ++k) {
                    const unsigned char *v = FieldValuePtr(r.get(), f, k);
                    ASSERT_TRUE(v == nullptr || (v >= start && v <= end)) << f << " " << k;
                    unsigned len = 0;
                    EXPECT_EQ(OccurrenceData(r.get(), f, k, &len), nullptr) << f << " " << k;
                    OwnedRec sub;
                    EXPECT_EQ(ExtractSubRecord(r.get(), f, k, sub.get()), 0) << f << " " << k;
                }
            }
            continue;
        }
        ++valid;
        // Under a kept rule of a random rule type, and as the rule of a
        // kept book (the type whose fields the rules' choices name); the
        // sub-records of r go through both as well.
        auto &rules = kept[kDerivedRuleType + static_cast<int>(Pick(6))];
        auto &books = kept[kBookType];
        OwnedRec rule, book;
        if (!rules.empty())
            rule.rec = ImageOf(rules.front().first, rules[Pick(static_cast<unsigned>(rules.size()))].second);
        if (!books.empty())
            book.rec = ImageOf(kBookType, books[Pick(static_cast<unsigned>(books.size()))].second);
        rule_ = rule->image ? rule.get() : nullptr;
        book_ = book->image ? book.get() : nullptr;
        ReadFields(r.get(), 0);
        Display(r.get());
        if (rule_)
            Rules(r.get(), rule_);
        if (book_) {
            Rules(book_, r.get());
            Rules(r.get(), book_);
        }
        rule_ = book_ = nullptr;
        Rules(r.get(), r.get());
        const RecordId &rid = stored_[Pick(static_cast<unsigned>(stored_.size()))];
        char *derived = nullptr;
        if (DerivedText(r.get(), &rid, &derived) == 0)
            free(derived);
        if (type == kKeyRuleType || Chance(4)) {
            RecordId ruleId = Store(type, body);
            int keys = 0;
            GenerateRuleKeys(&rid, &ruleId, KeyCount, &keys);
            char *link = LinkKeyText(&ruleId, static_cast<int>(Pick(5)));
            free(link);
        }
        // A field added to a copy that may grow.  Refused, the image stays
        // as it was; made, it validates once the field's bytes are written
        // as its kind wants them: any bytes for a fixed field and for a
        // variable one that is no list, a text ending in its NUL (a list's
        // bytes depend on its count, which this does not write).
        LabRec grown;
        grown.image = CopyRecordImage(r->image);
        ASSERT_NE(grown.image, nullptr);
        AttachRecordImage(&grown);
        int f = 3 + static_cast<int>(Pick(44));
        if (FieldAllowed(&grown, f)) {
            const std::string before = BodyOf(grown);
            unsigned n = 0;
            int fixed = 0;
            // The draws in the order in which the call has always made them.
            unsigned at = MakeFieldRoom(&grown, f, n = 1 + Pick(8), fixed = Chance(2));
            if (at == kNoOffset) {
                ASSERT_EQ(BodyOf(grown), before) << "field " << f;
            } else {
                ++roomsMade;
                ASSERT_LE(at + n, ImageDataLength(grown.image));
                unsigned t = static_cast<unsigned>(FieldType(&grown, f));
                unsigned char *bytes = ImageBody(grown.image) + at;
                memset(bytes, 'x', n);
                if ((t & 0x7FFF) == kTextFieldType)
                    bytes[n - 1] = 0;
                if (!IsRepeatableType(t)) {
                    EXPECT_EQ(ValidateLabRecord(&grown), 0)
                        << "field " << f << " type " << t << " fixed " << fixed << " sub-code " << LabValidationCode;
                }
            }
        }
        FreeLabRec(&grown);
        auto &same = kept[type];
        if (same.size() < 30)
            same.emplace_back(type, body);
        else
            same[Pick(30)] = {type, body};
    }
    // Most images are sound: the paths above ran on them.
    EXPECT_GT(valid, rounds / 3);
    EXPECT_GT(roomsMade, 0u);
}

TEST_F(RandomImages, EveryPathStaysWithinTheImage)
{
    Run();
}

// The book, part and author types with uncommon type words: variable and
// repeatable variable forms of fixed kinds, kinds of size 0, codes of
// other kinds, sub-records of their own type, of a type without a
// descriptor and of type 255, links of other sizes; the author type has
// no descriptor.  The rule types stay as they are.
class RandomUncommonImages : public RandomImages {
protected:
    void Types(DescBuilder &d) override
    {
        auto spec = [](uint8_t first, std::vector<uint16_t> types, std::vector<uint8_t> mains) {
            return MakeRecTypeSpec(first, std::move(types), std::move(mains));
        };
        std::vector<std::optional<RecTypeSpec>> descs(47);
        descs[0] = spec(16,
                        {0x4302, 0xC302, 0x0300, 0x8000, 0x8300, 0xE205, 0x2305, 0x6105, 0xD028, 0xD02A, 0xD0FF,
                         0x4A06, 0xCA06, 0x8A06, 0x0A06, 0x0A04, 0x0704, 0x0904, 0x0101, 0x4100, 0xC100, 0xC200,
                         0x2202, 0xA202, 0x0808, 0xA105, 0x8704, 0x8904, 0x8101},
                        {24, 30, 35});
        descs[1] = spec(16, {0xD029, 0x4100, 0x8A06, 0xC100}, {16, 17, 18});
        descs[3] = spec(26, {0x0201, 0x4100, 0x0201, 0x4100, 0x4100, 0x4100, 0x0201, 0x0201, 0xD02B, 0x0201, 0x0402,
                             0x0402, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0402, 0x0402, 0x0402},
                        {});
        descs[4] = spec(43, {0xD02B}, {});
        descs[5] = spec(38, {0xD02E, 0x0201, 0x4100, 0x4100, 0x4100, 0x4100, 0x0402, 0x0402, 0x0402}, {});
        descs[6] = spec(43, {0xD02D, 0x0201, 0x0402, 0x0402}, {});
        descs[7] = spec(45, {0x0201, 0xD030}, {});
        descs[8] = spec(41, {0x0201, 0xD02E, 0xD02B, 0x0201, 0x0201, 0x0201}, {});
        descs[46] = spec(1, {0x0402, 0x4100, 0x0604, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201,
                             0x0201, 0x0201, 0x0201, 0x0201, 0x0201},
                         {});
        d.RecTypeDescs(1, descs);
    }
};

TEST_F(RandomUncommonImages, EveryPathStaysWithinTheImage)
{
    ASSERT_EQ(FieldTypeOf(ClassDescriptor(RecordTypeClass(kBookType)), 16), 0x4302);
    ASSERT_FALSE(ClassDescriptor(RecordTypeClass(kAuthorType)));
    Run();
}

} // namespace
