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
    if (kept > 0) {
        ++generation;
        kept = 0;
    }
}

bool HeaderMemo::find(std::int32_t offset, d88::SectorHeader& header) const
{
    for (std::uint32_t at = home(offset);; at = (at + 1) & kMask) {
        const Slot& slot = slots[at];
        if (slot.generation != generation) {
            return false;
        }
        if (slot.offset == offset) {
            header = d88::SectorHeader{};
            header.c = slot.id[0];
            header.h = slot.id[1];
            header.r = slot.id[2];
            header.n = slot.id[3];
            header.sectorCount = slot.sectorCount;
            header.dataSize = slot.dataSize;
            return true;
        }
    }
}

void HeaderMemo::keep(std::int32_t offset, const d88::SectorHeader& header)
{
    if (kept >= kMaxKept) {
        return;
    }
    std::uint32_t at = home(offset);
    while (slots[at].generation == generation) {
        if (slots[at].offset == offset) {
            return;
        }
        at = (at + 1) & kMask;
    }
    slots[at] = Slot{offset,
                     {header.c, header.h, header.r, header.n},
                     static_cast<std::uint16_t>(header.sectorCount),
                     static_cast<std::uint16_t>(header.dataSize),
                     generation};
    ++kept;
}
