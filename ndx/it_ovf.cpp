// Overflow lists: not built yet.  A multi-valued descriptor is refused with
// 9 by every call; indexes without lists get what the list code gives them.
#include "ndx/it_ovf.h"

namespace {

inline bool HasLists(const IndexDesc *desc)
{
    return (desc->flags & kIndexMultiValued) && desc->id >= 0 && desc->id < kFirstOverflowId;
}

}  // namespace

int NewOverflowList(const uint8_t *, uint8_t *, int)
{
    return kIndexBadId;
}

int AddToOverflowList(IndexDesc *, PageHandle *, int, const uint8_t *)
{
    return kIndexBadId;
}

int CheckOverflowList(IndexDesc *desc, const uint8_t *, uint8_t *, int)
{
    return (desc->flags & kIndexMultiValued) ? kIndexBadId : kIndexOk;
}

int StepOverflowList(IndexDesc *desc, uint8_t *, int, int)
{
    return HasLists(desc) ? kIndexBadId : kIndexOk;
}
