// SPDX-License-Identifier: MIT
// Which entries of the current disk's track table stand for tracks.
#ifndef D88CUT_COMMON_TRACK_TABLE_H
#define D88CUT_COMMON_TRACK_TABLE_H

#include <cstdint>

#include "d88_image.h"

enum class TrackKind { absent, insideHeader, pastDisk, present };

// Where the disk's track table ends: after 160 entries when the first
// track starts right there, else after all 164.
std::int32_t trackTableEnd(const D88Image& image);

// The entries of a table that ends there.
std::int32_t tableEntries(std::int32_t tableEnd);

// What the entry of a track points at.
TrackKind classifyTrack(const D88Image& image, std::int32_t track, std::int32_t tableEnd);

#endif
