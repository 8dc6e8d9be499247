// SPDX-License-Identifier: MIT
// HFE images (of the HxC floppy emulator), revision 1 and v3: a 512-byte
// header, a list of where each cylinder's track lies, then each track as
// 512-byte blocks whose first 256 bytes are cells of side 0 and last 256
// of side 1, the first cell in bit 0 of each byte. A v3 track also holds
// opcodes (bytes whose first four cells are all 1, which MFM never
// records): no-ops, the index, a new data rate, cells to skip, weak cells.
#ifndef D88CUT_TRACKS_HFE_IMAGE_H
#define D88CUT_TRACKS_HFE_IMAGE_H

#include <cstdint>

#include "mfm_track.h"
#include "read_check.h"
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
// "Unknown": what greaseweazle writes unless told the encoding. Its cells
// are read as MFM; a file of which no track then holds a sector is
// refused as of that encoding.
constexpr std::uint8_t kEncodingUnknown = 0xFF;

// A track's 16-bit length, rounded up to whole blocks.
constexpr std::int32_t kMaxTrackBytes = 65536;

// The tracks of an open HFE file, read one cylinder at a time. About
// 100 KiB of buffers: held by its owner in static storage.
// A cylinder's bytes as read, and a v3 side's cells with its opcodes
// carried out: what a reader of sides writes, one set for each thread
// that reads them. Left uninitialised: each is written before it is read.
struct SideBuffers {
    std::int32_t loaded;  // the cylinder in trackBytes, -1 for none
    std::uint8_t trackBytes[kMaxTrackBytes];
    std::uint8_t cellBytes[kMaxTrackBytes / 2];
};

class HfeTracks {
public:
    // Reads and checks the header and the track list of a file of
    // `fileSize` bytes (revision 1 or 3, from its signature), and that the
    // tracks of the first `maxCylinders` cylinders lie inside the file.
    DecodeOutcome open(int file, std::int32_t revision, std::uint64_t fileSize, std::int32_t maxCylinders,
                       RecordedFormat& format);

    bool writeProtected() const { return writeProtected_; }
    // Whether the header gives the encoding as unknown (0xFF).
    bool encodingUnknown() const { return encodingUnknown_; }

    // The cells of one side, from the file unless its cylinder was the one
    // read last. Valid until the next call.
    DecodeOutcome cells(std::int32_t cylinder, std::int32_t head, mfm::Cells& cells)
    {
        return sideCells(own, check, cylinder, head, cells);
    }
    // The same in buffers of the caller's, for another thread than the one
    // that calls cells(), with `buffers.loaded` -1 at first. It notes no
    // read: for a run that keeps no read check.
    DecodeOutcome cellsWith(SideBuffers& buffers, std::int32_t cylinder, std::int32_t head,
                            mfm::Cells& cells) const
    {
        return sideCells(buffers, nullptr, cylinder, head, cells);
    }

    // Where the file bytes read from now on are noted; none when null.
    void noteReadsIn(platform::ReadCheck* readCheck) { check = readCheck; }

private:
    DecodeOutcome sideCells(SideBuffers& buffers, platform::ReadCheck* noteIn, std::int32_t cylinder,
                            std::int32_t head, mfm::Cells& cells) const;

    int descriptor = -1;
    platform::ReadCheck* check = nullptr;
    std::int32_t revision_ = 1;
    std::int32_t cylinders = 0;
    std::int32_t heads = 0;
    bool writeProtected_ = false;
    bool encodingUnknown_ = false;
    // Left uninitialised: each is written before it is read (`own.loaded`
    // set by open()).
    std::uint8_t list[256 * kTrackEntrySize];
    SideBuffers own;
};

}  // namespace hfe

#endif
