// SPDX-License-Identifier: MIT
// The built d88merge on dumps made in code, each run in a fresh directory:
// the image it writes is compared byte for byte with the D88 image that
// the builder makes of the disk expected, its report line for line with
// the lines the case states, and every file left in the directory is
// accounted for.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "byte_compare.h"
#include "case_label.h"
#include "d88_builder.h"
#include "expected_pieces.h"
#include "hfe_builder.h"
#include "run_program.h"
#include "scp_builder.h"
#include "stream_builder.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Damage;
using d88test::Disk;
using d88test::sameBytes;

namespace {

using d88test::operator<<;

// The three programs under test, found once when the test binary starts. runProgram takes such a
// path apart from the argument list, whose first element is the plain program name.
const fs::path kD88merge = d88test::buildTreePath(D88MERGE_PROGRAM, D88MERGE_PROGRAM_FROM_TESTS);
const fs::path kD88cut = d88test::buildTreePath(D88CUT_PROGRAM, D88CUT_PROGRAM_FROM_TESTS);
const fs::path kD88ls = d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);

// Statuses as a D88 sector header holds them. The reports below tie each to its words: 0xB0 prints
// as "data CRC error", 0xA0 as "ID CRC error" and 0xF0 as "missing data".
constexpr std::uint8_t kDataCrcError = 0xB0;
constexpr std::uint8_t kIdCrcError = 0xA0;
constexpr std::uint8_t kNoDataMark = 0xF0;

// A dump as a file: its name and bytes.
struct Dump {
    // Serves three times: as the file name inside the run's directory, as the argument given to
    // d88merge, and as the key under which the file is looked up afterwards.
    std::string name;
    Bytes bytes;
};

// A dump that read the sector wrong: the status it keeps, and a byte of
// its data changed, as a failing read leaves it.
Disk misread(Disk disk, int track, int r, std::uint8_t status)
{
    // The disk came in by value, so this reference points into the copy and the caller's disk
    // stays as it was; that lets one source feed several dumps of a case.
    auto& sector = d88test::sectorOf(disk, track, r);
    sector.status = status;
    // Two misreads of one sector from the same source change the same byte in the same way, so
    // such copies differ in their status at most. The sector needs at least eight bytes of data.
    sector.data[7] ^= 0x5A;
    return disk;
}

// A dump that read other bytes and thought them good.
Disk otherData(Disk disk, int track, int r)
{
    // The status is left alone, which is what makes the copy count as good. Since this is an
    // exclusive or, a second call for the same sector would put the byte back; callers that change
    // many sectors must name a different one each time.
    d88test::sectorOf(disk, track, r).data[3] ^= 0x01;
    return disk;
}

// Damage is keyed by track and R: {{20, 5}, Damage::dataBit} spoils R 5 of track 20. Unlike
// misread, which edits the disk model, this leaves the disk whole and spoils the recording made
// from it, so the program itself has to find the error.
Bytes hfeOf(const Disk& disk, std::map<std::pair<int, int>, Damage> damage = {})
{
    d88test::HfeOptions options;
    options.damage = std::move(damage);
    return d88test::buildHfe(disk, options);
}

// Takes damage in the same form as hfeOf, so a case can swap one recording format for the other
// without changing its numbers.
Bytes mfmOf(const Disk& disk, std::map<std::pair<int, int>, Damage> damage = {})
{
    d88test::HfeOptions options;
    options.damage = std::move(damage);
    return d88test::buildHxcMfm(disk, options);
}

// A stream of text as the program wrote it: on Windows each line ends in
// CRLF, as the C runtime writes "\n" (checked here), elsewhere in LF. It
// is returned with LF, as the cases state it.
std::string textOf(const std::string& written)
{
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // A CR is dropped just where an LF follows it directly, so "a\r\nb" becomes "a\nb" while a
        // lone CR stays and shows up in the comparison with the expected text.
        if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n')) {
            text += written[i];
        }
    }
    // The shortened text is turned back into the platform's form and must equal what was written.
    // Without this, stripping the CRs would hide a stream that mixes both line ends, or CRLF on a
    // system that writes LF.
    EXPECT_EQ(d88test::console(text), written) << "the line ends are not the platform's";
    return text;
}

// Works on a copy and touches the two text streams alone: the exit status and the signal pass
// through for the tests to check.
d88test::RunResult asText(d88test::RunResult result)
{
    result.out = textOf(result.out);
    result.err = textOf(result.err);
    return result;
}

struct Outcome {
    d88test::RunResult run;
    // Keyed by plain file name. Reading the whole directory, not just the expected names, is what
    // lets a test notice a temporary file left behind.
    std::map<std::string, Bytes> files;  // every file of the directory afterwards
};

// Shared by all tests here, plain and parameterised. Each run gets a numbered directory below one
// temporary root, and its files are read back into an Outcome, so checks do not depend on what a
// later run does. Exit status 0 means each sector came out good and undisputed, 1 that the output
// was written but something is left to look at, and 2 that the merge was refused or failed.
class Merge : public ::testing::Test {
protected:
    // d88merge ARGUMENTS in a fresh directory holding the dumps.
    Outcome run(const std::vector<Dump>& dumps, const std::vector<std::string>& arguments,
                const d88test::RunOptions& options = {})
    {
        // The counter goes up before it is used, so the next directory is "run" followed by runs +
        // 1. Tests that must know a dump's path before the run build it by that rule; change both
        // together.
        const fs::path dir = root / ("run" + std::to_string(++runs));
        fs::create_directory(dir);
        // The list may also hold an earlier "out.d88", which is how a test puts an old output in
        // place before the program starts.
        for (const auto& dump : dumps) {
            d88test::writeFile(dir / dump.name, dump.bytes);
        }
        std::vector<std::string> command = {"d88merge"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Outcome outcome;
        // The fourth argument, where the run's captured streams go, is the root and not the run's
        // directory; otherwise the captures would be counted among the files the program left.
        outcome.run = asText(d88test::runProgram(kD88merge, command, dir, root.path(), options));
        for (const auto& entry : fs::directory_iterator(dir)) {
            outcome.files[entry.path().filename().string()] = d88test::readFile(entry.path());
        }
        // Kept so that a test can start d88cut, d88ls or floptool on the same files afterwards. It
        // names the latest run, so a second merge in a test moves it.
        lastDir = dir;
        return outcome;
    }

    // d88merge -o out.d88 with every dump named in turn.
    Outcome mergeAll(const std::vector<Dump>& dumps, const d88test::RunOptions& options = {})
    {
        // The dumps are named in the order of the list, and that order matters: with nothing else
        // to decide, the first dump's copy is kept and its name leads the report line.
        std::vector<std::string> arguments = {"-o", "out.d88"};
        for (const auto& dump : dumps) {
            arguments.push_back(dump.name);
        }
        return run(dumps, arguments, options);
    }

    // The dumps and the output, and nothing else, are in the directory.
    static void expectOnlyDumpsAnd(const Outcome& outcome, const std::vector<Dump>& dumps, bool output)
    {
        // The count comes first, so an unexpected file is reported even when all the expected ones
        // are there. Names are not checked beyond the dumps and the output.
        EXPECT_EQ(outcome.files.size(), dumps.size() + (output ? 1 : 0)) << "a file was left behind";
        for (const auto& dump : dumps) {
            const auto found = outcome.files.find(dump.name);
            // An ASSERT leaves just this helper, not the test that called it; here it keeps the
            // next line from reading through an iterator at the end.
            ASSERT_NE(found, outcome.files.end()) << dump.name;
            EXPECT_TRUE(sameBytes(dump.bytes, found->second)) << dump.name << " was changed";
        }
        // This says that the output exists, not that it is new. Tests with an old output pass true
        // and compare its bytes themselves.
        EXPECT_EQ(outcome.files.count("out.d88"), output ? 1U : 0U);
    }

    d88test::TempDir root;
    fs::path lastDir;
    // Also numbers the "case" directories that one test makes for itself, so those never collide
    // with each other either.
    int runs = 0;
};

// Gives the summary line of disk 0 as the program prints it. A sector falls into one of the four
// groups, so they add up to the first number: diskLine(1280, 1264, 0, 0, 16) is 1264 good in every
// dump and 16 conflicts. Exactly one conflict takes the singular; none takes the plural.
std::string diskLine(int sectors, int every, int some, int bad, int conflicts)
{
    return "disk 0: " + std::to_string(sectors) + " sectors: " + std::to_string(every) +
           " good in every dump, " + std::to_string(some) + " good in some, " + std::to_string(bad) +
           " still bad, " + std::to_string(conflicts) + (conflicts == 1 ? " conflict" : " conflicts") + "\n";
}

// ---- One dump: a conversion that keeps every sector as it was dumped.

struct RoundTrip {
    const char* label;
    // A function rather than the bytes, so that the static table holds pointers alone and an image
    // is built when its test runs. The lambdas of the table convert to it because they capture
    // nothing.
    Bytes (*image)();
    int status;
    const char* report;
};

// One disk with many oddities a conversion must carry over. Its report can be counted out: 1280
// sectors, less the one erased, less the 16 of track 70, plus the repeated ID, make 1264; the two
// misread ones leave 1262 good.
Disk damagedDisk()
{
    Disk disk = d88test::diskA(3);
    disk.name = "DAMAGED";
    disk.writeProtect = 0x10;
    disk = misread(disk, 9, 2, kDataCrcError);
    disk = misread(disk, 46, 3, kIdCrcError);
    d88test::sectorOf(disk, 47, 5).deleted = 0x10;
    d88test::sectorOf(disk, 47, 5).status = 0x10;  // a deleted-data mark read right: good
    // Neither the other density nor the deleted mark above makes a sector bad: both are among the
    // 1262 good ones of the report.
    d88test::sectorOf(disk, 50, 1).density = 0x40;
    // A gap inside a track is told from the numbers of its neighbours: the report says that R 16
    // is not found while R 1-15 are there.
    d88test::eraseSector(disk, 60, 16);
    // Losing a whole track gets no line in the report when this is the one dump, as nothing else
    // shows that the track ever held sectors.
    disk.tracks.erase(70);                          // a track the dump lost
    disk.tracks[12].push_back(disk.tracks[12][0]);  // an ID twice on a track
    // The repeat is given other data of half the length, so the two sectors can be told apart in
    // the output. Within a single dump this is no conflict: both are counted and both are written.
    disk.tracks[12].back().data = d88test::pattern(128, 77);
    return disk;
}

// Each image is its own expected output. The reports are written out in full instead of being made
// with diskLine, so that the wording itself is pinned by the test.
const RoundTrip kRoundTrips[] = {
    {"DiskA", [] { return d88test::buildDisk(d88test::diskA(1)); }, 0,
     "disk 0: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"},
    {"NameOfSixteenBytes",
     [] {
         Disk disk = d88test::standardDisk(2);
         // Sixteen bytes are the longest name that still leaves a terminating zero in the 17 bytes
         // a D88 header has for it.
         disk.name = "SIXTEEN BYTES!!!";
         disk.mediaType = 0x10;
         return d88test::buildDisk(disk);
     },
     0, "disk 0: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"},
    {"ThreeDisks",
     [] {
         Disk second = d88test::standardDisk(5);
         second.name = "SECOND";
         // Without its last track the second disk has 1280 - 16 = 1264 sectors. The status stays
         // 0: a track that the one dump does not hold is not taken for a fault.
         second.tracks.erase(79);
         return d88test::concat({d88test::buildDisk(d88test::standardDisk(4)), d88test::buildDisk(second),
                                 d88test::buildDisk(d88test::diskA(6))});
     },
     0,
     "disk 0: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"
     "disk 1: 1264 sectors: 1264 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"
     "disk 2: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"},
    {"Damaged", [] { return d88test::buildDisk(damagedDisk()); }, 1,
     "disk 0: 1264 sectors: 1262 good in every dump, 0 good in some, 2 still bad, 0 conflicts\n"
     "disk 0 track 9 C 4 H 1 R 2: still bad: data CRC error in disk.d88\n"
     "disk 0 track 46 C 23 H 0 R 3: still bad: ID CRC error in disk.d88\n"
     "disk 0 track 60: R 16 not found (its other sectors run R 1-15)\n"
     "read again: disk 0 tracks 9, 46, 60 (cylinder 4, head 1; cylinder 23, head 0; cylinder 30, head 0)\n"},
};

// Merge brings the gtest fixture and the run helpers, WithParamInterface adds GetParam; the second
// base must not itself derive from Test, or there would be two.
class RoundTripCase : public Merge, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripCase, AnImageLaidOutAsWrittenComesOutByteForByte)
{
    const Bytes image = GetParam().image();
    const std::vector<Dump> dumps = {{"disk.d88", image}};
    // The image that went in is the expected output too, so any field the program drops, reorders
    // or normalises shows as a difference in the last check.
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, GetParam().status) << outcome.run.err;
    EXPECT_TRUE(sameBytes(std::string(GetParam().report), outcome.run.out));
    EXPECT_EQ(outcome.run.err, "");
    expectOnlyDumpsAnd(outcome, dumps, true);
    EXPECT_TRUE(sameBytes(image, outcome.files.at("out.d88")));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTripCase, ::testing::ValuesIn(kRoundTrips), d88test::CaseLabel());

// The tracks of a built disk stored in the reverse order of the table.
Bytes reversedTracks(const Bytes& image)
{
    // Pairs are gathered in table order. Finding a track's end from the start of the next one
    // works only because the input stores its tracks in that same order without gaps, as one disk
    // that the builder made.
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // start, end of each track
    for (int track = 0; track < 164; ++track) {
        const std::size_t start = d88test::trackStart(image, track);
        if (start != 0) {
            spans.emplace_back(start, 0);
        }
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // The last track has no successor and runs to the end of the image, so the image must hold
        // a single disk and no padding.
        spans[i].second = i + 1 < spans.size() ? spans[i + 1].first : image.size();
    }
    // 0x2B0 is where the header ends: 0x20 bytes of fields and 164 table entries of 4 bytes, 32 +
    // 656 = 688. The old table is copied with it and overwritten below.
    Bytes out(image.begin(), image.begin() + 0x2B0);
    // Maps a track number to its place in spans. The two differ as soon as a track is absent: with
    // track 5 missing, track 6 has place 5.
    std::vector<std::uint32_t> entries(164, 0);
    int index = 0;
    for (int track = 0; track < 164; ++track) {
        if (d88test::trackStart(image, track) != 0) {
            entries[static_cast<std::size_t>(track)] = static_cast<std::uint32_t>(index++);
        }
    }
    std::vector<std::uint32_t> at(spans.size());
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        // The distance to rend, less one, turns the reverse iterator into the ordinary place: of
        // 80 spans the first one visited gives 80 - 0 - 1 = 79. The offset must be noted before
        // the insert, while out.size() is still the start of this track.
        at[static_cast<std::size_t>(spans.rend() - span - 1)] = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(span->first),
                   image.begin() + static_cast<std::ptrdiff_t>(span->second));
    }
    for (int track = 0; track < 164; ++track) {
        // An absent track keeps 0 in the table. The test for it has to come first, since its entry
        // in entries is also 0, which would otherwise stand for the first span.
        const std::uint32_t value =
            d88test::trackStart(image, track) == 0 ? 0 : at[entries[static_cast<std::size_t>(track)]];
        for (int b = 0; b < 4; ++b) {
            // Offsets are stored with the low byte first: 0x2B0 becomes B0 02 00 00. The image
            // keeps its length, so the disk size in the copied header still holds.
            out[static_cast<std::size_t>(0x20 + 4 * track + b)] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    }
    return out;
}

TEST_F(Merge, OtherLayoutsComeOutInTheWrittenLayout)
{
    // The four variants are made from this one disk, so a single expected image serves them all.
    // What differs is the layout, never a sector.
    Disk disk = d88test::diskA(8);
    disk.name = "LAYOUT";
    Disk shortTable = disk;
    // A table of 160 entries ends at 0x20 + 4 * 160 = 0x2A0, sixteen bytes sooner than the table
    // of 164 entries that the output must have.
    shortTable.trackTableEntries = 160;
    Disk reserved = disk;
    // The expected image is built from the disk without this byte, so the merge must not carry it
    // over.
    reserved.headerBytes[0x12] = 0x41;  // a byte of the reserved field
    const Bytes expected = d88test::buildDisk(disk);
    const std::map<std::string, Bytes> layouts = {
        {"160 entries", d88test::buildDisk(shortTable)},
        {"tracks reversed", reversedTracks(expected)},
        {"reserved byte", d88test::buildDisk(reserved)},
        {"zero padding after the chain", d88test::concat({expected, Bytes(8192, 0)})},
    };
    for (const auto& [label, image] : layouts) {
        // Guards the test against proving nothing: if a variant came out equal to the expected
        // image, a program that just copied its input would pass.
        ASSERT_FALSE(sameBytes(expected, image)) << label << ": the layout is the written one already";
        const Outcome outcome = mergeAll({{"disk.d88", image}});
        EXPECT_EQ(outcome.run.status, 0) << label << ": " << outcome.run.err;
        EXPECT_TRUE(sameBytes(expected, outcome.files.at("out.d88"))) << label;
    }
}

// What d88cut makes of an image: its files, read back.
std::map<std::string, Bytes> cutPieces(const fs::path& image, const fs::path& captures)
{
    // d88cut writes into the directory it is started in, so it gets an empty one of its own and
    // everything found there is its output. The files are read into memory before this object
    // removes the directory on return.
    d88test::TempDir dir;
    const auto cut = d88test::runProgram(kD88cut, {"d88cut", image.string()}, dir.path(), captures);
    EXPECT_EQ(cut.status, 0) << cut.err;
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        files[entry.path().filename().string()] = d88test::readFile(entry.path());
    }
    return files;
}

void expectPiecesOf(const Disk& disk, const std::map<std::string, Bytes>& files)
{
    // Equal counts, together with each expected name being found below, show that the two sets are
    // the same, so an additional piece would fail here too.
    EXPECT_EQ(files.size(), d88test::pieceSpecs().size());
    for (const auto& piece : d88test::pieceSpecs()) {
        const auto found = files.find(piece.name);
        ASSERT_NE(found, files.end()) << piece.name << " was not written";
        EXPECT_TRUE(sameBytes(d88test::expectedPiece(disk, piece), found->second)) << piece.name;
    }
}

struct Conversion {
    const char* label;
    const char* name;
    Bytes (*image)(const Disk&);
    // The write-protect byte the D88 header must carry: 0x10 where the source was marked
    // protected, 0 elsewhere, also for formats that have no such mark.
    std::uint8_t writeProtect;
};

// The rows differ in the container or in how the disk was captured, while the sectors stay the
// same; one expected disk can therefore serve them all, apart from the write-protect byte.
const Conversion kConversions[] = {
    {"Raw2d", "disk.2d", d88test::buildRaw2d, 0},
    {"Hfe", "disk.hfe", [](const Disk& disk) { return hfeOf(disk); }, 0},
    {"HfeWriteProtected", "disk.hfe",
     [](const Disk& disk) {
         d88test::HfeOptions options;
         options.writeProtected = true;
         return d88test::buildHfe(disk, options);
     },
     0x10},
    {"HxcMfm", "disk.mfm", [](const Disk& disk) { return mfmOf(disk); }, 0},
    // Cylinders past the disk's hold only gap: no track of them is written.
    {"HfeOf43Cylinders", "disk.hfe",
     [](const Disk& disk) {
         d88test::HfeOptions options;
         options.cylinders = 43;
         return d88test::buildHfe(disk, options);
     },
     0},
    // Stepped twice on 79 cylinders: the last of the disk's on cylinder 78.
    {"HfeDoubleSteppedOn79Cylinders", "disk.hfe",
     [](const Disk& disk) {
         d88test::HfeOptions options;
         options.doubleStep = true;
         options.cylinders = 79;
         return d88test::buildHfe(disk, options);
     },
     0},
};

class ConversionCase : public Merge, public ::testing::WithParamInterface<Conversion> {};

// The D88 image of the disk: no name, media 2D, the sectors as the source
// holds them. floptool reads it to the disk's sectors, and d88cut cuts it.
TEST_P(ConversionCase, BecomesTheD88ImageOfItsDisk)
{
    const Disk disk = d88test::diskA(9);
    // The file takes its extension from the table, so each format is offered under a name that
    // fits it.
    const std::vector<Dump> dumps = {{GetParam().name, GetParam().image(disk)}};
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
    EXPECT_EQ(outcome.run.out, diskLine(1280, 1280, 0, 0, 0));
    expectOnlyDumpsAnd(outcome, dumps, true);
    // Only the header byte is adjusted; tracks, order and statuses are taken from the disk that
    // the source was made of.
    Disk expected = disk;
    expected.writeProtect = GetParam().writeProtect;
    EXPECT_TRUE(sameBytes(d88test::buildDisk(expected), outcome.files.at("out.d88")));
    // Done before the floptool part, because the skip below returns from the test; where floptool
    // is absent, the checks up to here have still been made.
    expectPiecesOf(disk, cutPieces(lastDir / "out.d88", root.path()));

    if (d88test::floptool().empty()) {
        GTEST_SKIP() << "floptool (mame-tools) is not installed";
    }
    // It runs in the merge's own directory and leaves back.2d there. That does no harm to the
    // check of leftover files, which works on the Outcome gathered earlier.
    const auto converted = d88test::runProgram(d88test::floptool(),
                                               {"floptool", "flopconvert", "d88", "2d", "out.d88", "back.2d"},
                                               lastDir, root.path());
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    // A raw image is sector data alone, in a fixed order, so this comparison says that another
    // program finds the same data at the same places, not that the headers agree.
    EXPECT_TRUE(sameBytes(d88test::buildRaw2d(disk), d88test::readFile(lastDir / "back.2d")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionCase, ::testing::ValuesIn(kConversions), d88test::CaseLabel());

// ---- Several dumps of one disk.

struct MergeCase {
    const char* label;
    // Both functions are given the same source disk: this one spoils copies of it to make the
    // dumps, the next one states what the merge must arrive at.
    std::vector<Dump> (*dumps)(const Disk& source);
    Disk (*expected)(const Disk& source);  // the disk the output must be
    int status;
    // The whole of the report, so that a line too many fails a case as much as a missing one.
    const char* report;
};

// The expected disk of the cases in which the dumps together hold all that is needed and the merge
// must give back the source unchanged.
Disk same(const Disk& source)
{
    return source;
}

// A capture of three revolutions with track 20 R 5 bad in each, each time
// at another bit: a sector to rebuild from them.
d88test::ScpOptions badInEveryRevolution()
{
    // The three keys are track, R and revolution, the last counted from 0. As each read is wrong
    // at a different place, every bit is still right in two of the three, which is what makes a
    // rebuilt copy possible that passes its CRC.
    d88test::ScpOptions flux;
    flux.revolutions = 3;
    flux.jitterNs = 100;
    flux.revolutionDamage[{20, 5, 0}] = Damage::dataBit;
    flux.revolutionDamage[{20, 5, 1}] = Damage::dataBitLate;
    flux.revolutionDamage[{20, 5, 2}] = Damage::dataCrcBit;
    return flux;
}

// A report begins with the summary, goes on with lines in track order and, in each case of status
// 1 here, ends with what to read again. Track 20 is C 10 H 0, that is, track / 2 and track % 2.
const MergeCase kMergeCases[] = {
    {"RepairedFromEachOther",
     [](const Disk& source) {
         // Each dump is bad where the other is good: A at track 10 R 3, B at track 20 R 5. Both
         // sectors count as good in some, 1278 + 2 = 1280, and since nothing stays bad the status
         // is 0.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(source, 10, 3, kDataCrcError))},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1278 good in every dump, 2 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 10 C 5 H 0 R 3: from B.hfe (A.d88: data CRC error)\n"
     "disk 0 track 20 C 10 H 0 R 5: from A.d88 (B.hfe: data CRC error)\n"},
    {"ThreeFormats",
     [](const Disk& source) {
         // A is bad in two sectors, and each of the recordings is bad in one of those. So each
         // sector has exactly one good copy, 10/3 in B and 30/7 in C, and the report must name two
         // different reasons beside it.
         Disk a = misread(source, 10, 3, kDataCrcError);
         a = misread(a, 30, 7, kDataCrcError);
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(a)},
                                  {"B.mfm", mfmOf(source, {{{30, 7}, Damage::noDataMark}})},
                                  {"C.hfe", hfeOf(source, {{{10, 3}, Damage::idCrcBit}})}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1278 good in every dump, 2 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 10 C 5 H 0 R 3: from B.mfm (A.d88: data CRC error, C.hfe: ID CRC error)\n"
     "disk 0 track 30 C 15 H 0 R 7: from C.hfe (A.d88: data CRC error, B.mfm: missing data)\n"},
    {"BadInEveryDump",
     [](const Disk& source) {
         // A and C hold the same bad copy, B one with another status. The report groups the dumps
         // by reason, the first dump's reason first, and the copy written is the one that A and C
         // share.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(source, 46, 3, kDataCrcError))},
                                  {"B.d88", d88test::buildDisk(misread(source, 46, 3, kNoDataMark))},
                                  {"C.d88", d88test::buildDisk(misread(source, 46, 3, kDataCrcError))}};
     },
     [](const Disk& source) { return misread(source, 46, 3, kDataCrcError); }, 1,
     "disk 0: 1280 sectors: 1279 good in every dump, 0 good in some, 1 still bad, 0 conflicts\n"
     "disk 0 track 46 C 23 H 0 R 3: still bad: data CRC error in A.d88 and C.d88; missing data in B.d88\n"
     "read again: disk 0 track 46 (cylinder 23, head 0)\n"},
    {"MissingFromOneDump",
     [](const Disk& source) {
         Disk a = source;
         // One sector erased and one track of 16 removed make the 17 that are good in some; 1280 -
         // 17 = 1263. With a second dump that holds them, absent sectors are listed one by one as
         // missing, a lost track included.
         d88test::eraseSector(a, 5, 9);
         a.tracks.erase(77);
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(a)}, {"B.2d", d88test::buildRaw2d(source)}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1263 good in every dump, 17 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 5 C 2 H 1 R 9: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 1: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 2: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 3: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 4: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 5: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 6: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 7: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 8: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 9: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 10: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 11: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 12: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 13: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 14: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 15: from B.2d (A.d88: missing)\n"
     "disk 0 track 77 C 38 H 1 R 16: from B.2d (A.d88: missing)\n"},
    {"GoodCopiesThatDiffer",
     [](const Disk& source) {
         // One good copy stands against another, so there is no majority and the first dump's is
         // kept, although it is the altered one. A conflict counts in its own group, not as good,
         // and makes the status 1.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(otherData(source, 12, 1))},
                                  {"B.hfe", hfeOf(source)}};
     },
     [](const Disk& source) { return otherData(source, 12, 1); }, 1,
     "disk 0: 1280 sectors: 1279 good in every dump, 0 good in some, 0 still bad, 1 conflict\n"
     "disk 0 track 12 C 6 H 0 R 1: conflict: A.d88 and B.hfe hold different data; A.d88's kept\n"
     "read again: disk 0 track 12 (cylinder 6, head 0)\n"},
    {"GoodCopiesOfOtherSizes",
     [](const Disk& source) {
         Disk shorter = source;
         // The shorter copy agrees with the longer one as far as it goes. It must still be a
         // conflict: the length is part of what is compared.
         d88test::sectorOf(shorter, 12, 1).data.resize(128);  // the first half, as the other holds it
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(source)},
                                  {"B.d88", d88test::buildDisk(shorter)}};
     },
     same, 1,
     "disk 0: 1280 sectors: 1279 good in every dump, 0 good in some, 0 still bad, 1 conflict\n"
     "disk 0 track 12 C 6 H 0 R 1: conflict: A.d88 and B.d88 hold different data; A.d88's kept\n"
     "read again: disk 0 track 12 (cylinder 6, head 0)\n"},
    {"TheHeaderOfTheFirstD88Dump",
     [](const Disk& source) {
         // The HFE and raw dumps have no D88 header to offer, so B, second in the list, is the
         // first that does. D differs from it in name and media type but not in write protection,
         // and so gets two lines; such differences leave the status at 0.
         Disk named = source;
         named.name = "GAME";
         named.writeProtect = 0x10;
         Disk other = named;
         other.name = "GAME 2";
         other.mediaType = 0x10;
         return std::vector<Dump>{{"A.hfe", hfeOf(source)},
                                  {"B.d88", d88test::buildDisk(named)},
                                  {"C.2d", d88test::buildRaw2d(source)},
                                  {"D.d88", d88test::buildDisk(other)}};
     },
     [](const Disk& source) {
         Disk named = source;
         named.name = "GAME";
         named.writeProtect = 0x10;
         return named;
     },
     0,
     "disk 0: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"
     "disk 0: B.d88 and D.d88 differ in the name; B.d88's kept\n"
     "disk 0: B.d88 and D.d88 differ in the media type; B.d88's kept\n"},
    {"MajorityOfThree",
     [](const Disk& source) {
         // For track 12 R 1 the unaltered copies of B and C outvote the first dump, and B, the
         // earlier of the two, is named as kept. A majority settles which copy is written but it
         // stays a conflict with status 1. C's bad sector at 13/2 has no part in that vote.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(otherData(source, 12, 1))},
                                  {"B.hfe", hfeOf(source)},
                                  {"C.d88", d88test::buildDisk(misread(source, 13, 2, kDataCrcError))}};
     },
     same, 1,
     "disk 0: 1280 sectors: 1278 good in every dump, 1 good in some, 0 still bad, 1 conflict\n"
     "disk 0 track 12 C 6 H 0 R 1: conflict: A.d88, B.hfe and C.d88 hold different data; B.hfe's kept\n"
     "disk 0 track 13 C 6 H 1 R 2: from A.d88 (C.d88: data CRC error)\n"
     "read again: disk 0 track 12 (cylinder 6, head 0)\n"},
    {"TheOrderOfTheDumpWithMostGoodSectors",
     [](const Disk& source) {
         // Which dump gives a track its sector order is decided track by track. On track 7 A has
         // 15 good sectors and B 16, so B's reversed order is taken; on track 8 both have 16 and
         // the first dump's order stays; on track 5 A has 15 and B 14, so A's is taken.
         Disk a = misread(source, 7, 4, kDataCrcError);
         d88test::eraseSector(a, 5, 9);
         Disk b = source;
         std::reverse(b.tracks[7].begin(), b.tracks[7].end());
         std::reverse(b.tracks[8].begin(), b.tracks[8].end());
         b = misread(b, 5, 1, kDataCrcError);
         b = misread(b, 5, 2, kDataCrcError);
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(a)}, {"B.d88", d88test::buildDisk(b)}};
     },
     [](const Disk& source) {
         Disk expected = source;
         std::reverse(expected.tracks[7].begin(), expected.tracks[7].end());  // B read more of it
         auto& track5 = expected.tracks[5];  // A read more of it, all but R 9, which follows
         // Moves the sector at place 8, R 9, behind all the others: the track becomes R 1-8,
         // 10-16, 9. A does not hold R 9, so in A's order it has no place and is added at the end.
         std::rotate(track5.begin() + 8, track5.begin() + 9, track5.end());
         return expected;
     },
     0,
     "disk 0: 1280 sectors: 1276 good in every dump, 4 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 5 C 2 H 1 R 1: from A.d88 (B.d88: data CRC error)\n"
     "disk 0 track 5 C 2 H 1 R 2: from A.d88 (B.d88: data CRC error)\n"
     "disk 0 track 5 C 2 H 1 R 9: from B.d88 (A.d88: missing)\n"
     "disk 0 track 7 C 3 H 1 R 4: from B.d88 (A.d88: data CRC error)\n"},
    {"ReadsThatDisagreeInAGhostCapture",
     [](const Disk& source) {
         // With 80 cylinders each track of the disk is read twice, on two neighbouring ones: track
         // 46, cylinder 23, on 46 and 47. Two good reads that differ are a conflict inside one
         // file. The bad read of track 77 gets no line, because its other read is good. The last
         // line names the cylinders of the capture, where a new read would have to go.
         d88test::HfeOptions ghost;
         ghost.cylinders = 80;
         ghost.ghost = d88test::GhostOdd::sameTrack;
         ghost.sideDamage[{47, 0, 4}] = Damage::otherData;  // track 46 R 4 in its second read
         ghost.sideDamage[{76, 1, 10}] = Damage::dataBit;   // track 77 R 10, good in the other read
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(source)},
                                  {"B.hfe", d88test::buildHfe(source, ghost)}};
     },
     same, 1,
     "disk 0: 1280 sectors: 1279 good in every dump, 0 good in some, 0 still bad, 1 conflict\n"
     "disk 0 track 46 C 23 H 0 R 4: conflict: reads disagree in B.hfe; A.d88's kept\n"
     "read again: disk 0 track 46 (cylinder 46, head 0; cylinder 47, head 0)\n"},
    {"AFluxCaptureEachOfWhoseRevolutionsIsARead",
     [](const Disk& source) {
         // Two kinds of damage: one limited to the first revolution, which the second makes good
         // without a line in the report, and one in the recording itself, which each revolution
         // repeats and only the D88 dump can mend.
         d88test::ScpOptions flux;
         flux.revolutions = 2;
         flux.jitterNs = 100;
         flux.revolutionDamage[{20, 5, 0}] = Damage::dataBit;  // good in the second revolution
         flux.recording.damage[{30, 7}] = Damage::dataBit;     // bad in both
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(source, 10, 3, kDataCrcError))},
                                  {"B.scp", d88test::buildScp(source, flux)}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1278 good in every dump, 2 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 10 C 5 H 0 R 3: from B.scp (A.d88: data CRC error)\n"
     "disk 0 track 30 C 15 H 0 R 7: from A.d88 (B.scp: data CRC error)\n"},
    // Bad in every revolution, each time at another bit: rebuilt from the
    // three, and good; beside a D88 dump that holds it bad.
    {"RebuiltFromTheRevolutionsOfACapture",
     [](const Disk& source) {
         // The reads of one capture count as one dump. Once rebuilt, the sector is therefore good
         // in every dump there is, 1280 of 1280, and the extra line alone tells that it was put
         // together.
         return std::vector<Dump>{{"A.scp", d88test::buildScp(source, badInEveryRevolution())}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1280 good in every dump, 0 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: rebuilt from A.scp (3 reads)\n"},
    {"RebuiltBesideADumpThatHoldsItBad",
     [](const Disk& source) {
         // The same capture beside a dump that holds the sector bad: now it is good in one dump of
         // two, so it moves to the second group and the bad dump is named after the source.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(source, 20, 5, kDataCrcError))},
                                  {"B.scp", d88test::buildScp(source, badInEveryRevolution())}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1279 good in every dump, 1 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: rebuilt from B.scp (3 reads) (A.d88: data CRC error)\n"},
    // Recordings keep the CRC that each read: their copies, bad at other
    // bits, are rebuilt together as the reads of one capture are; a D88
    // dump's bad copy keeps none and is no read of it.
    {"RebuiltFromTheCopiesOfThreeRecordings",
     [](const Disk& source) {
         // None of the three files can mend the sector by itself, so it counts as good in some and
         // not in every dump, unlike one rebuilt within a single capture.
         return std::vector<Dump>{{"A.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBitLate}})},
                                  {"C.hfe", hfeOf(source, {{{20, 5}, Damage::dataCrcBit}})}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1279 good in every dump, 1 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: rebuilt from A.hfe, B.hfe and C.hfe (3 reads)\n"},
    {"RebuiltFromTwoRecordingsBesideADumpThatHoldsItBad",
     [](const Disk& source) {
         // Two reads that are wrong at different bits are enough here. The D88 copy is also bad,
         // but appears in the brackets as a bad dump and not among the sources, and the line
         // counts 2 reads, not 3.
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(source, 20, 5, kDataCrcError))},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})},
                                  {"C.hfe", hfeOf(source, {{{20, 5}, Damage::dataBitLate}})}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1279 good in every dump, 1 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: rebuilt from B.hfe and C.hfe (2 reads) (A.d88: data CRC error)\n"},
    // A capture's copy keeps the CRC its read recorded too.
    {"RebuiltFromACaptureAndARecording",
     [](const Disk& source) {
         // With a single revolution the capture gives just one read and cannot mend itself; the
         // recording supplies the second, so the reads are counted across formats.
         d88test::ScpOptions flux;
         flux.revolutions = 1;
         flux.jitterNs = 100;
         flux.recording.damage[{20, 5}] = Damage::dataBit;
         return std::vector<Dump>{{"A.scp", d88test::buildScp(source, flux)},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBitLate}})}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1279 good in every dump, 1 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: rebuilt from A.scp and B.hfe (2 reads)\n"},
    // A good copy is taken as it is, never one rebuilt from the others.
    {"AGoodCopyOverRebuiltOnes",
     [](const Disk& source) {
         // A and B alone would suffice for rebuilding, as the case before shows. C's good copy
         // goes first, and the line says "from" instead of "rebuilt from".
         return std::vector<Dump>{{"A.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBitLate}})},
                                  {"C.hfe", hfeOf(source)}};
     },
     same, 0,
     "disk 0: 1280 sectors: 1279 good in every dump, 1 good in some, 0 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: from C.hfe (A.hfe: data CRC error, B.hfe: data CRC error)\n"},
    // Copies wrong at the same bit give that bit alike: the vote fails the
    // CRC, and the sector stays bad, the first copy written.
    {"RecordingsWrongAlikeAreNotRebuilt",
     [](const Disk& source) {
         return std::vector<Dump>{{"A.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})},
                                  {"B.hfe", hfeOf(source, {{{20, 5}, Damage::dataBit}})}};
     },
     [](const Disk& source) {
         // The expected sector is written out by hand, status and flipped bit, because the damage
         // was done to the recording and not to a Disk that could be returned here.
         Disk expected = source;
         auto& sector = d88test::sectorOf(expected, 20, 5);
         sector.status = kDataCrcError;
         sector.data[10] ^= 0x01;  // as the damage flips it
         return expected;
     },
     1,
     "disk 0: 1280 sectors: 1279 good in every dump, 0 good in some, 1 still bad, 0 conflicts\n"
     "disk 0 track 20 C 10 H 0 R 5: still bad: data CRC error in A.hfe and B.hfe\n"
     "read again: disk 0 track 20 (cylinder 10, head 0)\n"},
    {"BadInADoubleSteppedCapture",
     [](const Disk& source) {
         // Tracks 46 and 47 are the two heads of cylinder 23, which a doubly stepped capture holds
         // on its cylinder 46. The last line thus names one cylinder with both heads, in the
         // capture's numbering and not the disk's.
         d88test::HfeOptions doubled;
         doubled.doubleStep = true;
         doubled.damage[{46, 3}] = Damage::dataBit;
         doubled.damage[{47, 1}] = Damage::dataBit;
         return std::vector<Dump>{{"A.d88", d88test::buildDisk(misread(misread(source, 46, 3, kDataCrcError),
                                                                       47, 1, kDataCrcError))},
                                  {"B.hfe", d88test::buildHfe(source, doubled)}};
     },
     [](const Disk& source) { return misread(misread(source, 46, 3, kDataCrcError), 47, 1, kDataCrcError); },
     1,
     "disk 0: 1280 sectors: 1278 good in every dump, 0 good in some, 2 still bad, 0 conflicts\n"
     "disk 0 track 46 C 23 H 0 R 3: still bad: data CRC error in A.d88 and B.hfe\n"
     "disk 0 track 47 C 23 H 1 R 1: still bad: data CRC error in A.d88 and B.hfe\n"
     "read again: disk 0 tracks 46, 47 (cylinder 46, heads 0 and 1)\n"},
};

class MergeTable : public Merge, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTable, WritesTheBestCopyOfEachSectorAndSaysWhereFrom)
{
    // One seed for all the cases; the expected disk is derived from this same source, never from
    // the dumps, so an error in making a dump cannot cancel itself out.
    const Disk source = d88test::diskA(11);
    const std::vector<Dump> dumps = GetParam().dumps(source);
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, GetParam().status) << outcome.run.err;
    EXPECT_TRUE(sameBytes(std::string(GetParam().report), outcome.run.out));
    EXPECT_EQ(outcome.run.err, "");
    expectOnlyDumpsAnd(outcome, dumps, true);
    // Checked as a whole image, so sectors that the report does not mention must be right too, as
    // must the header and the order within each track.
    EXPECT_TRUE(sameBytes(d88test::buildDisk(GetParam().expected(source)), outcome.files.at("out.d88")));
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTable, ::testing::ValuesIn(kMergeCases), d88test::CaseLabel());

// A set of KryoFlux stream files, named by its folder, is one dump
// beside another, each of its revolutions a read.
TEST_F(Merge, AStreamSetIsOneDumpBesideAnother)
{
    const Disk source = d88test::diskA(11);
    d88test::ScpOptions flux;
    flux.revolutions = 2;
    flux.jitterNs = 100;
    flux.revolutionDamage[{20, 5, 0}] = Damage::dataBit;  // good in the second revolution
    flux.recording.damage[{30, 7}] = Damage::dataBit;     // bad in both
    const fs::path dir = root / "set";
    // The directory is set up by hand, because run() writes its dumps as single files while this
    // one is a folder of many.
    fs::create_directory(dir);
    d88test::writeFile(dir / "A.d88", d88test::buildDisk(misread(source, 10, 3, kDataCrcError)));
    const auto files = d88test::streamsOfFlux(d88test::fluxOfDisk(source, flux), {});
    d88test::writeStreams(dir / "B", files);
    // The set is given by the folder's name, "B", and the report must use that name and not that
    // of a stream file inside it.
    const auto run =
        asText(d88test::runProgram(kD88merge, {"d88merge", "-o", "out.d88", "A.d88", "B"}, dir, root.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(
        sameBytes(std::string("disk 0: 1280 sectors: 1278 good in every dump, 2 good in some, 0 still "
                              "bad, 0 conflicts\n"
                              "disk 0 track 10 C 5 H 0 R 3: from B (A.d88: data CRC error)\n"
                              "disk 0 track 30 C 15 H 0 R 7: from A.d88 (B: data CRC error)\n"),
                  run.out));
    EXPECT_TRUE(sameBytes(d88test::buildDisk(source), d88test::readFile(dir / "out.d88")));
    // The folder is an input like any other dump, so each of its files must come through the merge
    // unchanged.
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(sameBytes(bytes, d88test::readFile(dir / "B" / name))) << name << " was changed";
    }
}

// A dump cut short inside a track lost sectors whose IDs no dump holds:
// the track's headers count them.
TEST_F(Merge, SectorsThatNoDumpHoldsAreCounted)
{
    const Disk source = d88test::diskA(24);
    const Bytes whole = d88test::buildDisk(source);
    // Ends after the first sector of track 79: 16 bytes of header and 256 of data. So 15 sectors
    // are gone, 1280 - 15 = 1265, while the surviving header still states how many the track had.
    const Bytes cut(whole.begin(),
                    whole.begin() + static_cast<std::ptrdiff_t>(d88test::trackStart(whole, 79) + 16 + 256));
    const Outcome outcome = mergeAll({{"A.d88", cut}});
    EXPECT_EQ(outcome.run.status, 1) << outcome.run.err;
    EXPECT_TRUE(
        sameBytes(std::string("disk 0: 1265 sectors: 1265 good in every dump, 0 good in some, 0 still bad, "
                              "0 conflicts\n"
                              "disk 0 track 79: 15 of the 16 sectors its headers count are in no dump\n"
                              "read again: disk 0 track 79 (cylinder 39, head 1)\n"),
                  outcome.run.out));
    Disk expected = source;
    // The output keeps the one sector that was read and leaves the lost ones out; it does not fill
    // the track up with bad sectors.
    expected.tracks[79].resize(1);
    EXPECT_TRUE(sameBytes(d88test::buildDisk(expected), outcome.files.at("out.d88")));

    // Once another dump holds the 15 sectors there is nothing left to count as lost, and the
    // status goes back to 0.
    const Outcome repaired = mergeAll({{"A.d88", cut}, {"B.d88", whole}});
    EXPECT_EQ(repaired.run.status, 0) << repaired.run.out;
    EXPECT_TRUE(sameBytes(whole, repaired.files.at("out.d88")));

    // A dump that lacks the track counts none, before the cut one or after
    // it: the cut one's count holds.
    Disk lacking = source;
    lacking.tracks.erase(79);
    const Dump without = {"B.d88", d88test::buildDisk(lacking)};
    // Both orders are tried, so that the count is lost neither when a dump without the track comes
    // later nor when it comes first.
    for (const std::vector<Dump>& dumps :
         {std::vector<Dump>{{"A.d88", cut}, without}, std::vector<Dump>{without, {"A.d88", cut}}}) {
        const Outcome still = mergeAll(dumps);
        EXPECT_EQ(still.run.status, 1) << still.run.err;
        EXPECT_NE(
            still.run.out.find("disk 0 track 79: 15 of the 16 sectors its headers count are in no dump\n"),
            std::string::npos)
            << still.run.out;
    }
}

// A capture of one revolution whose index falls inside a sector read that
// sector's ID at its end and its data at its start: its data is missing,
// on every track, and said so; a D88 dump that holds it makes it whole.
TEST_F(Merge, DataThatNoReadHoldsIsMissing)
{
    const Disk source = d88test::diskA(28);
    d88test::ScpOptions flux;
    flux.revolutions = 1;
    flux.jitterNs = 100;
    // Puts the index within R 6 of each track, as the reports below show. One sector on each of 80
    // tracks loses its data, so 80 are bad and 1280 - 80 = 1200 are good.
    flux.indexAt = 0.37;
    const Dump once = {"once.scp", d88test::buildScp(source, flux)};
    const Outcome alone = mergeAll({once});
    EXPECT_EQ(alone.run.status, 1) << alone.run.err;
    const std::string& report = alone.run.out;
    // Just the first line is compared whole, its line end included. The other 80 lines are sampled
    // at the first and the last track, which is enough to show that the whole range is covered.
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), diskLine(1280, 1200, 0, 80, 0));
    EXPECT_NE(report.find("disk 0 track 0 C 0 H 0 R 6: still bad: missing data in once.scp\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("disk 0 track 79 C 39 H 1 R 6: still bad: missing data in once.scp\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("read again: disk 0 tracks 0, 1, 2,"), std::string::npos) << report;

    const Outcome mended = mergeAll({{"A.d88", d88test::buildDisk(source)}, once});
    EXPECT_EQ(mended.run.status, 0) << mended.run.out;
    // With the D88 dump beside it, the same 80 sectors move from still bad to good in some; the
    // capture's reason is now given in brackets.
    EXPECT_EQ(mended.run.out.substr(0, mended.run.out.find('\n') + 1), diskLine(1280, 1200, 80, 0, 0));
    EXPECT_NE(mended.run.out.find("disk 0 track 0 C 0 H 0 R 6: from A.d88 (once.scp: missing data)\n"),
              std::string::npos)
        << mended.run.out;
    EXPECT_TRUE(sameBytes(d88test::buildDisk(source), mended.files.at("out.d88")));
}

// A recording whose ID of R 1 no controller finds (two syncs before it)
// holds no header that counts the sector: the track's numbers show it
// lost, where the disk's other tracks run R 1-16. d88ls marks the track.
TEST_F(Merge, ASectorNumberMissingFromItsRunIsSaid)
{
    const Disk source = d88test::diskA(29);
    const Dump dump = {"lost.hfe", hfeOf(source, {{{9, 1}, Damage::twoSyncs}})};
    const Outcome outcome = mergeAll({dump});
    EXPECT_EQ(outcome.run.status, 1) << outcome.run.err;
    // The lost sector is in no count: 1279 of 1279 are good in every dump. The line about R 1 and
    // the status of 1 are therefore all that tells of it.
    EXPECT_TRUE(sameBytes(diskLine(1279, 1279, 0, 0, 0) +
                              "disk 0 track 9: R 1 not found (its other sectors run R 2-16)\n"
                              "read again: disk 0 track 9 (cylinder 4, head 1)\n",
                          outcome.run.out));
    // The listing is taken from the dump itself, not from the merged output, and must use the same
    // words as the merge does.
    const auto listing = asText(d88test::runProgram(kD88ls, {"d88ls", "lost.hfe"}, lastDir, root.path()));
    EXPECT_NE(
        listing.out.find("  track   9: 15 sectors: C 4 H 1 R 2-16 N 1; R 1 not found (its other sectors "
                         "run R 2-16)\n"),
        std::string::npos)
        << listing.out;
    // A second dump that has R 1 closes the run, so there is nothing left to say and the status is
    // 0.
    const Outcome mended = mergeAll({dump, {"A.d88", d88test::buildDisk(source)}});
    EXPECT_EQ(mended.run.status, 0) << mended.run.out;
}

// A track formatted in FM holds no MFM sector: it is said, in a recording
// and in a flux capture alike, not taken for an empty track.
TEST_F(Merge, ATrackRecordedInFmIsSaid)
{
    Disk source = d88test::diskA(30);
    d88test::HfeOptions recording;
    recording.fmTracks = {1};
    d88test::ScpOptions flux;
    // The flux is made from the same options as the HFE file, so both captures have the one FM
    // track and one expected output does for both.
    flux.recording = recording;
    flux.jitterNs = 100;
    Disk without = source;
    // The merged disk simply has no track 1: 1280 - 16 = 1264 sectors.
    without.tracks.erase(1);
    for (const Dump& dump : {Dump{"fm.hfe", d88test::buildHfe(source, recording)},
                             Dump{"fm.scp", d88test::buildScp(source, flux)}}) {
        const Outcome outcome = mergeAll({dump});
        EXPECT_EQ(outcome.run.status, 1) << dump.name << outcome.run.err;
        // Status 1 without a line to read again: reading the track once more would give FM again.
        // The whole output is compared, so such a line would fail the test.
        EXPECT_TRUE(
            sameBytes(diskLine(1264, 1264, 0, 0, 0) + "disk 0 track 1 is recorded in FM, which is not read\n",
                      outcome.run.out))
            << dump.name;
        EXPECT_TRUE(sameBytes(d88test::buildDisk(without), outcome.files.at("out.d88"))) << dump.name;
        const auto listing = asText(d88test::runProgram(kD88ls, {"d88ls", dump.name}, lastDir, root.path()));
        EXPECT_EQ(listing.status, 0) << dump.name;
        // The three lines are looked for as one piece, which also shows that the FM track is
        // listed in its place between its neighbours.
        EXPECT_NE(listing.out.find("  track   0: 16 sectors: C 0 H 0 R 1-16 N 1\n"
                                   "  track   1 is recorded in FM, which is not read\n"
                                   "  track   2: 16 sectors: C 1 H 0 R 1-16 N 1\n"),
                  std::string::npos)
            << listing.out;
    }
}

// Every piece exact from dumps that each lack some of them.
TEST_F(Merge, PiecesAreExactFromDumpsThatEachMissSome)
{
    const Disk source = d88test::diskA(12);
    // Faults are spread so that 8/1 is bad in A alone, 74/2 in B alone, and 46/9 in all three of
    // the first set, where B is the one recording and so has no second one to be rebuilt with.
    Disk a = misread(source, 8, 1, kDataCrcError);  // in OPMDRV
    a = misread(a, 46, 9, kDataCrcError);
    const std::vector<Dump> dumps = {
        {"A.d88", d88test::buildDisk(a)},
        {"B.hfe", hfeOf(source, {{{46, 9}, Damage::dataBit}, {{74, 2}, Damage::dataBit}})},
        {"C.d88", d88test::buildDisk(misread(source, 46, 9, kNoDataMark))}};
    const Outcome outcome = mergeAll(dumps);
    ASSERT_EQ(outcome.run.status, 1) << outcome.run.out << outcome.run.err;  // 46/9 is bad everywhere
    // The raw dump takes the place of C and brings the good copy of 46/9 that was wanting. The
    // pieces are then cut from this second output, to which lastDir now points.
    const Outcome repaired = mergeAll({dumps[0], dumps[1], {"D.2d", d88test::buildRaw2d(source)}});
    EXPECT_EQ(repaired.run.status, 0) << repaired.run.out << repaired.run.err;
    expectPiecesOf(source, cutPieces(lastDir / "out.d88", root.path()));
}

// ---- Dumps that are not of the same disks.

// How many sectors hold other data in the two disks.
int differingSectors(const Disk& a, const Disk& b)
{
    int differ = 0;
    for (const auto& [track, sectors] : a.tracks) {
        for (const auto& sector : sectors) {
            // Walks the first disk and looks each sector up in the second by track and R, so the
            // number is meaningful for two disks of the same layout, as the test's are.
            differ += d88test::sectorData(b, track, sector.r) != sector.data ? 1 : 0;
        }
    }
    return differ;
}

TEST_F(Merge, DumpsOfDifferentDisksAreRefused)
{
    const Disk a = d88test::diskA(13);
    const Disk b = d88test::diskA(14);
    const std::vector<Dump> dumps = {{"A.d88", d88test::buildDisk(a)}, {"B.hfe", hfeOf(b)}};
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.out, "");
    // The number is worked out from the two disks and not written down, because it depends on the
    // data that the seeds 13 and 14 give; two sectors may happen to be alike.
    EXPECT_EQ(outcome.run.err, "d88merge: A.d88 and B.hfe: " + std::to_string(differingSectors(a, b)) +
                                   " of 1280 sectors good in both differ: not dumps of the same disk\n");
    expectOnlyDumpsAnd(outcome, dumps, false);
}

// More than 1 % of the sectors good in both, and more than 16: 16 that
// differ are conflicts of one worn disk, 17 are another disk.
TEST_F(Merge, AFewSectorsThatDifferAreConflictsNotAnotherDisk)
{
    const Disk source = d88test::diskA(15);
    // One percent of 1280 is 12.8, which both numbers exceed, so it is the other bound, more than
    // 16, that parts them: 16 passes and 17 does not.
    for (const int differ : {16, 17}) {
        Disk other = source;
        for (int i = 0; i < differ; ++i) {
            // Each step takes another track, 20 to 36, so no sector is changed twice; a second
            // change would undo the first and spoil the count. R wraps from 16 back to 1 at i =
            // 16.
            other = otherData(other, 20 + i, 1 + i % 16);
        }
        const std::vector<Dump> dumps = {{"A.d88", d88test::buildDisk(source)},
                                         {"B.d88", d88test::buildDisk(other)}};
        const Outcome outcome = mergeAll(dumps);
        // Conflicts are written out and give 1, another disk is refused and gives 2. For 16 the
        // summary must show 1280 - 16 = 1264 good beside them.
        EXPECT_EQ(outcome.run.status, differ == 16 ? 1 : 2) << differ << ": " << outcome.run.err;
        if (differ == 16) {
            EXPECT_EQ(outcome.run.out.substr(0, outcome.run.out.find('\n') + 1),
                      diskLine(1280, 1264, 0, 0, 16));
        } else {
            EXPECT_EQ(outcome.run.err,
                      "d88merge: A.d88 and B.d88: 17 of 1280 sectors good in both differ: not "
                      "dumps of the same disk\n");
        }
    }
}

TEST_F(Merge, DumpsOfOtherDiskCountsAreRefused)
{
    const Bytes one = d88test::buildDisk(d88test::diskA(16));
    const Bytes two = d88test::concat({one, d88test::buildDisk(d88test::standardDisk(17))});
    const std::vector<Dump> dumps = {{"A.d88", two}, {"B.hfe", hfeOf(d88test::diskA(16))}};
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, 2);
    // The first dump sets the number of disks and the one that departs from it is named at the
    // start of the message.
    EXPECT_EQ(outcome.run.err,
              "d88merge: B.hfe: holds 1 disk, A.d88 holds 2: merge dumps of the same disks\n");
    expectOnlyDumpsAnd(outcome, dumps, false);

    // The same two dumps the other way round: now the larger one is at fault, and singular and
    // plural change places. The files are renamed to match their new order.
    const std::vector<Dump> reversed = {{"A.hfe", dumps[1].bytes}, {"B.d88", two}};
    const Outcome other = mergeAll(reversed);
    EXPECT_EQ(other.run.err,
              "d88merge: B.d88: holds 2 disks, A.hfe holds 1: merge dumps of the same disks\n");

    // Zero bytes after the disk are not counted as a second one, so this merges with the
    // single-disk recording, and the padding is not in the output.
    const Outcome padded = mergeAll({{"A.d88", d88test::concat({one, Bytes(4096, 0)})}, dumps[1]});
    EXPECT_EQ(padded.run.status, 0) << padded.run.err;
    EXPECT_TRUE(sameBytes(one, padded.files.at("out.d88")));
}

// Tracks that together hold more sectors than a merged track takes name
// the dump that holds the most of them, wherever it stands.
TEST_F(Merge, ATrackTooFullNamesTheFullestDump)
{
    // IDs of C 2 in one, C 3 in the other: 410 sectors together.
    const auto withTrack5 = [](int c, int sectors) {
        Disk disk = d88test::diskA(31);
        disk.tracks[5].clear();
        for (int r = 1; r <= sectors; ++r) {
            // C is part of what makes an ID, so the same R with C 2 and C 3 are different sectors
            // and none of them merge: 200 + 210 = 410, above the 256 allowed. Their bytes, 410 *
            // 128 = 52480, are within the other bound, and neither dump is over the limit by
            // itself.
            disk.tracks[5].push_back(
                d88test::makeSector(c, 1, r, 0, d88test::pattern(128, static_cast<std::uint32_t>(r))));
        }
        return d88test::buildDisk(disk);
    };
    const std::vector<Dump> dumps = {{"A.d88", withTrack5(2, 200)}, {"B.d88", withTrack5(3, 210)}};
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.err,
              "d88merge: B.d88: disk 0 track 5 holds more than d88merge takes (256 sectors, 131072 bytes a "
              "track)\n");
    expectOnlyDumpsAnd(outcome, dumps, false);
}

TEST_F(Merge, AtMostEightDumps)
{
    std::vector<Dump> dumps;
    for (int i = 0; i < 9; ++i) {
        // All nine are the same disk, so the number of dumps is the one thing that can be wrong
        // with them.
        dumps.push_back({"d" + std::to_string(i) + ".d88", d88test::buildDisk(d88test::diskA(18))});
    }
    const Outcome nine = mergeAll(dumps);
    EXPECT_EQ(nine.run.status, 2);
    EXPECT_EQ(nine.run.err, "d88merge: at most 8 dumps at a time\n");
    expectOnlyDumpsAnd(nine, dumps, false);

    // Dropping one reaches the limit itself, which must still be accepted. As the eight agree, the
    // output equals any one of them.
    dumps.pop_back();
    const Outcome eight = mergeAll(dumps);
    EXPECT_EQ(eight.run.status, 0) << eight.run.err;
    EXPECT_TRUE(sameBytes(dumps[0].bytes, eight.files.at("out.d88")));
}

// ---- The output.

TEST_F(Merge, AnOutputThatIsADumpIsRefused)
{
    const Bytes a = d88test::buildDisk(d88test::diskA(19));
    // Made to differ from A, since the merge of the two would be A's image: if the program did
    // write over B, the comparison below would show it.
    const Bytes b = d88test::buildDisk(misread(d88test::diskA(19), 3, 3, kDataCrcError));
    struct Case {
        const char* label;
        // Prepares the directory after both dumps are in it, as the links need B.d88 to point to.
        // The cases by name need nothing more.
        void (*make)(const fs::path& dir);
        const char* output;
    };
    // Several ways to reach one file. A link has a path quite unlike the dump's, so comparing
    // names would not find it; the program has to see that both lead to the same file.
    const Case cases[] = {
        {"by name", [](const fs::path&) {}, "B.d88"},
        {"by another spelling", [](const fs::path&) {}, "./B.d88"},
        {"by a hard link", [](const fs::path& dir) { fs::create_hard_link(dir / "B.d88", dir / "link.d88"); },
         "link.d88"},
#ifndef _WIN32
        {"by a symbolic link", [](const fs::path& dir) { fs::create_symlink("B.d88", dir / "link.d88"); },
         "link.d88"},
#endif
    };
    for (const auto& c : cases) {
        const fs::path dir = root / ("case" + std::to_string(++runs));
        fs::create_directory(dir);
        d88test::writeFile(dir / "A.d88", a);
        d88test::writeFile(dir / "B.d88", b);
        c.make(dir);
        const auto result = asText(
            d88test::runProgram(kD88merge, {"d88merge", "-o", c.output, "A.d88", "B.d88"}, dir, root.path()));
        EXPECT_EQ(result.status, 2) << c.label;
        EXPECT_EQ(result.out, "") << c.label;
        // The message gives the output as it was typed and the dump by its own name, so someone
        // who used a link learns which dump it stands for.
        EXPECT_EQ(result.err, std::string("d88merge: ") + c.output + ": not written: it is the dump B.d88\n")
            << c.label;
        EXPECT_TRUE(sameBytes(b, d88test::readFile(dir / "B.d88"))) << c.label;
        EXPECT_TRUE(sameBytes(a, d88test::readFile(dir / "A.d88"))) << c.label;
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
            ++files;
        }
        // Two dumps, and the link where the case made one: anything beyond that would be a
        // temporary file.
        EXPECT_EQ(files, std::string(c.output) == "link.d88" ? 3 : 2) << c.label;
    }
}

TEST_F(Merge, AnOutputInAnotherDirectoryIsWrittenThere)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(20));
    const fs::path dir = root / "elsewhere";
    fs::create_directory(dir);
    const Outcome outcome = run({{"A.d88", image}}, {"-o", (dir / "out.d88").string(), "A.d88"});
    EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
    EXPECT_TRUE(sameBytes(image, d88test::readFile(dir / "out.d88")));
    // The directory the program was started in holds the dump alone, and the other one just the
    // output: a temporary file would show in either place.
    EXPECT_EQ(outcome.files.size(), 1U);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// A dump that another program writes to while the merge reads it (its
// modification time shows it) is named, and nothing is written: the old
// output stays as it was.
TEST_F(Merge, ADumpChangedDuringTheMergeIsNamed)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(33));
    const Bytes old = {'o', 'l', 'd'};
    // The path is needed for the environment before run() creates the directory, hence the + 1,
    // which follows the way run() counts. No other run may come between this line and that call.
    const fs::path dump = root / ("run" + std::to_string(runs + 1)) / "A.d88";
    d88test::RunOptions options;
    options.environment = d88test::withFaults(
        {{"D88TEST_CHANGE_FILE", dump.string()},
         {"D88TEST_CHANGE_WHEN_READ_AT", std::to_string(d88test::trackStart(image, 79) + 16)},
         {"D88TEST_CHANGE_FLIP", std::to_string(d88test::trackStart(image, 0) + 16 + 3)},
         {"D88TEST_CHANGE_SHOWS", "1"}});
    // An empty environment means that faults cannot be set up here. The test must stop then, as an
    // undisturbed merge would succeed and fail the checks.
    if (options.environment.empty()) {
        GTEST_SKIP() << "no fault shim on this platform";
    }
    const Outcome outcome = run({{"A.d88", image}, {"B.d88", image}, {"out.d88", old}},
                                {"-o", "out.d88", "A.d88", "B.d88"}, options);
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.out, "");
    EXPECT_EQ(outcome.run.err, "d88merge: A.d88: changed while it was being read; merge again\n");
    // Two dumps and the old output; the temporary file, had one been started, must be gone.
    EXPECT_EQ(outcome.files.size(), 3U) << "a file was left behind";
    EXPECT_TRUE(sameBytes(old, outcome.files.at("out.d88")));
}

#ifdef __linux__
// A signal at any step of a merge leaves the old output or the new one,
// whole, and no other file; the runs go on until one ends first.
TEST_F(Merge, ASignalAtAnyStepLeavesTheOldOutputOrTheNew)
{
    const Disk source = d88test::diskA(34);
    const Bytes image = d88test::buildDisk(source);
    const std::vector<Dump> dumps = {{"A.d88", image}, {"B.hfe", hfeOf(source)}};
    const Bytes old = {'o', 'l', 'd'};
    bool finished = false;
    // Each round sends the signal one call later than the last. The loop ends with the first run
    // that exits with 0, which is the one that was done before its signal came; the upper bound
    // stops it if that never happens.
    for (int call = 1; !finished && call < 20000; ++call) {
        d88test::RunOptions options;
        options.environment = d88test::withFaults(
            {{"D88TEST_SIGNAL_AT_CALL", std::to_string(call)}, {"D88TEST_SIGNAL", std::to_string(SIGINT)}});
        if (options.environment.empty()) {
            GTEST_SKIP() << "no fault shim on this platform";
        }
        const Outcome outcome =
            run({dumps[0], dumps[1], {"out.d88", old}}, {"-o", "out.d88", "A.d88", "B.hfe"}, options);
        finished = outcome.run.status == 0;
        // A run may end in two ways alone, by success or by this signal. An ordinary error exit
        // would mean that the interruption was taken for something else.
        ASSERT_TRUE(finished || outcome.run.signal == SIGINT) << "call " << call << ": " << outcome.run.err;
        // The old file was there from the start, so the output must exist whichever of the two it
        // is. These checks are made for each round, with the directory still in place.
        expectOnlyDumpsAnd(outcome, dumps, true);
        const Bytes& got = outcome.files.at("out.d88");
        ASSERT_TRUE(got == old || got == image) << "call " << call << ": the output is neither old nor new";
        // There can be thousands of rounds, each with its own copy of the dumps, so each directory
        // goes as soon as it has been checked.
        fs::remove_all(lastDir);
    }
    // Tells a loop that ran into its bound from one that covered all the steps.
    EXPECT_TRUE(finished);
}

// Under a file-size limit the output cannot be written: a write error,
// the old output kept, no temporary file; not the end of the program by
// SIGXFSZ.
TEST_F(Merge, AFileSizeLimitIsAWriteError)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(35));
    const Bytes old = {'o', 'l', 'd'};
    d88test::RunOptions options;
    // Well below the image's size, which is 688 + 1280 * (16 + 256) = 348848 bytes, so the limit
    // is met in the middle of writing.
    options.fileSizeLimit = 100000;
    const Outcome outcome = run({{"A.d88", image}, {"out.d88", old}}, {"-o", "out.d88", "A.d88"}, options);
    EXPECT_EQ(outcome.run.status, 2);
    // Going over the limit raises SIGXFSZ, which ends a process by default; 0 shows that the
    // program lived on to report the error and clean up.
    EXPECT_EQ(outcome.run.signal, 0);
    EXPECT_EQ(outcome.run.err,
              "d88merge: out.d88: cannot write: " + std::string(std::strerror(EFBIG)) + "\n");
    expectOnlyDumpsAnd(outcome, {{"A.d88", image}}, true);
    EXPECT_TRUE(sameBytes(old, outcome.files.at("out.d88")));
}

// The output replaced keeps its mode; a name of 255 bytes, whose
// temporary form would be too long, is written through a shorter one.
TEST_F(Merge, TheOutputKeepsItsModeAndMayHaveTheLongestName)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(36));
    const fs::path dir = root / "kept";
    fs::create_directory(dir);
    d88test::writeFile(dir / "A.d88", image);
    d88test::writeFile(dir / "out.d88", Bytes{1});
    // A mode that differs from the usual one for new files, so a replacement that was merely
    // created and renamed would be noticed.
    fs::permissions(dir / "out.d88", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto kept =
        d88test::runProgram(kD88merge, {"d88merge", "-o", "out.d88", "A.d88"}, dir, root.path());
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(fs::status(dir / "out.d88").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(sameBytes(image, d88test::readFile(dir / "out.d88")));

    // 251 letters and the 4 of ".d88" give 255 bytes, the longest file name that common Linux file
    // systems take; any suffix added for a temporary file would exceed it.
    const std::string longest = std::string(251, 'n') + ".d88";
    const auto named = d88test::runProgram(kD88merge, {"d88merge", "-o", longest, "A.d88"}, dir, root.path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(sameBytes(image, d88test::readFile(dir / longest)));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files += entry.is_regular_file() ? 1U : 0U;
    }
    // The dump and the two outputs, the second merge having been run in the same directory.
    EXPECT_EQ(files, 3U) << "a temporary file was left";
}
#endif

// A dump rewritten while the merge reads it, its size and modification
// time put back: its status change time, which no writer sets back, shows
// it. A D88 dump and a recording.
TEST_F(Merge, ADumpRewrittenWithItsTimesPutBackIsNamed)
{
    const Disk source = d88test::diskA(37);
    const Bytes d88 = d88test::buildDisk(source);
    const Bytes hfe = hfeOf(source);
    // The HFE file's cylinder 39, its last, and a byte of cylinder 0's cells.
    const auto hfeCylinder = [&hfe](std::size_t cylinder) {
        // The table starts at byte 512 and has 4 bytes for each cylinder, of which the first two
        // give its position, low byte first, in blocks of 512: an entry of 02 00 means byte 1024.
        return static_cast<std::size_t>(hfe[512 + 4 * cylinder] | (hfe[513 + 4 * cylinder] << 8)) * 512;
    };
    struct Case {
        const char* name;
        // A reference, so the images are not copied into the table; both are locals of the test
        // and outlive the loop.
        const Bytes& bytes;
        std::size_t when;
        std::size_t flip;
    };
    // As in the test of the plain change, the trigger is near the end of the file and the change
    // near its start, in a part already read. Here D88TEST_CHANGE_SHOWS is not set, which is the
    // difference between the two.
    for (const Case& c :
         {Case{"A.d88", d88, d88test::trackStart(d88, 79) + 16, d88test::trackStart(d88, 0) + 16 + 3},
          Case{"A.hfe", hfe, hfeCylinder(39) + 100, hfeCylinder(0) + 3000}}) {
        const Bytes old = {'o', 'l', 'd'};
        // Must agree with the directory that run() makes next; the counter has moved on by one
        // when the second case comes round.
        const fs::path dump = root / ("run" + std::to_string(runs + 1)) / c.name;
        d88test::RunOptions options;
        options.environment = d88test::withFaults({{"D88TEST_CHANGE_FILE", dump.string()},
                                                   {"D88TEST_CHANGE_WHEN_READ_AT", std::to_string(c.when)},
                                                   {"D88TEST_CHANGE_FLIP", std::to_string(c.flip)}});
        if (options.environment.empty()) {
            GTEST_SKIP() << "no fault shim on this platform";
        }
        const Outcome outcome = run({{c.name, c.bytes}, {"B.d88", d88}, {"out.d88", old}},
                                    {"-o", "out.d88", c.name, "B.d88"}, options);
        EXPECT_EQ(outcome.run.status, 2) << c.name;
        EXPECT_EQ(outcome.run.out, "") << c.name;
        // The changed dump is the one to be named, though the other dump holds the same disk and
        // is untouched.
        EXPECT_EQ(outcome.run.err,
                  "d88merge: " + std::string(c.name) + ": changed while it was being read; merge again\n");
        EXPECT_EQ(outcome.files.size(), 3U) << "a file was left behind";
        EXPECT_TRUE(sameBytes(old, outcome.files.at("out.d88"))) << c.name;
    }
}

#ifdef __linux__
// A dump read through a loop device, whose backing file another program
// rewrites meanwhile: the device's size and times do not change, the
// bytes read do, and the read again before the output is written shows it.
TEST_F(Merge, ADumpChangedThroughALoopDevicesBackingFileIsNamed)
{
    const Disk source = d88test::diskA(38);
    const Bytes image = d88test::buildDisk(source);
    const fs::path dir = root / "loop";
    fs::create_directory(dir);
    d88test::writeFile(dir / "backing.d88", image);
    d88test::writeFile(dir / "out.d88", Bytes{'o', 'l', 'd'});
    // Made after the backing file has been written in full. The captures go to the root, away from
    // the merge's directory.
    const d88test::LoopDevice loop(dir / "backing.d88", root.path());
    // Making a loop device takes rights and a kernel that many machines do not give, so the test
    // is skipped there and not failed.
    if (loop.device.empty()) {
        GTEST_SKIP() << "this machine made no loop device to test with";
    }
    d88test::RunOptions options;
    // Here the file that changes and the file that is watched are two: the program reads the
    // device while the change goes to what lies behind it. Track 60 sets it off, and track 9,
    // already read, is altered.
    options.environment = d88test::withFaults(
        {{"D88TEST_CHANGE_FILE", (dir / "backing.d88").string()},
         {"D88TEST_CHANGE_WATCH", loop.device},
         {"D88TEST_CHANGE_WHEN_READ_AT", std::to_string(d88test::trackStart(image, 60) + 16)},
         {"D88TEST_CHANGE_FLIP", std::to_string(d88test::trackStart(image, 9) + 16 + 5)}});
    const auto result = asText(d88test::runProgram(kD88merge, {"d88merge", "-o", "out.d88", loop.device}, dir,
                                                   root.path(), options));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "d88merge: " + loop.device + ": changed while it was being read; merge again\n");
    // The change was found before the old output was replaced, so its three bytes are still there.
    EXPECT_TRUE(sameBytes(Bytes{'o', 'l', 'd'}, d88test::readFile(dir / "out.d88")));
}
#endif

// A write that fails keeps the old output, and leaves no temporary file.
TEST_F(Merge, AFailingWriteKeepsTheOldOutput)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(21));
    const Bytes old = {'o', 'l', 'd'};
    d88test::RunOptions options;
    // The room runs out after 100000 bytes, less than a third of the 348848 that the image takes,
    // so part of the output has been written when the error comes.
    options.environment = d88test::withFaults({{"D88TEST_ENOSPC_AFTER", "100000"}});
    if (options.environment.empty()) {
        GTEST_SKIP() << "no fault shim on this platform";
    }
    const Outcome outcome = run({{"A.d88", image}, {"out.d88", old}}, {"-o", "out.d88", "A.d88"}, options);
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.out, "");
    EXPECT_EQ(outcome.run.err,
              "d88merge: out.d88: cannot write: " + std::string(std::strerror(ENOSPC)) + "\n");
    // True for the output, because the old one must still be there; its bytes are checked on the
    // next line, as this helper does not look at them.
    expectOnlyDumpsAnd(outcome, {{"A.d88", image}}, true);
    EXPECT_TRUE(sameBytes(old, outcome.files.at("out.d88")));
}

// Names outside ASCII, of the dumps, the output and the folder, reach the
// right files, on Windows through the wide calls.
TEST_F(Merge, UnicodeNamesReachTheRightFiles)
{
    const Disk source = d88test::diskA(25);
    // Names go through u8path, which reads them as UTF-8 on any platform. The last character lies
    // beyond the 16-bit range and takes two units in a wide name. A u8 literal initialises a
    // std::string up to C++17; from C++20 on it has another type.
    const fs::path folder = root / fs::u8path(u8"\u4F5C\u696D\u00E9\U0001F600");
    fs::create_directory(folder);
    const std::string first = u8"\u30C7\u30A3\u30B9\u30AFA.d88";  // "ディスクA.d88"
    const std::string second = u8"\U0001F600.hfe";
    const std::string output = u8"\u51FA\u529B.d88";  // "出力.d88"
    d88test::writeFile(folder / fs::u8path(first), d88test::buildDisk(misread(source, 10, 3, kDataCrcError)));
    d88test::writeFile(folder / fs::u8path(second), hfeOf(source));
    // KryoFlux stream files of a prefix in Japanese, in a folder named so
    // too, found through the folder's listing.
    const std::string set = u8"\u30B9\u30C8\u30EA\u30FC\u30E0";  // "ストリーム"
    d88test::ScpOptions flux;
    flux.revolutions = 1;
    // The last argument is the prefix of the stream files' names, also outside ASCII, so both the
    // folder and what is listed in it must be handled.
    d88test::writeStreams(folder / fs::u8path(set), d88test::streamsOfFlux(d88test::fluxOfDisk(source, flux),
                                                                           {}, u8"\u30C8\u30E9\u30C3\u30AF"));
    const auto result = asText(
        d88test::runProgram(kD88merge, {"d88merge", "-o", output, first, second, set}, folder, root.path()));
    EXPECT_EQ(result.status, 0) << result.err;
    // R 3 of track 10 is bad in the first dump and good in the other two: 1279 and 1. The rest of
    // the report, which would show the names, is left to the next test.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), diskLine(1280, 1279, 1, 0, 0));
    EXPECT_TRUE(sameBytes(d88test::buildDisk(source), d88test::readFile(folder / fs::u8path(output))));
}

// Names the ANSI code page of Windows cannot hold print as the escapes of
// their UTF-8 bytes in a report that goes to a file, so that two of them
// never print alike ("??.hfe"); POSIX systems write their bytes as they are.
TEST_F(Merge, NamesAReportCannotHoldStayApart)
{
    const Disk source = d88test::diskA(26);
    const std::string monday = u8"\u6708\u66DC.hfe";   // "月曜.hfe"
    const std::string tuesday = u8"\u706B\u66DC.hfe";  // "火曜.hfe"
    const fs::path folder = root / "week";
    fs::create_directory(folder);
    // Each dump is bad in a sector that the other holds good, so both names appear in both roles,
    // as source and as the bad one in brackets; a mix-up of the two would be seen.
    d88test::writeFile(folder / fs::u8path(monday), hfeOf(source, {{{10, 3}, Damage::dataBit}}));
    d88test::writeFile(folder / fs::u8path(tuesday), hfeOf(source, {{{20, 5}, Damage::dataBit}}));
    const auto result = asText(
        d88test::runProgram(kD88merge, {"d88merge", "-o", "out.d88", monday, tuesday}, folder, root.path()));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string shownMonday = monday;
    std::string shownTuesday = tuesday;
#ifdef _WIN32
    // The escapes expected below hold for code page 1252, which has none of these characters. On a
    // Japanese code page, for one, the names could be printed as they are.
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    }
    // The doubled backslashes put a real backslash in the text: the report shows four visible
    // characters for each of the name's six bytes outside ASCII, while ".hfe" stays as it is.
    shownMonday = "\\xE6\\x9C\\x88\\xE6\\x9B\\x9C.hfe";
    shownTuesday = "\\xE7\\x81\\xAB\\xE6\\x9B\\x9C.hfe";
#endif
    EXPECT_TRUE(sameBytes(diskLine(1280, 1278, 2, 0, 0) + "disk 0 track 10 C 5 H 0 R 3: from " +
                              shownTuesday + " (" + shownMonday + ": data CRC error)\n" +
                              "disk 0 track 20 C 10 H 0 R 5: from " + shownMonday + " (" + shownTuesday +
                              ": data CRC error)\n",
                          result.out));
}

// A track table entry that points inside the disk header is no track: no
// sector is taken from the header's bytes.
TEST_F(Merge, AnEntryInsideTheHeaderIsNoTrack)
{
    Disk disk = d88test::diskA(32);
    Disk inside = disk;
    // Offset 0x100 lies before 0x2B0, the end of the header, so what stands there is the track
    // table and no sector header.
    inside.trackEntryOverrides[5] = 0x100;
    // Done after the copy was taken: the input keeps the sectors of track 5 but its entry leads
    // elsewhere, and the expected disk has no such track at all.
    disk.tracks.erase(5);
    const Outcome outcome = mergeAll({{"A.d88", d88test::buildDisk(inside)}});
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_TRUE(sameBytes(d88test::buildDisk(disk), outcome.files.at("out.d88")));
}

// ---- The command line.

TEST_F(Merge, ACommandLineItDoesNotTakeIsRefused)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(22));
    // In turn: no output, no dump, -o without its value, an unknown option, nothing at all. Each
    // gets the same usage text, on the error stream, with status 2.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"A.d88"}, {"-o", "out.d88"}, {"-o"}, {"-x", "-o", "out.d88", "A.d88"}, {}}) {
        const Outcome outcome = run({{"A.d88", image}}, arguments);
        EXPECT_EQ(outcome.run.status, 2);
        EXPECT_EQ(outcome.run.out, "");
        EXPECT_EQ(outcome.run.err, "Usage: d88merge -o output.d88 dump...\n");
        // The dump is still the one file there, also where the arguments did name an output.
        EXPECT_EQ(outcome.files.size(), 1U);
    }
    // The output's name may be joined to -o, and the option may come after a dump.
    const Outcome glued = run({{"A.d88", image}}, {"A.d88", "-oout.d88"});
    EXPECT_EQ(glued.run.status, 0) << glued.run.err;
    EXPECT_TRUE(sameBytes(image, glued.files.at("out.d88")));
    // After "--" a name that begins with a dash is a dump and not an option.
    const Outcome dashed = run({{"-A.d88", image}}, {"-o", "out.d88", "--", "-A.d88"});
    EXPECT_EQ(dashed.run.status, 0) << dashed.run.err;
    EXPECT_TRUE(sameBytes(image, dashed.files.at("out.d88")));
}

TEST_F(Merge, ADumpThatCannotBeReadIsNamed)
{
    const Bytes image = d88test::buildDisk(d88test::diskA(23));
    // The unreadable dump comes second, so a good one has been named before it; still nothing may
    // be written from that one alone.
    const Outcome outcome = run({{"A.d88", image}}, {"-o", "out.d88", "A.d88", "none.d88"});
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.err,
              "d88merge: none.d88: cannot open: " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(outcome.files.size(), 1U);
}

// What holds no sector is no dump: a picture, a text, a recording of
// blank tracks. Nothing is written, an old output stays as it was and no
// temporary file is left.
TEST_F(Merge, NothingReadIsNeverWritten)
{
    // Built from an empty Disk, these options give a recording that is well formed but whose
    // tracks hold no sector, so the refusal is about its content and not its format.
    d88test::HfeOptions blank;
    blank.cylinders = 40;
    d88test::ScpOptions blankFlux;
    blankFlux.recording = blank;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Filler that is the same in each run. With it the picture, like the text below, is longer
    // than the 688 bytes of a D88 header and is not refused simply for being too short.
    for (int i = 0; i < 3000; ++i) {
        png.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    const std::string text = "# A text\n\nof some words, as a README is.\n" + std::string(900, 'x');
    struct Case {
        const char* name;
        Bytes bytes;
        const char* err;
    };
    // A complete image as the old output, so that a loss or a partial overwrite of it would show.
    const Bytes old = d88test::buildDisk(d88test::diskA(26));
    for (const Case& c :
         {Case{"label.png", png,
               "d88merge: label.png: does not look like a D88 image (d88ls says why): not merged\n"},
          Case{"notes.txt", Bytes(text.begin(), text.end()),
               "d88merge: notes.txt: does not look like a D88 image (d88ls says why): not merged\n"},
          Case{"blank.hfe", d88test::buildHfe(Disk{}, blank),
               "d88merge: blank.hfe: not a readable HFE image: no track of it holds a sector that can be "
               "read\n"},
          Case{"blank.scp", d88test::buildScp(Disk{}, blankFlux),
               "d88merge: blank.scp: not a readable SCP image: no track of it holds a sector that can be "
               "read\n"}}) {
        const std::vector<Dump> dumps = {{c.name, c.bytes}};
        const Outcome outcome = run({{c.name, c.bytes}, {"out.d88", old}}, {"-o", "out.d88", c.name});
        EXPECT_EQ(outcome.run.status, 2) << c.name;
        EXPECT_EQ(outcome.run.out, "") << c.name;
        // The wording differs by kind: a file that is no known recording is held against the D88
        // format, while a recording that was recognised is said to have no readable sector.
        EXPECT_EQ(outcome.run.err, c.err);
        expectOnlyDumpsAnd(outcome, dumps, true);
        EXPECT_TRUE(sameBytes(old, outcome.files.at("out.d88"))) << c.name;
    }
}

// A D88 image whose one track is too short for a sector header is a
// dump, but of nothing: not written either.
TEST_F(Merge, DumpsOfNoSectorAreNotWritten)
{
    // The header and a track of 8 bytes, half of the 16 that a sector header takes. The size
    // fields are set to match, 0x2B0 + 8 = 0x2B8 with the low byte first, so the image is
    // consistent and the lack of sectors is all there is to object to.
    Bytes empty(0x2B0 + 8, 0);
    empty[0x1C] = 0xB8;  // the disk size, 0x2B8
    empty[0x1D] = 0x02;
    empty[0x20] = 0xB0;  // track 0 at 0x2B0
    empty[0x21] = 0x02;
    const std::vector<Dump> dumps = {{"A.d88", empty}};
    const Outcome outcome = mergeAll(dumps);
    EXPECT_EQ(outcome.run.status, 2);
    EXPECT_EQ(outcome.run.out, "");
    // Unlike the files of the test before, this one is accepted as a dump; the refusal comes from
    // the merge as a whole, so the message names no file.
    EXPECT_EQ(outcome.run.err, "d88merge: no dump holds a sector that can be read: nothing written\n");
    expectOnlyDumpsAnd(outcome, dumps, false);
}

TEST_F(Merge, HelpAndVersion)
{
    const Outcome help = run({}, {"--help"});
    EXPECT_EQ(help.run.status, 0);
    // rfind with position 0 can match at the very start alone, so this asks whether the help
    // begins with the usage line; the text after it is left open. Asked for, it goes to the normal
    // output with status 0, not to the error stream.
    EXPECT_EQ(help.run.out.rfind("Usage: d88merge -o output.d88 dump...\n", 0), 0U) << help.run.out;
    const Outcome version = run({}, {"--version"});
    EXPECT_EQ(version.run.status, 0);
    // The macro must be a string literal, as it is joined to its neighbours when compiled. The
    // version printed is thus the one that the tests were built with.
    EXPECT_EQ(version.run.out, "d88merge " D88CUT_VERSION "\n");
}

}  // namespace
