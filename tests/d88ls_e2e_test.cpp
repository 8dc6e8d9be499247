// SPDX-License-Identifier: MIT
// Runs the built d88ls on images made in code and compares its whole
// output byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "run_program.h"
#include "temp_dir.h"

#ifdef __linux__
#include <csignal>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Disk;
using d88test::makeSector;
using d88test::pattern;
using d88test::sameBytes;
using d88test::sectorOf;

namespace {

using d88test::operator<<;

const fs::path kProgram = d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);
const std::string kNoErrors = "no sector dumped with an error status\n";

int pieceBytes(const d88test::PieceSpec& piece)
{
    int bytes = 0;
    for (const auto& run : piece.runs) {
        bytes += 256 * run.sectors;
    }
    return bytes;
}

std::string sectorName(int track, int r)
{
    return "C " + std::to_string(track >> 1) + " H " + std::to_string(track & 1) + " R " + std::to_string(r);
}

// The pieces section of a disk A, with a verdict for each piece; the
// sources are those of the manual's FILES section.
std::string piecesSection(const std::function<std::string(const d88test::PieceSpec&)>& verdict)
{
    std::string out = "  pieces d88cut writes from this disk:\n";
    for (const auto& piece : d88test::pieceSpecs()) {
        char head[32];
        std::snprintf(head, sizeof head, "    %-6s %5d bytes from ", piece.name, pieceBytes(piece));
        out += head;
        for (std::size_t i = 0; i < piece.runs.size(); ++i) {
            const auto& run = piece.runs[i];
            out += (i == 0 ? "" : ", ") + std::string("track ") + std::to_string(run.track) + ", ";
            out += run.sectors == 1 ? "sector " + std::to_string(run.firstSector)
                                    : "sectors " + std::to_string(run.firstSector) + "-" +
                                          std::to_string(run.firstSector + run.sectors - 1);
        }
        out += ": " + verdict(piece) + "\n";
    }
    return out;
}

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

Disk oneSectorDisk(std::uint8_t mediaType, std::string name)
{
    Disk disk;
    disk.mediaType = mediaType;
    disk.name = std::move(name);
    disk.tracks[0] = {makeSector(0, 0, 1, 1, pattern(256, 1))};
    return disk;
}

struct ListingCase {
    const char* label;
    std::vector<Disk> disks;
    std::size_t cutFromTheEnd;  // bytes of the image left out, as of a dump that stopped early
    std::string expected;       // the listing after the image's name
};

// Every way a sector can differ from an ordinary one, and alike odd
// sectors that still fold together.
Disk oddSectorsDisk()
{
    Disk disk;
    auto& mixed = disk.tracks[0];
    for (int r = 1; r <= 10; ++r) {
        mixed.push_back(makeSector(0, 0, r, 1, pattern(256, static_cast<std::uint32_t>(r))));
    }
    mixed[4].status = 0xB0;
    mixed[5].deleted = 0x10;
    mixed[5].status = 0x10;
    mixed[6].density = 0x01;
    mixed[7].data.resize(128);
    mixed[8].status = 0x77;
    mixed[8].density = 0x40;
    auto& fm = disk.tracks[1];
    for (int r = 1; r <= 4; ++r) {
        fm.push_back(makeSector(0, 1, r, 0, pattern(128, static_cast<std::uint32_t>(r))));
        fm.back().density = 0x40;
    }
    fm[3].status = 0xA0;
    return disk;
}

// Duplicate IDs, a foreign size code, a short data field, a sector count
// of 0, and a track whose headers claim more sectors than the file holds.
Disk oddTracksDisk()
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
    return disk;
}

ListingCase standardDiskCase()
{
    Disk disk = d88test::standardDisk(1);
    disk.name = "NORMAL";
    std::string expected = ": 1 disk\n"
                           "disk 0: offset 0, size 348848, name \"NORMAL\", media 0x00 2D, 80 tracks, "
                           "identification text: no\n";
    for (int track = 0; track < 80; ++track) {
        char line[64];
        std::snprintf(line, sizeof line, "  track %3d: 16 sectors: C %d H %d R 1-16 N 1\n", track, track >> 1,
                      track & 1);
        expected += line;
    }
    return {"StandardDiskInOneLineATrack", {disk}, 0, expected + kNoErrors};
}

// Five disks: a name with bytes that are escaped, a disk A without its
// piece tracks, and each media type.
ListingCase everyDiskCase()
{
    Disk diskA = d88test::diskA(2);
    diskA.tracks.erase(diskA.tracks.upper_bound(0), diskA.tracks.end());
    diskA.mediaType = 0x10;
    Disk empty;
    empty.mediaType = 0x20;
    Disk protectedDisk;
    protectedDisk.mediaType = 0x40;
    protectedDisk.writeProtect = 0x10;
    Disk unknown;
    unknown.mediaType = 0x50;
    const std::string expected =
        ": 5 disks\n"
        "disk 0: offset 0, size 960, name \"A\\x22B\\x5C\\x01\\xC0Z\", media 0x30 1D, 1 track, "
        "identification text: no\n"
        "  track   0: 1 sector: C 0 H 0 R 1 N 1\n"
        "disk 1: offset 960, size 5040, name \"\", media 0x10 2DD, 1 track, identification text: yes\n"
        "  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n" +
        piecesSection([](const d88test::PieceSpec& piece) {
            const auto& run = piece.runs.front();
            return "incomplete, 0 of " + std::to_string(pieceBytes(piece)) +
                   " bytes: " + sectorName(run.track, run.firstSector) + " missing";
        }) +
        "disk 2: offset 6000, size 688, name \"\", media 0x20 2HD, 0 tracks, identification text: no\n"
        "disk 3: offset 6688, size 688, name \"\", media 0x40 1DD, write-protected, 0 tracks, identification "
        "text: no\n"
        "disk 4: offset 7376, size 688, name \"\", media 0x50 unknown, 0 tracks, identification text: no\n" +
        kNoErrors;
    return {"EveryDiskWithItsPlaceNameMediaAndRecognition",
            {oneSectorDisk(0x30, "A\"B\\\x01\xC0Z"), diskA, empty, protectedDisk, unknown},
            0,
            expected};
}

// 65 disks of one sector each: d88ls lists 64, as d88cut reads them, and
// says where the file goes on.
ListingCase sixtyFiveDisksCase()
{
    std::string expected = ": 64 disks\n";
    for (int disk = 0; disk < 64; ++disk) {
        expected += "disk " + std::to_string(disk) + ": offset " + std::to_string(960 * disk) +
                    ", size 960, name \"\", media 0x00 2D, 1 track, identification text: no\n"
                    "  track   0: 1 sector: C 0 H 0 R 1 N 1\n";
    }
    expected += "the file goes on past disk 63, at offset 61440; d88cut reads no further\n" + kNoErrors;
    return {"FileGoingOnPastDisk63", std::vector<Disk>(65, oneSectorDisk(0, "")), 0, expected};
}

// Track 0's headers say 4096 sectors (16 stored big-endian): its listing
// stops where track 1 starts, and says what the count probably means.
Disk bigEndianCountsDisk()
{
    Disk disk;
    disk.tracks[0] = d88test::standardTrack(0, 1);
    for (auto& sector : disk.tracks[0]) {
        sector.sectorCount = 0x1000;
    }
    disk.tracks[1] = d88test::standardTrack(1, 1);
    return disk;
}

// Track 0 of 20 sectors, then track 1 of 16.
Disk twentySectorDisk()
{
    Disk disk;
    for (int r = 1; r <= 20; ++r) {
        disk.tracks[0].push_back(makeSector(0, 0, r, 1, pattern(256, static_cast<std::uint32_t>(r))));
    }
    disk.tracks[1] = d88test::standardTrack(1, 1);
    return disk;
}

// ID fields of one, two and three digits, a group of two, and a size code
// that names no length.
Disk wideIdsDisk()
{
    Disk disk;
    disk.tracks[0] = {makeSector(100, 10, 200, 1, pattern(256, 1)),
                      makeSector(100, 10, 201, 1, pattern(256, 2)),
                      makeSector(9, 99, 255, 1, pattern(256, 3)), makeSector(0, 255, 0, 1, pattern(256, 4)),
                      makeSector(1, 2, 3, 110, pattern(256, 5))};
    return disk;
}

std::vector<ListingCase> listingCases()
{
    Disk lostTrack;
    for (const int track : {0, 1, 3}) {
        lostTrack.tracks[track] = d88test::standardTrack(track, 2);
    }
    Disk shortTable;
    shortTable.trackTableEntries = 160;
    shortTable.tracks[0] = {makeSector(0, 0, 1, 1, pattern(256, 1)), makeSector(0, 0, 2, 1, pattern(256, 2))};
    shortTable.tracks[1] = {makeSector(0, 1, 1, 1, pattern(256, 3))};
    Disk badEntries = oneSectorDisk(0, "X");
    badEntries.trackEntryOverrides = {{5, 0x100}, {6, 0x7FFFFFFF}, {163, 0x2AF}};
    Disk highDensity = oneSectorDisk(0x20, "HD");
    highDensity.tracks[0][0].density = 0x01;
    highDensity.tracks[0][0].status = 0xB0;
    return {
        standardDiskCase(),
        everyDiskCase(),
        {"TrackTableOf160EntriesIsNotReadAsTracks",
         {shortTable},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 1488, name \"\", media 0x00 2D, 2 tracks (track table "
         "of 160 entries), identification text: no\n"
         "  track   0: 2 sectors: C 0 H 0 R 1-2 N 1\n"
         "  track   1: 1 sector: C 0 H 1 R 1 N 1\n" +
             kNoErrors},
        {"EntriesThatCannotBeTracksAreMarkedNotWalked",
         {badEntries},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 960, name \"X\", media 0x00 2D, 1 track, "
         "identification text: no\n"
         "  track   0: 1 sector: C 0 H 0 R 1 N 1\n"
         "  track   5: not a track: entry 0x100 points inside the disk header\n"
         "  track   6: not a track: entry 0x7FFFFFFF points past the end of the disk\n"
         "  track 163: not a track: entry 0x2AF points inside the disk header\n" +
             kNoErrors},
        // The file ends inside the fourth sector of track 2; the disk size
        // field still claims the whole disk.
        {"OddTracksShowTheirOddity",
         {oddTracksDisk()},
         100,
         ": 1 disk\n"
         "disk 0: offset 0, size 3780, name \"\", media 0x00 2D, 3 tracks, identification text: no\n"
         "  track   0: 6 sectors: C 0 H 0 R 1-2 N 1, C 0 H 0 R 2 N 1, C 0 H 0 R 3 N 2, C 0 H 0 R 5 N 1 [data "
         "100 bytes], C 0 H 0 R 6 N 1\n"
         "  track   1: sector count 0: C 0 H 1 R 1 N 1\n"
         "  track   2: 4 of 16 sectors: C 1 H 0 R 1-4 N 1\n"
         "  the file ends at byte 3680, inside track 2 of disk 0: it is cut short\n" +
             kNoErrors},
        // The file ends where track 2 would start, and in the header of a
        // second disk.
        {"FileThatEndsAfterATrackSaysWhere",
         {lostTrack},
         16 * 272,
         ": 1 disk\n"
         "disk 0: offset 0, size 13744, name \"\", media 0x00 2D, 3 tracks, identification text: no\n"
         "  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n"
         "  track   1: 16 sectors: C 0 H 1 R 1-16 N 1\n"
         "  track   2: missing\n"
         "  track   3: no sector header can be read\n"
         "  the file ends at byte 9392, after track 1 of disk 0: it is cut short\n" +
             kNoErrors},
        {"FileThatEndsInADiskHeaderSaysWhere",
         {oneSectorDisk(0, "A"), oneSectorDisk(0, "B")},
         960 - 300,
         ": 1 disk\n"
         "disk 0: offset 0, size 960, name \"A\", media 0x00 2D, 1 track, identification text: no\n"
         "  track   0: 1 sector: C 0 H 0 R 1 N 1\n"
         "the file ends at byte 1260, inside the header of disk 1: it is cut short\n" +
             kNoErrors},
        {"SectorOdditiesAreShownInBrackets",
         {oddSectorsDisk()},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 3856, name \"\", media 0x00 2D, 2 tracks, identification text: no\n"
         "  track   0: 10 sectors: C 0 H 0 R 1-4 N 1, C 0 H 0 R 5 N 1 [status 0xB0 data CRC error], C 0 H 0 "
         "R "
         "6 N 1 [deleted, status 0x10 deleted-data mark], C 0 H 0 R 7 N 1 [high density], C 0 H 0 R 8 N 1 "
         "[data 128 bytes], C 0 H 0 R 9 N 1 [FM, status 0x77 unknown], C 0 H 0 R 10 N 1\n"
         "  track   1: 4 sectors: C 0 H 1 R 1-3 N 0 [FM], C 0 H 1 R 4 N 0 [FM, status 0xA0 ID CRC error]\n"
         "3 sectors dumped with an error status\n"},
        {"IdFieldsOfOneTwoAndThreeDigitsArePrintedWhole",
         {wideIdsDisk()},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 2048, name \"\", media 0x00 2D, 1 track, identification text: no\n"
         "  track   0: 5 sectors: C 100 H 10 R 200-201 N 1, C 9 H 99 R 255 N 1, C 0 H 255 R 0 N 1, C 1 H 2 R "
         "3 N 110 [data 256 bytes]\n" +
             kNoErrors},
        {"HighDensityIsOrdinaryOnA2HDDisk",
         {highDensity},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 960, name \"HD\", media 0x20 2HD, 1 track, identification text: no\n"
         "  track   0: 1 sector: C 0 H 0 R 1 N 1 [status 0xB0 data CRC error]\n"
         "1 sector dumped with an error status\n"},
        {"EmptyFileIsSaidToBeEmpty", {}, 0, ": empty file\n"},
        sixtyFiveDisksCase(),
        {"BigEndianSectorCountsStopAtTheNextTrack",
         {bigEndianCountsDisk()},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 9392, name \"\", media 0x00 2D, 2 tracks, identification text: no\n"
         "  track   0: 16 of 4096 sectors: C 0 H 0 R 1-16 N 1; sector count 4096: probably 16 stored "
         "big-endian\n"
         "  track   1: 16 sectors: C 0 H 1 R 1-16 N 1\n" +
             kNoErrors},
        // The first disk's track 0 is longer, so its next track starts
        // later: the second disk's listing stops at its own track 1.
        {"EachDiskStopsAtItsOwnNextTrack",
         {twentySectorDisk(), bigEndianCountsDisk()},
         0,
         ": 2 disks\n"
         "disk 0: offset 0, size 10480, name \"\", media 0x00 2D, 2 tracks, identification text: no\n"
         "  track   0: 20 sectors: C 0 H 0 R 1-20 N 1\n"
         "  track   1: 16 sectors: C 0 H 1 R 1-16 N 1\n"
         "disk 1: offset 10480, size 9392, name \"\", media 0x00 2D, 2 tracks, identification text: no\n"
         "  track   0: 16 of 4096 sectors: C 0 H 0 R 1-16 N 1; sector count 4096: probably 16 stored "
         "big-endian\n"
         "  track   1: 16 sectors: C 0 H 1 R 1-16 N 1\n" +
             kNoErrors},
        {"TrackLostInsideTheDiskIsMissing",
         {lostTrack},
         0,
         ": 1 disk\n"
         "disk 0: offset 0, size 13744, name \"\", media 0x00 2D, 3 tracks, identification text: no\n"
         "  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n"
         "  track   1: 16 sectors: C 0 H 1 R 1-16 N 1\n"
         "  track   2: missing\n"
         "  track   3: 16 sectors: C 1 H 1 R 1-16 N 1\n" +
             kNoErrors},
    };
}

class Listing : public D88Ls, public ::testing::WithParamInterface<ListingCase> {};

// The whole listing of one image, byte for byte, and nothing on stderr.
TEST_P(Listing, IsExact)
{
    std::vector<Bytes> parts;
    for (const auto& disk : GetParam().disks) {
        parts.push_back(d88test::buildDisk(disk));
    }
    const Bytes whole = d88test::concat(parts);
    const auto result = list(GetParam().disks, whole.size() - GetParam().cutFromTheEnd);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(image().string() + GetParam().expected), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
}

INSTANTIATE_TEST_SUITE_P(Cases, Listing, ::testing::ValuesIn(listingCases()), d88test::CaseLabel());

// A raw 2D image is listed as the one disk it holds, its format named.
TEST_F(D88Ls, Raw2dImageIsListedAsItsDisk)
{
    const fs::path raw = dir / "disk.2d";
    d88test::writeFile(raw, d88test::buildRaw2d(d88test::diskA(6)));
    const auto result = run({kProgram.string(), raw.string()});
    std::string expected = raw.string() + ": 1 disk, raw 2D image\n" +
                           "disk 0: offset 0, size 348848, name \"\", media 0x00 2D, 80 tracks, "
                           "identification text: yes\n";
    for (int track = 0; track < 80; ++track) {
        expected += "  track " + std::string(track < 10 ? "  " : " ") + std::to_string(track) +
                    ": 16 sectors: " + sectorName(track, 1) + "-16 N 1\n";
    }
    expected += piecesSection([](const d88test::PieceSpec&) { return std::string("complete"); }) + kNoErrors;
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(expected), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
}

// A file that is no D88 image is still listed, after a line that says why
// it does not look like one; one of a raw 2D image's size gets a hint.
TEST_F(D88Ls, FileThatIsNoD88ImageIsSaidToBeOdd)
{
    const fs::path zeros = dir / "disk.img";
    d88test::writeFile(zeros, Bytes(327680, 0));
    const auto result = run({kProgram.string(), zeros.string()});
    const std::string first =
        zeros.string() +
        ": does not look like a D88 image: the disk size field is 0 or past the end of the "
        "file; the first track entry is neither 0x2A0 nor 0x2B0; no track entry points inside "
        "the disk; its size is that of a raw 2D image: name it " +
        (dir / "disk.2d").string() + " to read it so\n" + zeros.string() + ": 64 disks\n";
    const std::string shown = d88test::console(first);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.compare(0, shown.size(), shown), 0) << result.out.substr(0, shown.size());

    const fs::path cutShort = dir / "short.2d";
    d88test::writeFile(cutShort, Bytes(300000, 0));
    const auto refused = run({kProgram.string(), cutShort.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_TRUE(sameBytes(
        d88test::console("d88ls: " + cutShort.string() +
                         ": not a 2D image (327680 bytes expected, 300000 found) nor a D88 image\n"),
        refused.err));
}

// In a file that does not look like a D88 image (a text file here), the
// track entries that point past its end are summed up, not listed one by
// one, and its disk size field is not taken to say it is cut short.
TEST_F(D88Ls, EntriesOutsideAnOddFileAreSummedUp)
{
    const fs::path text = dir / "notes.txt";
    d88test::writeFile(text, Bytes(2000, 'A'));
    const auto result = run({kProgram.string(), text.string()});
    EXPECT_EQ(result.status, 0);
    const std::string expected = d88test::console(
        text.string() +
        ": does not look like a D88 image: the disk size field is 0 or past the end of the file; the first "
        "track entry is neither 0x2A0 nor 0x2B0; the media byte is none of 00, 10, 20, 30, 40; no track "
        "entry "
        "points inside the disk\n" +
        text.string() +
        ": 1 disk\n"
        "disk 0: offset 0, size 1094795585, name \"AAAAAAAAAAAAAAAA\", media 0x41 unknown, 0 tracks, "
        "identification text: no\n"
        "  164 more track entries point outside the file: not listed\n"
        "no sector dumped with an error status\n");
    EXPECT_TRUE(sameBytes(expected, result.out));

    // A picture whose bytes at the size field lead inside the file, past
    // the last whole header: not a D88 image cut short either.
    Bytes png(3000, 0x5A);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::copy(signature.begin(), signature.end(), png.begin());
    png[0x1C] = 0x28;  // 2600: 400 bytes of the file left after it
    png[0x1D] = 0x0A;
    png[0x1E] = 0;
    png[0x1F] = 0;
    const fs::path picture = dir / "label.png";
    d88test::writeFile(picture, png);
    const auto listed = run({kProgram.string(), picture.string()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("does not look like a D88 image"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("cut short"), std::string::npos) << listed.out;
}

// Zero bytes after the last disk (an image padded to a round size, with a
// header's worth of zeros or less) are one line, not disks of size 0; one
// other byte among them and they are read as before, as disks.
TEST_F(D88Ls, ZeroPaddingAfterTheLastDiskIsOneLine)
{
    Bytes chain =
        d88test::concat({d88test::buildDisk(d88test::diskA(3)), d88test::buildDisk(d88test::diskA(4))});
    const fs::path plain = dir / "plain.d88";
    d88test::writeFile(plain, chain);
    const std::string listing = run({kProgram.string(), plain.string()}).out;
    const std::string lastLine = d88test::console("no sector dumped with an error status\n");
    ASSERT_EQ(listing.rfind(lastLine), listing.size() - lastLine.size());
    const std::string body =
        listing.substr(0, listing.size() - lastLine.size()).substr(plain.string().size());
    ASSERT_EQ(body.rfind(d88test::console(": 2 disks\n"), 0), 0U) << body;
    for (const std::size_t zeros : {std::size_t{2064}, std::size_t{688}, std::size_t{100}, std::size_t{1}}) {
        SCOPED_TRACE(zeros);
        const fs::path padded = dir / "padded.d88";
        Bytes bytes = chain;
        bytes.resize(chain.size() + zeros);
        d88test::writeFile(padded, bytes);
        const auto result = run({kProgram.string(), padded.string()});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(sameBytes(padded.string() + body +
                                  d88test::console("the file goes on with " + std::to_string(zeros) +
                                                   " zero bytes after disk 1\n") +
                                  lastLine,
                              result.out));
    }
    // A byte other than zero after them, and a file of zeros alone.
    Bytes notPadding = chain;
    notPadding.resize(chain.size() + 2064);
    notPadding.back() = 1;
    for (const Bytes& bytes : {notPadding, Bytes(2064, 0)}) {
        d88test::writeFile(dir / "other.d88", bytes);
        const auto other = run({kProgram.string(), (dir / "other.d88").string()});
        EXPECT_NE(other.out.find(d88test::console(": 64 disks\n")), std::string::npos)
            << other.out.substr(0, 300);
        EXPECT_EQ(other.out.find("zero bytes after"), std::string::npos);
    }
}

// What --help names as the reference, by system.
#ifdef _WIN32
#define D88LS_REFERENCE "d88ls-manual.txt"
#else
#define D88LS_REFERENCE "man d88ls"
#endif

TEST_F(D88Ls, HelpAndVersionAnswerOnStandardOutput)
{
    const std::string help =
        "Usage: d88ls d88file...\n"
        "Shows what floppy disk images (D88, raw 2D, HFE, HxC MFM, SCP, KryoFlux stream\n"
        "files by their folder or one of them) hold: each disk with its name and\n"
        "media, each track's sectors in storage order, and for disk A whether d88cut\n"
        "can read each of its twelve pieces in full. Nothing is written.\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "Exit status:\n"
        "  0  Every image was listed.\n"
        "  1  Anything else: an image that cannot be opened or read, a listing not\n"
        "     written in full, or a wrong command line.\n"
        "The listing line by line, the messages and exit statuses: " D88LS_REFERENCE ".\n";
    for (const auto& [option, expected] : {std::pair<std::string, std::string>{"--help", help},
                                           {"--version", std::string("d88ls ") + D88CUT_VERSION + "\n"}}) {
        const auto result = run({"d88ls", option});
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_TRUE(sameBytes(d88test::console(expected), result.out)) << option;
        EXPECT_TRUE(result.err.empty()) << option;
    }
}

#ifdef __linux__
// A disk's name, Shift-JIS bytes, is decoded for a person at a UTF-8
// terminal, each byte that does not decode kept as \xHH; through a pipe
// every byte outside printable ASCII is \xHH, as always.
TEST_F(D88Ls, DiskNamesAreDecodedOnlyOnAUtf8Terminal)
{
    if (!d88test::canOpenTerminal()) {
        GTEST_SKIP() << "this machine gives no pseudo-terminal to test with";
    }
    // "ディス" "A" "上", a half-width katakana, a lead byte whose next byte
    // is no trail byte (a control byte), three bytes that code page 932
    // gives no character, a quote: the field's 16 bytes.
    const std::string name = "\x83\x66\x83\x42\x83\x58"
                             "A\x8F\xE3\xB1\x81\x7F\x80\xA0\xFD\"";
    list({oneSectorDisk(0x00, name)});
    struct View {
        const char* lang;
        d88test::OutputTo to;
        std::string shown;
    };
    const View views[] = {
        {"C.UTF-8", d88test::OutputTo::terminal,
         "name \"\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9"
         "A\xE4\xB8\x8A\xEF\xBD\xB1\\x81\\x7F\\x80\\xA0\\xFD\\x22\""},
        {"C", d88test::OutputTo::terminal,
         "name \"\\x83f\\x83B\\x83XA\\x8F\\xE3\\xB1\\x81\\x7F\\x80\\xA0\\xFD\\x22\""},
        {"C.UTF-8", d88test::OutputTo::capture,
         "name \"\\x83f\\x83B\\x83XA\\x8F\\xE3\\xB1\\x81\\x7F\\x80\\xA0\\xFD\\x22\""},
    };
    for (const View& view : views) {
        d88test::RunOptions options;
        options.outputTo = view.to;
        options.environment = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", view.lang}};
        const auto result =
            d88test::runProgram(kProgram, {"d88ls", image().string()}, dir.path(), dir.path(), options);
        EXPECT_EQ(result.status, 0) << view.lang;
        EXPECT_NE(result.out.find(view.shown), std::string::npos) << view.lang << ":\n" << result.out;
    }
}
#endif

TEST_F(D88Ls, CommandLineErrorsAreThoseOfD88cut)
{
    auto result = run({"my-d88ls"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(std::string("Usage: my-d88ls d88file...\n")), result.err));
    EXPECT_TRUE(result.out.empty());

    // Unlike d88cut, which prints its fixed line, d88ls says why it could
    // not open an image, even the only one.
    result = run({"d88ls", (dir / "missing.d88").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console("d88ls: " + (dir / "missing.d88").string() +
                                           ": cannot open: " + std::strerror(ENOENT) + "\n"),
                          result.err));
    EXPECT_TRUE(result.out.empty());
}

struct PiecesCase {
    const char* label;
    std::function<void(Disk&)> change;
    std::map<std::string, std::string> verdicts;  // the others are complete
    int errorSectors;
};

class PiecesSection : public D88Ls, public ::testing::WithParamInterface<PiecesCase> {};

// The section after the tracks of a disk A says for each piece whether the
// reads d88cut makes find it whole, and which sector is missing, short or
// suspect.
TEST_P(PiecesSection, SaysWhatD88cutWillFind)
{
    Disk disk = d88test::diskA(70);
    GetParam().change(disk);
    const auto result = list({disk});
    const auto& verdicts = GetParam().verdicts;
    const std::string expected =
        piecesSection([&verdicts](const d88test::PieceSpec& piece) {
            const auto found = verdicts.find(piece.name);
            return found == verdicts.end() ? std::string("complete") : found->second;
        }) +
        (GetParam().errorSectors == 0
             ? kNoErrors
             : std::to_string(GetParam().errorSectors) + " sector" +
                   (GetParam().errorSectors == 1 ? "" : "s") + " dumped with an error status\n");
    const std::string out = result.out;
    const auto at = out.find(d88test::console("  pieces"));
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(expected), out.substr(at)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiecesSection,
    ::testing::Values(
        PiecesCase{"Complete", [](Disk&) {}, {}, 0},
        PiecesCase{"SectorMissing",
                   [](Disk& d) { d88test::eraseSector(d, 75, 6); },
                   {{"MA002", "incomplete, 1280 of 2816 bytes: C 37 H 1 R 6 missing"}},
                   0},
        PiecesCase{"SectorShort",
                   [](Disk& d) { sectorOf(d, 46, 3).data.resize(128); },
                   {{"MB000", "incomplete, 512 of 2304 bytes: C 23 H 0 R 3 short"}},
                   0},
        PiecesCase{"TrackAbsent",
                   [](Disk& d) { d.tracks.erase(76); },
                   {{"MA001", "incomplete, 2048 of 2304 bytes: C 38 H 0 R 16 missing"},
                    {"MA003", "incomplete, 0 of 2304 bytes: C 38 H 0 R 1 missing"},
                    {"MA004", "incomplete, 0 of 1792 bytes: C 38 H 0 R 10 missing"}},
                   0},
        PiecesCase{"Suspect",
                   [](Disk& d) {
                       sectorOf(d, 9, 5).status = 0xB0;
                       sectorOf(d, 9, 7).status = 0xF0;
                       sectorOf(d, 0, 1).status = 0xB0;  // in no piece
                   },
                   {{"OPMDRV", "suspect: C 4 H 1 R 5 status 0xB0 data CRC error, C 4 H 1 R 7 status 0xF0 no "
                               "data mark"}},
                   3},
        PiecesCase{"SuspectAndIncomplete",
                   [](Disk& d) {
                       sectorOf(d, 77, 2).status = 0xB0;
                       sectorOf(d, 77, 5).data.resize(0);
                   },
                   {{"MB004", "incomplete, 1024 of 2560 bytes: C 38 H 1 R 5 short; suspect: C 38 H 1 R 2 "
                              "status 0xB0 data CRC error"}},
                   1},
        PiecesCase{"DeletedDataIsComplete",
                   [](Disk& d) {
                       sectorOf(d, 8, 2).deleted = 0x10;
                       sectorOf(d, 8, 2).status = 0x10;
                   },
                   {},
                   0}),
    d88test::CaseLabel());

// Several images are listed in turn; one that cannot be opened is named
// with the system's reason on stderr, the others are listed, status 1.
TEST_F(D88Ls, ListsSeveralImagesAndReportsThoseThatCannotBeOpened)
{
    const fs::path first = dir / "first.d88";
    const fs::path second = dir / "second.d88";
    d88test::writeFile(first, d88test::buildDisk(oneSectorDisk(0, "ONE")));
    d88test::writeFile(second, {});
    const fs::path missing = dir / "missing.d88";
    // The first image fails, so the listing starts without a blank line.
    const auto result =
        run({kProgram.string(), missing.string(), first.string(), dir.path().string(), second.string()});
    const std::string expectedOut =
        first.string() + ": 1 disk\n" +
        "disk 0: offset 0, size 960, name \"ONE\", media 0x00 2D, 1 track, identification text: no\n"
        "  track   0: 1 sector: C 0 H 0 R 1 N 1\n" +
        kNoErrors + "\n" + second.string() + ": empty file\n";
    // A folder that holds no set of stream files, on every system.
    const std::string directoryReason = std::strerror(EISDIR);
    const std::string expectedErr = "d88ls: " + missing.string() + ": cannot open: " + std::strerror(ENOENT) +
                                    "\n" + "d88ls: " + dir.path().string() +
                                    ": cannot open: " + directoryReason + "\n";
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(expectedOut), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(expectedErr), result.err));
}

// Each image's listing is its own: nothing read of one (its sector
// headers, disk A's pieces) shows in the next, laid out alike.
TEST_F(D88Ls, SeveralImagesAreEachListedAsAlone)
{
    // A track long enough that the reader keeps the headers of its walk.
    d88test::Disk a;
    for (int r = 1; r <= 60; ++r) {
        a.tracks[0].push_back(
            d88test::makeSector(0, 0, r, 0, d88test::pattern(128, static_cast<std::uint32_t>(r))));
    }
    d88test::Disk b = a;
    for (auto& sector : b.tracks[0]) {
        sector.c = 7;
    }
    b.name = "OTHER";
    const fs::path first = dir / "a.d88";
    const fs::path second = dir / "b.d88";
    d88test::writeFile(first, d88test::buildDisk(a));
    d88test::writeFile(second, d88test::buildDisk(b));
    const auto both = run({kProgram.string(), first.string(), second.string()});
    const auto alone = run({kProgram.string(), second.string()});
    const auto firstAlone = run({kProgram.string(), first.string()});
    EXPECT_EQ(both.status, 0);
    EXPECT_TRUE(sameBytes(firstAlone.out + d88test::console("\n") + alone.out, both.out));
}

#ifndef _WIN32
// What a terminal would obey in an image's name, rather than show, is
// shown as \\xHH on both streams, and a backslash as \\\\, so that each
// printed name reads back to its bytes; other characters stay as they are.
TEST_F(D88Ls, NamesArePrintedSoThatATerminalShowsThem)
{
    const std::pair<std::string, std::string> names[] = {
        {"a\x1B[2Jb", "a\\x1B[2Jb"},                                               // C0 controls
        {"del\x7F", "del\\x7F"},                                                   //
        {"c1\xC2\x9Bx", "c1\\xC2\\x9Bx"},                                          // U+009B, CSI
        {"lone\x9Bx", "lone\\x9Bx"},                                               // 0x9B alone
        {"over\xC0\x9B", "over\xC0\\x9B"},                                         // no sequence: 0x9B alone
        {"rlo\xE2\x80\xAEgpj.exe", "rlo\\xE2\\x80\\xAEgpj.exe"},                   // U+202E
        {"\xE2\x81\xA6lri", "\\xE2\\x81\\xA6lri"},                                 // U+2066
        {"\xE2\x81\xA9pdi", "\\xE2\\x81\\xA9pdi"},                                 // U+2069
        {"alm\xD8\x9C", "alm\\xD8\\x9C"},                                          // U+061C
        {"marks\xE2\x80\x8E\xE2\x80\x8F", "marks\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},  // U+200E, U+200F
        {"back\\x0Aslash", "back\\\\x0Aslash"},                                    // not a newline
        {"caf\xC3\xA9\xC2\xA0\xE2\x80\xAF\xE2\x81\xA5",
         "caf\xC3\xA9\xC2\xA0\xE2\x80\xAF\xE2\x81\xA5"},                           // kept
        {"latin1\xE9", "latin1\xE9"},                                              // kept
        {"edges\x80\x9F\xC2\x80\xC2\x9F", "edges\\x80\\x9F\\xC2\\x80\\xC2\\x9F"},  // C1's ends
        {"near\xE2\x80\x8A\xE2\x80\x90\xD8\x9B\xE2\x81\xA5\xEF\xBB\xBE",
         "near\xE2\x80\x8A\xE2\x80\x90\xD8\x9B\xE2\x81\xA5\xEF\xBB\xBE"},  // kept
        {"a\xE2\x80\x8B"
         "b",
         "a\\xE2\\x80\\x8B"
         "b"},                                                                         // U+200B, zero width
        {"zw\xE2\x80\x8D", "zw\\xE2\\x80\\x8D"},                                       // U+200D
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\xE2\\x80\\xA8sep\\xE2\\x80\\xA9"},  // U+2028, U+2029
        {"wj\xE2\x81\xA0\xE2\x81\xA4", "wj\\xE2\\x81\\xA0\\xE2\\x81\\xA4"},            // U+2060, U+2064
        {"\xEF\xBB\xBF"
         "bom",
         "\\xEF\\xBB\\xBF"
         "bom"},                                  // U+FEFF
        {"sur\xED\xA0\x80", "sur\xED\xA0\\x80"},  // a surrogate is no sequence
    };
    for (const auto& [name, shown] : names) {
        SCOPED_TRACE(shown);
        d88test::writeFile(dir / (name + ".d88"), {});
        const auto result = run({kProgram.string(), (dir / (name + ".d88")).string(), (dir / name).string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(sameBytes(dir.path().string() + "/" + shown + ".d88: empty file\n", result.out));
        EXPECT_TRUE(sameBytes("d88ls: " + dir.path().string() + "/" + shown +
                                  ": cannot open: " + std::strerror(ENOENT) + "\n",
                              result.err));
    }
}
#endif

#ifdef __linux__
// A run of d88ls on an image that fails, then on one that lists: the
// second is still listed, and what failed is reported.
struct ListFailure {
    std::string bad;   // the image that fails
    std::string good;  // its listing follows
    d88test::RunOptions options;
};

struct ListFailureCase {
    const char* label;
    std::function<void(const fs::path& dir, ListFailure& run)> prepare;
    int status;
    int signal;
    std::function<std::string(const ListFailure& run)> err;
    bool badIsListedInPart;  // the bad image's listing starts, then ends early
};

const std::string kEio = std::strerror(EIO);

std::string goodListing(const std::string& path)
{
    return path + ": 1 disk\n" +
           "disk 0: offset 0, size 960, name \"ONE\", media 0x00 2D, 1 track, identification text: no\n"
           "  track   0: 1 sector: C 0 H 0 R 1 N 1\n" +
           kNoErrors;
}

void injectReadError(ListFailure& run, const Disk& disk, std::size_t offset)
{
    d88test::writeFile(run.bad, d88test::buildDisk(disk));
    run.options.environment =
        d88test::withFaults({{"D88TEST_EIO_FILE", run.bad}, {"D88TEST_EIO_AT", std::to_string(offset)}});
}

// A byte of the first sector of track 77, which the pieces section reads.
std::size_t track77Offset(const Disk& disk)
{
    return d88test::trackStart(d88test::buildDisk(disk), 77) + 16 + 20;
}

void sendTo(ListFailure& run, d88test::OutputTo where)
{
    d88test::writeFile(run.bad, d88test::buildDisk(oneSectorDisk(0, "ONE")));
    run.options.outputTo = where;
    run.options.outputPath = "/dev/full";
}

std::vector<ListFailureCase> listFailureCases()
{
    const auto cannotRead = [](const std::string& reason) {
        return [reason](const ListFailure& run) {
            return "d88ls: " + run.bad + ": cannot read: " + reason + "\n";
        };
    };
    const auto writeError = [](int code) {
        return [code](const ListFailure&) {
            return "d88ls: write error: " + std::string(std::strerror(code)) + "\n";
        };
    };
    return {
        {"ImageIsAFifo",
         [](const fs::path&, ListFailure& run) { ASSERT_EQ(mkfifo(run.bad.c_str(), 0600), 0); }, 1, 0,
         cannotRead("not a regular file or disk device"), false},
        {"ReadErrorInTheIndex",
         [](const fs::path&, ListFailure& run) { injectReadError(run, oneSectorDisk(0, "BAD"), 0x1C); }, 1, 0,
         cannotRead(kEio), false},
        {"ReadErrorInAPiece",
         [](const fs::path&, ListFailure& run) {
             const Disk disk = d88test::diskA(5);
             injectReadError(run, disk, track77Offset(disk));
         },
         1, 0, cannotRead(kEio), true},
        {"StandardOutputIsFull",
         [](const fs::path&, ListFailure& run) { sendTo(run, d88test::OutputTo::path); }, 1, 0,
         writeError(ENOSPC), false},
        {"StandardOutputIsClosed",
         [](const fs::path&, ListFailure& run) { sendTo(run, d88test::OutputTo::closed); }, 1, 0,
         writeError(EBADF), false},
        {"BrokenPipeWithTheSignalIgnored",
         [](const fs::path&, ListFailure& run) {
             sendTo(run, d88test::OutputTo::brokenPipe);
             run.options.ignoreBrokenPipe = true;
         },
         1, 0, writeError(EPIPE), false},
        // As ls and cat are: the signal of a closed pipe ends a lister quietly.
        {"BrokenPipe", [](const fs::path&, ListFailure& run) { sendTo(run, d88test::OutputTo::brokenPipe); },
         -1, SIGPIPE, [](const ListFailure&) { return std::string(); }, false},
    };
}

class ListingFailure : public D88Ls, public ::testing::WithParamInterface<ListFailureCase> {};

TEST_P(ListingFailure, IsReportedAndTheNextImageIsListed)
{
    ListFailure failing{(dir / "bad.d88").string(), (dir / "good.d88").string(), {}};
    d88test::writeFile(failing.good, d88test::buildDisk(oneSectorDisk(0, "ONE")));
    GetParam().prepare(dir.path(), failing);
    const auto result = d88test::runProgram(kProgram, {kProgram.string(), failing.bad, failing.good},
                                            dir.path(), dir.path(), failing.options);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.signal, GetParam().signal);
    EXPECT_TRUE(sameBytes(GetParam().err(failing), result.err));
    if (failing.options.outputTo != d88test::OutputTo::capture) {
        return;
    }
    const std::string good = goodListing(failing.good);
    if (!GetParam().badIsListedInPart) {
        EXPECT_TRUE(sameBytes(good, result.out));
        return;
    }
    const std::string head = failing.bad + ": 1 disk\ndisk 0: ";
    EXPECT_EQ(result.out.compare(0, head.size(), head), 0) << result.out;
    ASSERT_GE(result.out.size(), good.size() + 1);
    EXPECT_EQ(result.out.substr(result.out.size() - good.size() - 1), "\n" + good);
    EXPECT_EQ(result.out.find(kNoErrors), result.out.size() - kNoErrors.size())
        << "the bad image was summed up";
    EXPECT_EQ(result.out.find("track  77"), std::string::npos) << "the failing track was listed as damaged";
}

INSTANTIATE_TEST_SUITE_P(Cases, ListingFailure, ::testing::ValuesIn(listFailureCases()),
                         d88test::CaseLabel());
#endif

}  // namespace
