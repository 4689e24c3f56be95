// The data-file set's view of the loaded description.
#include "db/dataset_desc.h"

#include "common/dbdesc_access.h"
#include "common/filekind.h"

// Returns false when no description is loaded, and the counts are then left untouched.
bool DescDataFileCounts(DataFileCounts *counts)
{
    if (!CurrentDbDesc)
        return false;
    counts->count = CurrentDbDesc.DataFileCount();
    counts->firstPhysical = CurrentDbDesc.FirstDataFile();
    counts->logicalCount = CurrentDbDesc.RecordTypeCount();
    counts->firstLogical = CurrentDbDesc.FirstRecordType();
    return true;
}

bool DescLogicalMapEntry(uint8_t i, uint8_t *physical)
{
    // An absent entry gives false and leaves physical unchanged.
    const std::optional<uint8_t> entry = CurrentDbDesc.PhysicalFileOf(i);
    if (!entry)
        return false;
    *physical = *entry;
    return true;
}

bool DescDataFilePath(unsigned slot, char *path, size_t size)
{
    // A slot without a name gives false. Otherwise the path is built with the record-file kind in
    // the data directory, and a failed build gives false.
    const char *name = CurrentDbDesc.DataFileName(slot).TextPtr();
    if (name == nullptr)
        return false;
    return BuildPath(path, size, name, kFileKindRecord, DirectoryTable[kDirData]) != nullptr;
}
