// SPDX-License-Identifier: MIT
// d88ls's pieces section and d88cut's diagnostics, on randomly damaged
// disks A: each program says of every piece exactly what the fixture
// itself gives (tests/expected_pieces.cpp: bytes delivered, the suspect
// sectors), so they agree with each other because both are right.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "d88_builder.h"
#include "expected_pieces.h"
#include "run_program.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using d88test::Disk;

namespace {

const fs::path kD88cut = d88test::buildTreePath(D88CUT_PROGRAM, D88CUT_PROGRAM_FROM_TESTS);
const fs::path kD88ls = d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);

// What is wrong with each piece that is not exact, as "only X of Y" and
// "C c H h R r 0xSS" for each suspect sector, in order.
using Findings = std::map<std::string, std::string>;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

// The text between `after` and the next `until` in line, from `from` on;
// empty when `after` is not there.
std::string field(const std::string& line, const std::string& after, const std::string& until,
                  std::size_t from = 0)
{
    const auto start = line.find(after, from);
    if (start == std::string::npos) {
        return {};
    }
    const auto begin = start + after.size();
    return line.substr(begin, line.find(until, begin) - begin);
}

// d88cut: NAME: only X of Y bytes could be read ...
// d88cut: NAME: sector C c H h R r of disk 0 was dumped with status 0xSS (...); ...
Findings fromD88cut(const std::string& err)
{
    Findings findings;
    for (const auto& line : lines(err)) {
        const std::string name = field(line, "d88cut: ", ": ");
        if (line.find(": only ") != std::string::npos) {
            findings[name] = "only " + field(line, ": only ", " bytes") + findings[name];
        } else if (line.find(" was dumped with status ") != std::string::npos) {
            findings[name] +=
                " " + field(line, ": sector ", " of disk") + " " + field(line, "with status ", " ");
        } else {
            ADD_FAILURE() << "unexpected d88cut diagnostic: " << line;
        }
    }
    return findings;
}

// "    NAME  SIZE bytes from SOURCE: VERDICT", the verdict "complete",
// "incomplete, X of Y bytes: ..." and/or "suspect: C c H h R r status 0xSS name, ..."
Findings fromD88ls(const std::string& out)
{
    Findings findings;
    for (const auto& line : lines(out)) {
        if (line.rfind("    ", 0) != 0 || line.find(" bytes from ") == std::string::npos) {
            continue;
        }
        const std::string name = field(line, "    ", " ");
        const std::string verdict = line.substr(line.find(": ") + 2);
        if (verdict == "complete") {
            continue;
        }
        std::string found;
        if (verdict.rfind("incomplete, ", 0) == 0) {
            found = "only " + field(verdict, "incomplete, ", " bytes");
        }
        for (auto at = verdict.find("suspect: "); at != std::string::npos && at < verdict.size();) {
            const auto status = verdict.find(" status ", at);
            if (status == std::string::npos) {
                break;
            }
            const auto sector = verdict.rfind("C ", status);
            found +=
                " " + verdict.substr(sector, status - sector) + " " + field(verdict, " status ", " ", status);
            at = status + 1;
        }
        findings[name] = found;
    }
    return findings;
}

// A disk A with sectors of the piece tracks taken away, cut short or
// marked with error statuses, at random but the same for a seed.
Disk damagedDisk(std::uint32_t seed)
{
    Disk disk = d88test::diskA(seed);
    std::mt19937 random(seed);
    const int pieceTracks[] = {8, 9, 46, 47, 74, 75, 76, 77};
    const std::uint8_t statuses[] = {0xA0, 0xB0, 0xE0, 0xF0, 0x10, 0x42};
    for (int change = 0; change < 6; ++change) {
        auto& sectors = disk.tracks.at(pieceTracks[random() % 8]);
        if (sectors.empty()) {
            continue;
        }
        auto& sector = sectors[random() % sectors.size()];
        switch (random() % 4) {
        case 0:
            sectors.erase(sectors.begin() + (&sector - sectors.data()));
            break;
        case 1:
            sector.data.resize(random() % 256);
            break;
        default:
            sector.status = statuses[random() % 6];
            break;
        }
    }
    return disk;
}

// What the fixture says of each piece that is not exact, in the form of
// the two parsers above.
Findings expectedFindings(const Disk& disk)
{
    Findings findings;
    for (const auto& piece : d88test::pieceSpecs()) {
        int size = 0;
        for (const auto& run : piece.runs) {
            size += 256 * run.sectors;
        }
        const int delivered = d88test::deliveredBytes(disk, piece);
        std::string found =
            delivered < size ? "only " + std::to_string(delivered) + " of " + std::to_string(size) : "";
        for (const auto& suspect : d88test::suspectSectors(disk, piece)) {
            char text[48];
            std::snprintf(text, sizeof text, " C %d H %d R %d 0x%02X", suspect.track >> 1, suspect.track & 1,
                          suspect.r, static_cast<unsigned>(suspect.status));
            found += text;
        }
        if (!found.empty()) {
            findings[piece.name] = found;
        }
    }
    return findings;
}

class PiecesAgreement : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PiecesAgreement, D88lsAndD88cutSayWhatTheFixtureHolds)
{
    d88test::TempDir root;
    fs::create_directory(root / "run");
    const fs::path image = root / "image.d88";
    const Disk disk = damagedDisk(GetParam());
    d88test::writeFile(image, d88test::buildDisk(disk));
    const Findings expected = expectedFindings(disk);
    const auto cut =
        d88test::runProgram(kD88cut, {kD88cut.string(), image.string()}, root / "run", root.path());
    const Findings cutFindings = fromD88cut(cut.err);
    const auto listing =
        d88test::runProgram(kD88ls, {kD88ls.string(), image.string()}, root.path(), root.path());
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(cutFindings, expected) << "d88cut, on the fixture of seed " << GetParam();
    EXPECT_EQ(fromD88ls(listing.out), expected) << "d88ls, on the fixture of seed " << GetParam();
    bool incomplete = false;
    for (const auto& [name, finding] : expected) {
        incomplete = incomplete || finding.rfind("only", 0) == 0;
    }
    EXPECT_EQ(cut.status, incomplete ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PiecesAgreement, ::testing::Range(1U, 25U),
                         [](const ::testing::TestParamInfo<std::uint32_t>& seed) {
                             return "Seed" + std::to_string(seed.param);
                         });

}  // namespace
