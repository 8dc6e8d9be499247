// SPDX-License-Identifier: MIT
// HFE images (of the HxC floppy emulator), revision 1 and v3: a 512-byte
// header, a list of where each cylinder's track lies, then each track as
// 512-byte blocks whose first 256 bytes are cells of side 0 and last 256
// of side 1, the first cell in bit 0 of each byte. A v3 track also holds
// opcodes (bytes whose first four cells are all 1, which MFM never
// records): no-ops, the index, a new data rate, cells to skip, weak cells.
#ifndef D88CUT_DISK_HFE_IMAGE_H
#define D88CUT_DISK_HFE_IMAGE_H

#include <cstdint>

#include "decoded_disk.h"
#include "recorded_image.h"

namespace hfe {

constexpr std::int32_t kSignatureSize = 8;
constexpr char kSignatureV1[] = "HXCPICFE";
constexpr char kSignatureV3[] = "HXCHFEV3";

constexpr std::int32_t kBlockSize = 512;
constexpr std::int32_t kSideChunk = 256;  // each side's bytes in a block

// The header, at offset 0.
struct Header {
    static constexpr std::int32_t kRevisionOffset = 8;
    static constexpr std::int32_t kCylindersOffset = 9;
    static constexpr std::int32_t kSidesOffset = 10;
    static constexpr std::int32_t kEncodingOffset = 11;
    static constexpr std::int32_t kBitRateOffset = 12;       // 16 bits, kbit/s
    static constexpr std::int32_t kTrackListOffset = 18;     // 16 bits, in blocks
    static constexpr std::int32_t kWriteAllowedOffset = 20;  // 0x00: write-protected
    // Track 0 may have its own encoding, in effect when its byte is 0x00.
    static constexpr std::int32_t kTrack0Side0UsesOwnOffset = 22;
    static constexpr std::int32_t kTrack0Side0EncodingOffset = 23;
    static constexpr std::int32_t kTrack0Side1UsesOwnOffset = 24;
    static constexpr std::int32_t kTrack0Side1EncodingOffset = 25;
};
constexpr std::int32_t kHeaderSize = kBlockSize;

// An entry of the track list: the track's first block and its length in
// bytes, both sides together.
struct TrackEntry {
    static constexpr std::int32_t kBlockOffset = 0;
    static constexpr std::int32_t kLengthOffset = 2;
};
constexpr std::int32_t kTrackEntrySize = 4;

constexpr std::uint8_t kEncodingIsoIbmMfm = 0x00;

// Decodes every track of the open file (revision 1 or 3, from its
// signature) into the disk.
DecodeOutcome decode(int descriptor, std::int32_t revision, DecodedDisk& disk, RecordedFormat& format);

}  // namespace hfe

#endif
