// SPDX-License-Identifier: MIT
// Runs the built d88cut on images made in code, in a fresh directory, and
// compares stdout, stderr, the exit status and every file it leaves there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Disk;
using d88test::sameBytes;
using d88test::eraseSector;
using d88test::sectorOf;

namespace {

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
    writeImage({d88test::targetDisk(1)});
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
                                           CommandLineCase{"MissingFile", {"{missing}"}, false},
                                           CommandLineCase{"Directory", {"{dir}"}, false}),
                         d88test::CaseLabel());

TEST_F(D88Cut, UsageNamesTheProgramAsInvoked)
{
    const auto result = d88test::runProgram(kProgram, {"renamed-tool"}, runDir(), root / "capture");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(usageFor("renamed-tool")), result.err));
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

// A short sector 16 delivers fewer than 256 bytes. The bytes after them in
// the buffer are left over from the previous disk's last cut (MB004 starts
// with track 77, sector 1), which here ends with the identification text:
// only a check of the byte count keeps disk 1 unrecognised.
TEST_F(D88Cut, ShortRecognitionSectorIsNotRecognised)
{
    Disk first = d88test::targetDisk(1);
    putText(sectorOf(first, 77, 1).data, 240);
    Disk shortDisk = d88test::standardDisk(2);
    sectorOf(shortDisk, 0, 16).data.resize(200);
    writeImage({first, shortDisk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    expectPiecesOf(first);
}

TEST_F(D88Cut, CutsOnlyTheRecognisedDiskOfThree)
{
    const Disk target = d88test::targetDisk(12);
    writeImage({d88test::standardDisk(10), d88test::standardDisk(11), target});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    EXPECT_EQ(runDirNames(), twelveNames());
    expectPiecesOf(target);
}

TEST_F(D88Cut, CutsEveryRecognisedDiskAndTheLastOneStays)
{
    const Disk second = d88test::targetDisk(22);
    writeImage({d88test::targetDisk(20), d88test::standardDisk(21), second});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(2)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console(std::string()), result.err));
    expectPiecesOf(second);
}

// The wanted sectors stored in shuffled order, with foreign sectors before
// them: other IDs, odd data sizes, the right R under another N or C.
Disk awkwardTarget()
{
    Disk disk = d88test::targetDisk(30);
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
    const Disk disk = awkwardTarget();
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
    Disk disk = d88test::targetDisk(40);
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
    Disk disk = d88test::targetDisk(45);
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
        StatusCase{"DataCrcError", withStatus(9, 5, 0xB0), suspect("OPMDRV", "C 4 H 1 R 5", "0xB0 (data CRC error)"),
                   0},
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
        StatusCase{"UnknownCode", withStatus(77, 10, 0x55), suspect("MB004", "C 38 H 1 R 10", "0x55 (unknown)"), 0},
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
        StatusCase{"SuspectAndIncomplete",
                   [](Disk& d) {
                       sectorOf(d, 75, 2).status = 0xB0;
                       eraseSector(d, 75, 6);
                   },
                   suspect("MA002", "C 37 H 1 R 2", "0xB0 (data CRC error)") +
                       "d88cut: MA002: only 1280 of 2816 bytes could be read from disk 0 of {image}; the rest "
                       "is written as zeros\n",
                   1}),
    d88test::CaseLabel());

// Output names that cannot be written are reported with the system's
// reason; the rest of the list is still written; status 1.
TEST_F(D88Cut, OutputThatCannotBeCreatedIsReportedAndTheRestWritten)
{
    fs::create_directory(runDir() / "MA002");
#ifdef _WIN32
    const std::string reason = std::strerror(EACCES);
#else
    const std::string reason = std::strerror(EISDIR);
#endif
    const Disk disk = d88test::targetDisk(50);
    writeImage({disk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(d88test::console("d88cut: MA002: cannot create: " + reason + "\n"), result.err));
    EXPECT_TRUE(fs::is_directory(runDir() / "MA002"));
    expectPiecesOf(disk, {"MA002"});
}

// /dev/full, which accepts an open and fails every write with ENOSPC,
// exists on Linux only; elsewhere no file fails its writes on demand.
#ifdef __linux__
TEST_F(D88Cut, FailedWriteIsReported)
{
    fs::create_symlink("/dev/full", runDir() / "MB000");
    const Disk disk = d88test::targetDisk(51);
    writeImage({disk});
    const auto result = runOnImage();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(sameBytes(d88test::console(d88test::expectedStdout(1)), result.out));
    EXPECT_TRUE(sameBytes(
        d88test::console("d88cut: MB000: cannot write: " + std::string(std::strerror(ENOSPC)) + "\n"),
        result.err));
    expectPiecesOf(disk, {"MB000"});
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
    const Disk disk = d88test::targetDisk(60);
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

}  // namespace
