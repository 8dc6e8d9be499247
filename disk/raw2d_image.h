// SPDX-License-Identifier: MIT
// A raw 2D image: the 327,680 data bytes of a 2D disk with no header, 40
// cylinders x 2 heads x 16 sectors of 256 bytes, in the order C 0 H 0 R
// 1-16, C 0 H 1 R 1-16, C 1 H 0 R 1-16 and so on. The reader sees it as
// the D88 image of that one disk: its header and sector headers are made
// here, on the fly, and the sector data is read from the file where it
// lies. Nothing is held in memory.
#ifndef D88CUT_DISK_RAW2D_IMAGE_H
#define D88CUT_DISK_RAW2D_IMAGE_H

#include <cstdint>

#include "d88_format.h"

namespace raw2d {

constexpr std::int32_t kCylinders = 40;
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kTracks = kCylinders * kHeads;
constexpr std::int32_t kSectorsPerTrack = 16;
constexpr std::int32_t kSectorSize = 256;
constexpr std::int32_t kSizeCode = 1;
constexpr std::int32_t kImageSize = kTracks * kSectorsPerTrack * kSectorSize;
static_assert(kImageSize == 327680, "a raw 2D image is 327,680 bytes");

// The D88 view: a disk header, then each track's sectors, each a sector
// header followed by its 256 bytes.
constexpr std::int32_t kViewSectorSize = d88::kSectorHeaderSize + kSectorSize;
constexpr std::int32_t kViewTrackSize = kSectorsPerTrack * kViewSectorSize;
constexpr std::int32_t kViewSize = d88::kDiskHeaderSize + kTracks * kViewTrackSize;

// Whether a name ends in ".2d", in any case.
bool hasRaw2dName(const char* path);

// Whether a file of this name and size is read as a raw 2D image: the name
// ends in ".2d" and the size is exactly that of one.
bool isRaw2dFile(const char* path, std::uint64_t size);

// Reads up to size bytes of the D88 view at offset: the bytes read, fewer
// at the end of the view, or the negated error code of a read of the file
// that failed.
std::int32_t readView(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size);

}  // namespace raw2d

#endif
