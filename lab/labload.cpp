// Loading a stored record into a record buffer.
#include "lab/labbody.h"
#include "lab/labrec.h"

#include "db/recops.h"

#include <cstring>

namespace {

constexpr ExecErr kNoMemory = 8;
constexpr ExecErr kBadFileNumber = 69;
constexpr ExecErr kBadRecord = 113;

void *LabAllocHook(uint16_t size)
{
    return LabAlloc(size);
}

// Installs the record-buffer allocator as the record engine's memory hooks
// for one read, whatever the open request installed, and puts them back.
class LabMemoryHooks {
public:
    LabMemoryHooks() : saved_(RecordMemoryHooks) { RecordMemoryHooks = RecordMemoryHookPair{LabAllocHook, LabFree}; }
    ~LabMemoryHooks() { RecordMemoryHooks = saved_; }
    LabMemoryHooks(const LabMemoryHooks &) = delete;
    LabMemoryHooks &operator=(const LabMemoryHooks &) = delete;

private:
    RecordMemoryHookPair saved_;
};

} // namespace

int LoadLabRecordFrom(int file, LabRec *rec, RecordId *id)
{
    if (!rec || !id || file < 0 || file > 255)
        return kBadFileNumber;
    uint16_t length = kImageHeaderSize;
    void *block = nullptr;
    ExecErr err;
    {
        LabMemoryHooks hooks;
        err = ReadRecord(static_cast<uint8_t>(file), id, &length, &block);
    }
    if (err != 0)
        return err;
    if (length == 0 || !block) {
        // A record without data: a new empty record of the identifier's type.
        if (!NewEmptyLabRecord(rec, static_cast<int>(RecordIdType(id))))
            return kNoMemory;
        return 0;
    }
    if (length < kImageHeaderSize) {
        LabFree(block);
        return kBadRecord;
    }
    RecordImage *image = static_cast<RecordImage *>(block);
    memcpy(image + kImageRecordId, id->bytes, sizeof id->bytes);
    StoreLe16(image, 0);
    labbody::SetDataLength(image, length - kImageHeaderSize);
    LabRec loaded;
    loaded.image = image;
    AttachRecordImage(&loaded);
    // Stored bytes are handed out only when they hold a sound image.
    if (ValidateLabRecord(&loaded) != 0) {
        LabFree(block);
        return kBadRecord;
    }
    *rec = loaded;
    return 0;
}
