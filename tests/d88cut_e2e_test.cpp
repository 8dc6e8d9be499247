// SPDX-License-Identifier: MIT
// Runs the built d88cut on images made in code, in a fresh directory, and
// compares stdout, stderr, the exit status and every file it leaves there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "run_program.h"
#include "temp_dir.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifdef __linux__
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Disk;
using d88test::eraseSector;
using d88test::sameBytes;
using d88test::sectorOf;

namespace {

using d88test::operator<<;

const fs::path kProgram = d88test::buildTreePath(D88CUT_PROGRAM, D88CUT_PROGRAM_FROM_TESTS);
const fs::path kFailureDir = d88test::buildTreePath(D88CUT_FAILURE_DIR, "e2e-failures");

// "Cannot open the file." in Shift-JIS.
const std::string kOpenFailure =
    "\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

class D88Cut : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(root / "in");
        fs::create_directory(runDir());
        fs::create_directory(root / "capture");
    }

    // Keeps the image of a failed test and says how to run it again by hand.
    void TearDown() override
    {
        if (!HasFailure() || !fs::exists(imagePath())) {
            return;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::create_directories(kFailureDir);
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".d88";
        std::replace(name.begin(), name.end(), '/', '_');
        const auto kept = kFailureDir / name;
        std::error_code error;
        fs::copy_file(imagePath(), kept, fs::copy_options::overwrite_existing, error);
        std::cout << "To reproduce: mkdir scratch && cd scratch && " << kProgram.string() << " '"
                  << kept.string() << "'\n";
    }

    fs::path runDir() const { return root / "run"; }
    fs::path imagePath() const { return root / "in" / "image.d88"; }

    void writeImage(const std::vector<Disk>& disks)
    {
        std::vector<Bytes> parts;
        for (const auto& disk : disks) {
            parts.push_back(d88test::buildDisk(disk));
        }
        d88test::writeFile(imagePath(), d88test::concat(parts));
    }

    d88test::RunResult run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {kProgram.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return d88test::runProgram(kProgram, argv, runDir(), root / "capture");
    }
    d88test::RunResult runOnImage() { return run({imagePath().string()}); }

    // Every entry the run directory holds, with the bytes of each file.
    std::map<std::string, Bytes> runDirFiles() const
    {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(runDir())) {
            files[entry.path().filename().string()] =
                entry.is_regular_file() ? d88test::readFile(entry.path()) : Bytes{};
        }
        return files;
    }

    // The twelve files are exactly those the fixture disk yields.
    void expectPiecesOf(const Disk& disk, const std::set<std::string>& skipped = {})
    {
        const auto files = runDirFiles();
        for (const auto& piece : d88test::pieceSpecs()) {
            if (skipped.count(piece.name) != 0) {
                continue;
            }
            const auto found = files.find(piece.name);
            ASSERT_NE(found, files.end()) << piece.name << " was not written";
            EXPECT_TRUE(sameBytes(d88test::expectedPiece(disk, piece), found->second)) << "in " << piece.name;
        }
    }

    std::set<std::string> runDirNames() const
    {
        std::set<std::string> names;
        for (const auto& [name, bytes] : runDirFiles()) {
            names.insert(name);
        }
        return names;
    }

    d88test::TempDir root;
};

std::set<std::string> twelveNames()
{
    std::set<std::string> names;
    for (const auto& piece : d88test::pieceSpecs()) {
        names.insert(piece.name);
    }
    return names;
}

std::string usageFor(const std::string& program)
{
    return "Usage: " + program + " [d88file]\n";
}

struct CommandLineCase {
    const char* label;
    std::vector<std::string> arguments;  // "{missing}" and "{dir}" stand for paths of the test
    bool usage;
};

class CommandLine : public D88Cut, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, FailsWithStatusOneAndTouchesNothing)
{
    writeImage({d88test::diskA(1)});
    std::vector<std::string> arguments;
    for (const auto& argument : GetParam().arguments) {
        arguments.push_back(argument == "{missing}" ? (root / "in" / "missing.d88").string()
                            : argument == "{dir}"   ? (root / "in").string()
                                                    : argument);
    }
    const auto result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(GetParam().usage ? usageFor(kProgram.string()) : kOpenFailure),
                          result.err));
    EXPECT_TRUE(runDirNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine,
                         ::testing::Values(CommandLineCase{"NoArgument", {}, true},
                                           CommandLineCase{"TwoArguments", {"a.d88", "b.d88"}, true},
                                           CommandLineCase{"HelpBesideAnImage", {"--help", "a.d88"}, true},
                                           CommandLineCase{"VersionTwice", {"--version", "--version"}, true},
                                           CommandLineCase{"MissingFile", {"{missing}"}, false},
                                           CommandLineCase{"Directory", {"{dir}"}, false}),
                         d88test::CaseLabel());

// What --help names as the reference, by system.
#ifdef _WIN32
#define D88CUT_REFERENCE "d88cut-manual.txt"
#else
#define D88CUT_REFERENCE "man d88cut"
#endif

// --help and --version alone answer on standard output, status 0, and
// write no file.
TEST_F(D88Cut, HelpAndVersionAnswerOnStandardOutput)
{
    const std::string help = usageFor("d88cut") +
                             "Finds disk A of the X1 turbo program in a floppy disk image (D88, raw 2D,\n"
                             "HFE, HxC MFM, an SCP flux capture, or KryoFlux stream files: their folder or\n"
                             "one of them) and writes its twelve pieces (OPMDRV, PSGDRV, MA000-MA004,\n"
                             "MB000-MB004) into the current directory, replacing files of those names.\n"
                             "The image is never written to.\n"
                             "  --help     show this text\n"
                             "  --version  show the version\n"
                             "Exit status:\n"
                             "  0  Every piece of every disk A was read in full and written, or the image\n"
                             "     holds no disk A and nothing was written; a sector named as suspect does\n"
                             "     not change it.\n"
                             "  1  Anything else: a piece not read in full or not written, an image that\n"
                             "     cannot be opened or read, or a wrong command line.\n"
                             "The messages and exit statuses: " D88CUT_REFERENCE ".\n";
    std::vector<std::pair<std::string, std::string>> answers = {
        {"--help", help}, {"--version", std::string("d88cut ") + D88CUT_VERSION + "\n"}};
#ifdef _WIN32
    answers.emplace_back("/?", help);  // as Windows programs answer it
#endif
    for (const auto& [option, expected] : answers) {
        const auto result = d88test::runProgram(kProgram, {"d88cut", option}, runDir(), root / "capture");
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_TRUE(sameBytes(d88test::console(expected), result.out)) << option;
        EXPECT_TRUE(result.err.empty()) << option;
        EXPECT_TRUE(runDirNames().empty()) << option;
    }
}

// An image that is named like an option is reached by a path.
TEST_F(D88Cut, ImageNamedLikeAnOptionIsReachedByAPath)
{
    const Disk disk = d88test::diskA(92);
    d88test::writeFile(runDir() / "--help", d88test::buildDisk(disk));
    const auto result = run({"./--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    expectPiecesOf(disk);
}

TEST_F(D88Cut, UsageNamesTheProgramAsInvoked)
{
    const auto result = d88test::runProgram(kProgram, {"renamed-tool"}, runDir(), root / "capture");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(usageFor("renamed-tool")), result.err));
}

#ifndef _WIN32
// Control and reordering characters of a name reach a terminal as text,
// never as the codes that would move its cursor, clear it or turn the
// text around; a backslash is doubled, so that the name reads back.
TEST_F(D88Cut, ControlBytesOfNamesArePrintedEscaped)
{
    const auto usage = d88test::runProgram(kProgram, {"tool\x1B[2J\n\xC2\x9B\\\xE2\x80\xAE\x9B"}, runDir(),
                                           root / "capture");
    EXPECT_TRUE(
        sameBytes("Usage: tool\\x1B[2J\\x0A\\xC2\\x9B\\\\\\xE2\\x80\\xAE\\x9B [d88file]\n", usage.err));

    Disk disk = d88test::diskA(80);
    eraseSector(disk, 77, 1);
    const fs::path image = root / "in" / "bad\x07name\x7F\xE2\x81\xA6\\x0A\xC3\xA9.d88";
    d88test::writeFile(image, d88test::buildDisk(disk));
    const auto result = run({image.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(
        "d88cut: MB004: only 0 of 2560 bytes could be read from disk 0 of " + (root / "in").string() +
            "/bad\\x07name\\x7F\\xE2\\x81\\xA6\\\\x0A\xC3\xA9.d88; the rest is written as zeros\n",
        result.err));
}
#endif

// Zero bytes after the last disk change nothing of the cut.
TEST_F(D88Cut, ZeroPaddingAfterTheLastDiskChangesNothing)
{
    const Disk disk = d88test::diskA(5);
    Bytes bytes = d88test::buildDisk(disk);
    bytes.resize(bytes.size() + 4096);
    d88test::writeFile(imagePath(), bytes);
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(result.err.empty());
    expectPiecesOf(disk);
}

TEST_F(D88Cut, EmptyFileGivesNoOutputAndStatusZero)
{
    d88test::writeFile(imagePath(), {});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_TRUE(runDirNames().empty());
}

void putText(Bytes& data, std::size_t at)
{
    const Bytes text = d88test::identificationText();
    std::copy(text.begin(), text.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

struct RecognitionCase {
    const char* label;
    std::function<void(Disk&)> change;  // applied to a standard disk, one with no text
    bool recognised;
};

class Recognition : public D88Cut, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, NeedsTheExactSectorIdAndTextPosition)
{
    Disk disk = d88test::standardDisk(4);
    GetParam().change(disk);
    writeImage({disk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        sameBytes(d88test::console(d88test::expectedStdout(GetParam().recognised ? 1 : 0)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_EQ(runDirNames(), GetParam().recognised ? twelveNames() : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recognition,
    ::testing::Values(
        RecognitionCase{"LastBytesOfSector16", [](Disk& d) { putText(sectorOf(d, 0, 16).data, 240); }, true},
        RecognitionCase{"LastBytesOfSector15", [](Disk& d) { putText(sectorOf(d, 0, 15).data, 240); }, false},
        RecognitionCase{"StartOfSector16", [](Disk& d) { putText(sectorOf(d, 0, 16).data, 0); }, false},
        RecognitionCase{"Sector16WithSizeCode2",
                        [](Disk& d) {
                            auto& sector = sectorOf(d, 0, 16);
                            sector.n = 2;
                            sector.data.resize(512);
                            putText(sector.data, 240);
                            putText(sector.data, 496);
                        },
                        false},
        RecognitionCase{"Sector16OfAnotherCylinder",
                        [](Disk& d) {
                            auto& sector = sectorOf(d, 0, 16);
                            sector.c = 1;
                            putText(sector.data, 240);
                        },
                        false}),
    d88test::CaseLabel());

struct ScanCase {
    const char* label;
    std::function<std::vector<Disk>()> disks;
    int recognised;
    int piecesFrom;  // the disk whose pieces the directory holds at the end
};

std::vector<ScanCase> scanCases()
{
    return {
        {"CutsOnlyTheRecognisedDiskOfThree",
         [] {
             return std::vector<Disk>{d88test::standardDisk(10), d88test::standardDisk(11),
                                      d88test::diskA(12)};
         },
         1, 2},
        {"CutsEveryRecognisedDiskAndTheLastOneStays",
         [] {
             return std::vector<Disk>{d88test::diskA(20), d88test::standardDisk(21), d88test::diskA(22)};
         },
         2, 2},
        // A short sector 16 delivers fewer than 256 bytes. The bytes after
        // them in the buffer are left over from the previous disk's last
        // cut (MB004 starts with track 77, sector 1), which here ends with
        // the identification text: only a check of the byte count keeps
        // disk 1 unrecognised.
        {"ShortRecognitionSectorIsNotRecognised",
         [] {
             Disk first = d88test::diskA(1);
             putText(sectorOf(first, 77, 1).data, 240);
             Disk shortDisk = d88test::standardDisk(2);
             sectorOf(shortDisk, 0, 16).data.resize(200);
             return std::vector<Disk>{first, shortDisk};
         },
         1, 0},
        // As many disks A as a file can chain: each one's reads are read
        // again at the end, all of them, and found unchanged.
        {"SixtyFourDisksAAreAllCut",
         [] {
             std::vector<Disk> disks;
             for (std::uint32_t seed = 0; seed < 64; ++seed) {
                 disks.push_back(d88test::diskA(200 + seed));
             }
             return disks;
         },
         64, 63},
    };
}

class Scan : public D88Cut, public ::testing::WithParamInterface<ScanCase> {};

// Every disk of an image is examined in order; each one recognised is cut,
// and a later one's files replace an earlier one's.
TEST_P(Scan, CutsTheRecognisedDisks)
{
    const std::vector<Disk> disks = GetParam().disks();
    writeImage(disks);
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(GetParam().recognised)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disks.at(static_cast<std::size_t>(GetParam().piecesFrom)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Scan, ::testing::ValuesIn(scanCases()), d88test::CaseLabel());

// The wanted sectors stored in shuffled order, with foreign sectors before
// them: other IDs, odd data sizes, the right R under another N or C.
Disk awkwardDiskA()
{
    Disk disk = d88test::diskA(30);
    std::mt19937 random(30);
    for (auto& [track, sectors] : disk.tracks) {
        std::shuffle(sectors.begin(), sectors.end(), random);
        const int c = track >> 1;
        const int h = track & 1;
        const auto t = static_cast<std::uint32_t>(track);
        sectors.insert(sectors.begin(), d88test::makeSector(c, h, 0xE5, 0, d88test::pattern(77, t)));
        sectors.insert(sectors.begin() + 3, d88test::makeSector(c, h, 5, 2, d88test::pattern(512, t + 1)));
        sectors.insert(sectors.begin() + 7,
                       d88test::makeSector(c + 1, h, 9, 1, d88test::pattern(256, t + 2)));
        sectors.push_back(d88test::makeSector(c, h, 16, 1, d88test::pattern(256, t + 3)));  // a later twin
    }
    return disk;
}

TEST_F(D88Cut, WritesTheTwelveFilesExactlyOverLongerOldFiles)
{
    for (const auto& name : twelveNames()) {
        d88test::writeFile(runDir() / name, Bytes(5000, 0xAA));
    }
    const Disk disk = awkwardDiskA();
    writeImage({disk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disk);

    const Bytes ma001 = d88test::readFile(runDir() / "MA001");
    const Bytes ma004 = d88test::readFile(runDir() / "MA004");
    ASSERT_EQ(ma001.size(), 2304U);
    ASSERT_EQ(ma004.size(), 1792U);
    EXPECT_TRUE(sameBytes(Bytes(ma004.end() - 256, ma004.end()), Bytes(ma001.end() - 256, ma001.end())));
}

struct DamageCase {
    const char* label;
    std::function<void(Disk&)> damage;
    std::vector<std::string> shortPieces;  // in the order they are written
};

class DamagedDisk : public D88Cut, public ::testing::WithParamInterface<DamageCase> {};

// A piece that cannot be read in full is still written at its full size,
// with zeros where the disk gave nothing, and is reported; status 1.
TEST_P(DamagedDisk, ZeroFillsReportsAndFinishesTheList)
{
    Disk disk = d88test::diskA(40);
    GetParam().damage(disk);
    writeImage({disk});
    const auto result = runOnImage();
    std::string expectedErr;
    for (const auto& name : GetParam().shortPieces) {
        for (const auto& piece : d88test::pieceSpecs()) {
            if (piece.name == name) {
                expectedErr += "d88cut: " + name + ": only " +
                               std::to_string(d88test::deliveredBytes(disk, piece)) + " of " +
                               std::to_string(d88test::expectedPiece(disk, piece).size()) +
                               " bytes could be read from disk 0 of " + imagePath().string() +
                               "; the rest is written as zeros\n";
            }
        }
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(expectedErr), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDisk,
    ::testing::Values(
        DamageCase{"Track77Absent", [](Disk& d) { d.tracks.erase(77); }, {"MB004"}},
        DamageCase{"SectorMissingMidRun", [](Disk& d) { eraseSector(d, 9, 5); }, {"OPMDRV"}},
        DamageCase{"ShortSectorMidRun", [](Disk& d) { sectorOf(d, 46, 3).data.resize(128); }, {"MB000"}},
        DamageCase{"Track76Absent", [](Disk& d) { d.tracks.erase(76); }, {"MA001", "MA003", "MA004"}},
        DamageCase{"CompositeFirstRunBroken", [](Disk& d) { eraseSector(d, 74, 12); }, {"MA001"}},
        DamageCase{"EveryTrackGone",
                   [](Disk& d) { d.tracks.erase(d.tracks.upper_bound(0), d.tracks.end()); },
                   {"OPMDRV", "PSGDRV", "MA000", "MA001", "MA002", "MA003", "MA004", "MB000", "MB001",
                    "MB002", "MB003", "MB004"}}),
    d88test::CaseLabel());

struct StatusCase {
    const char* label;
    std::function<void(Disk&)> mark;
    std::string expectedErr;  // "{image}" stands for the image's path
    int status;
};

class SectorStatus : public D88Cut, public ::testing::WithParamInterface<StatusCase> {};

// A sector dumped with an error status is copied as it is and reported
// once for each piece it goes into; the status alone does not fail the
// run. The deleted-data mark is the disk's own and is not reported.
TEST_P(SectorStatus, IsReportedAndTheFilesStayExact)
{
    Disk disk = d88test::diskA(45);
    GetParam().mark(disk);
    writeImage({disk});
    const auto result = runOnImage();
    std::string expectedErr = GetParam().expectedErr;
    const std::string placeholder = "{image}";
    if (const auto at = expectedErr.find(placeholder); at != std::string::npos) {
        expectedErr.replace(at, placeholder.size(), imagePath().string());
    }
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(expectedErr), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disk);
}

std::function<void(Disk&)> withStatus(int track, int r, std::uint8_t status)
{
    return [=](Disk& d) { sectorOf(d, track, r).status = status; };
}

std::string suspect(const std::string& name, const std::string& sector, const std::string& status)
{
    return "d88cut: " + name + ": sector " + sector + " of disk 0 was dumped with status " + status +
           "; its bytes may not be the disk's\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectorStatus,
    ::testing::Values(
        StatusCase{"DataCrcError", withStatus(9, 5, 0xB0),
                   suspect("OPMDRV", "C 4 H 1 R 5", "0xB0 (data CRC error)"), 0},
        StatusCase{"EveryNamedError",
                   [](Disk& d) {
                       sectorOf(d, 46, 1).status = 0xA0;
                       sectorOf(d, 46, 9).status = 0xE0;
                       sectorOf(d, 47, 16).status = 0xF0;
                   },
                   suspect("MB000", "C 23 H 0 R 1", "0xA0 (ID CRC error)") +
                       suspect("MB000", "C 23 H 0 R 9", "0xE0 (no address mark)") +
                       suspect("MB003", "C 23 H 1 R 16", "0xF0 (no data mark)"),
                   0},
        StatusCase{"UnknownCode", withStatus(77, 10, 0x55),
                   suspect("MB004", "C 38 H 1 R 10", "0x55 (unknown)"), 0},
        StatusCase{"SectorSharedByTwoPieces", withStatus(76, 16, 0xB0),
                   suspect("MA001", "C 38 H 0 R 16", "0xB0 (data CRC error)") +
                       suspect("MA004", "C 38 H 0 R 16", "0xB0 (data CRC error)"),
                   0},
        StatusCase{"DeletedDataIsNotReported",
                   [](Disk& d) {
                       auto& sector = sectorOf(d, 8, 3);
                       sector.deleted = 0x10;
                       sector.status = 0x10;
                   },
                   "", 0},
        StatusCase{"SectorOutsideThePiecesIsNotReported", withStatus(0, 1, 0xB0), "", 0},
        StatusCase{
            "SuspectAndIncomplete",
            [](Disk& d) {
                sectorOf(d, 75, 2).status = 0xB0;
                eraseSector(d, 75, 6);
            },
            suspect("MA002", "C 37 H 1 R 2", "0xB0 (data CRC error)") +
                "d88cut: MA002: only 1280 of 2816 bytes could be read from disk 0 of {image}; the rest "
                "is written as zeros\n",
            1}),
    d88test::CaseLabel());

struct Raw2dCase {
    const char* label;
    const char* name;
    bool byFloptool;             // the raw image is floptool's conversion of the D88, not the builder's
    const char* givenWith = "";  // added to the name on the command line
};

class Raw2dImage : public D88Cut, public ::testing::WithParamInterface<Raw2dCase> {};

// A raw 2D image of disk A gives the files and the lines of its D88 image.
TEST_P(Raw2dImage, IsCutAsItsD88Image)
{
    const Disk disk = d88test::diskA(90);
    const fs::path raw = root / "in" / GetParam().name;
    if (GetParam().byFloptool) {
        if (d88test::floptool().empty()) {
            GTEST_SKIP() << "floptool (mame-tools) is not installed";
        }
        writeImage({disk});
        const auto converted = d88test::runProgram(
            d88test::floptool(), {"floptool", "flopconvert", "d88", "2d", imagePath().string(), raw.string()},
            root / "in", root / "capture");
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
        fs::remove(imagePath());
    } else {
        d88test::writeFile(raw, d88test::buildRaw2d(disk));
    }
    const Bytes before = d88test::readFile(raw);
    const auto result = run({raw.string() + GetParam().givenWith});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disk);
    EXPECT_TRUE(sameBytes(before, d88test::readFile(raw)));
}

std::vector<Raw2dCase> raw2dCases()
{
    std::vector<Raw2dCase> cases = {{"BuiltInCode", "disk.2d", false},
                                    {"UpperCaseName", "DISK.2D", false},
                                    {"WrittenByFloptool", "disk.2d", true}};
#ifdef _WIN32
    // Windows opens "disk.2d." as disk.2d, and so the rule reads the name.
    cases.push_back({"NamedWithTrailingDotsAndSpaces", "disk.2d", false, ". ."});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Raw2dImage, ::testing::ValuesIn(raw2dCases()), d88test::CaseLabel());

// A ".2d" name whose size is not a raw 2D image's: still a D88 image when
// it looks like one, refused when it does not.
TEST_F(D88Cut, Raw2dNameOfAnotherSizeIsReadAsD88OrRefused)
{
    const Disk disk = d88test::diskA(91);
    d88test::writeFile(root / "in" / "d88.2d", d88test::buildDisk(disk));
    const auto asD88 = run({(root / "in" / "d88.2d").string()});
    EXPECT_EQ(asD88.status, 0);
    expectPiecesOf(disk);

    fs::remove_all(runDir());
    fs::create_directory(runDir());
    const fs::path cutShort = root / "in" / "short.2d";
    Bytes raw = d88test::buildRaw2d(disk);
    raw.resize(300000);
    d88test::writeFile(cutShort, raw);
    const auto refused = run({cutShort.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), refused.out));
    EXPECT_TRUE(sameBytes(
        d88test::console("d88cut: " + cutShort.string() +
                         ": not a 2D image (327680 bytes expected, 300000 found) nor a D88 image\n"),
        refused.err));
    EXPECT_TRUE(runDirNames().empty());
}

#ifdef __linux__
// The Japanese lines in UTF-8 for a person at a UTF-8 terminal, in
// Shift-JIS everywhere else, the other bytes alike.
const std::string kRecognisedUtf8 =
    "Disk\xE3\x80\x8C\xE4\xB8\x8A\xE3\x80\x8D \xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98"
    "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F.\n";
const std::string kOpenFailureUtf8 =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83"
    "\xBC\xE3\x83\x97\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3"
    "\x82\x93.\n";

struct TerminalCase {
    const char* label;
    bool terminal;
    const char* lang;
    bool imageExists;
    bool utf8;  // the line comes in UTF-8
};

class TerminalText : public D88Cut, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalText, IsUtf8OnlyOnAUtf8Terminal)
{
    if (GetParam().terminal && !d88test::canOpenTerminal()) {
        GTEST_SKIP() << "this machine gives no pseudo-terminal to test with";
    }
    const Disk disk = d88test::diskA(93);
    writeImage({disk});
    d88test::RunOptions options;
    options.outputTo = GetParam().terminal ? d88test::OutputTo::terminal : d88test::OutputTo::capture;
    options.environment = {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", GetParam().lang}};
    const std::string image =
        GetParam().imageExists ? imagePath().string() : (root / "in" / "missing.d88").string();
    const auto result =
        d88test::runProgram(kProgram, {kProgram.string(), image}, runDir(), root / "capture", options);
    std::string expected;
    if (GetParam().imageExists) {
        const std::string shiftJis = d88test::expectedStdout(1);
        expected = GetParam().utf8 ? kRecognisedUtf8 + shiftJis.substr(shiftJis.find('\n') + 1) : shiftJis;
    } else {
        expected = GetParam().utf8 ? kOpenFailureUtf8 : kOpenFailure;
    }
    // On a terminal both streams arrive together; through files, each alone.
    const std::string shown = GetParam().terminal || GetParam().imageExists ? result.out : result.err;
    EXPECT_EQ(result.status, GetParam().imageExists ? 0 : 1);
    EXPECT_TRUE(sameBytes(expected, shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    ::testing::Values(TerminalCase{"Utf8Terminal", true, "C.UTF-8", true, true},
                      TerminalCase{"TerminalOfTheCLocale", true, "C", true, false},
                      TerminalCase{"TerminalWithNoLocale", true, "", true, false},
                      TerminalCase{"FileUnderAUtf8Locale", false, "C.UTF-8", true, false},
                      TerminalCase{"OpenFailureOnAUtf8Terminal", true, "C.UTF-8", false, true},
                      TerminalCase{"OpenFailureIntoAFileUnderAUtf8Locale", false, "C.UTF-8", false, false}),
    d88test::CaseLabel());
#endif

// Runs everywhere, Windows included: the name is refused before anything
// is opened, and the directory stays as it is.
TEST_F(D88Cut, OutputThatIsADirectoryIsRefusedAndTheRestWritten)
{
    fs::create_directory(runDir() / "MA002");
    const Disk disk = d88test::diskA(50);
    writeImage({disk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console("d88cut: MA002: not written: not a regular file\n"), result.err));
    EXPECT_TRUE(fs::is_directory(runDir() / "MA002"));
    expectPiecesOf(disk, {"MA002"});
}

#ifdef __linux__
// What one failing run is given: the image argument, how the program is
// run, and the disk it cuts (changed by a case that needs another layout).
struct FailureRun {
    std::string image;
    d88test::RunOptions options;
    Disk disk = d88test::diskA(71);
};

struct FailureCase {
    const char* label;
    // Prepares the run directory, which holds an earlier run's twelve
    // pieces, and the run; the image is written after this.
    std::function<void(const fs::path& runDir, const fs::path& inDir, FailureRun& run)> prepare;
    int status;  // the exit status; -N: ended by signal N
    std::function<std::string(const FailureRun& run)> err;
    bool cutsTheDisk;              // its stdout is the recognition and cutting lines
    std::set<std::string> kept;    // pieces that must keep the earlier run's bytes (the rest are new)
    std::set<std::string> others;  // names in the run directory that are no pieces
};

const std::set<std::string> kTwelve = {"OPMDRV", "PSGDRV", "MA000", "MA001", "MA002", "MA003",
                                       "MA004",  "MB000",  "MB001", "MB002", "MB003", "MB004"};

std::set<std::string> allBut(const std::set<std::string>& written)
{
    std::set<std::string> rest;
    std::set_difference(kTwelve.begin(), kTwelve.end(), written.begin(), written.end(),
                        std::inserter(rest, rest.end()));
    return rest;
}

// One line for each piece in cut-list order, as d88cut reports them.
std::string linesFor(const std::set<std::string>& names, const std::string& what)
{
    std::string out;
    for (const auto& piece : d88test::pieceSpecs()) {
        out += names.count(piece.name) != 0 ? "d88cut: " + std::string(piece.name) + ": " + what + "\n" : "";
    }
    return out;
}

std::string noError(const FailureRun& /*run*/)
{
    return "";
}

// Where the first identification text lies in the image: the recognition
// read covers it, no other read before it does.
std::size_t identificationOffset(const Bytes& image)
{
    const Bytes text = d88test::identificationText();
    return static_cast<std::size_t>(std::search(image.begin(), image.end(), text.begin(), text.end()) -
                                    image.begin());
}

// A byte inside the first sector of track 77, which only MB004, the last
// piece, reads.
std::size_t track77Offset(const Bytes& image)
{
    return d88test::trackStart(image, 77) + 16 + 20;
}

// A byte inside the first sector of track 9, which OPMDRV, the first
// piece, reads.
std::size_t track9Offset(const Bytes& image)
{
    return d88test::trackStart(image, 9) + 16 + 5;
}

// The signal comes while MA002, the fifth piece, is being written: the
// four before it are new, it and the rest keep the old bytes.
FailureCase signalCase(const char* label, int signal)
{
    return {label,
            [signal](const fs::path&, const fs::path&, FailureRun& run) {
                run.options.environment = d88test::withFaults(
                    {{"D88TEST_SIGNAL_ON_WRITE_FOR", "MA002"}, {"D88TEST_SIGNAL", std::to_string(signal)}});
            },
            -signal,
            noError,
            false,
            allBut({"OPMDRV", "PSGDRV", "MA000", "MA001"}),
            {}};
}

void injectReadError(FailureRun& run, const std::string& offset)
{
    run.options.environment =
        d88test::withFaults({{"D88TEST_EIO_FILE", run.image}, {"D88TEST_EIO_AT", offset}});
}

const std::string kEio = std::strerror(EIO);

std::vector<FailureCase> failureCases()
{
    return {
        {"FilesystemFillsUp",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.environment = d88test::withFaults({{"D88TEST_ENOSPC_AFTER", "5000"}});
         },
         1,
         [](const FailureRun&) {
             return linesFor(allBut({"OPMDRV"}), "cannot write: " + std::string(std::strerror(ENOSPC)));
         },
         true,
         allBut({"OPMDRV"}),
         {}},
        {"FileSizeLimit",
         [](const fs::path&, const fs::path&, FailureRun& run) { run.options.fileSizeLimit = 2000; },
         1,
         [](const FailureRun&) {
             return linesFor(allBut({"MA004", "MB001"}),
                             "cannot write: " + std::string(std::strerror(EFBIG)));
         },
         true,
         allBut({"MA004", "MB001"}),
         {}},
        {"NoFileCanBeCreated",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.environment = d88test::withFaults({{"D88TEST_CREATE_FAILS", "1"}});
         },
         1,
         [](const FailureRun&) {
             return linesFor(kTwelve, "cannot create: " + std::string(std::strerror(EACCES)));
         },
         true,
         kTwelve,
         {}},
        // A close that reports a lost write, and a rename that fails: the
        // old piece stays byte for byte and no temporary file is left.
        {"ClosingAPieceFails",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.environment = d88test::withFaults({{"D88TEST_CLOSE_FAILS_FOR", "MA003"}});
         },
         1,
         [](const FailureRun&) {
             return "d88cut: MA003: cannot write: " + std::string(std::strerror(EIO)) + "\n";
         },
         true,
         {"MA003"},
         {}},
        {"RenamingAPieceFails",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.environment = d88test::withFaults({{"D88TEST_RENAME_FAILS_FOR", "MB002"}});
         },
         1,
         [](const FailureRun&) {
             return "d88cut: MB002: cannot create: " + std::string(std::strerror(EACCES)) + "\n";
         },
         true,
         {"MB002"},
         {}},
        // A signal while a piece is written: the temporary file goes, the
        // old piece stays, and the signal ends the program as it would
        // have. Standard output, a file, was never flushed.
        signalCase("InterruptedWhileWriting", SIGINT),
        signalCase("TerminatedWhileWriting", SIGTERM),
        signalCase("HungUpWhileWriting", SIGHUP),
        {"OutputIsAFifo",
         [](const fs::path& runDir, const fs::path&, FailureRun&) {
             fs::remove(runDir / "MA002");
             ASSERT_EQ(mkfifo((runDir / "MA002").c_str(), 0600), 0);
         },
         1,
         [](const FailureRun&) { return std::string("d88cut: MA002: not written: not a regular file\n"); },
         true,
         {},
         {"MA002"}},
        {"OutputLinksToAnotherFile",
         [](const fs::path& runDir, const fs::path& inDir, FailureRun&) {
             d88test::writeFile(inDir / "other", Bytes(10, 0x55));
             fs::remove(runDir / "MA002");
             fs::create_symlink(inDir / "other", runDir / "MA002");
         },
         0,
         noError,
         true,
         {},
         {}},
        {"OutputIsADanglingLink",
         [](const fs::path& runDir, const fs::path& inDir, FailureRun&) {
             fs::remove(runDir / "MA002");
             fs::create_symlink(inDir / "missing", runDir / "MA002");
         },
         0,
         noError,
         true,
         {},
         {}},
        {"OldPieceHasAHardLinkedBackup",
         [](const fs::path& runDir, const fs::path&, FailureRun&) {
             fs::create_hard_link(runDir / "OPMDRV", runDir / "OPMDRV.orig");
         },
         0,
         noError,
         true,
         {},
         {"OPMDRV.orig"}},
        {"ImageIsAFifo",
         [](const fs::path&, const fs::path& inDir, FailureRun& run) {
             run.image = (inDir / "pipe.d88").string();
             ASSERT_EQ(mkfifo(run.image.c_str(), 0600), 0);
         },
         1,
         [](const FailureRun& run) {
             return "d88cut: " + run.image + ": cannot read: not a regular file or disk device\n";
         },
         false,
         kTwelve,
         {}},
        {"ImageIsAPipeOnStandardInput",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.image = "/dev/stdin";
             run.options.inputFromPipe = true;
         },
         1,
         [](const FailureRun&) {
             return std::string("d88cut: /dev/stdin: cannot read: not a regular file or disk device\n");
         },
         false,
         kTwelve,
         {}},
        {"ReadErrorInTheIndex",
         [](const fs::path&, const fs::path&, FailureRun& run) { injectReadError(run, "0x1C"); },
         1,
         [](const FailureRun& run) { return "d88cut: " + run.image + ": cannot read: " + kEio + "\n"; },
         false,
         kTwelve,
         {}},
        {"ReadErrorInTheDiskHeader",
         [](const fs::path&, const fs::path&, FailureRun& run) { injectReadError(run, "0x05"); },
         1,
         [](const FailureRun& run) { return "d88cut: " + run.image + ": cannot read: " + kEio + "\n"; },
         false,
         kTwelve,
         {}},
        {"ReadErrorInTheRecognitionSector",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             // Sector 16 of track 0 beyond the first read of the disk, so
             // that the recognition makes a read of its own.
             auto& track = run.disk.tracks[0];
             for (int junk = 0; junk < 40; ++junk) {
                 track.insert(track.begin(), d88test::makeSector(9, 9, 100 + junk, 1, Bytes(256, 0x11)));
             }
             injectReadError(run, std::to_string(identificationOffset(d88test::buildDisk(run.disk))));
         },
         1,
         [](const FailureRun& run) { return "d88cut: " + run.image + ": cannot read: " + kEio + "\n"; },
         false,
         kTwelve,
         {}},
        {"ReadErrorInAPiece",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             injectReadError(run, std::to_string(track77Offset(d88test::buildDisk(run.disk))));
         },
         1,
         [](const FailureRun&) { return "d88cut: MB004: cannot read the image: " + kEio + "\n"; },
         true,
         {"MB004"},
         {}},
        // The walk of track 76 that MA001 begins fails; MA003 and MA004,
        // which read that track again, walk it afresh and get it whole.
        {"ReadErrorOnceInATrackReadAgain",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             const Bytes image = d88test::buildDisk(run.disk);
             run.options.environment =
                 d88test::withFaults({{"D88TEST_EIO_FILE", run.image},
                                      {"D88TEST_EIO_AT", std::to_string(d88test::trackStart(image, 76) + 16)},
                                      {"D88TEST_EIO_TIMES", "1"}});
         },
         1,
         [](const FailureRun&) { return "d88cut: MA001: cannot read the image: " + kEio + "\n"; },
         true,
         {"MA001"},
         {}},
        {"ImageChangesDuringTheRun",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.environment = d88test::withFaults({{"D88TEST_TOUCH_ON_RENAME", run.image}});
         },
         1,
         [](const FailureRun& run) {
             return "d88cut: " + run.image + ": changed while it was being read; cut it again\n";
         },
         true,
         {},
         {}},
        {"StandardOutputIsFull",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.outputTo = d88test::OutputTo::path;
             run.options.outputPath = "/dev/full";
         },
         1,
         [](const FailureRun&) {
             return "d88cut: write error: " + std::string(std::strerror(ENOSPC)) + "\n";
         },
         false,
         {},
         {}},
        {"StandardOutputIsClosed",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.outputTo = d88test::OutputTo::closed;
         },
         1,
         [](const FailureRun&) { return "d88cut: write error: " + std::string(std::strerror(EBADF)) + "\n"; },
         false,
         {},
         {}},
        {"StandardOutputIsABrokenPipe",
         [](const fs::path&, const fs::path&, FailureRun& run) {
             run.options.outputTo = d88test::OutputTo::brokenPipe;
         },
         1,
         [](const FailureRun&) { return "d88cut: write error: " + std::string(std::strerror(EPIPE)) + "\n"; },
         false,
         {},
         {}},
    };
}

class RunFailure : public D88Cut, public ::testing::WithParamInterface<FailureCase> {};

// The regular files of a directory with their bytes, and what else it
// holds by name.
std::map<std::string, Bytes> filesIn(const fs::path& dir)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? d88test::readFile(entry.path()) : Bytes{};
    }
    return files;
}

// An earlier run's pieces are in the directory; the failing run reports
// exactly what failed, replaces only what it wrote in full, leaves no other
// file behind and never changes the image.
TEST_P(RunFailure, IsReportedAndLosesNothing)
{
    const Disk earlier = d88test::diskA(70);
    d88test::writeFile(root / "in" / "earlier.d88", d88test::buildDisk(earlier));
    ASSERT_EQ(run({(root / "in" / "earlier.d88").string()}).status, 0);
    const auto before = runDirFiles();

    FailureRun failing;
    failing.image = imagePath().string();
    GetParam().prepare(runDir(), root / "in", failing);
    const auto prepared = runDirFiles();
    std::map<std::string, fs::file_type> preparedTypes;
    for (const auto& other : GetParam().others) {
        preparedTypes[other] = fs::symlink_status(runDir() / other).type();
    }
    auto outside = filesIn(root / "in");
    outside.erase("image.d88");
    writeImage({failing.disk});
    const Bytes image = d88test::readFile(imagePath());
    const auto result = d88test::runProgram(kProgram, {kProgram.string(), failing.image}, runDir(),
                                            root / "capture", failing.options);

    EXPECT_EQ(result.status, GetParam().status < 0 ? -1 : GetParam().status);
    EXPECT_EQ(result.signal, GetParam().status < 0 ? -GetParam().status : 0);
    EXPECT_TRUE(sameBytes(GetParam().err(failing), result.err));
    if (failing.options.outputTo == d88test::OutputTo::capture) {
        EXPECT_TRUE(sameBytes(GetParam().cutsTheDisk ? d88test::expectedStdout(1) : "", result.out));
    }
    EXPECT_TRUE(sameBytes(image, d88test::readFile(imagePath()))) << "the image changed";
    auto outsideAfter = filesIn(root / "in");
    outsideAfter.erase("image.d88");
    EXPECT_EQ(outside, outsideAfter) << "a file beside the image changed";
    std::set<std::string> expectedNames = kTwelve;
    expectedNames.insert(GetParam().others.begin(), GetParam().others.end());
    EXPECT_EQ(runDirNames(), expectedNames);
    const auto after = runDirFiles();
    for (const auto& piece : d88test::pieceSpecs()) {
        if (GetParam().others.count(piece.name) != 0 || after.count(piece.name) == 0) {
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(runDir() / piece.name)) << piece.name << " is still a link";
        const bool kept = GetParam().kept.count(piece.name) != 0;
        const Bytes expected = kept ? before.at(piece.name) : d88test::expectedPiece(failing.disk, piece);
        EXPECT_TRUE(sameBytes(expected, after.at(piece.name)))
            << piece.name << (kept ? " lost its old bytes" : " is not new");
    }
    for (const auto& other : GetParam().others) {
        EXPECT_EQ(fs::symlink_status(runDir() / other).type(), preparedTypes.at(other)) << other;
        EXPECT_TRUE(sameBytes(prepared.at(other), after.at(other))) << other << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFailure, ::testing::ValuesIn(failureCases()), d88test::CaseLabel());

// Another program writes to the image during the run and puts its time
// back: what the run read is read again at its end, and the difference
// ends it with status 1, whether it cut a disk A or found none.
struct HiddenChange {
    const char* label;
    std::vector<Disk> disks;
    // The offset whose read brings the change, and the bytes it inverts.
    std::function<std::pair<std::size_t, std::vector<std::size_t>>(const Bytes& image)> change;
    bool cuts;
};

std::vector<HiddenChange> hiddenChanges()
{
    Disk notA = d88test::diskA(82);
    d88test::sectorOf(notA, 0, 16).data.back() ^= 0xFF;
    return {
        // The read of MB004, the last piece, changes a byte of OPMDRV,
        // which is written already.
        {"AfterAPieceWasRead",
         {d88test::diskA(81)},
         [](const Bytes& image) {
             return std::make_pair(track77Offset(image), std::vector<std::size_t>{track9Offset(image)});
         },
         true},
        // The read of the second disk's track 0 takes its identification
        // text and a byte of the first disk's name, read already: no disk
        // A is left, and the run that found none says it changed.
        {"SoThatNoDiskAIsLeft",
         {notA, d88test::diskA(83)},
         [](const Bytes& image) {
             const std::size_t at = identificationOffset(image);
             return std::make_pair(at, std::vector<std::size_t>{at, 3});
         },
         false},
    };
}

class HiddenChangeRun : public D88Cut, public ::testing::WithParamInterface<HiddenChange> {};

TEST_P(HiddenChangeRun, IsFoundByReadingAgain)
{
    writeImage(GetParam().disks);
    Bytes image = d88test::readFile(imagePath());
    const auto [when, flips] = GetParam().change(image);
    std::string flipList;
    for (const std::size_t flip : flips) {
        flipList += (flipList.empty() ? "" : ",") + std::to_string(flip);
        image[flip] = static_cast<std::uint8_t>(~image[flip]);
    }
    d88test::RunOptions options;
    options.environment = d88test::withFaults({{"D88TEST_CHANGE_FILE", imagePath().string()},
                                               {"D88TEST_CHANGE_WHEN_READ_AT", std::to_string(when)},
                                               {"D88TEST_CHANGE_FLIP", flipList}});
    const auto result = d88test::runProgram(kProgram, {kProgram.string(), imagePath().string()}, runDir(),
                                            root / "capture", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(
        "d88cut: " + imagePath().string() + ": changed while it was being read; cut it again\n", result.err));
    EXPECT_TRUE(sameBytes(GetParam().cuts ? d88test::expectedStdout(1) : "", result.out));
    EXPECT_TRUE(sameBytes(image, d88test::readFile(imagePath()))) << "the change did not happen as planned";
    if (GetParam().cuts) {
        expectPiecesOf(GetParam().disks.back());
    } else {
        EXPECT_TRUE(runDirNames().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenChangeRun, ::testing::ValuesIn(hiddenChanges()), d88test::CaseLabel());

using d88test::LoopDevice;

// A second node of the block device being read is that device: it is
// refused as the image, though it is another file than the node named.
TEST_F(D88Cut, SecondNodeOfTheImageDeviceIsRefused)
{
    const Disk disk = d88test::diskA(72);
    writeImage({disk});
    const Bytes image = d88test::readFile(imagePath());
    const LoopDevice loop(imagePath(), root / "capture");
    struct stat device {};
    if (loop.device.empty() || stat(loop.device.c_str(), &device) != 0 ||
        mknod((runDir() / "MA000").c_str(), S_IFBLK | 0600, device.st_rdev) != 0) {
        GTEST_SKIP() << "this machine made no loop device or device node to test with";
    }
    const auto result = run({loop.device});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::expectedStdout(1), result.out));
    EXPECT_TRUE(sameBytes("d88cut: MA000: not written: it is the image file being read\n", result.err));
    EXPECT_TRUE(fs::is_block_file(runDir() / "MA000"));
    EXPECT_TRUE(sameBytes(image, d88test::readFile(imagePath())));
    expectPiecesOf(disk, {"MA000"});
}

// A write to a loop device's backing file changes neither the device's
// size nor its times, and does not reach the device's cache: what was
// read is read again past that cache, and the change is found.
TEST_F(D88Cut, ChangeThroughTheBackingFileOfALoopDeviceIsFound)
{
    const Disk disk = d88test::diskA(73);
    writeImage({disk});
    Bytes image = d88test::readFile(imagePath());
    const LoopDevice loop(imagePath(), root / "capture");
    if (loop.device.empty()) {
        GTEST_SKIP() << "this machine made no loop device to test with";
    }
    const std::size_t flip = track9Offset(image);
    d88test::RunOptions options;
    options.environment =
        d88test::withFaults({{"D88TEST_CHANGE_FILE", imagePath().string()},
                             {"D88TEST_CHANGE_WATCH", loop.device},
                             {"D88TEST_CHANGE_WHEN_READ_AT", std::to_string(track77Offset(image))},
                             {"D88TEST_CHANGE_FLIP", std::to_string(flip)}});
    const auto result =
        d88test::runProgram(kProgram, {kProgram.string(), loop.device}, runDir(), root / "capture", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::expectedStdout(1), result.out));
    EXPECT_TRUE(sameBytes("d88cut: " + loop.device + ": changed while it was being read; cut it again\n",
                          result.err));
    image[flip] = static_cast<std::uint8_t>(~image[flip]);
    EXPECT_TRUE(sameBytes(image, d88test::readFile(imagePath()))) << "the change did not happen as planned";
    expectPiecesOf(disk);
}

// An output that is the file behind the loop device being read is the
// image, though another file than the device: it is refused.
TEST_F(D88Cut, TheBackingFileOfTheImageDeviceIsRefused)
{
    const Disk disk = d88test::diskA(74);
    d88test::writeFile(runDir() / "MA000", d88test::buildDisk(disk));
    const Bytes image = d88test::readFile(runDir() / "MA000");
    const LoopDevice loop(runDir() / "MA000", root / "capture");
    if (loop.device.empty()) {
        GTEST_SKIP() << "this machine made no loop device to test with";
    }
    const auto result = run({loop.device});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::expectedStdout(1), result.out));
    EXPECT_TRUE(sameBytes("d88cut: MA000: not written: it is the image file being read\n", result.err));
    EXPECT_TRUE(sameBytes(image, d88test::readFile(runDir() / "MA000")));
    expectPiecesOf(disk, {"MA000"});
}
#endif

#ifdef __linux__
// A signal at any step of a run, the first call the fault shim wraps to
// the last: each piece is then the old file or the new one, whole, and no
// other file is left (no temporary file, whenever the signal came). The
// runs go on until one ends before the signal's call.
TEST_F(D88Cut, ASignalAtAnyStepLeavesOldOrNewPiecesAndNothingElse)
{
    const Disk disk = d88test::diskA(75);
    writeImage({disk});
    const Bytes old = {'o', 'l', 'd'};
    bool finished = false;
    for (int call = 1; !finished && call < 2000; ++call) {
        fs::remove_all(runDir());
        fs::create_directory(runDir());
        for (const std::string& name : kTwelve) {
            d88test::writeFile(runDir() / name, old);
        }
        d88test::RunOptions options;
        options.environment = d88test::withFaults(
            {{"D88TEST_SIGNAL_AT_CALL", std::to_string(call)}, {"D88TEST_SIGNAL", std::to_string(SIGTERM)}});
        if (options.environment.empty()) {
            GTEST_SKIP() << "no fault shim on this platform";
        }
        const auto result = d88test::runProgram(kProgram, {"d88cut", imagePath().string()}, runDir(),
                                                root / "capture", options);
        finished = result.status == 0;
        ASSERT_TRUE(finished || result.signal == SIGTERM) << "call " << call << ": " << result.err;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(runDir())) {
            names.insert(entry.path().filename().string());
        }
        ASSERT_EQ(names, kTwelve) << "call " << call;
        for (const auto& piece : d88test::pieceSpecs()) {
            const Bytes got = d88test::readFile(runDir() / piece.name);
            ASSERT_TRUE(got == old || got == d88test::expectedPiece(disk, piece))
                << "call " << call << ": " << piece.name << " is neither old nor new";
        }
    }
    EXPECT_TRUE(finished);
}

// A replaced piece keeps the mode of the file it replaces, as sed -i
// keeps it; a new one gets the usual mode.
TEST_F(D88Cut, AReplacedPieceKeepsItsMode)
{
    const Disk disk = d88test::diskA(76);
    writeImage({disk});
    d88test::writeFile(runDir() / "OPMDRV", Bytes{1});
    fs::permissions(runDir() / "OPMDRV", fs::perms::owner_read | fs::perms::owner_write);
    d88test::writeFile(runDir() / "MB004", Bytes{1});
    fs::permissions(runDir() / "MB004",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::status(runDir() / "OPMDRV").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(runDir() / "MB004").permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expectPiecesOf(disk, {});
}

// A replaced piece keeps the owner and group of the file it replaces
// where the user may give them (root may), its mode given after them;
// one of the user's own stays the user's.
TEST_F(D88Cut, AReplacedPieceKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    const Disk disk = d88test::diskA(77);
    writeImage({disk});
    const fs::path other = runDir() / "PSGDRV";
    d88test::writeFile(other, Bytes{1});
    ASSERT_EQ(chown(other.c_str(), 4321, 8765), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(other.c_str(), 04750), 0) << std::strerror(errno);
    const fs::path group = runDir() / "MB000";
    d88test::writeFile(group, Bytes{1});
    ASSERT_EQ(chown(group.c_str(), static_cast<uid_t>(-1), 8765), 0) << std::strerror(errno);
    d88test::writeFile(runDir() / "MA000", Bytes{1});
    struct stat own {};
    ASSERT_EQ(stat((runDir() / "MA000").c_str(), &own), 0);
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat after {};
    ASSERT_EQ(stat(other.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 4321U);
    EXPECT_EQ(after.st_gid, 8765U);
    EXPECT_EQ(after.st_mode & 07777U, 04750U);  // set-ID bits that a change of owner clears
    ASSERT_EQ(stat(group.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, 8765U);
    ASSERT_EQ(stat((runDir() / "MA000").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, own.st_uid);
    EXPECT_EQ(after.st_gid, own.st_gid);
    EXPECT_EQ(after.st_mode & 07777U, own.st_mode & 07777U);
    expectPiecesOf(disk, {});
}
#endif

struct SelfCase {
    const char* label;
    const char* outputName;
    // Makes output a link to image and tells whether it could; empty: the
    // image itself is renamed to the output name.
    std::function<bool(const fs::path& image, const fs::path& output)> link;
};

class ImageAsOutput : public D88Cut, public ::testing::WithParamInterface<SelfCase> {};

// An output name that is the image itself is never opened for writing.
TEST_P(ImageAsOutput, IsRefusedAndTheImageStaysUnchanged)
{
    const Disk disk = d88test::diskA(60);
    writeImage({disk});
    const Bytes original = d88test::readFile(imagePath());
    const fs::path output = runDir() / GetParam().outputName;
    std::string argument;
    if (GetParam().link) {
        if (!GetParam().link(imagePath(), output)) {
            // Windows lets only privileged users make symbolic links, and the
            // C++ runtime of the cross-build cannot make them at all.
            GTEST_SKIP() << "this platform made no link to test with";
        }
        argument = imagePath().string();
    } else {
        fs::rename(imagePath(), output);
        argument = GetParam().outputName;
    }
    const auto result = run({argument});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string("d88cut: ") + GetParam().outputName +
                                           ": not written: it is the image file being read\n"),
                          result.err));
    EXPECT_TRUE(sameBytes(original, d88test::readFile(output)));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(disk, {GetParam().outputName});
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageAsOutput,
                         ::testing::Values(SelfCase{"ImageNamedLikeAnOutput", "MA000", {}},
                                           SelfCase{"HardLink", "MB004",
                                                    [](const fs::path& image, const fs::path& output) {
                                                        fs::create_hard_link(image, output);
                                                        return true;
                                                    }},
                                           SelfCase{"SymbolicLink", "OPMDRV",
                                                    [](const fs::path& image, const fs::path& output) {
                                                        std::error_code error;
                                                        fs::create_symlink(image, output, error);
                                                        return !error && fs::is_symlink(output);
                                                    }}),
                         d88test::CaseLabel());

#ifdef _WIN32
// Names outside the ANSI code page, and the pair that its best-fit mapping
// confuses under code page 932 (U for the U with diaeresis): the right
// file is cut, from a current folder named so too, and d88ls names it in
// the ANSI code page through a pipe. Run once as discovered, and under the
// code pages 1252 and 932 with D88TEST_EXPECT_ACP saying which.
TEST_F(D88Cut, UnicodeNamesReachTheRightFile)
{
    const char* expectedPage = std::getenv("D88TEST_EXPECT_ACP");
    if (expectedPage != nullptr) {
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expectedPage)));
    }
    const fs::path folder = root / fs::u8path(u8"\u4F5C\u696D\u30D5\u30A9\u30EB\u30C0\u00E9\U0001F600");
    fs::create_directory(folder);
    struct Image {
        std::string name;  // UTF-8
        std::uint32_t seed;
    };
    const std::vector<Image> images = {
        {u8"\u30C7\u30A3\u30B9\u30AFA.d88", 130},  // "ディスクA.d88"
        {u8"\u00DC-disk.d88", 131},
        {"U-disk.d88", 132},
        {u8"\U0001F600.d88", 133},
    };
    for (const Image& image : images) {
        d88test::writeFile(folder / fs::u8path(image.name), d88test::buildDisk(d88test::diskA(image.seed)));
    }
    for (const Image& image : images) {
        const fs::path out = folder / ("out-" + std::to_string(image.seed));
        fs::create_directory(out);
        const auto result =
            d88test::runProgram(kProgram, {"d88cut", "../" + image.name}, out, root / "capture");
        EXPECT_EQ(result.status, 0) << image.seed;
        EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out)) << image.seed;
        const Disk disk = d88test::diskA(image.seed);
        for (const auto& piece : d88test::pieceSpecs()) {
            EXPECT_TRUE(sameBytes(d88test::expectedPiece(disk, piece), d88test::readFile(out / piece.name)))
                << piece.name << " of image " << image.seed;
        }
    }
    if (expectedPage == nullptr) {
        return;
    }
    const fs::path d88ls = kProgram.parent_path().parent_path() / "list" / "d88ls.exe";
    const auto listed = d88test::runProgram(d88ls, {"d88ls", images[0].name}, folder, root / "capture");
    EXPECT_EQ(listed.status, 0);
    // A character the code page lacks is written as the escapes of its
    // UTF-8 bytes, never as "?", which two names would share.
    const std::string shown = std::string(expectedPage) == "932"
                                  ? "\x83\x66\x83\x42\x83\x58\x83\x4E"
                                    "A.d88"
                                  : "\\xE3\\x83\\x87\\xE3\\x82\\xA3\\xE3\\x82\\xB9\\xE3\\x82\\xAFA.d88";
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\r')), shown + ": 1 disk");
    // Code page 932 has no Ü: nor is the name written as the look-alike U,
    // which would name the other image.
    const auto umlaut = d88test::runProgram(d88ls, {"d88ls", images[1].name}, folder, root / "capture");
    EXPECT_EQ(umlaut.status, 0);
    const std::string umlautShown =
        std::string(expectedPage) == "932" ? "\\xC3\\x9C-disk.d88" : "\xDC-disk.d88";
    EXPECT_EQ(umlaut.out.substr(0, umlaut.out.find('\r')), umlautShown + ": 1 disk");
    if (std::string(expectedPage) != "1252") {
        return;
    }
    // A name longer than the 1,024 bytes written at a time, with a
    // two-byte character across that point: it reaches a pipe whole.
    std::string longName;
    std::string longShown;
    for (int part = 0; part < 6; ++part) {
        for (int i = 0; i < 100; ++i) {
            longName += u8"\u00E9";
            longShown += "\xE9";
        }
        longName += "/";
        longShown += "/";
    }
    const auto refused = d88test::runProgram(d88ls, {"d88ls", longName + "x.d88"}, folder, root / "capture");
    EXPECT_EQ(refused.status, 1);
    const std::string said = "d88ls: " + longShown + "x.d88: cannot open: ";
    EXPECT_EQ(refused.err.substr(0, said.size()), said);
}
#endif

}  // namespace
