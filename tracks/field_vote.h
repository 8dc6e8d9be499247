// SPDX-License-Identifier: MIT
// A data field rebuilt from reads of it that each failed its CRC: each bit
// of the data and of the CRC taken as most of the reads give it. Where
// they are split (a tie among two or four, or a minority), at most two
// bits, every way of taking those bits is a candidate, and the one that
// passes the CRC is the field; with more split bits, the majority alone,
// when no bit is tied. So at most 4 candidates are tried, and bytes that
// are not the field's pass about 4 times in 65,536 at most. The reads
// are revolutions of a capture, the cylinders of a ghost capture, or the
// copies of several dumps.
#ifndef D88CUT_TRACKS_FIELD_VOTE_H
#define D88CUT_TRACKS_FIELD_VOTE_H

#include <cstdint>

namespace mfm {

// Whether a data field (`size` bytes of data, then the two CRC bytes) of
// the mark given passes its CRC.
bool fieldPasses(const std::uint8_t* field, std::int32_t size, bool deleted);

// The reads: each one's `size` bytes of data and its two CRC bytes as
// recorded. Rebuilds into `out` (size + 2 bytes: the data, then the CRC)
// and tells the candidates it tried; false when none passes, or more than
// one does.
bool voteField(const std::uint8_t* const* data, const std::uint8_t* const* crcs, std::int32_t reads,
               std::int32_t size, bool deleted, std::uint8_t* out, std::int32_t& tried);

}  // namespace mfm

#endif
