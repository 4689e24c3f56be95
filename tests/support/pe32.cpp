/*
 * Builds a PE32 image in one pass. The caller's sections are copied, and an export section and a
 * relocation section are generated at the next free 4096-byte-aligned addresses. Then the headers,
 * the section table and each section's raw data are laid out from file offset 0x1000, aligned to
 * 512 bytes, and the places where parts landed are recorded in layout. Put16 and Put32 grow the
 * string with zeros as needed, so fields can be written at any offset in any order.
 */
#include "pe32.h"

#include "common/lebytes.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kFirstRaw = 0x1000; // raw data starts behind the first 4096 bytes
constexpr uint32_t kOptionalSize = 224;

// Rounds v up to a multiple of a, which must not be zero; e.g. AlignUp(0x1234, 0x1000) is 0x2000.
uint32_t AlignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

void Put16(std::string &s, uint32_t at, uint16_t v)
{
    if (s.size() < at + 2)
        s.resize(at + 2, '\0');
    StoreLe16(&s[at], v);
}

void Put32(std::string &s, uint32_t at, uint32_t v)
{
    if (s.size() < at + 4)
        s.resize(at + 4, '\0');
    StoreLe32(&s[at], v);
}

} // namespace

std::string Pe32Writer::Bytes()
{
    std::vector<Pe32Section> all = sections;
    // Places the generated sections past the end of every caller section and never below 0x1000;
    // e.g. a section at 0x1000 holding 0x1800 bytes moves this to 0x3000.
    uint32_t nextVa = 0x1000;
    for (const Pe32Section &s : all)
        nextVa = std::max(nextVa, AlignUp(s.virtualAddress + static_cast<uint32_t>(s.raw.size()), 0x1000));

    // Export section: directory, function table, name table, ordinals, names.
    Pe32Section edata;
    edata.virtualAddress = nextVa;
    {
        const uint32_t n = static_cast<uint32_t>(exports.size());
        // The 40-byte directory comes first, then n function RVAs, n name RVAs, n two-byte
        // ordinals and the strings; with two exports funcs is 40, names 48, ords 56 and strings
        // 60.
        const uint32_t funcs = 40, names = funcs + 4 * n, ords = names + 4 * n;
        uint32_t strings = ords + 2 * n;
        std::string &e = edata.raw;
        e.assign(strings, '\0');
        std::string dll = "desc.wlm";
        // Offset 12 holds the RVA of the module name, which starts the string area; the following
        // fields set ordinal base 1, equal function and name counts, and the three table RVAs.
        Put32(e, 12, edata.virtualAddress + strings);
        e += dll;
        e += '\0';
        Put32(e, 16, 1);
        Put32(e, 20, n);
        Put32(e, 24, n);
        Put32(e, 28, edata.virtualAddress + funcs);
        Put32(e, 32, edata.virtualAddress + names);
        Put32(e, 36, edata.virtualAddress + ords);
        for (uint32_t i = 0; i < n; ++i) {
            Put32(e, funcs + 4 * i, exports[i].rva);
            // Name i maps to ordinal index i, so each name shares its index with its function
            // entry.
            Put16(e, ords + 2 * i, static_cast<uint16_t>(i));
            Put32(e, names + 4 * i, edata.virtualAddress + static_cast<uint32_t>(e.size()));
            e += exports[i].name;
            e += '\0';
        }
    }
    nextVa = AlignUp(edata.virtualAddress + static_cast<uint32_t>(edata.raw.size()), 0x1000);

    // Relocation section: one block per 4096-byte page, padded to 4 bytes.
    Pe32Section reloc;
    reloc.virtualAddress = nextVa;
    {
        std::map<uint32_t, std::vector<uint16_t>> pages;
        for (const Pe32Relocation &r : relocations)
            pages[r.rva & ~0xFFFu].push_back(static_cast<uint16_t>((r.type << 12) | (r.rva & 0xFFF)));
        std::string &b = reloc.raw;
        for (auto &p : pages) {
            // An odd count gets a zero word so each block stays a multiple of 4 bytes; e.g. 3
            // entries give 4 words and a 16-byte block.
            if (p.second.size() % 2 != 0)
                p.second.push_back(0);
            uint32_t at = static_cast<uint32_t>(b.size());
            Put32(b, at, p.first);
            Put32(b, at + 4, 8 + 2 * static_cast<uint32_t>(p.second.size()));
            for (std::size_t i = 0; i < p.second.size(); ++i)
                Put16(b, at + 8 + 2 * static_cast<uint32_t>(i), p.second[i]);
        }
        // The size is taken before the optional zero block, so that block lies outside the
        // directory's counted size.
        layout.relocSize = static_cast<uint32_t>(b.size());
        if (zeroEndBlock)
            b.append(8, '\0');
    }
    all.push_back(edata);
    all.push_back(reloc);

    std::string f(kFirstRaw, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    const uint32_t pe = 64;
    Put32(f, 60, pe);
    f[pe] = 'P';
    f[pe + 1] = 'E';
    Put16(f, pe + 4, 0x14C);
    Put16(f, pe + 6, static_cast<uint16_t>(all.size()));
    Put16(f, pe + 20, kOptionalSize);
    Put16(f, pe + 22, 0x2102);
    const uint32_t opt = pe + 24;
    Put16(f, opt, magic);
    Put32(f, opt + 28, imageBase);
    Put32(f, opt + 32, 0x1000);
    Put32(f, opt + 36, kFileAlign);
    // The size of image is the aligned end of the relocation section, which is placed last in the
    // address space.
    Put32(f, opt + 56, AlignUp(reloc.virtualAddress + static_cast<uint32_t>(reloc.raw.size()), 0x1000));
    Put32(f, opt + 60, kFirstRaw);
    // Declares 16 data directories; entry 0, the exports, is at 96 and entry 5, the base
    // relocations, at 136, each an RVA and a size.
    Put32(f, opt + 92, 16);
    Put32(f, opt + 96, edata.virtualAddress);
    Put32(f, opt + 100, static_cast<uint32_t>(edata.raw.size()));
    Put32(f, opt + 136, reloc.virtualAddress);
    Put32(f, opt + 140, layout.relocSize);
    const uint32_t table = opt + kOptionalSize;

    uint32_t raw = kFirstRaw;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const uint32_t e = table + 40 * static_cast<uint32_t>(i);
        const uint32_t size = static_cast<uint32_t>(all[i].raw.size());
        // The last two entries are the generated sections; every caller section is named .data.
        std::string name = i + 2 == all.size() ? ".edata" : i + 1 == all.size() ? ".reloc" : ".data";
        f.replace(e, name.size(), name);
        Put32(f, e + 8, size);
        Put32(f, e + 12, all[i].virtualAddress);
        Put32(f, e + 16, size);
        Put32(f, e + 20, raw);
        // A match by virtual address finds the file offset where each generated section's raw data
        // landed.
        if (all[i].virtualAddress == edata.virtualAddress)
            layout.exportFile = raw;
        if (all[i].virtualAddress == reloc.virtualAddress)
            layout.relocFile = raw;
        f.resize(raw, '\0');
        f += all[i].raw;
        // E.g. raw data ending at 0x1030 puts the next section at file offset 0x1200.
        raw = AlignUp(static_cast<uint32_t>(f.size()), kFileAlign);
    }
    // The file ends with the last section's raw data, so that every
    // truncation cuts into some section.

    layout.peHeader = pe;
    layout.sectionTable = table;
    layout.exportRva = edata.virtualAddress;
    layout.relocRva = reloc.virtualAddress;
    layout.fileSize = static_cast<uint32_t>(f.size());
    return f;
}
