// SPDX-License-Identifier: MIT
#include "hxcmfm_image.h"

#include <climits>
#include <cstddef>

#include "d88_format.h"
#include "platform_file.h"

namespace hxcmfm {

namespace {

constexpr std::int32_t kMaxSides = 2;

// A negative count is the error code of a failed read and is passed on as it came; a count too
// small, zero included, becomes the problem the caller names.
DecodeOutcome readFailure(std::int32_t got, DecodeProblem shortRead)
{
    return got < 0 ? DecodeOutcome{DecodeProblem::readFailed, 0, got} : DecodeOutcome{shortRead, 0, 0};
}

// A side's entry, as the problem it has or none.
DecodeOutcome checkEntry(const std::uint8_t* entry, std::int32_t cylinder, std::uint64_t fileSize)
{
    const std::uint32_t size = d88::decodeLe32(entry + TrackEntry::kSizeOffset);
    // Compared unsigned, so that a size of 2^31 or more is refused here instead of turning
    // negative in the cast that cells() makes.
    if (size > static_cast<std::uint32_t>(mfm::kMaxCells / 8)) {
        return DecodeOutcome{DecodeProblem::trackTooLong, cylinder, 0};
    }
    const std::uint32_t offset = d88::decodeLe32(entry + TrackEntry::kDataOffset);
    // The subtraction cannot wrap, since size is bounded above. For 12500 bytes the largest offset
    // is 2147483647 - 12500 = 2147471147, so the end of the side still fits the signed 32-bit
    // offsets of the reads.
    if (offset > static_cast<std::uint32_t>(INT32_MAX) - size ||
        static_cast<std::uint64_t>(offset) + size > fileSize) {
        return DecodeOutcome{DecodeProblem::trackOutside, cylinder, 0};
    }
    return DecodeOutcome{};
}

}  // namespace

DecodeOutcome HxcMfmTracks::open(int file, std::uint64_t fileSize, RecordedFormat& format)
{
    descriptor = file;
    // An open that fails before the list is read leaves no entries to search, so entryOf() never
    // looks at uninitialised bytes.
    listed = 0;
    std::uint8_t header[kHeaderSize];
    std::int32_t got = platform::readNoted(check, descriptor, 0, header, kHeaderSize);
    if (got != kHeaderSize) {
        return readFailure(got, DecodeProblem::shortHeader);
    }
    const auto cylinders = static_cast<std::int32_t>(d88::decodeLe16(header + Header::kCylindersOffset));
    const std::int32_t heads = header[Header::kSidesOffset];
    if (cylinders == 0 || heads == 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    if (heads > kMaxSides) {
        return DecodeOutcome{DecodeProblem::tooManySides, heads, 0};
    }
    const std::uint32_t listOffset = d88::decodeLe32(header + Header::kTrackListOffset);
    // At most 65535 * 2, so the product fits. 80 cylinders of 2 sides want 160 entries, 1760
    // bytes; larger lists are cut to what the buffer holds.
    const std::int32_t wanted = cylinders * heads < kMaxEntries ? cylinders * heads : kMaxEntries;
    // An offset too large to read at counts as nothing read; as at least one entry is wanted, that
    // ends as trackListOutside.
    got = listOffset > static_cast<std::uint32_t>(INT32_MAX)
              ? 0
              : platform::readNoted(check, descriptor, static_cast<std::int32_t>(listOffset), entries,
                                    wanted * kTrackEntrySize);
    if (got != wanted * kTrackEntrySize) {
        return readFailure(got, DecodeProblem::trackListOutside);
    }
    // Set before the loop, because entryOf() searches only the listed entries.
    listed = wanted;
    for (std::int32_t cylinder = 0; cylinder < cylinders && cylinder < kMaxCylinders; ++cylinder) {
        for (std::int32_t head = 0; head < heads; ++head) {
            const std::uint8_t* entry = entryOf(cylinder, head);
            // A side the list lacks is no error: cells() gives it no cells.
            const DecodeOutcome outcome =
                entry == nullptr ? DecodeOutcome{} : checkEntry(entry, cylinder, fileSize);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
        }
    }
    format = RecordedFormat{0, static_cast<std::int32_t>(d88::decodeLe16(header + Header::kBitRateOffset)),
                            cylinders, heads};
    return DecodeOutcome{};
}

// The entry of a side in the list, or nullptr.
const std::uint8_t* HxcMfmTracks::entryOf(std::int32_t cylinder, std::int32_t head) const
{
    // Entries may come in any order; of two for the same side the first is used, by the check in
    // open() and by cells() alike.
    for (std::int32_t i = 0; i < listed; ++i) {
        const std::uint8_t* entry = entries + static_cast<std::ptrdiff_t>(i) * kTrackEntrySize;
        if (static_cast<std::int32_t>(d88::decodeLe16(entry + TrackEntry::kCylinderOffset)) == cylinder &&
            entry[TrackEntry::kSideOffset] == head) {
            return entry;
        }
    }
    return nullptr;
}

DecodeOutcome HxcMfmTracks::cells(std::int32_t cylinder, std::int32_t head, mfm::Cells& cells)
{
    // Emptied first, so that a failure or an absent side leaves no cells of an earlier call.
    cells = mfm::Cells{};
    const std::uint8_t* entry = entryOf(cylinder, head);
    if (entry == nullptr) {
        return DecodeOutcome{};
    }
    // Checked at the open: the side fits the buffer and lies in the file.
    const auto size = static_cast<std::int32_t>(d88::decodeLe32(entry + TrackEntry::kSizeOffset));
    const auto offset = static_cast<std::int32_t>(d88::decodeLe32(entry + TrackEntry::kDataOffset));
    const std::int32_t got = platform::readNoted(check, descriptor, offset, cellBytes, size);
    // The file may have become shorter since open() compared the sizes.
    if (got != size) {
        return got < 0 ? DecodeOutcome{DecodeProblem::readFailed, 0, got}
                       : DecodeOutcome{DecodeProblem::trackOutside, cylinder, 0};
    }
    cells.bytes = cellBytes;
    // Eight cells a byte: 12500 bytes give 100000. The size limit keeps this within
    // mfm::kMaxCells.
    cells.count = got * 8;
    return DecodeOutcome{};
}

}  // namespace hxcmfm
