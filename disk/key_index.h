// SPDX-License-Identifier: MIT
// A table from a 32-bit key (a file offset, a packed sector ID) to the
// first value put for it, for the structures that walks of crafted tracks
// fill: open addressing over 2^17 slots, emptied at once by starting a new
// generation, in zero-filled static storage that only its use touches.
// Its users keep it at most three quarters full, so that a search ends.
// The hash spreads the keys over every slot, and so over every page of
// them: the first keys of a generation go to a small table of a few
// pages, and move to the large one once they fill three quarters of it,
// so that a disk of a few thousand sectors touches a few pages, not 380.
#ifndef D88CUT_DISK_KEY_INDEX_H
#define D88CUT_DISK_KEY_INDEX_H

#include <cstdint>

class KeyIndex {
public:
    static constexpr std::int32_t kBits = 17;
    static constexpr std::int32_t kSlots = 1 << kBits;

    static constexpr std::int32_t kSmallBits = 11;
    static constexpr std::int32_t kSmallSlots = 1 << kSmallBits;

    void clear()
    {
        ++generation;
        large = false;
        count = 0;
    }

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
    static_assert(sizeof(Slot) == 12, "1.5 MiB of slots, and 24 KiB of small ones");
    static std::uint32_t home(std::uint32_t key, std::int32_t bits);
    bool putIn(Slot* table, std::int32_t bits, std::uint32_t key, std::int32_t value);
    void moveToLarge();

    // The few fields first, so that their start touches one page.
    std::uint32_t generation = 1;  // zero-filled slots are free
    bool large = false;            // this generation's keys are in `slots`, not `small`
    std::int32_t count = 0;        // keys put in this generation
    Slot small[kSmallSlots];
    Slot slots[kSlots];
};

#endif
