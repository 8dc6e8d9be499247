// SPDX-License-Identifier: MIT
// Which tracks lack sector numbers of the run that the disk's other
// tracks hold, and how that is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sector_numbers.h"

namespace {

SectorNumbers numbersOf(const std::vector<int>& rs)
{
    SectorNumbers numbers;
    for (const int r : rs) {
        numbers.add(static_cast<std::uint8_t>(r));
    }
    return numbers;
}

std::vector<int> run(int first, int last)
{
    std::vector<int> rs;
    for (int r = first; r <= last; ++r) {
        rs.push_back(r);
    }
    return rs;
}

std::vector<int> without(std::vector<int> rs, const std::vector<int>& gone)
{
    for (const int r : gone) {
        rs.erase(std::remove(rs.begin(), rs.end(), r), rs.end());
    }
    return rs;
}

TEST(SectorNumbers, ATrackLackingPartOfTheUsualRunIsSaid)
{
    struct Case {
        const char* label;
        std::vector<int> track;  // beside three tracks of R 1-16 and an empty one
        bool lacks;
        const char* said;
    };
    for (const Case& c : {
             Case{"first lost", run(2, 16), true, "R 1 not found (its other sectors run R 2-16)"},
             Case{"last lost", run(1, 15), true, "R 16 not found (its other sectors run R 1-15)"},
             Case{"two gaps", without(run(1, 16), {3, 7, 8}), true,
                  "R 3, 7-8 not found (its other sectors run R 1-2, 4-6, 9-16)"},
             Case{"whole", run(1, 16), false, ""},
             Case{"half of it: another format", run(1, 8), false, ""},
             Case{"one outside the run", without(run(1, 17), {5}), false, ""},
         }) {
        const std::vector<SectorNumbers> tracks = {numbersOf(run(1, 16)), numbersOf(run(1, 16)),
                                                   numbersOf(run(1, 16)), SectorNumbers{},
                                                   numbersOf(c.track)};
        const SectorRun usual = usualRun(tracks.data(), static_cast<std::int32_t>(tracks.size()));
        EXPECT_EQ(usual.first, 1) << c.label;
        EXPECT_EQ(usual.last, 16) << c.label;
        EXPECT_EQ(lacksSome(tracks.back(), usual), c.lacks) << c.label;
        if (c.lacks) {
            char text[200];
            describeLack(tracks.back(), usual, text, sizeof text);
            EXPECT_EQ(std::string(text), c.said) << c.label;
        }
    }
}

// No run is usual unless more than half of the tracks that hold a sector
// hold it exactly: then nothing lacks anything.
TEST(SectorNumbers, NoRunIsUsualWithoutAMajority)
{
    const std::vector<SectorNumbers> tracks = {numbersOf(run(1, 16)), numbersOf(run(1, 16)),
                                               numbersOf(run(1, 26)), numbersOf(run(2, 16)), SectorNumbers{}};
    const SectorRun usual = usualRun(tracks.data(), static_cast<std::int32_t>(tracks.size()));
    EXPECT_EQ(usual.first, 0);
    EXPECT_FALSE(lacksSome(tracks[3], usual));
    const std::vector<SectorNumbers> three = {numbersOf(run(1, 16)), numbersOf(run(1, 16)),
                                              numbersOf(run(1, 26)), numbersOf(run(2, 16))};
    EXPECT_EQ(usualRun(three.data(), 3).first, 1);  // two of three
}

// A text cut short to its room stays a string.
TEST(SectorNumbers, TheTextFitsItsRoom)
{
    const SectorNumbers track = numbersOf(without(run(1, 16), {2, 4, 6, 8, 10}));
    char text[20];
    describeLack(track, SectorRun{1, 16}, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string("R 2, 4, 6, 8, 10 no").substr(0, 19));
}

}  // namespace
