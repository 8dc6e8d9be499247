// SPDX-License-Identifier: MIT
#include "d88_image.h"
#include "header_memo.h"
#include "read_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "hfe_builder.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using d88test::Bytes;
using d88test::Disk;
using d88test::makeSector;
using d88test::pattern;
using d88test::sameBytes;

namespace {

using d88test::operator<<;

constexpr std::uint32_t kHeaderSize = 0x2B0;

// An image written to a fresh directory and opened with a D88Image.
class ImageFile : public ::testing::Test {
protected:
    bool openBytes(const Bytes& bytes)
    {
        d88test::writeFile(path(), bytes);
        return image.open(path().string().c_str());
    }
    bool openDisk(const Disk& disk) { return openBytes(d88test::buildDisk(disk)) && image.selectDisk(0); }
    std::filesystem::path path() const { return dir / "image.d88"; }

    Bytes read(int track, int c, int h, int r, int n, int maxBytes)
    {
        Bytes buffer(static_cast<std::size_t>(maxBytes), 0xEE);
        const auto got = image.readSector(track, c, h, r, n, buffer.data(), maxBytes);
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }

    // One reader for every test, as each program has one: with its sector
    // index it is too large to be a part of each test's object. Each test
    // starts it closed, with the default sector range.
    static D88Image& reader()
    {
        static D88Image shared;
        (void)shared.open(nullptr);
        shared.setSectorRange(1, 16);
        return shared;
    }

    d88test::TempDir dir;
    D88Image& image = reader();
};

// A disk with one track whose sectors are given in storage order.
Disk oneTrack(int track, std::vector<d88test::Sector> sectors)
{
    Disk disk;
    disk.tracks[track] = std::move(sectors);
    return disk;
}

Disk emptyDisk(std::uint32_t sizeField)
{
    Disk disk;
    disk.diskSizeField = sizeField;
    return disk;
}

struct ChainCase {
    const char* label;
    Bytes image;
    std::int32_t expectedDisks;
};

class DiskChain : public ImageFile, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(DiskChain, IndexesDisksUntilAHeaderCannotBeRead)
{
    ASSERT_TRUE(openBytes(GetParam().image));
    EXPECT_EQ(image.diskCount(), GetParam().expectedDisks);
}

const Bytes kOneDisk = d88test::buildDisk(emptyDisk(kHeaderSize));

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskChain,
    ::testing::Values(
        ChainCase{"EmptyFile", {}, 0}, ChainCase{"ShorterThanAHeader", Bytes(kHeaderSize - 1, 0), 0},
        ChainCase{"OneDiskEndingAtTheEndOfTheFile", kOneDisk, 1},
        ChainCase{"ThreeDisks", d88test::concat({kOneDisk, kOneDisk, kOneDisk}), 3},
        ChainCase{"ChainEndsInsideAHeader", d88test::concat({kOneDisk, kOneDisk, Bytes(100, 0)}), 2},
        ChainCase{"SizeZeroFindsTheSameHeaderUpToTheLimit", d88test::buildDisk(emptyDisk(0)), 64},
        ChainCase{"SizePastTheEndOfTheFile",
                  d88test::concat({d88test::buildDisk(emptyDisk(100000)), kOneDisk}), 1},
        ChainCase{"SizeReachingTheLargestOffset", d88test::buildDisk(emptyDisk(0x7FFFFFFF)), 1},
        ChainCase{"SizeBeyondTheSignedRange", d88test::buildDisk(emptyDisk(0xFFFFFFFF)), 1},
        ChainCase{"SumBeyondTheSignedRange",
                  d88test::concat({kOneDisk, d88test::buildDisk(emptyDisk(0x7FFFFFF0))}), 2}),
    d88test::CaseLabel());

TEST_F(ImageFile, DiskOffsetsFollowTheSizeFields)
{
    Disk small = emptyDisk(kHeaderSize + 32);
    const Bytes first = d88test::concat({d88test::buildDisk(small), Bytes(32, 0)});
    Disk second = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 7))});
    ASSERT_TRUE(openBytes(d88test::concat({first, d88test::buildDisk(second)})));
    ASSERT_EQ(image.diskCount(), 2);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_TRUE(sameBytes(pattern(256, 7), read(0, 0, 0, 1, 1, 256)));
}

TEST_F(ImageFile, OpenFailsForAMissingFileAndForADirectory)
{
    EXPECT_FALSE(image.open((dir / "missing.d88").string().c_str()));
    EXPECT_FALSE(image.open(dir.path().string().c_str()));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

TEST_F(ImageFile, EmptyFileOpensWithNoDisk)
{
    ASSERT_TRUE(openBytes({}));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

TEST_F(ImageFile, SelectDiskDecodesNameAndMediaType)
{
    Disk disk = emptyDisk(kHeaderSize);
    disk.name = "ABCDEFGHIJKLMNOP";
    disk.headerBytes[0x10] = 'Q';
    disk.mediaType = 0x20;
    Disk shortName = emptyDisk(kHeaderSize);
    shortName.name = "X1";
    shortName.headerBytes[3] = 'Z';  // after the terminating NUL
    ASSERT_TRUE(openBytes(d88test::concat({d88test::buildDisk(disk), d88test::buildDisk(shortName)})));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(image.mediaType(), 0x20);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_STREQ(image.diskName(), "X1");
    EXPECT_EQ(image.mediaType(), 0);
}

class SelectOutOfRange : public ImageFile, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SelectOutOfRange, LeavesNoDiskCurrent)
{
    Disk disk = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))});
    disk.name = "NAME";
    disk.mediaType = 0x10;
    const Bytes one = d88test::buildDisk(disk);
    ASSERT_TRUE(openBytes(d88test::concat({one, one})));
    ASSERT_TRUE(image.selectDisk(0));
    ASSERT_EQ(read(0, 0, 0, 1, 1, 256).size(), 256U);

    EXPECT_FALSE(image.selectDisk(GetParam()));
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_STREQ(image.diskName(), "");
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());
    std::uint8_t ids[4];
    EXPECT_EQ(image.listSectorIds(0, ids, 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Indices, SelectOutOfRange, ::testing::Values(-1, 2, 64, INT32_MIN, INT32_MAX));

struct IdCase {
    const char* label;
    int c, h, r, n;
    bool found;
};

class SectorId : public ImageFile, public ::testing::WithParamInterface<IdCase> {};

TEST_P(SectorId, MatchesAllFourIdBytes)
{
    // Decoys that differ from the wanted ID 5/1/7/2 in one byte each.
    ASSERT_TRUE(
        openDisk(oneTrack(11, {makeSector(4, 1, 7, 2, pattern(16, 1)), makeSector(5, 0, 7, 2, pattern(16, 2)),
                               makeSector(5, 1, 6, 2, pattern(16, 3)), makeSector(5, 1, 7, 1, pattern(16, 4)),
                               makeSector(5, 1, 7, 2, pattern(16, 5))})));
    const auto& p = GetParam();
    const Bytes got = read(11, p.c, p.h, p.r, p.n, 16);
    if (p.found) {
        EXPECT_TRUE(sameBytes(pattern(16, 5), got));
    } else {
        EXPECT_TRUE(got.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectorId,
    ::testing::Values(IdCase{"Exact", 5, 1, 7, 2, true}, IdCase{"OtherC", 6, 1, 7, 2, false},
                      IdCase{"OtherH", 5, 2, 7, 2, false}, IdCase{"OtherR", 5, 1, 8, 2, false},
                      IdCase{"OtherN", 5, 1, 7, 3, false}, IdCase{"RBeyondAByte", 5, 1, 7 + 256, 2, false},
                      IdCase{"NegativeC", 5 - 256, 1, 7, 2, false}),
    d88test::CaseLabel());

TEST_F(ImageFile, FirstMatchInStorageOrderWins)
{
    ASSERT_TRUE(openDisk(
        oneTrack(0, {makeSector(0, 0, 2, 1, pattern(256, 1)), makeSector(0, 0, 1, 1, pattern(256, 2)),
                     makeSector(0, 0, 1, 1, pattern(256, 3))})));
    EXPECT_TRUE(sameBytes(pattern(256, 2), read(0, 0, 0, 1, 1, 256)));
}

TEST_F(ImageFile, DataIsPassedOverByItsDataSizeField)
{
    // The first sector says N 1 (256 bytes) but holds 100; a walk by 128 << N
    // would land inside the second sector's data.
    ASSERT_TRUE(openDisk(
        oneTrack(0, {makeSector(0, 0, 1, 1, pattern(100, 1)), makeSector(0, 0, 2, 1, pattern(256, 2))})));
    EXPECT_TRUE(sameBytes(pattern(256, 2), read(0, 0, 0, 2, 1, 256)));
}

TEST_F(ImageFile, MaxBytesBoundsTheCopy)
{
    ASSERT_TRUE(openDisk(oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))})));
    const Bytes full = pattern(256, 1);
    EXPECT_TRUE(sameBytes(Bytes(full.begin(), full.begin() + 100), read(0, 0, 0, 1, 1, 100)));
    EXPECT_TRUE(sameBytes(full, read(0, 0, 0, 1, 1, 1000)));
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 0).empty());
    std::uint8_t none[1] = {0xEE};
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, none, -5), 0);
    EXPECT_EQ(none[0], 0xEE);
}

TEST_F(ImageFile, DataCutOffByTheEndOfTheFileIsCountedAsRead)
{
    Bytes bytes = d88test::buildDisk(oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))}));
    bytes.resize(bytes.size() - 56);
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    const Bytes full = pattern(256, 1);
    EXPECT_TRUE(sameBytes(Bytes(full.begin(), full.begin() + 200), read(0, 0, 0, 1, 1, 256)));
}

Disk withCounts(std::vector<std::uint16_t> counts)
{
    std::vector<d88test::Sector> sectors;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        sectors.push_back(
            makeSector(0, 0, static_cast<int>(i + 1), 1, pattern(256, static_cast<std::uint32_t>(i))));
        sectors.back().sectorCount = counts[i];
    }
    return oneTrack(0, sectors);
}

struct CountCase {
    const char* label;
    std::vector<std::uint16_t> counts;
    int r;
    bool found;
};

class SectorCount : public ImageFile, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SectorCount, EndsTheSearch)
{
    ASSERT_TRUE(openDisk(withCounts(GetParam().counts)));
    EXPECT_EQ(read(0, 0, 0, GetParam().r, 1, 256).size(), GetParam().found ? 256U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectorCount,
    ::testing::Values(CountCase{"LastAllowedPosition", {2, 2, 2}, 2, true},
                      CountCase{"StoredPastTheCount", {2, 2, 2}, 3, false},
                      CountCase{"CountOfTheHeaderInHand", {3, 2, 3}, 3, false},
                      // Header 1 says 1: only position 0 would end the walk.
                      CountCase{"CountBelowThePositionDoesNotEnd", {3, 1, 3}, 3, true},
                      // Header 7 says 2: its position is not 1, so the walk
                      // goes on to the sector at position 10.
                      CountCase{"MixedCounts", {4, 16, 16, 16, 16, 16, 16, 2, 16, 16, 16}, 11, true},
                      CountCase{"ZeroCountAtTheFirstHeader", {0, 3, 3}, 1, false},
                      CountCase{"ZeroCountEndsTheWalk", {3, 0, 3}, 3, false},
                      CountCase{"HeadersPastTheCountAreNotWalked", {1, 5, 5}, 2, false}),
    d88test::CaseLabel());

// Headers whose counts never match their positions would walk the search
// on to the end of the file. No count can end it past position 65,534, so
// the walk stops there: the sector at that position is still found, the
// one after it is not.
TEST_F(ImageFile, WalkThatNoCountEndsStopsAfterPosition65534)
{
    constexpr std::size_t kHeaders = 70000;
    std::vector<d88test::Sector> sectors(kHeaders, makeSector(0, 0, 0xFF, 0, {}));
    sectors[65534] = makeSector(0, 0, 1, 0, pattern(4, 1));
    sectors[65535] = makeSector(0, 0, 2, 0, pattern(4, 2));
    for (auto& sector : sectors) {
        sector.sectorCount = 1;  // ends the walk at position 0 only
    }
    sectors[0].sectorCount = 2;
    ASSERT_TRUE(openDisk(oneTrack(0, std::move(sectors))));
    EXPECT_TRUE(sameBytes(pattern(4, 1), read(0, 0, 0, 1, 0, 4)));
    EXPECT_TRUE(read(0, 0, 0, 2, 0, 4).empty());
}

// A track is walked once and then answered from what the walk noted: every
// read of it, in any order and again, still gives the first match in
// storage order, and an ID after the header that ends the walk stays
// unfound.
TEST_F(ImageFile, RepeatedReadsOfATrackGiveWhatEachWalkGives)
{
    std::vector<d88test::Sector> sectors = {
        makeSector(0, 0, 3, 1, pattern(256, 1)), makeSector(0, 0, 1, 1, pattern(256, 2)),
        makeSector(0, 0, 3, 1, pattern(256, 3)), makeSector(0, 0, 2, 1, pattern(256, 4)),
        makeSector(0, 0, 4, 1, pattern(256, 5))};
    for (auto& sector : sectors) {
        sector.sectorCount = 4;  // the fifth header is past the end of the walk
    }
    ASSERT_TRUE(openDisk(oneTrack(0, std::move(sectors))));
    const std::vector<std::pair<int, Bytes>> expected = {
        {2, pattern(256, 4)}, {3, pattern(256, 1)}, {4, {}}, {1, pattern(256, 2)},
        {3, pattern(256, 1)}, {2, pattern(256, 4)}, {4, {}}};
    for (const auto& [r, bytes] : expected) {
        EXPECT_TRUE(sameBytes(bytes, read(0, 0, 0, r, 1, 256))) << "R " << r;
    }
}

// Two track indexes with one table entry are one track: each finds, in
// the one walk, the first header with its own ID.
TEST_F(ImageFile, TracksWithOneEntryAreOneTrack)
{
    Disk disk = oneTrack(0, {makeSector(0, 1, 1, 1, pattern(256, 1)), makeSector(0, 0, 1, 1, pattern(256, 2)),
                             makeSector(0, 1, 1, 1, pattern(256, 3))});
    disk.trackEntryOverrides[1] = 0x2B0;
    ASSERT_TRUE(openDisk(disk));
    EXPECT_TRUE(sameBytes(pattern(256, 2), read(0, 0, 0, 1, 1, 256)));
    EXPECT_TRUE(sameBytes(pattern(256, 1), read(1, 0, 1, 1, 1, 256)));
    EXPECT_TRUE(sameBytes(pattern(256, 1), read(0, 0, 1, 1, 1, 256)));
    EXPECT_TRUE(read(2, 0, 1, 1, 1, 256).empty());
}

// What is known of one disk's tracks is not taken for another's: the
// sector sought lies elsewhere on the second disk.
TEST_F(ImageFile, SelectingAnotherDiskForgetsTheTracksWalked)
{
    const Bytes first = d88test::buildDisk(oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))}));
    const Bytes second = d88test::buildDisk(
        oneTrack(0, {makeSector(0, 0, 9, 1, pattern(512, 7)), makeSector(0, 0, 1, 1, pattern(256, 2))}));
    ASSERT_TRUE(openBytes(d88test::concat({first, second})));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(sameBytes(pattern(256, 1), read(0, 0, 0, 1, 1, 256)));
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_TRUE(sameBytes(pattern(256, 2), read(0, 0, 0, 1, 1, 256)));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(sameBytes(pattern(256, 1), read(0, 0, 0, 1, 1, 256)));
}

// Eleven tracks of 65,535 headers each are more than the reader keeps at
// once: it starts again and walks a forgotten track anew, with the same
// results.
TEST_F(ImageFile, TracksBeyondTheIndexRoomAreWalkedAgain)
{
    constexpr int kTracks = 11;
    constexpr std::size_t kHeaders = 65535;
    Disk disk;
    for (int track = 0; track < kTracks; ++track) {
        std::vector<d88test::Sector> sectors(kHeaders, makeSector(track, 0, 0xFF, 0, {}));
        sectors.back() = makeSector(track, 0, 1, 0, pattern(4, static_cast<std::uint32_t>(track)));
        disk.tracks[track] = std::move(sectors);
    }
    ASSERT_TRUE(openDisk(disk));
    for (const int track : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 5, 10}) {
        EXPECT_TRUE(sameBytes(pattern(4, static_cast<std::uint32_t>(track)), read(track, track, 0, 1, 0, 4)))
            << "track " << track;
    }
}

TEST_F(ImageFile, TrackTableEntriesDecideWhichTracksExist)
{
    Disk disk = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))});
    const std::uint32_t firstTrack = kHeaderSize;
    disk.trackEntryOverrides = {{1, firstTrack},   // another entry for the same track
                                {2, 0},            // no track
                                {3, 0x80000000},   // beyond the signed range
                                {4, 0xFFFFFFF0},   // would point before the disk
                                {5, 0x7FFFFFFF}};  // past the disk size
    ASSERT_TRUE(openDisk(disk));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), 256U);
    EXPECT_EQ(read(1, 0, 0, 1, 1, 256).size(), 256U);
    for (int track : {2, 3, 4, 5, -1, 164}) {
        EXPECT_TRUE(read(track, 0, 0, 1, 1, 256).empty()) << "track " << track;
    }
}

TEST_F(ImageFile, EntryEqualToTheDiskSizeIsSearchedPastTheDisk)
{
    Disk disk = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))});
    const Bytes built = d88test::buildDisk(disk);
    disk.trackEntryOverrides[6] = static_cast<std::uint32_t>(built.size());
    // What follows the disk is read as the track's first sector header.
    const Bytes after = {3, 0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_TRUE(openBytes(d88test::concat({d88test::buildDisk(disk), after})));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(sameBytes(Bytes{0xA1, 0xA2, 0xA3, 0xA4}, read(6, 3, 0, 9, 0, 16)));
}

TEST_F(ImageFile, HugeSizesDoNotOverflowOffsets)
{
    // Disk 1 begins past offset 0; its size field claims 4 GiB and its track
    // entry lies near the top of the signed range, so base + entry overflows.
    Disk far = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))});
    far.diskSizeField = 0xFFFFFFFF;
    far.trackEntryOverrides[7] = 0x7FFFFFFF;
    ASSERT_TRUE(openBytes(d88test::concat({kOneDisk, d88test::buildDisk(far)})));
    ASSERT_EQ(image.diskCount(), 2);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), 256U);
    EXPECT_TRUE(read(7, 0, 0, 1, 1, 256).empty());
    std::uint8_t ids[8];
    EXPECT_EQ(image.listSectorIds(7, ids, 8), 0);
}

TEST_F(ImageFile, OpenWithNoPathCloses)
{
    ASSERT_TRUE(openDisk(oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))})));
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());
    EXPECT_FALSE(image.selectDisk(0));
    std::uint8_t buffer[256];
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 256), 0);
}

TEST_F(ImageFile, SecondOpenClosesTheFirstAndLeavesNoDiskCurrent)
{
    Disk first = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))});
    first.mediaType = 0x10;
    ASSERT_TRUE(openDisk(first));
    const auto other = dir / "other.d88";
    d88test::writeFile(other, d88test::concat({kOneDisk, kOneDisk, kOneDisk}));
    ASSERT_TRUE(image.open(other.string().c_str()));
    EXPECT_EQ(image.diskCount(), 3);
    EXPECT_EQ(image.mediaType(), -1);
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());

    EXPECT_FALSE(image.open((dir / "missing.d88").string().c_str()));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

// Built where named pipes are files that fopen opens (POSIX); Windows has
// no such file to give the reader.
#ifndef _WIN32
// A FIFO has no offsets to read at, and opening one waits for a writer:
// it is refused at once, with no writer at all.
TEST_F(ImageFile, FifoIsRefusedWithoutWaitingForAWriter)
{
    const auto fifo = dir / "pipe.d88";
    ASSERT_EQ(mkfifo(fifo.string().c_str(), 0600), 0);
    EXPECT_FALSE(image.open(fifo.string().c_str()));
    EXPECT_EQ(image.fault().kind, ImageFault::Kind::notFileOrDevice);
    EXPECT_EQ(image.diskCount(), 0);
}
#endif

// POSIX opens a directory and fails only on its first read; Windows
// refuses the open. Either way it is a file that cannot be opened.
TEST_F(ImageFile, DirectoryIsAFileThatCannotBeOpened)
{
    EXPECT_FALSE(image.open(dir.path().string().c_str()));
    EXPECT_EQ(image.fault().kind, ImageFault::Kind::cannotOpen);
    EXPECT_NE(image.fault().code, 0);
}

struct ListCase {
    const char* label;
    std::vector<std::uint16_t> counts;
    std::int32_t capacity;
    std::int32_t expectedBytes;
};

class ListSectorIds : public ImageFile, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListSectorIds, StopsAtCapacityCountOrEndOfFile)
{
    ASSERT_TRUE(openDisk(withCounts(GetParam().counts)));
    Bytes ids(64, 0xEE);
    const auto got = image.listSectorIds(0, ids.data(), GetParam().capacity);
    ASSERT_EQ(got, GetParam().expectedBytes);
    for (std::int32_t i = 0; i < got / 4; ++i) {
        const auto entry = ids.begin() + 4 * i;
        EXPECT_TRUE(sameBytes(Bytes{0, 0, static_cast<std::uint8_t>(i + 1), 1}, Bytes(entry, entry + 4)));
    }
    EXPECT_EQ(ids[static_cast<std::size_t>(got)], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListSectorIds,
                         ::testing::Values(ListCase{"WholeTrack", {4, 4, 4, 4}, 64, 16},
                                           ListCase{"CapacityOfSixHoldsOneEntry", {4, 4, 4, 4}, 6, 4},
                                           ListCase{"CapacityZero", {4, 4, 4, 4}, 0, 0},
                                           ListCase{"NegativeCapacity", {4, 4, 4, 4}, -4, 0},
                                           ListCase{"CountOfTheHeaderInHand", {4, 2, 4, 4}, 64, 8},
                                           ListCase{"ZeroCountDoesNotStop", {0, 0, 0}, 64, 12},
                                           ListCase{"CapacityBeforeEndOfFile", {0, 0, 0}, 8, 8}),
                         d88test::CaseLabel());

// Runs over the standard geometry: sectors 1 to 16 on every track.
class SectorRun : public ImageFile {
protected:
    void SetUp() override { ASSERT_TRUE(openDisk(d88test::standardDisk(3))); }

    Bytes expectedRun(int track, int r, std::size_t total) const
    {
        const Disk disk = d88test::standardDisk(3);
        Bytes out;
        while (out.size() < total) {
            const Bytes& data = d88test::sectorData(disk, track, r);
            const auto take = static_cast<std::ptrdiff_t>(std::min<std::size_t>(256, total - out.size()));
            out.insert(out.end(), data.begin(), data.begin() + take);
            track += r == 16 ? 1 : 0;
            r = r == 16 ? 1 : r + 1;
        }
        return out;
    }

    Bytes run(int track, int r, std::int32_t total)
    {
        Bytes buffer(static_cast<std::size_t>(total), 0);
        const auto got = image.readSectors(track, track >> 1, track & 1, r, 1, buffer.data(), total);
        EXPECT_EQ(got, total);
        return buffer;
    }
};

TEST_F(SectorRun, ReadsWholeAndShortenedPieces)
{
    EXPECT_TRUE(sameBytes(expectedRun(0, 1, 3072), run(0, 1, 3072)));
    EXPECT_TRUE(sameBytes(expectedRun(0, 1, 300), run(0, 1, 300)));
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, nullptr, 0), 0);
}

TEST_F(SectorRun, CrossesFromSideZeroToSideOneAndOnToTheNextCylinder)
{
    EXPECT_TRUE(sameBytes(expectedRun(10, 16, 512), run(10, 16, 512)));
    EXPECT_TRUE(sameBytes(expectedRun(11, 16, 512), run(11, 16, 512)));
    EXPECT_TRUE(sameBytes(expectedRun(10, 9, 8192), run(10, 9, 8192)));
}

TEST_F(SectorRun, SectorRangeSetsWhereATrackEnds)
{
    image.setSectorRange(1, 8);
    Bytes buffer(512);
    ASSERT_EQ(image.readSectors(4, 2, 0, 8, 1, buffer.data(), 512), 512);
    const Disk disk = d88test::standardDisk(3);
    EXPECT_TRUE(sameBytes(d88test::concat({d88test::sectorData(disk, 4, 8), d88test::sectorData(disk, 5, 1)}),
                          buffer));
}

struct BrokenRunCase {
    const char* label;
    d88test::Sector third;
    std::int32_t total;
    std::int32_t expected;
};

class BrokenRun : public ImageFile, public ::testing::WithParamInterface<BrokenRunCase> {};

TEST_P(BrokenRun, StopsAtTheFirstPieceThatIsNotWhole)
{
    Disk disk = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1)), makeSector(0, 0, 2, 1, pattern(256, 2)),
                             GetParam().third, makeSector(0, 0, 4, 1, pattern(256, 4))});
    ASSERT_TRUE(openDisk(disk));
    Bytes buffer(1024, 0xEE);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), GetParam().total), GetParam().expected);
    EXPECT_TRUE(sameBytes(d88test::concat({pattern(256, 1), pattern(256, 2)}),
                          Bytes(buffer.begin(), buffer.begin() + 512)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenRun,
    ::testing::Values(BrokenRunCase{"ThirdSectorMissing", makeSector(0, 0, 9, 1, pattern(256, 3)), 1024, 512},
                      BrokenRunCase{"ThirdSectorShort", makeSector(0, 0, 3, 1, pattern(128, 3)), 1024, 512},
                      BrokenRunCase{"ThirdSectorOtherSizeCode", makeSector(0, 0, 3, 2, pattern(256, 3)), 1024,
                                    512},
                      BrokenRunCase{"ShortSectorIsEnoughForAShortPiece",
                                    makeSector(0, 0, 3, 1, pattern(128, 3)), 640, 640}),
    d88test::CaseLabel());

TEST_F(ImageFile, RunWithAnOutlandishSizeCodeReadsNothing)
{
    ASSERT_TRUE(openDisk(oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1))})));
    std::uint8_t buffer[256];
    for (int n : {-1, 24, 31, 255, INT32_MAX}) {
        EXPECT_EQ(image.readSectors(0, 0, 0, 1, n, buffer, 256), 0) << "n " << n;
    }
}

// Tracks longer than the reader's window, and sectors larger than it,
// read across several fills: every byte must still come from its place.
TEST_F(ImageFile, LongTracksAndLargeSectorsReadWhole)
{
    Disk disk;
    for (int r = 1; r <= 26; ++r) {
        disk.tracks[0].push_back(makeSector(0, 0, r, 2, pattern(512, static_cast<std::uint32_t>(r))));
    }
    disk.tracks[1] = {makeSector(0, 1, 1, 7, pattern(20000, 100)), makeSector(0, 1, 2, 1, pattern(256, 101))};
    ASSERT_TRUE(openDisk(disk));
    for (int r = 26; r >= 1; --r) {
        EXPECT_TRUE(sameBytes(pattern(512, static_cast<std::uint32_t>(r)), read(0, 0, 0, r, 2, 512)))
            << "R " << r;
    }
    EXPECT_TRUE(sameBytes(pattern(20000, 100), read(1, 0, 1, 1, 7, 20000)));
    EXPECT_TRUE(sameBytes(pattern(256, 101), read(1, 0, 1, 2, 1, 256)));

    image.setSectorRange(1, 26);
    Bytes run(26 * 512);
    ASSERT_EQ(image.readSectors(0, 0, 0, 1, 2, run.data(), 26 * 512), 26 * 512);
    Bytes expected;
    for (int r = 1; r <= 26; ++r) {
        const Bytes data = pattern(512, static_cast<std::uint32_t>(r));
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_TRUE(sameBytes(expected, run));
}

}  // namespace

namespace {

// The header bytes that no search looks at still reach the caller: what a
// read found, the whole headers of a listing and the write-protect flag.
TEST_F(ImageFile, ReadsTellWhatTheyFound)
{
    Disk disk = oneTrack(0, {makeSector(0, 0, 1, 1, pattern(256, 1)), makeSector(0, 0, 2, 1, pattern(128, 2)),
                             makeSector(0, 0, 4, 1, pattern(256, 4))});
    disk.tracks[0][0].status = 0xB0;
    disk.tracks[0][1].density = 0x40;
    disk.tracks[0][1].deleted = 0x10;
    disk.tracks[0][1].status = 0x10;
    disk.writeProtect = 0x10;
    ASSERT_TRUE(openDisk(disk));
    EXPECT_EQ(image.writeProtect(), 0x10);

    std::uint8_t buffer[1024];
    FoundSector one;
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256, &one), 256);
    EXPECT_TRUE(one.found);
    EXPECT_EQ(one.header.status, 0xB0);
    EXPECT_EQ(image.readSector(0, 0, 0, 3, 1, buffer, 256, &one), 0);
    EXPECT_FALSE(one.found);

    FoundSector run[4];
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 1024, run, 4), 256);
    EXPECT_TRUE(run[0].found);
    EXPECT_EQ(run[0].header.r, 1);
    EXPECT_TRUE(run[1].found) << "the short sector that ended the run";
    EXPECT_EQ(run[1].header.dataSize, 128);
    EXPECT_EQ(run[1].header.density, 0x40);
    EXPECT_EQ(run[1].header.deleted, 0x10);
    EXPECT_EQ(run[1].header.status, 0x10);
    EXPECT_FALSE(run[2].found) << "not reached";

    d88::SectorHeader headers[8];
    ASSERT_EQ(image.listSectors(0, headers, 8), 3);
    EXPECT_EQ(headers[0].status, 0xB0);
    EXPECT_EQ(headers[1].dataSize, 128);
    EXPECT_EQ(headers[1].density, 0x40);
    EXPECT_EQ(headers[2].r, 4);
    EXPECT_EQ(headers[2].sectorCount, 3);
    EXPECT_EQ(image.listSectors(0, headers, 2), 2);

    EXPECT_FALSE(image.selectDisk(1));
    EXPECT_EQ(image.writeProtect(), -1);
}

// A decoded disk's header is read without its tracks: a track that cannot
// be decoded fails the read that needs it, with the reason, and only that.
TEST_F(ImageFile, ATrackThatCannotBeDecodedFailsOnlyTheReadsOfIt)
{
    Disk disk = d88test::diskA(126);
    for (int r = 0; r < 5; ++r) {
        // Overlapping fields of size code 7: more records than a track holds.
        disk.tracks[0].insert(disk.tracks[0].begin(), makeSector(0, 0, 100 + r, 7, Bytes(16, 0x77)));
    }
    d88test::HfeOptions options;
    options.cylinders = 40;
    d88test::writeFile(dir / "image.hfe", d88test::buildHfe(disk, options));
    ASSERT_TRUE(image.open((dir / "image.hfe").string().c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(image.mediaType(), 0x00);
    EXPECT_TRUE(read(0, 0, 0, 16, 1, 256).empty());
    EXPECT_TRUE(image.readFailed());
    EXPECT_EQ(image.fault().kind, ImageFault::Kind::notReadableHfe);
    EXPECT_EQ(image.fault().problem, DecodeProblem::tooMuchData);
    image.clearReadFault();
    EXPECT_TRUE(sameBytes(d88test::sectorData(disk, 2, 1), read(2, 1, 0, 1, 1, 256)));
    EXPECT_FALSE(image.readFailed());
}

// The check of reads on bytes in memory: a range longer than one read of
// it (read in parts), ranges near each other (read at once, overlapping
// too), and a range more than it keeps, which it cannot vouch for.
TEST(ReadCheck, ComparesEveryRangeItKept)
{
    static platform::ReadCheck check;
    Bytes file = pattern(100000, 7);
    const auto read = [&file](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
        const auto from = static_cast<std::size_t>(offset);
        const std::size_t got =
            std::min(static_cast<std::size_t>(size), file.size() - std::min(from, file.size()));
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(from), got, dest);
        return static_cast<std::int32_t>(got);
    };
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{50000, 40000}, {10, 300}, {200, 600}, {5000, 3}};
    for (const auto& [offset, length] : ranges) {
        check.note(offset, file.data() + offset, length);
    }
    EXPECT_TRUE(check.holds(read));
    for (const std::size_t changed : {std::size_t{85000}, std::size_t{250}, std::size_t{5002}}) {
        file[changed] ^= 1;
        EXPECT_FALSE(check.holds(read)) << changed;
        file[changed] ^= 1;
    }
    file[4000] ^= 1;  // read by none
    EXPECT_TRUE(check.holds(read));
    // Changes that a sum of the words, or of words not told apart by their
    // place, would miss: two of the range's words (it starts at 10)
    // swapped, and the top bit of two words flipped (on a little-endian
    // machine; elsewhere two other bits).
    std::swap_ranges(file.begin() + 18, file.begin() + 26, file.begin() + 26);
    EXPECT_FALSE(check.holds(read)) << "two words swapped";
    std::swap_ranges(file.begin() + 18, file.begin() + 26, file.begin() + 26);
    file[17] ^= 0x80;
    file[25] ^= 0x80;
    EXPECT_FALSE(check.holds(read)) << "the top bits of two words";
    file[17] ^= 0x80;
    file[25] ^= 0x80;
    EXPECT_TRUE(check.holds(read));
    check.clear();
    for (std::int32_t i = 0; i < platform::ReadCheck::kMaxRanges; ++i) {
        check.note(i * 12, file.data() + i * 12, 8);  // apart: a range each
    }
    EXPECT_TRUE(check.holds(read));
    check.note(99990, file.data() + 99990, 8);
    EXPECT_FALSE(check.holds(read)) << "a range that was not kept";

    // Ranges read one after another, each from where the last ends (a
    // track's sectors, header and data), are kept as one: more of them
    // than ranges are kept, and a change in any shows.
    check.clear();
    for (std::int32_t i = 0; i < platform::ReadCheck::kMaxRanges + 100; ++i) {
        const std::int32_t at = 20000 + i * 8;
        check.note(at, file.data() + at, 8);
    }
    check.note(10, file.data() + 10, 16, file.data() + 26, 256);
    check.note(282, file.data() + 282, 16, file.data() + 298, 13);  // data of an odd size: the end
    check.note(311, file.data() + 311, 16);
    EXPECT_TRUE(check.holds(read));
    for (const std::size_t changed :
         {std::size_t{20000}, std::size_t{85000}, std::size_t{100}, std::size_t{300}, std::size_t{320}}) {
        file[changed] ^= 1;
        EXPECT_FALSE(check.holds(read)) << changed;
        file[changed] ^= 1;
    }
}

// Junk headers (ID FF FF FF 0, 16 bytes of data: 32 bytes a header), each
// with the count of a crafted track, for chains that walks meet in.
std::vector<d88test::Sector> junkChain(int count, std::uint32_t seed)
{
    std::vector<d88test::Sector> chain;
    for (int i = 0; i < count; ++i) {
        d88test::Sector junk =
            makeSector(0xFF, 0xFF, 0xFF, 0, pattern(16, seed + static_cast<std::uint32_t>(i)));
        junk.sectorCount = 65535;
        chain.push_back(junk);
    }
    return chain;
}

// Points a track of a built image `header` junk headers into the chain
// that track `into` starts.
void startInChain(Bytes& image, int track, int into, std::size_t header)
{
    const std::size_t start = d88test::trackStart(image, into) + header * (16 + 16);
    d88test::putLe32(image, 0x20 + 4 * static_cast<std::size_t>(track), static_cast<std::uint32_t>(start));
}

// Three tracks point into one chain of headers, at its start and five and
// ten headers in. The first track's walk ends at chain position 60, whose
// count is 61; the others, there at their own positions 55 and 50, go on
// and find the sector.
// Walks far into a chain share the headers read, never the stop rules, in
// either order.
TEST_F(ImageFile, WalksThatMeetKeepTheirOwnStopRules)
{
    Disk disk;
    auto& chain = disk.tracks[0];
    chain = junkChain(100, 0);
    chain[60].sectorCount = 61;
    d88test::Sector wanted = makeSector(0, 0, 1, 1, pattern(256, 500));
    wanted.sectorCount = 65535;
    chain.push_back(wanted);
    disk.tracks[1] = {makeSector(0, 1, 1, 1, pattern(256, 501))};
    disk.tracks[2] = {makeSector(1, 0, 1, 1, pattern(256, 502))};
    Bytes bytes = d88test::buildDisk(disk);
    // Tracks 1 and 2 start 5 and 10 headers into track 0's chain.
    startInChain(bytes, 1, 0, 5);
    startInChain(bytes, 2, 0, 10);
    for (const auto& order :
         {std::vector<int>{0, 1, 2}, std::vector<int>{1, 2, 0}, std::vector<int>{2, 0, 1}}) {
        SCOPED_TRACE("track " + std::to_string(order[0]) + " walked first");
        ASSERT_TRUE(openBytes(bytes));
        ASSERT_TRUE(image.selectDisk(0));
        for (const int track : order) {
            const Bytes got = read(track, 0, 0, 1, 1, 256);
            EXPECT_TRUE(track == 0 ? got.empty() : sameBytes(wanted.data, got)) << "track " << track;
        }
    }
}

// A walk that stops at a header of count 0 keeps it, and a walk from the
// header after it keeps that one next: the two lie side by side among the
// kept headers, but a walk that reaches the first still stops there.
TEST_F(ImageFile, AKeptHeaderOfCountZeroStillEndsTheWalk)
{
    Disk disk;
    auto& chain = disk.tracks[0];
    chain = junkChain(200, 0);
    chain[100].sectorCount = 0;
    const d88test::Sector wanted = makeSector(0, 0, 1, 1, pattern(256, 600));
    chain[150] = wanted;
    chain[150].sectorCount = 65535;
    Bytes bytes = d88test::buildDisk(disk);
    // Tracks 1 and 2 start at headers 101 and 50 of track 0's chain.
    startInChain(bytes, 1, 0, 101);
    startInChain(bytes, 2, 0, 50);
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty()) << "track 0 stops at header 100";
    EXPECT_TRUE(sameBytes(wanted.data, read(1, 0, 0, 1, 1, 256)));
    EXPECT_TRUE(read(2, 0, 0, 1, 1, 256).empty()) << "track 2 stops at header 100";
}

// Tracks whose table entries are one offset (a copy protection) are one
// walk: its headers are taken one by one once, whichever track comes first.
TEST_F(ImageFile, TracksOfOneOffsetAreWalkedOnce)
{
    Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 31);
    Bytes bytes = d88test::buildDisk(disk);
    for (const int track : {1, 2, 3}) {
        startInChain(bytes, track, 0, 0);
    }
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    for (const int track : {2, 0, 3, 1}) {
        EXPECT_TRUE(sameBytes(d88test::sectorData(disk, 0, 5), read(track, 0, 0, 5, 1, 256))) << track;
    }
    EXPECT_EQ(image.headersWalked(), 16);
}

// A walk that meets kept headers passes them in stretches, never one by
// one: also when they were kept after the index was last made, from a
// chain that a later walk read. Tracks 1 and 3 start 100 headers into the
// chains of tracks 0 and 2.
TEST_F(ImageFile, WalksThatMeetKeptHeadersPassThemInStretches)
{
    const auto chainOf = [](int junk, std::uint32_t seed) {
        std::vector<d88test::Sector> chain = junkChain(junk, seed);
        d88test::Sector wanted = makeSector(0, 0, 1, 1, pattern(256, seed));
        wanted.sectorCount = 65535;
        chain.push_back(wanted);
        d88test::Sector end = makeSector(0xFF, 0xFF, 0xFF, 0, {});
        end.sectorCount = 0;
        chain.push_back(end);
        return chain;
    };
    constexpr int kFirst = 3000;
    constexpr int kSecond = 8000;  // more than twice the first: indexed again
    Disk disk;
    disk.tracks[0] = chainOf(kFirst, 700);
    disk.tracks[2] = chainOf(kSecond, 800);
    Bytes bytes = d88test::buildDisk(disk);
    startInChain(bytes, 1, 0, 100);
    startInChain(bytes, 3, 2, 100);
    ASSERT_TRUE(openBytes(bytes));
    ASSERT_TRUE(image.selectDisk(0));
    for (const int track : {0, 1, 2, 3}) {
        const auto& chain = disk.tracks[static_cast<std::size_t>(track < 2 ? 0 : 2)];
        EXPECT_TRUE(sameBytes(chain.at(chain.size() - 2).data, read(track, 0, 0, 1, 1, 256))) << track;
    }
    // Tracks 0 and 2 walked whole, header by header; 1 and 3 a few each.
    const std::int64_t byItself = (kFirst + 1) + (kSecond + 1);
    EXPECT_GE(image.headersWalked(), byItself);
    EXPECT_LE(image.headersWalked(), byItself + 8);
}

// A crafted image whose walks meet in one chain of more headers than a
// walk reaches, at random places and in random order, on two disks (the
// second lies in the data of a header of the chain). Some counts end only
// the walk that reaches them at that position, some are 0; wanted IDs lie
// many times, a few times, and at the last position a walk reaches and
// the one after.
// Every sector read is the one that a plain walk of the file finds.
class CraftedChain : public ImageFile, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(CraftedChain, WalksAlongAKeptChainFindWhatAPlainWalkFinds)
{
    std::mt19937 random(GetParam());
    const auto below = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    constexpr std::size_t kChain = 80000;
    constexpr std::size_t kSecondDisk = 40000;  // the header whose data is disk 1's header
    std::vector<d88test::Sector> chain(kChain);
    for (d88test::Sector& header : chain) {
        header = makeSector(0xFF, 0xFF, 0xFF, 6, pattern(below(24), static_cast<std::uint32_t>(random())));
        header.sectorCount = 65535;
    }
    const auto want = [&](std::size_t at, std::uint8_t r) {
        const std::uint16_t count = *chain[at].sectorCount;
        chain[at] = makeSector(0, 0, r, 1, pattern(16 + below(300), static_cast<std::uint32_t>(random())));
        chain[at].sectorCount = count;
    };
    // R 1 to 15 found soon, R 16 far or not at all.
    for (int i = 0; i < 3000; ++i) {
        want(below(kChain), static_cast<std::uint8_t>(1 + below(15)));
    }
    for (int i = 0; i < 6; ++i) {
        want(below(kChain), 16);
    }
    chain[kSecondDisk].data.assign(kHeaderSize, 0);
    // Entries of each disk's tracks, as chain indexes: disk 0's early in
    // the chain, so that walks from them reach the most positions.
    std::vector<std::size_t> entries[2];
    for (std::size_t disk = 0; disk < 2; ++disk) {
        for (int track = 0; track < d88::kTrackCount; ++track) {
            const bool shared = track > 0 && below(8) == 0;
            entries[disk].push_back(shared ? entries[disk][below(entries[disk].size())]
                                           : (disk == 0 ? below(12000) : kSecondDisk + 1 + below(30000)));
        }
    }
    // Walks of 1 to 300 headers, ended by a count that ends no other.
    for (int track = 0; track < 40; ++track) {
        const std::size_t length = 1 + below(300);
        chain[entries[0][static_cast<std::size_t>(track)] + length - 1].sectorCount =
            static_cast<std::uint16_t>(length);
    }
    for (int zero = 0; zero < 3; ++zero) {
        chain[kChain - 2000 + below(2000)].sectorCount = 0;  // past where disk 0's walks end
    }
    // The last position a walk from track 50 reaches, and the one after.
    want(entries[0][50] + 65534, 17);
    want(entries[0][50] + 65535, 18);

    Bytes file(kHeaderSize, 0);
    std::vector<std::size_t> offsets;
    for (const d88test::Sector& header : chain) {
        offsets.push_back(file.size());
        d88test::appendSector(file, header, 0);
    }
    const std::size_t bases[2] = {0, offsets[kSecondDisk] + 16};
    for (std::size_t disk = 0; disk < 2; ++disk) {
        const std::size_t end = disk == 0 ? bases[1] : file.size();
        d88test::putLe32(file, bases[disk] + 0x1C, static_cast<std::uint32_t>(end - bases[disk]));
        for (std::size_t track = 0; track < entries[disk].size(); ++track) {
            d88test::putLe32(file, bases[disk] + 0x20 + 4 * track,
                             static_cast<std::uint32_t>(offsets[entries[disk][track]] - bases[disk]));
        }
    }
    const std::uint8_t last[4] = {0, 0, 17, 1};
    const std::uint8_t pastLast[4] = {0, 0, 18, 1};
    ASSERT_TRUE(d88test::plainFind(file.data(), file.size(), offsets[entries[0][50]], last, 256).found);
    ASSERT_FALSE(d88test::plainFind(file.data(), file.size(), offsets[entries[0][50]], pastLast, 256).found);
    ASSERT_TRUE(openBytes(file));
    ASSERT_EQ(image.diskCount(), 2);
    for (const std::size_t disk : {std::size_t{0}, std::size_t{1}, std::size_t{0}}) {
        ASSERT_TRUE(image.selectDisk(static_cast<std::int32_t>(disk)));
        std::vector<std::size_t> tracks(entries[disk].size());
        std::iota(tracks.begin(), tracks.end(), std::size_t{0});
        std::shuffle(tracks.begin(), tracks.end(), random);
        for (const std::size_t track : tracks) {
            for (std::uint8_t r = 1; r <= 18; ++r) {
                const std::uint8_t id[4] = {0, 0, r, 1};
                const Bytes expected =
                    d88test::plainFind(file.data(), file.size(), offsets[entries[disk][track]], id, 256).data;
                ASSERT_TRUE(sameBytes(expected, read(static_cast<int>(track), 0, 0, r, 1, 256)))
                    << "disk " << disk << " track " << track << " R " << int{r};
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CraftedChain, ::testing::Values(1U, 2U, 3U));

// Kept headers come back by their offset, however many share a slot's
// neighbourhood; past the most it keeps, a header is not kept, and a
// clear forgets them all.
TEST(HeaderMemo, GivesBackEachHeaderByItsOffset)
{
    static HeaderMemo memo;
    const auto headerFor = [](std::int32_t i) {
        d88::SectorHeader header;
        header.c = static_cast<std::uint8_t>(i);
        header.h = static_cast<std::uint8_t>(i >> 8);
        header.r = static_cast<std::uint8_t>(i >> 16);
        header.n = 3;
        header.sectorCount = i & 0xFFFF;
        header.dataSize = (i * 7) & 0xFFFF;
        return header;
    };
    const auto bytesOf = [](const d88::SectorHeader& header) {
        std::uint8_t bytes[d88::kSectorHeaderSize] = {header.c, header.h, header.r, header.n};
        bytes[4] = static_cast<std::uint8_t>(header.sectorCount);
        bytes[5] = static_cast<std::uint8_t>(header.sectorCount >> 8);
        bytes[14] = static_cast<std::uint8_t>(header.dataSize);
        bytes[15] = static_cast<std::uint8_t>(header.dataSize >> 8);
        return std::vector<std::uint8_t>(bytes, bytes + d88::kSectorHeaderSize);
    };
    for (std::int32_t i = 0; i < HeaderMemo::kMaxKept + 10; ++i) {
        memo.keep(i * 16, bytesOf(headerFor(i)).data());
    }
    for (std::int32_t i = 0; i < HeaderMemo::kMaxKept + 10; ++i) {
        d88::SectorHeader found;
        std::uint8_t bytes[d88::kSectorHeaderSize] = {};
        const std::int32_t at = memo.find(i * 16, found, bytes);
        const bool kept = at >= 0;
        ASSERT_EQ(kept, i < HeaderMemo::kMaxKept) << i;
        if (kept) {
            ASSERT_EQ(at, i) << "kept in the order given";
            ASSERT_EQ(std::vector<std::uint8_t>(bytes, bytes + d88::kSectorHeaderSize), bytesOf(headerFor(i)))
                << i;
            const d88::SectorHeader want = headerFor(i);
            ASSERT_EQ(std::make_tuple(found.c, found.h, found.r, found.n, found.sectorCount, found.dataSize),
                      std::make_tuple(want.c, want.h, want.r, want.n, want.sectorCount, want.dataSize))
                << i;
        }
    }
    // Backwards, so that the next one kept is never the one asked for.
    for (std::int32_t i = HeaderMemo::kMaxKept - 1; i >= 0; i -= 997) {
        d88::SectorHeader found;
        std::uint8_t bytes[d88::kSectorHeaderSize] = {};
        ASSERT_EQ(memo.find(i * 16, found, bytes), i);
        ASSERT_EQ(found.sectorCount, headerFor(i).sectorCount) << i;
    }
    memo.clear();
    d88::SectorHeader found;
    std::uint8_t bytes[d88::kSectorHeaderSize] = {};
    EXPECT_EQ(memo.find(16, found, bytes), -1);
}

// A track of more headers than are scanned one by one is searched through
// a table of each ID's first header: the first of two twins is found, an
// ID that is not there is not, and the next disk, whose walk takes the
// same place in the index, is searched in its own headers.
TEST_F(ImageFile, ALongTrackIsSearchedForTheFirstOfEachId)
{
    const auto longDisk = [](std::uint32_t seed) {
        Disk disk;
        auto& track = disk.tracks[0];
        for (int i = 0; i < 300; ++i) {
            d88test::Sector junk =
                makeSector(0xFF, 0xFF, i % 7, 0, pattern(16, seed + static_cast<std::uint32_t>(i)));
            junk.sectorCount = 65535;
            track.push_back(junk);
        }
        for (int twin = 0; twin < 2; ++twin) {
            d88test::Sector wanted =
                makeSector(0, 0, 1, 1, pattern(256, seed + 1000 + static_cast<std::uint32_t>(twin)));
            wanted.sectorCount = 65535;
            track.push_back(wanted);
        }
        return disk;
    };
    const Disk first = longDisk(1);
    // The second disk's track holds as many headers, its twins first.
    Disk second = longDisk(2);
    std::rotate(second.tracks[0].begin(), second.tracks[0].begin() + 300, second.tracks[0].end());
    ASSERT_TRUE(openBytes(d88test::concat({d88test::buildDisk(first), d88test::buildDisk(second)})));
    // Where the first twin and the first header of R 6 lie on each disk.
    for (const auto& [index, disk, twin, six] :
         {std::make_tuple(0, &first, 300, 6), std::make_tuple(1, static_cast<const Disk*>(&second), 0, 8)}) {
        ASSERT_TRUE(image.selectDisk(index));
        const auto& track = disk->tracks.at(0);
        EXPECT_TRUE(sameBytes(track.at(static_cast<std::size_t>(twin)).data, read(0, 0, 0, 1, 1, 256)))
            << index;
        EXPECT_TRUE(sameBytes(track.at(static_cast<std::size_t>(six)).data, read(0, 0xFF, 0xFF, 6, 0, 256)))
            << index;
        EXPECT_TRUE(read(0, 0, 0, 2, 1, 256).empty()) << "disk " << index;
    }
}

// Inverts the byte at offset in a file, in place.
void flipByte(const std::filesystem::path& path, std::size_t offset)
{
    Bytes bytes = d88test::readFile(path);
    bytes.at(offset) = static_cast<std::uint8_t>(~bytes.at(offset));
    const auto time = std::filesystem::last_write_time(path);
    d88test::writeFile(path, bytes);
    std::filesystem::last_write_time(path, time);
}

// Where cylinder c's blocks begin in an HFE file, from its track list.
std::size_t hfeCylinderStart(const Bytes& hfe, int cylinder)
{
    constexpr std::size_t kBlock = 512;
    const auto le16 = [&hfe](std::size_t at) {
        return std::size_t{hfe.at(at)} | std::size_t{hfe.at(at + 1)} << 8U;
    };
    const std::size_t list = le16(18) * kBlock;
    return le16(list + 4 * static_cast<std::size_t>(cylinder)) * kBlock;
}

struct ReadAgainCase {
    const char* label;
    const char* name;
    std::function<Bytes(const Disk& disk)> build;
    // A byte of track 9, sector 1 (read) and one of track 50, sector 3
    // (never read), in the file.
    std::function<std::pair<std::size_t, std::size_t>(const Bytes& file)> offsets;
};

class ReadAgain : public ::testing::TestWithParam<ReadAgainCase> {};

// What a result rests on is read again from the file: a byte read that
// changed is found, a byte never read is not asked about, and a byte put
// back is the same again. For recorded tracks, what counts is the file
// bytes of each track decoded.
TEST_P(ReadAgain, FindsAChangeInWhatWasRead)
{
    static D88Image checked;
    const d88test::TempDir dir;
    const Disk disk = d88test::diskA(130);
    const std::filesystem::path path = dir / GetParam().name;
    const Bytes bytes = GetParam().build(disk);
    d88test::writeFile(path, bytes);
    const auto [used, unused] = GetParam().offsets(bytes);
    checked.checkReads();
    ASSERT_TRUE(checked.open(path.string().c_str()));
    ASSERT_TRUE(checked.selectDisk(0));
    Bytes sector(256);
    ASSERT_EQ(checked.readSector(9, 4, 1, 1, 1, sector.data(), 256), 256);
    EXPECT_TRUE(sameBytes(d88test::sectorData(disk, 9, 1), sector));
    EXPECT_TRUE(checked.readsStillHold());
    flipByte(path, unused);
    EXPECT_TRUE(checked.readsStillHold()) << "a byte never read";
    flipByte(path, used);
    EXPECT_FALSE(checked.readsStillHold()) << "a byte read";
    flipByte(path, used);
    EXPECT_TRUE(checked.readsStillHold()) << "the byte put back";
    EXPECT_FALSE(checked.readFailed());
    (void)checked.open(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadAgain,
    ::testing::Values(
        ReadAgainCase{"D88", "image.d88", [](const Disk& disk) { return d88test::buildDisk(disk); },
                      [](const Bytes& file) {
                          return std::make_pair(d88test::trackStart(file, 9) + 16 + 200,
                                                d88test::trackStart(file, 50) + 2 * 272 + 16 + 7);
                      }},
        ReadAgainCase{"SectorHeader", "image.d88", [](const Disk& disk) { return d88test::buildDisk(disk); },
                      [](const Bytes& file) {
                          return std::make_pair(d88test::trackStart(file, 9) + 2,
                                                d88test::trackStart(file, 50) + 2);
                      }},
        ReadAgainCase{"DiskHeader", "image.d88", [](const Disk& disk) { return d88test::buildDisk(disk); },
                      [](const Bytes& file) { return std::make_pair(std::size_t{5}, file.size() - 1); }},
        ReadAgainCase{"Raw2d", "image.2d", [](const Disk& disk) { return d88test::buildRaw2d(disk); },
                      [](const Bytes&) {
                          return std::make_pair(std::size_t{(9 * 16) * 256 + 200},
                                                std::size_t{(50 * 16 + 2) * 256 + 7});
                      }},
        ReadAgainCase{"Hfe", "image.hfe",
                      [](const Disk& disk) { return d88test::buildHfe(disk, d88test::HfeOptions{}); },
                      [](const Bytes& file) {
                          return std::make_pair(hfeCylinderStart(file, 4) + 300,
                                                hfeCylinderStart(file, 25) + 300);
                      }}),
    d88test::CaseLabel());

#ifndef _WIN32
// A writer that puts the modification time back cannot put back the time
// of the change (POSIX systems keep one): the same bytes written over
// themselves are a change.
TEST_F(ImageFile, ARewriteThatKeepsTheModificationTimeIsAChange)
{
    ASSERT_TRUE(openDisk(d88test::diskA(131)));
    EXPECT_FALSE(image.changedSinceOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flipByte(path(), 100);
    flipByte(path(), 100);
    EXPECT_EQ(d88test::readFile(path()), d88test::buildDisk(d88test::diskA(131)));
    EXPECT_TRUE(image.changedSinceOpen());
}
#endif

}  // namespace
