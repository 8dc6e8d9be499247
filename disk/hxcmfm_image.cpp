// SPDX-License-Identifier: MIT
#include "hxcmfm_image.h"

#include <climits>
#include <cstddef>

#include "d88_format.h"
#include "platform_file.h"

namespace hxcmfm {

namespace {

// Entries read: one for each side of the cylinders a disk can present.
constexpr std::int32_t kMaxEntries = DecodedDisk::kMaxCylinders * DecodedDisk::kMaxHeads;

// The track list and one side's cells; kept out of the stack.
std::uint8_t entries[kMaxEntries * kTrackEntrySize];
// Refilled for each side, so a side's cells last only until the next read.
std::uint8_t cellBytes[mfm::kMaxCells / 8];

// The entry of a side in the list, or nullptr.
const std::uint8_t* entryOf(std::int32_t listed, std::int32_t cylinder, std::int32_t head)
{
    // Entries may come in any order; if two name the same side, the first is used.
    for (std::int32_t i = 0; i < listed; ++i) {
        const std::uint8_t* entry = entries + static_cast<std::ptrdiff_t>(i) * kTrackEntrySize;
        if (static_cast<std::int32_t>(d88::decodeLe16(entry + TrackEntry::kCylinderOffset)) == cylinder &&
            entry[TrackEntry::kSideOffset] == head) {
            return entry;
        }
    }
    return nullptr;
}

// A side with no entry is not an error: size and offset become 0, and the disk is given a side of
// no cells.
DecodeOutcome decodeSide(int descriptor, const std::uint8_t* entry, std::int32_t cylinder, std::int32_t head,
                         DecodedDisk& disk)
{
    const std::uint32_t size = entry == nullptr ? 0 : d88::decodeLe32(entry + TrackEntry::kSizeOffset);
    // Checked before the read, which would otherwise run past `cellBytes`. It also keeps the
    // subtraction below from wrapping and `got * 8` within `mfm::kMaxCells`.
    if (size > sizeof cellBytes) {
        return DecodeOutcome{DecodeProblem::trackTooLong, cylinder, 0};
    }
    const std::uint32_t offset = entry == nullptr ? 0 : d88::decodeLe32(entry + TrackEntry::kDataOffset);
    // Requires offset + size to stay within INT32_MAX, written as a subtraction because the sum
    // could wrap in 32 bits.
    if (offset > static_cast<std::uint32_t>(INT32_MAX) - size) {
        return DecodeOutcome{DecodeProblem::trackOutside, cylinder, 0};
    }
    const std::int32_t got = platform::readAt(descriptor, static_cast<std::int32_t>(offset), cellBytes,
                                              static_cast<std::int32_t>(size));
    if (got < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, got};
    }
    // A side cut off by the end of the file is refused, not decoded in part.
    if (got != static_cast<std::int32_t>(size)) {
        return DecodeOutcome{DecodeProblem::trackOutside, cylinder, 0};
    }
    mfm::Cells cells;
    cells.bytes = cellBytes;
    cells.count = got * 8;
    return disk.decodeSide(cells, cylinder, head) ? DecodeOutcome{}
                                                  : DecodeOutcome{DecodeProblem::tooMuchData, 0, 0};
}

}  // namespace

DecodeOutcome decode(int descriptor, DecodedDisk& disk, RecordedFormat& format)
{
    std::uint8_t header[kHeaderSize];
    std::int32_t got = platform::readAt(descriptor, 0, header, kHeaderSize);
    if (got < 0 || got != kHeaderSize) {
        return got < 0 ? DecodeOutcome{DecodeProblem::readFailed, 0, got}
                       : DecodeOutcome{DecodeProblem::shortHeader, 0, 0};
    }
    const auto cylinders = static_cast<std::int32_t>(d88::decodeLe16(header + Header::kCylindersOffset));
    const std::int32_t heads = header[Header::kSidesOffset];
    // Past this check `listed` is at least 1, so a list read of 0 bytes cannot pass for a complete
    // one.
    if (cylinders == 0 || heads == 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    if (heads > DecodedDisk::kMaxHeads) {
        return DecodeOutcome{DecodeProblem::tooManySides, heads, 0};
    }
    const std::uint32_t listOffset = d88::decodeLe32(header + Header::kTrackListOffset);
    // Entries beyond the capacity of `entries` are not read, so a side listed only there counts as
    // missing.
    const std::int32_t listed = cylinders * heads < kMaxEntries ? cylinders * heads : kMaxEntries;
    // An offset that does not fit the signed parameter is treated as a read of nothing, and so
    // reported as a list outside the file.
    got = listOffset > static_cast<std::uint32_t>(INT32_MAX)
              ? 0
              : platform::readAt(descriptor, static_cast<std::int32_t>(listOffset), entries,
                                 listed * kTrackEntrySize);
    if (got < 0 || got != listed * kTrackEntrySize) {
        return got < 0 ? DecodeOutcome{DecodeProblem::readFailed, 0, got}
                       : DecodeOutcome{DecodeProblem::trackListOutside, 0, 0};
    }
    // Reached only once header and list are read, so a failure before this leaves the disk's
    // contents alone. One after it leaves the disk partly filled, without `finish` and with
    // `format` unwritten.
    disk.clear();
    const std::int32_t decoded =
        cylinders < DecodedDisk::kMaxCylinders ? cylinders : DecodedDisk::kMaxCylinders;
    for (std::int32_t cylinder = 0; cylinder < decoded; ++cylinder) {
        for (std::int32_t head = 0; head < heads; ++head) {
            const DecodeOutcome outcome =
                decodeSide(descriptor, entryOf(listed, cylinder, head), cylinder, head, disk);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
        }
    }
    // The revision is 0, as this container has none to tell apart; the cylinder count is the
    // header's, even above what was decoded.
    format = RecordedFormat{0, static_cast<std::int32_t>(d88::decodeLe16(header + Header::kBitRateOffset)),
                            cylinders};
    // The last argument is false because no write-protect flag is read from this header, unlike
    // HFE's.
    disk.finish(decoded, format.kbitPerSecond, false);
    return DecodeOutcome{};
}

}  // namespace hxcmfm
