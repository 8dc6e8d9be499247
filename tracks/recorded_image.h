// SPDX-License-Identifier: MIT
// What the readers of images of recorded tracks (HFE, HxC MFM, SCP, KryoFlux
// streams) tell about a file: how it is recorded, or why it cannot be
// decoded.
#ifndef D88CUT_TRACKS_RECORDED_IMAGE_H
#define D88CUT_TRACKS_RECORDED_IMAGE_H

#include <cstdint>

#include "d88_format.h"

enum class DecodeProblem {
    none,
    shortHeader,       // the file ends inside its header
    badRevision,       // detail: the header's format revision
    notIsoMfm,         // detail: the track encoding byte
    noTrack,           // the header counts no cylinder or no side
    tooManySides,      // detail: the sides counted
    trackListOutside,  // the track list lies past the end of the file
    trackOutside,      // detail: the cylinder whose track lies past the end
    trackTooLong,      // detail: the cylinder whose side holds more cells than a track can
    tooMuchData,       // the sectors found do not fit in the decoded disk
    noSector,          // no track of it holds a sector that can be read
    readFailed,        // code: the negated error of the system
    // SCP flux captures:
    notIndexCued,    // its revolutions do not start at the index
    extendedMode,    // its track list lies where extended mode puts it
    badCellWidth,    // detail: the width of its flux values, in bits
    badTrackHeader,  // detail: the track whose header is not one
    fluxOutside,     // detail: the track whose flux lies past the end of the file
    tooMuchFlux,     // detail: the track (of a stream set, the side) whose revolutions hold more flux than a
                     // floppy track
    sharedFlux,      // detail: the track whose flux is also that of another track or revolution
    // KryoFlux stream files, detail: the side (2 x cylinder + head) whose file:
    streamCutShort,  // ends inside a block
    outOfSync,       // holds a block whose stream position is not the stream's
    streamFailed,    // code: ends with a stream end of that result, a read that failed
};

struct DecodeOutcome {
    DecodeProblem problem = DecodeProblem::none;
    std::int32_t detail = 0;
    int code = 0;
};

// How often a sector was read and how those reads went: a disk recorded
// more than once (each logical track on two cylinders) holds several
// reads of each sector, of which the first good one is presented. A
// sector of a file that holds one read of each has reads 1. Plain, so that
// a decoder's table of them costs nothing until it is written.
struct SectorReads {
    std::uint8_t reads;
    std::uint8_t good;     // reads whose ID and data CRCs are right
    bool disagree;         // good reads that hold different data
    std::uint8_t rebuilt;  // when no read is good: the bad reads its bytes were rebuilt from, else 0
    // For a sector presented from a read whose data CRC failed: the CRC
    // that read recorded, with which the bad copies of several dumps are
    // rebuilt together. A D88 dump keeps none.
    bool crcKept;
    std::uint8_t dataCrc[2];
};

// A sector of one read, dumped with the status given, whose CRC no one
// kept.
inline SectorReads readOnce(std::uint8_t status)
{
    return SectorReads{1,     static_cast<std::uint8_t>(d88::isErrorStatus(status) ? 0 : 1), false, 0, false,
                       {0, 0}};
}

// How the tracks were recorded, for the listing.
struct RecordedFormat {
    std::int32_t hfeRevision = 0;  // 1 or 3; 0 for an HxC MFM or SCP file
    std::int32_t kbitPerSecond = 0;
    std::int32_t cylinders = 0;  // as recorded, before any double step
    std::int32_t heads = 0;
    std::int32_t scpVersion = 0;       // an SCP file's version byte: major in the high nibble
    std::int32_t revolutions = 1;      // reads of each side that are read
    std::int32_t revolutionsHeld = 1;  // reads of each side the file holds
    std::int32_t singleSide = -1;      // for an SCP file of one side, which: 0 or 1
    bool cylinderNumbering = false;    // a single-sided SCP file numbering its tracks by cylinder
};

#endif
