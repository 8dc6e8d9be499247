// Runs the built d88ls on images made in code and compares its whole
// output byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "byte_compare.h"
#include "d88_builder.h"
#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Disk;
using d88test::makeSector;
using d88test::pattern;
using d88test::sameBytes;

namespace {

const fs::path kProgram = d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);

class D88Ls : public ::testing::Test {
protected:
    d88test::RunResult list(const std::vector<Disk>& disks, std::size_t truncateTo = SIZE_MAX)
    {
        std::vector<Bytes> parts;
        for (const auto& disk : disks) {
            parts.push_back(d88test::buildDisk(disk));
        }
        Bytes bytes = d88test::concat(parts);
        bytes.resize(std::min(bytes.size(), truncateTo));
        d88test::writeFile(image(), bytes);
        return run({kProgram.string(), image().string()});
    }

    d88test::RunResult run(const std::vector<std::string>& argv)
    {
        return d88test::runProgram(kProgram, argv, dir.path(), dir.path());
    }

    fs::path image() const { return dir / "image.d88"; }

    d88test::TempDir dir;
};

TEST_F(D88Ls, ListsAStandardDiskInOneLineATrack)
{
    Disk disk = d88test::standardDisk(1);
    disk.name = "NORMAL";
    const auto result = list({disk});
    std::string expected = image().string() + ": 1 disk\n" +
                           "disk 0: offset 0, size 348848, name \"NORMAL\", media 0x00 2D, 80 tracks, "
                           "identification text: no\n";
    for (int track = 0; track < 80; ++track) {
        char line[64];
        std::snprintf(line, sizeof line, "  track %3d: 16 sectors: C %d H %d R 1-16 N 1\n", track, track >> 1,
                      track & 1);
        expected += line;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
}

Disk oneSectorDisk(std::uint8_t mediaType, std::string name)
{
    Disk disk;
    disk.mediaType = mediaType;
    disk.name = std::move(name);
    disk.tracks[0] = {makeSector(0, 0, 1, 1, pattern(256, 1))};
    return disk;
}

TEST_F(D88Ls, ListsEveryDiskWithItsPlaceNameMediaAndRecognition)
{
    Disk target = d88test::targetDisk(2);
    target.tracks.erase(target.tracks.upper_bound(0), target.tracks.end());
    target.mediaType = 0x10;
    Disk empty;
    empty.mediaType = 0x20;
    const auto result = list({oneSectorDisk(0x30, "A\"B\\\x01\xC0Z"), target, empty});
    const std::string expected =
        image().string() + ": 3 disks\n" +
        "disk 0: offset 0, size 960, name \"A\\x22B\\x5C\\x01\\xC0Z\", media 0x30 unknown, 1 track, "
        "identification text: no\n"
        "  track   0: 1 sector: C 0 H 0 R 1 N 1\n"
        "disk 1: offset 960, size 5040, name \"\", media 0x10 2DD, 1 track, identification text: yes\n"
        "  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n"
        "disk 2: offset 6000, size 688, name \"\", media 0x20 2HD, 0 tracks, identification text: no\n";
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
}

TEST_F(D88Ls, TrackTableOf160EntriesIsNotReadAsTracks)
{
    Disk disk;
    disk.trackTableEntries = 160;
    disk.tracks[0] = {makeSector(0, 0, 1, 1, pattern(256, 1)), makeSector(0, 0, 2, 1, pattern(256, 2))};
    disk.tracks[1] = {makeSector(0, 1, 1, 1, pattern(256, 3))};
    const auto result = list({disk});
    const std::string expected =
        image().string() + ": 1 disk\n" +
        "disk 0: offset 0, size 1488, name \"\", media 0x00 2D, 2 tracks (track table "
        "of 160 entries), identification text: no\n"
        "  track   0: 2 sectors: C 0 H 0 R 1-2 N 1\n"
        "  track   1: 1 sector: C 0 H 1 R 1 N 1\n";
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
}

TEST_F(D88Ls, EntriesThatCannotBeTracksAreMarkedNotWalked)
{
    Disk disk = oneSectorDisk(0, "X");
    disk.trackEntryOverrides = {{5, 0x100}, {6, 0x7FFFFFFF}, {163, 0x2AF}};
    const auto result = list({disk});
    const std::string expected =
        image().string() + ": 1 disk\n" +
        "disk 0: offset 0, size 960, name \"X\", media 0x00 2D, 1 track, "
        "identification text: no\n"
        "  track   0: 1 sector: C 0 H 0 R 1 N 1\n"
        "  track   5: not a track: entry 0x100 points inside the disk header\n"
        "  track   6: not a track: entry 0x7FFFFFFF points past the end of the disk\n"
        "  track 163: not a track: entry 0x2AF points inside the disk header\n";
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
}

TEST_F(D88Ls, OddTracksShowTheirOddity)
{
    Disk disk;
    disk.tracks[0] = {makeSector(0, 0, 1, 1, pattern(256, 1)), makeSector(0, 0, 2, 1, pattern(256, 2)),
                      makeSector(0, 0, 2, 1, pattern(256, 3)), makeSector(0, 0, 3, 2, pattern(512, 4)),
                      makeSector(0, 0, 5, 1, pattern(100, 5)), makeSector(0, 0, 6, 1, pattern(256, 6))};
    disk.tracks[1] = {makeSector(0, 1, 1, 1, pattern(256, 7))};
    disk.tracks[1][0].sectorCount = 0;
    disk.tracks[2] = {makeSector(1, 0, 1, 1, pattern(256, 8)), makeSector(1, 0, 2, 1, pattern(256, 9)),
                      makeSector(1, 0, 3, 1, pattern(256, 10)), makeSector(1, 0, 4, 1, pattern(256, 11))};
    for (auto& sector : disk.tracks[2]) {
        sector.sectorCount = 16;
    }
    // The file ends inside the fourth sector of track 2, as in a dump that
    // stopped early; the disk size field still claims the whole disk.
    const std::size_t length = d88test::buildDisk(disk).size() - 100;
    const auto result = list({disk}, length);
    const std::string expected =
        image().string() + ": 1 disk\n" +
        "disk 0: offset 0, size 3780, name \"\", media 0x00 2D, 3 tracks, identification text: no\n"
        "  track   0: 6 sectors: C 0 H 0 R 1-2 N 1, C 0 H 0 R 2 N 1, C 0 H 0 R 3 N 2, C 0 H 0 R 5-6 N 1\n"
        "  track   1: sector count 0: C 0 H 1 R 1 N 1\n"
        "  track   2: 4 of 16 sectors: C 1 H 0 R 1-4 N 1\n";
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
}

TEST_F(D88Ls, EmptyFileHasNoDisk)
{
    const auto result = list({}, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(image().string() + ": 0 disks\n"), result.out));
}

TEST_F(D88Ls, CommandLineErrorsAreThoseOfD88cut)
{
    auto result = run({"my-d88ls"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(std::string("Usage: my-d88ls [d88file]\n")), result.err));
    EXPECT_TRUE(result.out.empty());

    result = run({"d88ls", (dir / "missing.d88").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(std::string(
                              "\x83t\x83@\x83"
                              "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
                              "\x82\xF1.\n")),
                          result.err));
    EXPECT_TRUE(result.out.empty());
}

}  // namespace
