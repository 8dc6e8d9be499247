// SPDX-License-Identifier: MIT
#include "d88_check.h"

#include "d88_format.h"

namespace d88 {

namespace {

// Gathers what speaks against a disk header as independent bits, so that a caller sees each fact
// that applies, and weighs them together only at the end. It works on the bytes handed in and
// reads no file.
constexpr std::uint32_t kShortTableStart = 0x2A0;  // after a table of 160 entries

bool knownMedia(std::uint8_t media)
{
    return media == kMedia2D || media == kMedia2DD || media == kMedia2HD || media == kMedia1D ||
           media == kMedia1DD;
}

}  // namespace

std::uint32_t implausibility(const std::uint8_t* header, std::int32_t length, std::uint64_t fileSize)
{
    // Returns before any field is decoded, since the fields may lie beyond the bytes given.
    if (length < kDiskHeaderSize) {
        return kSizePastEnd | kNoTrackInsideTheDisk;
    }
    std::uint32_t facts = 0;
    const std::uint32_t size = decodeLe32(header + DiskHeader::kDiskSizeOffset);
    facts |= size == 0 ? kSizeZero : 0U;
    facts |= size > fileSize ? kSizePastEnd : 0U;
    const std::uint32_t first = decodeLe32(header + DiskHeader::kTrackTableOffset);
    facts |= (first != kShortTableStart && first != static_cast<std::uint32_t>(kDiskHeaderSize))
                 ? kFirstTrackEntryOdd
                 : 0U;
    facts |= knownMedia(header[DiskHeader::kMediaTypeOffset]) ? 0U : kMediaUnknown;
    bool inside = false;
    const std::uint8_t* entry = header + DiskHeader::kTrackTableOffset;
    for (std::int32_t track = 0; track < kTrackCount; ++track) {
        const std::uint32_t offset = decodeLe32(entry);
        // With a size of 0 no offset is below it, so kSizeZero brings kNoTrackInsideTheDisk with
        // it.
        inside = inside || (offset >= kShortTableStart && offset < size);
        entry += DiskHeader::kTrackEntrySize;
    }
    facts |= inside ? 0U : kNoTrackInsideTheDisk;
    // Beside another fact the bit stays: kSizePastEnd with kMediaUnknown returns both.
    return facts == kSizePastEnd ? 0U : facts;
}

}  // namespace d88
