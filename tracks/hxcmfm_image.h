// SPDX-License-Identifier: MIT
// HxC MFM images, the older container of the HxC floppy emulator (and what
// MAME's floptool writes from other images): a 19-byte header, a list of
// 11-byte entries that say where each side of each cylinder lies, then the
// cells of each side, the first cell in bit 7 of each byte.
#ifndef D88CUT_TRACKS_HXCMFM_IMAGE_H
#define D88CUT_TRACKS_HXCMFM_IMAGE_H

#include <cstdint>

#include "mfm_track.h"
#include "read_check.h"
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

// The sides of an open HxC MFM file, read one at a time. About 36 KiB of
// buffers: held by its owner in static storage.
class HxcMfmTracks {
public:
    // Cylinders whose sides are read: those a disk can present, recorded
    // twice over in a drive that stepped twice.
    static constexpr std::int32_t kMaxCylinders = 164;
    static constexpr std::int32_t kMaxEntries = kMaxCylinders * 2;

    // Reads and checks the header and the track list of a file of
    // `fileSize` bytes, and that each side of the first kMaxCylinders
    // cylinders lies inside the file and is not too long.
    DecodeOutcome open(int file, std::uint64_t fileSize, RecordedFormat& format);

    // The cells of one side (none for a side the list lacks). Valid until
    // the next call.
    DecodeOutcome cells(std::int32_t cylinder, std::int32_t head, mfm::Cells& cells);

    // Where the file bytes read from now on are noted; none when null.
    void noteReadsIn(platform::ReadCheck* readCheck) { check = readCheck; }

private:
    const std::uint8_t* entryOf(std::int32_t cylinder, std::int32_t head) const;

    int descriptor = -1;
    platform::ReadCheck* check = nullptr;
    std::int32_t listed = 0;
    // Left uninitialised: each is written before it is read.
    std::uint8_t entries[kMaxEntries * kTrackEntrySize];
    std::uint8_t cellBytes[mfm::kMaxCells / 8];
};

}  // namespace hxcmfm

#endif
