// SPDX-License-Identifier: MIT
#include "mfm_track.h"

#include "d88_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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
// Mark, ID and CRC: the bytes of an ID field after its syncs.
constexpr std::int32_t kIdFieldBytes = 1 + kIdBytes + 2;
// How far past the CRC of an ID field its data mark may come: the X1's
// controller, the MB8877 (a WD1793), looks for it for 43 bytes in MFM
// and reports the record not found after that (the WD179x data sheet,
// Read Sector). A formatter puts it 37 bytes on (22 of gap, 12 of zeros,
// 3 syncs). A mark further on is another sector's, whose ID was lost.
constexpr std::int32_t kMostBytesToDataMark = 43;
// The data length of size codes past 7 is the controller's 16 KiB: the
// code is 3 bits wide in the controllers of the time.
constexpr std::int32_t kMaxSizeCode = 7;
static_assert(TrackDecoder::kMaxMarks == kMaxCells / ((kSyncBytes + 1) * kCellsPerByte) + 1,
              "a mark and its syncs take four bytes of cells");

// Tables computed when the program is compiled: bytes with their bits in
// the other order, the CRC of each byte value, the data cells of eight
// cells, and the pairs of bytes that lie in a run of syncs.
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

// The 16 cells that begin `place` cells after the start of a sync, in a
// run of syncs: the sync turned by that many cells.
constexpr unsigned syncRunCells(unsigned place)
{
    const unsigned twice = (static_cast<unsigned>(kSyncCells) << 16U) | kSyncCells;
    return (twice >> (16U - place)) & 0xFFFFU;
}

// Which 16-bit values of cells lie in a run of syncs, one byte a value: 64
// KiB, for the filter that looks through every track's cells, so that a
// look is one load of two bytes. Turning the cells by 8 swaps their two
// bytes, so the values are the same whichever byte a machine loads first.
struct SyncRunPairs {
    std::uint8_t in[65536] = {};
};

static_assert(syncRunCells(8) == (((kSyncCells & 0xFFU) << 8U) | (kSyncCells >> 8U)),
              "turning a run's cells by 8 swaps their bytes");

constexpr SyncRunPairs syncRunPairTable()
{
    SyncRunPairs table;
    for (unsigned place = 0; place < 16; ++place) {
        const unsigned cells = syncRunCells(place);
        table.in[cells] = 1;
    }
    return table;
}

constexpr ByteTable kReversed = reversedBytes();
constexpr SyncRunPairs kSyncRunPairs = syncRunPairTable();
constexpr ByteTable kDataCells = dataCells();
constexpr ByteTable kCrc = crcBytes();

// kCrcAhead[k]: the CRC of a byte followed by k zero bytes.
constexpr int kCrcStride = 8;
struct CrcTables {
    ByteTable table[kCrcStride];
};

constexpr CrcTables crcAhead()
{
    CrcTables tables;
    tables.table[0] = kCrc;
    for (int k = 1; k < kCrcStride; ++k) {
        for (unsigned value = 0; value < 256; ++value) {
            const unsigned before = tables.table[k - 1].bits[value];
            tables.table[k].bits[value] =
                static_cast<std::uint16_t>(((before << 8U) & 0xFFFFU) ^ kCrc.bits[before >> 8U]);
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = crcAhead();
constexpr const ByteTable* kCrcAhead = kCrcTables.table;

// Blocks of this many bytes are reversed by a loop of a fixed count, of
// operations on each byte alone, which compilers do 16 bytes at a time.
constexpr std::int32_t kReversedBlock = 256;

void putReversedBlock(const std::uint8_t* __restrict from, std::uint8_t* __restrict to)
{
    for (std::int32_t i = 0; i < kReversedBlock; ++i) {
        unsigned value = from[i];
        value = ((value >> 1U) & 0x55U) | ((value & 0x55U) << 1U);
        value = ((value >> 2U) & 0x33U) | ((value & 0x33U) << 2U);
        value = ((value >> 4U) & 0x0FU) | ((value & 0x0FU) << 4U);
        to[i] = static_cast<std::uint8_t>(value);
    }
}

// Each of `size` bytes with its bits in the other order.
void putReversed(const std::uint8_t* from, std::int32_t size, std::uint8_t* to)
{
    std::int32_t i = 0;
    for (; i + kReversedBlock <= size; i += kReversedBlock) {
        putReversedBlock(from + i, to + i);
    }
    for (; i < size; ++i) {
        to[i] = static_cast<std::uint8_t>(kReversed.bits[from[i]]);
    }
}

// The data cells of the 64 cells from cell `shift` of bytes[0] on, as the
// 32 bits of four bytes, the first in the top byte.
std::uint32_t dataOf64(const std::uint8_t* bytes, unsigned shift)
{
    // Written out, so that compilers make it one load.
    std::uint64_t cells = (std::uint64_t{bytes[0]} << 56U) | (std::uint64_t{bytes[1]} << 48U) |
                          (std::uint64_t{bytes[2]} << 40U) | (std::uint64_t{bytes[3]} << 32U) |
                          (std::uint64_t{bytes[4]} << 24U) | (std::uint64_t{bytes[5]} << 16U) |
                          (std::uint64_t{bytes[6]} << 8U) | std::uint64_t{bytes[7]};
    if (shift != 0) {
        cells = (cells << shift) | (std::uint64_t{bytes[8]} >> (8U - shift));
    }
    cells &= 0x5555555555555555U;  // the second cell of each pair
    cells = (cells | (cells >> 1U)) & 0x3333333333333333U;
    cells = (cells | (cells >> 2U)) & 0x0F0F0F0F0F0F0F0FU;
    cells = (cells | (cells >> 4U)) & 0x00FF00FF00FF00FFU;
    cells = (cells | (cells >> 8U)) & 0x0000FFFF0000FFFFU;
    return static_cast<std::uint32_t>((cells | (cells >> 16U)) & 0xFFFFFFFFU);
}

// The four bytes of a value, the highest first.
void putBigEndian32(std::uint8_t* at, std::uint32_t value)
{
    for (unsigned k = 0; k < 4; ++k) {
        at[k] = static_cast<std::uint8_t>(value >> (24U - 8U * k));
    }
}

// How many cells after the start of a sync 16 cells of a run of syncs
// begin; -1 for cells that are not.
std::int32_t placeInSyncRun(unsigned cells)
{
    for (unsigned place = 0; place < 16; ++place) {
        if (syncRunCells(place) == cells) {
            return static_cast<std::int32_t>(place);
        }
    }
    return -1;
}

// 1 when the 16 cells of these two bytes lie in a run of syncs, else 0.
unsigned pairLiesInSyncRun(const std::uint8_t* bytes)
{
    std::uint16_t pair = 0;
    std::memcpy(&pair, bytes, sizeof pair);  // in the machine's order: see SyncRunPairs
    return kSyncRunPairs.in[pair];
}

// Bytes of cells that findMarks looks through at once.
constexpr std::int32_t kFilterBlock = 64;

// Whether any of the 16 cells that begin at every fourth of the block's
// bytes lie in a run of syncs: a block of fixed length, a load from the
// table of pairs a look, and no branch on the data.
bool mayHoldSyncRun(const std::uint8_t* bytes)
{
    unsigned any = 0;
    for (std::int32_t i = 0; i < kFilterBlock; i += 4) {
        any |= pairLiesInSyncRun(bytes + i);
    }
    return any != 0;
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
    std::int32_t i = 0;
    // Eight bytes at a time: the CRC is linear, so each byte's part comes
    // from its own table, as if the bytes after it were zeros.
    for (; i + kCrcStride <= size; i += kCrcStride) {
        const unsigned high = ((value >> 8U) ^ bytes[i]) & 0xFFU;
        const unsigned low = (value ^ bytes[i + 1]) & 0xFFU;
        value = kCrcAhead[7].bits[high] ^ kCrcAhead[6].bits[low] ^ kCrcAhead[5].bits[bytes[i + 2]] ^
                kCrcAhead[4].bits[bytes[i + 3]] ^ kCrcAhead[3].bits[bytes[i + 4]] ^
                kCrcAhead[2].bits[bytes[i + 5]] ^ kCrcAhead[1].bits[bytes[i + 6]] ^ kCrc.bits[bytes[i + 7]];
    }
    for (; i < size; ++i) {
        value = (value << 8U) ^ kCrc.bits[((value >> 8U) ^ bytes[i]) & 0xFFU];
    }
    return static_cast<std::uint16_t>(value & 0xFFFFU);
}

// The cells in the order stored, eight a byte with the first in the top
// bit, and after the last cell the first 64 again: any 16 cells from any
// cell on then lie in three bytes, whatever the bit order.
void TrackDecoder::layOut(const Cells& cells)
{
    count = cells.count;
    index = cells.index;
    revolution = cells.revolution;
    const std::int32_t bytes = (count + 7) / 8;
    const std::int32_t run = cells.runBytes > 0 ? cells.runBytes : bytes;
    const std::int32_t stride = cells.runBytes > 0 ? cells.runStride : bytes;
    for (std::int32_t at = 0, from = 0; at < bytes; at += run, from += stride) {
        const std::int32_t size = std::min(run, bytes - at);
        if (cells.lsbFirst) {
            putReversed(cells.bytes + from, size, line + at);
        } else {
            std::copy(cells.bytes + from, cells.bytes + from + size, line + at);
        }
    }
    std::fill(line + bytes, line + bytes + kLineSlack, std::uint8_t{0});
    for (std::int32_t i = 0; i < kWrappedCells; ++i) {
        const std::int32_t to = count + i;
        const unsigned bit =
            (static_cast<unsigned>(line[i >> 3]) >> (7U - static_cast<unsigned>(i & 7))) & 1U;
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

// The stored cell `at`, 0 <= at < count.
unsigned TrackDecoder::cellAt(std::int32_t at) const
{
    return (static_cast<unsigned>(line[at >> 3]) >> (7U - static_cast<unsigned>(at & 7))) & 1U;
}

// The byte whose 16 cells are stored from `at` on: the data cell of each pair.
std::uint8_t TrackDecoder::byteAt(std::int32_t at) const
{
    const unsigned cells = cellsAt(at);
    return static_cast<std::uint8_t>((kDataCells.bits[cells >> 8U] << 4U) | kDataCells.bits[cells & 0xFFU]);
}

// Where the cell `offset` cells from the stored cell `at` is stored.
std::int32_t TrackDecoder::from(std::int32_t at, std::int32_t offset) const
{
    const std::int32_t to = at + offset;
    return to < 0 ? to + count : to >= count ? to - count : to;
}

// The stored cell that the mark byte after a run of three or more syncs
// starts at, given a sync of the run; -1 when there is no such run. A run
// longer than the track is no run. `walked` is set to the cells from the
// sync to the end of the run.
std::int32_t TrackDecoder::markAfterRun(std::int32_t sync, std::int32_t& walked) const
{
    std::int32_t last = sync;
    walked = kCellsPerByte;
    for (std::int32_t step = 0; cellsAt(from(last, kCellsPerByte)) == kSyncCells; ++step) {
        if (step * kCellsPerByte > count) {
            walked = count;
            return -1;
        }
        last = from(last, kCellsPerByte);
        walked += kCellsPerByte;
    }
    const bool three = cellsAt(from(last, -kCellsPerByte)) == kSyncCells &&
                       cellsAt(from(last, -2 * kCellsPerByte)) == kSyncCells;
    return three ? from(last, kCellsPerByte) : -1;
}

// Every ID and data mark of one revolution, in the order their mark bytes
// come from the index. Three syncs take 48 cells, in which four or five
// stored bytes begin 16 cells of the run; so every run holds one at a
// byte looked at, every fourth, and is followed from there to its end,
// once: the bytes looked at inside a run already followed are passed
// over, so that a track of one long run (a crafted file) costs a step a
// cell, not the run's length a byte looked at. A run found twice gives
// one mark.
void TrackDecoder::findMarks()
{
    markCount = 0;
    const std::int32_t bytes = (count + kWrappedCells) / 8;
    std::int32_t followed = -1;  // the cell, counted from the first stored, up to which a run was followed
    for (std::int32_t block = 0; block < bytes; block += kFilterBlock) {
        // A block of bytes looked at none of which begins 16 cells of a
        // run is passed over whole: most of a track is such blocks. The
        // last, shorter one is looked through byte by byte.
        const std::int32_t end = std::min(block + kFilterBlock, bytes);
        if (end - block == kFilterBlock && !mayHoldSyncRun(line + block)) {
            continue;
        }
        for (std::int32_t byte = block; byte < end; byte += 4) {
            if (pairLiesInSyncRun(line + byte) != 0) {
                followed = followRunAt(byte, followed);
            }
        }
    }
    std::sort(marks, marks + markCount, [](const Mark& a, const Mark& b) { return a.at < b.at; });
    markCount = static_cast<std::int32_t>(
        std::unique(marks, marks + markCount, [](const Mark& a, const Mark& b) { return a.at == b.at; }) -
        marks);
}

// For a byte looked at that begins 16 cells of a run of syncs not yet
// followed (up to cell `followed`): follows the run to its end, keeps the
// mark after it, and returns the cell that the run was followed to.
std::int32_t TrackDecoder::followRunAt(std::int32_t byte, std::int32_t followed)
{
    const std::int32_t place =
        placeInSyncRun((static_cast<unsigned>(line[byte]) << 8U) | static_cast<unsigned>(line[byte + 1]));
    const std::int32_t start = byte * 8 - place;
    if (place < 0 || start + kCellsPerByte <= followed) {
        return followed;
    }
    std::int32_t walked = 0;
    const std::int32_t mark = markAfterRun(start < 0        ? start + count
                                           : start >= count ? start - count
                                                            : start,
                                           walked);
    const std::uint8_t type = mark < 0 ? 0 : byteAt(mark);
    if ((type == kIdMark || type == kDataMark || type == kDeletedDataMark) && markCount < kMaxFinds) {
        marks[markCount++] = Mark{mark >= index ? mark - index : mark - index + count, type};
    }
    return start + walked;
}

// Reads `size` bytes after the mark into dest; whether the CRC recorded
// after them is right.
bool TrackDecoder::readField(const Mark& mark, std::uint8_t* dest, std::int32_t size,
                             std::uint8_t* recorded) const
{
    std::int32_t at = storedAt(mark.at + kCellsPerByte);
    const auto next = [this](std::int32_t cell) {
        return cell + kCellsPerByte >= count ? cell + kCellsPerByte - count : cell + kCellsPerByte;
    };
    std::int32_t i = 0;
    const std::int32_t cells = count;  // held, not read again after each byte stored
    // Up to the last cell, eight bytes at a time from 128 cells at one
    // shift, in two chains that run side by side; then four.
    for (; i + 8 <= size && at + 128 <= cells; i += 8, at += 8 * kCellsPerByte) {
        const auto shift = static_cast<unsigned>(at & 7);
        putBigEndian32(dest + i, dataOf64(line + (at >> 3), shift));
        putBigEndian32(dest + i + 4, dataOf64(line + (at >> 3) + 8, shift));
    }
    for (; i + 4 <= size && at + 64 <= cells; i += 4, at += 4 * kCellsPerByte) {
        putBigEndian32(dest + i, dataOf64(line + (at >> 3), static_cast<unsigned>(at & 7)));
    }
    at -= at >= count ? count : 0;
    for (; i < size; ++i, at = next(at)) {
        dest[i] = byteAt(at);
    }
    const std::uint16_t crc = crc16(markCrc(mark.type), dest, size);
    const std::uint8_t high = byteAt(at);
    const std::uint8_t low = byteAt(next(at));
    if (recorded != nullptr) {
        recorded[0] = high;
        recorded[1] = low;
    }
    return ((static_cast<unsigned>(high) << 8U) | low) == crc;
}

// The data mark of the sector whose ID mark is marks[id], or -1: the
// first mark after it, going round past the index if need be, when that
// is a data mark within the reach of a controller.
std::int32_t TrackDecoder::dataMarkOf(std::int32_t id) const
{
    const std::int32_t next = (id + 1) % markCount;
    const bool past = revolution != 0 && id + 1 == markCount;  // cells that do not go round
    if (markCount < 2 || past || marks[next].type == kIdMark) {
        return -1;
    }
    const std::int32_t distance = marks[next].at - marks[id].at + (next > id ? 0 : count);
    return distance <= (kIdFieldBytes + kMostBytesToDataMark) * kCellsPerByte ? next : -1;
}

// Writes the record of the sector whose ID mark is marks[id]; false when
// it does not fit.
bool TrackDecoder::putSector(std::int32_t id, std::int32_t sectorCount, std::uint8_t* dest, std::int32_t room,
                             std::int32_t& dataSize, std::uint8_t* dataCrc, FieldMend* mend)
{
    if (room < d88::kSectorHeaderSize) {
        return false;
    }
    SectorRecord record;
    const bool idGood = readField(marks[id], record.id, kIdBytes);
    const std::int32_t data = dataMarkOf(id);
    const std::int32_t sizeCode = record.id[3] < kMaxSizeCode ? record.id[3] : kMaxSizeCode;
    record.dataSize = data < 0 ? 0 : 128 << sizeCode;
    if (record.dataSize > room - d88::kSectorHeaderSize) {
        return false;
    }
    dataCrc[0] = 0;
    dataCrc[1] = 0;
    const bool dataGood =
        data >= 0 && readField(marks[data], dest + d88::kSectorHeaderSize, record.dataSize, dataCrc);
    if (mend != nullptr) {
        *mend = FieldMend{};
        if (idGood && data >= 0 && !dataGood) {
            mendField(marks[data], dest + d88::kSectorHeaderSize, record.dataSize, dataCrc, *mend);
        }
    }
    record.deleted = data >= 0 && marks[data].type == kDeletedDataMark ? d88::kDeletedData : 0;
    record.status = !idGood     ? d88::kStatusIdCrcError
                    : data < 0  ? d88::kStatusNoDataMark
                    : !dataGood ? d88::kStatusDataCrcError
                                : d88::kStatusNormal;
    putHeader(dest, record, sectorCount);
    dataSize = record.dataSize;
    return true;
}

// The mend of a data field whose CRC failed, from its cells laid out from
// its mark on.
void TrackDecoder::mendField(const Mark& mark, const std::uint8_t* data, std::int32_t size,
                             const std::uint8_t* crc, FieldMend& mend)
{
    const std::int32_t cells = fieldMendCells(size);
    std::fill(fieldCells, fieldCells + cells / 8, std::uint8_t{0});
    for (std::int32_t i = 0; i < cells; ++i) {
        fieldCells[i >> 3] = static_cast<std::uint8_t>(
            fieldCells[i >> 3] | (cellAt(storedAt(mark.at + i)) << (7U - static_cast<unsigned>(i & 7))));
    }
    const auto recorded = static_cast<std::uint16_t>((static_cast<unsigned>(crc[0]) << 8U) | crc[1]);
    (void)findMend(fieldCells, data, size, recorded, markCrc(mark.type), mend);
}

// Whether the sector whose ID mark is marks[id] is one of this
// revolution's that the cells hold whole: its ID mark before the next
// index, and room after it for its data field as far on as a controller
// looks for it. Every sector of cells that go round is.
bool TrackDecoder::isReadHere(std::int32_t id) const
{
    if (revolution == 0) {
        return true;
    }
    // Mark, ID, CRC; gap and syncs up to the data mark, the mark; data, CRC:
    // in bytes, 16 cells each.
    constexpr std::int32_t kLargestGapBytes = kMostBytesToDataMark + 1;
    const std::int32_t sizeCode = byteAt(storedAt(marks[id].at + 4 * kCellsPerByte));
    const std::int32_t dataBytes = 128 << (sizeCode < kMaxSizeCode ? sizeCode : kMaxSizeCode);
    const std::int64_t reach =
        static_cast<std::int64_t>(marks[id].at) +
        static_cast<std::int64_t>(kIdFieldBytes + kLargestGapBytes + dataBytes + 2) * kCellsPerByte;
    return marks[id].at < revolution && reach <= count;
}

// FM ID marks in cells of a side that holds no MFM mark: a track
// formatted in FM, which a double-density drive records at half the MFM
// rate, each FM cell followed by an empty one. The mark byte FE with the
// clock C7 is then these 32 cells.
std::int32_t TrackDecoder::fmIdMarks() const
{
    constexpr std::uint32_t kFmIdMarkCells = 0xAA222AA8;
    std::int32_t found = 0;
    std::uint32_t cells = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        cells = (cells << 1U) | cellAt(i);
        found += cells == kFmIdMarkCells ? 1 : 0;
    }
    return found;
}

TrackResult TrackDecoder::decode(const Cells& cells, std::uint8_t* dest, std::int32_t capacity,
                                 std::uint8_t (*dataCrcs)[2], FieldMend* mends)
{
    TrackResult result;
    const bool revolutionFits =
        cells.revolution == 0 || (cells.index == 0 && cells.revolution <= cells.count);
    if (cells.count < kMinCells || cells.count > kMaxCells || cells.index < 0 || cells.index >= cells.count ||
        cells.revolution < 0 || !revolutionFits) {
        return result;
    }
    layOut(cells);
    findMarks();
    for (std::int32_t i = 0; i < markCount; ++i) {
        result.sectors += marks[i].type == kIdMark && isReadHere(i) ? 1 : 0;
    }
    // Two marks, not one that a few cells of noise can make.
    result.fm = markCount == 0 && fmIdMarks() >= 2;
    result.overflow = !putSectors(result, dest, capacity, dataCrcs, mends);
    return result;
}

// The records of the sectors found, with their data CRCs and mends where
// asked for; false when they do not fit.
bool TrackDecoder::putSectors(TrackResult& result, std::uint8_t* dest, std::int32_t capacity,
                              std::uint8_t (*dataCrcs)[2], FieldMend* mends)
{
    std::int32_t written = 0;
    for (std::int32_t i = 0; i < markCount; ++i) {
        std::int32_t dataSize = 0;
        if (marks[i].type != kIdMark) {
            continue;
        }
        if (!isReadHere(i)) {
            // An ID read wrong names no sector that the cells cut short.
            if (marks[i].at < revolution && readField(marks[i], result.cutId, kIdBytes)) {
                result.cutShort = true;
            }
            continue;
        }
        std::uint8_t crc[2];
        FieldMend* mend = mends != nullptr && written < kMaxSectors ? mends + written : nullptr;
        if (!putSector(i, result.sectors, dest + result.bytes, capacity - result.bytes, dataSize, crc,
                       mend)) {
            return false;
        }
        result.bytes += d88::kSectorHeaderSize + dataSize;
        if (dataCrcs != nullptr && written < kMaxSectors) {
            std::copy(std::begin(crc), std::end(crc), dataCrcs[written]);
        }
        ++written;
    }
    return true;
}

std::uint16_t dataFieldCrc(bool deleted, const std::uint8_t* bytes, std::int32_t size)
{
    return crc16(markCrc(deleted ? kDeletedDataMark : kDataMark), bytes, size);
}

}  // namespace mfm
