// SPDX-License-Identifier: MIT
// Writes the sample disk A that the README's quick start cuts: a disk A
// made by the tests' image builder whose twelve pieces hold readable text
// ("OPMDRV sector 01 of 12 ..."), so that each file shows where its bytes
// came from. Nothing in it comes from a real disk.
//   make_sample_image DIR
#include <cstdio>
#include <map>
#include <string>

#include "d88_builder.h"
#include "expected_pieces.h"

namespace {

constexpr std::size_t kSectorSize = 256;

d88test::Bytes sampleSector(const std::string& piece, int sector, int sectors)
{
    char line[64];
    (void)std::snprintf(line, sizeof line, "%s sector %02d of %02d, sample data of d88cut\n", piece.c_str(),
                        sector, sectors);
    const std::string text(line);
    d88test::Bytes bytes;
    while (bytes.size() < kSectorSize) {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.resize(kSectorSize);
    bytes.back() = '\n';
    return bytes;
}

d88test::Disk sampleDiskA()
{
    d88test::Disk disk = d88test::diskA(1);
    for (const auto& piece : d88test::pieceSpecs()) {
        int sectors = 0;
        for (const auto& run : piece.runs) {
            sectors += run.sectors;
        }
        int sector = 0;
        for (const auto& run : piece.runs) {
            for (int r = run.firstSector; r < run.firstSector + run.sectors; ++r) {
                d88test::sectorOf(disk, run.track, r).data = sampleSector(piece.name, ++sector, sectors);
            }
        }
    }
    return disk;
}

}  // namespace

int main(int argc, char* argv[])
{
    return d88test::writeImageSet(argc, argv, "make_sample_image", [] {
        return std::map<std::string, d88test::Bytes>{
            {"sample-disk-a.d88", d88test::buildDisk(sampleDiskA())}};
    });
}
