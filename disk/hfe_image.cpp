// SPDX-License-Identifier: MIT
#include "hfe_image.h"

#include <cstddef>

#include "d88_format.h"
#include "platform_file.h"

namespace hfe {

namespace {

// Turns the track blocks of an HFE file into cells and hands them to a DecodedDisk. `decode`
// checks the header, reads the track list, then goes cylinder by cylinder: the blocks land in
// `trackBytes`, one side is gathered into `sideBytes`, and for v3 its opcodes are carried out into
// `cellBytes`. These buffers are shared by all tracks, so a side has to be decoded before the next
// one is gathered. The first problem ends the work and is returned, with `format` left unwritten.
constexpr std::int32_t kMaxTrackBytes = 65536;  // a 16-bit length, rounded up to whole blocks
static_assert(kMaxTrackBytes / 2 * 8 == mfm::kMaxCells, "a side of the longest track fits its cells");

// v3 opcodes as the file stores them: the bits of F0 to F4, first cell in
// bit 0. The byte after a rate or a skip count is stored the same way.
constexpr std::uint8_t kOpcodeMask = 0x0F;
// F1 is 11110001; reversed, it is 10001111, or 0x8F. A reversed F0, 0x0F, matches none of these
// and so adds no cells.
constexpr std::uint8_t kOpIndex = 0x8F;
constexpr std::uint8_t kOpBitRate = 0x4F;
constexpr std::uint8_t kOpSkipBits = 0xCF;
constexpr std::uint8_t kOpRandom = 0x2F;

// One track as read, and one side's cells; kept out of the stack.
std::uint8_t trackBytes[kMaxTrackBytes];
std::uint8_t sideBytes[kMaxTrackBytes / 2];
std::uint8_t cellBytes[kMaxTrackBytes / 2];

std::uint8_t reversed(std::uint8_t value)
{
    // Needed for numbers only: cells stay in file order, but a skip count has to be turned round
    // before use, as 0xC0 stands for 3.
    unsigned result = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        result |= ((static_cast<unsigned>(value) >> bit) & 1U) << (7U - bit);
    }
    return static_cast<std::uint8_t>(result);
}

// Appends cells, first cell in bit 0 as the file keeps them.
class CellWriter {
public:
    // Takes cells from bit 0 of `cells` up. Zeros are written as well as ones, because `cellBytes`
    // still holds the side decoded before. With 13 cells written, the next goes to bit 5 of byte
    // 1.
    void put(std::uint8_t cells, std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i, ++written) {
            const auto bit = static_cast<unsigned>(written & 7);
            const auto mask = static_cast<std::uint8_t>(1U << bit);
            cellBytes[written >> 3] = static_cast<std::uint8_t>(
                ((static_cast<unsigned>(cells) >> static_cast<unsigned>(i)) & 1U) != 0
                    ? (cellBytes[written >> 3] | mask)
                    : (cellBytes[written >> 3] & ~mask));
        }
    }
    std::int32_t cells() const { return written; }

private:
    std::int32_t written = 0;
};

// The cells of a v3 side with its opcodes carried out: weak cells read as
// no flux, a new data rate changes nothing that decoding needs.
mfm::Cells v3Cells(std::int32_t length)
{
    CellWriter writer;
    mfm::Cells cells;
    // No input byte yields more than 8 cells, so the output fits `cellBytes`, which is as large as
    // `sideBytes`.
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint8_t byte = sideBytes[i];
        if ((byte & kOpcodeMask) != kOpcodeMask) {
            writer.put(byte, 8);
        } else if (byte == kOpIndex) {
            // Counted in cells written, not in file bytes, since opcodes before this point take up
            // bytes but give no cells. A later index opcode replaces an earlier one.
            cells.index = writer.cells();
        } else if (byte == kOpBitRate) {
            // Steps over the rate byte, which would otherwise be taken for cells or an opcode.
            ++i;
        } else if (byte == kOpSkipBits && i + 2 < length) {
            // A count of 3 drops the 3 low bits of the byte after it, its first cells, and writes
            // the other 5. That byte is consumed here, so a weak-cell opcode in it has to be
            // recognised here too.
            const std::int32_t skip = reversed(sideBytes[i + 1]) & 7;
            const std::uint8_t next = sideBytes[i + 2];
            writer.put(static_cast<std::uint8_t>((next == kOpRandom ? 0 : next) >> skip), 8 - skip);
            i += 2;
        } else if (byte == kOpRandom) {
            writer.put(0, 8);
        }
    }
    cells.bytes = cellBytes;
    cells.count = writer.cells();
    cells.lsbFirst = true;
    // An index opcode after the last cell would point past the end; it becomes the start of the
    // track.
    cells.index = cells.index < cells.count ? cells.index : 0;
    return cells;
}

// Side `head` of the track in trackBytes, of `length` bytes per side.
mfm::Cells sideCells(std::int32_t revision, std::int32_t head, std::int32_t length)
{
    for (std::int32_t i = 0; i < length; ++i) {
        // For side 1, byte 300 is byte 44 of the second chunk: 512 + 256 + 44 = 812 in
        // `trackBytes`.
        sideBytes[i] = trackBytes[(i / kSideChunk) * kBlockSize + head * kSideChunk + i % kSideChunk];
    }
    if (revision == 3) {
        return v3Cells(length);
    }
    mfm::Cells cells;
    cells.bytes = sideBytes;
    cells.count = length * 8;
    cells.lsbFirst = true;
    return cells;
}

DecodeOutcome checkHeader(const std::uint8_t* header, std::int32_t revision)
{
    const std::int32_t stored = header[Header::kRevisionOffset];
    // Revision 1 files may store 0 or 1 here, v3 files only 0.
    if ((revision == 1 && stored > 1) || (revision == 3 && stored != 0)) {
        return DecodeOutcome{DecodeProblem::badRevision, stored, 0};
    }
    // The track 0 bytes count only when their flag is 0x00; otherwise the accepted value stands
    // in, so that the loop below passes them.
    const std::uint8_t encodings[] = {
        header[Header::kEncodingOffset],
        header[Header::kTrack0Side0UsesOwnOffset] == 0 ? header[Header::kTrack0Side0EncodingOffset]
                                                       : kEncodingIsoIbmMfm,
        header[Header::kTrack0Side1UsesOwnOffset] == 0 ? header[Header::kTrack0Side1EncodingOffset]
                                                       : kEncodingIsoIbmMfm,
    };
    for (const std::uint8_t encoding : encodings) {
        if (encoding != kEncodingIsoIbmMfm) {
            return DecodeOutcome{DecodeProblem::notIsoMfm, encoding, 0};
        }
    }
    if (header[Header::kCylindersOffset] == 0 || header[Header::kSidesOffset] == 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    if (header[Header::kSidesOffset] > DecodedDisk::kMaxHeads) {
        return DecodeOutcome{DecodeProblem::tooManySides, header[Header::kSidesOffset], 0};
    }
    return DecodeOutcome{};
}

// Reads whole blocks; a problem when fewer arrive.
DecodeOutcome readBlocks(int descriptor, std::int32_t block, std::int32_t size, std::uint8_t* dest,
                         DecodeProblem shortRead, std::int32_t detail)
{
    // A block number comes from 16 bits, so the offset stays below 65536 * 512 = 33554432 and
    // cannot overflow.
    const std::int32_t got = platform::readAt(descriptor, block * kBlockSize, dest, size);
    if (got < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, got};
    }
    // A short read means the file ends too early; the caller says which problem that is.
    return got == size ? DecodeOutcome{} : DecodeOutcome{shortRead, detail, 0};
}

DecodeOutcome decodeCylinder(int descriptor, std::int32_t revision, const std::uint8_t* entry,
                             std::int32_t cylinder, std::int32_t heads, DecodedDisk& disk)
{
    const auto block = static_cast<std::int32_t>(d88::decodeLe16(entry + TrackEntry::kBlockOffset));
    const auto length = static_cast<std::int32_t>(d88::decodeLe16(entry + TrackEntry::kLengthOffset));
    const std::int32_t sideLength = length / 2;
    // Rounded up, as side 1 starts 256 bytes into even a partly used block. A length of 12500
    // gives 6250 bytes a side and 25 blocks.
    const std::int32_t blocks = (sideLength + kSideChunk - 1) / kSideChunk;
    const DecodeOutcome read =
        readBlocks(descriptor, block, blocks * kBlockSize, trackBytes, DecodeProblem::trackOutside, cylinder);
    if (read.problem != DecodeProblem::none) {
        return read;
    }
    for (std::int32_t head = 0; head < heads; ++head) {
        if (!disk.decodeSide(sideCells(revision, head, sideLength), cylinder, head)) {
            return DecodeOutcome{DecodeProblem::tooMuchData, 0, 0};
        }
    }
    return DecodeOutcome{};
}

}  // namespace

DecodeOutcome decode(int descriptor, std::int32_t revision, DecodedDisk& disk, RecordedFormat& format)
{
    std::uint8_t header[kHeaderSize];
    DecodeOutcome outcome = readBlocks(descriptor, 0, kHeaderSize, header, DecodeProblem::shortHeader, 0);
    if (outcome.problem == DecodeProblem::none) {
        outcome = checkHeader(header, revision);
    }
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    const std::int32_t cylinders = header[Header::kCylindersOffset];
    const std::int32_t heads = header[Header::kSidesOffset];
    // The cylinder count is a single byte, so at most 255 entries are read into this.
    std::uint8_t list[256 * kTrackEntrySize];
    const auto listBlock = static_cast<std::int32_t>(d88::decodeLe16(header + Header::kTrackListOffset));
    outcome = readBlocks(descriptor, listBlock, cylinders * kTrackEntrySize, list,
                         DecodeProblem::trackListOutside, 0);
    disk.clear();
    const std::int32_t decoded =
        cylinders < DecodedDisk::kMaxCylinders ? cylinders : DecodedDisk::kMaxCylinders;
    // Also covers a failed read of the track list: the loop is then not entered, and the outcome
    // is returned below.
    for (std::int32_t cylinder = 0; cylinder < decoded && outcome.problem == DecodeProblem::none;
         ++cylinder) {
        outcome = decodeCylinder(descriptor, revision,
                                 list + static_cast<std::ptrdiff_t>(cylinder) * kTrackEntrySize, cylinder,
                                 heads, disk);
    }
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    // Records the header's own cylinder count, even where fewer were decoded.
    format = RecordedFormat{
        revision, static_cast<std::int32_t>(d88::decodeLe16(header + Header::kBitRateOffset)), cylinders};
    disk.finish(decoded, format.kbitPerSecond, header[Header::kWriteAllowedOffset] == 0x00);
    return outcome;
}

}  // namespace hfe
