// SPDX-License-Identifier: MIT
// The stream reader's cells beside the SCP reader's, in process: the same
// flux in ticks of 25 ns as an SCP capture and as a stream file gives the
// same cells, bit for bit, in every revolution and past its index. A
// program run sees only sectors, which a transition more or less in a gap
// or a revolution split one value off does not change.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d88_builder.h"
#include "kryoflux_stream.h"
#include "platform_file.h"
#include "scp_builder.h"
#include "scp_image.h"
#include "stream_builder.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;

std::vector<std::uint8_t> cellBits(const mfm::Cells& cells)
{
    return std::vector<std::uint8_t>(cells.bytes, cells.bytes + (cells.count + 7) / 8);
}

// Readers of some megabytes each, out of the stack.
scp::ScpTracks scpReader;
kryoflux::StreamTracks streamReader;

TEST(StreamTracks, GiveTheCellsOfAnScpCaptureOfTheSameFlux)
{
    d88test::Disk disk = d88test::diskA(140);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    d88test::ScpOptions options;
    options.recording.cylinders = 1;
    options.revolutions = 3;
    options.jitterNs = 150;
    options.speeds = {0.98, 1.02, 1.0};
    options.indexAt = 0.3;
    // 3 ms of no flux: a value of more than 65,536 ticks.
    options.silenceAt = 0.95;
    options.silenceNs = 3e6;
    const d88test::FluxSides sides = d88test::fluxOfDisk(disk, options);
    const d88test::TempDir dir;
    d88test::writeFile(dir / "disk.scp", d88test::scpOfFlux(sides, options));
    d88test::StreamOptions streams;
    streams.sampleHz = 40e6;
    streams.nopEvery = 33;
    streams.streamInfoEvery = 700;
    // No flux after the last index, as the SCP file holds none: the last
    // revolution of a stream reads on into what there is.
    streams.trailingValue = false;
    d88test::writeStreams(dir / "set", d88test::streamsOfFlux(sides, streams));

    const int scpFile = platform::openForReading((dir / "disk.scp").string().c_str());
    ASSERT_GE(scpFile, 0);
    RecordedFormat scpFormat;
    ASSERT_EQ(scpReader.open(scpFile, d88test::readFile(dir / "disk.scp").size(), scpFormat).problem,
              DecodeProblem::none);
    RecordedFormat streamFormat;
    ASSERT_EQ(streamReader.open((dir / "set" / "track00.1.raw").string().c_str(), streamFormat).problem,
              DecodeProblem::none);
    EXPECT_EQ(streamFormat.revolutions, 3);
    EXPECT_EQ(streamFormat.kbitPerSecond, scpFormat.kbitPerSecond);
    for (int head = 0; head < 2; ++head) {
        for (int revolution = 0; revolution < 4; ++revolution) {
            mfm::Cells fromScp;
            mfm::Cells fromStream;
            ASSERT_EQ(scpReader.cells(0, head, revolution, fromScp).problem, DecodeProblem::none);
            const std::vector<std::uint8_t> expected = cellBits(fromScp);
            ASSERT_EQ(streamReader.cells(0, head, revolution, fromStream).problem, DecodeProblem::none);
            EXPECT_EQ(fromStream.count, fromScp.count) << "head " << head << " revolution " << revolution;
            EXPECT_EQ(fromStream.revolution, fromScp.revolution)
                << "head " << head << " revolution " << revolution;
            EXPECT_TRUE(cellBits(fromStream) == expected) << "head " << head << " revolution " << revolution;
            EXPECT_EQ(fromStream.count > 0, revolution < 3);
        }
    }
    streamReader.close();
    (void)platform::closeFile(scpFile);
}

}  // namespace
