// SPDX-License-Identifier: MIT
#include "mfm_track.h"

#include "d88_format.h"

#include <algorithm>

namespace mfm {

namespace {

constexpr std::uint16_t kSyncCells = 0x4489;  // A1 with the clock between bits 4 and 5 missing
constexpr std::uint8_t kSyncByte = 0xA1;
constexpr std::int32_t kSyncBytes = 3;
constexpr std::uint8_t kIdMark = 0xFE;
constexpr std::uint8_t kDataMark = 0xFB;
constexpr std::uint8_t kDeletedDataMark = 0xF8;
constexpr std::int32_t kCellsPerByte = 16;  // a clock cell and a data cell per bit
constexpr std::int32_t kIdBytes = 4;
// The data length of size codes past 7 is the controller's 16 KiB: the
// code is 3 bits wide in the controllers of the time.
constexpr std::int32_t kMaxSizeCode = 7;
// Every mark follows three sync bytes of its own, so marks lie at least
// four bytes of cells apart.
constexpr std::int32_t kMaxMarks = kMaxCells / ((kSyncBytes + 1) * kCellsPerByte) + 1;

struct Mark {
    std::int32_t at = 0;  // the mark byte's first cell, counted from the index
    std::uint8_t type = 0;
};

// One side's marks; kept out of the stack, which is small in a browser.
Mark marks[kMaxMarks];

// Tables computed when the program is compiled: bytes with their bits in
// the other order, and the CRC of each byte value.
struct ByteTable {
    std::uint16_t bits[256] = {};
};

constexpr ByteTable reversedBytes()
{
    ByteTable table;
    for (unsigned value = 0; value < 256; ++value) {
        unsigned result = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            result |= ((value >> bit) & 1U) << (7U - bit);
        }
        table.bits[value] = static_cast<std::uint16_t>(result);
    }
    return table;
}

constexpr ByteTable crcBytes()
{
    ByteTable table;
    for (unsigned value = 0; value < 256; ++value) {
        unsigned crc = value << 8U;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0 ? (crc << 1U) ^ 0x1021U : crc << 1U;
        }
        table.bits[value] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

// The data cells (bits 6, 4, 2, 0) of eight cells, as four bits.
constexpr ByteTable dataCells()
{
    ByteTable table;
    for (unsigned value = 0; value < 256; ++value) {
        unsigned bits = 0;
        for (unsigned pair = 0; pair < 4; ++pair) {
            bits |= ((value >> (2U * pair)) & 1U) << pair;
        }
        table.bits[value] = static_cast<std::uint16_t>(bits);
    }
    return table;
}

// The stored bytes that lie whole inside the cells of a sync, at each of
// their 8 positions.
constexpr ByteTable syncBytes()
{
    ByteTable table;
    for (unsigned shift = 0; shift < 8; ++shift) {
        table.bits[(kSyncCells >> (8U - shift)) & 0xFFU] = 1;
    }
    return table;
}

constexpr ByteTable kReversed = reversedBytes();
constexpr ByteTable kSyncCellBytes = syncBytes();
constexpr ByteTable kDataCells = dataCells();
constexpr ByteTable kCrc = crcBytes();

class CellReader {
public:
    explicit CellReader(const Cells& cells) : cells_(cells) {}

    // The cell `i` cells after the index; any i, since fields read on
    // past the end of a revolution into the next.
    int cell(std::int32_t i) const { return stored(storedAt(i)); }

    int stored(std::int32_t at) const
    {
        const unsigned shift =
            cells_.lsbFirst ? static_cast<unsigned>(at & 7) : 7U - static_cast<unsigned>(at & 7);
        return (cells_.bytes[at >> 3] >> shift) & 1;
    }

    // The 16 cells that end with cell `last`.
    std::uint16_t window(std::int32_t last) const
    {
        unsigned value = 0;
        for (std::int32_t i = last - 15; i <= last; ++i) {
            value = (value << 1U) | static_cast<unsigned>(cell(i));
        }
        return static_cast<std::uint16_t>(value);
    }

    // The byte whose 16 cells start at `first`: the data cell of each pair.
    std::uint8_t byteAt(std::int32_t first) const
    {
        std::int32_t at = storedAt(first);
        if ((at >> 3) + 2 < (cells_.count + 7) >> 3 && at + 16 <= cells_.count) {
            return fromCells(at);
        }
        at = at + 1 == cells_.count ? 0 : at + 1;
        unsigned value = 0;
        for (std::int32_t bit = 0; bit < 8; ++bit) {
            value = (value << 1U) | static_cast<unsigned>(stored(at));
            at += 2;
            at -= at >= cells_.count ? cells_.count : 0;
        }
        return static_cast<std::uint8_t>(value);
    }

    // The data cells of the 16 stored at `at` on, none past the last.
    std::uint8_t fromCells(std::int32_t at) const
    {
        const std::int32_t byte = at >> 3;
        const unsigned window =
            (storedByte(byte * 8) << 16U) | (storedByte(byte * 8 + 8) << 8U) | storedByte(byte * 8 + 16);
        const unsigned cells = (window >> (8U - static_cast<unsigned>(at & 7))) & 0xFFFFU;
        return static_cast<std::uint8_t>((kDataCells.bits[cells >> 8U] << 4U) |
                                         kDataCells.bits[cells & 0xFFU]);
    }

    // Where the cell `i` cells after the index is stored.
    std::int32_t storedAt(std::int32_t i) const
    {
        const std::int32_t at = (cells_.index + i) % cells_.count;
        return at < 0 ? at + cells_.count : at;
    }

    // Eight stored cells from a multiple of 8, the first in the top bit.
    unsigned storedByte(std::int32_t at) const
    {
        const std::uint8_t byte = cells_.bytes[at >> 3];
        return cells_.lsbFirst ? kReversed.bits[byte] : byte;
    }

    std::int32_t count() const { return cells_.count; }
    std::int32_t indexCell() const { return cells_.index; }

private:
    const Cells& cells_;
};

// A mark follows the last of three or more syncs that end at `last`.
bool endsSyncRun(const CellReader& reader, std::int32_t last)
{
    return reader.window(last + kCellsPerByte) != kSyncCells &&
           reader.window(last - kCellsPerByte) == kSyncCells &&
           reader.window(last - 2 * kCellsPerByte) == kSyncCells;
}

void addMark(const CellReader& reader, std::int32_t storedLast, std::int32_t& found)
{
    const std::int32_t relative = storedLast >= reader.indexCell()
                                      ? storedLast - reader.indexCell()
                                      : storedLast - reader.indexCell() + reader.count();
    if (found >= kMaxMarks || !endsSyncRun(reader, relative)) {
        return;
    }
    const std::uint8_t type = reader.byteAt(relative + 1);
    if (type == kIdMark || type == kDataMark || type == kDeletedDataMark) {
        marks[found++] = Mark{relative + 1, type};
    }
}

// Every ID and data mark of one revolution, in the order met from the
// index. The cells are searched in the order stored, a byte at a time
// (each sync holds a whole stored byte of 8 values, so the syncs that end
// in a byte are looked for only after such a byte),
// from the last 16 cells on, so that a mark whose syncs straddle the end
// of the stored cells is found once; the marks before the index are then
// moved behind the others.
std::int32_t findMarks(const CellReader& reader)
{
    std::int32_t found = 0;
    std::uint32_t shifted = reader.window(reader.count() - 1 - reader.indexCell());
    std::int32_t at = 0;
    bool mayEndHere = true;  // the cells before the first byte are not whole bytes
    for (; at + 8 <= reader.count(); at += 8) {
        const unsigned byte = reader.storedByte(at);
        shifted = (shifted << 8U) | byte;
        for (std::int32_t k = 0; mayEndHere && k < 8; ++k) {
            if (((shifted >> (7U - static_cast<unsigned>(k))) & 0xFFFFU) == kSyncCells) {
                addMark(reader, at + k, found);
            }
        }
        mayEndHere = kSyncCellBytes.bits[byte] != 0;
    }
    for (; at < reader.count(); ++at) {
        shifted = (shifted << 1U) | static_cast<unsigned>(reader.stored(at));
        if ((shifted & 0xFFFFU) == kSyncCells) {
            addMark(reader, at, found);
        }
    }
    std::int32_t afterIndex = 0;
    while (afterIndex < found && marks[afterIndex].at - 1 >= reader.count() - reader.indexCell()) {
        ++afterIndex;
    }
    std::rotate(marks, marks + afterIndex, marks + found);
    return found;
}

std::uint16_t markCrc(std::uint8_t mark)
{
    const std::uint8_t bytes[kSyncBytes + 1] = {kSyncByte, kSyncByte, kSyncByte, mark};
    return crc16(0xFFFF, bytes, kSyncBytes + 1);
}

// Reads `size` bytes after the mark at `at` into dest; whether the CRC
// recorded after them is right.
bool readField(const CellReader& reader, const Mark& mark, std::uint8_t* dest, std::int32_t size)
{
    std::uint16_t crc = markCrc(mark.type);
    std::int32_t at = mark.at + kCellsPerByte;
    for (std::int32_t i = 0; i < size; ++i, at += kCellsPerByte) {
        dest[i] = reader.byteAt(at);
        crc = crc16(crc, dest + i, 1);
    }
    const unsigned recorded =
        (static_cast<unsigned>(reader.byteAt(at)) << 8U) | reader.byteAt(at + kCellsPerByte);
    return recorded == crc;
}

// The data mark that belongs to ID mark `id`: the first one met after it
// before another ID, going round past the index if need be.
std::int32_t dataMarkOf(std::int32_t id, std::int32_t markCount)
{
    if (markCount < 2) {
        return -1;
    }
    const std::int32_t next = (id + 1) % markCount;
    return marks[next].type == kIdMark ? -1 : next;
}

void putLe16(std::uint8_t* at, std::int32_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

struct SectorRecord {
    std::uint8_t id[kIdBytes] = {};
    std::uint8_t deleted = 0;
    std::uint8_t status = d88::kStatusNormal;
    std::int32_t dataSize = 0;
};

void putHeader(std::uint8_t* at, const SectorRecord& record, std::int32_t sectorCount)
{
    using d88::SectorHeader;
    for (std::int32_t i = 0; i < d88::kSectorHeaderSize; ++i) {
        at[i] = 0;
    }
    for (std::int32_t i = 0; i < kIdBytes; ++i) {
        at[SectorHeader::kCylinderOffset + i] = record.id[i];
    }
    putLe16(at + SectorHeader::kSectorCountOffset, sectorCount);
    at[SectorHeader::kDensityOffset] = d88::kDensityDouble;
    at[SectorHeader::kDeletedOffset] = record.deleted;
    at[SectorHeader::kStatusOffset] = record.status;
    putLe16(at + SectorHeader::kDataSizeOffset, record.dataSize);
}

// Writes the record of the sector whose ID mark is marks[id]; false when
// it does not fit.
bool putSector(const CellReader& reader, std::int32_t id, std::int32_t markCount, std::int32_t sectorCount,
               std::uint8_t* dest, std::int32_t room, SectorRecord& record)
{
    if (room < d88::kSectorHeaderSize) {
        return false;
    }
    const bool idGood = readField(reader, marks[id], record.id, kIdBytes);
    const std::int32_t data = dataMarkOf(id, markCount);
    const std::int32_t sizeCode = record.id[3] < kMaxSizeCode ? record.id[3] : kMaxSizeCode;
    record.dataSize = data < 0 ? 0 : 128 << sizeCode;
    if (record.dataSize > room - d88::kSectorHeaderSize) {
        return false;
    }
    const bool dataGood =
        data >= 0 && readField(reader, marks[data], dest + d88::kSectorHeaderSize, record.dataSize);
    record.deleted = data >= 0 && marks[data].type == kDeletedDataMark ? d88::kDeletedData : 0;
    record.status = !idGood     ? d88::kStatusIdCrcError
                    : data < 0  ? d88::kStatusNoDataMark
                    : !dataGood ? d88::kStatusDataCrcError
                                : d88::kStatusNormal;
    putHeader(dest, record, sectorCount);
    return true;
}

void countCylinder(const SectorRecord& record, std::int32_t cylinder, TrackResult& result)
{
    if (record.status == d88::kStatusIdCrcError) {
        return;
    }
    ++result.goodIds;
    result.idsOnCylinder += record.id[0] == cylinder ? 1 : 0;
    result.idsOnHalfCylinder += cylinder % 2 == 0 && record.id[0] == cylinder / 2 ? 1 : 0;
}

}  // namespace

std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* bytes, std::int32_t size)
{
    unsigned value = crc;
    for (std::int32_t i = 0; i < size; ++i) {
        value = (value << 8U) ^ kCrc.bits[((value >> 8U) ^ bytes[i]) & 0xFFU];
    }
    return static_cast<std::uint16_t>(value & 0xFFFFU);
}

TrackResult decodeTrack(const Cells& cells, std::int32_t cylinder, std::uint8_t* dest, std::int32_t capacity)
{
    TrackResult result;
    if (cells.count <= 0 || cells.count > kMaxCells) {
        return result;
    }
    const CellReader reader(cells);
    const std::int32_t markCount = findMarks(reader);
    for (std::int32_t i = 0; i < markCount; ++i) {
        result.sectors += marks[i].type == kIdMark ? 1 : 0;
    }
    for (std::int32_t i = 0; i < markCount; ++i) {
        if (marks[i].type != kIdMark) {
            continue;
        }
        SectorRecord record;
        if (!putSector(reader, i, markCount, result.sectors, dest + result.bytes, capacity - result.bytes,
                       record)) {
            result.overflow = true;
            return result;
        }
        result.bytes += d88::kSectorHeaderSize + record.dataSize;
        countCylinder(record, cylinder, result);
    }
    return result;
}

}  // namespace mfm
