// SPDX-License-Identifier: MIT
// Record layouts and constants of the D88 disk image format, as far as this
// project reads it. Every offset and size of the format is named here and
// nowhere else.
#ifndef D88CUT_RECORDS_D88_FORMAT_H
#define D88CUT_RECORDS_D88_FORMAT_H

#include <cstdint>

namespace d88 {

// A D88 file is one or more disks stored back to back with no file header.
constexpr std::int32_t kMaxDisks = 64;

// Entries of a disk header's track table: 82 cylinders x 2 sides. Images
// written by some tools carry only 160 entries; the other four entries then
// hold the first bytes of the first track.
constexpr std::int32_t kTrackCount = 164;

// Disk header, at the first byte of each disk.
struct DiskHeader {
    static constexpr std::int32_t kNameOffset = 0x000;
    static constexpr std::int32_t kNameSize = 16;
    static constexpr std::int32_t kWriteProtectOffset = 0x01A;
    static constexpr std::int32_t kMediaTypeOffset = 0x01B;
    static constexpr std::int32_t kDiskSizeOffset = 0x01C;
    static constexpr std::int32_t kTrackTableOffset = 0x020;
    static constexpr std::int32_t kTrackEntrySize = 4;
};

constexpr std::int32_t kDiskHeaderSize = 0x2B0;
static_assert(DiskHeader::kTrackTableOffset + kTrackCount * DiskHeader::kTrackEntrySize == kDiskHeaderSize,
              "the track table ends the disk header");
static_assert(DiskHeader::kNameOffset + DiskHeader::kNameSize <= DiskHeader::kWriteProtectOffset,
              "the name lies before the write-protect flag");

// The write-protect flag of the disk header: 0x00 off, this value on.
constexpr std::uint8_t kWriteProtected = 0x10;

// Media types of the disk header.
constexpr std::uint8_t kMedia2D = 0x00;
constexpr std::uint8_t kMedia2DD = 0x10;
constexpr std::uint8_t kMedia2HD = 0x20;
constexpr std::uint8_t kMedia1D = 0x30;
constexpr std::uint8_t kMedia1DD = 0x40;

// Sector header, directly followed by the sector's data. A track is a run of
// these with no gap.
struct SectorHeader {
    static constexpr std::int32_t kCylinderOffset = 0x00;
    static constexpr std::int32_t kHeadOffset = 0x01;
    static constexpr std::int32_t kRecordOffset = 0x02;
    static constexpr std::int32_t kSizeCodeOffset = 0x03;
    static constexpr std::int32_t kSectorCountOffset = 0x04;
    static constexpr std::int32_t kDensityOffset = 0x06;
    static constexpr std::int32_t kDeletedOffset = 0x07;
    static constexpr std::int32_t kStatusOffset = 0x08;
    static constexpr std::int32_t kDataSizeOffset = 0x0E;

    std::uint8_t c = 0;            // cylinder byte of the ID field
    std::uint8_t h = 0;            // head byte of the ID field
    std::uint8_t r = 0;            // sector number byte of the ID field
    std::uint8_t n = 0;            // size code: nominal data length 128 << n
    std::int32_t sectorCount = 0;  // sectors in this track, as this header says
    std::uint8_t density = 0;      // how the sector was recorded (kDensity...)
    std::uint8_t deleted = 0;      // kDeletedData when the sector carries a deleted-data mark
    std::uint8_t status = 0;       // what the controller returned when it was dumped (kStatus...)
    std::int32_t dataSize = 0;     // data bytes that follow this header
};

// Recording density: double density (MFM) is the ordinary one; FM is
// single density; some tools mark the sectors of 2HD disks high density.
constexpr std::uint8_t kDensityDouble = 0x00;
constexpr std::uint8_t kDensityHigh = 0x01;
constexpr std::uint8_t kDensitySingle = 0x40;

constexpr std::uint8_t kDeletedData = 0x10;

// Status codes of the disk BIOS that dumpers store for each sector's read.
// Normal, and the deleted-data mark that the disk really carries, are the
// two that say the bytes are the disk's.
constexpr std::uint8_t kStatusNormal = 0x00;
constexpr std::uint8_t kStatusDeletedData = 0x10;
constexpr std::uint8_t kStatusIdCrcError = 0xA0;
constexpr std::uint8_t kStatusDataCrcError = 0xB0;
constexpr std::uint8_t kStatusNoAddressMark = 0xE0;
constexpr std::uint8_t kStatusNoDataMark = 0xF0;

inline bool isErrorStatus(std::uint8_t status)
{
    return status != kStatusNormal && status != kStatusDeletedData;
}

constexpr std::int32_t kSectorHeaderSize = 16;

// The ID field C, H, R, N: the first four bytes of a sector header, and the
// size of one entry of D88Image::listSectorIds.
constexpr std::int32_t kSectorIdSize = 4;
static_assert(SectorHeader::kSizeCodeOffset + 1 == kSectorIdSize, "the ID field opens the sector header");
static_assert(SectorHeader::kDataSizeOffset + 2 == kSectorHeaderSize,
              "the data size field ends the sector header");
static_assert(SectorHeader::kSectorCountOffset + 2 == SectorHeader::kDensityOffset,
              "the density follows the sector count");

// Little-endian fields, assembled byte by byte so that the host's byte order
// does not matter.
inline std::uint32_t decodeLe16(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U);
}

inline std::uint32_t decodeLe32(const std::uint8_t* bytes)
{
    return decodeLe16(bytes) | (decodeLe16(bytes + 2) << 16U);
}

inline SectorHeader decodeSectorHeader(const std::uint8_t* bytes)
{
    SectorHeader header;
    header.c = bytes[SectorHeader::kCylinderOffset];
    header.h = bytes[SectorHeader::kHeadOffset];
    header.r = bytes[SectorHeader::kRecordOffset];
    header.n = bytes[SectorHeader::kSizeCodeOffset];
    header.sectorCount = static_cast<std::int32_t>(decodeLe16(bytes + SectorHeader::kSectorCountOffset));
    header.density = bytes[SectorHeader::kDensityOffset];
    header.deleted = bytes[SectorHeader::kDeletedOffset];
    header.status = bytes[SectorHeader::kStatusOffset];
    header.dataSize = static_cast<std::int32_t>(decodeLe16(bytes + SectorHeader::kDataSizeOffset));
    return header;
}

inline void encodeLe16(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value & 0xFFU);
    bytes[1] = static_cast<std::uint8_t>((value >> 8U) & 0xFFU);
}

inline void encodeLe32(std::uint8_t* bytes, std::uint32_t value)
{
    encodeLe16(bytes, value & 0xFFFFU);
    encodeLe16(bytes + 2, value >> 16U);
}

// The 16 bytes of a sector header, its reserved bytes (between the status
// and the data size) zero. The sector count and data size are 16-bit.
inline void encodeSectorHeader(const SectorHeader& header, std::uint8_t* bytes)
{
    for (std::int32_t i = 0; i < kSectorHeaderSize; ++i) {
        bytes[i] = 0;
    }
    bytes[SectorHeader::kCylinderOffset] = header.c;
    bytes[SectorHeader::kHeadOffset] = header.h;
    bytes[SectorHeader::kRecordOffset] = header.r;
    bytes[SectorHeader::kSizeCodeOffset] = header.n;
    encodeLe16(bytes + SectorHeader::kSectorCountOffset, static_cast<std::uint32_t>(header.sectorCount));
    bytes[SectorHeader::kDensityOffset] = header.density;
    bytes[SectorHeader::kDeletedOffset] = header.deleted;
    bytes[SectorHeader::kStatusOffset] = header.status;
    encodeLe16(bytes + SectorHeader::kDataSizeOffset, static_cast<std::uint32_t>(header.dataSize));
}

// The bytes of the sector record whose header is at `header`: the header
// and the data its size field counts.
inline std::int32_t recordSize(const std::uint8_t* header)
{
    return kSectorHeaderSize + static_cast<std::int32_t>(decodeLe16(header + SectorHeader::kDataSizeOffset));
}

}  // namespace d88

#endif
