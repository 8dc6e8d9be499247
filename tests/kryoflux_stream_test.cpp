// SPDX-License-Identifier: MIT
// The stream reader's cells beside the SCP reader's, in process: the same
// flux in ticks of 25 ns as an SCP capture and as a stream file gives the
// same cells, bit for bit, in every revolution and past its index. A
// program run sees only sectors, which a transition more or less in a gap
// or a revolution split one value off does not change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "kryoflux_stream.h"
#include "platform_file.h"
#include "platform_threads.h"
#include "revolutions_ahead.h"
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
kryoflux::StreamTracks aheadReader;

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

// Two cylinders of disk A as a stream set of five revolutions, with jitter,
// speeds and an index of their own; the path of its first file.
std::string writeSet(const d88test::TempDir& dir, double jitterNs, std::vector<double> speeds, double indexAt)
{
    d88test::Disk disk = d88test::diskA(140);
    disk.tracks.erase(disk.tracks.upper_bound(3), disk.tracks.end());
    d88test::ScpOptions options;
    options.recording.cylinders = 2;
    options.revolutions = 5;
    options.jitterNs = jitterNs;
    options.speeds = std::move(speeds);
    options.indexAt = indexAt;
    d88test::writeStreams(dir / "set", d88test::streamsOfFlux(d88test::fluxOfDisk(disk, options), {}));
    return (dir / "set" / "track00.0.raw").string();
}

// The cells of a revolution from the reader ahead, beside the plain one's.
void expectSameCells(int cylinder, int head, int revolution)
{
    mfm::Cells expected;
    ASSERT_EQ(streamReader.cells(cylinder, head, revolution, expected).problem, DecodeProblem::none);
    const std::vector<std::uint8_t> bits = cellBits(expected);
    mfm::Cells made;
    ASSERT_EQ(aheadReader.cells(cylinder, head, revolution, made).problem, DecodeProblem::none);
    EXPECT_GT(made.count, 0);
    EXPECT_EQ(made.count, expected.count) << cylinder << "." << head << " revolution " << revolution;
    EXPECT_TRUE(cellBits(made) == bits) << cylinder << "." << head << " revolution " << revolution;
}

// A side's revolutions made on workers once the side is read: the cells
// the reader makes itself, asked for in order, out of order, and with a
// side between that drops what was handed out.
TEST(StreamTracks, MakeTheSameCellsAhead)
{
    if (!D88CUT_HAS_THREADS || platform::spareProcessors() == 0) {
        GTEST_SKIP() << "no threads here: every revolution is made by the reader";
    }
    const d88test::TempDir dir;
    const std::string first = writeSet(dir, 200, {0.98, 1.02, 1.0, 0.99, 1.01}, 0.7);
    RecordedFormat format;
    ASSERT_EQ(streamReader.open(first.c_str(), format).problem, DecodeProblem::none);
    ASSERT_EQ(aheadReader.open(first.c_str(), format).problem, DecodeProblem::none);
    aheadReader.decodeAhead(5);
    const std::int32_t takenBefore = aheadReader.takenAhead();
    struct Ask {
        int cylinder;
        int head;
        int revolution;
    };
    const std::vector<Ask> asks = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4},
                                   {0, 1, 0}, {0, 1, 3}, {0, 1, 1}, {1, 0, 0}, {0, 1, 2},
                                   {1, 1, 0}, {1, 1, 4}, {1, 1, 1}};
    for (const Ask& ask : asks) {
        expectSameCells(ask.cylinder, ask.head, ask.revolution);
    }
    // Each revolution asked for but those of 0.0, which the open read
    // before any were asked for ahead.
    EXPECT_EQ(aheadReader.takenAhead() - takenBefore, 8);
    aheadReader.close();
    streamReader.close();
}

// With the sides to be read named in order, each next side's file is
// parsed on a worker and its revolutions made while the reader reads the
// one before: the same cells, and what the worker read is noted, so that a
// byte changed in the last side's file is found.
TEST(StreamTracks, ParseTheNextSideAhead)
{
    if (!D88CUT_HAS_THREADS || platform::spareProcessors() == 0) {
        GTEST_SKIP() << "no threads here: every side is parsed by the reader";
    }
    const d88test::TempDir dir;
    const std::string first = writeSet(dir, 150, {1.01, 0.99, 1.0, 1.02, 0.98}, 0.2);
    RecordedFormat format;
    ASSERT_EQ(streamReader.open(first.c_str(), format).problem, DecodeProblem::none);
    platform::ReadCheck check;
    aheadReader.noteReadsIn(&check);
    ASSERT_EQ(aheadReader.open(first.c_str(), format).problem, DecodeProblem::none);
    const std::int32_t sides[] = {0, 1, 2, 3};
    aheadReader.decodeAhead(5, sides, 4);
    const std::int32_t takenBefore = aheadReader.takenAhead();
    const std::int32_t parsedBefore = aheadReader.sidesParsedAhead();
    for (std::int32_t side = 0; side < 4; ++side) {
        for (std::int32_t revolution = 0; revolution < 5; ++revolution) {
            expectSameCells(side / 2, side % 2, revolution);
        }
    }
    EXPECT_EQ(aheadReader.takenAhead() - takenBefore, 15);  // all but side 0's, read at the open
    // Sides 2 and 3, each parsed while the one before was read; side 1 was
    // read by the reader, the first once the sides were named.
    EXPECT_EQ(aheadReader.sidesParsedAhead() - parsedBefore, 2);
    aheadReader.noteReadsIn(nullptr);
    const auto readAgain = [](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
        return aheadReader.readAgain(offset, dest, size);
    };
    EXPECT_TRUE(check.holds(readAgain));
    {
        std::fstream file(dir / "set" / "track01.1.raw", std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(5000);
        const auto byte = static_cast<char>(file.get() ^ 0x01);
        file.seekp(5000);
        file.put(byte);
    }
    EXPECT_FALSE(check.holds(readAgain));
    // A side asked for out of the order named is read by the reader, not
    // taken from the parser, which read another.
    ASSERT_EQ(aheadReader.open(first.c_str(), format).problem, DecodeProblem::none);
    aheadReader.decodeAhead(5, sides, 4);
    for (const std::int32_t side : {1, 3}) {
        expectSameCells(side / 2, side % 2, 0);
    }
    aheadReader.close();
    streamReader.close();
}

// Cells that take a while to make: a byte of the revolution's number.
std::atomic<int> making{0};
DecodeOutcome slowCells(const void*, std::int32_t revolution, std::uint8_t* cellBytes, mfm::Cells& cells)
{
    ++making;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    cellBytes[0] = static_cast<std::uint8_t>(revolution);
    cells = mfm::Cells{};
    cells.bytes = cellBytes;
    cells.count = 8;
    --making;
    return DecodeOutcome{};
}

RevolutionsAhead slowAhead;

// A revolution handed out is waited for, not made again by the reader;
// and finish() returns only once no worker still reads the flux.
TEST(RevolutionsAhead, WaitsForTheWorkers)
{
    if (!D88CUT_HAS_THREADS || platform::spareProcessors() == 0) {
        GTEST_SKIP() << "no threads here: every revolution is made by the reader";
    }
    ASSERT_TRUE(slowAhead.start(nullptr, slowCells, 1, 3));
    mfm::Cells cells;
    ASSERT_TRUE(slowAhead.take(3, cells));
    EXPECT_EQ(cells.bytes[0], 3);
    EXPECT_FALSE(slowAhead.take(4, cells));  // not handed out
    ASSERT_TRUE(slowAhead.start(nullptr, slowCells, 1, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    slowAhead.finish();
    EXPECT_EQ(making.load(), 0);
    EXPECT_FALSE(slowAhead.take(1, cells));  // dropped
    slowAhead.stop();
}

}  // namespace
