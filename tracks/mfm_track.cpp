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

// A stored byte at any of the places 0 to 8 cells into a sync's 16.
constexpr ByteTable syncBytes()
{
    ByteTable table;
    for (unsigned place = 0; place <= 8; ++place) {
        table.bits[(kSyncCells >> (8U - place)) & 0xFFU] = 1;
    }
    return table;
}

constexpr ByteTable kReversed = reversedBytes();
constexpr ByteTable kSyncCellBytes = syncBytes();
constexpr ByteTable kDataCells = dataCells();
constexpr ByteTable kCrc = crcBytes();

// Eight cells of a side from cell `at` on, the first in the top bit; none
// past the last cell.
std::uint8_t storedCells(const Cells& cells, std::int32_t at)
{
    const auto topFirst = [&cells](std::int32_t byte) {
        const std::uint8_t value = cells.bytes[byte];
        return static_cast<unsigned>(cells.lsbFirst ? kReversed.bits[value] : value);
    };
    const auto shift = static_cast<unsigned>(at & 7);
    if (shift == 0) {
        return static_cast<std::uint8_t>(topFirst(at >> 3));
    }
    return static_cast<std::uint8_t>(
        ((topFirst(at >> 3) << shift) | (topFirst((at >> 3) + 1) >> (8U - shift))) & 0xFFU);
}

// The same where the eight cells run past the last one into the first.
std::uint8_t wrappedCells(const Cells& cells, std::int32_t at)
{
    unsigned value = 0;
    for (std::int32_t i = 0; i < 8; ++i, at = at + 1 == cells.count ? 0 : at + 1) {
        const unsigned shift =
            cells.lsbFirst ? static_cast<unsigned>(at & 7) : 7U - static_cast<unsigned>(at & 7);
        value = (value << 1U) | ((static_cast<unsigned>(cells.bytes[at >> 3]) >> shift) & 1U);
    }
    return static_cast<std::uint8_t>(value);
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

// Two revolutions from the index, eight cells a byte: every field then
// reads from one stretch of bytes, whatever the cells' bit order and
// wherever the index falls.
void TrackDecoder::layOut(const Cells& cells)
{
    count = cells.count;
    const std::int32_t bytes = (2 * count + 7) / 8;
    std::int32_t at = cells.index;
    for (std::int32_t i = 0; i < bytes; ++i) {
        line[i] = at + 8 <= count ? storedCells(cells, at) : wrappedCells(cells, at);
        at += 8;
        at -= at >= count ? count : 0;
    }
    std::fill(line + bytes, line + bytes + 4, std::uint8_t{0});
}

// The 16 cells from cell `first` after the index on; any first, since
// syncs lie before the index and fields run on past a revolution.
std::uint16_t TrackDecoder::window(std::int32_t first) const
{
    std::int32_t at = first % count;
    return cellsAt(at < 0 ? at + count : at);
}

// The 16 cells from cell `at` on, 0 <= at < count.
std::uint16_t TrackDecoder::cellsAt(std::int32_t at) const
{
    const std::int32_t byte = at >> 3;
    const unsigned cells = (static_cast<unsigned>(line[byte]) << 16U) |
                           (static_cast<unsigned>(line[byte + 1]) << 8U) | line[byte + 2];
    return static_cast<std::uint16_t>((cells >> (8U - static_cast<unsigned>(at & 7))) & 0xFFFFU);
}

// The byte whose 16 cells start at cell `at`, 0 <= at < count: the data
// cell of each pair.
std::uint8_t TrackDecoder::byteAt(std::int32_t at) const
{
    const unsigned cells = cellsAt(at);
    return static_cast<std::uint8_t>((kDataCells.bits[cells >> 8U] << 4U) | kDataCells.bits[cells & 0xFFU]);
}

// A mark follows the last of three or more syncs; `first` is that sync's
// first cell.
bool TrackDecoder::endsSyncRun(std::int32_t first) const
{
    return window(first - kCellsPerByte) == kSyncCells && window(first - 2 * kCellsPerByte) == kSyncCells &&
           window(first + kCellsPerByte) != kSyncCells;
}

// Every ID and data mark of one revolution, in the order their mark bytes
// come from the index. Each sync holds a whole laid-out byte at some
// place, so the 8 syncs that could start in a byte are looked at only
// when the byte after it is one of those; the few marks whose byte starts
// past the end, after syncs that began before it, belong at the front.
void TrackDecoder::findMarks()
{
    markCount = 0;
    std::int32_t wrapped = 0;
    for (std::int32_t byte = 0; byte * 8 < count; ++byte) {
        if (kSyncCellBytes.bits[line[byte + 1]] == 0) {
            continue;
        }
        for (std::int32_t first = byte * 8; first < byte * 8 + 8 && first < count; ++first) {
            if (window(first) != kSyncCells || !endsSyncRun(first) || markCount >= kMaxMarks) {
                continue;
            }
            const bool pastEnd = first + kCellsPerByte >= count;
            const std::int32_t at = pastEnd ? first + kCellsPerByte - count : first + kCellsPerByte;
            const std::uint8_t type = byteAt(at);
            if (type == kIdMark || type == kDataMark || type == kDeletedDataMark) {
                wrapped += pastEnd ? 1 : 0;
                marks[markCount++] = Mark{at, type};
            }
        }
    }
    std::rotate(marks, marks + markCount - wrapped, marks + markCount);
}

// Reads `size` bytes after the mark into dest; whether the CRC recorded
// after them is right.
bool TrackDecoder::readField(const Mark& mark, std::uint8_t* dest, std::int32_t size) const
{
    std::uint16_t crc = markCrc(mark.type);
    std::int32_t at = mark.at + kCellsPerByte;
    for (std::int32_t i = 0; i < size; ++i, at += kCellsPerByte) {
        at -= at >= count ? count : 0;
        dest[i] = byteAt(at);
    }
    crc = crc16(crc, dest, size);
    at -= at >= count ? count : 0;
    const std::int32_t low = at + kCellsPerByte >= count ? at + kCellsPerByte - count : at + kCellsPerByte;
    const unsigned recorded = (static_cast<unsigned>(byteAt(at)) << 8U) | byteAt(low);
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
