// Description files (".zxm"): a 38-byte header, a relocation table and the
// data, laid into the arena and relocated.
#include "db/dbdesc.h"
#include "db/dbdesc_load.h"

#include "common/filekind.h"
#include "common/lebytes.h"
#include "zxcore/zxfile.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

constexpr uint32_t kHeaderSize = 38;
constexpr uint32_t kHeaderName = 22;
constexpr uint32_t kNameField = 10;
constexpr uint16_t kFileVersion = 134;

// The 10-byte name field as a terminated text (an unterminated field is
// taken whole).
bool NameFieldEquals(const uint8_t *field, const char *text)
{
    char name[kNameField + 1] = {};
    std::memcpy(name, field, kNameField);
    return strcasecmp(name, text) == 0;
}

bool ReadAll(FileHandle h, uint8_t *buf, uint32_t n)
{
    if (n == 0)
        return true;
    return FileRead(h, buf, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
}

// Reads header, relocations and data; false on any short read or when the
// data does not fit its working size.
bool ReadFileParts(FileHandle h, const char *baseName, std::vector<uint8_t> &relocs, std::vector<uint8_t> &arena,
                   uint32_t start, uint32_t &dataSize)
{
    uint8_t header[kHeaderSize];
    if (!ReadAll(h, header, kHeaderSize) || !NameFieldEquals(header + kHeaderName, baseName))
        return false;
    const uint32_t r = LoadLe16(header + 32);
    const uint32_t b = LoadLe16(header + 34);
    const uint32_t d = LoadLe16(header + 36);
    if (d > b + 15)
        return false;
    try {
        relocs.assign(2 * r, 0);
        arena.resize(start + d, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!ReadAll(h, relocs.data(), 2 * r) || !ReadAll(h, arena.data() + start, d))
        return false;
    dataSize = d;
    return true;
}

// The root's arena offset: the u16 at data offset 16 gives R0, the slot at
// R0 - 4 points to the root, which must lie wholly inside the data and be a
// "ZxDbDesc" root of the file version.
uint32_t FindRoot(const std::vector<uint8_t> &arena, uint32_t start, uint32_t d)
{
    if (d < 18)
        return 0;
    const uint8_t *data = arena.data() + start;
    const uint32_t r0 = LoadLe16(data + 16);
    if (r0 < 4 || r0 > d)
        return 0;
    const uint32_t root = LoadLe32(data + r0 - 4);
    if (root < start || static_cast<uint64_t>(root - start) + kDbiRootSize > d)
        return 0;
    const uint8_t *p = arena.data() + root;
    if (!NameFieldEquals(p + kDbiName, "ZxDbDesc") || LoadLe16(p + kDbiVersion) != kFileVersion)
        return 0;
    return root;
}

} // namespace

bool RelocateSlots(uint8_t *arena, uint32_t dataStart, uint32_t dataSize, const uint8_t *table, uint32_t tableBytes)
{
    uint8_t *data = arena + dataStart;
    for (uint32_t i = 0; i + 2 <= tableBytes; i += 2) {
        const uint32_t r = LoadLe16(table + i);
        if (r < 2 || r - 2 + 4 > dataSize)
            return false;
        uint8_t *slot = data + (r - 2);
        const uint32_t t = LoadLe16(slot);
        if (t >= dataSize)
            return false;
        StoreLe32(slot, dataStart + t);
    }
    return true;
}

uint32_t AppendDescriptionFile(std::vector<uint8_t> &arena, const char *baseName)
{
    char path[4096];
    if (baseName == nullptr || arena.size() < 2 ||
        BuildPath(path, sizeof path, baseName, kFileKindDescription, DirectoryTable[kDirDescription]) == nullptr)
        return 0;
    FileHandle h = FileOpen(path, kOpenReadOnly);
    if (h < 1)
        return 0;
    const uint32_t start = static_cast<uint32_t>(arena.size());
    std::vector<uint8_t> relocs;
    uint32_t d = 0;
    const bool read = ReadFileParts(h, baseName, relocs, arena, start, d);
    FileClose(h);
    uint32_t root = 0;
    if (read && RelocateSlots(arena.data(), start, d, relocs.data(), static_cast<uint32_t>(relocs.size())))
        root = FindRoot(arena, start, d);
    if (root == 0)
        arena.resize(start);
    return root;
}
