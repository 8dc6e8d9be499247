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
#include "scp_ahead.h"
#include "scp_format.h"

namespace scp {

// Whether a file that begins with the signature has a header that can be
// an SCP image's: a revolution or more, start <= end <= 167, 16-bit flux.
// Three letters alone are too weak a sign. `header` holds `length` bytes.
bool isPlausibleHeader(const std::uint8_t* header, std::int32_t length);

// The tracks of an open SCP file, read a revolution and the start of the
// one after it at a time, each revolution turned into cells through a
// PLL, here or ahead on workers. About 600 KiB of buffers, and 3.3 MiB for
// the workers where there are threads: held by its owner in static
// storage.
class ScpTracks {
public:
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

    // The revolutions that will be asked for next, in order, with the
    // PLL's usual tuning (kTuning): of each side (2 x cylinder + head), the
    // first `revolutionsEach`. Decoded ahead where there are
    // threads, on `workers` of them (see DecodeAhead::start), and taken as
    // cells() asks for them, in any order; the cells are those cells()
    // makes itself, bit for bit.
    void decodeAhead(const std::int32_t* sides, std::int32_t count, std::int32_t revolutionsEach,
                     std::int32_t workers = -1);
    // Stops the decoding ahead; before the file is closed.
    void stopAhead() { ahead.stop(); }
    // Revolutions that cells() took as decoded ahead, since decodeAhead().
    std::int32_t takenAhead() const { return ahead.takenCount(); }

    // Loads a revolution into `load` and decodes its cells with kTuning,
    // noting nothing: a worker's job. Safe beside other calls of it and of
    // nothing else.
    DecodeOutcome decodeInto(std::int32_t entry, std::int32_t revolution, FluxLoad& into,
                             mfm::Cells& cells) const;

private:
    std::uint32_t trackAt(std::int32_t entry) const;
    std::int32_t entryOf(std::int32_t cylinder, std::int32_t head) const;
    DecodeOutcome load(std::int32_t entry, std::int32_t revolution, FluxLoad& into,
                       platform::ReadCheck* noteIn) const;
    DecodeOutcome cellsOf(const FluxLoad& from, std::int32_t cylinder, mfm::Cells& cells,
                          std::uint8_t* cellBuffer, const flux::PllTuning& tuning) const;
    bool runPll(const FluxLoad& from, std::int32_t part, std::int32_t start, std::int32_t limit,
                flux::Pll& pll, flux::CellWriter& out) const;
    bool sharesFlux(std::int32_t entry, std::int32_t revolution, const FluxLoad& load);
    bool revolutionsOverlap(const std::uint8_t* header, std::uint64_t at) const;
    DecodeOutcome findRate(RecordedFormat& format);
    std::int32_t versionOf(std::uint8_t flags);
    double revolutionNs(const FluxLoad& from) const;

    int descriptor = -1;
    platform::ReadCheck* check = nullptr;
    std::uint64_t fileSize_ = 0;
    std::int32_t revolutions = 0;
    std::int32_t heads = 0;  // as the header says
    bool cylinderNumbering = false;
    std::int64_t tickUnits = 25 * flux::kTimeUnitsPerNs;  // a tick in the PLL's time units
    double cellsPerRevolution = flux::kCellsPerRevolution[0];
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
    double sample[kRateSample];                        // left uninitialised: written before it is read
    FluxLoad loaded;                                   // the revolution this reader loaded last
    DecodeAhead ahead;
};

}  // namespace scp

#endif
