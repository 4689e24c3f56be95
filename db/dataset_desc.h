// What the data-file set reads from the loaded description: its counts, the
// logical-to-physical map and the data-file names.  Each answer is checked
// against the description; a missing one is reported as false.
#ifndef ZX_DB_DATASET_DESC_H
#define ZX_DB_DATASET_DESC_H

#include <cstddef>
#include <cstdint>

struct DataFileCounts {
    uint8_t count;         // byte 12
    uint8_t firstPhysical; // byte 13
    uint8_t logicalCount;  // byte 14
    uint8_t firstLogical;  // byte 15
};

bool DescDataFileCounts(DataFileCounts *counts);
// Map entry i (the physical number of logical number first logical + i).
bool DescLogicalMapEntry(uint8_t i, uint8_t *physical);
// Path of the data file of physical slot i in the data directory.
bool DescDataFilePath(unsigned slot, char *path, size_t size);

#endif
