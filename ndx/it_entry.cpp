// Entry points by index id, record keys and hit sets.
#include <cstring>

#include "ndx/it_add.h"
#include "ndx/it_bas.h"
#include "ndx/it_cmp.h"
#include "ndx/it_collate.h"
#include "ndx/it_dbidx.h"
#include "ndx/it_del.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "ndx/it_set.h"
#include "lab/linkkey.h"

// The display text of the record under the index's format.
DerivedTextFunction DerivedTextSource = LinkKeyTextSource;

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

// The code a walk by id ends with, one of those its header lists: the
// end (15), an id that cannot be loaded (9), damage (11, 13), a page that
// could not be read or written back (6, 5), a file no longer open (7).
// The layers below give no other code on these paths; any other would be
// reported as damage.
int WalkEndCode(int rc)
{
    switch (rc) {
    case kIndexWriteFailed:
    case kIndexReadFailed:
    case kIndexNoFile:
    case kIndexBadId:
    case kIndexNoPage:
    case kIndexBadPosition:
    case kIndexNotFound:
        return rc;
    default:
        return kIndexNoPage;
    }
}

bool Inserted(int rc) { return rc == kIndexOk || rc == kIndexDuplicateKey || rc == kIndexDuplicateEntry; }
bool Removed(int rc) { return rc == kIndexOk || rc == kIndexNotFound; }

IndexData RecordData(const RecordId *r)
{
    IndexData v = {};
    std::memcpy(v.bytes, r->bytes, sizeof r->bytes);
    return v;
}

// In a unique user index (not multi-valued) the entry under key belongs to
// one record: 0 when it is that record's, 15 when there is none, 18 when it
// is another record's; other codes of the find.
int OwnEntry(const IndexDesc *desc, const IndexKey *key, const RecordId *r)
{
    IndexDesc work = *desc;
    IndexKey k = *key;
    IndexData found = {};
    const int rc = IndexFind(&work, &found, &k, 0);
    if (rc != 0)
        return rc;
    return std::memcmp(found.bytes, r->bytes, sizeof r->bytes) == 0 ? kIndexOk : kIndexRecordDiffers;
}

} // namespace

int IndexFindById(int id, IndexData *data, IndexKey *key)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return kIndexBadId;
    return IndexFind(&d, data, key, CMP_SUFFIX);
}

int IndexUpdateById(int id, const IndexData *data, const IndexKey *key, int insert)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return kIndexBadId;
    return insert ? IndexInsert(&d, data, key) : IndexDelete(&d, data, key);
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
    if (LoadIndexDesc(id, &d) != 0) {
        LastIndexFileError = kIndexBadId;
        return nullptr;
    }
    IndexKey k = {};
    IndexData v = {};
    const int rc = IndexStep(&d, &v, nullptr, &k, 1, +1);
    if (rc != 0) {
        LastIndexFileError = WalkEndCode(rc);
        return nullptr;
    }
    if (data != nullptr)
        *data = v;
    return HandOut(k, FirstKeyBuffer, copy);
}

const uint8_t *NextIndexKey(int id, const IndexData *data, const uint8_t *key, IndexData *dataOut, char *copy)
{
    IndexDesc d;
    if (key == nullptr || data == nullptr || LoadIndexDesc(id, &d) != 0) {
        LastIndexFileError = kIndexBadId;
        return nullptr;
    }
    IndexKey k;
    std::memcpy(k.bytes, key, kMaxKeyBytes);
    IndexData v = *data;
    // In a multi-valued index the find places the overflow cursor on the
    // member handed out (its key and record suffix name the entry), and
    // the step goes on from there.
    unsigned mode = CMP_DATA | CMP_SECOND_PASS;
    if (d.flags & kIndexMultiValued)
        mode |= CMP_SUFFIX;
    int rc = IndexFind(&d, &v, &k, mode);
    if (rc == kIndexOk) {
        rc = IndexStep(&d, &v, nullptr, &k, 1, +1);
    } else if (rc == kIndexNotFound || rc == kIndexRecordDiffers) {
        // The pair is no longer there: the caller deleted it (deleting what
        // a walk hands out empties a range of keys), or the list it was a
        // member of now holds another record.  The walk goes on at the
        // first pair after it.
        std::memcpy(k.bytes, key, kMaxKeyBytes);
        v = *data;
        rc = IndexSeekAfter(&d, &v, &k);
    }
    if (rc != 0) {
        LastIndexFileError = WalkEndCode(rc);
        return nullptr;
    }
    if (dataOut != nullptr)
        *dataOut = v;
    return HandOut(k, NextKeyBuffer, copy);
}

int AddRecordKeyById(int id, const RecordId *key, const IndexData *data)
{
    if (key == nullptr || IsNullRecordId(key))
        return 1;
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0) {
        LastIndexFileError = kIndexBadId;
        return 0;
    }
    IndexKey k = {};
    std::memcpy(k.bytes, key->bytes, sizeof key->bytes);
    IndexData v = {};
    if (data != nullptr)
        v = *data;
    const int rc = IndexInsert(&d, &v, &k);
    if (Inserted(rc))
        return 1;
    LastIndexFileError = rc;
    return 0;
}

int IndexRecordKeyById(int id, const RecordId *record, const IndexKey *key, int add)
{
    IndexDesc d;
    if (LoadIndexDesc(id, &d) != 0)
        return 0;
    if (record == nullptr || IsNullRecordId(record))
        return 1;
    return IndexRecordKey(&d, record, key, add);
}

int DeleteTempIndex(int id) { return DeleteTempSet(id, 0); }

int DetachIndexContents(int id)
{
    IndexDesc old;
    if (HitSetFileSet < 0 || LoadIndexDesc(id, &old) != 0 || old.setNumber != HitSetFileSet)
        return -1;
    const int fresh = CreateKeyIndex(old.displayFormat, (old.flags & kIndexDerivedText) ? 1 : 0, old.word);
    if (fresh < 0)
        return -1;
    IndexDesc empty;
    if (LoadIndexDesc(fresh, &empty) != 0 || LoadIndexDesc(id, &old) != 0) {
        DeleteTempIndex(fresh);
        return -1;
    }
    // The two catalogue entries exchange their contents in place, both found
    // before either is written: the old tree goes to the new id, the empty
    // index to the old id.
    IndexDesc moved = old;
    moved.id = static_cast<int16_t>(fresh);
    empty.id = static_cast<int16_t>(id);
    IndexDesc *cat1, *cat2;
    PageHandle h1, h2;
    uint8_t *d1, *d2;
    if (FindCatalogueEntry(&moved, &cat1, &h1, &d1) != 0 || FindCatalogueEntry(&empty, &cat2, &h2, &d2) != 0) {
        h1.Release();
        DeleteTempIndex(fresh);
        return -1;
    }
    uint8_t b1[kIndexDescBytes], b2[kIndexDescBytes];
    StoreIndexDescBytes(&moved, b1);
    StoreIndexDescBytes(&empty, b2);
    std::memcpy(d1, b1, sizeof b1);
    MarkPageDirty(h1, cat1);
    std::memcpy(d2, b2, sizeof b2);
    MarkPageDirty(h2, cat2);
    return MarkIndexDescDirty(cat1) == 0 ? fresh : -1;
}

int CreateKeyIndex(uint16_t format, int derived, uint16_t word)
{
    const bool byRecord = KeyFormatNumber(format) == 0 && derived == 0;
    // A text hit set collates with the default sort table: when the
    // description lacks it, the index could never be loaded again, so none
    // is defined.
    Collation c;
    if (!byRecord && IndexDefaultSortTable != SORT_TABLE_PLAIN &&
        !ResolveCollation(IndexDefaultSortTable, IndexDefaultSortTable, &c)) {
        LastIndexFileError = kIndexBadId;
        return -1;
    }
    const int set = SessionHitSetFile();
    if (set < 0)
        return -1;
    return DefineKey(set, kNextFreeId, byRecord ? kRecordIdType : static_cast<uint16_t>(KEY_TEXT), kRecordIdType,
                     static_cast<uint16_t>(IndexDefaultSortTable), format,
                     byRecord ? kHitSetFlags : kTextHitSetFlags, word);
}

int IndexRecordKey(IndexDesc *desc, const RecordId *record, const IndexKey *key, int add)
{
    if (record == nullptr)
        return 1;
    if (key != nullptr) {
        // A given key that is a null record identifier stands for no key.
        RecordId asRecord;
        std::memcpy(asRecord.bytes, key->bytes, sizeof asRecord.bytes);
        if (IsNullRecordId(&asRecord))
            return 1;
    }
    IndexKey k;
    if (key != nullptr)
        k = *key;
    else
        DerivedKeyText(desc, record, &k);
    const IndexData v = RecordData(record);
    if (add) {
        const int rc = IndexInsert(desc, &v, &k);
        if (Inserted(rc))
            return 1;
        LastIndexFileError = rc;
        return 0;
    }
    if (desc->id >= 0 && desc->id < kFirstOverflowId && (desc->flags & kIndexUnique) &&
        !(desc->flags & kIndexMultiValued)) {
        const int own = OwnEntry(desc, &k, record);
        if (own == kIndexRecordDiffers || own == kIndexNotFound)
            return 1;  // not this record's key: nothing to remove
        if (own != 0)
            return 0;
    }
    return Removed(IndexDelete(desc, &v, &k)) ? 1 : 0;
}

int UpdateDerivedKey(IndexDesc *desc, const IndexData *data, const IndexKey *key, int add)
{
    if (!(desc->flags & kIndexDerivedText))
        return 0;
    if (add)
        return Inserted(IndexInsert(desc, data, key)) ? 1 : 0;
    RecordId r;
    std::memcpy(r.bytes, data->bytes, sizeof r.bytes);
    if (!IsNullRecordId(&r))
        return Removed(IndexDelete(desc, data, key)) ? 1 : 0;
    // Every entry of the key; bounded by the entry count, so that a delete
    // that reports success without removing cannot loop.
    for (uint32_t left = desc->entryCount + 1; left > 0; --left) {
        IndexKey k = *key;
        IndexData v = {};
        if (IndexFind(desc, &v, &k, CMP_SECOND_PASS | 0x01) != 0)
            return 1;
        const int rc = IndexDelete(desc, &v, &k);
        if (rc == kIndexNotFound)
            return 1;
        if (rc != 0)
            return 0;
    }
    return 1;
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
