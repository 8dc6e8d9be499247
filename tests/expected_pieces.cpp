// SPDX-License-Identifier: MIT
#include "expected_pieces.h"

namespace d88test {

namespace {

constexpr std::size_t kSectorSize = 256;

const Sector* findSector(const Disk& disk, int track, int r)
{
    const auto found = disk.tracks.find(track);
    if (found == disk.tracks.end()) {
        return nullptr;
    }
    for (const auto& sector : found->second) {
        if (sector.c == (track >> 1) && sector.h == (track & 1) && sector.r == r && sector.n == 1) {
            return &sector;
        }
    }
    return nullptr;
}

// A status that the dumping tool stored for a sector it could not read
// cleanly; a deleted-data mark (0x10) is the disk's own.
bool isSuspect(std::uint8_t status)
{
    return status != 0x00 && status != 0x10;
}

// Appends one run; returns how many of its bytes came from the disk, and
// adds the sectors among them dumped with an error status to suspects.
int appendRun(const Disk& disk, const SectorRunSpec& run, Bytes& out,
              std::vector<SuspectSpec>* suspects = nullptr)
{
    int delivered = 0;
    bool broken = false;
    for (int i = 0; i < run.sectors; ++i) {
        const Sector* sector = broken ? nullptr : findSector(disk, run.track, run.firstSector + i);
        broken = sector == nullptr || sector->data.size() < kSectorSize;
        if (broken) {
            out.insert(out.end(), kSectorSize, 0);
            continue;
        }
        out.insert(out.end(), sector->data.begin(), sector->data.begin() + kSectorSize);
        delivered += static_cast<int>(kSectorSize);
        if (suspects != nullptr && isSuspect(sector->status)) {
            suspects->push_back(SuspectSpec{run.track, run.firstSector + i, sector->status});
        }
    }
    return delivered;
}

}  // namespace

const std::vector<PieceSpec>& pieceSpecs()
{
    static const std::vector<PieceSpec> pieces = {
        {"OPMDRV", {{9, 1, 12}}}, {"PSGDRV", {{8, 1, 12}}},
        {"MA000", {{74, 1, 8}}},  {"MA001", {{74, 9, 8}, {76, 16, 1}}},
        {"MA002", {{75, 1, 11}}}, {"MA003", {{76, 1, 9}}},
        {"MA004", {{76, 10, 7}}}, {"MB000", {{46, 1, 9}}},
        {"MB001", {{46, 10, 7}}}, {"MB002", {{47, 1, 8}}},
        {"MB003", {{47, 9, 8}}},  {"MB004", {{77, 1, 10}}},
    };
    return pieces;
}

Bytes expectedPiece(const Disk& disk, const PieceSpec& piece)
{
    Bytes out;
    for (const auto& run : piece.runs) {
        appendRun(disk, run, out);
    }
    return out;
}

int deliveredBytes(const Disk& disk, const PieceSpec& piece)
{
    Bytes scratch;
    int delivered = 0;
    for (const auto& run : piece.runs) {
        delivered += appendRun(disk, run, scratch);
    }
    return delivered;
}

std::vector<SuspectSpec> suspectSectors(const Disk& disk, const PieceSpec& piece)
{
    Bytes scratch;
    std::vector<SuspectSpec> suspects;
    for (const auto& run : piece.runs) {
        appendRun(disk, run, scratch, &suspects);
    }
    return suspects;
}

std::string expectedStdout(int disks)
{
    // "Disk", the kanji for upper in corner brackets, " ", "recognised." in Shift-JIS.
    const std::string recognised = "Disk\x81u\x8F\xE3\x81v \x82\xF0\x94"
                                   "F\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";
    std::string out;
    for (int disk = 0; disk < disks; ++disk) {
        out += recognised;
        for (const auto& piece : pieceSpecs()) {
            out += std::string("cutting ... ") + piece.name + "\n";
        }
    }
    return out;
}

}  // namespace d88test
