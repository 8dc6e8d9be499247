// SPDX-License-Identifier: MIT
// A data field of one read whose CRC failed, put right where its cells
// show a misread transition. MFM sets each clock cell by the data bits on
// either side of it (a one only between two zeros), so a transition lost,
// or read where there was none, breaks that rule where it happened,
// unless the data bits on both sides are ones. Each such place
// (violations of the rule a few bits apart) is mended, if at all, by a
// data bit near it whose flip, one transition added or removed, makes
// every rule there hold again. With at most two places to mend, every way
// of taking their mends (at most 4) is tried against the CRC recorded,
// and the field is mended only when exactly one passes: a wrong field
// then passes with a chance of at most 4 in 65,536.
#ifndef D88CUT_TRACKS_FIELD_MEND_H
#define D88CUT_TRACKS_FIELD_MEND_H

#include <cstdint>

namespace mfm {

// The bits that a mend flips in a field's data and CRC bytes.
// Plain, so that an array of them costs its owner nothing until used:
// FieldMend{} is no mend.
struct FieldMend {
    static constexpr std::int32_t kMostFlips = 2;
    std::uint8_t flips;  // 0: no mend
    std::uint8_t ways;   // the ways of mending tried against the CRC, at most 4
    std::uint16_t byteAt[kMostFlips];
    std::uint8_t mask[kMostFlips];
};

// The cells a data field of `size` bytes takes, from the first cell of its
// mark byte: the mark, the data, the CRC and the first byte after it.
constexpr std::int32_t fieldMendCells(std::int32_t size)
{
    return 16 * (size + 4);
}

// The mend of a field whose `size` bytes of data and whose CRC were read
// as given, from its cells (fieldMendCells(size) of them, the first in the
// top bit of cells[0]); the CRC runs on from `markCrc`, the CRC of its
// syncs and mark. False, with no mend, when the cells show no place to
// mend, more than two, more ways than 4, or not exactly one way that
// passes the CRC.
bool findMend(const std::uint8_t* cells, const std::uint8_t* data, std::int32_t size,
              std::uint16_t recordedCrc, std::uint16_t markCrc, FieldMend& mend);

// Flips the bits of a mend in a field's data and the two CRC bytes after
// it.
void applyMend(const FieldMend& mend, std::uint8_t* field);

}  // namespace mfm

#endif
