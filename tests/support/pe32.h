// A minimal writer of 32-bit PE files for tests: DOS stub header, PE and
// optional headers, sections, an export directory and base relocations.
// Only what a data-only reader of such a file looks at is filled in.
//
//     Pe32Writer w;
//     w.imageBase = 0x10000000;
//     w.sections.push_back({0x1000, dataBytes});
//     w.relocations.push_back({0x1000 + 20, 3});       // HIGHLOW at RVA 0x1014
//     w.exports.push_back({"DataBaseInformation", 0x1000 + 20});
//     std::string file = w.Bytes();                    // also fills w.layout
//
// Bytes() appends an export section and a relocation section behind the
// caller's sections (at the next 4096-byte boundary of the address space)
// and records where things landed in `layout`, so damage tests can patch
// the file at known places.
#ifndef ZX_TESTS_PE32_H
#define ZX_TESTS_PE32_H

#include <cstdint>
#include <string>
#include <vector>

struct Pe32Section {
    uint32_t virtualAddress = 0;
    std::string raw; // its raw data (size of raw data = raw.size())
};

struct Pe32Relocation {
    uint32_t rva = 0;  // address of the slot
    uint16_t type = 3; // 3 HIGHLOW, 0 padding, anything else for refusal tests
};

struct Pe32Export {
    std::string name;
    uint32_t rva = 0; // function-table entry
};

// File offsets (and RVAs) of the parts that Bytes() wrote.
struct Pe32Layout {
    uint32_t peHeader = 0;      // offset of "PE\0\0"
    uint32_t sectionTable = 0;  // offset of the first section entry
    uint32_t exportRva = 0;     // export directory
    uint32_t exportFile = 0;
    uint32_t relocRva = 0;      // first relocation block
    uint32_t relocFile = 0;
    uint32_t relocSize = 0;     // the relocation directory's size
    uint32_t fileSize = 0;
};

class Pe32Writer {
public:
    uint32_t imageBase = 0x10000000;
    uint16_t magic = 0x10B;
    std::vector<Pe32Section> sections;
    std::vector<Pe32Relocation> relocations;
    std::vector<Pe32Export> exports;
    // Write an 8-byte zero block behind the relocation blocks (not counted
    // in the directory size).
    bool zeroEndBlock = true;

    std::string Bytes();
    Pe32Layout layout;
};

#endif
