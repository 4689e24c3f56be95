// Walks of word lists and name lists in a loaded description, and the root
// of the open database.
#include "common/dbdesc_access.h"

DataBaseInformation CurrentDbDesc;

std::optional<uint16_t> WordListCount(DescRef list)
{
    std::optional<uint16_t> n = list.U16(0);
    // The 2-byte count and all 4*n slot bytes after it must lie inside the arena, so any slot
    // below the count can be read by WordListWord and ForEachWord.
    if (!n || !list.Covers(2, 4u * *n))
        return std::nullopt;
    return n;
}

DescRef WordListWord(DescRef list, uint32_t i)
{
    std::optional<uint16_t> n = WordListCount(list);
    if (!n || i >= *n)
        return DescRef();
    return list.Slot(2 + 4 * i);
}

std::optional<uint32_t> NameListLength(DescRef list, uint32_t limit)
{
    if (list.IsNull())
        return std::nullopt;
    for (uint32_t i = 0; i < limit; ++i) {
        std::optional<uint32_t> v = list.U32(4 * i);
        if (!v)
            return std::nullopt;
        // Element is null for a zero slot and also for a slot pointing outside the arena, so
        // either one ends the list.
        if (list.Element(i).IsNull())
            return i;
    }
    return std::nullopt;
}

DescRef NameListItem(DescRef list, uint32_t i)
{
    if (i > (UINT32_MAX - 3) / 4)
        return DescRef();
    // Each earlier item is checked first, so an index past the null end gives null instead of a
    // slot beyond the list.
    for (uint32_t j = 0; j < i; ++j)
        if (list.Element(j).IsNull())
            return DescRef();
    return list.Element(i);
}
