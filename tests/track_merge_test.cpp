// SPDX-License-Identifier: MIT
// The merger of a track's reads, in process: sectors known by ID and by
// place among equal IDs, the first good read chosen, reads that disagree,
// and reads that ended inside a sector.
#include <gtest/gtest.h>

#include <vector>

#include "d88_builder.h"
#include "hfe_builder.h"
#include "track_merge.h"

namespace {

using d88test::Bytes;

Bytes record(int r, std::uint8_t status, std::uint8_t fill, int size = 8)
{
    Bytes bytes(16, 0);
    bytes[0] = 3;
    bytes[1] = 1;
    bytes[2] = static_cast<std::uint8_t>(r);
    bytes[3] = 1;
    bytes[8] = status;
    bytes[14] = static_cast<std::uint8_t>(size);
    bytes.insert(bytes.end(), static_cast<std::size_t>(size), fill);
    return bytes;
}

struct Merged {
    std::vector<Bytes> records;
    std::vector<SectorReads> tallies;
};

TrackMerger merger;  // too large for a stack

// The merger on reads given, what it wrote split into records.
Merged mergeReads(const std::vector<TrackRead>& given)
{
    static std::uint8_t dest[4096];
    static SectorReads tallies[TrackMerger::kMaxSectors];
    const MergeResult result =
        merger.merge(given.data(), static_cast<std::int32_t>(given.size()), dest, sizeof dest, tallies);
    EXPECT_FALSE(result.overflow);
    Merged merged;
    for (std::int32_t at = 0, i = 0; i < result.sectors; ++i) {
        const std::int32_t size = 16 + (dest[at + 14] | (dest[at + 15] << 8));
        merged.records.emplace_back(dest + at, dest + at + size);
        merged.tallies.push_back(tallies[i]);
        at += size;
    }
    return merged;
}

Merged merge(const std::vector<Bytes>& reads, const std::vector<const std::uint8_t*>& unread = {})
{
    std::vector<TrackRead> given;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        given.push_back(TrackRead{reads[i].data(), static_cast<std::int32_t>(reads[i].size()),
                                  i < unread.size() ? unread[i] : nullptr});
    }
    return mergeReads(given);
}

Bytes withCount(Bytes bytes, int count)
{
    bytes[4] = static_cast<std::uint8_t>(count);
    return bytes;
}

// Two sectors of one ID on a track stay two, each matched with its place
// in the other read: they neither merge into one nor disagree.
TEST(TrackMerger, SectorsOfOneIdAreKnownByTheirPlace)
{
    const Bytes read = d88test::concat({record(5, 0x00, 0xA1), record(5, 0x00, 0xB2)});
    const Merged merged = merge({read, read});
    ASSERT_EQ(merged.records.size(), 2U);
    EXPECT_EQ(merged.records[0], withCount(record(5, 0x00, 0xA1), 2));
    EXPECT_EQ(merged.records[1], withCount(record(5, 0x00, 0xB2), 2));
    for (const SectorReads& tally : merged.tallies) {
        EXPECT_EQ(tally.reads, 2);
        EXPECT_EQ(tally.good, 2);
        EXPECT_FALSE(tally.disagree);
    }
}

// The first good read is presented; good reads that differ disagree; a
// sector bad in every read keeps its first read.
TEST(TrackMerger, TheFirstGoodReadIsPresented)
{
    const Merged merged =
        merge({d88test::concat({record(1, 0xB0, 0x11), record(2, 0x00, 0x22), record(3, 0xB0, 0x33)}),
               d88test::concat({record(1, 0x00, 0x10), record(2, 0x00, 0x23), record(3, 0xB0, 0x34)})});
    ASSERT_EQ(merged.records.size(), 3U);
    EXPECT_EQ(merged.records[0], withCount(record(1, 0x00, 0x10), 3));
    EXPECT_EQ(merged.records[1], withCount(record(2, 0x00, 0x22), 3));
    EXPECT_EQ(merged.records[2], withCount(record(3, 0xB0, 0x33), 3));
    EXPECT_EQ(merged.tallies[0].good, 1);
    EXPECT_FALSE(merged.tallies[0].disagree);
    EXPECT_EQ(merged.tallies[1].good, 2);
    EXPECT_TRUE(merged.tallies[1].disagree);
    EXPECT_EQ(merged.tallies[2].good, 0);
}

// A read that ended inside a sector does not count as a read of it; a
// sector that only such reads met is kept with its ID and no data.
TEST(TrackMerger, AReadThatEndedInsideASectorDoesNotCountIt)
{
    const std::uint8_t two[4] = {3, 1, 2, 1};
    const std::uint8_t nine[4] = {3, 1, 9, 1};
    const Merged held =
        merge({d88test::concat({record(1, 0x00, 0x11), record(2, 0x00, 0x22)}), record(1, 0x00, 0x11)},
              {nullptr, two});
    ASSERT_EQ(held.records.size(), 2U);
    EXPECT_EQ(held.tallies[1].reads, 1);
    EXPECT_EQ(held.tallies[1].good, 1);

    const Merged lost = merge({record(1, 0x00, 0x11), record(1, 0x00, 0x11)}, {nine, nine});
    ASSERT_EQ(lost.records.size(), 2U);
    Bytes noData(16, 0);
    noData[0] = 3;
    noData[1] = 1;
    noData[2] = 9;
    noData[3] = 1;
    noData[4] = 2;
    noData[8] = 0xF0;
    EXPECT_EQ(lost.records[1], noData);
    EXPECT_EQ(lost.tallies[1].reads, 0);
    EXPECT_EQ(lost.tallies[1].good, 0);
}

}  // namespace

// Sectors rebuilt from reads whose data CRC failed: each read's record of
// R 1 (256 bytes) and the CRC it read, with bits flipped where given.

Bytes sectorData()
{
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return data;
}

// A read of the sector: its record with the given status, and the data
// and CRC bytes (CRC at 256 and 257) with the bits flipped that `flips`
// names, as (byte, bit).
struct BadRead {
    Bytes record;
    std::uint8_t crc[1][2];       // as a read gives it: the CRC of its one record
    mfm::FieldMend mend[1] = {};  // the decoder's mend of it: none unless mendedBy sets one
};

BadRead readOf(const std::vector<std::pair<int, int>>& flips, std::uint8_t status = 0xB0,
               bool deleted = false, std::size_t size = 256)
{
    Bytes field = sectorData();
    field.resize(size);
    const std::uint16_t crc =
        d88test::mfmFieldCrc(field, deleted ? 0xF8 : 0xFB);  // apart from the decoder's tables
    field.push_back(static_cast<std::uint8_t>(crc >> 8));
    field.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    for (const auto& [byte, bit] : flips) {
        field[static_cast<std::size_t>(byte)] ^= static_cast<std::uint8_t>(1U << static_cast<unsigned>(bit));
    }
    Bytes bytes = record(1, status, 0, static_cast<int>(size));
    bytes[14] = static_cast<std::uint8_t>(size & 0xFF);  // little-endian
    bytes[15] = static_cast<std::uint8_t>(size >> 8);
    bytes[7] = deleted ? 0x10 : 0x00;
    std::copy(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(size), bytes.begin() + 16);
    return BadRead{bytes, {{field[size], field[size + 1]}}, {}};
}

// The read with a mend that flips the bits named, as (byte, bit), found
// in `ways` ways tried.
BadRead mendedBy(BadRead read, const std::vector<std::pair<int, int>>& flips, int ways = 1)
{
    read.mend[0].ways = static_cast<std::uint8_t>(ways);
    for (const auto& [byte, bit] : flips) {
        mfm::FieldMend& mend = read.mend[0];
        mend.byteAt[mend.flips] = static_cast<std::uint16_t>(byte);
        mend.mask[mend.flips++] = static_cast<std::uint8_t>(1U << static_cast<unsigned>(bit));
    }
    return read;
}

Merged mergeWithCrcs(const std::vector<BadRead>& reads, std::size_t withoutCrcs = SIZE_MAX)
{
    std::vector<TrackRead> given;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        given.push_back(TrackRead{reads[i].record.data(), static_cast<std::int32_t>(reads[i].record.size()),
                                  nullptr, i == withoutCrcs ? nullptr : reads[i].crc, reads[i].mend});
    }
    return mergeReads(given);
}

struct RebuildCase {
    const char* name;
    std::vector<BadRead> reads;
    std::size_t withoutCrcs;  // a read that keeps no CRC, or SIZE_MAX
    int rebuiltFrom;          // 0: not rebuilt, the first read presented as it is
};

class Rebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuild, TakesEachBitAsMostReadsGiveItOnlyWhenItsCrcThenChecks)
{
    const RebuildCase& given = GetParam();
    const Merged merged = mergeWithCrcs(given.reads, given.withoutCrcs);
    ASSERT_EQ(merged.records.size(), 1U);
    EXPECT_EQ(merged.tallies[0].rebuilt, given.rebuiltFrom);
    EXPECT_EQ(merged.tallies[0].good, 0);
    if (given.rebuiltFrom > 0) {
        Bytes expected = withCount(given.reads[0].record, 1);
        const Bytes data = sectorData();
        std::copy(data.begin(), data.end(), expected.begin() + 16);
        expected[8] = 0x00;  // good
        EXPECT_EQ(merged.records[0], expected);
    } else {
        EXPECT_EQ(merged.records[0], withCount(given.reads[0].record, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rebuild,
    ::testing::Values(
        RebuildCase{"ThreeReadsEachWrongElsewhere",
                    {readOf({{10, 0}}), readOf({{200, 7}, {201, 1}}), readOf({{256, 3}})},
                    SIZE_MAX,
                    3},
        RebuildCase{"FiveReads",
                    {readOf({{0, 0}}), readOf({{0, 0}}), readOf({{9, 2}}), readOf({{257, 0}}), readOf({})},
                    SIZE_MAX,
                    5},
        RebuildCase{
            "DeletedData",
            {readOf({{1, 1}}, 0xB0, true), readOf({{2, 2}}, 0xB0, true), readOf({{3, 3}}, 0xB0, true)},
            SIZE_MAX,
            3},
        // Two reads wrong alike outvote the third, so the majority fails
        // its CRC; with two split bits, each way of taking them is tried.
        RebuildCase{
            "TwoReadsWrongAlike", {readOf({{10, 0}}), readOf({{10, 0}}), readOf({{20, 0}})}, SIZE_MAX, 3},
        // With more split bits the majority alone is tried, and fails.
        RebuildCase{"TwoReadsWrongAlikeAmongMore",
                    {readOf({{10, 0}, {40, 0}}), readOf({{10, 0}, {50, 0}}), readOf({{60, 0}})},
                    SIZE_MAX,
                    0},
        // Two reads, a bit wrong in each: the four ways of taking the two.
        RebuildCase{"TwoReads", {readOf({{10, 0}}), readOf({{20, 0}})}, SIZE_MAX, 2},
        RebuildCase{"TwoReadsSplitOnThreeBits", {readOf({{10, 0}}), readOf({{20, 0}, {21, 3}})}, SIZE_MAX, 0},
        // Four reads, a bit two of them give one way and two the other
        // (a 0 written, which a tie taken as 0 would get right by chance).
        RebuildCase{"ATie",
                    {readOf({{10, 1}}), readOf({{10, 1}}), readOf({{20, 0}}), readOf({{30, 0}})},
                    SIZE_MAX,
                    0},
        // The two others are what it is rebuilt from.
        RebuildCase{"AReadWithoutItsCrc", {readOf({{10, 0}}), readOf({{20, 0}}), readOf({{30, 0}})}, 1, 2},
        // A read of the sector's ID whose CRC failed is a read of its data.
        RebuildCase{"AReadWhoseIdFailed",
                    {readOf({{10, 0}}), readOf({{20, 0}}, 0xA0), readOf({{30, 0}})},
                    SIZE_MAX,
                    3},
        // An ID that failed its CRC in every read, alike: its sector is not
        // known to be of that ID, and is not rebuilt however its data reads.
        RebuildCase{"AnIdBadInEveryRead",
                    {readOf({{10, 0}}, 0xA0), readOf({}, 0xA0), readOf({{30, 0}}, 0xA0)},
                    SIZE_MAX,
                    0},
        // A data field of another size is no read of the sector's.
        RebuildCase{"AReadOfAnotherSize",
                    {readOf({{10, 0}}), readOf({{20, 0}}), readOf({{30, 0}}, 0xB0, false, 128)},
                    SIZE_MAX,
                    0},
        // The one read of a sector, mended where its cells showed a
        // misread transition: in its data, or in its CRC.
        RebuildCase{"OneReadMended", {mendedBy(readOf({{10, 0}}), {{10, 0}})}, SIZE_MAX, 1},
        RebuildCase{"OneReadMendedInItsCrc", {mendedBy(readOf({{257, 2}}), {{257, 2}})}, SIZE_MAX, 1},
        RebuildCase{"OneReadMendedAtTwoPlaces",
                    {mendedBy(readOf({{10, 0}, {200, 6}}), {{10, 0}, {200, 6}})},
                    SIZE_MAX,
                    1},
        RebuildCase{"OneReadWithoutAMend", {readOf({{10, 0}})}, SIZE_MAX, 0},
        // A mend whose bytes fail the CRC after all is not taken.
        RebuildCase{"OneReadMendedWrong", {mendedBy(readOf({{10, 0}}), {{11, 0}})}, SIZE_MAX, 0},
        // Two reads split on four bits, tied on each, which no vote tries:
        // mended to the same bytes they are taken, and so is one mended
        // alone; two mended to other bytes are not.
        RebuildCase{"TwoReadsMendedAlike",
                    {mendedBy(readOf({{10, 0}, {11, 0}}), {{10, 0}, {11, 0}}),
                     mendedBy(readOf({{20, 0}, {21, 0}}), {{20, 0}, {21, 0}})},
                    SIZE_MAX,
                    2},
        RebuildCase{"OneOfTwoReadsMended",
                    {mendedBy(readOf({{10, 0}, {11, 0}}), {{10, 0}, {11, 0}}, 4), readOf({{20, 0}, {21, 0}})},
                    SIZE_MAX,
                    1},
        // A vote that tried its candidates leaves the rest of the 4 to a
        // mend: here 2 tried (one split bit), so a mend of 2 ways is taken,
        // one of 3 not; with 4 tried (two split bits), none.
        RebuildCase{"AMendWithinWhatTheVoteLeft",
                    {readOf({{10, 0}, {20, 0}}), mendedBy(readOf({{10, 0}}), {{10, 0}}, 2)},
                    SIZE_MAX,
                    1},
        RebuildCase{"AMendBeyondWhatTheVoteLeft",
                    {readOf({{10, 0}, {20, 0}}), mendedBy(readOf({{10, 0}}), {{10, 0}}, 3)},
                    SIZE_MAX,
                    0},
        RebuildCase{"AMendAfterAVoteOfFourCandidates",
                    {readOf({{10, 0}, {20, 0}, {21, 0}}), mendedBy(readOf({{10, 0}}), {{10, 0}})},
                    SIZE_MAX,
                    0},
        RebuildCase{"TwoReadsMendedToOtherBytes",
                    {mendedBy(readOf({{10, 0}, {11, 0}}), {{10, 0}, {11, 0}}),
                     mendedBy(readOf({{20, 0}, {21, 0}}), {{20, 0}})},
                    SIZE_MAX,
                    0},
        // Three reads that a vote rebuilds are rebuilt by it, mended or not.
        RebuildCase{"AVoteBeforeMends",
                    {mendedBy(readOf({{10, 0}}), {{10, 0}}), readOf({{20, 0}}), readOf({{30, 0}})},
                    SIZE_MAX,
                    3}),
    [](const ::testing::TestParamInfo<RebuildCase>& param) { return std::string(param.param.name); });

// A read that found no data field is not shown over one that found it,
// bad as it is: a piece then holds the data read, and goes on past it.
TEST(TrackMerger, AReadOfTheDataIsShownOverOneWithout)
{
    const Bytes noData = record(1, 0xF0, 0, 0);
    const Bytes bad = record(1, 0xB0, 0x5A);
    const Bytes other = record(1, 0xB0, 0x6B);
    const struct {
        std::vector<Bytes> reads;
        const Bytes& shown;
    } cases[] = {{{noData, bad, other}, bad}, {{bad, noData}, bad}, {{noData, noData}, noData}};
    for (const auto& given : cases) {
        const Merged merged = merge(given.reads);
        ASSERT_EQ(merged.records.size(), 1U);
        EXPECT_EQ(merged.records.front(), withCount(given.shown, 1));
        EXPECT_EQ(merged.tallies.front().reads, given.reads.size());
    }
}

// A good read is taken as it is, never a rebuilt one.
TEST(TrackMerger, AGoodReadIsTakenOverRebuildingTheBadOnes)
{
    const Merged merged =
        mergeWithCrcs({readOf({{10, 0}}), readOf({{20, 0}}), readOf({{30, 0}}), readOf({}, 0x00)});
    ASSERT_EQ(merged.records.size(), 1U);
    EXPECT_EQ(merged.tallies[0].rebuilt, 0);
    EXPECT_EQ(merged.tallies[0].good, 1);
    EXPECT_EQ(merged.records[0], withCount(readOf({}, 0x00).record, 1));
}

// Reads of a track of R 1-3 whose R 2 is bad: in one read its ID failed
// its CRC and reads as R 7. That read sits in R 2's place, between R 1 and
// R 3, where the read lacks R 2: it is taken for R 2, one of its three
// reads, not listed as a sector of its own.
Bytes trackRead(const BadRead& second, std::uint8_t (&crcs)[3][2])
{
    const Bytes first = record(1, 0x00, 0x11, 8);
    const Bytes third = record(3, 0x00, 0x33, 8);
    crcs[1][0] = second.crc[0][0];
    crcs[1][1] = second.crc[0][1];
    return d88test::concat({first, second.record, third});
}

TEST(TrackMerger, AReadOfABadIdIsTakenForTheSectorInItsPlace)
{
    BadRead reads[] = {readOf({{10, 0}}), readOf({{20, 0}}, 0xA0), readOf({{30, 0}})};
    for (BadRead& read : reads) {
        read.record[2] = 2;
    }
    reads[1].record[2] = 7;  // R read wrong
    std::uint8_t crcs[3][3][2] = {};
    Bytes tracks[3];
    std::vector<TrackRead> given;
    for (int i = 0; i < 3; ++i) {
        tracks[i] = trackRead(reads[i], crcs[i]);
        given.push_back(
            TrackRead{tracks[i].data(), static_cast<std::int32_t>(tracks[i].size()), nullptr, crcs[i]});
    }
    const Merged merged = mergeReads(given);
    ASSERT_EQ(merged.records.size(), 3U);
    std::vector<int> rs;
    for (const Bytes& sector : merged.records) {
        rs.push_back(sector[2]);
        EXPECT_EQ(sector[4], 3) << "the sector count of R " << rs.back();
        EXPECT_EQ(sector[8], 0x00) << "the status of R " << rs.back();
    }
    EXPECT_EQ(rs, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(merged.tallies[1].rebuilt, 3);
    EXPECT_EQ(merged.tallies[1].reads, 3);
    const Bytes data = sectorData();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), merged.records[1].begin() + 16));
}

// A read of a bad ID in the place of a sector that the same read holds
// elsewhere is a sector of its own, listed as read.
TEST(TrackMerger, ABadIdBesideTheSectorOfItsPlaceIsASectorOfItsOwn)
{
    const Bytes r1 = record(1, 0x00, 0x11);
    const Bytes r2 = record(2, 0x00, 0x22);
    const Bytes r3 = record(3, 0x00, 0x33);
    const Bytes stray = record(7, 0xA0, 0x77);
    const Merged merged = merge({d88test::concat({r1, r2, r3}), d88test::concat({r1, stray, r3, r2})});
    std::vector<int> rs;
    for (const Bytes& sector : merged.records) {
        rs.push_back(sector[2]);
    }
    EXPECT_EQ(rs, (std::vector<int>{1, 2, 3, 7}));
}
