// SPDX-License-Identifier: MIT
// Revolutions of an SCP capture decoded ahead on workers, in process: the
// cells taken from them are those the reader makes itself, bit for bit,
// whatever order they are asked for in, and the flux the workers read is
// noted for the check at the end. A program run cannot choose how many
// workers decode, nor the order it asks in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "platform_file.h"
#include "platform_threads.h"
#include "read_check.h"
#include "scp_builder.h"
#include "scp_image.h"
#include "temp_dir.h"

namespace {

std::vector<std::uint8_t> cellBits(const mfm::Cells& cells)
{
    return std::vector<std::uint8_t>(cells.bytes, cells.bytes + (cells.count + 7) / 8);
}

// Readers of some megabytes each, out of the stack.
scp::ScpTracks plain;
scp::ScpTracks ahead;

constexpr int kCylinders = 3;
constexpr int kRevolutions = 3;

struct Capture {
    d88test::TempDir dir;
    d88test::Bytes bytes;
    int file = -1;
};

// Three cylinders of disk A, three revolutions at different speeds, with
// jitter; open in both readers.
void openCapture(Capture& capture)
{
    d88test::Disk disk = d88test::diskA(140);
    disk.tracks.erase(disk.tracks.upper_bound(2 * kCylinders - 1), disk.tracks.end());
    d88test::ScpOptions options;
    options.recording.cylinders = kCylinders;
    options.revolutions = kRevolutions;
    options.jitterNs = 180;
    options.speeds = {0.99, 1.02, 1.0};
    options.indexAt = 0.6;
    capture.bytes = d88test::buildScp(disk, options);
    d88test::writeFile(capture.dir / "disk.scp", capture.bytes);
    capture.file = platform::openForReading((capture.dir / "disk.scp").string().c_str());
    ASSERT_GE(capture.file, 0);
    RecordedFormat format;
    ASSERT_EQ(plain.open(capture.file, capture.bytes.size(), format).problem, DecodeProblem::none);
    ASSERT_EQ(ahead.open(capture.file, capture.bytes.size(), format).problem, DecodeProblem::none);
}

void planEverySide(int revolutionsEach)
{
    std::int32_t sides[2 * kCylinders];
    for (int i = 0; i < 2 * kCylinders; ++i) {
        sides[i] = i;
    }
    ahead.decodeAhead(sides, 2 * kCylinders, revolutionsEach, 3);
}

// With a pause, the workers meanwhile decode on into every slot free:
// the cells taken stay as they were until the next are asked for.
void expectSameCells(int cylinder, int head, int revolution, bool pause = false)
{
    mfm::Cells expected;
    ASSERT_EQ(plain.cells(cylinder, head, revolution, expected).problem, DecodeProblem::none);
    const std::vector<std::uint8_t> bits = cellBits(expected);
    mfm::Cells taken;
    ASSERT_EQ(ahead.cells(cylinder, head, revolution, taken).problem, DecodeProblem::none);
    if (pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_GT(taken.count, 0);
    EXPECT_EQ(taken.count, expected.count) << cylinder << "." << head << " revolution " << revolution;
    EXPECT_EQ(taken.revolution, expected.revolution);
    EXPECT_TRUE(cellBits(taken) == bits) << cylinder << "." << head << " revolution " << revolution;
}

TEST(DecodeAhead, GivesTheCellsTheReaderMakesItself)
{
    if (!D88CUT_HAS_THREADS) {
        GTEST_SKIP() << "no threads on this platform: every revolution is decoded by the reader";
    }
    Capture capture;
    openCapture(capture);
    planEverySide(kRevolutions);
    for (int i = 0; i < 2 * kCylinders; ++i) {
        for (int revolution = 0; revolution < kRevolutions; ++revolution) {
            expectSameCells(i / 2, i % 2, revolution, i < 2);
        }
    }
    EXPECT_EQ(ahead.takenAhead(), 2 * kCylinders * kRevolutions);
    ahead.stopAhead();
    (void)platform::closeFile(capture.file);
}

// Backwards, one revolution twice, one not planned, one planned and never
// asked for; then planned again and stopped with every job untaken, and a
// plan for a side the file does not hold.
TEST(DecodeAhead, TakesRevolutionsInAnyOrder)
{
    if (!D88CUT_HAS_THREADS) {
        GTEST_SKIP() << "no threads on this platform: every revolution is decoded by the reader";
    }
    Capture capture;
    openCapture(capture);
    planEverySide(2);
    for (int i = 2 * kCylinders - 1; i >= 1; --i) {
        expectSameCells(i / 2, i % 2, 1);
        expectSameCells(i / 2, i % 2, 0);
        expectSameCells(i / 2, i % 2, 2);
    }
    expectSameCells(2, 1, 0);
    // Revolution 2 was not planned, and side 0.0 not asked for: the rest
    // came from the workers, or the reader took them before a worker did.
    EXPECT_GT(ahead.takenAhead(), 0);
    EXPECT_LE(ahead.takenAhead(), 2 * (2 * kCylinders - 1));
    planEverySide(kRevolutions);
    ahead.stopAhead();
    const std::int32_t absent[1] = {80};
    ahead.decodeAhead(absent, 1, 1, 3);
    expectSameCells(0, 0, 0);
    ahead.stopAhead();
    (void)platform::closeFile(capture.file);
}

// A byte changed in the flux that only a worker read is found by the
// check at the end; unchanged, the check holds.
TEST(DecodeAhead, NotesWhatTheWorkersRead)
{
    if (!D88CUT_HAS_THREADS) {
        GTEST_SKIP() << "no threads on this platform: every revolution is decoded by the reader";
    }
    Capture capture;
    platform::ReadCheck check;
    ahead.noteReadsIn(&check);
    openCapture(capture);
    const std::int32_t lastSide[1] = {2 * kCylinders - 1};
    ahead.decodeAhead(lastSide, 1, kRevolutions, 3);
    for (int revolution = 0; revolution < kRevolutions; ++revolution) {
        mfm::Cells cells;
        ASSERT_EQ(ahead.cells(kCylinders - 1, 1, revolution, cells).problem, DecodeProblem::none);
    }
    EXPECT_EQ(ahead.takenAhead(), kRevolutions);
    ahead.stopAhead();
    ahead.noteReadsIn(nullptr);
    const auto readOf = [&capture](const d88test::Bytes& bytes) {
        return [&bytes](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
            const auto left = static_cast<std::int32_t>(bytes.size()) - offset;
            const std::int32_t got = left < size ? left : size;
            std::memcpy(dest, bytes.data() + offset, static_cast<std::size_t>(got));
            return got;
        };
    };
    EXPECT_TRUE(check.holds(readOf(capture.bytes)));
    // The middle of the last revolution of the last side: the file's flux
    // ends with it.
    d88test::Bytes changed = capture.bytes;
    changed[changed.size() - changed.size() / (4 * kCylinders * kRevolutions)] ^= 0x01;
    EXPECT_FALSE(check.holds(readOf(changed)));
    (void)platform::closeFile(capture.file);
}

}  // namespace
