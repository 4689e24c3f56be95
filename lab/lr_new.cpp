// New records, binding, copying and freeing images, sub-records.
#include "lab/labbody.h"
#include "lab/labrec.h"

#include "common/strutil.h"

#include <cstring>

uint32_t LabError = 0;
uint32_t LabValidationCode = 0;
uint32_t RecordSerial = 1;

namespace {

const char kModule[] = "lr_new";

// Size of the header and the three cleared body bytes beyond the body size.
constexpr unsigned kNewRecordExtra = kImageHeaderSize + 3;
constexpr unsigned kEmptyRecordCapacity = 34;

} // namespace

unsigned labbody::TailLength(const RecordImage *image)
{
    if (!image || !(LoadLe16(image + kImageFlags) & kImageHasTail))
        return 0;
    size_t start = kImageHeaderSize + DataLength(image);
    size_t block = LabBlockSize(image);
    if (start >= block)
        return 0;
    const void *nul = memchr(image + start, 0, block - start);
    if (!nul)
        return 0;
    return static_cast<unsigned>(static_cast<const unsigned char *>(nul) - (image + start)) + 1;
}

int NewLabRecord(LabRec *rec, int type, unsigned size)
{
    if (type < 0 || type > 255 || !RecordTypeInRange(type)) {
        LabError = 4096u + static_cast<uint32_t>(type);
        BreakTrace(0x4040, static_cast<uint16_t>(4096 + type), kModule, 1);
        return 0;
    }
    if (!rec || size > kLabBlockMax - kNewRecordExtra)
        return 0;
    RecordImage *image = static_cast<RecordImage *>(LabAlloc(size + kNewRecordExtra));
    if (!image)
        return 0;
    // The block comes zero-filled: reserved words, flags and the first
    // three body bytes are 0.
    labbody::SetDataLength(image, size);
    StoreLe16(image + kImageReserved22, 0xFFFF);
    RecordId *id = ImageRecordId(image);
    SetNullRecordId(id);
    // The version of a new record is never the any-version 0xFFFF.
    ++RecordSerial;
    if ((RecordSerial & 0xFFFF) == 0xFFFF)
        ++RecordSerial;
    StoreLe16(image + kImageVersion, static_cast<uint16_t>(RecordSerial));
    image[kImageRecordType] = static_cast<unsigned char>(type);

    rec->capacity = static_cast<uint16_t>(size);
    rec->image = image;
    rec->desc = ClassDescriptor(RecordTypeClass(type));
    rec->flags = 0;
    return 1;
}

int NewEmptyLabRecord(LabRec *rec, int type)
{
    if (!NewLabRecord(rec, type, kEmptyRecordCapacity))
        return 0;
    labbody::SetDataLength(rec->image, 3);
    return 1;
}

RecordImage *AttachRecordImage(LabRec *rec)
{
    if (!rec || !rec->image)
        return nullptr;
    RecordImage *image = rec->image;
    rec->capacity = static_cast<uint16_t>(labbody::DataLength(image));
    rec->desc = ClassDescriptor(ImageClass(image));
    StoreLe32(image + kImageReserved18, 0);
    StoreLe16(image + kImageFlags, static_cast<uint16_t>(LoadLe16(image + kImageFlags) & ~kImageHasTail));
    rec->flags = 0;
    return image;
}

void FreeLabRec(LabRec *rec)
{
    if (!rec)
        return;
    LabFree(rec->image);
    rec->image = nullptr;
    rec->capacity = 0;
    rec->flags = 0;
}

RecordImage *CopyRecordImage(const RecordImage *image)
{
    if (!image)
        return nullptr;
    unsigned length = kImageHeaderSize + labbody::DataLength(image);
    unsigned tail = labbody::TailLength(image);
    if (length > LabBlockSize(image))
        return nullptr;
    RecordImage *copy = static_cast<RecordImage *>(LabAlloc(length + tail));
    if (!copy)
        return nullptr;
    memcpy(copy, image, length + tail);
    // A missing or empty tail leaves the copy without the tail flag.
    if (tail <= 1)
        StoreLe16(copy + kImageFlags, static_cast<uint16_t>(LoadLe16(copy + kImageFlags) & ~kImageHasTail));
    return copy;
}

int ExtractSubRecord(const LabRec *rec, int f, unsigned k, LabRec *out)
{
    int t = FieldType(rec, f);
    if (t < 0 || !IsSubRecordType(static_cast<unsigned>(t)) || !out)
        return 0;
    unsigned len = 0;
    const unsigned char *data = OccurrenceData(rec, f, k, &len);
    if (!data)
        return 0;
    if (!NewLabRecord(out, t & 0xFF, len))
        return 0;
    memcpy(ImageBody(out->image), data, len);
    // An occurrence is handed out as a record only when it is a sound one,
    // as a loaded record is; the parent's validation does not look inside.
    if (ValidateLabRecord(out) != 0) {
        FreeLabRec(out);
        return 0;
    }
    return 1;
}
