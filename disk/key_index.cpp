// SPDX-License-Identifier: MIT
#include "key_index.h"

namespace {

constexpr std::uint32_t kGoldenRatio = 2654435761U;  // Knuth's multiplicative hash
constexpr std::uint32_t kMask = KeyIndex::kSlots - 1;

}  // namespace

std::uint32_t KeyIndex::home(std::uint32_t key)
{
    return (key * kGoldenRatio) >> (32U - static_cast<std::uint32_t>(kBits));
}

std::int32_t KeyIndex::find(std::uint32_t key) const
{
    for (std::uint32_t at = home(key);; at = (at + 1) & kMask) {
        const Slot& slot = slots[at];
        if (slot.generation != generation) {
            return -1;
        }
        if (slot.key == key) {
            return slot.value;
        }
    }
}

bool KeyIndex::put(std::uint32_t key, std::int32_t value)
{
    std::uint32_t at = home(key);
    for (; slots[at].generation == generation; at = (at + 1) & kMask) {
        if (slots[at].key == key) {
            return false;
        }
    }
    slots[at] = Slot{key, value, generation};
    return true;
}
