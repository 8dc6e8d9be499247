// SPDX-License-Identifier: MIT
#include "decoded_disk.h"

#include <cstring>

namespace {

// Data rates from which a disk is high density: 500 kbit/s, against 250
// (300 in a drive turning at 360 rpm) for double density.
constexpr std::int32_t kHighDensityRate = 400;
// Cylinders past which a double-density disk is 2DD (80 cylinders) rather
// than 2D (40, and the few more that some tools record).
constexpr std::int32_t kMost2DCylinders = 45;

void putLe32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8U * static_cast<unsigned>(i)));
    }
}

}  // namespace

void DecodedDisk::clear()
{
    for (auto& cylinder : sides) {
        for (auto& side : cylinder) {
            side = Side{};
        }
    }
    heads_ = 0;
    used = d88::kDiskHeaderSize;
    size_ = 0;
    tracks_ = 0;
    doubleStepped_ = false;
}

bool DecodedDisk::decodeSide(const mfm::Cells& cells, std::int32_t cylinder, std::int32_t head)
{
    if (cylinder < 0 || cylinder >= kMaxCylinders || head < 0 || head >= kMaxHeads) {
        return true;
    }
    const mfm::TrackResult result = mfm::decodeTrack(cells, cylinder, bytes + used, kCapacity - used);
    if (result.overflow) {
        return false;
    }
    sides[cylinder][head] = Side{used - d88::kDiskHeaderSize, result.bytes, result.goodIds,
                                 result.idsOnCylinder, result.idsOnHalfCylinder};
    heads_ = head + 1 > heads_ ? head + 1 : heads_;
    used += result.bytes;
    return true;
}

// No odd cylinder holds a sector that reads right, and the even ones past
// 0 carry IDs of half their number, never of their own.
bool DecodedDisk::isDoubleStepped(std::int32_t cylinders) const
{
    std::int32_t half = 0;
    for (std::int32_t cylinder = 1; cylinder < cylinders; ++cylinder) {
        for (const Side& side : sides[cylinder]) {
            if ((cylinder % 2 == 1 && side.goodIds > 0) || (cylinder % 2 == 0 && side.idsOnCylinder > 0)) {
                return false;
            }
            half += side.idsOnHalfCylinder;
        }
    }
    return half > 0;
}

// Moves the records of the cylinders presented (every `step`-th) together,
// in order; each moves towards the front, never over records still to move.
void DecodedDisk::placeTracks(std::int32_t cylinders, std::int32_t step)
{
    std::int32_t at = 0;
    for (std::int32_t cylinder = 0; cylinder * step < cylinders && cylinder < d88::kTrackCount / 2;
         ++cylinder) {
        for (std::int32_t head = 0; head < kMaxHeads; ++head) {
            const std::int32_t recorded = cylinder * step;
            Side& side = sides[recorded][head];
            std::uint8_t* const tracks = bytes + d88::kDiskHeaderSize;
            std::memmove(tracks + at, tracks + side.offset, static_cast<std::size_t>(side.length));
            const std::int32_t entry = side.length > 0 ? d88::kDiskHeaderSize + at : 0;
            const std::int32_t entryAt = d88::DiskHeader::kTrackTableOffset +
                                         (cylinder * kMaxHeads + head) * d88::DiskHeader::kTrackEntrySize;
            putLe32(bytes + entryAt, static_cast<std::uint32_t>(entry));
            at += side.length;
        }
        tracks_ = (cylinder + 1) * heads_;
    }
    size_ = d88::kDiskHeaderSize + at;
}

void DecodedDisk::putHeader(std::int32_t kbitPerSecond, bool writeProtected, std::int32_t cylinders)
{
    using d88::DiskHeader;
    std::memset(bytes, 0, DiskHeader::kTrackTableOffset);
    bytes[DiskHeader::kWriteProtectOffset] = writeProtected ? d88::kWriteProtected : 0;
    bytes[DiskHeader::kMediaTypeOffset] = kbitPerSecond >= kHighDensityRate ? d88::kMedia2HD
                                          : cylinders > kMost2DCylinders    ? d88::kMedia2DD
                                                                            : d88::kMedia2D;
    putLe32(bytes + DiskHeader::kDiskSizeOffset, static_cast<std::uint32_t>(size_));
}

void DecodedDisk::finish(std::int32_t cylinders, std::int32_t kbitPerSecond, bool writeProtected)
{
    cylinders = cylinders < kMaxCylinders ? cylinders : kMaxCylinders;
    std::memset(bytes + d88::DiskHeader::kTrackTableOffset, 0,
                d88::kDiskHeaderSize - d88::DiskHeader::kTrackTableOffset);
    doubleStepped_ = isDoubleStepped(cylinders);
    const std::int32_t step = doubleStepped_ ? 2 : 1;
    placeTracks(cylinders, step);
    putHeader(kbitPerSecond, writeProtected, (cylinders + step - 1) / step);
}

std::int32_t DecodedDisk::read(std::int32_t offset, std::uint8_t* dest, std::int32_t size) const
{
    if (offset < 0 || offset >= size_ || size <= 0) {
        return 0;
    }
    const std::int32_t length = size < size_ - offset ? size : size_ - offset;
    std::memcpy(dest, bytes + offset, static_cast<std::size_t>(length));
    return length;
}
