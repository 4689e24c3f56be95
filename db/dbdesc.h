// Loading a database description: a relocatable description file (".zxm",
// with its parent "dbdescp" or "dbdesca" for names ending in 'r' or 'a') or
// a 32-bit PE description module (".wlm", and "dbdescn"), read purely as
// data: no code of a module is ever run.
//
//     CurrentDbDesc = LoadDbDesc("konyvr");   // module first, then the file
//     if (!CurrentDbDesc) return 109;          // "Nincs adatbázis leírás"
//     ...                                      // read through common/dbdesc_access.h
//     FreeDescription();                       // CurrentDbDesc becomes null
//
// Everything loaded lives in one arena (DescriptionBuffers): a description
// file's data starts at arena offset 2 and its parent's right behind it; a
// module image starts at arena offset kDescImageOffset.  Every relocated
// slot holds an arena offset (0 stays null).  The root returned refers to
// the process-wide buffer and stays valid until FreeDescription or the next
// successful load, which replaces it; a failed load leaves what was loaded.
// Every structural fault of the input gives no root.
#ifndef ZX_DB_DBDESC_H
#define ZX_DB_DBDESC_H

#include "common/dbdesc_access.h"

#include <cstdint>
#include <vector>

// The storage of one loaded description and the arena over it.
class DescriptionBuffer {
public:
    DescriptionBuffer() = default;
    DescriptionBuffer(const DescriptionBuffer &) = delete;
    DescriptionBuffer &operator=(const DescriptionBuffer &) = delete;

    // Takes the bytes over (the previous ones are released).
    void Adopt(std::vector<uint8_t> &&bytes);
    void Release();
    bool Empty() const { return bytes_.empty(); }
    const DescArena *Arena() const { return &arena_; }
    DataBaseInformation RootAt(uint32_t offset) const { return DataBaseInformation(DescRef(&arena_, offset)); }

private:
    std::vector<uint8_t> bytes_;
    DescArena arena_;
};

// The process-wide buffer that LoadDbDesc and LoadDbDescBlob fill.
extern DescriptionBuffer DescriptionBuffers;

// Arena offset of a module image's first byte (its address 0).
constexpr uint32_t kDescImageOffset = 4096;
// Largest image (highest section address + size) a module may have.
constexpr uint32_t kDescImageLimit = 64u << 20;

// The description of that name (at most 9 characters): the root, or null.
// "NEWDBDESC: <path>\n" goes to standard error when a module is loaded.
DataBaseInformation LoadDbDesc(const char *name);

// The description file of that base name (no parent, no conversion) into
// DescriptionBuffers: the root, or null.
DataBaseInformation LoadDbDescBlob(const char *baseName);

// The module at path into *place: the root (version set to 200), or null
// with *place released.
DataBaseInformation LoadDescriptionImage(const char *path, DescriptionBuffer *place);

// Releases the loaded description; CurrentDbDesc becomes null.
void FreeDescription();

// Applies the relocations of a description file to its data, which lies at
// arena[dataStart .. dataStart + dataSize): each u16 r of the table names
// the 4-byte slot at data offset r - 2, whose first two bytes give a data
// offset t; the slot becomes the arena offset dataStart + t.  false (the
// data then partly relocated) when r < 2, the slot does not lie inside the
// data, or t does not.
bool RelocateSlots(uint8_t *arena, uint32_t dataStart, uint32_t dataSize, const uint8_t *table, uint32_t tableBytes);

#endif
