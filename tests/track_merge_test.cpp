// SPDX-License-Identifier: MIT
// The merger of a track's reads, in process: sectors known by ID and by
// place among equal IDs, the first good read chosen, reads that disagree,
// and reads that ended inside a sector.
#include <gtest/gtest.h>

#include <vector>

#include "d88_builder.h"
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

Merged merge(const std::vector<Bytes>& reads, const std::vector<const std::uint8_t*>& unread = {})
{
    std::vector<TrackRead> given;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        given.push_back(TrackRead{reads[i].data(), static_cast<std::int32_t>(reads[i].size()),
                                  i < unread.size() ? unread[i] : nullptr});
    }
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
