// SPDX-License-Identifier: MIT
// The vote on one track's copies, in process: the majority of good
// copies, the earliest on a tie, copies of other sizes, and copies that
// are all bad.
#include <gtest/gtest.h>

#include <vector>

#include "sector_vote.h"

namespace {

// Large: in static storage.
TrackContents copies[3];
TrackVote vote;

// A track of one sector, R 1, of `size` bytes of `fill`.
void put(TrackContents& track, std::uint8_t status, std::uint8_t fill, std::int32_t size = 256)
{
    track = TrackContents{};
    d88::SectorHeader& header = track.headers[0];
    header.c = 4;
    header.h = 1;
    header.r = 1;
    header.n = 1;
    header.sectorCount = 1;
    header.status = status;
    header.dataSize = static_cast<std::uint16_t>(size);
    track.reads[0] = readOnce(status);
    track.dataAt[0] = 0;
    std::fill(track.data, track.data + size, fill);
    track.count = 1;
}

struct Case {
    const char* label;
    std::vector<std::uint8_t> statuses;  // of each dump's copy
    std::vector<std::uint8_t> fills;
    std::vector<std::int32_t> sizes;
    std::int32_t from;
    Verdict verdict;
    std::uint8_t differing;
};

TEST(SectorVote, TheCopyWrittenIsTheOneMostGoodCopiesHold)
{
    for (const Case& c : {
             Case{"all agree", {0, 0, 0}, {7, 7, 7}, {256, 256, 256}, 0, Verdict::goodEverywhere, 0},
             Case{"two of three", {0, 0, 0}, {1, 2, 2}, {256, 256, 256}, 1, Verdict::conflict, 0x01},
             Case{"a tie: the earliest", {0, 0}, {1, 2}, {256, 256}, 0, Verdict::conflict, 0x02},
             Case{"a tie of three: the earliest",
                  {0, 0, 0},
                  {3, 2, 1},
                  {256, 256, 256},
                  0,
                  Verdict::conflict,
                  0x06},
             Case{"bad copies do not vote",
                  {0xB0, 0xB0, 0},
                  {5, 5, 6},
                  {256, 256, 256},
                  2,
                  Verdict::goodInSome,
                  0},
             Case{"another size differs", {0, 0}, {9, 9}, {256, 128}, 0, Verdict::conflict, 0x02},
             Case{"none good: the first", {0xB0, 0xA0}, {1, 2}, {256, 256}, 0, Verdict::stillBad, 0},
         }) {
        const TrackContents* tracks[3] = {};
        for (std::size_t d = 0; d < c.statuses.size(); ++d) {
            put(copies[d], c.statuses[d], c.fills[d], c.sizes[d]);
            tracks[d] = &copies[d];
        }
        voteTrack(tracks, static_cast<std::int32_t>(c.statuses.size()), vote);
        ASSERT_EQ(vote.count, 1) << c.label;
        EXPECT_EQ(vote.sectors[0].from, c.from) << c.label;
        EXPECT_EQ(vote.sectors[0].verdict, c.verdict) << c.label;
        EXPECT_EQ(vote.sectors[0].differing, c.differing) << c.label;
    }
}

// A dump without the track holds no copy: missing, and the others decide.
TEST(SectorVote, ADumpWithoutTheTrackHoldsNoCopy)
{
    put(copies[0], 0, 4);
    put(copies[2], 0, 4);
    const TrackContents* tracks[3] = {&copies[0], nullptr, &copies[2]};
    voteTrack(tracks, 3, vote);
    ASSERT_EQ(vote.count, 1);
    EXPECT_EQ(vote.sectors[0].copies[1], Copy::missing);
    EXPECT_EQ(vote.sectors[0].verdict, Verdict::goodInSome);
    EXPECT_EQ(vote.claimed, 1);
    EXPECT_EQ(vote.pairs[0][2].goodInBoth, 1);
    EXPECT_EQ(vote.pairs[0][2].differ, 0);
}

}  // namespace
