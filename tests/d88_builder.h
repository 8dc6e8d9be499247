// SPDX-License-Identifier: MIT
// Builds D88 images in memory for the tests: disks with track tables and
// sectors in any order, odd data sizes, per-header sector counts, patched
// header bytes and truncation.
#ifndef D88CUT_TESTS_D88_BUILDER_H
#define D88CUT_TESTS_D88_BUILDER_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<std::uint8_t>;

struct Sector {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 1;
    std::uint8_t density = 0x00;  // header byte 0x06: 0x00 MFM, 0x40 FM
    std::uint8_t deleted = 0x00;  // header byte 0x07: 0x10 deleted data
    std::uint8_t status = 0x00;   // header byte 0x08: the dump's status code
    Bytes data;
    std::optional<std::uint16_t> sectorCount;    // default: sectors in its track
    std::optional<std::uint16_t> dataSizeField;  // default: data.size()
};

struct Disk {
    std::string name;
    std::uint8_t mediaType = 0;
    std::uint8_t writeProtect = 0;                     // header byte 0x1A: 0x10 protected
    std::map<int, std::vector<Sector>> tracks;         // by track index
    std::map<int, std::uint32_t> trackEntryOverrides;  // raw track table entries
    std::optional<std::uint32_t> diskSizeField;        // default: the built length
    std::map<int, std::uint8_t> headerBytes;           // raw header bytes, applied last
    // Entries the writing tool gave the track table. With fewer than 164
    // the first track starts right after them (160 entries: at 0x2A0), so
    // the remaining entries hold the first sector's bytes.
    int trackTableEntries = 164;
};

// Deterministic bytes that differ from seed to seed.
Bytes pattern(std::size_t size, std::uint32_t seed);

Sector makeSector(int c, int h, int r, int n, Bytes data);
// Appends a sector's 16-byte header and its data, its count defaulting to
// sectorsInTrack: for files laid out by hand.
void appendSector(Bytes& out, const Sector& sector, std::size_t sectorsInTrack);

// Sectors R 1 to 16 of 256 bytes, ID C = track >> 1, H = track & 1, N 1,
// each holding a pattern unique to (seed, track, R).
std::vector<Sector> standardTrack(int track, std::uint32_t seed);

// A 2D disk: 80 standard tracks (40 cylinders, 2 sides).
Disk standardDisk(std::uint32_t seed);

// The data of the first sector R of a track as the fixture holds it.
const Bytes& sectorData(const Disk& disk, int track, int r);

// That sector itself, to change it.
Sector& sectorOf(Disk& disk, int track, int r);

// Takes that sector out of its track, as a dump that lost it.
void eraseSector(Disk& disk, int track, int r);

// The 16-byte identification text of disk A, as the hexadecimal bytes say.
Bytes identificationText();

// A standard disk whose track 0, sector 16 ends with the identification text.
Disk diskA(std::uint32_t seed);

Bytes buildDisk(const Disk& disk);
Bytes concat(const std::vector<Bytes>& parts);

// The raw 2D image of a disk of 80 standard tracks (sectors 1-16 of 256
// bytes): the data of C 0 H 0 R 1-16, C 0 H 1 R 1-16, C 1 H 0 ... in order.
Bytes buildRaw2d(const Disk& disk);

// Where a track's first sector header lies in a built disk image, read
// back from its track table (0 for no track).
std::size_t trackStart(const Bytes& image, int track);

// What a plain walk of a D88 track from file offset `start` finds first
// with the ID (its C, H, R, N bytes), as the search for a sector goes:
// header after header, ending at a count of 0, after the header at
// position count - 1, at position 65,534 or at the end of the file. The
// data of the sector found, at most maxBytes of it; none found, none.
struct PlainFind {
    bool found = false;
    Bytes data;
};
PlainFind plainFind(const std::uint8_t* file, std::size_t fileSize, std::size_t start, const std::uint8_t* id,
                    std::size_t maxBytes);

// A 32-bit little-endian field of an image, written and read; out of
// range throws.
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t le32(const Bytes& bytes, std::size_t offset);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// An image built to make a reader walk far: every track that the cut reads
// points at one shared track that holds 65,391 headers of 8,192 data bytes
// (IDs no read asks for, a sector count that never ends the walk) before
// sectors 1-16 of those tracks, taken from `diskA`. With several disks,
// each disk's header lies in the data of a sector of that shared track and
// its tracks start at the next header, so all the disks walk the same
// region. The sectors' data is left as holes of the file where it can be.
// With ownStarts, the nine tracks of a disk start at nine junk headers one
// after the other, so that nine walks of each disk meet in the chain.
void writeCraftedWalkImage(const std::filesystem::path& path, int disks, const Disk& diskA,
                           bool ownStarts = false);

// The main() of the small tools that write a set of images, by file name,
// into the directory they are given: PROGRAM DIR. The images are made only
// once the command line is right.
int writeImageSet(int argc, char* argv[], const char* program,
                  const std::function<std::map<std::string, Bytes>()>& images);

}  // namespace d88test

#endif
