// SPDX-License-Identifier: MIT
// Writes HFE images of builder disks for the tests: each track formatted
// in ISO/IBM MFM as a floppy controller formats it (gaps, syncs, ID and
// data fields with their CRCs), with damage on chosen sectors.
#ifndef D88CUT_TESTS_HFE_BUILDER_H
#define D88CUT_TESTS_HFE_BUILDER_H

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "d88_builder.h"

namespace d88test {

// How a sector is recorded wrong.
enum class Damage {
    dataBit,         // a bit of its data flipped after the CRC was computed
    dataBitLate,     // a bit three quarters into its data, flipped so
    dataCrcBit,      // a bit of its data field's CRC flipped
    idCrcBit,        // a bit of its ID field's CRC flipped
    deletedMark,     // its data field carries the deleted-data mark F8
    noDataMark,      // its data field is not recorded (gap bytes in its place)
    otherData,       // a byte of its data differs, with the CRC of what is recorded
    twoSyncs,        // its ID field follows two syncs, not three: no controller finds it
    idCylinderBit,   // the low bit of its ID's C flipped after the CRC was computed
    lostTransition,  // a data one between zeros, half into its data, recorded as a zero, its clocks kept
};

// A 40-track disk recorded in an 80-track drive that stepped once a
// cylinder: cylinder 2k holds track k, cylinder 2k + 1 what this says.
enum class GhostOdd {
    none,       // not such a recording
    sameTrack,  // track k again
    nextTrack,  // track k + 1
};

// Where the index falls in every track: the stored cells begin there (HFE
// v1, HxC MFM) or the index opcode stands there (v3).
enum class IndexAt {
    gap,               // in the gap before the first sector, as a formatter puts it
    insideIdSync,      // inside the syncs of the chosen sector's ID field
    betweenIdAndData,  // in the gap between that sector's ID and its data
    insideData,        // inside that sector's data field
};

struct HfeOptions {
    int revision = 1;   // 1 (HXCPICFE) or 3 (HXCHFEV3)
    int cylinders = 0;  // cylinders recorded (0: the disk's); those past its own hold no sector
    // Recorded in an 80-track drive: the disk's cylinder k on cylinder 2k,
    // the odd cylinders holding gap bytes only.
    bool doubleStep = false;
    // For revision 3: the opcodes (a rate, no-ops, cells skipped, weak
    // cells in a gap, the index part-way through the stored stream) around
    // the same cells.
    bool opcodes = false;
    bool writeProtected = false;
    std::map<std::pair<int, int>, Damage> damage;  // by (track, R)
    IndexAt indexAt = IndexAt::gap;
    int indexSector = 0;          // the sector (its place in its track) that indexAt names
    int kbitPerSecond = 250;      // 500: a high-density disk, twice the cells a track
    int extraGapPerCylinder = 0;  // gap bytes more on each cylinder than on the one before
    // For revision 3: a rate opcode and a no-op inside a data field too.
    bool rateInsideData = false;
    // HxC MFM: side 0 of cylinder 0 padded with gap cells (or cut) to this
    // many bytes of cells; 0 leaves it as formatted.
    int firstSideBytes = 0;
    GhostOdd ghost = GhostOdd::none;
    // Gap bytes between each ID field and its data field's zeros and syncs:
    // a formatter writes 22, so that the data mark comes 37 bytes on.
    int gapAfterId = 22;
    // The header's track encoding: 0x00 ISO/IBM MFM, 0xFF unknown (as
    // greaseweazle writes it unless told).
    std::uint8_t encoding = 0x00;
    // Tracks formatted in FM, as a double-density drive records them.
    std::set<int> fmTracks;
    // Damage on one recorded side only: by (physical cylinder, head, R).
    std::map<std::tuple<int, int, int>, Damage> sideDamage;
};

// CRC-16/CCITT bit by bit, from 0xFFFF or from the CRC of the bytes
// before, as a controller computes a field's (over its syncs, mark and
// bytes): apart from the decoder's tables.
std::uint16_t ccittCrc(const Bytes& bytes, std::uint16_t crc = 0xFFFF);
// The CRC of an MFM field's bytes after its three A1 syncs and its mark.
std::uint16_t mfmFieldCrc(const Bytes& bytes, std::uint8_t mark);

Bytes buildHfe(const Disk& disk, const HfeOptions& options);

// The HxC MFM image of a disk: its cylinders as buildHfe records them,
// first cell in bit 7, one list entry a side.
Bytes buildHxcMfm(const Disk& disk, const HfeOptions& options = HfeOptions{});

// The cells of one track holding these sectors, as buildHfe records it,
// packed with the first cell in bit 7 of the first byte; 100,000 cells.
Bytes mfmTrackCells(const std::vector<Sector>& sectors, const HfeOptions& options = HfeOptions{});

// Where each sector's ID field begins in a track formatted as buildHfe
// formats it: the first cell of its syncs, from the start of the track.
std::vector<std::size_t> idSyncCells(const std::vector<Sector>& sectors,
                                     const HfeOptions& options = HfeOptions{});

// The cells of one recorded side (physical cylinder, head) as buildHfe
// records it, with the options' stepping and damage, from the start of
// the track as formatted, packed with the first cell in bit 7.
Bytes recordedSideCells(const Disk& disk, int physical, int head, const HfeOptions& options);

}  // namespace d88test

#endif
