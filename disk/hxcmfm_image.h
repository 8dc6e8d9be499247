// SPDX-License-Identifier: MIT
// HxC MFM images, the older container of the HxC floppy emulator (and what
// MAME's floptool writes from other images): a 19-byte header, a list of
// 11-byte entries that say where each side of each cylinder lies, then the
// cells of each side, the first cell in bit 7 of each byte.
#ifndef D88CUT_DISK_HXCMFM_IMAGE_H
#define D88CUT_DISK_HXCMFM_IMAGE_H

#include <cstdint>

#include "decoded_disk.h"
#include "recorded_image.h"

namespace hxcmfm {

constexpr std::int32_t kSignatureSize = 6;
constexpr char kSignature[] = "HXCMFM";  // then a NUL

struct Header {
    static constexpr std::int32_t kCylindersOffset = 7;  // 16 bits
    static constexpr std::int32_t kSidesOffset = 9;
    static constexpr std::int32_t kBitRateOffset = 12;    // 16 bits, kbit/s
    static constexpr std::int32_t kTrackListOffset = 15;  // 32 bits, in bytes
};
constexpr std::int32_t kHeaderSize = 19;

struct TrackEntry {
    static constexpr std::int32_t kCylinderOffset = 0;  // 16 bits
    static constexpr std::int32_t kSideOffset = 2;
    static constexpr std::int32_t kSizeOffset = 3;  // 32 bits, bytes of cells
    static constexpr std::int32_t kDataOffset = 7;  // 32 bits, from the start of the file
};
constexpr std::int32_t kTrackEntrySize = 11;

// Decodes every side of the open file into the disk.
DecodeOutcome decode(int descriptor, DecodedDisk& disk, RecordedFormat& format);

}  // namespace hxcmfm

#endif
