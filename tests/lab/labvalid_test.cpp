/*
 * Checks that ValidateLabRecord returns 113 and leaves a sub-code in LabValidationCode for a
 * malformed record image, and returns 0 for a well-formed one. A table of hand-built bodies pins
 * each sub-code. A second test sets a data length larger than the buffer. A seeded generator then
 * sends 20000 bodies through validation and every accessor, checking that what they return for
 * sound images stays within D. The bodies built here are laid out as a zero byte, the field count
 * N, the fixed count F, N-F-1 little-endian 16-bit offsets, N field-number bytes, then the data.
 */
#include "lab/labrec.h"

#include "common/lebytes.h"
#include "lab_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>
#include <string>

namespace {

using LabValidation = LabTest;

// Each int becomes one char of the result, so B({0, 1, 1, 0x14}) is a four-byte body.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Crafted bodies of type 40 (fields as in lab_fixture.h); each breaks one
// rule.  Field numbers: 0x14 u16, 0x16 u8 list, 0x17 u16 code list, 0x12
// text list, 0x18 sub-records, 0x19 bytes, 0x1D..0x1F texts.
TEST_F(LabValidation, SubCodes)
{
    struct Case {
        const char *what;
        int type;
        std::string body;
        // The expected LabValidationCode; for a nonzero code the result must also be 113.
        int code; // 0: valid
    };
    // Example, "fixed then variable": N=2 and F=1 give no offset words, the numbers are 0x14 and
    // 0x1D, and the data is the u16 0x34 0x12 followed by the text 0x54 0. In "two empty byte
    // fields", the single offset 7 equals 3+2+2, so both fields are empty at D.
    const Case cases[] = {
        {"empty record", 40, B({0, 0, 0}), 0},
        {"type = first + count", 43, B({0, 0, 0}), 1},
        {"type below the first", 39, B({0, 1, 1, 0x14, 1, 0}), 1},
        {"N < F", 40, B({0, 1, 2, 0x14, 1, 0}), 2},
        {"data start at D", 40, B({0, 1, 1, 0x14}), 3},
        {"data start at D: one empty byte field", 40, B({0, 1, 0, 0x19}), 0},
        {"data start at D: two empty byte fields", 40, B({0, 2, 0, 7, 0, 0x19, 0x19}), 0},
        {"data start at D: an empty text", 40, B({0, 1, 0, 0x1D}), 10},
        {"data start at D: an empty byte field, then an empty text", 40, B({0, 2, 0, 7, 0, 0x19, 0x1D}), 10},
        {"data start at D: an empty list", 40, B({0, 1, 0, 0x16}), 7},
        {"data start at D: an empty sub-record list", 40, B({0, 1, 0, 0x18}), 7},
        {"data start at D: a field offset past it", 40, B({0, 2, 0, 8, 0, 0x19, 0x19}), 3},
        {"data start past D", 40, B({0, 2, 0, 7}), 3},
        {"body shorter than its header", 40, B({0, 1}), 3},
        {"fixed field past D", 40, B({0, 1, 1, 0x14, 1}), 3},
        {"field outside its descriptor", 40, B({0, 1, 0, 0x20, 0x54, 0}), 4},
        {"field 0 stored", 40, B({0, 1, 1, 0x00, 1, 0}), 4},
        {"type without descriptor", 42, B({0, 1, 0, 0x1D, 0x54, 0}), 4},
        {"fixed kind in the variable area", 40, B({0, 1, 0, 0x14, 1, 0}), 5},
        {"variable kind among the fixed", 40, B({0, 1, 1, 0x1D, 0x54, 0}), 6},
        {"repeatable count 0 and 0", 40, B({0, 1, 0, 0x16, 0, 0, 0}), 7},
        {"repeatable without count", 40, B({0, 2, 0, 9, 0, 0x19, 0x16, 0x41, 0x42}), 7},
        {"elements past the field", 40, B({0, 1, 0, 0x16, 5, 1, 2}), 8},
        {"two-byte elements past the field", 40, B({0, 1, 0, 0x17, 2, 1, 2, 3}), 8},
        {"two-byte elements fit", 40, B({0, 1, 0, 0x17, 2, 1, 2, 3, 4}), 0},
        {"occurrence offsets past the field", 40, B({0, 1, 0, 0x12, 2}), 9},
        {"occurrence beyond D", 40, B({0, 1, 0, 0x12, 2, 9, 0, 0x54, 0, 0x54, 0}), 9},
        {"occurrence offsets fall", 40, B({0, 1, 0, 0x12, 3, 4, 0, 2, 0, 0x54, 0, 0x68, 0, 0x6A, 0}), 9},
        {"no NUL before an occurrence", 40, B({0, 1, 0, 0x12, 2, 1, 0, 0x54, 0x68, 0}), 9},
        {"text list", 40, B({0, 1, 0, 0x12, 2, 2, 0, 0x54, 0, 0x68, 0}), 0},
        {"equal occurrence offsets", 40, B({0, 1, 0, 0x18, 2, 0, 0, 0, 0, 0}), 0},
        {"text without NUL", 40, B({0, 1, 0, 0x1D, 0x54}), 10},
        {"text list without final NUL", 40, B({0, 1, 0, 0x12, 2, 2, 0, 0x54, 0, 0x68}), 10},
        {"empty text", 40, B({0, 2, 0, 7, 0, 0x1D, 0x19, 0x41}), 10},
        {"three texts", 40, B({0, 3, 0, 12, 0, 14, 0, 0x1D, 0x1E, 0x1F, 0x54, 0, 0x68, 0, 0x6A, 0}), 0},
        {"field offsets fall", 40, B({0, 3, 0, 14, 0, 12, 0, 0x1D, 0x1E, 0x1F, 0x54, 0, 0x68, 0, 0x6A, 0}), 3},
        {"field offset beyond D", 40, B({0, 2, 0, 10, 0, 0x1D, 0x1E, 0x54, 0}), 3},
        {"equal field offsets: an empty field", 40, B({0, 2, 0, 7, 0, 0x19, 0x1D, 0x54, 0}), 0},
        {"fixed then variable", 40, B({0, 2, 1, 0x14, 0x1D, 0x34, 0x12, 0x54, 0}), 0},
    };
    for (const Case &c : cases) {
        OwnedRec r(ImageOf(c.type, c.body));
        // Reset before each case, so that a sub-code left by an earlier case cannot satisfy this
        // case's expectation.
        LabValidationCode = 0;
        int result = ValidateLabRecord(r.get());
        if (c.code == 0) {
            // On success the sub-code is still streamed, to show which rule fired if the case
            // unexpectedly fails.
            EXPECT_EQ(result, 0) << c.what << " (sub-code " << LabValidationCode << ")";
        } else {
            EXPECT_EQ(result, 113) << c.what;
            EXPECT_EQ(LabValidationCode, static_cast<uint32_t>(c.code)) << c.what;
        }
    }
    // A null pointer and a default-constructed LabRec are both refused with 113.
    EXPECT_EQ(ValidateLabRecord(nullptr), 113);
    LabRec none;
    EXPECT_EQ(ValidateLabRecord(&none), 113);
}

// An image whose data length claims more than its buffer holds is refused
// rather than read past the block.
TEST_F(LabValidation, DataLengthBeyondTheCapacity)
{
    OwnedRec r(ImageOf(40, B({0, 1, 0, 0x1D, 0x54, 0})));
    // The stored data length becomes 200 while the block holds only the six-byte body, so
    // validation must stop with sub-code 3. FieldIndex and GetFieldByte still find field 0x1D at
    // index 0 and read 0x54: these accessors give answers whether or not the image validates.
    StoreLe16(r->image + kImageDataLength, 200);
    EXPECT_EQ(ValidateLabRecord(r.get()), 113);
    EXPECT_EQ(LabValidationCode, 3u);
    EXPECT_EQ(FieldIndex(r.get(), 0x1D), 0);
    EXPECT_EQ(GetFieldByte(r.get(), 0x1D), 0x54u);
}

// The bytes of field fn of rec: from its offset to the next field's (or to
// D), a fixed field its size; false when it is absent.
bool FieldExtent(const LabRec *rec, int fn, const unsigned char **data, size_t *length)
{
    // Both the index and the type must be known, since the type decides the size of a fixed field.
    int i = FieldIndex(rec, fn);
    int t = FieldType(rec, fn);
    if (i < 0 || t < 0)
        return false;
    unsigned start = FieldOffsetAt(rec, i);
    unsigned d = ImageDataLength(rec->image);
    unsigned n = ImageBody(rec->image)[kBodyFieldCount], f = ImageBody(rec->image)[kBodyFixedCount];
    // The last field runs to D; any other field runs to the next field's offset.
    unsigned end = static_cast<unsigned>(i) + 1 < n ? FieldOffsetAt(rec, i + 1) : d;
    // Fixed fields occupy indices below F, and their extent is their type's fixed size rather than
    // the distance to the next offset.
    if (static_cast<unsigned>(i) < f)
        end = start + FixedFieldSize(static_cast<unsigned>(t));
    // Rejects an unknown offset, an inverted range, or a range past D, so the caller never gets
    // bytes outside the data.
    if (start == kNoOffset || end == kNoOffset || end < start || end > d)
        return false;
    *data = ImageBody(rec->image) + start;
    *length = end - start;
    return true;
}

// Random bodies, biased towards the shapes the walks care about, through
// validation and every accessor; a sound image also through the texts of
// its fields and of their occurrences.  Each image lies in a block of
// exactly its size, so that under the sanitizer build a read past D
// reports.
TEST_F(LabValidation, RandomImagesThroughEveryAccessor)
{
    // A fixed seed makes every run draw the same 20000 bodies. The field list includes 0 and
    // numbers outside the descriptor, so absent fields are queried too.
    std::mt19937 rng(19);
    const int fields[] = {1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 0};
    int valid = 0;
    // Images of types without a descriptor print break traces; they are not
    // what this test looks at.
    testing::internal::CaptureStdout();
    for (int iteration = 0; iteration < 20000; ++iteration) {
        unsigned n = rng() % 6;
        unsigned f = n ? rng() % (n + 1) : 0;
        // One time in eight, F is drawn from 0..7 regardless of N, so it can exceed N and reach
        // the N < F refusal.
        if (rng() % 8 == 0)
            f = rng() % 8;
        std::string body;
        body += '\0';
        body += static_cast<char>(n);
        body += static_cast<char>(f);
        unsigned v = n > f ? n - f - 1 : 0;
        unsigned length = rng() % 48;
        for (unsigned j = 0; j < v; ++j)
            body += Le16(static_cast<uint16_t>(rng() % 4 == 0 ? rng() : rng() % (length + 16)));
        for (unsigned j = 0; j < n; ++j)
            body += static_cast<char>(fields[rng() % (sizeof fields / sizeof fields[0])]);
        for (unsigned j = 0; j < length; ++j) {
            unsigned kind = rng() % 4;
            // A quarter of the data bytes are NULs that end texts, a quarter are 0..3 to serve as
            // small counts, and the rest are random.
            body += static_cast<char>(kind == 0 ? 0 : kind == 1 ? rng() % 4 : rng());
        }
        if (rng() % 16 == 0)
            body.resize(rng() % (body.size() + 1));
        // One image in eight gets a type from 39 to 43, which includes types below the first and
        // types without a descriptor.
        OwnedRec r(ImageOf(rng() % 8 == 0 ? 39 + rng() % 5 : 40, body));
        bool sound = ValidateLabRecord(r.get()) == 0;
        valid += sound;
        for (int fn : fields) {
            FieldIndex(r.get(), fn);
            FieldOffset(r.get(), fn);
            FieldData(r.get(), fn);
            GetFieldByte(r.get(), fn);
            GetFieldU16(r.get(), fn);
            GetFieldI16(r.get(), fn);
            unsigned count = OccurrenceCount(r.get(), fn);
            for (unsigned k = 0; k < 3; ++k) {
                ElementOffset(r.get(), fn, k, 2);
                OccurrenceOffset(r.get(), fn, k);
                FieldValuePtr(r.get(), fn, k);
                unsigned len = 0;
                unsigned char *p = OccurrenceData(r.get(), fn, k, &len);
                // OccurrenceData may return a pointer only for a sound image, only for k below the
                // occurrence count, and only ending within D.
                if (p) {
                    EXPECT_TRUE(sound);
                    EXPECT_LE(p + len, ImageBody(r->image) + ImageDataLength(r->image));
                    EXPECT_LT(k, count);
                }
                // An occurrence's value, as the display items read it.
                unsigned char *value = FieldValuePtr(r.get(), fn, k);
                if (sound && value && fn != 0) {
                    char text[256];
                    // Only the 15 low bits of the type word are passed as the value's type.
                    ValueText(value, FieldType(r.get(), fn) & 0x7FFF, nullptr, text, sizeof text);
                }
            }
            const unsigned char *data = nullptr;
            size_t length = 0;
            if (sound && fn != 0 && FieldExtent(r.get(), fn, &data, &length)) {
                char text[256];
                ValueTextWithin(data, length, FieldType(r.get(), fn), nullptr, text, sizeof text);
                // And cut at any size: the text ends inside it.
                int size = 1 + static_cast<int>(rng() % 40);
                std::vector<char> small(static_cast<size_t>(size));
                ValueTextWithin(data, length, FieldType(r.get(), fn), nullptr, small.data(), size);
                EXPECT_NE(memchr(small.data(), 0, small.size()), nullptr);
            }
        }
        // Indices -1 and up to 6 fall outside any generated field table, which has at most 5
        // fields.
        for (int i = -1; i < 7; ++i)
            FieldOffsetAt(r.get(), i);
        // Copying and freeing run on refused images as well as sound ones.
        RecordImage *copy = CopyRecordImage(r->image);
        FreeRecordImage(copy);
        if (sound) {
            for (unsigned k = 0; k < 3; ++k) {
                OwnedRec sub;
                // Field 24 is 0x18, the sub-record list. A result of 1 must give an image that
                // validates on its own; any other result must leave no image.
                if (ExtractSubRecord(r.get(), 24, k, sub.get()) == 1) {
                    EXPECT_EQ(ValidateLabRecord(sub.get()), 0);
                } else {
                    EXPECT_EQ(sub->image, nullptr);
                }
            }
            // Grown in a block of the allocator's own.
            OwnedRec grown;
            // The image is copied into a block from the record allocator so that MakeFieldRoom can
            // grow it.
            grown->image = CopyRecordImage(r->image);
            ASSERT_NE(grown->image, nullptr);
            AttachRecordImage(grown.get());
            unsigned at = MakeFieldRoom(grown.get(), 29, 2, 0);
            if (at != kNoOffset) {
                // The two bytes are 0x54 and the literal's NUL, so the text added as field 29 ends
                // in its NUL and the grown image must validate.
                memcpy(ImageBody(grown->image) + at, "\x54", 2);
                EXPECT_EQ(ValidateLabRecord(grown.get()), 0);
            }
        }
    }
    testing::internal::GetCapturedStdout();
    // With this seed at least 500 of the 20000 images must validate, so the sound-image checks are
    // not vacuous.
    EXPECT_GT(valid, 500); // the generator reaches sound images too
}

} // namespace
