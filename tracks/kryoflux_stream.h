// SPDX-License-Identifier: MIT
// KryoFlux stream files (as KryoFlux's DTC and greaseweazle write them):
// a set of files PREFIXcc.h.raw, one a side, each a stream of blocks that
// give the times between flux transitions in ticks of a sample clock, with
// out-of-band blocks between them that say where the index pulses came.
// Revolutions run from one index to the next; the flux before the first
// is a part of a revolution and not read.
#ifndef D88CUT_TRACKS_KRYOFLUX_STREAM_H
#define D88CUT_TRACKS_KRYOFLUX_STREAM_H

#include <cstdint>

#include "flux_pll.h"
#include "mfm_track.h"
#include "platform_threads.h"
#include "read_check.h"
#include "recorded_image.h"
#include "revolutions_ahead.h"

namespace kryoflux {

// The first byte of a block says what it is.
constexpr std::uint8_t kFlux2Last = 0x07;  // 0x00-0x07: (byte << 8) + next byte
constexpr std::uint8_t kNop1 = 0x08;       // Nop1, Nop2, Nop3: 1, 2 or 3 bytes in all
constexpr std::uint8_t kNop2 = 0x09;
constexpr std::uint8_t kNop3 = 0x0A;
constexpr std::uint8_t kOverflow16 = 0x0B;  // adds 65,536 to the next flux value
constexpr std::uint8_t kFlux3 = 0x0C;       // the next two bytes, high byte first
constexpr std::uint8_t kOutOfBand = 0x0D;
constexpr std::uint8_t kFlux1First = 0x0E;  // 0x0E-0xFF: the byte itself
constexpr std::uint32_t kOverflowTicks = 65536;

// An out-of-band block: its type and the size of what follows, little-endian.
struct OobHeader {
    static constexpr std::int32_t kTypeOffset = 1;
    static constexpr std::int32_t kSizeOffset = 2;
    static constexpr std::int32_t kSize = 4;
};
enum OobType : std::uint8_t {
    kStreamInfo = 1,  // the stream position, a transfer time
    kIndex = 2,       // the stream position at which the pulse came, the sample and index counters then
    kStreamEnd = 3,   // the stream position, the result: not 0 for a failed read
    kInfo = 4,        // ASCII "name=value, ...": sck= and ick= give the clocks
    kEndOfFile = 0x0D,
};
// Where the fields of the blocks of those types lie after the OOB header.
constexpr std::int32_t kPositionOffset = 0;
constexpr std::int32_t kResultOffset = 4;
constexpr std::int32_t kPositionedSize = 8;  // a stream information, index or end block holds at least

// The sample clock when the file names none: 18.432 MHz x 73 / 14 / 4.
constexpr double kDefaultSampleHz = 18432000.0 * 73.0 / 14.0 / 2.0 / 2.0;

// Cylinders a set may hold: 00-83.
constexpr std::int32_t kMaxCylinders = 84;
constexpr std::int32_t kSides = kMaxCylinders * 2;
// Revolutions of a side that are read; a file may hold more.
constexpr std::int32_t kMaxRevolutions = 32;
// A path of a set's file: its folder and prefix, then "cc.h.raw".
constexpr std::int32_t kMaxPath = 4096;
constexpr std::int32_t kSuffixSize = 8;  // "cc.h.raw"

// The prefix of a set's file name (all of the path before "cc.h.raw"), or
// -1 when the name is not one: two digits, a dot, 0 or 1, ".raw" in any case.
std::int32_t prefixLength(const char* path);

// What a file begins with when it is a stream: an out-of-band block.
inline bool beginsLikeStream(const std::uint8_t* bytes, std::int32_t length)
{
    return length >= OobHeader::kSize && bytes[0] == kOutOfBand;
}

// One side's file decoded into ticks: its flux values, the value at which
// each index came and the time a tick is in the PLL's units (x 65,536), and
// what parsing it keeps between blocks. The reader has two: the side it
// reads, and the next one, parsed on a worker where there are threads.
struct SideFlux {
    // Flux values of a side that are kept: ten revolutions of a
    // double-density track, five of a high-density one. The revolutions of
    // a file past them are not read.
    static constexpr std::int32_t kMaxFluxValues = 1 << 19;
    // The bytes read of a file at a time: the largest block, whole.
    static constexpr std::int32_t kChunk = OobHeader::kSize + 65535 + 1;

    std::int32_t side = -1;  // the side parsed into it; -1 for none
    std::int32_t valueCount = 0;
    std::int32_t indexes = 0;  // indexes kept
    std::int32_t indexValue[kMaxRevolutions + 1] = {};
    std::int32_t indexesSeen = 0;
    std::int64_t tickUnits16 = 0;
    double sampleHz = kDefaultSampleHz;
    // Parsing: the stream position so far, the overflow for the next value,
    // index positions not yet reached.
    std::uint32_t streamPosition = 0;
    std::uint32_t overflow = 0;
    std::uint32_t pendingIndex[kMaxRevolutions + 1] = {};
    std::int32_t pending = 0;
    // Left uninitialised: each is written before it is read.
    std::uint8_t chunk[kChunk];
    std::uint32_t ticks[kMaxFluxValues];
};

// The set of stream files of one prefix, read a side at a time: each side's
// file is opened when a read first needs it, its flux decoded into ticks
// once, and kept open for the bytes read from it to be read again. About
// 2.2 MB of buffers, 4.5 MB where there are threads: held by its owner in
// static storage.
class StreamTracks {
public:
    // Where each side's file lies in the offsets of the bytes noted.
    static constexpr std::int64_t kSlotBytes = std::int64_t{8} << 20;
    static_assert(kSides * kSlotBytes <= INT32_MAX, "every file's bytes have an offset of 32 bits");

    StreamTracks() = default;
    ~StreamTracks();
    StreamTracks(const StreamTracks&) = delete;
    StreamTracks& operator=(const StreamTracks&) = delete;

    // Finds the files of the set that `fileOfSet` (a path whose name
    // prefixLength() takes) is one of, and reads the first to find the
    // density.
    DecodeOutcome open(const char* fileOfSet, RecordedFormat& format);
    void close();

    bool holds(std::int32_t cylinder, std::int32_t head) const;
    // Files of the set, and whether a side within its cylinders and heads
    // has none.
    std::int32_t files() const { return fileCount; }
    bool missing(std::int32_t cylinder, std::int32_t head) const;
    // The name of a side's file, without its folder, in `name` of `size` bytes.
    void nameOf(std::int32_t cylinder, std::int32_t head, char* name, std::int32_t size) const;

    // The cells of one revolution of one side, as ScpTracks gives them;
    // none for a revolution the file does not hold.
    DecodeOutcome cells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution, mfm::Cells& cells,
                        const flux::PllTuning& tuning = flux::kTuning);

    // Where the file bytes read from now on are noted (at offsets of
    // their file's slot); none when null.
    void noteReadsIn(platform::ReadCheck* readCheck) { check = readCheck; }
    // Reads again bytes noted: up to size at a noted offset.
    std::int32_t readAgain(std::int32_t offset, std::uint8_t* dest, std::int32_t size);

    // Each side's first `revolutions` (1: the first alone) are asked for
    // in turn with the PLL's usual tuning: where there are threads, more
    // than one are turned into cells on workers as soon as the side is
    // read, with the cells cells() makes itself. `sides` (2 x cylinder +
    // head) are the sides that will be read, in that order: each next one
    // is parsed on a worker while the reader reads the one before. None:
    // only the revolutions ahead.
    void decodeAhead(std::int32_t revolutions, const std::int32_t* sides = nullptr, std::int32_t count = 0);
    // Sides taken as the parser read them, in all.
    std::int32_t sidesParsedAhead() const { return adopted; }
    // Revolutions that cells() took as made by the workers, in all.
    std::int32_t takenAhead() const
    {
        std::int32_t taken = 0;
        for (const RevolutionsAhead& each : ahead) {
            taken += each.takenCount();
        }
        return taken;
    }

private:
    static std::int32_t sideOf(std::int32_t cylinder, std::int32_t head);
    const char* pathOf(std::int32_t side);
    void pathInto(std::int32_t side, char* dest) const;
    DecodeOutcome load(std::int32_t side);
    DecodeOutcome openSide(std::int32_t side, int& descriptor) const;
    bool adoptParsed(std::int32_t side);
    void parseNext(std::int32_t after);
    static bool parseOne(void* self);
    // The values of the revolution being decoded, and the next one's up to `nextEnd`.
    struct Parts {
        std::int32_t start;
        std::int32_t end;
        std::int32_t nextEnd;
    };
    static bool runPll(const SideFlux& from, const Parts& parts, std::int32_t part, std::int32_t start,
                       std::int32_t limit, flux::Pll& pll, flux::CellWriter& out);
    DecodeOutcome cellsOf(const SideFlux& from, std::int32_t cylinder, std::int32_t revolution,
                          std::uint8_t* cellBuffer, mfm::Cells& cells, const flux::PllTuning& tuning) const;
    // What a worker making a revolution's cells reads: the reader's clock
    // and one side's ticks.
    struct AheadJob {
        const StreamTracks* tracks;
        const SideFlux* flux;
    };
    static DecodeOutcome cellsAhead(const void* job, std::int32_t revolution, std::uint8_t* cellBuffer,
                                    mfm::Cells& cells);
    void handOut(std::int32_t index);
    static std::uint64_t ticksOf(const SideFlux& from, std::int32_t start, std::int32_t end);
    static double revolutionNs(const SideFlux& from, std::int32_t revolution);
    DecodeOutcome findRate(std::int32_t side, RecordedFormat& format);

    platform::ReadCheck* check = nullptr;
    char path[kMaxPath + kSuffixSize + 1];  // written by open() before it is read
    std::int32_t prefixSize = 0;
    char extension[5] = {};  // ".raw" as the set's names spell it
    // A side's file: whether the set has it, and once opened (zero-filled
    // flags, so that a reader in static storage writes nothing at its start).
    bool present[kSides] = {};
    bool opened[kSides] = {};
    int descriptors[kSides];  // of the sides opened
    std::int32_t fileCount = 0;
    std::int32_t cylinders = 0;
    std::int32_t heads = 0;
    double cellsPerRevolution = flux::kCellsPerRevolution[0];
    std::int32_t revolutionsAhead = 1;  // see decodeAhead
    // The sides to be read, in order (see decodeAhead), and the one being
    // parsed into the other side's flux, with its descriptor and outcome.
    std::int32_t plan[kSides];
    std::int32_t planCount = 0;
    std::int32_t parsingSide = -1;
    std::int32_t adopted = 0;  // see sidesParsedAhead
    bool parsed = false;       // the parser is done with it
    bool parseWanted = false;  // a side is handed to the parser
    int parsingDescriptor = -1;
    DecodeOutcome parsingOutcome;
    // The side read is sideFlux[reading]; where there are threads, the
    // other is the next side, parsed ahead (else there is one). Each has
    // workers making its revolutions' cells, handed out for the side of
    // handed[], and what they read of it.
    static constexpr std::int32_t kSideFluxes = D88CUT_HAS_THREADS ? 2 : 1;
    std::int32_t reading = 0;
    std::int32_t handed[kSideFluxes] = {};
    AheadJob aheadJobs[kSideFluxes] = {};
    std::uint8_t cellBytes[mfm::kMaxCells / 8];  // left uninitialised: written before it is read
    platform::Workers parser;
    platform::ReadCheck parsingNotes;  // what the parser read, noted by the reader when it takes the side
    RevolutionsAhead ahead[kSideFluxes];
    SideFlux sideFlux[kSideFluxes];
};

}  // namespace kryoflux

#endif
