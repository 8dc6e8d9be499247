// SPDX-License-Identifier: MIT
// A table from a 32-bit key (a file offset, a packed sector ID) to the
// first value put for it, for the structures that walks of crafted tracks
// fill: open addressing over 2^17 slots, emptied at once by starting a new
// generation, in zero-filled static storage that only its use touches.
// Its users keep it at most three quarters full, so that a search ends.
#ifndef D88CUT_DISK_KEY_INDEX_H
#define D88CUT_DISK_KEY_INDEX_H

#include <cstdint>

class KeyIndex {
public:
    static constexpr std::int32_t kBits = 17;
    static constexpr std::int32_t kSlots = 1 << kBits;

    void clear() { ++generation; }

    // The value put for the key; -1 when none was.
    std::int32_t find(std::uint32_t key) const;

    // Puts the value for the key; false, keeping the first, when the key
    // has one.
    bool put(std::uint32_t key, std::int32_t value);

private:
    struct Slot {
        std::uint32_t key;
        std::int32_t value;
        std::uint32_t generation;  // the slot is taken when it is the current one
    };
    static_assert(sizeof(Slot) == 12, "1.5 MiB of slots");
    static std::uint32_t home(std::uint32_t key);

    Slot slots[kSlots];
    std::uint32_t generation = 1;  // zero-filled slots are free
};

#endif
