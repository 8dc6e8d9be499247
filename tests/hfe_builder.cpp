// SPDX-License-Identifier: MIT
#include "hfe_builder.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace d88test {

namespace {

using Cells = std::vector<std::uint8_t>;  // one cell a byte, 0 or 1, in recording order

constexpr int kBlock = 512;
constexpr int kChunk = 256;
constexpr int kTrackBytes = 6250;  // 250 kbit/s at 300 rpm: 100,000 cells
constexpr std::uint16_t kSyncA1 = 0x4489;
constexpr std::uint16_t kSyncC2 = 0x5224;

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
    void field(std::uint8_t mark, const Bytes& body, std::size_t flipByte = SIZE_MAX, int syncs = 3)
    {
        byte(0x00, 12 + 3 - syncs);
        for (int i = 0; i < syncs; ++i) {
            sync(kSyncA1);
        }
        Bytes recorded = {0xA1, 0xA1, 0xA1, mark};
        recorded.insert(recorded.end(), body.begin(), body.end());
        const std::uint16_t crc = ccittCrc(recorded);
        recorded.push_back(static_cast<std::uint8_t>(crc >> 8U));
        recorded.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
        if (flipByte != SIZE_MAX) {
            recorded.at(4 + flipByte) ^= 0x01;
        }
        // The syncs are written already: the mark on. Byte by byte, as
        // GCC 14 takes a copy of part of the vector for a free of memory
        // that is not on the heap.
        for (std::size_t i = 3; i < recorded.size(); ++i) {
            byte(recorded[i]);
        }
    }
    Cells cells;

private:
    int previous = 0;
};

// FM at half the MFM rate, as a double-density drive records a track
// formatted in FM: each FM cell (a clock, then a data cell a bit) takes
// two MFM cells, the second always empty.
class FmWriter {
public:
    void byte(std::uint8_t value, std::uint8_t clock = 0xFF, int count = 1)
    {
        for (int n = 0; n < count; ++n) {
            for (int bit = 7; bit >= 0; --bit) {
                cell((clock >> bit) & 1);
                cell((value >> bit) & 1);
            }
        }
    }
    // A field: six zero bytes, the mark with the clock C7 of a mark, the
    // bytes and the CRC.
    void field(std::uint8_t mark, const Bytes& body)
    {
        byte(0x00, 0xFF, 6);
        byte(mark, 0xC7);
        Bytes recorded = {mark};
        recorded.insert(recorded.end(), body.begin(), body.end());
        const std::uint16_t crc = ccittCrc(recorded);
        recorded.push_back(static_cast<std::uint8_t>(crc >> 8U));
        recorded.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
        for (std::size_t i = 1; i < recorded.size(); ++i) {
            byte(recorded[i]);
        }
    }
    Cells cells;

private:
    void cell(int value)
    {
        cells.push_back(static_cast<std::uint8_t>(value));
        cells.push_back(0);
    }
};

// Bytes of one track at the options' data rate, on a cylinder.
int trackBytes(const HfeOptions& options, int cylinder)
{
    return kTrackBytes * options.kbitPerSecond / 250 + cylinder * options.extraGapPerCylinder;
}

Cells gapTrack(const HfeOptions& options, int cylinder)
{
    MfmWriter writer;
    writer.byte(0x4E, trackBytes(options, cylinder));
    return writer.cells;
}

// Where a formatted track's fields begin: the first cell of the syncs of
// each sector's ID field and data field.
struct Layout {
    std::vector<std::size_t> idSyncs;
    std::vector<std::size_t> dataSyncs;
};

// A track formatted in FM: sectors of 128 bytes (N 0), with the IDs of
// the track's sectors, as many as fit.
Cells formatFmTrack(const std::vector<Sector>& sectors, int track, const HfeOptions& options)
{
    FmWriter writer;
    writer.byte(0xFF, 0xFF, 40);
    const std::size_t room = static_cast<std::size_t>(trackBytes(options, track / 2)) * 16;
    for (const Sector& sector : sectors) {
        if (writer.cells.size() + 200 * 32 > room) {
            break;
        }
        writer.field(0xFE, {sector.c, sector.h, sector.r, 0});
        writer.byte(0xFF, 0xFF, 11);
        writer.field(0xFB, Bytes(sector.data.begin(), sector.data.begin() + 128));
        writer.byte(0xFF, 0xFF, 27);
    }
    writer.cells.resize(room, 0);
    for (std::size_t i = writer.cells.size() - 64; i < room; i += 2) {
        writer.cells[i] = 1;  // gap: clock cells
    }
    return writer.cells;
}

// A transition of a data field not read, as a weak spot of the disk
// loses one: the data cell of the first one from half into its data with
// zeros on both sides, made a zero; its clock cells are left as written.
// The field's cells begin at fieldAt, with the 12 zero bytes before its
// syncs.
void loseTransition(Cells& cells, std::size_t fieldAt, const Bytes& data)
{
    const auto bit = [&data](std::size_t k) {
        return (static_cast<unsigned>(data.at(k / 8)) >> (7 - k % 8)) & 1U;
    };
    const std::size_t firstData = fieldAt + (12 + 3 + 1) * 16;
    for (std::size_t k = data.size() * 4; k + 1 < data.size() * 8; ++k) {
        if (bit(k - 1) == 0 && bit(k) == 1 && bit(k + 1) == 0) {
            cells.at(firstData + 2 * k + 1) = 0;
            return;
        }
    }
    throw std::logic_error("loseTransition: no one between zeros in the data");
}

Cells formatTrack(const std::vector<Sector>& sectors, int track, const HfeOptions& options,
                  Layout* layout = nullptr)
{
    if (options.fmTracks.count(track) != 0) {
        return formatFmTrack(sectors, track, options);
    }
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
        if (layout != nullptr) {
            layout->idSyncs.push_back(writer.cells.size() + 12 * 16);
        }
        const std::size_t idFlip = !damaged                          ? SIZE_MAX
                                   : damage == Damage::idCrcBit      ? 5
                                   : damage == Damage::idCylinderBit ? 0
                                                                     : SIZE_MAX;
        writer.field(0xFE, id, idFlip, damaged && damage == Damage::twoSyncs ? 2 : 3);
        writer.byte(0x4E, options.gapAfterId);
        if (layout != nullptr) {
            layout->dataSyncs.push_back(writer.cells.size() + 12 * 16);
        }
        if (damaged && damage == Damage::noDataMark) {
            writer.byte(0x4E, static_cast<int>(12 + 4 + sector.data.size() + 2));
        } else {
            const bool deleted = sector.deleted != 0 || (damaged && damage == Damage::deletedMark);
            Bytes data = sector.data;
            if (damaged && damage == Damage::otherData) {
                data.at(20) ^= 0x40;
            }
            const std::size_t dataFlip = !damaged                        ? SIZE_MAX
                                         : damage == Damage::dataBit     ? 10
                                         : damage == Damage::dataBitLate ? data.size() * 3 / 4
                                         : damage == Damage::dataCrcBit  ? data.size()
                                                                         : SIZE_MAX;
            const std::size_t fieldAt = writer.cells.size();
            writer.field(deleted ? 0xF8 : 0xFB, data, dataFlip);
            if (damaged && damage == Damage::lostTransition) {
                loseTransition(writer.cells, fieldAt, data);
            }
        }
        writer.byte(0x4E, 54);
    }
    const int written = static_cast<int>(writer.cells.size() / 16);
    writer.byte(0x4E, std::max(trackBytes(options, track / 2) - written, 16));
    return writer.cells;
}

// The cell of a formatted track at which the options put the index.
std::size_t indexCell(const Layout& layout, const HfeOptions& options)
{
    if (options.indexAt == IndexAt::gap || layout.idSyncs.empty()) {
        return 0;
    }
    const auto sector = static_cast<std::size_t>(options.indexSector) % layout.idSyncs.size();
    switch (options.indexAt) {
    case IndexAt::insideIdSync:
        return layout.idSyncs[sector] + 16 + 5;  // in the second of the three syncs
    case IndexAt::betweenIdAndData:
        return layout.dataSyncs[sector] - 12 * 16 - 11 * 16;  // amid the 22 gap bytes
    default:
        return layout.dataSyncs[sector] + 4 * 16 + 100 * 16 + 5;  // in data byte 100
    }
}

// The cells from `first` on, wrapping round: as a drive whose index comes
// there records them.
Cells turnedTo(const Cells& cells, std::size_t first)
{
    Cells out(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out[i] = cells[(i + first) % cells.size()];
    }
    return out;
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
// 1000 cells before the track's first cell, the index opcode comes at the
// cell `index` of the track, a rate opcode at the start (and, when asked,
// one inside the data field of sector `rateSector`) and no-ops are spread
// over it, cells are skipped three times (3 in the first gap, 5 in a
// sector, then 7, so that most of the track is stored a cell off its
// bytes, and once more before the weak cells to end their bytes) and the
// last 16 cells, gap bytes, are weak. An opcode stands between stored
// bytes: each comes at the whole byte nearest before its cell.
Bytes withOpcodes(const Cells& cells, std::size_t index, std::optional<std::size_t> rateAt)
{
    const std::size_t lead = 1000;
    const Cells turned = turnedTo(cells, cells.size() - lead);
    enum Action { kIndex, kRate, kSkip3, kSkip5, kSkip7, kNoOp };
    std::vector<std::pair<std::size_t, Action>> events = {{lead + index, kIndex},
                                                          {lead + 160, kSkip3},
                                                          {lead + 160 + 8 * 400, kSkip5},
                                                          {lead + 160 + 8 * 800, kSkip7}};
    if (rateAt) {
        events.emplace_back(lead + *rateAt, kRate);
    }
    const std::size_t weak = turned.size() - 16;
    for (std::size_t at = 4000; at < weak; at += 4000) {
        events.emplace_back(at, kNoOp);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    V3Stream stream(turned);
    stream.opcode(0x4F);  // the rate: 72 ticks of 36 MHz a cell pair, 250 kbit/s
    stream.opcode(reversed(72));
    for (const auto& [cell, action] : events) {
        stream.cellsUpTo(stream.position() + (cell - std::min(cell, stream.position())) / 8 * 8);
        if (action == kIndex) {
            stream.opcode(0x8F);
        } else if (action == kRate) {
            stream.opcode(0x4F);
            stream.opcode(reversed(72));
        } else if (action == kNoOp) {
            stream.opcode(0x0F);
        } else {
            stream.skipped(action == kSkip3 ? 3 : action == kSkip5 ? 5 : 7);
        }
    }
    stream.cellsUpTo(stream.position() + (weak - stream.position()) / 8 * 8);
    // The cells left before the weak ones, as the partial byte of a skip.
    if (stream.position() < weak) {
        stream.skipped(8 - static_cast<int>(weak - stream.position()));
    }
    stream.opcode(0x2F);
    stream.opcode(0x2F);
    return stream.out;
}

struct Track {
    Bytes side[2];
};

// One side as the options record it: cells turned to the index, or a v3
// stream with its opcodes.
Bytes recordSide(const Cells& cells, const Layout& layout, const HfeOptions& options)
{
    const std::size_t index = indexCell(layout, options);
    if (options.revision == 3 && options.opcodes) {
        std::optional<std::size_t> rateAt;
        if (options.rateInsideData && !layout.dataSyncs.empty()) {
            rateAt = layout.dataSyncs[layout.dataSyncs.size() / 2] + 4 * 16 + 200 * 16 + 3;
        }
        return withOpcodes(cells, index, rateAt);
    }
    const Cells turned = turnedTo(cells, index);
    return packLsbFirst(turned, 0, turned.size());
}

// The disk's cylinder that a recorded cylinder holds, or -1 for none.
int cylinderOn(int physical, const HfeOptions& options)
{
    if (options.doubleStep) {
        return physical % 2 == 1 ? -1 : physical / 2;
    }
    if (options.ghost == GhostOdd::none || physical % 2 == 0) {
        return options.ghost == GhostOdd::none ? physical : physical / 2;
    }
    return options.ghost == GhostOdd::sameTrack ? physical / 2 : physical / 2 + 1;
}

// The options for one recorded side: its own damage besides the disk's.
HfeOptions sideOptions(const HfeOptions& options, int physical, int head, int track)
{
    HfeOptions side = options;
    for (const auto& [where, damage] : options.sideDamage) {
        if (std::get<0>(where) == physical && std::get<1>(where) == head) {
            side.damage[{track, std::get<2>(where)}] = damage;
        }
    }
    return side;
}

Track recordCylinder(const Disk& disk, int physical, const HfeOptions& options)
{
    Track track;
    const int cylinder = cylinderOn(physical, options);
    const bool blank = cylinder < 0;
    for (int head = 0; head < 2; ++head) {
        const int index = cylinder * 2 + head;
        const auto found = disk.tracks.find(index);
        Layout layout;
        const Cells cells =
            blank || found == disk.tracks.end()
                ? gapTrack(options, std::max(cylinder, 0))
                : formatTrack(found->second, index, sideOptions(options, physical, head, index), &layout);
        track.side[head] = recordSide(cells, layout, options);
    }
    return track;
}

void putLe16(Bytes& out, std::size_t at, std::size_t value)
{
    out.at(at) = static_cast<std::uint8_t>(value & 0xFFU);
    out.at(at + 1) = static_cast<std::uint8_t>((value >> 8U) & 0xFFU);
}

// Cells packed with the first cell in bit 7.
Bytes packMsbFirst(const Cells& cells)
{
    Bytes out((cells.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (cells[i] << (7 - i % 8)));
    }
    return out;
}

}  // namespace

std::uint16_t ccittCrc(const Bytes& bytes, std::uint16_t crc)
{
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

std::uint16_t mfmFieldCrc(const Bytes& bytes, std::uint8_t mark)
{
    return ccittCrc(bytes, ccittCrc({0xA1, 0xA1, 0xA1, mark}));
}

Bytes mfmTrackCells(const std::vector<Sector>& sectors, const HfeOptions& options)
{
    return packMsbFirst(formatTrack(sectors, 0, options));
}

std::vector<std::size_t> idSyncCells(const std::vector<Sector>& sectors, const HfeOptions& options)
{
    Layout layout;
    (void)formatTrack(sectors, 0, options, &layout);
    return layout.idSyncs;
}

Bytes recordedSideCells(const Disk& disk, int physical, int head, const HfeOptions& options)
{
    const int cylinder = cylinderOn(physical, options);
    const int index = cylinder * 2 + head;
    const auto found = disk.tracks.find(index);
    return packMsbFirst(cylinder < 0 || found == disk.tracks.end()
                            ? gapTrack(options, std::max(cylinder, 0))
                            : formatTrack(found->second, index, sideOptions(options, physical, head, index)));
}

Bytes buildHxcMfm(const Disk& disk, const HfeOptions& options)
{
    const int cylinders = disk.tracks.empty() ? 1 : disk.tracks.rbegin()->first / 2 + 1;
    const std::size_t listAt = 19;
    Bytes out = {'H', 'X', 'C', 'M', 'F', 'M', 0};
    out.resize(listAt + 11 * 2 * static_cast<std::size_t>(cylinders), 0);
    putLe16(out, 7, static_cast<std::size_t>(cylinders));
    out[9] = 2;
    putLe16(out, 10, 300);
    putLe16(out, 12, static_cast<std::size_t>(options.kbitPerSecond));
    out[15] = static_cast<std::uint8_t>(listAt);
    for (int track = 0; track < 2 * cylinders; ++track) {
        const auto found = disk.tracks.find(track);
        Layout layout;
        Cells cells = found == disk.tracks.end() ? gapTrack(options, track / 2)
                                                 : formatTrack(found->second, track, options, &layout);
        cells = turnedTo(cells, indexCell(layout, options));
        if (track == 0 && options.firstSideBytes > 0) {
            MfmWriter gap;
            gap.byte(0x4E, options.firstSideBytes);
            cells.resize(static_cast<std::size_t>(options.firstSideBytes) * 8);
            std::copy(gap.cells.begin() +
                          static_cast<std::ptrdiff_t>(std::min(cells.size(), gap.cells.size())),
                      gap.cells.begin() + static_cast<std::ptrdiff_t>(cells.size()), cells.end());
        }
        const Bytes packed = packMsbFirst(cells);
        const std::size_t entry = listAt + 11 * static_cast<std::size_t>(track);
        putLe16(out, entry, static_cast<std::size_t>(track / 2));
        out[entry + 2] = static_cast<std::uint8_t>(track % 2);
        for (std::size_t byte = 0; byte < 4; ++byte) {
            out[entry + 3 + byte] = static_cast<std::uint8_t>(packed.size() >> (8 * byte));
            out[entry + 7 + byte] = static_cast<std::uint8_t>(out.size() >> (8 * byte));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

Bytes buildHfe(const Disk& disk, const HfeOptions& options)
{
    int cylinders = options.cylinders;
    if (cylinders == 0) {
        cylinders = disk.tracks.empty() ? 1 : disk.tracks.rbegin()->first / 2 + 1;
        cylinders *= options.doubleStep || options.ghost != GhostOdd::none ? 2 : 1;
    }
    Bytes out(2 * kBlock, 0xFF);
    const char* signature = options.revision == 3 ? "HXCHFEV3" : "HXCPICFE";
    std::copy(signature, signature + 8, out.begin());
    out[8] = 0;                                     // format revision
    out[9] = static_cast<std::uint8_t>(cylinders);  // cylinders
    out[10] = 2;                                    // sides
    out[11] = options.encoding;                     // 0: ISO/IBM MFM
    putLe16(out, 12, static_cast<std::size_t>(options.kbitPerSecond));
    putLe16(out, 14, 300);  // rpm
    out[16] = 7;            // generic Shugart drive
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
