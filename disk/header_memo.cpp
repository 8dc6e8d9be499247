// SPDX-License-Identifier: MIT
#include "header_memo.h"

#include <algorithm>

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
    header = d88::decodeSectorHeader(kept[at].bytes);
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

void HeaderMemo::keep(std::int32_t offset, const std::uint8_t* bytes)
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
    kept[count].offset = offset;
    std::copy(bytes, bytes + d88::kSectorHeaderSize, kept[count].bytes);
    ++count;
    next = count;
}
