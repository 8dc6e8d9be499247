// SPDX-License-Identifier: MIT
// What a reader's result rests on, to be read again at the end of a run:
// ranges of bytes with a hash of what they held when they were read.
// Another program's write to any of them, which a size and a modification
// time can hide (a block device, a writer that puts the time back), then
// shows as a difference.
#ifndef D88CUT_FILE_READ_CHECK_H
#define D88CUT_FILE_READ_CHECK_H

#include <algorithm>
#include <cstdint>

namespace platform {

class ReadCheck {
public:
    // Far more than a run of d88cut notes: 64 disks, each a header and a
    // recognition sector with its header, and disk A's 110 sectors of its
    // twelve pieces with theirs.
    static constexpr std::int32_t kMaxRanges = 8192;

    void clear();
    void note(std::int32_t offset, const std::uint8_t* bytes, std::int32_t length);
    // One range of two parts read apart (a sector header, whose 16 bytes
    // are a multiple of 8, and the sector's data after it).
    void note(std::int32_t offset, const std::uint8_t* head, std::int32_t headLength,
              const std::uint8_t* rest, std::int32_t restLength);

    // Takes every range another check noted (a worker's, which read for
    // this one), after its own.
    void noteAll(const ReadCheck& other);

    // Whether every range still holds what it held: `read(offset, dest,
    // size)` gives the bytes now, as many as arrive. False too when more
    // ranges came than are kept: what was not kept cannot be vouched for.
    // Ranges near each other are read in one call (a disk's header and its
    // first track, the tracks of a piece), sorted by offset first.
    template <typename Read>
    bool holds(Read read);

private:
    struct Range {
        std::int32_t offset;
        std::int32_t length;
        std::uint64_t hash;
    };
    // 64 bits (see hashOn): a change of any byte changes it. `place` is
    // the word of the range that `bytes` begins at.
    static constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ULL;
    static std::uint64_t hashOn(std::uint64_t hash, std::int32_t place, const std::uint8_t* bytes,
                                std::int32_t length);
    // What one read call of holds() takes at most: ranges that fit in it
    // together are read at once, with the bytes between them.
    static constexpr std::int32_t kSpan = 16384;  // a multiple of 8: see hashOn
    static_assert(kSpan % 8 == 0, "a range read in parts hashes as a whole");
    void sortByOffset();
    template <typename Read>
    static bool holdsAlone(const Range& range, Read read, std::uint8_t (&span)[kSpan]);

    std::int32_t count = 0;
    bool overflowed = false;
    // Left uninitialised: only the first `count` are read.
    Range ranges[kMaxRanges];
};

template <typename Read>
bool ReadCheck::holds(Read read)
{
    sortByOffset();
    std::uint8_t span[kSpan];
    for (std::int32_t first = 0; first < count;) {
        const std::int32_t start = ranges[first].offset;
        std::int32_t end = first;  // ranges [first, end) are read as one span
        while (end < count && ranges[end].offset - start <= kSpan - ranges[end].length) {
            ++end;
        }
        if (end == first) {
            // A range larger than a span is read in parts.
            if (!holdsAlone(ranges[first], read, span)) {
                return false;
            }
            ++first;
            continue;
        }
        std::int32_t length = 0;
        for (std::int32_t i = first; i < end; ++i) {
            length = std::max(length, ranges[i].offset - start + ranges[i].length);
        }
        if (read(start, span, length) != length) {
            return false;
        }
        for (std::int32_t i = first; i < end; ++i) {
            if (hashOn(kHashStart, 0, span + (ranges[i].offset - start), ranges[i].length) !=
                ranges[i].hash) {
                return false;
            }
        }
        first = end;
    }
    return !overflowed;
}

template <typename Read>
bool ReadCheck::holdsAlone(const Range& range, Read read, std::uint8_t (&span)[kSpan])
{
    std::uint64_t hash = kHashStart;
    for (std::int32_t done = 0; done < range.length;) {
        const std::int32_t part = std::min(range.length - done, kSpan);
        if (read(range.offset + done, span, part) != part) {
            return false;
        }
        hash = hashOn(hash, done / 8, span, part);  // kSpan is a multiple of 8
        done += part;
    }
    return hash == range.hash;
}

// platform::readAt, with the bytes that arrive noted in `check` when one
// is given.
std::int32_t readNoted(ReadCheck* check, int descriptor, std::int32_t offset, std::uint8_t* dest,
                       std::int32_t size);

}  // namespace platform

#endif
