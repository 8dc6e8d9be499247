// SPDX-License-Identifier: MIT
// The flux of MAME's MFI images (as floptool writes them), for tests and
// the bench that need flux no encoder of this project made: a 16-byte
// signature, the cylinder and head counts, the form factor and variant,
// then an entry a track (offset, compressed size, size, write splice),
// each track zlib-compressed 32-bit little-endian words whose top 4 bits
// are a type (0: a flux transition) and whose low 28 bits are the time
// since the previous word in 1/200,000,000 of a revolution.
#ifndef D88CUT_TESTS_MFI_FLUX_H
#define D88CUT_TESTS_MFI_FLUX_H

#include <map>
#include <utility>
#include <vector>

#include "d88_builder.h"

namespace d88test {

// One revolution of a track: the intervals between its transitions in
// nanoseconds at 300 rpm, the first from the index, and the time from
// the last to the next index.
struct MfiTrack {
    std::vector<double> intervals;
    double toIndex = 0;
};

// Every track of an MFI image, by (cylinder, head); throws on an image
// that is not one.
std::map<std::pair<int, int>, MfiTrack> readMfi(const Bytes& image);

// An MFI image of the tracks given, each compressed again: the flux of
// another image, degraded.
Bytes writeMfi(const Bytes& original, const std::map<std::pair<int, int>, MfiTrack>& tracks);

}  // namespace d88test

#endif
