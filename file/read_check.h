// SPDX-License-Identifier: MIT
// What a reader's result rests on, to be read again at the end of a run:
// ranges of bytes with a hash of what they held when they were read. A
// range that goes on where the last one ended extends it, so that a run
// of sectors is one range. Another program's write to any of them, which
// a size and a modification time can hide (a block device, a writer that
// puts the time back), then shows as a difference.
#ifndef D88CUT_FILE_READ_CHECK_H
#define D88CUT_FILE_READ_CHECK_H

#include <cstdint>

namespace platform {

class ReadCheck {
public:
    // Far more than a run of d88cut notes: 64 disks, each a header, a
    // recognition sector and twelve pieces of a few runs of sectors.
    static constexpr std::int32_t kMaxRanges = 4096;

    void clear();
    void note(std::int32_t offset, const std::uint8_t* bytes, std::int32_t length);

    // Whether every range still holds what it held: `read(offset, dest,
    // size)` gives the bytes now, as many as arrive. False too when more
    // ranges came than are kept: what was not kept cannot be vouched for.
    template <typename Read>
    bool holds(Read read) const;

private:
    struct Range {
        std::int32_t offset;
        std::int32_t length;
        std::uint64_t hash;
    };
    // FNV-1a, 64 bits: a change of any byte changes it, and it goes on
    // from where it stopped.
    static constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ULL;
    static std::uint64_t hashOn(std::uint64_t hash, const std::uint8_t* bytes, std::int32_t length);

    // Left uninitialised: only the first `count` are read.
    Range ranges[kMaxRanges];
    std::int32_t count = 0;
    bool overflowed = false;
};

template <typename Read>
bool ReadCheck::holds(Read read) const
{
    constexpr std::int32_t kBlock = 4096;
    std::uint8_t block[kBlock];
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint64_t hash = kHashStart;
        for (std::int32_t done = 0; done < ranges[i].length;) {
            const std::int32_t part = ranges[i].length - done < kBlock ? ranges[i].length - done : kBlock;
            if (read(ranges[i].offset + done, block, part) != part) {
                return false;
            }
            hash = hashOn(hash, block, part);
            done += part;
        }
        if (hash != ranges[i].hash) {
            return false;
        }
    }
    return !overflowed;
}

// platform::readAt, with the bytes that arrive noted in `check` when one
// is given.
std::int32_t readNoted(ReadCheck* check, int descriptor, std::int32_t offset, std::uint8_t* dest,
                       std::int32_t size);

}  // namespace platform

#endif
