// SPDX-License-Identifier: MIT
#include "hfe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "d88_format.h"
#include "platform_file.h"

namespace hfe {

namespace {

static_assert(kMaxTrackBytes / 2 * 8 == mfm::kMaxCells, "a side of the longest track fits its cells");

// Sides a track holds at most.
constexpr std::int32_t kMaxSides = 2;

// v3 opcodes as the file stores them: the bits of F0 to F4, first cell in
// bit 0. The byte after a rate or a skip count is stored the same way.
constexpr std::uint8_t kOpcodeMask = 0x0F;
constexpr std::uint8_t kOpIndex = 0x8F;
constexpr std::uint8_t kOpBitRate = 0x4F;
constexpr std::uint8_t kOpSkipBits = 0xCF;
constexpr std::uint8_t kOpRandom = 0x2F;

std::uint8_t reversed(std::uint8_t value)
{
    unsigned result = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        result |= ((static_cast<unsigned>(value) >> bit) & 1U) << (7U - bit);
    }
    return static_cast<std::uint8_t>(result);
}

// Appends cells to a buffer, first cell in bit 0 as the file keeps them.
class CellWriter {
public:
    explicit CellWriter(std::uint8_t* out) : out_(out) {}

    void put(unsigned cells, std::int32_t count)
    {
        pending |= (cells & ((1U << static_cast<unsigned>(count)) - 1U)) << pendingCount;
        pendingCount += static_cast<unsigned>(count);
        while (pendingCount >= 8) {
            out_[bytes++] = static_cast<std::uint8_t>(pending & 0xFFU);
            pending >>= 8U;
            pendingCount -= 8;
        }
    }

    // Stores the cells of a last, partial byte; returns the cells written.
    std::int32_t finish()
    {
        if (pendingCount > 0) {
            out_[bytes] = static_cast<std::uint8_t>(pending & 0xFFU);
        }
        return cells();
    }

    std::int32_t cells() const { return bytes * 8 + static_cast<std::int32_t>(pendingCount); }

    // The bytes of cells from `from` on, of `count`, up to the first
    // opcode; returns how many. On a little-endian machine eight at a
    // time while none is an opcode, as most of a track is data.
    std::int32_t putUpToOpcode(const std::uint8_t* from, std::int32_t count)
    {
        std::int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        for (; count - i >= 8; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from + i, sizeof word);                           // the first byte lowest
            const std::uint64_t notOpcode = (word & kLowNibbles) ^ kLowNibbles;  // a zero byte for an opcode
            if (((notOpcode - kOnes) & ~notOpcode & kHighBits) != 0) {
                break;
            }
            putWord(word);
        }
#endif
        for (; i < count && (from[i] & kOpcodeMask) != kOpcodeMask; ++i) {
            put(from[i], 8);
        }
        return i;
    }

    // Whole bytes of cells with no opcode among them: at once while no
    // cell is pending, else on a little-endian machine eight at a time.
    void putBytes(const std::uint8_t* from, std::int32_t count)
    {
        std::int32_t i = 0;
        if (pendingCount == 0) {
            std::memcpy(out_ + bytes, from, static_cast<std::size_t>(count));
            bytes += count;
            return;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (; count - i >= 8; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from + i, sizeof word);
            putWord(word);
        }
#endif
        for (; i < count; ++i) {
            put(from[i], 8);
        }
    }

private:
    // Eight bytes of cells, as a word of 64 whose first byte is its
    // lowest, shifted past the cells still pending.
    void putWord(std::uint64_t word)
    {
        const std::uint64_t cellsOut = (word << pendingCount) | pending;
        std::memcpy(out_ + bytes, &cellsOut, sizeof cellsOut);
        bytes += 8;
        pending = pendingCount == 0 ? 0U : static_cast<unsigned>(word >> (64U - pendingCount));
    }

    std::uint8_t* out_;
    std::int32_t bytes = 0;
    unsigned pending = 0;
    unsigned pendingCount = 0;
};

// Whether any of a block's kSideChunk bytes of a side is an opcode: by a
// loop of a fixed count of operations on each byte alone, which compilers
// do 16 bytes at a time.
bool holdsOpcode(const std::uint8_t* __restrict bytes)
{
    std::uint8_t any = 0;
    for (std::int32_t i = 0; i < kSideChunk; ++i) {
        any = static_cast<std::uint8_t>(any | ((bytes[i] & kOpcodeMask) == kOpcodeMask ? 1U : 0U));
    }
    return any != 0;
}

DecodeOutcome checkHeader(const std::uint8_t* header, std::int32_t revision)
{
    const std::int32_t stored = header[Header::kRevisionOffset];
    if ((revision == 1 && stored > 1) || (revision == 3 && stored != 0)) {
        return DecodeOutcome{DecodeProblem::badRevision, stored, 0};
    }
    const std::uint8_t encodings[] = {
        header[Header::kEncodingOffset],
        header[Header::kTrack0Side0UsesOwnOffset] == 0 ? header[Header::kTrack0Side0EncodingOffset]
                                                       : kEncodingIsoIbmMfm,
        header[Header::kTrack0Side1UsesOwnOffset] == 0 ? header[Header::kTrack0Side1EncodingOffset]
                                                       : kEncodingIsoIbmMfm,
    };
    for (const std::uint8_t encoding : encodings) {
        if (encoding != kEncodingIsoIbmMfm && encoding != kEncodingUnknown) {
            return DecodeOutcome{DecodeProblem::notIsoMfm, encoding, 0};
        }
    }
    if (header[Header::kCylindersOffset] == 0 || header[Header::kSidesOffset] == 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    if (header[Header::kSidesOffset] > kMaxSides) {
        return DecodeOutcome{DecodeProblem::tooManySides, header[Header::kSidesOffset], 0};
    }
    return DecodeOutcome{};
}

// Reads whole blocks; a problem when fewer arrive.
DecodeOutcome readBlocks(platform::ReadCheck* check, int descriptor, std::int32_t block, std::int32_t size,
                         std::uint8_t* dest, DecodeProblem shortRead, std::int32_t detail)
{
    const std::int32_t got = platform::readNoted(check, descriptor, block * kBlockSize, dest, size);
    if (got < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, got};
    }
    return got == size ? DecodeOutcome{} : DecodeOutcome{shortRead, detail, 0};
}

const std::uint8_t* entryOf(const std::uint8_t* list, std::int32_t cylinder)
{
    return list + static_cast<std::ptrdiff_t>(cylinder) * kTrackEntrySize;
}

std::int32_t firstBlockOf(const std::uint8_t* list, std::int32_t cylinder)
{
    return static_cast<std::int32_t>(d88::decodeLe16(entryOf(list, cylinder) + TrackEntry::kBlockOffset));
}

// Each side's bytes: half the track's length.
std::int32_t sideLengthOf(const std::uint8_t* list, std::int32_t cylinder)
{
    return static_cast<std::int32_t>(d88::decodeLe16(entryOf(list, cylinder) + TrackEntry::kLengthOffset)) /
           2;
}

std::int32_t blocksOf(const std::uint8_t* list, std::int32_t cylinder)
{
    return (sideLengthOf(list, cylinder) + kSideChunk - 1) / kSideChunk;
}

// Where a cylinder's blocks end in the file; a last, partial block of
// sector bytes must be there whole, as the file is written in blocks.
std::uint64_t trackEnd(const std::uint8_t* list, std::int32_t cylinder)
{
    return (static_cast<std::uint64_t>(firstBlockOf(list, cylinder)) +
            static_cast<std::uint64_t>(blocksOf(list, cylinder))) *
           kBlockSize;
}

// The cells of a v3 side with its opcodes carried out, into cellBytes:
// weak cells read as no flux, a new data rate changes nothing that
// decoding needs.
mfm::Cells v3Cells(const std::uint8_t* first, std::int32_t length, std::uint8_t* cellBytes)
{
    // Where byte `at` of the side lies, in its runs of kSideChunk bytes a
    // block apart: an opcode and what it takes may lie across a block's end.
    const auto placeOf = [first](std::int32_t at) {
        return first + static_cast<std::ptrdiff_t>(at / kSideChunk) * kBlockSize + at % kSideChunk;
    };
    CellWriter writer(cellBytes);
    mfm::Cells cells;
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t end = std::min(length, (at / kSideChunk + 1) * kSideChunk);  // of the block
        if (end - at == kSideChunk && !holdsOpcode(placeOf(at))) {  // most blocks are data alone
            writer.putBytes(placeOf(at), kSideChunk);
            at = end;
            continue;
        }
        at += writer.putUpToOpcode(placeOf(at), end - at);
        if (at == end) {
            continue;  // the block's data ends, not the side
        }
        const std::uint8_t byte = *placeOf(at);  // an opcode
        if (byte == kOpIndex) {
            cells.index = writer.cells();
        } else if (byte == kOpBitRate) {
            ++at;
        } else if (byte == kOpSkipBits && at + 2 < length) {
            const auto skip = static_cast<unsigned>(reversed(*placeOf(at + 1)) & 7U);
            const std::uint8_t next = *placeOf(at + 2);
            writer.put(static_cast<unsigned>(next == kOpRandom ? 0 : next) >> skip,
                       8 - static_cast<std::int32_t>(skip));
            at += 2;
        } else if (byte == kOpRandom) {
            writer.put(0, 8);
        }
        ++at;  // past the opcode
    }
    cells.bytes = cellBytes;
    cells.count = writer.finish();
    cells.lsbFirst = true;
    cells.index = cells.index < cells.count ? cells.index : 0;
    return cells;
}

}  // namespace

DecodeOutcome HfeTracks::open(int file, std::int32_t revision, std::uint64_t fileSize,
                              std::int32_t maxCylinders, RecordedFormat& format)
{
    descriptor = file;
    own.loaded = -1;
    std::uint8_t header[kHeaderSize];
    DecodeOutcome outcome =
        readBlocks(check, descriptor, 0, kHeaderSize, header, DecodeProblem::shortHeader, 0);
    if (outcome.problem == DecodeProblem::none) {
        outcome = checkHeader(header, revision);
    }
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    revision_ = revision;
    cylinders = header[Header::kCylindersOffset];
    heads = header[Header::kSidesOffset];
    writeProtected_ = header[Header::kWriteAllowedOffset] == 0x00;
    encodingUnknown_ = header[Header::kEncodingOffset] == kEncodingUnknown;
    const auto listBlock = static_cast<std::int32_t>(d88::decodeLe16(header + Header::kTrackListOffset));
    outcome = readBlocks(check, descriptor, listBlock, cylinders * kTrackEntrySize, list,
                         DecodeProblem::trackListOutside, 0);
    for (std::int32_t cylinder = 0; cylinder < cylinders && cylinder < maxCylinders; ++cylinder) {
        if (outcome.problem == DecodeProblem::none && trackEnd(list, cylinder) > fileSize) {
            outcome = DecodeOutcome{DecodeProblem::trackOutside, cylinder, 0};
        }
    }
    format =
        RecordedFormat{revision, static_cast<std::int32_t>(d88::decodeLe16(header + Header::kBitRateOffset)),
                       cylinders, heads};
    return outcome;
}

DecodeOutcome HfeTracks::sideCells(SideBuffers& buffers, platform::ReadCheck* noteIn, std::int32_t cylinder,
                                   std::int32_t head, mfm::Cells& cells) const
{
    cells = mfm::Cells{};
    if (cylinder < 0 || cylinder >= cylinders || head < 0 || head >= heads) {
        return DecodeOutcome{};
    }
    const std::int32_t sideLength = sideLengthOf(list, cylinder);
    if (buffers.loaded != cylinder) {
        buffers.loaded = -1;
        const DecodeOutcome read = readBlocks(noteIn, descriptor, firstBlockOf(list, cylinder),
                                              blocksOf(list, cylinder) * kBlockSize, buffers.trackBytes,
                                              DecodeProblem::trackOutside, cylinder);
        if (read.problem != DecodeProblem::none) {
            return read;
        }
        buffers.loaded = cylinder;
    }
    const std::uint8_t* first = buffers.trackBytes + static_cast<std::ptrdiff_t>(head) * kSideChunk;
    if (revision_ == 3) {
        cells = v3Cells(first, sideLength, buffers.cellBytes);
        return DecodeOutcome{};
    }
    cells.bytes = first;
    cells.count = sideLength * 8;
    cells.lsbFirst = true;
    cells.runBytes = kSideChunk;
    cells.runStride = kBlockSize;
    return DecodeOutcome{};
}

}  // namespace hfe
