// SPDX-License-Identifier: MIT
#include "raw2d_image.h"

#include <cstring>

#include "platform_file.h"

namespace raw2d {

namespace {

constexpr std::int32_t kTrackTableEnd =
    d88::DiskHeader::kTrackTableOffset + kTracks * d88::DiskHeader::kTrackEntrySize;

std::uint8_t le32Byte(std::uint32_t value, std::int32_t index)
{
    return static_cast<std::uint8_t>(value >> (8U * static_cast<std::uint32_t>(index)));
}

// A byte of the disk header: no name, media 2D, not write-protected, the
// view's size, and the 80 tracks one after the other.
std::uint8_t diskHeaderByte(std::int32_t at)
{
    using d88::DiskHeader;
    if (at >= DiskHeader::kDiskSizeOffset && at < DiskHeader::kTrackTableOffset) {
        return le32Byte(kViewSize, at - DiskHeader::kDiskSizeOffset);
    }
    if (at >= DiskHeader::kTrackTableOffset && at < kTrackTableEnd) {
        const std::int32_t track = (at - DiskHeader::kTrackTableOffset) / DiskHeader::kTrackEntrySize;
        const auto entry = static_cast<std::uint32_t>(d88::kDiskHeaderSize + track * kViewTrackSize);
        return le32Byte(entry, (at - DiskHeader::kTrackTableOffset) % DiskHeader::kTrackEntrySize);
    }
    return at == DiskHeader::kMediaTypeOffset ? d88::kMedia2D : 0;
}

// A byte of the header of sector `sector` (0-15) of a track: its ID, a
// sector count of 16, double density, no deleted mark, status 0, 256 bytes.
std::uint8_t sectorHeaderByte(std::int32_t track, std::int32_t sector, std::int32_t at)
{
    using d88::SectorHeader;
    switch (at) {
    case SectorHeader::kCylinderOffset:
        return static_cast<std::uint8_t>(track / kHeads);
    case SectorHeader::kHeadOffset:
        return static_cast<std::uint8_t>(track % kHeads);
    case SectorHeader::kRecordOffset:
        return static_cast<std::uint8_t>(sector + 1);
    case SectorHeader::kSizeCodeOffset:
        return kSizeCode;
    case SectorHeader::kSectorCountOffset:
        return kSectorsPerTrack;
    case SectorHeader::kDataSizeOffset:
        return kSectorSize & 0xFF;
    case SectorHeader::kDataSizeOffset + 1:
        return kSectorSize >> 8;
    default:
        return 0;
    }
}

// One stretch of the view that is all made here or all read from the file.
struct Segment {
    std::int32_t length = 0;
    bool data = false;
    std::int32_t fileOffset = 0;  // for data
};

Segment segmentAt(std::int32_t at)
{
    if (at < d88::kDiskHeaderSize) {
        return Segment{d88::kDiskHeaderSize - at, false, 0};
    }
    const std::int32_t inTracks = at - d88::kDiskHeaderSize;
    const std::int32_t sector = inTracks / kViewSectorSize;  // counted over the whole disk
    const std::int32_t within = inTracks % kViewSectorSize;
    if (within < d88::kSectorHeaderSize) {
        return Segment{d88::kSectorHeaderSize - within, false, 0};
    }
    const std::int32_t inData = within - d88::kSectorHeaderSize;
    return Segment{kSectorSize - inData, true, sector * kSectorSize + inData};
}

// Copies `length` made bytes of the view from `at` on.
void makeBytes(std::int32_t at, std::uint8_t* dest, std::int32_t length)
{
    for (std::int32_t i = 0; i < length; ++i, ++at) {
        if (at < d88::kDiskHeaderSize) {
            dest[i] = diskHeaderByte(at);
        } else {
            const std::int32_t inTracks = at - d88::kDiskHeaderSize;
            const std::int32_t track = inTracks / kViewTrackSize;
            const std::int32_t inTrack = inTracks % kViewTrackSize;
            dest[i] = sectorHeaderByte(track, inTrack / kViewSectorSize, inTrack % kViewSectorSize);
        }
    }
}

}  // namespace

bool hasRaw2dName(const char* path)
{
    std::size_t length = std::strlen(path);
#ifdef _WIN32
    // Windows drops trailing dots and spaces from a name it opens: the
    // rule reads the name as the file is opened.
    while (length > 0 && (path[length - 1] == '.' || path[length - 1] == ' ')) {
        --length;
    }
#endif
    return length >= 3 && path[length - 3] == '.' && path[length - 2] == '2' &&
           (path[length - 1] == 'd' || path[length - 1] == 'D');
}

bool isRaw2dFile(const char* path, std::uint64_t size)
{
    return size == static_cast<std::uint64_t>(kImageSize) && hasRaw2dName(path);
}

// The sector data in [offset, offset + size) is one stretch of the file,
// since the view only puts headers between consecutive sectors. It is read
// with one call into the end of dest and spread forward into place: each
// byte moves towards the front, never over a byte not yet moved.
std::int32_t readView(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    if (offset < 0 || offset >= kViewSize || size <= 0) {
        return 0;
    }
    const std::int32_t wanted = size < kViewSize - offset ? size : kViewSize - offset;
    std::int32_t dataBytes = 0;
    std::int32_t firstData = -1;
    for (std::int32_t at = offset; at < offset + wanted;) {
        const Segment segment = segmentAt(at);
        const std::int32_t length =
            segment.length < offset + wanted - at ? segment.length : offset + wanted - at;
        firstData = (segment.data && firstData < 0) ? segment.fileOffset : firstData;
        dataBytes += segment.data ? length : 0;
        at += length;
    }
    std::uint8_t* stash = dest + (wanted - dataBytes);
    const std::int32_t got = dataBytes == 0 ? 0 : platform::readAt(descriptor, firstData, stash, dataBytes);
    if (got < 0) {
        return got;
    }
    std::int32_t produced = 0;
    std::int32_t used = 0;
    for (std::int32_t at = offset; produced < wanted;) {
        const Segment segment = segmentAt(at);
        std::int32_t length = segment.length < wanted - produced ? segment.length : wanted - produced;
        if (segment.data) {
            length = length < got - used ? length : got - used;
            if (length <= 0) {
                break;  // the file is shorter than it was when it was opened
            }
            std::memmove(dest + produced, stash + used, static_cast<std::size_t>(length));
            used += length;
        } else {
            makeBytes(at, dest + produced, length);
        }
        produced += length;
        at += length;
    }
    return produced;
}

}  // namespace raw2d
