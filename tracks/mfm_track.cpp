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
static_assert(TrackDecoder::kMaxMarks == kMaxCells / ((kSyncBytes + 1) * kCellsPerByte) + 1,
              "a mark and its syncs take four bytes of cells");

// Tables computed when the program is compiled: bytes with their bits in
// the other order, the CRC of each byte value, the data cells of eight
// cells, and the bytes that lie whole inside the cells of a sync.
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

// For each stored byte, the cells k (bit k) at which a sync could start
// in the byte before it: the sync's 16 cells then hold this byte whole,
// 8 - k cells in.
constexpr ByteTable syncStarts()
{
    ByteTable table;
    for (unsigned start = 0; start < 8; ++start) {
        const unsigned byte = (kSyncCells >> start) & 0xFFU;
        table.bits[byte] = static_cast<std::uint16_t>(table.bits[byte] | (1U << start));
    }
    return table;
}

constexpr ByteTable kReversed = reversedBytes();
constexpr ByteTable kSyncStarts = syncStarts();
constexpr ByteTable kDataCells = dataCells();
constexpr ByteTable kCrc = crcBytes();

// The place of the lowest bit set, of 8.
std::int32_t lowestBit(unsigned bits)
{
    std::int32_t place = 0;
    while ((bits & 1U) == 0 && place < 8) {
        bits >>= 1U;
        ++place;
    }
    return place;
}

std::uint16_t markCrc(std::uint8_t mark)
{
    const std::uint8_t bytes[kSyncBytes + 1] = {kSyncByte, kSyncByte, kSyncByte, mark};
    return crc16(0xFFFF, bytes, kSyncBytes + 1);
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
    std::fill(at, at + d88::kSectorHeaderSize, std::uint8_t{0});
    std::copy(record.id, record.id + kIdBytes, at + SectorHeader::kCylinderOffset);
    putLe16(at + SectorHeader::kSectorCountOffset, sectorCount);
    at[SectorHeader::kDensityOffset] = d88::kDensityDouble;
    at[SectorHeader::kDeletedOffset] = record.deleted;
    at[SectorHeader::kStatusOffset] = record.status;
    putLe16(at + SectorHeader::kDataSizeOffset, record.dataSize);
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

// The cells in the order stored, eight a byte with the first in the top
// bit, and after the last cell the first 32 again: any 16 cells from any
// cell on then lie in three bytes, whatever the bit order.
void TrackDecoder::layOut(const Cells& cells)
{
    count = cells.count;
    index = cells.index;
    const std::int32_t bytes = (count + 7) / 8;
    if (cells.lsbFirst) {
        for (std::int32_t i = 0; i < bytes; ++i) {
            line[i] = static_cast<std::uint8_t>(kReversed.bits[cells.bytes[i]]);
        }
    } else {
        std::copy(cells.bytes, cells.bytes + bytes, line);
    }
    std::fill(line + bytes, line + bytes + kLineSlack, std::uint8_t{0});
    for (std::int32_t i = 0; i < kWrappedCells; ++i) {
        const std::int32_t to = count + i;
        const auto bit = static_cast<unsigned>((line[i >> 3] >> (7U - static_cast<unsigned>(i & 7))) & 1U);
        const auto mask = static_cast<std::uint8_t>(1U << (7U - static_cast<unsigned>(to & 7)));
        line[to >> 3] =
            static_cast<std::uint8_t>(bit != 0 ? (line[to >> 3] | mask) : (line[to >> 3] & ~mask));
    }
}

// Where the cell `first` cells after the index is stored; any first, since
// syncs lie before the index and fields run on past a revolution.
std::int32_t TrackDecoder::storedAt(std::int32_t first) const
{
    const std::int32_t at = (index + first % count) % count;
    return at < 0 ? at + count : at;
}

// The 16 stored cells from `at` on, 0 <= at < count.
std::uint16_t TrackDecoder::cellsAt(std::int32_t at) const
{
    const std::int32_t byte = at >> 3;
    const unsigned cells = (static_cast<unsigned>(line[byte]) << 16U) |
                           (static_cast<unsigned>(line[byte + 1]) << 8U) | line[byte + 2];
    return static_cast<std::uint16_t>((cells >> (8U - static_cast<unsigned>(at & 7))) & 0xFFFFU);
}

// The byte whose 16 cells are stored from `at` on: the data cell of each pair.
std::uint8_t TrackDecoder::byteAt(std::int32_t at) const
{
    const unsigned cells = cellsAt(at);
    return static_cast<std::uint8_t>((kDataCells.bits[cells >> 8U] << 4U) | kDataCells.bits[cells & 0xFFU]);
}

// A mark follows the last of three or more syncs; `at` is where that
// sync's first cell is stored.
bool TrackDecoder::endsSyncRun(std::int32_t at) const
{
    const auto stored = [this](std::int32_t cell) {
        return cell < 0 ? cell + count : cell >= count ? cell - count : cell;
    };
    return cellsAt(stored(at - kCellsPerByte)) == kSyncCells &&
           cellsAt(stored(at - 2 * kCellsPerByte)) == kSyncCells &&
           cellsAt(stored(at + kCellsPerByte)) != kSyncCells;
}

// Every ID and data mark of one revolution, in the order their mark bytes
// come from the index. Each sync holds a whole stored byte, so of the 8
// syncs that could start in a byte only those that the byte after it
// allows are looked at.
void TrackDecoder::findMarks()
{
    markCount = 0;
    const std::int32_t bytes = (count + 7) / 8;
    for (std::int32_t byte = 0; byte < bytes; ++byte) {
        for (unsigned starts = kSyncStarts.bits[line[byte + 1]]; starts != 0; starts &= starts - 1) {
            const std::int32_t at = byte * 8 + lowestBit(starts);
            if (at >= count || cellsAt(at) != kSyncCells || !endsSyncRun(at) || markCount >= kMaxMarks) {
                continue;
            }
            const std::int32_t mark =
                at + kCellsPerByte >= count ? at + kCellsPerByte - count : at + kCellsPerByte;
            const std::uint8_t type = byteAt(mark);
            if (type == kIdMark || type == kDataMark || type == kDeletedDataMark) {
                marks[markCount++] = Mark{mark >= index ? mark - index : mark - index + count, type};
            }
        }
    }
    std::sort(marks, marks + markCount, [](const Mark& a, const Mark& b) { return a.at < b.at; });
}

// Reads `size` bytes after the mark into dest; whether the CRC recorded
// after them is right.
bool TrackDecoder::readField(const Mark& mark, std::uint8_t* dest, std::int32_t size) const
{
    std::int32_t at = storedAt(mark.at + kCellsPerByte);
    const auto next = [this](std::int32_t cell) {
        return cell + kCellsPerByte >= count ? cell + kCellsPerByte - count : cell + kCellsPerByte;
    };
    std::int32_t i = 0;
    // Up to the last cell, the bytes follow each other at one shift.
    const unsigned shift = 8U - static_cast<unsigned>(at & 7);
    for (const std::uint8_t* from = line + (at >> 3); i < size && at + kCellsPerByte <= count;
         ++i, from += 2, at += kCellsPerByte) {
        const unsigned cells =
            (((static_cast<unsigned>(from[0]) << 16U) | (static_cast<unsigned>(from[1]) << 8U) | from[2]) >>
             shift) &
            0xFFFFU;
        dest[i] =
            static_cast<std::uint8_t>((kDataCells.bits[cells >> 8U] << 4U) | kDataCells.bits[cells & 0xFFU]);
    }
    at -= at >= count ? count : 0;
    for (; i < size; ++i, at = next(at)) {
        dest[i] = byteAt(at);
    }
    const std::uint16_t crc = crc16(markCrc(mark.type), dest, size);
    const unsigned recorded = (static_cast<unsigned>(byteAt(at)) << 8U) | byteAt(next(at));
    return recorded == crc;
}

// Writes the record of the sector whose ID mark is marks[id]; false when
// it does not fit. Its data mark is the first mark after it, going round
// past the index if need be, unless that is another ID.
bool TrackDecoder::putSector(std::int32_t id, std::int32_t sectorCount, std::uint8_t* dest, std::int32_t room,
                             std::int32_t& dataSize) const
{
    if (room < d88::kSectorHeaderSize) {
        return false;
    }
    SectorRecord record;
    const bool idGood = readField(marks[id], record.id, kIdBytes);
    const std::int32_t next = (id + 1) % markCount;
    const std::int32_t data = markCount < 2 || marks[next].type == kIdMark ? -1 : next;
    const std::int32_t sizeCode = record.id[3] < kMaxSizeCode ? record.id[3] : kMaxSizeCode;
    record.dataSize = data < 0 ? 0 : 128 << sizeCode;
    if (record.dataSize > room - d88::kSectorHeaderSize) {
        return false;
    }
    const bool dataGood = data >= 0 && readField(marks[data], dest + d88::kSectorHeaderSize, record.dataSize);
    record.deleted = data >= 0 && marks[data].type == kDeletedDataMark ? d88::kDeletedData : 0;
    record.status = !idGood     ? d88::kStatusIdCrcError
                    : data < 0  ? d88::kStatusNoDataMark
                    : !dataGood ? d88::kStatusDataCrcError
                                : d88::kStatusNormal;
    putHeader(dest, record, sectorCount);
    dataSize = record.dataSize;
    return true;
}

TrackResult TrackDecoder::decode(const Cells& cells, std::uint8_t* dest, std::int32_t capacity)
{
    TrackResult result;
    if (cells.count < kMinCells || cells.count > kMaxCells || cells.index < 0 || cells.index >= cells.count) {
        return result;
    }
    layOut(cells);
    findMarks();
    for (std::int32_t i = 0; i < markCount; ++i) {
        result.sectors += marks[i].type == kIdMark ? 1 : 0;
    }
    for (std::int32_t i = 0; i < markCount; ++i) {
        std::int32_t dataSize = 0;
        if (marks[i].type != kIdMark) {
            continue;
        }
        if (!putSector(i, result.sectors, dest + result.bytes, capacity - result.bytes, dataSize)) {
            result.overflow = true;
            return result;
        }
        result.bytes += d88::kSectorHeaderSize + dataSize;
    }
    return result;
}

}  // namespace mfm
