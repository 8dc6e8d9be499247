// SPDX-License-Identifier: MIT
// Writes SCP flux captures of builder disks for the tests: each side's
// cells as the HFE builder records them, turned into the times between
// flux transitions as a drive turning at its own speed reads them, with
// jitter, several revolutions a track, and damage that differs from one
// revolution to the next. Also the flux of another tool's recording
// (MAME's MFI) as SCP, for flux that this project's encoder never made.
#ifndef D88CUT_TESTS_SCP_BUILDER_H
#define D88CUT_TESTS_SCP_BUILDER_H

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "hfe_builder.h"

namespace d88test {

struct ScpOptions {
    HfeOptions recording;  // the cells of every side: cylinders, stepping, damage in every revolution
    int revolutions = 2;
    // Damage in one revolution only: by (track, R, revolution).
    std::map<std::tuple<int, int, int>, Damage> revolutionDamage;
    double jitterNs = 0;             // gaussian, each transition on its own
    std::uint32_t seed = 1;          // of the jitter
    std::vector<double> speeds;      // of each revolution in turn (1: nominal); none: all nominal
    double drift = 0;                // the speed's change over a revolution, as a part of it
    double wobble = 0;               // a sinusoid of one period a revolution, as a part of the speed
    double indexAt = 0;              // where the index falls, as a part of the track from its start
    int heads = 0;                   // the header's field: 0 both sides, 1 side 0 only, 2 side 1 only
    bool cylinderNumbering = false;  // for one side: track numbers by cylinder, not 2 x cylinder + head
    int resolution = 0;              // ticks of 25 ns x (resolution + 1)
    std::uint8_t flags = 0x01;       // index-cued
    std::uint8_t version = 0x24;
    int cylinders = 0;  // recorded (0: the recording's, else the disk's)
    // A stretch of no flux in every revolution (a scratch, an erased
    // patch): from this part of the track, for silenceNs.
    double silenceAt = -1;
    double silenceNs = 0;
};

// The revolutions of each side, each a list of intervals in nanoseconds:
// by (cylinder, head).
using FluxSides = std::map<std::pair<int, int>, std::vector<std::vector<double>>>;

Bytes buildScp(const Disk& disk, const ScpOptions& options);

// The flux that buildScp writes, of every side the options record.
FluxSides fluxOfDisk(const Disk& disk, const ScpOptions& options);

// An SCP file of the revolutions given.
Bytes scpOfFlux(const FluxSides& sides, const ScpOptions& options);

}  // namespace d88test

#endif
