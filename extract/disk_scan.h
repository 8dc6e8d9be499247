// SPDX-License-Identifier: MIT
// The scan over the disks of an image: every disk that is recognised as
// disk A is announced and cut.
#ifndef D88CUT_EXTRACT_DISK_SCAN_H
#define D88CUT_EXTRACT_DISK_SCAN_H

#include <cstdint>

#include "d88_image.h"

// Large enough for the recognition sector and for every cut.
constexpr std::int32_t kWorkBufferSize = 0x50000;

// Examines every disk of an open image in index order and cuts each one
// that is recognised, announcing it on standard output. workBuffer holds
// kWorkBufferSize bytes. Returns false when any piece of any recognised
// disk could not be read in full or written.
bool scanDisks(D88Image& image, const char* imagePath, std::uint8_t* workBuffer);

#endif
