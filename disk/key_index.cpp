// SPDX-License-Identifier: MIT
#include "key_index.h"

namespace {

constexpr std::uint32_t kGoldenRatio = 2654435761U;  // Knuth's multiplicative hash

}  // namespace

std::uint32_t KeyIndex::home(std::uint32_t key, std::int32_t bits)
{
    // The product wraps at 32 bits and its top bits pick the slot: key 1 with 11 bits gives
    // 2654435761 >> 21 = 1265.
    return (key * kGoldenRatio) >> (32U - static_cast<std::uint32_t>(bits));
}

std::int32_t KeyIndex::find(std::uint32_t key) const
{
    const Slot* table = large ? slots : small;
    const std::int32_t bits = large ? kBits : kSmallBits;
    const std::uint32_t mask = (1U << static_cast<std::uint32_t>(bits)) - 1;
    for (std::uint32_t at = home(key, bits);; at = (at + 1) & mask) {
        const Slot& slot = table[at];
        // No key is removed singly within a generation, so the first free slot on the probe path
        // proves the key absent.
        if (slot.generation != generation) {
            return -1;
        }
        if (slot.key == key) {
            return slot.value;
        }
    }
}

bool KeyIndex::putIn(Slot* table, std::int32_t bits, std::uint32_t key, std::int32_t value)
{
    const std::uint32_t mask = (1U << static_cast<std::uint32_t>(bits)) - 1;
    std::uint32_t at = home(key, bits);
    for (; table[at].generation == generation; at = (at + 1) & mask) {
        if (table[at].key == key) {
            return false;
        }
    }
    table[at] = Slot{key, value, generation};
    return true;
}

// The small table's keys, put in the large one: its slots of earlier
// generations are free.
void KeyIndex::moveToLarge()
{
    for (const Slot& slot : small) {
        if (slot.generation == generation) {
            (void)putIn(slots, kBits, slot.key, slot.value);
        }
    }
    // The old small slots need no wiping: find() passes them over until clear() starts a
    // generation in which they count as free.
    large = true;
}

bool KeyIndex::put(std::uint32_t key, std::int32_t value)
{
    // 2048 / 4 * 3 = 1536 keys stay small; the next put moves them first, even if its key turns
    // out to be a duplicate.
    if (!large && count >= kSmallSlots / 4 * 3) {
        moveToLarge();
    }
    const bool added = large ? putIn(slots, kBits, key, value) : putIn(small, kSmallBits, key, value);
    count += added ? 1 : 0;
    return added;
}
