// Description modules: a 32-bit PE file read as data.  The sections are
// laid at their addresses into a zeroed image, the HIGHLOW base
// relocations turn every address into an arena offset, and the first export
// must be the variable "DataBaseInformation" that holds the root's address.
#include "db/dbdesc.h"
#include "db/dbdesc_load.h"

#include "common/lebytes.h"
#include "zxcore/zxfile.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Only this many leading bytes are read as headers, so the PE header and the whole section table
// must lie inside them; a shorter file is refused.
constexpr uint32_t kHeaderBytes = 4096;
// Zero bytes kept behind the highest section end, so the image size is that end plus 8192.
constexpr uint32_t kImageSlack = 8192;
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint16_t kPe32Magic = 0x10B;
// Keeps every header field read, up to the relocation size at pe + 164, inside the header bytes:
// pe may be at most 3928.
constexpr uint32_t kPeFieldsEnd = 168; // the PE header fields read end at +168
constexpr uint32_t kSectionEntry = 40;
constexpr uint32_t kExportDirectory = 40;
// The comparison covers the NUL too, so an export name that merely begins with this text does not
// match.
constexpr char kRootExport[] = "DataBaseInformation"; // 20 bytes with its NUL

// Closes the stream on each return path of ReadDescriptionImage.
struct File {
    std::FILE *f = nullptr;
    ~File()
    {
        if (f != nullptr)
            std::fclose(f);
    }
};

// Image address, byte count (used both to read and to place) and file offset of one section, from
// entry bytes 12, 16 and 20.
struct Section {
    uint32_t address, size, raw;
};

// Whether [at, at + n) lies inside an image of size bytes.
bool Inside(uint64_t at, uint64_t n, uint64_t size)
{
    // The sum is taken in 64 bits, so 32-bit offsets near the top cannot wrap round and pass.
    return at + n <= size;
}

// Walks the base relocation blocks at image offset at; each 16-bit entry has a type in its top
// four bits and a page offset in its low twelve. Each 32-bit target is rebased to the arena: with
// imageBase 0x400000, 0x401234 becomes 0x1234 + 4096 = 0x2234. Type 0 entries are padding; any
// type but 3 fails the load.
bool ApplyRelocations(uint8_t *image, uint64_t size, uint32_t at, uint32_t dirSize, uint32_t imageBase)
{
    uint64_t pos = 0;
    while (pos < dirSize) {
        const uint64_t block = static_cast<uint64_t>(at) + pos;
        if (!Inside(block, 8, size))
            return false;
        const uint32_t page = LoadLe32(image + block);
        const uint32_t blockSize = LoadLe32(image + block + 4);
        // A zero block size ends the walk like the end of the directory.
        if (blockSize == 0)
            break;
        // A block must hold its own 8-byte header and stay inside both the directory and the
        // image.
        if (blockSize < 8 || pos + blockSize > dirSize || !Inside(block, blockSize, size))
            return false;
        // An odd trailing byte of a block is ignored.
        for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            const uint16_t entry = LoadLe16(image + block + e);
            const unsigned type = entry >> 12;
            if (type == 0)
                continue;
            if (type != 3)
                return false;
            const uint64_t target = static_cast<uint64_t>(page) + (entry & 0xFFF);
            if (!Inside(target, 4, size))
                return false;
            StoreLe32(image + target, LoadLe32(image + target) - imageBase + kDescImageOffset);
        }
        pos += blockSize;
    }
    return true;
}

// The root's arena offset through the first export, or 0.
uint32_t ExportedRoot(const uint8_t *image, uint64_t size, uint32_t exportAt)
{
    // Export directory bytes 28 and 32 give the image addresses of the function and name tables;
    // only their first entries are read.
    if (!Inside(exportAt, kExportDirectory, size))
        return 0;
    const uint32_t functions = LoadLe32(image + exportAt + 28);
    const uint32_t names = LoadLe32(image + exportAt + 32);
    if (!Inside(functions, 4, size) || !Inside(names, 4, size))
        return 0;
    const uint32_t firstName = LoadLe32(image + names);
    if (!Inside(firstName, sizeof kRootExport, size) ||
        std::memcmp(image + firstName, kRootExport, sizeof kRootExport) != 0)
        return 0;
    // The first function entry is the exported variable's address; its 4 bytes hold the root's
    // address, already turned into an arena offset by the relocations.
    const uint32_t variable = LoadLe32(image + functions);
    if (!Inside(variable, 4, size))
        return 0;
    const uint32_t root = LoadLe32(image + variable);
    // root - kDescImageOffset is the root's image offset; the whole root record must lie inside
    // the image.
    if (root < kDescImageOffset || !Inside(root - kDescImageOffset, kDbiRootSize, size))
        return 0;
    return root;
}

// Reads the headers, places the sections, relocates them and finds the root; returns its arena
// offset or 0, leaving arena however far it got.
uint32_t ReadImage(std::FILE *f, std::vector<uint8_t> &arena)
{
    uint8_t h[kHeaderBytes];
    if (std::fread(h, 1, kHeaderBytes, f) != kHeaderBytes || h[0] != 'M' || h[1] != 'Z')
        return 0;
    const uint32_t pe = LoadLe32(h + 60);
    if (pe > kHeaderBytes - kPeFieldsEnd || LoadLe32(h + pe) != kPeSignature || LoadLe16(h + pe + 24) != kPe32Magic)
        return 0;
    // Counted from the optional header at pe + 24: the image base is its byte 28, the export
    // directory its byte 96 and the relocation directory its bytes 136 and 140.
    const uint32_t sections = LoadLe16(h + pe + 6);
    const uint32_t optionalSize = LoadLe16(h + pe + 20);
    const uint32_t imageBase = LoadLe32(h + pe + 52);
    const uint32_t exportAt = LoadLe32(h + pe + 120);
    const uint32_t relocAt = LoadLe32(h + pe + 160);
    const uint32_t relocSize = LoadLe32(h + pe + 164);
    // The section table follows the optional header at whatever size that header declares.
    const uint64_t table = static_cast<uint64_t>(pe) + 24 + optionalSize;
    if (!Inside(table, static_cast<uint64_t>(kSectionEntry) * sections, kHeaderBytes))
        return 0;

    // The file size bounds each section's raw bytes, all checked before any allocation.
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long fileSize = std::ftell(f);
    if (fileSize < 0)
        return 0;

    std::vector<Section> secs;
    uint64_t end = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t *e = h + table + kSectionEntry * i;
        Section s = {LoadLe32(e + 12), LoadLe32(e + 16), LoadLe32(e + 20)};
        const uint64_t top = static_cast<uint64_t>(s.address) + s.size;
        if (top > kDescImageLimit || !Inside(s.raw, s.size, static_cast<uint64_t>(fileSize)))
            return 0;
        if (top > end)
            end = top;
        secs.push_back(s);
    }
    const uint64_t size = end + kImageSlack;

    try {
        // Zero-filled, so the 4096 bytes before the image and every gap between sections read as
        // zero; a failed allocation fails the load.
        arena.assign(kDescImageOffset + size, 0);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    uint8_t *image = arena.data() + kDescImageOffset;
    for (const Section &s : secs) {
        if (s.size == 0)
            continue;
        // Sections are read in table order, so a later one overwrites any overlap with an earlier
        // one.
        if (std::fseek(f, static_cast<long>(s.raw), SEEK_SET) != 0 || std::fread(image + s.address, 1, s.size, f) != s.size)
            return 0;
    }
    // Relocation comes before the export lookup because the root's address is read from relocated
    // bytes.
    if (!ApplyRelocations(image, size, relocAt, relocSize, imageBase))
        return 0;
    const uint32_t root = ExportedRoot(image, size, exportAt);
    // root is an arena offset, so the version word is written relative to arena.data(), not to the
    // image.
    if (root != 0)
        StoreLe16(arena.data() + root + kDbiVersion, 200);
    return root;
}

} // namespace

uint32_t ReadDescriptionImage(const char *path, std::vector<uint8_t> &image)
{
    // Emptied first, so a null path also leaves the image empty.
    image.clear();
    if (path == nullptr)
        return 0;
    File file;
    // A FIFO or device named as the module is refused like a missing file
    // instead of holding the open.
    file.f = FileOpenRegularStream(path);
    if (file.f == nullptr)
        return 0;
    const uint32_t root = ReadImage(file.f, image);
    // Swapping with an empty vector gives back the capacity too, which clear keeps.
    if (root == 0)
        std::vector<uint8_t>().swap(image);
    return root;
}

DataBaseInformation LoadDescriptionImage(const char *path, DescriptionBuffer *place)
{
    std::vector<uint8_t> image;
    const uint32_t root = ReadDescriptionImage(path, image);
    // The module is read even with no place, but the result is then dropped.
    if (place == nullptr)
        return DataBaseInformation();
    if (root == 0) {
        // A failed read also releases whatever place held before.
        place->Release();
        return DataBaseInformation();
    }
    place->Adopt(std::move(image));
    return place->RootAt(root);
}
