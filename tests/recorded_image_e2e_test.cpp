// SPDX-License-Identifier: MIT
// The built programs on HFE and HxC MFM images of disks made in code: the
// HFE images are written by the tests' own MFM encoder (checked against
// Debian's floptool, which reads them back), the MFM images by floptool
// itself. What the programs make of such an image must be what they make
// of the D88 image of the same disk, but for the summary line and the
// wording of a CRC that was checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "hfe_builder.h"
#include "run_program.h"
#include "scp_builder.h"
#include "stream_builder.h"
#ifdef D88TEST_HAVE_ZLIB
#include "mfi_flux.h"
#endif
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Damage;
using d88test::Disk;
using d88test::GhostOdd;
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

    // Both programs refused the image with `line` ("PATH: REASON\n"), and
    // nothing was written.
    static void expectRefusedByBoth(const Outcome& got, const std::string& line)
    {
        EXPECT_EQ(got.cut.status, 1);
        EXPECT_TRUE(got.cut.out.empty());
        EXPECT_TRUE(sameBytes(d88test::console("d88cut: " + line), got.cut.err));
        EXPECT_TRUE(got.files.empty());
        EXPECT_EQ(got.listing.status, 1);
        EXPECT_TRUE(got.listing.out.empty());
        EXPECT_TRUE(sameBytes(d88test::console("d88ls: " + line), got.listing.err));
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

    // Every piece but `damaged` as the disk holds it; the test checks that one.
    static void expectPiecesBut(const Outcome& outcome, const Disk& disk, const std::string& damaged)
    {
        for (const auto& piece : d88test::pieceSpecs()) {
            if (piece.name != damaged) {
                EXPECT_TRUE(sameBytes(d88test::expectedPiece(disk, piece), outcome.files.at(piece.name)))
                    << piece.name;
            }
        }
    }

    // Each of the lines in the listing, as the console shows it.
    static void expectListed(const Outcome& outcome, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            EXPECT_NE(outcome.listing.out.find(d88test::console(line)), std::string::npos)
                << "no line " << line << "in\n"
                << outcome.listing.out;
        }
    }

    d88test::TempDir root;
    int runs = 0;
};

// KryoFlux stream files are read through their folder or through one of them.
enum class Container { hfe, hxcmfm, hxcmfmByFloptool, scp, streamFolder, streamFile };

struct FormatCase {
    const char* label;
    HfeOptions options;
    Container container;
    const char* summary;             // d88ls's summary line after "PATH: 1 disk"
    void (*alter)(Disk&) = nullptr;  // a change to disk A before it is recorded
    d88test::ScpOptions scp = {};    // for a flux capture, whose recording is `options`
    d88test::StreamOptions streams = {};
};

// An SCP capture of the options' recording.
d88test::ScpOptions capture(const HfeOptions& recording, int revolutions, double jitterNs,
                            std::vector<double> speeds = {}, double indexAt = 0)
{
    d88test::ScpOptions options;
    options.recording = recording;
    options.revolutions = revolutions;
    options.jitterNs = jitterNs;
    options.speeds = std::move(speeds);
    options.drift = 0.01;
    options.indexAt = indexAt;
    return options;
}

HfeOptions hfe(int revision, int cylinders, bool doubleStep = false, bool opcodes = false)
{
    HfeOptions options;
    options.revision = revision;
    options.cylinders = cylinders;
    options.doubleStep = doubleStep;
    options.opcodes = opcodes;
    return options;
}

HfeOptions withIndex(HfeOptions options, d88test::IndexAt at, int sector)
{
    options.indexAt = at;
    options.indexSector = sector;
    return options;
}

template <typename Options, typename Change>
Options changed(Options options, Change change)
{
    change(options);
    return options;
}

// The disk as it is read from the index that the options put: a sector
// whose ID mark comes before the index comes after all the others; and at
// 500 kbit/s a high-density disk.
Disk asRecorded(Disk disk, const HfeOptions& options)
{
    if (options.kbitPerSecond >= 500) {
        disk.mediaType = 0x20;
    }
    if (options.indexAt == d88test::IndexAt::gap) {
        return disk;
    }

    const int idAfterIndex = options.indexAt == d88test::IndexAt::insideIdSync ? 0 : 1;
    for (auto& [track, sectors] : disk.tracks) {
        const auto first = static_cast<std::size_t>(options.indexSector + idAfterIndex) % sectors.size();
        std::rotate(sectors.begin(), sectors.begin() + static_cast<std::ptrdiff_t>(first), sectors.end());
    }
    return disk;
}

// The disk as an SCP capture reads it from its index: the sectors whose ID
// field begins before the index come after the others, as the formatter
// laid them out.
Disk asCaptured(Disk disk, const d88test::ScpOptions& options)
{
    for (auto& [track, sectors] : disk.tracks) {
        const std::size_t cells =
            d88test::recordedSideCells(disk, track / 2, track % 2, options.recording).size() * 8;
        const auto index = static_cast<std::size_t>(options.indexAt * static_cast<double>(cells));
        const auto ids = d88test::idSyncCells(sectors, options.recording);
        const auto before =
            std::count_if(ids.begin(), ids.end(), [index](std::size_t at) { return at < index; });
        std::rotate(sectors.begin(), sectors.begin() + before, sectors.end());
    }
    return disk;
}

// A sector as a dump that read its ID but not its data holds it.
void asMissingData(d88test::Sector& sector)
{
    sector.data.clear();
    sector.status = 0xF0;
}

// The disk as a capture of one revolution reads it whose index falls in
// the first sector's data: that sector, listed last, read whole in no
// revolution.
Disk withTheLastSectorUnread(Disk disk)
{
    for (auto& [track, sectors] : disk.tracks) {
        asMissingData(sectors.back());
    }
    return disk;
}

class Format : public Recorded, public ::testing::WithParamInterface<FormatCase> {};

// Disk A in each recorded form gives the files, messages and listing of
// its D88 image.
TEST_P(Format, IsReadAsTheD88ImageOfItsDisk)
{
    Disk disk = d88test::diskA(120);
    if (GetParam().alter != nullptr) {
        GetParam().alter(disk);
    }
    const Container container = GetParam().container;
    const bool streams = container == Container::streamFolder || container == Container::streamFile;
    const fs::path image = root / (container == Container::hfe            ? "disk.hfe"
                                   : container == Container::scp          ? "disk.scp"
                                   : container == Container::streamFolder ? "disk"
                                   : container == Container::streamFile   ? "disk/track05.1.raw"
                                                                          : "disk.mfm");
    if (container == Container::hxcmfmByFloptool) {
        if (d88test::floptool().empty()) {
            GTEST_SKIP() << "floptool (mame-tools) is not installed";
        }
        d88test::writeFile(root / "source.d88", d88test::buildDisk(disk));
        const auto converted = d88test::runProgram(
            d88test::floptool(), {"floptool", "flopconvert", "d88", "mfm", "source.d88", image.string()},
            root.path(), root.path());
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    } else if (container == Container::scp) {
        d88test::writeFile(image, d88test::buildScp(disk, GetParam().scp));
    } else if (streams) {
        d88test::writeStreams(root / "disk", d88test::streamsOfFlux(d88test::fluxOfDisk(disk, GetParam().scp),
                                                                    GetParam().streams));
    } else if (container == Container::hxcmfm) {
        d88test::writeFile(image, d88test::buildHxcMfm(disk, GetParam().options));
    } else {
        d88test::writeFile(image, d88test::buildHfe(disk, GetParam().options));
    }
    const Bytes before = d88test::readFile(root / (streams ? "disk/track00.0.raw" : image));
    const Outcome expected = reference(container == Container::scp || streams
                                           ? asCaptured(asRecorded(disk, GetParam().options), GetParam().scp)
                                           : asRecorded(disk, GetParam().options),
                                       image);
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
    EXPECT_TRUE(sameBytes(before, d88test::readFile(root / (streams ? "disk/track00.0.raw" : image))));
}

using d88test::IndexAt;

template <typename Change>
d88test::StreamOptions streamsWith(Change change)
{
    d88test::StreamOptions options;
    change(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(Cases, Format,
                         ::testing::
                             Values(
                                 FormatCase{"HfeV1", hfe(1, 40), Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV1With43Cylinders", hfe(1, 43), Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 43 cylinders)"},
                                 FormatCase{"HfeV1DoubleSteppedOn79Cylinders", hfe(1, 79, true),
                                            Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 79 cylinders, "
                                            "every other one)"},
                                 // Cylinder 2 blank: the stepping is told by cylinders 3 and 4.
                                 FormatCase{"HfeV1DoubleSteppedItsSecondCylinderBlank", hfe(1, 80, true),
                                            Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 78 tracks (recorded on 80 cylinders, "
                                            "every other one)",
                                            [](Disk& disk) {
                                                disk.tracks.erase(2);
                                                disk.tracks.erase(3);
                                            }},
                                 FormatCase{"HfeV1DoubleStepped", hfe(1, 80, true), Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 80 cylinders, "
                                            "every other one)"},
                                 // The encoding "unknown", whose cells are MFM.
                                 FormatCase{"HfeV1OfUnknownEncoding",
                                            changed(hfe(1, 40), [](HfeOptions& o) { o.encoding = 0xFF; }),
                                            Container::hfe, "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV3WithoutOpcodes", hfe(3, 40), Container::hfe,
                                            "HFE v3, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV3WithOpcodes", hfe(3, 40, false, true), Container::hfe,
                                            "HFE v3, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HxcMfmByFloptool", HfeOptions{}, Container::hxcmfmByFloptool,
                                            "HxC MFM, 250 kbit/s, 80 tracks"},
                                 // The index anywhere: the sector that straddles it is read whole
                                 // and listed where its ID mark comes from the index. Inside the
                                 // last sector's data, the last, partial block holds sector bytes.
                                 FormatCase{"HfeV1IndexInsideAnIdSync",
                                            withIndex(hfe(1, 40), IndexAt::insideIdSync, 5), Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV1IndexBetweenIdAndData",
                                            withIndex(hfe(1, 40), IndexAt::betweenIdAndData, 0),
                                            Container::hfe, "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV1IndexInsideTheLastData",
                                            withIndex(hfe(1, 40), IndexAt::insideData, 15), Container::hfe,
                                            "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{
                                     "HfeV3IndexAndRateInsideData",
                                     changed(withIndex(hfe(3, 40, false, true), IndexAt::insideData, 7),
                                             [](HfeOptions& o) { o.rateInsideData = true; }),
                                     Container::hfe, "HFE v3, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV3IndexInsideAnIdSync",
                                            withIndex(hfe(3, 40, false, true), IndexAt::insideIdSync, 9),
                                            Container::hfe, "HFE v3, MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{
                                     "HxcMfmIndexInsideData", withIndex(HfeOptions{}, IndexAt::insideData, 3),
                                     Container::hxcmfm, "HxC MFM, 250 kbit/s, 80 tracks"},
                                 FormatCase{"HfeV1At500Kbits",
                                            changed(hfe(1, 40), [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                            Container::hfe, "HFE v1, MFM, 500 kbit/s, 80 tracks"},
                                 FormatCase{
                                     "HfeV1TracksOfDifferentLengths",
                                     changed(hfe(1, 40), [](HfeOptions& o) { o.extraGapPerCylinder = 37; }),
                                     Container::hfe, "HFE v1, MFM, 250 kbit/s, 80 tracks"},
                                 // A 40-track disk in an 80-track drive that stepped once: each
                                 // logical track from its reads on two cylinders.
                                 FormatCase{
                                     "HfeV1GhostOfTheSameTrack",
                                     changed(hfe(1, 80),
                                             [](HfeOptions& o) { o.ghost = GhostOdd::sameTrack; }),
                                     Container::hfe,
                                     "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 80 cylinders, each "
                                     "logical track twice)"},
                                 FormatCase{
                                     "HfeV1GhostOfTheNextTrack",
                                     changed(hfe(1, 81),
                                             [](HfeOptions& o) { o.ghost = GhostOdd::nextTrack; }),
                                     Container::hfe,
                                     "HFE v1, MFM, 250 kbit/s, 80 tracks (recorded on 81 cylinders, each "
                                     "logical track twice)"},
                                 // A sector that carries half its cylinder's number beside the
                                 // track's own (as on some protected disks) is no sign of a drive
                                 // that stepped twice.
                                 FormatCase{"HfeV1WithAnIdOfHalfItsCylinder", hfe(1, 40),
                                            Container::hfe, "HFE v1, MFM, 250 kbit/s, 80 tracks",
                                            [](Disk& disk) {
                                                disk.tracks[4].push_back(d88test::makeSector(
                                                    1, 0, 17, 1, d88test::pattern(256, 4)));
                                            }},
                                 // Flux captures: every revolution a read, each from its index,
                                 // the spindle a few per cent off, jitter on every transition.
                                 FormatCase{"ScpThreeRevolutions", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 3 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 3, 150, {0.97, 1.0, 1.03})},
                                 FormatCase{"ScpIndexInsideASector", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 2, 100, {1.02}, 0.37)},
                                 FormatCase{"ScpOneRevolutionWobbling", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 1 revolution, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            changed(capture(hfe(1, 40), 1, 100, {}, 0.01),
                                                    [](d88test::ScpOptions& o) { o.wobble = 0.05; })},
                                 FormatCase{"ScpFiveRevolutionsWobbling", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 5 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            changed(capture(hfe(1, 40), 5, 150, {0.98, 1.01}),
                                                    [](d88test::ScpOptions& o) { o.wobble = 0.05; })},
                                 FormatCase{"ScpTicksOf50ns", hfe(1, 40), Container::scp,
                                            "SCP v1.9, 2 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            changed(capture(hfe(1, 40), 2, 100),
                                                    [](d88test::ScpOptions& o) {
                                                        o.resolution = 1;
                                                        o.version = 0x19;
                                                    })},
                                 FormatCase{"ScpAt500Kbits",
                                            changed(hfe(1, 40), [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                            Container::scp,
                                            "SCP v2.4, 2 revolutions, MFM, 500 kbit/s, 80 tracks", nullptr,
                                            capture(changed(hfe(1, 40),
                                                            [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                                    2, 50)},
                                 // Every spindle speed a drive has: each revolution's cells
                                 // from its own length. The rate said is the nearest of 250,
                                 // 300 and 500 to what the capture measures.
                                 FormatCase{"ScpAt255Rpm", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 2, 100, {0.85, 0.86}, 0.2)},
                                 // 5 % slow, the index 40 bytes before the first ID's syncs:
                                 // the clock is locked before it.
                                 FormatCase{"ScpSlowWithTheIndexJustBeforeASector", hfe(1, 40),
                                            Container::scp,
                                            "SCP v2.4, 1 revolution, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 1, 100, {0.95}, (158.0 - 40.0) / 6250.0)},
                                 // 2 ms of no flux in the gap after the last sector: one flux
                                 // value of 0 and more than 65,536 ticks in all.
                                 FormatCase{"ScpWithTwoMillisecondsOfNoFlux", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            changed(capture(hfe(1, 40), 2, 100, {1.0, 0.98}),
                                                    [](d88test::ScpOptions& o) {
                                                        o.silenceAt = 0.982;
                                                        o.silenceNs = 2e6;
                                                    })},
                                 FormatCase{"ScpAt345Rpm", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 1 revolution, MFM, 300 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 1, 100, {1.15})},
                                 FormatCase{"ScpInA360RpmDrive", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 2 revolutions, MFM, 300 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 2, 80, {1.2, 1.19})},
                                 FormatCase{"ScpRevolutionsOfEachSpeed", hfe(1, 40), Container::scp,
                                            "SCP v2.4, 3 revolutions, MFM, 250 kbit/s, 80 tracks", nullptr,
                                            capture(hfe(1, 40), 3, 100, {0.87, 1.14, 1.0})},
                                 FormatCase{"ScpAt500KbitsAt270Rpm",
                                            changed(hfe(1, 40), [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                            Container::scp,
                                            "SCP v2.4, 1 revolution, MFM, 500 kbit/s, 80 tracks", nullptr,
                                            capture(changed(hfe(1, 40),
                                                            [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                                    1, 50, {0.9})},
                                 // Data of 0xAA is every interval 4 cells at 500 kbit/s and 2
                                 // at 250: the density is told from the whole revolution.
                                 FormatCase{"ScpAt500KbitsOfAaData",
                                            changed(hfe(1, 40), [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                            Container::scp,
                                            "SCP v2.4, 1 revolution, MFM, 500 kbit/s, 80 tracks",
                                            [](Disk& disk) {
                                                for (auto& [track, sectors] : disk.tracks) {
                                                    for (auto& sector : sectors) {
                                                        if (track != 0 || sector.r != 16) {
                                                            std::fill(sector.data.begin(), sector.data.end(),
                                                                      std::uint8_t{0xAA});
                                                        }
                                                    }
                                                }
                                            },
                                            capture(changed(hfe(1, 40),
                                                            [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                                    1, 50, {1.0}, 0.1)},
                                 FormatCase{
                                     "ScpDoubleStepped", hfe(1, 80, true), Container::scp,
                                     "SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 80 tracks (recorded on 80 "
                                     "cylinders, every other one)",
                                     nullptr, capture(hfe(1, 80, true), 2, 100)},
                                 FormatCase{
                                     "ScpGhostOfTheSameTrack",
                                     changed(hfe(1, 80),
                                             [](HfeOptions& o) { o.ghost = GhostOdd::sameTrack; }),
                                     Container::scp,
                                     "SCP v2.4, 3 revolutions, MFM, 250 kbit/s, 80 tracks (recorded on 80 "
                                     "cylinders, each logical track twice)",
                                     nullptr,
                                     capture(changed(hfe(1, 80),
                                                     [](HfeOptions& o) { o.ghost = GhostOdd::sameTrack; }),
                                             3, 100)},
                                 // KryoFlux stream files: the folder, or any file of the set.
                                 FormatCase{
                                     "StreamFolderThreeRevolutions", hfe(1, 40), Container::streamFolder,
                                     "KryoFlux stream files, 80 of them, 3 revolutions, MFM, 250 kbit/s, "
                                     "80 tracks",
                                     nullptr, capture(hfe(1, 40), 3, 150, {0.97, 1.0, 1.03})},
                                 FormatCase{
                                     "StreamFileWithNopsAndStreamInformation", hfe(1, 40),
                                     Container::streamFile,
                                     "KryoFlux stream files, 80 of them, 2 revolutions, MFM, 250 kbit/s, "
                                     "80 tracks",
                                     nullptr, capture(hfe(1, 40), 2, 100, {1.02}, 0.37),
                                     streamsWith([](d88test::StreamOptions& o) {
                                         o.nopEvery = 97;
                                         o.streamInfoEvery = 1000;
                                         o.leadInValues = 0;
                                         o.trailingValue = false;
                                     })},
                                 // Greaseweazle's clock, named in the information block.
                                 FormatCase{
                                     "StreamFolderOfA72MHzClock", hfe(1, 40), Container::streamFolder,
                                     "KryoFlux stream files, 80 of them, 2 revolutions, MFM, 250 kbit/s, "
                                     "80 tracks",
                                     nullptr, capture(hfe(1, 40), 2, 100, {0.99, 1.01}, 0.6),
                                     streamsWith([](d88test::StreamOptions& o) { o.sampleHz = 72e6; })},
                                 // 3 ms of no flux: a value past 65,535 ticks (an overflow block
                                 // and a Flux3 value).
                                 FormatCase{
                                     "StreamFolderWithThreeMillisecondsOfNoFlux", hfe(1, 40),
                                     Container::streamFolder,
                                     "KryoFlux stream files, 80 of them, 2 revolutions, MFM, 250 kbit/s, "
                                     "80 tracks",
                                     nullptr,
                                     changed(capture(hfe(1, 40), 2, 100, {1.0, 0.98}),
                                             [](d88test::ScpOptions& o) {
                                                 o.silenceAt = 0.975;
                                                 o.silenceNs = 3e6;
                                             })},
                                 FormatCase{
                                     "StreamFolderAt500Kbits",
                                     changed(hfe(1, 40), [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                     Container::streamFolder,
                                     "KryoFlux stream files, 80 of them, 2 revolutions, MFM, 500 kbit/s, "
                                     "80 tracks",
                                     nullptr,
                                     capture(changed(hfe(1, 40),
                                                     [](HfeOptions& o) { o.kbitPerSecond = 500; }),
                                             2, 50)},
                                 FormatCase{
                                     "HxcMfmLongestTrack",
                                     changed(HfeOptions{}, [](HfeOptions& o) { o.firstSideBytes = 32768; }),
                                     Container::hxcmfm, "HxC MFM, 250 kbit/s, 80 tracks"}),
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
    // Recorded as a 40-track disk in an 80-track drive, the damage in both
    // reads of the track.
    GhostOdd ghost = GhostOdd::none;
    // Damage to the next sector of the track as well, and what the dump of
    // it holds: nothing, for an ID that no controller finds.
    Damage nextDamage = Damage::dataBit;
    bool nextLost = false;
};

class RecordedDamage : public Recorded, public ::testing::WithParamInterface<DamageCase> {};

// A damaged sector reads as the dump of the same damage: the same files,
// the same listing, and d88cut names a CRC it checked itself.
TEST_P(RecordedDamage, ReadsAsTheDumpOfThatDamage)
{
    const Disk disk = d88test::diskA(122);
    HfeOptions options = hfe(1, GetParam().ghost == GhostOdd::none ? 40 : 80);
    options.ghost = GetParam().ghost;
    options.damage[{GetParam().track, GetParam().r}] = GetParam().damage;
    if (GetParam().nextLost) {
        options.damage[{GetParam().track, GetParam().r + 1}] = GetParam().nextDamage;
    }
    const fs::path image = root / "damaged.hfe";
    d88test::writeFile(image, d88test::buildHfe(disk, options));
    Disk dumped = disk;
    GetParam().asDumped(d88test::sectorOf(dumped, GetParam().track, GetParam().r));
    if (GetParam().nextLost) {
        d88test::eraseSector(dumped, GetParam().track, GetParam().r + 1);
    }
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
        DamageCase{"NoDataMark", 77, 10, Damage::noDataMark, asMissingData, nullptr},
        DamageCase{"FlippedDataBitInBothReads", 77, 10, Damage::dataBit,
                   [](d88test::Sector& s) {
                       s.data.at(10) ^= 0x01;
                       s.status = 0xB0;
                   },
                   "d88cut: MB004: sector C 38 H 1 R 10 of disk 0 failed its data CRC check; its bytes may "
                   "not be the disk's\n",
                   GhostOdd::sameTrack},
        // The data field that follows is the next sector's, whose ID was
        // lost: too far on to be this one's.
        DamageCase{"NoDataMarkAndTheNextIdLost", 9, 5, Damage::noDataMark, asMissingData, nullptr,
                   GhostOdd::none, Damage::twoSyncs, true}),
    d88test::CaseLabel());

// The reads of a ghost capture are counted and compared: a sector that
// fails in one read and holds in the other is presented good and marked
// in the listing; one whose good reads differ is presented from the first
// and named by d88cut, whose status stays 0 as for a CRC error. An ID read
// wrong in one read is taken for the sector that the other holds in its
// place: a read of it, not a sector of its own.
TEST_F(Recorded, GhostReadsAreCountedAndCompared)
{
    const Disk disk = d88test::diskA(125);
    const fs::path image = root / "ghost.hfe";
    HfeOptions options = hfe(1, 80);
    options.ghost = GhostOdd::sameTrack;
    options.sideDamage[{76, 1, 10}] = Damage::dataBit;   // track 77 R 10, the first read only
    options.sideDamage[{47, 0, 4}] = Damage::otherData;  // track 46 R 4, the second read only
    // Track 76's R 2 read as C 39 in its first read.
    options.sideDamage[{76, 0, 2}] = Damage::idCylinderBit;
    // The first sector of the view, in its first read only.
    options.sideDamage[{0, 0, 1}] = Damage::dataBit;
    d88test::writeFile(image, d88test::buildHfe(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(
        sameBytes(d88test::console("d88cut: MB000: sector C 23 H 0 R 4 of disk 0 read differently in two "
                                   "reads; its bytes may not be the disk's\n"),
                  got.cut.err));
    expectPieces(got, disk);
    EXPECT_EQ(got.listing.status, 0);
    const std::string listing = got.listing.out;
    for (
        const std::string& line :
        {std::string("  track  77: 16 sectors: C 38 H 1 R 1-9 N 1, C 38 H 1 R 10 N 1 [good in 1 of 2 reads], "
                     "C 38 H 1 R 11-16 N 1\n"),
         std::string(
             "  track  46: 16 sectors: C 23 H 0 R 1-3 N 1, C 23 H 0 R 4 N 1 [reads disagree], C 23 H 0 R "
             "5-16 N 1\n"),
         std::string(
             "    MB000   2304 bytes from track 46, sectors 1-9: suspect: C 23 H 0 R 4 read differently in "
             "two reads\n"),
         std::string("    MB004   2560 bytes from track 77, sectors 1-10: complete\n"),
         std::string("  track   0: 16 sectors: C 0 H 0 R 1 N 1 [good in 1 of 2 reads], C 0 H 0 R 2-16 N 1\n"),
         std::string(
             "  track  76: 16 sectors: C 38 H 0 R 1 N 1, C 38 H 0 R 2 N 1 [good in 1 of 2 reads], C 38 H 0 R "
             "3-16 N 1\n"),
         std::string("no sector dumped with an error status\n")}) {
        EXPECT_NE(listing.find(d88test::console(line)), std::string::npos) << "no line " << line << "in\n"
                                                                           << listing;
    }
}

#ifdef __linux__
// A capture read through a block device (here a loop device of the file)
// is told by its signature, as the file is: the same pieces, the same
// listing but for the name.
TEST_F(Recorded, ACaptureThroughABlockDeviceIsReadAsTheFile)
{
    const Disk disk = d88test::diskA(134);
    d88test::ScpOptions flux = capture(hfe(1, 40), 2, 100, {1.01, 0.99});
    Bytes scp = d88test::buildScp(disk, flux);
    scp.resize((scp.size() + 511) / 512 * 512, 0);  // a device holds whole blocks
    d88test::putLe32(scp, 12, 0);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"disk.hfe", d88test::buildHfe(disk, hfe(1, 40))}, {"disk.scp", scp}}) {
        const fs::path file = root / name;
        d88test::writeFile(file, bytes);
        const d88test::LoopDevice loop(file, root.path());
        if (loop.device.empty()) {
            GTEST_SKIP() << "this machine made no loop device to test with";
        }
        const Outcome throughFile = runBoth(file);
        const Outcome got = runBoth(loop.device);
        EXPECT_EQ(got.cut.status, 0) << name << got.cut.err;
        expectPieces(got, disk);
        EXPECT_EQ(got.listing.status, 0) << name << got.listing.err;
        EXPECT_TRUE(sameBytes(withoutFirstLine(throughFile.listing.out), withoutFirstLine(got.listing.out)))
            << name;
    }
}
#endif

// A high-density capture whose index falls at the start of a kilobyte of
// 0xAA: the first 4,096 intervals are all 4 cells at 500 kbit/s, which is
// 2 at 250, and fit 250 the better for their jitter. The density comes
// from intervals all over the revolution.
TEST_F(Recorded, TheDensityIsToldFromTheWholeRevolution)
{
    Disk disk;
    for (int track = 0; track < 80; ++track) {
        for (int r = 1; r <= 4; ++r) {
            disk.tracks[track].push_back(d88test::makeSector(track / 2, track % 2, r, 3, Bytes(1024, 0xAA)));
        }
    }
    disk.mediaType = 0x20;
    HfeOptions recording = hfe(1, 40);
    recording.kbitPerSecond = 500;
    const auto ids = d88test::idSyncCells(disk.tracks[0], recording);
    // The ID field's syncs and mark, ID, CRC, gap; the data field's zeros,
    // syncs and mark: then the data.
    const double dataAt = static_cast<double>(ids.at(0) / 16 + 3 + 1 + 4 + 2 + 22 + 12 + 3 + 1);
    const d88test::ScpOptions options = capture(recording, 1, 50, {}, dataAt / 12500.0);
    const fs::path image = root / "hd.scp";
    d88test::writeFile(image, d88test::buildScp(disk, options));
    // R 1, whose ID came before the index, is read in no revolution whole.
    const Outcome expected = reference(withTheLastSectorUnread(asCaptured(disk, options)), image);
    const Outcome got = runBoth(image);
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console(image.string() +
                                         ": 1 disk, SCP v2.4, 1 revolution, MFM, 500 kbit/s, 80 tracks\n")));
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));
}

// In a ghost capture whose odd cylinders hold the next track, an ID read
// wrong there belongs to the track that cylinder holds: its good read on
// the even cylinder after makes it good in 1 of its 2 reads, and the track
// before gains no sector.
TEST_F(Recorded, ABadIdOnAGhostsOddCylinderStaysWithTheTrackItHolds)
{
    const Disk disk = d88test::diskA(133);
    const fs::path image = root / "ghost.hfe";
    HfeOptions options = hfe(1, 80);
    options.ghost = GhostOdd::nextTrack;
    options.sideDamage[{45, 1, 7}] = Damage::idCrcBit;  // cylinder 45 holds track 47, its R 7
    d88test::writeFile(image, d88test::buildHfe(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0) << got.cut.err;
    expectPieces(got, disk);
    expectListed(
        got, {"  track  45: 16 sectors: C 22 H 1 R 1-16 N 1\n",
              "  track  47: 16 sectors: C 23 H 1 R 1-6 N 1, C 23 H 1 R 7 N 1 [good in 1 of 2 reads], C 23 "
              "H 1 R 8-16 N 1\n"});
}

// Each revolution of a flux capture is a read: a sector that fails in one
// revolution and holds in the other is presented good, no warning, and
// marked in the listing; one that fails in every revolution is reported
// as a CRC error; one whose good reads differ is named.
TEST_F(Recorded, EveryRevolutionIsARead)
{
    const Disk disk = d88test::diskA(126);
    const fs::path image = root / "flux.scp";
    d88test::ScpOptions options = capture(hfe(1, 40), 2, 100, {0.99, 1.02});
    options.revolutionDamage[{77, 10, 0}] = Damage::dataBit;   // MB004, the first revolution only
    options.revolutionDamage[{46, 4, 1}] = Damage::otherData;  // MB000, the second revolution only
    options.recording.damage[{9, 3}] = Damage::dataBit;        // OPMDRV, every revolution
    d88test::writeFile(image, d88test::buildScp(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    // d88cut reads a track's revolutions only until each sector it cuts is
    // good in one: MB000's sector, good in the first, is not read again.
    EXPECT_TRUE(
        sameBytes(d88test::console(
                      "d88cut: OPMDRV: sector C 4 H 1 R 3 of disk 0 failed its data CRC check; its bytes may "
                      "not be the disk's\n"),
                  got.cut.err));
    expectPiecesBut(got, disk, "OPMDRV");
    expectListed(
        got, {"  track  77: 16 sectors: C 38 H 1 R 1-9 N 1, C 38 H 1 R 10 N 1 [good in 1 of 2 reads], "
              "C 38 H 1 R 11-16 N 1\n",
              "  track  46: 16 sectors: C 23 H 0 R 1-3 N 1, C 23 H 0 R 4 N 1 [reads disagree], C 23 H 0 R "
              "5-16 N 1\n",
              "  track   9: 16 sectors: C 4 H 1 R 1-2 N 1, C 4 H 1 R 3 N 1 [status 0xB0 data CRC error], "
              "C 4 H 1 R 4-16 N 1\n"});
}

// A sector whose data CRC fails in every revolution, each time at another
// bit, is rebuilt from the three reads: each bit as most of them read it,
// which passes the CRC. d88cut names it and writes the disk's bytes, with
// status 0; d88ls marks it on its track and its piece. A sector wrong at
// the same bit in every revolution is not: the bits so taken fail it.
TEST_F(Recorded, ASectorBadInEveryRevolutionIsRebuiltFromThem)
{
    const Disk disk = d88test::diskA(137);
    const fs::path image = root / "flux.scp";
    d88test::ScpOptions options = capture(hfe(1, 40), 3, 100, {1.0, 0.99, 1.01});
    options.revolutionDamage[{9, 5, 0}] = Damage::dataBit;  // OPMDRV
    options.revolutionDamage[{9, 5, 1}] = Damage::dataBitLate;
    options.revolutionDamage[{9, 5, 2}] = Damage::dataCrcBit;
    options.recording.damage[{46, 3}] = Damage::dataBit;  // MB000, in every revolution alike
    d88test::writeFile(image, d88test::buildScp(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(
        d88test::console(
            "d88cut: OPMDRV: sector C 4 H 1 R 5 of disk 0 was rebuilt from 3 reads that each failed "
            "its CRC; the rebuilt bytes pass it\n"
            "d88cut: MB000: sector C 23 H 0 R 3 of disk 0 failed its data CRC check; its bytes may "
            "not be the disk's\n"),
        got.cut.err));
    expectPiecesBut(got, disk, "MB000");
    EXPECT_NE(got.files.at("MB000"), d88test::expectedPiece(disk, d88test::pieceSpecs()[7]));
    expectListed(
        got, {"  track   9: 16 sectors: C 4 H 1 R 1-4 N 1, C 4 H 1 R 5 N 1 [rebuilt from 3 reads], C 4 H 1 "
              "R 6-16 N 1\n",
              "sectors 1-12: complete; rebuilt: C 4 H 1 R 5 from 3 reads\n",
              "  track  46: 16 sectors: C 23 H 0 R 1-2 N 1, C 23 H 0 R 3 N 1 [status 0xB0 data CRC "
              "error], C 23 H 0 R 4-16 N 1\n"});
}

// A capture of one revolution: a sector whose data CRC fails where a
// transition was lost is mended there and passes its CRC. d88cut names it and writes the disk's bytes, with
// status 0; d88ls marks it. A bit misread where the cells keep the rule
// (as a misread before the cells were written) is not mended; nor is the
// same lost transition in an HFE image, whose cells another program made
// (a ghost capture, whose two reads would be mended alike).
TEST_F(Recorded, ASectorOfOneReadIsMendedWhereItsCellsShowAMisreadTransition)
{
    const Disk disk = d88test::diskA(139);
    HfeOptions recording = hfe(1, 40);
    recording.damage[{9, 5}] = Damage::lostTransition;  // OPMDRV
    recording.damage[{8, 3}] = Damage::lostTransition;  // PSGDRV
    recording.damage[{46, 3}] = Damage::dataBit;        // MB000
    const fs::path image = root / "flux.scp";
    d88test::writeFile(image, d88test::buildScp(disk, capture(recording, 1, 100, {1.01})));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(
        d88test::console(
            "d88cut: OPMDRV: sector C 4 H 1 R 5 of disk 0 was rebuilt from 1 read that failed its CRC, "
            "its misread transitions put right; the rebuilt bytes pass it\n"
            "d88cut: PSGDRV: sector C 4 H 0 R 3 of disk 0 was rebuilt from 1 read that failed its CRC, "
            "its misread transitions put right; the rebuilt bytes pass it\n"
            "d88cut: MB000: sector C 23 H 0 R 3 of disk 0 failed its data CRC check; its bytes may "
            "not be the disk's\n"),
        got.cut.err));
    expectPiecesBut(got, disk, "MB000");
    expectListed(
        got, {"  track   9: 16 sectors: C 4 H 1 R 1-4 N 1, C 4 H 1 R 5 N 1 [rebuilt from 1 read], C 4 H 1 "
              "R 6-16 N 1\n",
              "sectors 1-12: complete; rebuilt: C 4 H 1 R 5 from 1 read\n",
              "  track  46: 16 sectors: C 23 H 0 R 1-2 N 1, C 23 H 0 R 3 N 1 [status 0xB0 data CRC "
              "error], C 23 H 0 R 4-16 N 1\n"});
    const fs::path recorded = root / "cells.hfe";
    HfeOptions ghost = hfe(1, 80);
    ghost.ghost = GhostOdd::sameTrack;
    ghost.damage = recording.damage;
    d88test::writeFile(recorded, d88test::buildHfe(disk, ghost));
    const Outcome cells = runBoth(recorded);
    EXPECT_NE(cells.cut.err.find(d88test::console("d88cut: OPMDRV: sector C 4 H 1 R 5 of disk 0 failed its "
                                                  "data CRC check; its bytes may not be the disk's\n")),
              std::string::npos)
        << cells.cut.err;
    EXPECT_EQ(cells.cut.err.find("rebuilt"), std::string::npos) << cells.cut.err;
}

// Three revolutions: in the first a sector's data mark was not found, in
// the others its data field was, its CRC failed at one bit each. The
// sector is rebuilt from those two (the four ways of taking the two bits),
// as if the first had not read it, and its piece goes on past it.
TEST_F(Recorded, ASectorWhoseDataOneRevolutionMissedIsRebuiltFromTheOthers)
{
    const Disk disk = d88test::diskA(140);
    const fs::path image = root / "flux.scp";
    d88test::ScpOptions options = capture(hfe(1, 40), 3, 100, {1.0, 1.01, 0.99});
    options.revolutionDamage[{9, 5, 0}] = Damage::noDataMark;  // OPMDRV
    options.revolutionDamage[{9, 5, 1}] = Damage::dataBit;
    options.revolutionDamage[{9, 5, 2}] = Damage::dataBitLate;
    d88test::writeFile(image, d88test::buildScp(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(
        d88test::console(
            "d88cut: OPMDRV: sector C 4 H 1 R 5 of disk 0 was rebuilt from 2 reads that each failed "
            "its CRC; the rebuilt bytes pass it\n"),
        got.cut.err));
    expectPieces(got, disk);
    expectListed(got,
                 {"  track   9: 16 sectors: C 4 H 1 R 1-4 N 1, C 4 H 1 R 5 N 1 [rebuilt from 2 reads], C 4 "
                  "H 1 R 6-16 N 1\n"});
}

// A ghost capture holds each track twice: a sector bad in both reads, each
// time at one other bit, is rebuilt from the two (the four ways of taking
// the two bits they differ on, one of which passes the CRC).
TEST_F(Recorded, ASectorBadInBothReadsOfAGhostCaptureIsRebuilt)
{
    const Disk disk = d88test::diskA(138);
    const fs::path image = root / "ghost.hfe";
    HfeOptions options = hfe(1, 80);
    options.ghost = GhostOdd::sameTrack;
    options.sideDamage[{46, 0, 3}] = Damage::dataBit;      // track 46 R 3 (MB000), its first read
    options.sideDamage[{47, 0, 3}] = Damage::dataBitLate;  // and its second, elsewhere
    d88test::writeFile(image, d88test::buildHfe(disk, options));
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(
        d88test::console(
            "d88cut: MB000: sector C 23 H 0 R 3 of disk 0 was rebuilt from 2 reads that each failed "
            "its CRC; the rebuilt bytes pass it\n"),
        got.cut.err));
    expectPieces(got, disk);
    EXPECT_NE(got.listing.out.find(d88test::console("  track  46: 16 sectors: C 23 H 0 R 1-2 N 1, C 23 H 0 R "
                                                    "3 N 1 [rebuilt from 2 reads], C 23 H 0 R "
                                                    "4-16 N 1\n")),
              std::string::npos)
        << got.listing.out;
}

// A capture of one revolution whose index falls inside a sector holds
// that sector's ID at its end and its data at its start: the sector is
// listed last, with no data (status 0xF0), as a dump that could not read
// its data lists it, and d88cut cuts it as missing.
TEST_F(Recorded, ASectorCutByTheEndOfTheLastRevolutionMissesItsData)
{
    const Disk disk = d88test::diskA(131);
    const fs::path image = root / "once.scp";
    const d88test::ScpOptions options = capture(hfe(1, 40), 1, 100, {1.01}, 0.37);
    d88test::writeFile(image, d88test::buildScp(disk, options));
    const Outcome expected = reference(withTheLastSectorUnread(asCaptured(disk, options)), image);
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 1);
    EXPECT_EQ(got.cut.status, expected.cut.status);
    EXPECT_TRUE(sameBytes(expected.cut.out, got.cut.out));
    EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err));
    EXPECT_EQ(got.files, expected.files);
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));
}

#ifdef D88TEST_HAVE_ZLIB
// Flux that this project's encoder never made: floptool writes disk A as
// MFI, whose flux becomes an SCP capture of three revolutions (each with
// jitter of its own and a speed a little off); what the programs make of
// it is what they make of the D88 image.
TEST_F(Recorded, FloptoolsFluxIsReadAsItsDisk)
{
    if (d88test::floptool().empty()) {
        GTEST_SKIP() << "floptool (mame-tools) is not installed";
    }
    const Disk disk = d88test::diskA(129);
    d88test::writeFile(root / "source.d88", d88test::buildDisk(disk));
    const auto converted = d88test::runProgram(
        d88test::floptool(), {"floptool", "flopconvert", "d88", "mfi", "source.d88", "disk.mfi"}, root.path(),
        root.path());
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    const auto tracks = d88test::readMfi(d88test::readFile(root / "disk.mfi"));
    ASSERT_EQ(tracks.size(), 80U);
    std::map<std::pair<int, int>, std::vector<std::vector<double>>> sides;
    std::mt19937 engine(7);
    std::normal_distribution<double> jitter(0.0, 100.0);
    // Each transition moved on its own: the jitter of a position, not of
    // an interval, which would add up along the track.
    for (const auto& [side, track] : tracks) {
        double time = 0;
        double last = 0;
        for (const double speed : {0.98, 1.0, 1.02}) {
            std::vector<double> revolution;
            time += sides[side].empty() ? 0 : track.toIndex / speed;
            for (const double interval : track.intervals) {
                time += interval / speed;
                const double at = time + jitter(engine);
                revolution.push_back(std::max(50.0, at - last));
                last = at;
            }
            sides[side].push_back(std::move(revolution));
        }
    }
    d88test::ScpOptions options;
    options.revolutions = 3;
    const fs::path image = root / "floptool.scp";
    d88test::writeFile(image, d88test::scpOfFlux(sides, options));
    const Outcome expected = reference(disk, image);
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(sameBytes(expected.cut.out, got.cut.out));
    EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err));
    expectPieces(got, disk);
    EXPECT_EQ(firstLine(got.listing.out),
              image.string() + ": 1 disk, SCP v2.4, 3 revolutions, MFM, 250 kbit/s, 80 tracks");
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));

    // floptool writes no KryoFlux streams: the same flux as a set of them,
    // at KryoFlux's own clock.
    const fs::path set = root / "floptool";
    d88test::writeStreams(set, d88test::streamsOfFlux(sides, {}));
    const Outcome expectedOfSet = reference(disk, set);
    const Outcome ofSet = runBoth(set);
    EXPECT_EQ(ofSet.cut.status, 0);
    EXPECT_TRUE(sameBytes(expectedOfSet.cut.err, ofSet.cut.err));
    expectPieces(ofSet, disk);
    EXPECT_EQ(firstLine(ofSet.listing.out),
              set.string() +
                  ": 1 disk, KryoFlux stream files, 80 of them, 3 revolutions, MFM, 250 kbit/s, 80 tracks");
    EXPECT_TRUE(sameBytes(withoutFirstLine(expectedOfSet.listing.out), withoutFirstLine(ofSet.listing.out)));
}
#endif

// A capture of one side names its tracks 2 x cylinder + head or by
// cylinder: both are read as the tracks of that side.
TEST_F(Recorded, ACaptureOfOneSideInEitherNumbering)
{
    const Disk disk = d88test::diskA(127);
    struct Case {
        int heads;
        bool byCylinder;
        const char* summary;
    };
    for (const Case c : {Case{1, true, "side 0 only, its tracks numbered by cylinder"},
                         Case{1, false, "side 0 only, its tracks numbered 2 x cylinder + head"},
                         Case{2, true, "side 1 only, its tracks numbered by cylinder"},
                         Case{2, false, "side 1 only, its tracks numbered 2 x cylinder + head"}}) {
        d88test::ScpOptions options = capture(hfe(1, 40), 2, 100);
        options.heads = c.heads;
        options.cylinderNumbering = c.byCylinder;
        const fs::path image = root / "side.scp";
        d88test::writeFile(image, d88test::buildScp(disk, options));
        Disk side = disk;
        for (auto it = side.tracks.begin(); it != side.tracks.end();) {
            it = it->first % 2 == c.heads - 1 ? std::next(it) : side.tracks.erase(it);
        }
        const Outcome expected = reference(side, image);
        const Outcome got = runBoth(image);
        EXPECT_EQ(firstLine(got.listing.out),
                  firstLine(d88test::console(
                      image.string() + ": 1 disk, SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 40 tracks, " +
                      c.summary + "\n")))
            << c.summary;
        // From the disk's line on: the D88 image of one side has notes of its
        // own on what its track table lacks.
        const auto disks = [](const std::string& listing) { return listing.substr(listing.find("disk 0:")); };
        EXPECT_TRUE(sameBytes(disks(expected.listing.out), disks(got.listing.out))) << c.summary;
        EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err)) << c.summary;
        EXPECT_EQ(got.files, expected.files) << c.summary;
    }
}

// Three letters are too weak a sign: a file that begins with "SCP" and
// whose header cannot be one is read as it was before, as the same bytes
// with another first letter are.
TEST_F(Recorded, AnScpSignatureWithoutAPlausibleHeaderIsReadAsBefore)
{
    const Bytes valid = d88test::buildScp(d88test::diskA(128), capture(hfe(1, 1), 1, 0));
    for (const auto& [offset, value] :
         std::vector<std::pair<std::size_t, std::uint8_t>>{{5, 0}, {6, 9}, {7, 168}, {9, 8}}) {
        Bytes odd = valid;
        odd[offset] = value;
        if (offset == 6) {
            odd[7] = 8;  // start after end
        }
        const fs::path image = root / "odd.img";
        d88test::writeFile(image, odd);
        const Outcome got = runBoth(image);
        odd[0] = 'X';
        d88test::writeFile(image, odd);
        const Outcome before = runBoth(image);
        EXPECT_EQ(got.cut.status, before.cut.status) << offset;
        EXPECT_EQ(got.cut.err, before.cut.err) << offset;
        EXPECT_EQ(firstLine(got.listing.out), firstLine(before.listing.out)) << offset;
        EXPECT_EQ(firstLine(got.listing.out).find("SCP"), std::string::npos) << offset;
    }
}

// A capture of one track, its start track its end track, is a capture.
TEST_F(Recorded, AnScpCaptureOfOneTrackIsOne)
{
    Disk disk = d88test::diskA(135);
    disk.tracks.erase(disk.tracks.upper_bound(0), disk.tracks.end());
    d88test::ScpOptions options = capture(hfe(1, 1), 1, 0);
    options.heads = 1;
    const Bytes bytes = d88test::buildScp(disk, options);
    ASSERT_EQ(bytes[6], bytes[7]);
    const fs::path image = root / "one.scp";
    d88test::writeFile(image, bytes);
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.listing.status, 0) << got.listing.err;
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console(image.string() +
                                         ": 1 disk, SCP v2.4, 1 revolution, MFM, 250 kbit/s, 1 track, side 0 "
                                         "only, its tracks numbered 2 x cylinder + head\n")));
}

// As greaseweazle writes them: more than 32 revolutions, of which the
// first 32 are read, and the version in the footer, 0 in the header.
TEST_F(Recorded, AnScpCaptureIsTakenAsGreaseweazleWritesIt)
{
    Disk disk = d88test::diskA(132);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    d88test::ScpOptions options = capture(hfe(1, 1), 33, 50);
    options.version = 0;
    options.flags = 0x21;
    Bytes bytes = d88test::buildScp(disk, options);
    const Bytes footer = {0, 0, 0, 0, 0x24, 'F', 'P', 'C', 'S'};
    bytes.insert(bytes.end(), footer.begin(), footer.end());
    d88test::putLe32(bytes, 12, 0);  // no checksum given
    const fs::path image = root / "gw.scp";
    d88test::writeFile(image, bytes);
    const Outcome got = runBoth(image);
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console(image.string() +
                                         ": 1 disk, SCP v2.4, 33 revolutions (the first 32 read), MFM, 250 "
                                         "kbit/s, 2 tracks\n")));
    EXPECT_EQ(got.listing.status, 0) << got.listing.err;
    EXPECT_NE(got.listing.out.find(d88test::console("  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n")),
              std::string::npos)
        << got.listing.out;

    Bytes unsigned_ = bytes;
    unsigned_.back() = 'X';  // no footer after all: the header's version
    d88test::writeFile(image, unsigned_);
    EXPECT_EQ(firstLine(runBoth(image).listing.out).find(": 1 disk, SCP v0.0, 33 revolutions"),
              image.string().size());
}

// d88ls reads the whole capture for its checksum and says on the summary
// line when it is wrong; a checksum of 0 is none given. d88cut does not
// read the file for it.
TEST_F(Recorded, AWrongScpChecksumIsOnTheSummaryLine)
{
    Disk disk = d88test::diskA(130);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    const Bytes valid = d88test::buildScp(disk, capture(hfe(1, 1), 2, 0));
    const std::string summary = ": 1 disk, SCP v2.4, 2 revolutions, MFM, 250 kbit/s, 2 tracks";
    Bytes wrong = valid;
    wrong.back() =
        static_cast<std::uint8_t>(wrong.back() ^ 0x01U);  // the last flux value, a tick longer or shorter
    Bytes none = wrong;
    for (std::size_t at = 12; at < 16; ++at) {
        none.at(at) = 0;
    }
    const fs::path image = root / "sum.scp";
    d88test::writeFile(image, valid);
    const Outcome first = runBoth(image);
    for (const auto& [bytes, suffix] : std::vector<std::pair<Bytes, std::string>>{
             {valid, ""}, {wrong, ", its checksum wrong"}, {none, ""}}) {
        d88test::writeFile(image, bytes);
        const Outcome got = runBoth(image);
        EXPECT_EQ(firstLine(got.listing.out),
                  firstLine(d88test::console(image.string() + summary + suffix + "\n")));
        EXPECT_EQ(got.cut.status, first.cut.status);
        EXPECT_EQ(got.cut.err, first.cut.err);
    }
}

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

// A small capture: one cylinder of disk A, one revolution.
Bytes validScp()
{
    Disk disk = d88test::diskA(124);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    return d88test::buildScp(disk, capture(hfe(1, 1), 1, 0));
}

class Unreadable : public Recorded, public ::testing::WithParamInterface<UnreadableCase> {};

// A file with the signature whose tracks cannot be decoded is refused by
// both programs, and nothing is written.
TEST_P(Unreadable, IsRefusedWithTheReason)
{
    const fs::path image = root / GetParam().name;
    d88test::writeFile(image, GetParam().image());
    expectRefusedByBoth(runBoth(image), image.string() + ": " + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unreadable,
    ::testing::Values(
        UnreadableCase{
            "ScpNotIndexCued", "flux.scp",
            [] {
                Bytes bytes = validScp();
                bytes[8] = 0x00;
                return bytes;
            },
            "not a readable SCP image: its revolutions are not cued to the index, so none has a start"},
        UnreadableCase{"ScpExtendedMode", "flux.scp",
                       [] {
                           Bytes bytes = validScp();
                           bytes[8] = 0x41;
                           return bytes;
                       },
                       "not a readable SCP image: it is in extended mode, which is not read"},
        UnreadableCase{"ScpNoTrackHeader", "flux.scp",
                       [] {
                           Bytes bytes = validScp();
                           bytes.at(d88test::le32(bytes, 16)) = 'X';
                           return bytes;
                       },
                       "not a readable SCP image: the header of track 0 is not a track header"},
        UnreadableCase{"ScpFluxPastTheEnd", "flux.scp",
                       [] {
                           Bytes bytes = validScp();
                           d88test::putLe32(bytes, d88test::le32(bytes, 16) + 12,
                                            static_cast<std::uint32_t>(bytes.size()));
                           return bytes;
                       },
                       "not a readable SCP image: the flux of track 0 lies past the end of the file"},
        UnreadableCase{"ScpNoTrack", "flux.scp",
                       [] {
                           Bytes bytes = validScp();
                           std::fill(bytes.begin() + 16, bytes.begin() + 16 + 168 * 4, 0);
                           return bytes;
                       },
                       "not a readable SCP image: its header counts no track"},
        // Flux of no sector, in every revolution: a capture of a blank or
        // unformatted disk, or read at the wrong density.
        UnreadableCase{"ScpOfNoSector", "blank.scp",
                       [] {
                           d88test::ScpOptions options = capture(hfe(1, 40), 3, 100, {0.98, 1.0, 1.02});
                           return d88test::buildScp(Disk{}, options);
                       },
                       "not a readable SCP image: no track of it holds a sector that can be read"},
        UnreadableCase{"HfeOfNoSector", "blank.hfe", [] { return d88test::buildHfe(Disk{}, hfe(1, 40)); },
                       "not a readable HFE image: no track of it holds a sector that can be read"},
        // Of an unknown encoding, and no MFM in its cells: FM, say.
        UnreadableCase{
            "HfeOfUnknownEncodingNotMfm", "fm.hfe",
            [] {
                HfeOptions options = hfe(1, 40);
                options.encoding = 0xFF;
                for (int track = 0; track < 80; ++track) {
                    options.fmTracks.insert(track);
                }
                return d88test::buildHfe(d88test::diskA(123), options);
            },
            "not a readable HFE image: its tracks are of an unknown encoding (0xFF); only ISO/IBM MFM "
            "tracks are read"},
        UnreadableCase{"HxcMfmOfNoSector", "blank.mfm",
                       [] { return d88test::buildHxcMfm(Disk{}, hfe(1, 2)); },
                       "not a readable HxC MFM image: no track of it holds a sector that can be read"},
        // No writer gives two revolutions one block of flux; a crafted file
        // that gives every revolution of every track one would cost a
        // decode of it for each.
        UnreadableCase{
            "ScpRevolutionsShareTheirFlux", "shared.scp",
            [] {
                Disk disk = d88test::diskA(124);
                disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
                Bytes bytes = d88test::buildScp(disk, capture(hfe(1, 1), 2, 0));
                const std::size_t track = d88test::le32(bytes, 16);
                d88test::putLe32(bytes, track + 4 + 12 + 8, d88test::le32(bytes, track + 4 + 8));
                d88test::putLe32(bytes, track + 4 + 12 + 4, d88test::le32(bytes, track + 4 + 4));
                d88test::putLe32(bytes, 12, 0);
                return bytes;
            },
            "not a readable SCP image: the flux of track 0 is also another track's or revolution's"},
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
        UnreadableCase{"BadRevision", "revision.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[8] = 2;
                           return bytes;
                       },
                       "not a readable HFE image: format revision 2 is not one that is read"},
        UnreadableCase{"V3OfRevision1", "v3.hfe",
                       [] {
                           Bytes bytes = d88test::buildHfe(d88test::diskA(123), hfe(3, 40));
                           bytes[8] = 1;
                           return bytes;
                       },
                       "not a readable HFE image: format revision 1 is not one that is read"},
        UnreadableCase{"HxcMfmThreeSides", "sides.mfm",
                       [] {
                           Bytes bytes = d88test::buildHxcMfm(d88test::diskA(123));
                           bytes[9] = 3;
                           return bytes;
                       },
                       "not a readable HxC MFM image: its header counts 3 sides"},
        UnreadableCase{"ThreeSides", "sides.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[10] = 3;
                           return bytes;
                       },
                       "not a readable HFE image: its header counts 3 sides"},
        UnreadableCase{"Track0OfItsOwnEncoding", "track0.hfe",
                       [] {
                           Bytes bytes = validHfe();
                           bytes[24] = 0x00;  // side 1 of track 0 says its own encoding
                           bytes[25] = 0x02;
                           return bytes;
                       },
                       "not a readable HFE image: its tracks are ISO/IBM FM (0x02); only ISO/IBM MFM tracks "
                       "are read"},
        // Overlapping fields of size code 7 decode to more records than a
        // track can hold: d88cut finds it on reading track 0, d88ls at once.
        UnreadableCase{"MoreDataThanATrackHolds", "crafted.hfe",
                       [] {
                           Disk disk = d88test::diskA(124);
                           auto& track = disk.tracks[0];
                           for (int r = 0; r < 5; ++r) {
                               track.insert(track.begin(),
                                            d88test::makeSector(0, 0, 100 + r, 7, Bytes(16, 0x77)));
                           }
                           return d88test::buildHfe(disk, hfe(1, 40));
                       },
                       "not a readable HFE image: its tracks hold more sector data than any floppy disk"},
        UnreadableCase{"HxcMfmTrackTooLong", "long.mfm",
                       [] {
                           HfeOptions options;
                           options.firstSideBytes = 32769;
                           return d88test::buildHxcMfm(d88test::diskA(123), options);
                       },
                       "not a readable HxC MFM image: the track of cylinder 0 is longer than any floppy disk "
                       "track"},
        UnreadableCase{
            "HxcMfmTruncatedInTheLastTrack", "cut.mfm",
            [] {
                Bytes bytes = d88test::buildHxcMfm(d88test::diskA(123));
                bytes.resize(bytes.size() - 1000);
                return bytes;
            },
            "not a readable HxC MFM image: the track of cylinder 39 lies past the end of the file"},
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

// KryoFlux stream files of one cylinder of disk A, one revolution.
std::map<std::string, Bytes> validStreams()
{
    Disk disk = d88test::diskA(124);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    return d88test::streamsOfFlux(d88test::fluxOfDisk(disk, capture(hfe(1, 1), 1, 0)), {});
}

// The stream end block and the end of file's: the last 16 bytes.
constexpr std::size_t kStreamEndFromEnd = 16;

struct UnreadableStreamsCase {
    const char* label;
    void (*alter)(Bytes& side0);  // track00.0.raw
    const char* problem;          // after "PATH: not a readable KryoFlux stream image: "
};

class UnreadableStreams : public Recorded, public ::testing::WithParamInterface<UnreadableStreamsCase> {};

// A stream that cannot be read whole is refused by both programs, its
// file named, and nothing is written.
TEST_P(UnreadableStreams, AreRefusedWithTheFileAndTheReason)
{
    auto files = validStreams();
    GetParam().alter(files.at("track00.0.raw"));
    d88test::writeStreams(root / "set", files);
    for (const fs::path& image : {root / "set", root / "set" / "track00.1.raw"}) {
        expectRefusedByBoth(runBoth(image), image.string() + ": not a readable KryoFlux stream image: " +
                                                GetParam().problem + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStreams,
    ::testing::Values(
        UnreadableStreamsCase{"TruncatedFlux3Block",
                              [](Bytes& side) {
                                  side.resize(side.size() - kStreamEndFromEnd);
                                  side.insert(side.end(), {0x0C, 0x01});
                              },
                              "track00.0.raw ends inside a block"},
        UnreadableStreamsCase{"TruncatedNop3Block",
                              [](Bytes& side) {
                                  side.resize(side.size() - kStreamEndFromEnd);
                                  side.push_back(0x0A);
                              },
                              "track00.0.raw ends inside a block"},
        UnreadableStreamsCase{"OutOfBandSizePastTheEnd",
                              [](Bytes& side) { side.resize(side.size() - 4 - 3); },
                              "track00.0.raw ends inside a block"},
        UnreadableStreamsCase{"StreamEndOutOfSync",
                              [](Bytes& side) { ++side[side.size() - kStreamEndFromEnd + 4]; },
                              "track00.0.raw is out of sync: a block's stream position is not the stream's"},
        // An index block whose pulse the stream has passed already.
        UnreadableStreamsCase{"IndexBehindTheStream",
                              [](Bytes& side) {
                                  const std::size_t end = side.size() - kStreamEndFromEnd;
                                  const std::uint32_t at = d88test::streamPositionAt(side, end);
                                  const Bytes index = {0x0D, 0x02, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                                  Bytes block = index;
                                  d88test::putLe32(block, 4, at - 10);
                                  side.insert(side.begin() + static_cast<std::ptrdiff_t>(end), block.begin(),
                                              block.end());
                              },
                              "track00.0.raw is out of sync: a block's stream position is not the stream's"},
        UnreadableStreamsCase{"FailedRead",
                              [](Bytes& side) { side[side.size() - kStreamEndFromEnd + 8] = 2; },
                              "track00.0.raw ends with a failed read (stream end code 2)"}),
    d88test::CaseLabel());

// The same flux as an SCP capture and as stream files of its clock is
// read the same: the listing below its summary line, the messages and
// the pieces, damage, jitter, wobble and all.
TEST_F(Recorded, StreamFilesOfAnScpCapturesFluxAreReadAsIt)
{
    Disk disk = d88test::diskA(131);
    d88test::ScpOptions options = capture(hfe(1, 40), 3, 220, {0.98, 1.01, 1.0}, 0.21);
    options.wobble = 0.03;
    options.seed = 5;
    options.revolutionDamage[{4, 2, 0}] = Damage::dataBit;
    options.revolutionDamage[{4, 2, 1}] = Damage::dataBit;
    options.revolutionDamage[{9, 7, 2}] = Damage::otherData;
    const d88test::FluxSides sides = d88test::fluxOfDisk(disk, options);
    const fs::path scp = root / "disk.scp";
    d88test::writeFile(scp, d88test::scpOfFlux(sides, options));
    d88test::StreamOptions streams;
    streams.sampleHz = 40e6;  // ticks of 25 ns, as the SCP file's
    streams.nopEvery = 211;
    d88test::writeStreams(root / "disk", d88test::streamsOfFlux(sides, streams));
    Outcome expected = runBoth(scp);
    for (auto* text : {&expected.cut.out, &expected.cut.err, &expected.listing.err}) {
        replaceAll(*text, scp.string(), (root / "disk").string());
    }
    const Outcome got = runBoth(root / "disk");
    EXPECT_NE(expected.cut.err, "");  // the damage is named
    EXPECT_EQ(got.cut.status, expected.cut.status);
    EXPECT_TRUE(sameBytes(expected.cut.out, got.cut.out));
    EXPECT_TRUE(sameBytes(expected.cut.err, got.cut.err));
    EXPECT_EQ(got.files, expected.files);
    EXPECT_EQ(got.listing.status, expected.listing.status);
    EXPECT_TRUE(sameBytes(withoutFirstLine(expected.listing.out), withoutFirstLine(got.listing.out)));
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console((root / "disk").string() +
                                         ": 1 disk, KryoFlux stream files, 80 of them, 3 revolutions, MFM, "
                                         "250 kbit/s, 80 tracks\n")));
}

// d88cut reads only the files of the sides it needs: the first, one that
// tells the stepping (cylinder 2's, whose IDs are of its own cylinder),
// and those of its pieces. Files of cylinders 1, 3 and 10 that cannot be
// read change nothing in its run; d88ls, which reads every side, refuses
// the set.
TEST_F(Recorded, D88cutReadsOnlyTheStreamFilesItNeeds)
{
    const Disk disk = d88test::diskA(133);
    auto files = d88test::streamsOfFlux(d88test::fluxOfDisk(disk, capture(hfe(1, 40), 1, 50)), {});
    for (const char* name : {"track01.0.raw", "track01.1.raw", "track03.0.raw", "track10.1.raw"}) {
        Bytes& side = files.at(name);
        side.resize(side.size() - kStreamEndFromEnd);
        side.push_back(0x0C);  // a Flux3 block cut short
    }
    d88test::writeStreams(root / "set", files);
    const Outcome got = runBoth(root / "set");
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(got.cut.err.empty()) << got.cut.err;
    expectPieces(got, disk);
    EXPECT_EQ(got.listing.status, 1);
    EXPECT_TRUE(
        sameBytes(d88test::console("d88ls: " + (root / "set").string() +
                                   ": not a readable KryoFlux stream image: track01.0.raw ends inside a "
                                   "block\n"),
                  got.listing.err));
}

// d88cut reads a track's revolutions only until every sector it cuts of
// it is good in one: a third revolution of track 46 whose flux lies past
// the end of the file is never reached, where d88ls, reading every
// revolution, refuses the capture; a sector bad in the first revolution
// is still read from the second.
TEST_F(Recorded, D88cutReadsRevolutionsUntilItsSectorsAreGood)
{
    const Disk disk = d88test::diskA(134);
    d88test::ScpOptions options = capture(hfe(1, 40), 3, 100, {1.0, 0.99, 1.01});
    options.revolutionDamage[{47, 2, 0}] = Damage::dataBit;  // MB002, the first revolution only
    Bytes bytes = d88test::buildScp(disk, options);
    const std::size_t track46 = d88test::le32(bytes, 16 + 4 * 46);
    d88test::putLe32(bytes, track46 + 4 + 2 * 12 + 4, 0x00FFFFFF);  // the third revolution's flux count
    d88test::putLe32(bytes, 12, 0);                                 // no checksum to be wrong
    const fs::path image = root / "flux.scp";
    d88test::writeFile(image, bytes);
    const Outcome got = runBoth(image);
    EXPECT_EQ(got.cut.status, 0);
    EXPECT_TRUE(got.cut.err.empty()) << got.cut.err;
    expectPieces(got, disk);
    EXPECT_EQ(got.listing.status, 1);
    EXPECT_TRUE(
        sameBytes(d88test::console("d88ls: " + image.string() +
                                   ": not a readable SCP image: the flux of track 46 lies past the end "
                                   "of the file\n"),
                  got.listing.err));
}

// A side whose file is missing is named on the summary line and read as
// a side of no sector; a folder of two sets is refused, naming one file
// of each; a file of a set that is not there cannot be opened.
TEST_F(Recorded, AStreamSetNamesWhatItLacks)
{
    Disk disk = d88test::diskA(132);
    disk.tracks.erase(disk.tracks.upper_bound(9), disk.tracks.end());
    auto files = d88test::streamsOfFlux(d88test::fluxOfDisk(disk, capture(hfe(1, 5), 1, 50)), {});
    files.erase("track03.1.raw");
    d88test::writeStreams(root / "set", files);
    const Outcome got = runBoth(root / "set");
    EXPECT_EQ(firstLine(got.listing.out),
              firstLine(d88test::console((root / "set").string() +
                                         ": 1 disk, KryoFlux stream files, 9 of them, 1 revolution, MFM, "
                                         "250 kbit/s, 9 tracks, track03.1.raw missing\n")));
    EXPECT_EQ(got.listing.status, 0);

    d88test::writeStreams(root / "two", files);
    d88test::writeFile(root / "two" / "other00.0.raw", files.at("track00.0.raw"));
    const Outcome two = runBoth(root / "two");
    const std::string names = two.cut.err.find("(track") != std::string::npos
                                  ? "(track00.0.raw, other00.0.raw)"
                                  : "(other00.0.raw, track00.0.raw)";
    const std::string line = (root / "two").string() + ": holds the stream files of more than one set " +
                             names + ": name a file of the one to read\n";
    EXPECT_TRUE(sameBytes(d88test::console("d88cut: " + line), two.cut.err));
    EXPECT_TRUE(sameBytes(d88test::console("d88ls: " + line), two.listing.err));
    EXPECT_EQ(two.cut.status, 1);
    EXPECT_EQ(two.listing.status, 1);
    EXPECT_TRUE(two.files.empty());

    const fs::path absent = root / "set" / "track05.0.raw";
    const Outcome none = runBoth(absent);
    EXPECT_EQ(none.listing.status, 1);
    EXPECT_TRUE(sameBytes(
        d88test::console("d88ls: " + absent.string() + ": cannot open: No such file or directory\n"),
        none.listing.err));
}

}  // namespace
