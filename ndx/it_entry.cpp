// Entry points by index id, record keys and hit sets.
#include <cstring>

#include "ndx/it_add.h"
#include "ndx/it_cmp.h"
#include "ndx/it_collate.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"

DerivedTextFunction DerivedTextSource = nullptr;

namespace {

constexpr uint16_t kRecordIdType = 0x0A06;
constexpr uint8_t kHitSetFlags = kIndexUnique | kIndexTemporary;
constexpr uint8_t kTextHitSetFlags = kIndexTemporary | kIndexDerivedText;

uint8_t FirstKeyBuffer[kMaxKeyBytes];
uint8_t NextKeyBuffer[kMaxKeyBytes];

const uint8_t *HandOut(const IndexKey &k, uint8_t *buffer, char *copy)
{
    std::memcpy(buffer, k.bytes, kMaxKeyBytes);
    if (copy != nullptr) {
        std::memcpy(copy, k.bytes, kMaxTextKeyChars);
        copy[kMaxTextKeyChars] = 0;
    }
    return buffer;
}

bool Inserted(int rc) { return rc == kIndexOk || rc == kIndexDuplicateKey || rc == kIndexDuplicateEntry; }

} // namespace

int IndexFindById(int id, IndexData *data, IndexKey *key)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return kIndexBadId;
    return IndexFind(&d, data, key, CMP_SUFFIX);
}

int CompareKeysById(int id, const IndexKey *a, const IndexKey *b)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return -1;
    IndexKey pa, pb;
    PrepareKeyCopy(&d, a, &pa);
    PrepareKeyCopy(&d, b, &pb);
    return CompareIndexKeys(&d, pa.bytes, pb.bytes, CMP_SECOND_PASS);
}

uint32_t IndexEntryCount(int id)
{
    IndexDesc d;
    return LoadIndexDesc(id, &d) == 0 ? d.entryCount : 0;
}

const uint8_t *FirstIndexKey(int id, IndexData *data, char *copy)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return nullptr;
    IndexKey k = {};
    IndexData v = {};
    if (IndexStep(&d, &v, nullptr, &k, 0, +1) != 0)
        return nullptr;
    if (data != nullptr)
        *data = v;
    return HandOut(k, FirstKeyBuffer, copy);
}

const uint8_t *NextIndexKey(int id, const IndexData *data, const uint8_t *key, IndexData *dataOut, char *copy)
{
    IndexDesc d;
    if (key == nullptr || data == nullptr || LoadIndexDesc(id, &d) != 0)
        return nullptr;
    IndexKey k;
    std::memcpy(k.bytes, key, kMaxKeyBytes);
    IndexData v = *data;
    if (IndexFind(&d, &v, &k, CMP_DATA | CMP_SECOND_PASS) != 0)
        return nullptr;
    if (IndexStep(&d, &v, nullptr, &k, 0, +1) != 0)
        return nullptr;
    if (dataOut != nullptr)
        *dataOut = v;
    return HandOut(k, NextKeyBuffer, copy);
}

int AddRecordKeyById(int id, const RecordId *key, const IndexData *data)
{
    if (key == nullptr || IsNullRecordId(key))
        return 1;
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return 0;
    IndexKey k = {};
    std::memcpy(k.bytes, key->bytes, sizeof key->bytes);
    IndexData v = {};
    if (data != nullptr)
        v = *data;
    return Inserted(IndexInsert(&d, &v, &k)) ? 1 : 0;
}

int CreateKeyIndex(uint16_t format, int derived, uint16_t word)
{
    const bool byRecord = KeyFormatNumber(format) == 0 && derived == 0;
    return DefineKey(HitSetFileSet, kNextFreeId, byRecord ? kRecordIdType : static_cast<uint16_t>(KEY_TEXT), kRecordIdType,
                     static_cast<uint16_t>(IndexDefaultSortTable), format,
                     byRecord ? kHitSetFlags : kTextHitSetFlags, word);
}

void DerivedKeyText(const IndexDesc *desc, const RecordId *record, IndexKey *out)
{
    std::memset(out->bytes, 0, sizeof out->bytes);
    if (!(desc->flags & kIndexDerivedText)) {
        std::memcpy(out->bytes, record->bytes, sizeof record->bytes);
        return;
    }
    const char *text = DerivedTextSource != nullptr ? DerivedTextSource(desc, record) : nullptr;
    if (text != nullptr)
        std::memcpy(out->bytes, text, strnlen(text, kMaxTextKeyChars));
}

uint16_t KeyFormatNumber(uint16_t format) { return (format & 0x81FF) == 0x01FF ? 0 : format; }

int FlushAllIndexFiles() { return FlushIndexFiles(HitSetFileSet); }

int ShutdownIndexFiles() { return CloseIndexFiles(HitSetFileSet); }
