// SPDX-License-Identifier: MIT
#include "header_memo.h"

namespace {

constexpr std::uint32_t kGoldenRatio = 2654435761U;  // Knuth's multiplicative hash
constexpr std::uint32_t kMask = HeaderMemo::kSlots - 1;

}  // namespace

std::uint32_t HeaderMemo::home(std::int32_t offset)
{
    return (static_cast<std::uint32_t>(offset) * kGoldenRatio) >>
           (32U - static_cast<std::uint32_t>(kSlotBits));
}

void HeaderMemo::clear()
{
    if (count > 0) {
        ++generation;
        count = 0;
        next = 0;
    }
}

bool HeaderMemo::give(std::int32_t at, d88::SectorHeader& header)
{
    const Kept& found = kept[at];
    header = d88::SectorHeader{};
    header.c = found.id[0];
    header.h = found.id[1];
    header.r = found.id[2];
    header.n = found.id[3];
    header.sectorCount = found.sectorCount;
    header.dataSize = found.dataSize;
    next = at + 1;
    return true;
}

bool HeaderMemo::find(std::int32_t offset, d88::SectorHeader& header)
{
    if (next < count && kept[next].offset == offset) {
        return give(next, header);
    }
    for (std::uint32_t at = home(offset);; at = (at + 1) & kMask) {
        const Slot& slot = slots[at];
        if (slot.generation != generation) {
            return false;
        }
        if (slot.offset == offset) {
            return give(slot.kept, header);
        }
    }
}

void HeaderMemo::keep(std::int32_t offset, const d88::SectorHeader& header)
{
    if (count >= kMaxKept) {
        return;
    }
    std::uint32_t at = home(offset);
    while (slots[at].generation == generation) {
        if (slots[at].offset == offset) {
            return;
        }
        at = (at + 1) & kMask;
    }
    slots[at] = Slot{offset, count, generation};
    kept[count] = Kept{offset,
                       {header.c, header.h, header.r, header.n},
                       static_cast<std::uint16_t>(header.sectorCount),
                       static_cast<std::uint16_t>(header.dataSize)};
    ++count;
    next = count;
}
