// SPDX-License-Identifier: MIT
// The sectors of one side of a track recorded in ISO/IBM MFM, read from
// its cells as a floppy controller reads them: each address mark follows
// three A1 bytes written with a missing clock (cells 0x4489), an ID field
// (mark FE) holds C, H, R, N and a CRC, a data field (mark FB, or F8 for
// deleted data) holds 128 << N bytes and a CRC. The sectors come out as
// the records of a D88 track: a sector header, then the data.
#ifndef D88CUT_DISK_MFM_TRACK_H
#define D88CUT_DISK_MFM_TRACK_H

#include <cstdint>

namespace mfm {

// The most cells one side of a track can hold here: a side of the longest
// HFE track (65,535 bytes for both sides) has 32,767 bytes of 8 cells.
constexpr std::int32_t kMaxCells = 32768 * 8;

// The recorded cells of one side: bit order as the container stores them,
// and the cell at which the index pulse comes, where a revolution starts.
struct Cells {
    const std::uint8_t* bytes = nullptr;
    std::int32_t count = 0;  // at most kMaxCells
    bool lsbFirst = false;   // HFE keeps the first cell in bit 0 of each byte
    std::int32_t index = 0;  // 0 to count - 1
};

// What one side held.
struct TrackResult {
    std::int32_t bytes = 0;              // D88 bytes written
    std::int32_t sectors = 0;            // ID fields found, good or bad
    std::int32_t goodIds = 0;            // of those, IDs whose CRC is right
    std::int32_t idsOnHalfCylinder = 0;  // good IDs whose C is half the given cylinder
    std::int32_t idsOnCylinder = 0;      // good IDs whose C is the given cylinder
    bool overflow = false;               // the records did not fit in the room given
};

// Decodes one revolution from the index, each sector once, in the order
// met, into D88 records at dest (at most capacity bytes). `cylinder` is the
// physical cylinder the side was recorded on, counted into the result to
// tell a disk that was stepped twice per cylinder.
TrackResult decodeTrack(const Cells& cells, std::int32_t cylinder, std::uint8_t* dest, std::int32_t capacity);

// CRC-16/CCITT as floppy controllers compute it (polynomial 0x1021, from
// 0xFFFF), carried on over more bytes.
std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* bytes, std::int32_t size);

}  // namespace mfm

#endif
