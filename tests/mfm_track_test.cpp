// SPDX-License-Identifier: MIT
// The MFM track decoder on the cells of one track, turned so that the
// stored cells begin anywhere: inside a sync, inside a data field. From
// the index, the same sectors must come out, once each, as the D88
// records the builder writes for that track.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "byte_compare.h"
#include "d88_builder.h"
#include "hfe_builder.h"
#include "mfm_track.h"

namespace {

using d88test::Bytes;

// Too large for a stack.
mfm::TrackDecoder decoder;

// The records of track 0 of a disk, as the D88 builder writes them.
Bytes builderRecords(const d88test::Disk& disk)
{
    const Bytes image = d88test::buildDisk(disk);
    const std::size_t start = d88test::trackStart(image, 0);
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(start),
                 image.begin() + static_cast<std::ptrdiff_t>(d88test::trackStart(image, 1)));
}

// The cells stored from cell `turn` of the revolution on, wrapping round.
Bytes turned(const Bytes& cells, std::int32_t count, std::int32_t turn)
{
    Bytes out(cells.size(), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t from = (i + turn) % count;
        const int cell = (cells[static_cast<std::size_t>(from / 8)] >> (7 - from % 8)) & 1;
        out[static_cast<std::size_t>(i / 8)] =
            static_cast<std::uint8_t>(out[static_cast<std::size_t>(i / 8)] | (cell << (7 - i % 8)));
    }
    return out;
}

// The records that the decoder writes of cells that go round, given room
// for `room` bytes more than `expected` holds; its result in `result`.
Bytes decodedRecords(const Bytes& cells, const Bytes& expected, std::size_t room, mfm::TrackResult& result)
{
    mfm::Cells view;
    view.bytes = cells.data();
    view.count = static_cast<std::int32_t>(cells.size() * 8);
    std::vector<std::uint8_t> records(expected.size() + room, 0xEE);
    result = decoder.decode(view, records.data(), static_cast<std::int32_t>(records.size()));
    records.resize(static_cast<std::size_t>(result.bytes));
    return records;
}

TEST(MfmTrack, SectorsComeFromTheIndexWhereverTheStoredCellsBegin)
{
    d88test::Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 7);
    disk.tracks[1] = d88test::standardTrack(1, 7);
    const Bytes expected = builderRecords(disk);
    const Bytes cells = d88test::mfmTrackCells(disk.tracks[0]);
    const auto count = static_cast<std::int32_t>(cells.size() * 8);
    // The first ID field's syncs begin after 158 bytes (16 cells each).
    const std::int32_t firstSync = 158 * 16;
    // Its third sync ends in the second stored byte, and in the last stored
    // cell; and every run of syncs lies at each of the 32 places it can
    // against the bytes the search looks at, one in four.
    std::vector<std::int32_t> turns = {firstSync + 5,        firstSync + 36, firstSync + 48,
                                       firstSync + 16 * 140, count - 3,      count / 2 + 11};
    for (std::int32_t turn = 0; turn < 32; ++turn) {
        turns.push_back(turn);
    }
    for (const std::int32_t turn : turns) {
        const Bytes stored = turned(cells, count, turn);
        mfm::Cells view;
        view.bytes = stored.data();
        view.count = count;
        view.index = (count - turn) % count;
        std::vector<std::uint8_t> records(expected.size() + 64, 0xEE);
        const mfm::TrackResult result =
            decoder.decode(view, records.data(), static_cast<std::int32_t>(records.size()));
        EXPECT_EQ(result.sectors, 16) << "turned by " << turn;
        EXPECT_FALSE(result.overflow);
        records.resize(static_cast<std::size_t>(result.bytes));
        EXPECT_TRUE(d88test::sameBytes(expected, records)) << "turned by " << turn;
    }
}

// The index anywhere: inside the syncs of an ID field, between an ID and
// its data, inside a data field. From the index, the sector whose ID mark
// comes first is listed first, and a sector whose ID mark comes before the
// index, its data after it, is read whole and listed last; wherever the
// stored cells begin.
TEST(MfmTrack, ASectorAcrossTheIndexIsReadWholeAndListedByItsIdMark)
{
    // Sector k's ID syncs begin (158 + 372 k) bytes of cells into the
    // track, its data syncs 44 bytes later, its data bytes 4 after those.
    const auto idSync = [](int k) { return (158 + 372 * k) * 16; };
    const auto dataBytes = [](int k) { return (158 + 372 * k + 48) * 16; };
    struct Case {
        std::int32_t index;
        int first;  // the sector listed first
    } cases[] = {
        {idSync(5) + 16 + 5, 5},             // in the second sync of sector 5's ID
        {idSync(0) + 21 * 16, 1},            // in the gap after sector 0's ID
        {dataBytes(10) + 100 * 16 + 5, 11},  // in sector 10's data
        {dataBytes(15) + 255 * 16 + 9, 0},   // in the last byte of the last data
    };
    d88test::Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 9);
    const Bytes cells = d88test::mfmTrackCells(disk.tracks[0]);
    const auto count = static_cast<std::int32_t>(cells.size() * 8);
    for (const Case& c : cases) {
        d88test::Disk listed;
        listed.tracks[0] = disk.tracks[0];
        std::rotate(listed.tracks[0].begin(), listed.tracks[0].begin() + c.first, listed.tracks[0].end());
        listed.tracks[1] = d88test::standardTrack(1, 9);
        const Bytes expected = builderRecords(listed);
        for (const std::int32_t turn : {0, c.index, c.index + 3, count / 3}) {
            const Bytes stored = turned(cells, count, turn % count);
            mfm::Cells view;
            view.bytes = stored.data();
            view.count = count;
            view.index = ((c.index - turn) % count + count) % count;
            std::vector<std::uint8_t> records(expected.size() + 64, 0xEE);
            const mfm::TrackResult result =
                decoder.decode(view, records.data(), static_cast<std::int32_t>(records.size()));
            EXPECT_EQ(result.sectors, 16) << "index at " << c.index << ", stored from " << turn;
            records.resize(static_cast<std::size_t>(result.bytes));
            EXPECT_TRUE(d88test::sameBytes(expected, records))
                << "index at " << c.index << ", stored from " << turn;
        }
    }
}

// The cells of a flux capture's revolution from its index, with or
// without the start of the next revolution after them: a sector whose ID
// comes before the next index and whose data lies past it is read on into
// the next revolution, and when the cells end at the index it is not read
// there at all (its ID is given as cut short), never read round.
TEST(MfmTrack, ARevolutionThatEndsInsideASectorDoesNotReadItRound)
{
    const std::int32_t index = (158 + 372 * 10 + 48 + 100) * 16;  // in sector 10's data
    d88test::Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 10);
    const Bytes cells = d88test::mfmTrackCells(disk.tracks[0]);
    const auto count = static_cast<std::int32_t>(cells.size() * 8);
    const Bytes fromIndex = turned(cells, count, index);
    for (const std::int32_t next : {0, 20000}) {
        Bytes linear((static_cast<std::size_t>(count + next) + 7) / 8, 0);
        for (std::int32_t i = 0; i < count + next; ++i) {
            const std::int32_t from = i % count;
            const int cell = (fromIndex[static_cast<std::size_t>(from / 8)] >> (7 - from % 8)) & 1;
            linear[static_cast<std::size_t>(i / 8)] =
                static_cast<std::uint8_t>(linear[static_cast<std::size_t>(i / 8)] | (cell << (7 - i % 8)));
        }
        d88test::Disk listed;
        listed.tracks[0] = disk.tracks[0];
        std::rotate(listed.tracks[0].begin(), listed.tracks[0].begin() + 11, listed.tracks[0].end());
        if (next == 0) {
            listed.tracks[0].pop_back();  // sector 10, R 11, whose data is past the index
        }
        listed.tracks[1] = d88test::standardTrack(1, 10);
        const Bytes expected = builderRecords(listed);
        mfm::Cells view;
        view.bytes = linear.data();
        view.count = count + next;
        view.revolution = count;
        std::vector<std::uint8_t> records(expected.size() + 64, 0xEE);
        const mfm::TrackResult result =
            decoder.decode(view, records.data(), static_cast<std::int32_t>(records.size()));
        records.resize(static_cast<std::size_t>(result.bytes));
        EXPECT_TRUE(d88test::sameBytes(expected, records)) << "cells past the index: " << next;
        EXPECT_EQ(result.cutShort, next == 0);
        if (next == 0) {
            EXPECT_EQ(Bytes(result.cutId, result.cutId + 4), Bytes({0, 0, 11, 1}));
        }
    }
}

// The last ID of cells that do not go round, with no data field after it,
// takes no data mark from the start of the revolution: here the index
// lies between sector 0's ID and its data, so the first mark after it is
// a data mark.
TEST(MfmTrack, TheLastIdOfARevolutionTakesNoDataMarkFromItsStart)
{
    const std::int32_t index = (158 + 21) * 16;  // in the gap after sector 0's ID
    d88test::Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 11);
    d88test::HfeOptions options;
    options.damage[{0, 16}] = d88test::Damage::noDataMark;
    const Bytes cells = d88test::mfmTrackCells(disk.tracks[0], options);
    const auto count = static_cast<std::int32_t>(cells.size() * 8);
    const Bytes fromIndex = turned(cells, count, index);
    d88test::Disk listed;
    listed.tracks[0] = disk.tracks[0];
    listed.tracks[0].erase(listed.tracks[0].begin());  // sector 0, whose ID is before the index
    listed.tracks[0].back().status = 0xF0;
    listed.tracks[0].back().data.clear();
    listed.tracks[1] = d88test::standardTrack(1, 11);
    const Bytes expected = builderRecords(listed);
    mfm::Cells view;
    view.bytes = fromIndex.data();
    view.count = count;
    view.revolution = count;
    std::vector<std::uint8_t> records(expected.size() + 512, 0xEE);
    const mfm::TrackResult result =
        decoder.decode(view, records.data(), static_cast<std::int32_t>(records.size()));
    records.resize(static_cast<std::size_t>(result.bytes));
    EXPECT_TRUE(d88test::sameBytes(expected, records));
}

// A mark counts after three syncs, as controllers find it: an ID after
// two is not a sector, and its data field, with no ID before it, is none.
TEST(MfmTrack, AnIdAfterTwoSyncsIsNoSector)
{
    d88test::Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 11);
    d88test::HfeOptions options;
    options.damage[{0, 6}] = d88test::Damage::twoSyncs;
    const Bytes cells = d88test::mfmTrackCells(disk.tracks[0], options);
    d88test::eraseSector(disk, 0, 6);
    disk.tracks[1] = d88test::standardTrack(1, 11);
    const Bytes expected = builderRecords(disk);
    mfm::TrackResult result;
    const Bytes records = decodedRecords(cells, expected, 300, result);
    EXPECT_EQ(result.sectors, 15);
    EXPECT_TRUE(d88test::sameBytes(expected, records));
}

// A data mark belongs to the ID before it only as far on as the X1's
// controller looks for it: 43 bytes past the ID's CRC. A formatter's gap
// of 22 bytes puts it 37 bytes on; 28 puts it 43 on, 29 one byte too far,
// and then every sector is listed with no data.
TEST(MfmTrack, ADataMarkTooFarFromItsIdIsNotItsData)
{
    struct Case {
        int gap;
        bool read;
    };
    for (const Case& c : {Case{22, true}, Case{28, true}, Case{29, false}}) {
        d88test::Disk disk;
        disk.tracks[0] = d88test::standardTrack(0, 3);
        d88test::HfeOptions options;
        options.gapAfterId = c.gap;
        const Bytes cells = d88test::mfmTrackCells(disk.tracks[0], options);
        if (!c.read) {
            for (d88test::Sector& sector : disk.tracks[0]) {
                sector.data.clear();
                sector.status = 0xF0;
            }
        }
        disk.tracks[1] = d88test::standardTrack(1, 3);
        const Bytes expected = builderRecords(disk);
        mfm::TrackResult result;
        const Bytes records = decodedRecords(cells, expected, 64, result);
        EXPECT_EQ(result.sectors, 16) << "gap " << c.gap;
        EXPECT_TRUE(d88test::sameBytes(expected, records)) << "gap " << c.gap;
    }
}

// Records that do not fit are not written past the room given.
TEST(MfmTrack, StopsWhenTheRoomIsFull)
{
    const Bytes cells = d88test::mfmTrackCells(d88test::standardTrack(0, 8));
    mfm::Cells view;
    view.bytes = cells.data();
    view.count = static_cast<std::int32_t>(cells.size() * 8);
    std::vector<std::uint8_t> records(3 * 272 + 100, 0xEE);
    const mfm::TrackResult result = decoder.decode(view, records.data(), 3 * 272 + 50);
    EXPECT_TRUE(result.overflow);
    EXPECT_EQ(result.bytes, 3 * 272);
    for (std::size_t i = 3 * 272 + 50; i < records.size(); ++i) {
        ASSERT_EQ(records[i], 0xEE) << "written past the room at " << i;
    }
}

}  // namespace
