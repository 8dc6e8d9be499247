// SPDX-License-Identifier: MIT
// The built programs on HFE and HxC MFM images of disks made in code: the
// HFE images are written by the tests' own MFM encoder (checked against
// Debian's floptool, which reads them back), the MFM images by floptool
// itself. What the programs make of such an image must be what they make
// of the D88 image of the same disk, but for the summary line and the
// wording of a CRC that was checked here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "hfe_builder.h"
#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Damage;
using d88test::Disk;
using d88test::HfeOptions;
using d88test::sameBytes;

namespace {

using d88test::operator<<;

const fs::path kD88cut = d88test::buildTreePath(D88CUT_PROGRAM, D88CUT_PROGRAM_FROM_TESTS);
const fs::path kD88ls = d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);

std::string withoutFirstLine(const std::string& text)
{
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class Recorded : public ::testing::Test {
protected:
    struct Outcome {
        d88test::RunResult cut;
        d88test::RunResult listing;
        std::map<std::string, Bytes> files;
    };

    // d88cut in a fresh directory and d88ls, on one image.
    Outcome runBoth(const fs::path& image)
    {
        const fs::path dir = root / ("run" + std::to_string(++runs));
        fs::create_directory(dir);
        Outcome outcome;
        outcome.cut = d88test::runProgram(kD88cut, {kD88cut.string(), image.string()}, dir, root.path());
        outcome.listing = d88test::runProgram(kD88ls, {kD88ls.string(), image.string()}, dir, root.path());
        for (const auto& entry : fs::directory_iterator(dir)) {
            outcome.files[entry.path().filename().string()] = d88test::readFile(entry.path());
        }
        return outcome;
    }

    // What both programs make of the D88 image of the disk, with its path
    // written as the other image's.
    Outcome reference(const Disk& disk, const fs::path& shownAs)
    {
        const fs::path d88 = root / "reference.d88";
        d88test::writeFile(d88, d88test::buildDisk(disk));
        Outcome outcome = runBoth(d88);
        for (auto* text : {&outcome.cut.out, &outcome.cut.err, &outcome.listing.out, &outcome.listing.err}) {
            replaceAll(*text, d88.string(), shownAs.string());
        }
        return outcome;
    }

    void expectPieces(const Outcome& outcome, const Disk& disk)
    {
        EXPECT_EQ(outcome.files.size(), d88test::pieceSpecs().size());
        for (const auto& piece : d88test::pieceSpecs()) {
            const auto found = outcome.files.find(piece.name);
            ASSERT_NE(found, outcome.files.end()) << piece.name << " was not written";
            EXPECT_TRUE(sameBytes(d88test::expectedPiece(disk, piece), found->second)) << "in " << piece.name;
        }
    }

    d88test::TempDir root;
    int runs = 0;
};

struct FormatCase {
    const char* label;
    HfeOptions options;
    bool byFloptool;      // an HxC MFM image that floptool writes from the D88
    const char* summary;  // d88ls's summary line after "PATH: 1 disk"
};

HfeOptions hfe(int revision, int cylinders, bool doubleStep = false, bool opcodes = false)
{
    HfeOptions options;
    options.revision = revision;
    options.cylinders = cylinders;
    options.doubleStep = doubleStep;
    options.opcodes = opcodes;
    return options;
}

class Format : public Recorded, public ::testing::WithParamInterface<FormatCase> {};

// Disk A in each recorded form gives the files, messages and listing of
// its D88 image.
TEST_P(Format, IsReadAsTheD88ImageOfItsDisk)
{
    const Disk disk = d88test::diskA(120);
    const fs::path image = root / (GetParam().byFloptool ? "disk.mfm" : "disk.hfe");
    if (GetParam().byFloptool) {
        if (d88test::floptool().empty()) {
            GTEST_SKIP() << "floptool (mame-tools) is not installed";
        }
        d88test::writeFile(root / "source.d88", d88test::buildDisk(disk));
        const auto converted = d88test::runProgram(
            d88test::floptool(), {"floptool", "flopconvert", "d88", "mfm", "source.d88", image.string()},
            root.path(), root.path());
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    } else {
        d88test::writeFile(image, d88test::buildHfe(disk, GetParam().options));
    }
    const Bytes before = d88test::readFile(image);
    const Outcome expected = reference(disk, image);
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(expected.cut.out, got.cut.out));
    EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err));
    expectPieces(got, disk);
    EXPECT_EQ(got.listing.status, 0);
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console(image.string() + ": 1 disk, " + GetParam().summary + "\n")));
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));
    EXPECT_TRUE(got.listing.err.empty());
    EXPECT_TRUE(sameBytes(before, d88test::readFile(image)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Format,
    ::testing::Values(
        FormatCase{"HfeV1", hfe(1, 40), false, "HFE v1, MFM, 250 kbit/s, 80 tracks"},
        FormatCase{"HfeV1With43Cylinders", hfe(1, 43), false,
                   "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 43 cylinders)"},
        FormatCase{"HfeV1DoubleStepped", hfe(1, 80, true), false,
                   "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 80 cylinders, every other one)"},
        FormatCase{"HfeV3WithoutOpcodes", hfe(3, 40), false, "HFE v3, MFM, 250 kbit/s, 80 tracks"},
        FormatCase{"HfeV3WithOpcodes", hfe(3, 40, false, true), false, "HFE v3, MFM, 250 kbit/s, 80 tracks"},
        FormatCase{"HxcMfmByFloptool", HfeOptions{}, true, "HxC MFM, 250 kbit/s, 80 tracks"}),
    d88test::CaseLabel());

// The encoder's HFE images are what an independent reader reads too:
// floptool converts one back to the raw sectors of the disk (it takes no
// image of fewer than 43 cylinders).
TEST_F(Recorded, EncoderIsReadBackByFloptool)
{
    if (d88test::floptool().empty()) {
        GTEST_SKIP() << "floptool (mame-tools) is not installed";
    }
    const Disk disk = d88test::diskA(121);
    d88test::writeFile(root / "disk.hfe", d88test::buildHfe(disk, hfe(1, 43)));
    const auto converted = d88test::runProgram(
        d88test::floptool(), {"floptool", "flopconvert", "hfe", "2d", "disk.hfe", "disk.2d"}, root.path(),
        root.path());
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    EXPECT_TRUE(sameBytes(d88test::buildRaw2d(disk), d88test::readFile(root / "disk.2d")));
}

struct DamageCase {
    const char* label;
    int track;
    int r;
    Damage damage;
    // The D88 image that a dump of the same damage gives.
    void (*asDumped)(d88test::Sector&);
    // d88cut's line for it, where it is not that of the D88 image.
    const char* crcLine;
};

class RecordedDamage : public Recorded, public ::testing::WithParamInterface<DamageCase> {};

// A damaged sector reads as the dump of the same damage: the same files,
// the same listing, and d88cut names a CRC it checked itself.
TEST_P(RecordedDamage, ReadsAsTheDumpOfThatDamage)
{
    const Disk disk = d88test::diskA(122);
    HfeOptions options = hfe(1, 40);
    options.damage[{GetParam().track, GetParam().r}] = GetParam().damage;
    const fs::path image = root / "damaged.hfe";
    d88test::writeFile(image, d88test::buildHfe(disk, options));
    Disk dumped = disk;
    GetParam().asDumped(d88test::sectorOf(dumped, GetParam().track, GetParam().r));
    Outcome expected = reference(dumped, image);
    if (GetParam().crcLine != nullptr) {
        const std::string dumpedAs = expected.cut.err;
        expected.cut.err = d88test::console(GetParam().crcLine);
        ASSERT_NE(dumpedAs, expected.cut.err);
    }
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, expected.cut.status);
    EXPECT_TRUE(sameBytes(expected.cut.out, got.cut.out));
    EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err));
    EXPECT_EQ(got.files, expected.files);
    EXPECT_EQ(got.listing.status, expected.listing.status);
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedDamage,
    ::testing::Values(
        DamageCase{"FlippedDataBit", 77, 10, Damage::dataBit,
                   [](d88test::Sector& s) {
                       s.data.at(10) ^= 0x01;
                       s.status = 0xB0;
                   },
                   "d88cut: MB004: sector C 38 H 1 R 10 of disk 0 failed its data CRC check; its bytes may "
                   "not be the disk's\n"},
        DamageCase{"FlippedIdCrcBit", 77, 10, Damage::idCrcBit, [](d88test::Sector& s) { s.status = 0xA0; },
                   "d88cut: MB004: sector C 38 H 1 R 10 of disk 0 failed its ID CRC check; its bytes may not "
                   "be the disk's\n"},
        DamageCase{"DeletedDataMark", 8, 3, Damage::deletedMark, [](d88test::Sector& s) { s.deleted = 0x10; },
                   nullptr},
        DamageCase{"NoDataMark", 77, 10, Damage::noDataMark,
                   [](d88test::Sector& s) {
                       s.data.clear();
                       s.status = 0xF0;
                   },
                   nullptr}),
    d88test::CaseLabel());

struct UnreadableCase {
    const char* label;
    const char* name;
    Bytes (*image)();
    const char* problem;  // after "PATH: "
};

Bytes validHfe()
{
    return d88test::buildHfe(d88test::diskA(123), hfe(1, 40));
}

class Unreadable : public Recorded, public ::testing::WithParamInterface<UnreadableCase> {};

// A file with the signature whose tracks cannot be decoded is refused by
// both programs, and nothing is written.
TEST_P(Unreadable, IsRefusedWithTheReason)
{
    const fs::path image = root / GetParam().name;
    d88test::writeFile(image, GetParam().image());
    const Outcome got = runBoth(image);
    const std::string line = image.string() + ": " + GetParam().problem + "\n";
    EXPECT_EQ(got.cut.status, 1);
    EXPECT_TRUE(got.cut.out.empty());
    EXPECT_TRUE(sameBytes(d88test::console("d88cut: " + line), got.cut.err));
    EXPECT_TRUE(got.files.empty());
    EXPECT_EQ(got.listing.status, 1);
    EXPECT_TRUE(got.listing.out.empty());
    EXPECT_TRUE(sameBytes(d88test::console("d88ls: " + line), got.listing.err));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unreadable,
    ::testing::Values(
        UnreadableCase{"ShortHeader", "short.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes.resize(100);
                           return bytes;
                       },
                       "not a readable HFE image: the file ends inside its header"},
        UnreadableCase{"TruncatedInTheLastTrack", "cut.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes.resize(bytes.size() - 1000);
                           return bytes;
                       },
                       "not a readable HFE image: the track of cylinder 39 lies past the end of the file"},
        UnreadableCase{"TrackListOutside", "list.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[18] = 0xFF;
                           bytes[19] = 0x7F;
                           return bytes;
                       },
                       "not a readable HFE image: its track list lies past the end of the file"},
        UnreadableCase{"FmTracks", "fm.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[11] = 0x02;
                           return bytes;
                       },
                       "not a readable HFE image: its tracks are ISO/IBM FM (0x02); only ISO/IBM MFM tracks "
                       "are read"},
        UnreadableCase{"NoCylinder", "empty.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[9] = 0;
                           return bytes;
                       },
                       "not a readable HFE image: its header counts no track"},
        UnreadableCase{"HxcMfmSignatureAlone", "signature.mfm",
                       [] { return Bytes{'H', 'X', 'C', 'M', 'F', 'M', 0}; },
                       "not a readable HxC MFM image: the file ends inside its header"},
        UnreadableCase{"HxcMfmWithoutItsTrackList", "bare.mfm",
                       [] {
                           // The header of 40 cylinders of 2 sides whose list
                           // would follow it.
                           return Bytes{'H', 'X', 'C',  'M', 'F', 'M', 0, 40, 0, 2,
                                        0,   0,   0xFA, 0,   4,   19,  0, 0,  0};
                       },
                       "not a readable HxC MFM image: its track list lies past the end of the file"}),
    d88test::CaseLabel());

}  // namespace
