// Small accessors of record identifiers, image headers and record buffers.
#include "lab/labbody.h"
#include "lab/labrec.h"

int IsAnyVersion(const RecordId *id)
{
    return id && RecordIdVersion(id) == kAnyVersion ? 1 : 0;
}

// Byte 3 of the identifier is its type, which lands at image offset 9 (6 + 3) when the identifier
// sits in a header.
void SetRecordIdType(RecordId *id, int type)
{
    if (id)
        id->bytes[3] = static_cast<unsigned char>(type);
}

// -1 without an identifier, else the class that RecordTypeClass gives for its type byte.
int RecordIdClass(const RecordId *id)
{
    if (!id)
        return -1;
    return RecordTypeClass(static_cast<int>(RecordIdType(id)));
}

// The type byte at header offset 9; -1 without an image, so callers can tell absence from type 0.
int ImageRecordType(const RecordImage *image)
{
    return image ? image[kImageRecordType] : -1;
}

void SetImageRecordType(RecordImage *image, int type)
{
    if (image)
        image[kImageRecordType] = static_cast<unsigned char>(type);
}

int ImageClass(const RecordImage *image)
{
    return image ? RecordTypeClass(image[kImageRecordType]) : -1;
}

// A buffer without an image also gives -1, through ImageRecordType.
int LabRecType(const LabRec *rec)
{
    return rec ? ImageRecordType(rec->image) : -1;
}

int LabRecClass(const LabRec *rec)
{
    return rec ? ImageClass(rec->image) : -1;
}

RecordId *ImageRecordId(RecordImage *image)
{
    return image ? reinterpret_cast<RecordId *>(image + kImageRecordId) : nullptr;
}

const RecordId *ImageRecordId(const RecordImage *image)
{
    return image ? reinterpret_cast<const RecordId *>(image + kImageRecordId) : nullptr;
}

// The identifier is writable, since only the buffer, not its image, is const.
RecordId *LabRecRecordId(const LabRec *rec)
{
    return rec ? ImageRecordId(rec->image) : nullptr;
}

unsigned char *ImageBody(RecordImage *image)
{
    return image ? image + kImageHeaderSize : nullptr;
}

const unsigned char *ImageBody(const RecordImage *image)
{
    return image ? image + kImageHeaderSize : nullptr;
}

// The tail starts right after the body: with D = 3 it is at 30 + 3 = 33.
int ImageTailOffset(const RecordImage *image)
{
    return image ? static_cast<int>(kImageHeaderSize + labbody::DataLength(image)) : -1;
}

unsigned ImageDataLength(const RecordImage *image)
{
    return image ? labbody::DataLength(image) : 0;
}
