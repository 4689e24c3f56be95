/*
 * Builds the shared test description and the byte-level helpers the record-buffer tests use to
 * make images by hand. LabTestDescriptionBuilder registers the data files, record types 40 to 42
 * and the field-type tables of classes 1, 2 and 47. ExactLabBlock lays out a block as the
 * record-buffer allocator does, ImageOf fills one with an image header and body and binds it, and
 * BodyOf, Le16 and OccurrenceList read or encode little-endian body pieces.
 */
#include "lab_fixture.h"

#include "common/lebytes.h"

#include <cstdlib>
#include <cstring>

DescBuilder LabTestDescriptionBuilder(const std::vector<std::string> &dataFiles,
                                      const std::vector<uint8_t> &physical)
{
    DescBuilder b;
    b.DataFiles(1, dataFiles);
    b.RecordTypes(40, {"Konyv", "Resz", "Ures"}, physical, {1, 2, 3});
    RecTypeSpec own;
    own.mainFields[0] = 29;
    own.firstField = 16;
    own.types = {0x0604, 0x0A06, 0xC100, 0xA105, 0x0402, 0x0201, 0x8201, 0xA202,
                 0xD029, 0x4200, 0x8A06, 0x2105, 0x2202, 0x4100, 0x4100, 0x4100};
    RecTypeSpec sub;
    sub.firstField = 16;
    sub.types = {0x0402, 0x4100};
    RecTypeSpec common;
    common.firstField = 1;
    common.types = {0x0402, 0x4100, 0x0604, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201,
                    0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201};
    // Index i holds class i + 1 because RecTypeDescs starts at 1, so index 46 is class 47; classes
    // 3 to 46 stay without a descriptor.
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = own;
    descs[1] = sub;
    descs[46] = common;
    b.RecTypeDescs(1, descs);
    b.NameTables(5, {{"nulla", "egy", "kettő"}});
    return b;
}

std::unique_ptr<BuiltDescription> LabTestDescription()
{
    return LabTestDescriptionBuilder().Build();
}

void *ExactLabBlock(size_t n)
{
    // The allocator's header: six zero bytes, carried-over words 1 and 2,
    // the tag, carried-over word 3, the usable size.
    const size_t header = 16, usable = n < 16 ? 16 : n;
    // calloc zeroes the whole header and body, so only the tag and the usable size need writing
    // afterwards.
    unsigned char *base = static_cast<unsigned char *>(calloc(header + usable, 1));
    if (!base)
        return nullptr;
    // Tag 0xFFFF at offset 10 is what LabBlockTag reports as -1 for an untagged block.
    StoreLe16(base + 10, 0xFFFF);
    // For n = 3 the usable size stored here is 16, the minimum.
    StoreLe16(base + 14, static_cast<uint16_t>(usable));
    return base + header;
}

LabRec ImageOf(int type, const std::string &body)
{
    LabRec rec;
    rec.image = static_cast<RecordImage *>(ExactLabBlock(kImageHeaderSize + body.size()));
    EXPECT_NE(rec.image, nullptr);
    StoreLe16(rec.image + kImageDataLength, static_cast<uint16_t>(body.size()));
    // Record number 7, the given type, version 1.
    SetRecordId(ImageRecordId(rec.image), 7, static_cast<unsigned>(type), 1);
    memcpy(rec.image + kImageHeaderSize, body.data(), body.size());
    AttachRecordImage(&rec);
    return rec;
}

std::string BodyOf(const LabRec &rec)
{
    return std::string(reinterpret_cast<const char *>(rec.image + kImageHeaderSize),
                       LoadLe16(rec.image + kImageDataLength));
}

std::string Le16(uint16_t v)
{
    std::string s(2, '\0');
    StoreLe16(&s[0], v);
    return s;
}

std::string OccurrenceList(const std::vector<std::string> &occurrences)
{
    std::string s;
    size_t offset = 0;
    // Offsets are cumulative sizes, so {"ab", "cde", "f"} gives 2, 5 followed by "abcdef"; a
    // single occurrence gives no offsets, and an empty list gives an empty string.
    for (size_t i = 0; i + 1 < occurrences.size(); ++i) {
        offset += occurrences[i].size();
        s += Le16(static_cast<uint16_t>(offset));
    }
    for (const std::string &o : occurrences)
        s += o;
    return s;
}
