// SPDX-License-Identifier: MIT
#include "hfe_builder.h"

#include <algorithm>
#include <stdexcept>

namespace d88test {

namespace {

using Cells = std::vector<std::uint8_t>;  // one cell a byte, 0 or 1, in recording order

constexpr int kBlock = 512;
constexpr int kChunk = 256;
constexpr int kTrackBytes = 6250;  // 250 kbit/s at 300 rpm: 100,000 cells
constexpr std::uint16_t kSyncA1 = 0x4489;
constexpr std::uint16_t kSyncC2 = 0x5224;

std::uint16_t crcOf(const Bytes& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top =
                ((crc >> 15U) & 1U) !=
                (((static_cast<unsigned>(byte) >> static_cast<unsigned>(bit)) & 1U) != 0 ? 1U : 0U);
            crc = static_cast<std::uint16_t>(crc << 1U);
            if (top) {
                crc ^= 0x1021;
            }
        }
    }
    return crc;
}

class MfmWriter {
public:
    void byte(std::uint8_t value, int count = 1)
    {
        for (int n = 0; n < count; ++n) {
            for (int bit = 7; bit >= 0; --bit) {
                const int data = (value >> bit) & 1;
                cells.push_back(previous == 0 && data == 0 ? 1 : 0);
                cells.push_back(static_cast<std::uint8_t>(data));
                previous = data;
            }
        }
    }
    void bytes(const Bytes& values)
    {
        for (std::uint8_t value : values) {
            byte(value);
        }
    }
    void sync(std::uint16_t pattern)
    {
        for (int bit = 15; bit >= 0; --bit) {
            cells.push_back(static_cast<std::uint8_t>(
                (static_cast<unsigned>(pattern) >> static_cast<unsigned>(bit)) & 1U));
        }
        previous = pattern & 1U;
    }
    // A field behind three A1 syncs: the mark, the bytes, the CRC (as
    // computed, then `flip` applied to the bytes and CRC as recorded).
    void field(std::uint8_t mark, const Bytes& body, std::size_t flipByte = SIZE_MAX)
    {
        byte(0x00, 12);
        for (int i = 0; i < 3; ++i) {
            sync(kSyncA1);
        }
        Bytes recorded = {0xA1, 0xA1, 0xA1, mark};
        recorded.insert(recorded.end(), body.begin(), body.end());
        const std::uint16_t crc = crcOf(recorded);
        recorded.push_back(static_cast<std::uint8_t>(crc >> 8U));
        recorded.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
        if (flipByte != SIZE_MAX) {
            recorded.at(4 + flipByte) ^= 0x01;
        }
        bytes(Bytes(recorded.begin() + 3, recorded.end()));
    }
    Cells cells;

private:
    int previous = 0;
};

Cells gapTrack()
{
    MfmWriter writer;
    writer.byte(0x4E, kTrackBytes);
    return writer.cells;
}

Cells formatTrack(const std::vector<Sector>& sectors, int track, const HfeOptions& options)
{
    MfmWriter writer;
    writer.byte(0x4E, 80);
    writer.byte(0x00, 12);
    for (int i = 0; i < 3; ++i) {
        writer.sync(kSyncC2);
    }
    writer.byte(0xFC);
    writer.byte(0x4E, 50);
    for (const Sector& sector : sectors) {
        const auto found = options.damage.find({track, sector.r});
        const bool damaged = found != options.damage.end();
        const Damage damage = damaged ? found->second : Damage::dataBit;
        const Bytes id = {sector.c, sector.h, sector.r, sector.n};
        writer.field(0xFE, id, damaged && damage == Damage::idCrcBit ? 5 : SIZE_MAX);
        writer.byte(0x4E, 22);
        if (damaged && damage == Damage::noDataMark) {
            writer.byte(0x4E, static_cast<int>(12 + 4 + sector.data.size() + 2));
        } else {
            const bool deleted = sector.deleted != 0 || (damaged && damage == Damage::deletedMark);
            writer.field(deleted ? 0xF8 : 0xFB, sector.data,
                         damaged && damage == Damage::dataBit ? 10 : SIZE_MAX);
        }
        writer.byte(0x4E, 54);
    }
    const int written = static_cast<int>(writer.cells.size() / 16);
    writer.byte(0x4E, std::max(kTrackBytes - written, 16));
    return writer.cells;
}

// Cells packed as HFE keeps them: the first cell in bit 0.
Bytes packLsbFirst(const Cells& cells, std::size_t from, std::size_t to)
{
    Bytes out((to - from + 7) / 8, 0);
    for (std::size_t i = from; i < to; ++i) {
        out[(i - from) / 8] = static_cast<std::uint8_t>(out[(i - from) / 8] | (cells[i] << ((i - from) % 8)));
    }
    return out;
}

std::uint8_t reversed(std::uint8_t value)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        result = static_cast<std::uint8_t>(
            result | (((static_cast<unsigned>(value) >> static_cast<unsigned>(bit)) & 1U)
                      << static_cast<unsigned>(7 - bit)));
    }
    return result;
}

// Writes a v3 stream from cells: whole bytes of them, opcodes between.
class V3Stream {
public:
    explicit V3Stream(const Cells& cells) : cells_(cells) {}
    void cellsUpTo(std::size_t stop)
    {
        if ((stop - at) % 8 != 0) {
            throw std::logic_error("v3 stream: cells not in whole bytes");
        }
        const Bytes packed = packLsbFirst(cells_, at, stop);
        out.insert(out.end(), packed.begin(), packed.end());
        at = stop;
    }
    // A skip opcode: `skip` cells that are not read (all ones: never MFM),
    // then the next 8 - skip cells.
    void skipped(int skip)
    {
        out.push_back(0xCF);
        out.push_back(reversed(static_cast<std::uint8_t>(skip)));
        std::uint8_t partial = static_cast<std::uint8_t>((1U << static_cast<unsigned>(skip)) - 1U);
        for (int i = 0; i < 8 - skip; ++i, ++at) {
            partial = static_cast<std::uint8_t>(partial | (cells_[at] << (skip + i)));
        }
        out.push_back(partial);
    }
    void opcode(std::uint8_t code) { out.push_back(code); }
    std::size_t position() const { return at; }
    Bytes out;

private:
    const Cells& cells_;
    std::size_t at = 0;
};

// The v3 stream of a side's cells with opcodes: the stored stream starts
// 1000 cells before the index (its index opcode comes after them), a rate
// opcode and no-ops are spread over it, cells are skipped twice (3 in the
// first gap, 5 in a sector) and the last 16 cells, gap bytes, are weak.
Bytes withOpcodes(const Cells& cells)
{
    const std::size_t lead = 1000;
    Cells turned(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        turned[i] = cells[(i + cells.size() - lead) % cells.size()];
    }
    V3Stream stream(turned);
    stream.opcode(0x4F);  // the rate: 72 ticks of 36 MHz a cell pair, 250 kbit/s
    stream.opcode(reversed(72));
    stream.cellsUpTo(lead);
    stream.opcode(0x8F);  // the index
    stream.cellsUpTo(lead + 160);
    stream.skipped(3);
    stream.cellsUpTo(stream.position() + 8 * 400);
    stream.skipped(5);
    const std::size_t weak = turned.size() - 16;
    while (stream.position() < weak) {
        stream.cellsUpTo(std::min(stream.position() + 4000, weak));
        stream.opcode(0x0F);  // a no-op
    }
    stream.opcode(0x2F);
    stream.opcode(0x2F);
    return stream.out;
}

struct Track {
    Bytes side[2];
};

Track recordCylinder(const Disk& disk, int physical, const HfeOptions& options)
{
    Track track;
    const bool blank = options.doubleStep && physical % 2 == 1;
    const int cylinder = options.doubleStep ? physical / 2 : physical;
    for (int head = 0; head < 2; ++head) {
        const int index = cylinder * 2 + head;
        const auto found = disk.tracks.find(index);
        const Cells cells =
            blank || found == disk.tracks.end() ? gapTrack() : formatTrack(found->second, index, options);
        track.side[head] = options.revision == 3 && options.opcodes ? withOpcodes(cells)
                                                                    : packLsbFirst(cells, 0, cells.size());
    }
    return track;
}

void putLe16(Bytes& out, std::size_t at, std::size_t value)
{
    out.at(at) = static_cast<std::uint8_t>(value & 0xFFU);
    out.at(at + 1) = static_cast<std::uint8_t>((value >> 8U) & 0xFFU);
}

}  // namespace

Bytes mfmTrackCells(const std::vector<Sector>& sectors)
{
    const Cells cells = formatTrack(sectors, 0, HfeOptions{});
    Bytes out((cells.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (cells[i] << (7 - i % 8)));
    }
    return out;
}

Bytes buildHxcMfm(const Disk& disk)
{
    const int cylinders = disk.tracks.empty() ? 1 : disk.tracks.rbegin()->first / 2 + 1;
    const std::size_t listAt = 19;
    Bytes out = {'H', 'X', 'C', 'M', 'F', 'M', 0};
    out.resize(listAt + 11 * 2 * static_cast<std::size_t>(cylinders), 0);
    putLe16(out, 7, static_cast<std::size_t>(cylinders));
    out[9] = 2;
    putLe16(out, 10, 300);
    putLe16(out, 12, 250);
    out[15] = static_cast<std::uint8_t>(listAt);
    for (int track = 0; track < 2 * cylinders; ++track) {
        const auto found = disk.tracks.find(track);
        const Bytes cells = mfmTrackCells(found == disk.tracks.end() ? std::vector<Sector>{} : found->second);
        const std::size_t entry = listAt + 11 * static_cast<std::size_t>(track);
        putLe16(out, entry, static_cast<std::size_t>(track / 2));
        out[entry + 2] = static_cast<std::uint8_t>(track % 2);
        for (std::size_t byte = 0; byte < 4; ++byte) {
            out[entry + 3 + byte] = static_cast<std::uint8_t>(cells.size() >> (8 * byte));
            out[entry + 7 + byte] = static_cast<std::uint8_t>(out.size() >> (8 * byte));
        }
        out.insert(out.end(), cells.begin(), cells.end());
    }
    return out;
}

Bytes buildHfe(const Disk& disk, const HfeOptions& options)
{
    int cylinders = options.cylinders;
    if (cylinders == 0) {
        cylinders = disk.tracks.empty() ? 1 : disk.tracks.rbegin()->first / 2 + 1;
        cylinders *= options.doubleStep ? 2 : 1;
    }
    Bytes out(2 * kBlock, 0xFF);
    const char* signature = options.revision == 3 ? "HXCHFEV3" : "HXCPICFE";
    std::copy(signature, signature + 8, out.begin());
    out[8] = 0;                                     // format revision
    out[9] = static_cast<std::uint8_t>(cylinders);  // cylinders
    out[10] = 2;                                    // sides
    out[11] = 0;                                    // ISO/IBM MFM
    putLe16(out, 12, 250);                          // kbit/s
    putLe16(out, 14, 300);                          // rpm
    out[16] = 7;                                    // generic Shugart drive
    out[17] = 1;
    putLe16(out, 18, 1);  // the track list in block 1
    out[20] = options.writeProtected ? 0x00 : 0xFF;
    out[21] = options.doubleStep ? 0x00 : 0xFF;
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        const Track track = recordCylinder(disk, cylinder, options);
        const std::size_t sideBytes = std::max(track.side[0].size(), track.side[1].size());
        const std::size_t blocks = (sideBytes + kChunk - 1) / kChunk;
        putLe16(out, kBlock + 4 * static_cast<std::size_t>(cylinder), out.size() / kBlock);
        putLe16(out, kBlock + 4 * static_cast<std::size_t>(cylinder) + 2, 2 * sideBytes);
        const std::size_t start = out.size();
        out.resize(start + blocks * kBlock, 0x00);
        for (int head = 0; head < 2; ++head) {
            const Bytes& side = track.side[head];
            for (std::size_t i = 0; i < side.size(); ++i) {
                out[start + (i / kChunk) * kBlock + static_cast<std::size_t>(head) * kChunk + i % kChunk] =
                    side[i];
            }
        }
    }
    return out;
}

}  // namespace d88test
