// SPDX-License-Identifier: MIT
#include "d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace d88test {

namespace {

// Makes D88 images for tests from Disk and Sector values, and reads parts of them back. Sector
// contents come from a seeded generator, buildDisk lays out header, track table and sector
// records, and optional values in the Disk or Sector replace computed fields, so that an image can
// contradict itself. writeCraftedWalkImage instead streams a large file with a long chain of junk
// sectors before the wanted ones. plainFind searches a track's records one after another from a
// given start.
constexpr std::size_t kHeaderSize = 0x2B0;
constexpr std::size_t kTrackTableOffset = 0x20;
constexpr std::size_t kDiskSizeOffset = 0x1C;
constexpr std::size_t kMediaTypeOffset = 0x1B;
constexpr std::size_t kWriteProtectOffset = 0x1A;
constexpr int kTrackCount = 164;
// A sector header: its size, and the two fields a walk goes by.
constexpr std::size_t kSectorHeaderSize = 16;
constexpr std::size_t kSectorCountField = 4;
constexpr std::size_t kDataSizeField = 14;
// The positions a walk of one track reaches.
constexpr std::uint32_t kMaxWalk = 65535;

// Writes in place without growing the buffer, so both bytes must exist already; bits above the low
// 16 are dropped.
void putLe16(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8U);
}

}  // namespace

// The count and data size fields take the sector's override where it has one, but what is appended
// is sector.data: a header can claim 8192 bytes and be followed by none.
void appendSector(Bytes& out, const Sector& sector, std::size_t sectorsInTrack)
{
    const std::size_t at = out.size();
    out.resize(at + kSectorHeaderSize, 0);
    out[at] = sector.c;
    out[at + 1] = sector.h;
    out[at + 2] = sector.r;
    out[at + 3] = sector.n;
    putLe16(out, at + kSectorCountField,
            sector.sectorCount.value_or(static_cast<std::uint16_t>(sectorsInTrack)));
    out[at + 6] = sector.density;
    out[at + 7] = sector.deleted;
    out[at + 8] = sector.status;
    putLe16(out, at + kDataSizeField,
            sector.dataSizeField.value_or(static_cast<std::uint16_t>(sector.data.size())));
    out.insert(out.end(), sector.data.begin(), sector.data.end());
}

Bytes pattern(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761U + 12345U;
    for (auto& byte : bytes) {
        state = state * 1103515245U + 12345U;
        // Bits 16 to 23 are used because the low bits of such a generator modulo 2^32 repeat after
        // short periods.
        byte = static_cast<std::uint8_t>(state >> 16U);
    }
    return bytes;
}

Sector makeSector(int c, int h, int r, int n, Bytes data)
{
    Sector sector;
    sector.c = static_cast<std::uint8_t>(c);
    sector.h = static_cast<std::uint8_t>(h);
    sector.r = static_cast<std::uint8_t>(r);
    sector.n = static_cast<std::uint8_t>(n);
    sector.data = std::move(data);
    return sector;
}

std::vector<Sector> standardTrack(int track, std::uint32_t seed)
{
    std::vector<Sector> sectors;
    for (int r = 1; r <= 16; ++r) {
        // Distinct for each sector under one seed, as r stays below 100: seed 1, track 9, r 3
        // gives 100903.
        const auto unique = seed * 100000U + static_cast<std::uint32_t>(track * 100 + r);
        sectors.push_back(makeSector(track >> 1, track & 1, r, 1, pattern(256, unique)));
    }
    return sectors;
}

Disk standardDisk(std::uint32_t seed)
{
    Disk disk;
    for (int track = 0; track < 80; ++track) {
        disk.tracks[track] = standardTrack(track, seed);
    }
    return disk;
}

namespace {

// For a Disk and a const Disk alike.
template <typename AnyDisk>
auto& firstSector(AnyDisk& disk, int track, int r)
{
    // Matches the R byte alone, so of sectors with equal R the first is returned; a track absent
    // from the disk throws from at().
    for (auto& sector : disk.tracks.at(track)) {
        if (sector.r == r) {
            return sector;
        }
    }
    throw std::out_of_range("fixture has no such sector");
}

}  // namespace

Sector& sectorOf(Disk& disk, int track, int r)
{
    return firstSector(disk, track, r);
}

const Bytes& sectorData(const Disk& disk, int track, int r)
{
    return firstSector(disk, track, r).data;
}

void eraseSector(Disk& disk, int track, int r)
{
    auto& sectors = disk.tracks.at(track);
    // The reference points into this same vector, so subtracting data() gives the sector's index.
    sectors.erase(sectors.begin() + (&sectorOf(disk, track, r) - sectors.data()));
}

Bytes identificationText()
{
    return {0x54, 0x65, 0x63, 0x6E, 0x6F, 0x20, 0x58, 0x31, 0x2F, 0xC0, 0xB0, 0xCE, 0xDE, 0x28, 0x41, 0x29};
}

Disk diskA(std::uint32_t seed)
{
    Disk disk = standardDisk(seed);
    for (auto& sector : disk.tracks[0]) {
        if (sector.r == 16) {
            const Bytes text = identificationText();
            std::copy(text.begin(), text.end(), sector.data.end() - 16);
        }
    }
    return disk;
}

Bytes buildDisk(const Disk& disk)
{
    if (disk.trackTableEntries < 0 || disk.trackTableEntries > kTrackCount) {
        throw std::out_of_range("track table entries");
    }
    // The tracks follow the table directly: with 160 entries it ends at 0x20 + 4 * 160 = 0x2A0,
    // and the first track starts there, in the space of the last four entries.
    Bytes out(kTrackTableOffset + 4 * static_cast<std::size_t>(disk.trackTableEntries), 0);
    std::copy(disk.name.begin(), disk.name.end(), out.begin());
    out[kMediaTypeOffset] = disk.mediaType;
    out[kWriteProtectOffset] = disk.writeProtect;
    for (const auto& [track, sectors] : disk.tracks) {
        if (track < 0 || track >= disk.trackTableEntries) {
            throw std::out_of_range("track index outside the table");
        }
        // Taken before the track's sectors are appended, so the entry is the track's start,
        // counted from the start of this disk.
        putLe32(out, kTrackTableOffset + 4 * static_cast<std::size_t>(track),
                static_cast<std::uint32_t>(out.size()));
        for (const auto& sector : sectors) {
            appendSector(out, sector, sectors.size());
        }
    }
    // Pads an image shorter than the full header, so that the overrides below have room up to
    // entry 163, which ends at 0x2B0.
    out.resize(std::max(out.size(), kHeaderSize), 0);
    for (const auto& [track, entry] : disk.trackEntryOverrides) {
        // Checked against 164, not the table's own length: with 160 entries, overriding entry 160
        // writes over the first track's opening bytes.
        if (track < 0 || track >= kTrackCount) {
            throw std::out_of_range("track index outside the table");
        }
        putLe32(out, kTrackTableOffset + 4 * static_cast<std::size_t>(track), entry);
    }
    putLe32(out, kDiskSizeOffset, disk.diskSizeField.value_or(static_cast<std::uint32_t>(out.size())));
    // Applied last, so these bytes win over the fields set above, the disk size included.
    for (const auto& [offset, value] : disk.headerBytes) {
        out.at(static_cast<std::size_t>(offset)) = value;
    }
    return out;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Data alone, by track and then R, without headers. Tracks 0 to 79 must each hold sectors 1 to 16,
// or sectorData throws; a standard disk gives 80 * 16 * 256 = 327680 bytes.
Bytes buildRaw2d(const Disk& disk)
{
    Bytes out;
    for (int track = 0; track < 80; ++track) {
        for (int r = 1; r <= 16; ++r) {
            const Bytes& data = sectorData(disk, track, r);
            out.insert(out.end(), data.begin(), data.end());
        }
    }
    return out;
}

std::size_t trackStart(const Bytes& image, int track)
{
    constexpr std::size_t kTrackTable = 0x20;
    const std::size_t entry = kTrackTable + 4 * static_cast<std::size_t>(track);
    std::size_t offset = 0;
    for (std::size_t byte = 4; byte-- > 0;) {
        offset = (offset << 8U) | image.at(entry + byte);
    }
    return offset;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, as the stream then stays failed through the write.
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

namespace {

// With the 9 * 16 = 144 wanted sectors this makes 65535, so a walk from the first junk header
// meets the last wanted sector at position 65534, the final one kMaxWalk allows.
constexpr std::uint32_t kCraftedJunk = 65391;
constexpr std::uint32_t kCraftedJunkData = 8192;
constexpr std::uint16_t kCraftedCount = 65535;
constexpr std::uint32_t kCraftedStride = 16 + kCraftedJunkData;
const int kCraftedTracks[] = {0, 8, 9, 46, 47, 74, 75, 76, 77};

// The tracks at trackEntry, or with `apart` each at the next junk header.
Bytes craftedDiskHeader(std::uint32_t size, std::uint32_t trackEntry, bool apart)
{
    Bytes header(kHeaderSize, 0);
    putLe32(header, kDiskSizeOffset, size);
    std::uint32_t entry = trackEntry;
    for (const int track : kCraftedTracks) {
        putLe32(header, kTrackTableOffset + 4 * static_cast<std::size_t>(track), entry);
        entry += apart ? kCraftedStride : 0;
    }
    return header;
}

// The wanted sectors, after the junk.
Bytes craftedTail(const Disk& diskA)
{
    Bytes tail;
    for (const int track : kCraftedTracks) {
        for (int r = 1; r <= 16; ++r) {
            Sector sector = makeSector(track >> 1, track & 1, r, 1, sectorData(diskA, track, r));
            sector.sectorCount = kCraftedCount;
            appendSector(tail, sector, 0);
        }
    }
    return tail;
}

}  // namespace

// Only headers and wanted sectors are written; junk data is skipped by seeking. The header of disk
// n, from 1 on, lies in the data of junk sector n * spacing - 1 (counted from 0), so (disks - 1) *
// spacing must not exceed kCraftedJunk if every disk is to be written.
void writeCraftedWalkImage(const std::filesystem::path& path, int disks, const Disk& diskA, bool ownStarts)
{
    const Bytes tail = craftedTail(diskA);
    const std::uint32_t fileSize =
        kHeaderSize + kCraftedJunk * kCraftedStride + static_cast<std::uint32_t>(tail.size());
    // Junk headers from one disk to the next: room for a disk's own starts.
    const std::uint32_t spacing = ownStarts ? sizeof kCraftedTracks / sizeof kCraftedTracks[0] : 1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto put = [&out](const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Disk 0 ends where disk 1 begins, in the data of a junk sector; a lone
    // disk spans the file.
    put(craftedDiskHeader(disks == 1 ? fileSize : kHeaderSize + (spacing - 1) * kCraftedStride + 16,
                          kHeaderSize, ownStarts));
    // R 0xFF matches none of the wanted sectors, whose R runs from 1 to 16; size code 6 agrees
    // with the 8192 bytes claimed (128 << 6).
    Sector junk = makeSector(0xFF, 0xFF, 0xFF, 6, {});
    junk.sectorCount = kCraftedCount;
    junk.dataSizeField = static_cast<std::uint16_t>(kCraftedJunkData);
    Bytes junkHeader;
    appendSector(junkHeader, junk, 0);
    for (std::uint32_t j = 0; j < kCraftedJunk; ++j) {
        put(junkHeader);
        const auto next = static_cast<int>((j + 1) / spacing);
        if ((j + 1) % spacing == 0 && next < disks) {
            // Disk `next` here, its tracks at the next junk headers.
            const std::uint32_t base = kHeaderSize + j * kCraftedStride + 16;
            put(craftedDiskHeader(next + 1 == disks ? fileSize - base : spacing * kCraftedStride,
                                  kCraftedJunkData, ownStarts));
            // The disk header takes 688 of the junk sector's 8192 data bytes; skipping the other
            // 7504 lands on the next junk header.
            out.seekp(kCraftedJunkData - kHeaderSize, std::ios::cur);
        } else {
            out.seekp(kCraftedJunkData, std::ios::cur);
        }
    }
    // This write also extends the file over the last skipped data, which seeking alone does not
    // do.
    put(tail);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

int writeImageSet(int argc, char* argv[], const char* program,
                  const std::function<std::map<std::string, Bytes>()>& images)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "Usage: %s DIR\n", argc > 0 ? argv[0] : program);
        return 1;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : images()) {
        std::filesystem::create_directories((dir / name).parent_path());
        writeFile(dir / name, bytes);
    }
    return 0;
}

PlainFind plainFind(const std::uint8_t* file, std::size_t fileSize, std::size_t start, const std::uint8_t* id,
                    std::size_t maxBytes)
{
    const auto le16At = [file](std::size_t at) { return file[at] | (std::uint32_t{file[at + 1]} << 8U); };
    std::size_t at = start;
    // The test at <= fileSize comes first because the unsigned subtraction would wrap once a size
    // field carried the walk past the end.
    for (std::uint32_t position = 0;
         position < kMaxWalk && at <= fileSize && fileSize - at >= kSectorHeaderSize; ++position) {
        const std::uint32_t count = le16At(at + kSectorCountField);
        const std::size_t size = le16At(at + kDataSizeField);
        if (count == 0) {
            break;
        }
        if (std::equal(id, id + 4, file + at)) {
            const std::size_t from = at + kSectorHeaderSize;
            // Not before `from`, as the loop condition saw a whole header fit; data cut off by the
            // file's end comes back short.
            const std::size_t to = std::min({from + size, from + maxBytes, fileSize});
            return {true, Bytes(file + from, file + to)};
        }
        // The current header's own count decides, after its ID is compared: a count of 16 ends the
        // walk at position 15, with that sector still searched.
        if (position == count - 1) {
            break;
        }
        at += kSectorHeaderSize + size;
    }
    return {};
}

// Low byte first, so 0x2B0 is stored as B0 02 00 00; at() throws when a byte lies past the end.
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t le32(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

}  // namespace d88test
