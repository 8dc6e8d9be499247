// SPDX-License-Identifier: MIT
// The sectors of one side of a track recorded in ISO/IBM MFM, read from
// its cells as a floppy controller reads them: each address mark follows
// three A1 bytes written with a missing clock (cells 0x4489), an ID field
// (mark FE) holds C, H, R, N and a CRC, a data field (mark FB, or F8 for
// deleted data) holds 128 << N bytes and a CRC. The sectors come out as
// the records of a D88 track: a sector header, then the data.
#ifndef D88CUT_TRACKS_MFM_TRACK_H
#define D88CUT_TRACKS_MFM_TRACK_H

#include <cstdint>

#include "field_mend.h"

namespace mfm {

// The most cells one side of a track can hold here: a side of the longest
// HFE track (65,535 bytes for both sides) has 32,767 bytes of 8 cells.
constexpr std::int32_t kMaxCells = 32768 * 8;
// Fewer cells than this hold no sector: a mark alone takes 64.
constexpr std::int32_t kMinCells = 64;

// The recorded cells of one side: bit order as the container stores them,
// and the cell at which the index pulse comes, where a revolution starts.
// A container of one revolution goes round: its last cell is followed by
// its first. A flux capture holds a revolution and what came after it:
// then `revolution` counts the cells from the index to the next index,
// the cells after them are read only for the fields that run on past that
// index, and a sector whose fields the cells do not hold is not read.
struct Cells {
    const std::uint8_t* bytes = nullptr;
    std::int32_t count = 0;  // at most kMaxCells
    bool lsbFirst = false;   // HFE keeps the first cell in bit 0 of each byte
    // HFE keeps a side's bytes in runs of 256 between the other side's:
    // with runBytes, the bytes lie in runs of that many, each runStride
    // bytes after the one before.
    std::int32_t runBytes = 0;  // 0: in one run
    std::int32_t runStride = 0;
    std::int32_t index = 0;       // 0 to count - 1
    std::int32_t revolution = 0;  // 0: the cells go round; else 1 to count, with index 0
};

// What one side held.
struct TrackResult {
    std::int32_t bytes = 0;    // D88 bytes written
    std::int32_t sectors = 0;  // ID fields found, good or bad
    bool overflow = false;     // the records did not fit in the room given
    // A sector of the revolution whose fields the cells do not hold whole
    // (its ID just before the next index, and no cells after it): its ID
    // bytes as recorded, when their CRC is right.
    bool cutShort = false;
    std::uint8_t cutId[4] = {};
    // No MFM mark, but the ID marks of a track formatted in FM, which is
    // not read.
    bool fm = false;
};

// Decodes revolutions of one side. The scratch (the cells laid out from
// the index, twice over, and the marks found) lives in the object: hold
// it in static storage, as its owner does.
class TrackDecoder {
public:
    // Decodes one revolution from the index, each sector once, in the order
    // its ID mark comes from the index, into D88 records at dest (at most
    // capacity bytes). A field that runs past the end of the revolution is
    // read on into the next, as a controller reads it. With dataCrcs (room
    // for kMaxSectors), each sector's data CRC
    // as recorded goes there too, in the order of the records (zeros for
    // a sector with no data field): what several bad reads of a sector are
    // rebuilt by. With mends (room for kMaxSectors, in the same order),
    // each sector whose ID is right and whose data CRC failed is mended
    // where its cells show it (see findMend); the record keeps the data
    // as read.
    TrackResult decode(const Cells& cells, std::uint8_t* dest, std::int32_t capacity,
                       std::uint8_t (*dataCrcs)[2] = nullptr, FieldMend* mends = nullptr);

    // The most sectors a side's records hold: one a mark.
    static constexpr std::int32_t kMaxSectors = 256;

    // Plain, so that the array of them costs its owner nothing until used.
    struct Mark {
        std::int32_t at;  // the mark byte's first cell, counted from the index
        std::uint8_t type;
    };
    // Every mark follows three sync bytes of its own, so marks lie at least
    // four bytes of cells apart.
    static constexpr std::int32_t kMaxMarks = kMaxCells / 64 + 1;

private:
    void layOut(const Cells& cells);
    std::int32_t storedAt(std::int32_t first) const;
    unsigned cellAt(std::int32_t at) const;
    std::uint16_t cellsAt(std::int32_t at) const;
    std::uint8_t byteAt(std::int32_t at) const;
    std::int32_t from(std::int32_t at, std::int32_t offset) const;
    std::int32_t markAfterRun(std::int32_t sync, std::int32_t& walked) const;
    void findMarks();
    std::int32_t followRunAt(std::int32_t byte, std::int32_t followed);
    bool readField(const Mark& mark, std::uint8_t* dest, std::int32_t size,
                   std::uint8_t* recorded = nullptr) const;
    std::int32_t dataMarkOf(std::int32_t id) const;
    bool putSectors(TrackResult& result, std::uint8_t* dest, std::int32_t capacity,
                    std::uint8_t (*dataCrcs)[2], FieldMend* mends);
    bool putSector(std::int32_t id, std::int32_t sectorCount, std::uint8_t* dest, std::int32_t room,
                   std::int32_t& dataSize, std::uint8_t* dataCrc, FieldMend* mend);
    void mendField(const Mark& mark, const std::uint8_t* data, std::int32_t size, const std::uint8_t* crc,
                   FieldMend& mend);
    bool isReadHere(std::int32_t id) const;
    std::int32_t fmIdMarks() const;

    // The first cells again after the last, as many as a run of three
    // syncs and a byte, and room to read 3 bytes past them.
    static constexpr std::int32_t kWrappedCells = 64;
    // A run of syncs can be found from two of the bytes looked at.
    static constexpr std::int32_t kMaxFinds = 2 * kMaxMarks;
    static constexpr std::int32_t kLineSlack = kWrappedCells / 8 + 4;

    std::uint8_t line[kMaxCells / 8 + kLineSlack];
    // The cells of a data field being mended, from its mark on.
    std::uint8_t fieldCells[fieldMendCells(128 << 7) / 8];
    // Left uninitialised, as the buffers above: decode() sets each before
    // it is read, and a decoder made touches none of its pages.
    std::int32_t count;
    std::int32_t index;
    std::int32_t revolution;
    Mark marks[kMaxFinds];
    std::int32_t markCount;
};

// CRC-16/CCITT as floppy controllers compute it (polynomial 0x1021, from
// 0xFFFF), carried on over more bytes.
std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* bytes, std::int32_t size);

// The CRC a data field of these bytes carries: over its three syncs, its
// mark (F8 for deleted data, else FB) and the bytes.
std::uint16_t dataFieldCrc(bool deleted, const std::uint8_t* bytes, std::int32_t size);

}  // namespace mfm

#endif
