// SPDX-License-Identifier: MIT
// The records of an SCP flux capture (SuperCard Pro image, v1.x to v2.4):
// a 16-byte header, a table of where each track lies, then each track as
// a header with an entry a revolution and the flux, 16-bit big-endian tick
// counts.
#ifndef D88CUT_TRACKS_SCP_FORMAT_H
#define D88CUT_TRACKS_SCP_FORMAT_H

#include <cstdint>

namespace scp {

constexpr std::int32_t kSignatureSize = 3;
constexpr char kSignature[] = "SCP";

// The header, at offset 0; little-endian, as every field but the flux.
struct Header {
    static constexpr std::int32_t kVersionOffset = 3;
    static constexpr std::int32_t kDiskTypeOffset = 4;
    static constexpr std::int32_t kRevolutionsOffset = 5;
    static constexpr std::int32_t kStartTrackOffset = 6;
    static constexpr std::int32_t kEndTrackOffset = 7;
    static constexpr std::int32_t kFlagsOffset = 8;
    static constexpr std::int32_t kCellWidthOffset = 9;  // bits of a flux value; 0 means 16
    static constexpr std::int32_t kHeadsOffset = 10;     // 0 both, 1 side 0 only, 2 side 1 only
    static constexpr std::int32_t kResolutionOffset = 11;
    static constexpr std::int32_t kChecksumOffset = 12;  // of every byte from kSize on; 0: none given
    static constexpr std::int32_t kSize = 16;
};

// Flags of the header.
constexpr std::uint8_t kFlagIndexCued = 0x01;
constexpr std::uint8_t kFlagFooter = 0x20;  // the version is the footer's
constexpr std::uint8_t kFlagExtended = 0x40;

// The footer, at the end of the file when the flag says so: its last
// bytes are the image format's version and the signature.
struct Footer {
    static constexpr std::int32_t kVersionFromEnd = 5;
    static constexpr std::int32_t kSignatureFromEnd = 4;
};
constexpr char kFooterSignature[] = "FPCS";

// The track table follows the header: an offset a track, 0 for none.
constexpr std::int32_t kTrackEntries = 168;
constexpr std::int32_t kTrackEntrySize = 4;
constexpr std::int32_t kTableEnd = Header::kSize + kTrackEntries * kTrackEntrySize;

// A track's header: "TRK", its number, then an entry a revolution.
struct TrackHeader {
    static constexpr std::int32_t kNumberOffset = 3;
    static constexpr std::int32_t kFirstRevolutionOffset = 4;
};
struct RevolutionEntry {
    static constexpr std::int32_t kIndexTimeOffset = 0;
    static constexpr std::int32_t kFluxCountOffset = 4;
    static constexpr std::int32_t kDataOffset = 8;  // from the track header
    static constexpr std::int32_t kSize = 12;
};

// Revolutions of a track that are read; a file may hold more (up to 255),
// of which the first are.
constexpr std::int32_t kMaxRevolutions = 32;
constexpr std::int32_t kLargestCylinder = kTrackEntries / 2 - 1;
// The most of a track's header that is read: its entries of kMaxRevolutions.
constexpr std::int32_t kMostTrackHeader =
    TrackHeader::kFirstRevolutionOffset + kMaxRevolutions * RevolutionEntry::kSize;
// The flux of a revolution and of the next one's start: a revolution of a
// 2HD track at 25 ns ticks holds some 170 KB of it.
constexpr std::int32_t kMaxFluxBytes = 512 * 1024;

}  // namespace scp

#endif
