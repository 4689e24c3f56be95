// Large hostile descriptions for the loader's tests and benchmark: name
// lists that share one long list whose slots all name an unterminated tail,
// in one description file or in a child whose raw slots reach into the tail
// of its parent.  A loader that scans such a tail once per slot takes
// seconds; one that looks at each byte once takes well under a millisecond.
#ifndef ZX_TESTS_DESCCRAFTED_H
#define ZX_TESTS_DESCCRAFTED_H

#include "descbuilder.h"

#include <cstdint>
#include <string>
#include <vector>

// One file: `lists` name tables that are all the same list of `slots`
// slots; every slot but one names the start of `tailBytes` bytes of CWI
// 0x85 that end the data without a terminator, and slot `cwiSlot` names
// the terminated CWI text "\x93\x8E" (which reads F5 C4 once converted).
struct SharedTailFile {
    DescBuilder b;
    uint32_t list = 0, tail = 0, cwi = 0, cwiSlot = 0;
};

inline SharedTailFile MakeSharedTailFile(uint32_t slots, uint32_t tailBytes, uint32_t lists = 255)
{
    SharedTailFile f;
    f.cwi = f.b.Text("\x93\x8E");
    f.list = f.b.Slots(std::vector<uint32_t>(slots + 1, 0)); // null end included
    const uint32_t table = f.b.Slots(std::vector<uint32_t>(lists, f.list));
    f.b.SetRootU8(kDbiNameTableCount, static_cast<uint8_t>(lists));
    f.b.SetRootU8(kDbiFirstNameTable, 1);
    f.b.SetRootSlot(kDbiNameTables, table);
    f.tail = f.b.Bytes(std::string(tailBytes, '\x85'));
    f.cwiSlot = slots / 2;
    for (uint32_t i = 0; i < slots; ++i)
        f.b.SetSlot(f.list + 4 * i, i == f.cwiSlot ? f.cwi : f.tail);
    return f;
}

// A child (a name ending in 'r', so its parent is "dbdescp") with `lists`
// name tables that are all one list of `slots` raw slots, not relocated,
// holding the arena offset of the parent's unterminated tail of
// `tailBytes` bytes of CWI 0x85.  The parent's data lies behind the
// child's in the arena, from arena offset 2 + the child's data size.
struct ChildParentTail {
    DescBuilder child, parent;
    uint32_t list = 0, parentStart = 0, tailArena = 0;
};

inline ChildParentTail MakeChildParentTail(uint32_t slots, uint32_t tailBytes, uint32_t lists = 255)
{
    ChildParentTail f;
    f.list = f.child.Slots(std::vector<uint32_t>(slots + 1, 0));
    f.child.SetRootSlot(kDbiNameTables, f.child.Slots(std::vector<uint32_t>(lists, f.list)));
    f.child.SetRootU8(kDbiNameTableCount, static_cast<uint8_t>(lists));
    f.child.SetRootU8(kDbiFirstNameTable, 1);
    const uint32_t tail = f.parent.Bytes(std::string(tailBytes, '\x85'));
    f.parentStart = 2 + static_cast<uint32_t>(f.child.Data().size());
    f.tailArena = f.parentStart + tail;
    for (uint32_t i = 0; i < slots; ++i)
        f.child.SetU32(f.list + 4 * i, f.tailArena);
    return f;
}

#endif
