// SPDX-License-Identifier: MIT
// Whether a file looks like a D88 image at all, from facts of its first
// disk header: the reader reads any file as one, so a PNG or a raw image
// named wrongly would otherwise be listed as a disk of garbage.
#ifndef D88CUT_DISK_D88_CHECK_H
#define D88CUT_DISK_D88_CHECK_H

#include <cstdint>

namespace d88 {

// Each fact that speaks against the file being a D88 image, as a bit.
enum Implausibility : std::uint32_t {
    kSizeZero = 1U << 0U,              // the disk size field is 0
    kSizePastEnd = 1U << 1U,           // the disk size field is past the end of the file
    kFirstTrackEntryOdd = 1U << 2U,    // track 0's entry is neither 0x2A0 nor 0x2B0
    kMediaUnknown = 1U << 3U,          // the media byte is none of 00, 10, 20, 30, 40
    kNoTrackInsideTheDisk = 1U << 4U,  // no track entry points inside the disk
};

// The facts against the first disk of a file of fileSize bytes whose first
// `length` bytes are `header` (a whole disk header when the file holds one).
// 0 when it looks like a D88 image. A size past the end alone is no such
// fact: it is what a dump that stopped early looks like.
std::uint32_t implausibility(const std::uint8_t* header, std::int32_t length, std::uint64_t fileSize);

}  // namespace d88

#endif
