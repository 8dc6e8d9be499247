// SPDX-License-Identifier: MIT
// Writes KryoFlux stream files for the tests, from the flux that the SCP
// writer makes (or any other): a file a side, each a stream of the
// revolutions' flux values in ticks of a sample clock, its blocks of
// every kind, with the index blocks where the revolutions meet.
#ifndef D88CUT_TESTS_STREAM_BUILDER_H
#define D88CUT_TESTS_STREAM_BUILDER_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "scp_builder.h"

namespace d88test {

struct StreamOptions {
    // The sample clock; an information block names it when `namedClock`.
    double sampleHz = 18432000.0 * 73.0 / 14.0 / 2.0 / 2.0;
    bool namedClock = true;
    // Values before the first index (the end of the last revolution, as a
    // drive reads on from wherever it was), and a value after the last.
    int leadInValues = 300;
    bool trailingValue = true;
    int nopEvery = 0;                       // a Nop1, Nop2 or Nop3 in turn after every so many values; 0 none
    int streamInfoEvery = 0;                // a stream information block after every so many values; 0 none
    std::uint32_t indexSampleCounter = 17;  // the ticks into its flux at which each index came
    std::uint32_t endResult = 0;            // of the stream end block
    bool endOfFile = true;                  // the end-of-file block
};

// The files of a set of prefix `prefix`, by name.
std::map<std::string, Bytes> streamsOfFlux(const FluxSides& sides, const StreamOptions& options,
                                           const std::string& prefix = "track");

// A side's stream as it would be written on its own.
Bytes streamOfSide(const std::vector<std::vector<double>>& revolutions, const StreamOptions& options);

// Writes the files into `folder`, which is made.
void writeStreams(const std::filesystem::path& folder, const std::map<std::string, Bytes>& files);

// The stream position that a file's blocks reach at its byte `offset`.
std::uint32_t streamPositionAt(const Bytes& stream, std::size_t offset);

}  // namespace d88test

#endif
