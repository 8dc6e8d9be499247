// SPDX-License-Identifier: MIT
// SCP flux captures (SuperCard Pro image, v1.x to v2.4, as SuperCard Pro
// and Greaseweazle write them): a 16-byte header, a table of where each
// track lies, then each track as a header with an entry a revolution
// (the index time, the flux count, where its flux lies) and the flux: the
// time between transitions as 16-bit big-endian tick counts, 0 adding
// 65,536 ticks to the next. Every revolution starts at the index.
#ifndef D88CUT_TRACKS_SCP_IMAGE_H
#define D88CUT_TRACKS_SCP_IMAGE_H

#include <cstdint>

#include "flux_pll.h"
#include "mfm_track.h"
#include "read_check.h"
#include "recorded_image.h"

namespace scp {

constexpr std::int32_t kSignatureSize = 3;
constexpr char kSignature[] = "SCP";

// The header, at offset 0; little-endian, as every field but the flux.
struct Header {
    static constexpr std::int32_t kVersionOffset = 3;
    static constexpr std::int32_t kDiskTypeOffset = 4;
    static constexpr std::int32_t kRevolutionsOffset = 5;
    static constexpr std::int32_t kStartTrackOffset = 6;
    static constexpr std::int32_t kEndTrackOffset = 7;
    static constexpr std::int32_t kFlagsOffset = 8;
    static constexpr std::int32_t kCellWidthOffset = 9;  // bits of a flux value; 0 means 16
    static constexpr std::int32_t kHeadsOffset = 10;     // 0 both, 1 side 0 only, 2 side 1 only
    static constexpr std::int32_t kResolutionOffset = 11;
    static constexpr std::int32_t kChecksumOffset = 12;  // of every byte from kSize on; 0: none given
    static constexpr std::int32_t kSize = 16;
};

// Flags of the header.
constexpr std::uint8_t kFlagIndexCued = 0x01;
constexpr std::uint8_t kFlagFooter = 0x20;  // the version is the footer's
constexpr std::uint8_t kFlagExtended = 0x40;

// The footer, at the end of the file when the flag says so: its last
// bytes are the image format's version and the signature.
struct Footer {
    static constexpr std::int32_t kVersionFromEnd = 5;
    static constexpr std::int32_t kSignatureFromEnd = 4;
};
constexpr char kFooterSignature[] = "FPCS";

// The track table follows the header: an offset a track, 0 for none.
constexpr std::int32_t kTrackEntries = 168;
constexpr std::int32_t kTrackEntrySize = 4;
constexpr std::int32_t kTableEnd = Header::kSize + kTrackEntries * kTrackEntrySize;

// A track's header: "TRK", its number, then an entry a revolution.
struct TrackHeader {
    static constexpr std::int32_t kNumberOffset = 3;
    static constexpr std::int32_t kFirstRevolutionOffset = 4;
};
struct RevolutionEntry {
    static constexpr std::int32_t kIndexTimeOffset = 0;
    static constexpr std::int32_t kFluxCountOffset = 4;
    static constexpr std::int32_t kDataOffset = 8;  // from the track header
    static constexpr std::int32_t kSize = 12;
};

// Revolutions of a track that are read; a file may hold more (up to 255),
// of which the first are.
constexpr std::int32_t kMaxRevolutions = 32;
constexpr std::int32_t kLargestCylinder = kTrackEntries / 2 - 1;

// Whether a file that begins with the signature has a header that can be
// an SCP image's: a revolution or more, start <= end <= 167, 16-bit flux.
// Three letters alone are too weak a sign. `header` holds `length` bytes.
bool isPlausibleHeader(const std::uint8_t* header, std::int32_t length);

// The tracks of an open SCP file, read a revolution and the one after it
// at a time, each revolution turned into cells through a PLL. About
// 600 KiB of buffers: held by its owner in static storage.
class ScpTracks {
public:
    // The flux of two revolutions: a revolution of a 2HD track at 25 ns
    // ticks holds some 170 KB of it.
    static constexpr std::int32_t kMaxFluxBytes = 512 * 1024;
    // Intervals the density is told from, taken all over a revolution.
    static constexpr std::int32_t kRateSample = 4096;

    // Reads and checks the header and the track table of a file of
    // `fileSize` bytes, and finds the density from the first track.
    DecodeOutcome open(int file, std::uint64_t fileSize, RecordedFormat& format);

    // Whether the file holds that side.
    bool holds(std::int32_t cylinder, std::int32_t head) const;

    // The cells of one revolution of one side, from its index to the
    // next and on into the next revolution as far as a sector runs past
    // the index; none for a revolution whose length gives a cell of no
    // floppy's. Valid until the next call.
    DecodeOutcome cells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution, mfm::Cells& cells,
                        const flux::PllTuning& tuning = flux::kTuning);

    // Where the file bytes read from now on are noted; none when null.
    void noteReadsIn(platform::ReadCheck* readCheck) { check = readCheck; }

    // Whether the header's checksum is that of the bytes after the header
    // (the whole file is read for it): none given (0), right, wrong, or
    // not known for a read that failed.
    enum class Checksum { notGiven, right, wrong, unknown };
    Checksum checksum();

private:
    std::uint32_t trackAt(std::int32_t entry) const;
    std::int32_t entryOf(std::int32_t cylinder, std::int32_t head) const;
    DecodeOutcome load(std::int32_t entry, std::int32_t revolution);
    bool runPll(std::int32_t part, std::int32_t from, std::int32_t limit, flux::Pll& pll,
                flux::CellWriter& out) const;
    bool sharesFlux(std::int32_t entry, std::int32_t revolution);
    bool revolutionsOverlap(const std::uint8_t* header, std::uint64_t at) const;
    DecodeOutcome findRate(RecordedFormat& format);
    std::int32_t versionOf(std::uint8_t flags);
    double revolutionNs() const;

    int descriptor = -1;
    platform::ReadCheck* check = nullptr;
    std::uint64_t fileSize_ = 0;
    std::int32_t revolutions = 0;
    std::int32_t heads = 0;  // as the header says
    bool cylinderNumbering = false;
    std::int64_t tickUnits = 25 * flux::kTimeUnitsPerNs;  // a tick in the PLL's time units
    double cellsPerRevolution = flux::kCellsPerRevolution[0];
    // The table entry and revolution whose flux, and the next one's, is in
    // fluxBytes: where each lies there and how many values it holds.
    std::int32_t loadedEntry = -1;
    std::int32_t loadedRevolution = -1;
    std::int32_t fluxAt[2] = {};
    std::int32_t fluxCount[2] = {};
    std::uint32_t indexTicks = 0;  // the loaded revolution's length, as its entry gives it
    std::uint64_t fluxStart = 0;   // where the loaded revolution's own flux lies in the file
    std::uint64_t fluxEnd = 0;
    // Where the flux of each revolution decoded lies: no real capture gives
    // two revolutions the same bytes, and a crafted one that gives all of
    // them one block would cost a decode of it for each.
    struct Decoded {
        std::uint64_t start;
        std::uint64_t end;
        std::int32_t entry;
        std::int32_t revolution;
    };
    std::int32_t decodedCount = 0;
    std::uint8_t table[kTableEnd] = {};
    Decoded decoded[kTrackEntries * kMaxRevolutions];  // left uninitialised, as the buffers below
    // Left uninitialised: each is written before it is read.
    std::uint8_t fluxBytes[kMaxFluxBytes];
    std::uint8_t cellBytes[mfm::kMaxCells / 8];
    double sample[kRateSample];
};

}  // namespace scp

#endif
