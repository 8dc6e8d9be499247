// SPDX-License-Identifier: MIT
#include "kryoflux_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88_format.h"
#include "flux_revolution.h"
#include "platform_file.h"

namespace kryoflux {

namespace {

// A file's bytes end this far before the next file's slot, so that no
// read of the bytes noted runs from one file into the next.
constexpr std::int64_t kMaxFileBytes = StreamTracks::kSlotBytes - 65536;
// Sample clocks a file may name; others are not a KryoFlux's.
constexpr double kLeastSampleHz = 1e6;
constexpr double kMostSampleHz = 1e9;
// A flux value longer than this is longer than any gap: the PLL fills the
// cells with zeros either way, and the products stay within 64 bits.
constexpr std::uint32_t kLongestTicks = 1U << 24;
constexpr std::int32_t kRateSample = 4096;

std::uint32_t le32(const std::uint8_t* bytes)
{
    return d88::decodeLe32(bytes);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The bytes a block takes, from its first byte (and for an out-of-band
// block its header, when `held` bytes hold it): 0 when that is not known yet.
std::int32_t blockSize(const std::uint8_t* block, std::int32_t held)
{
    const std::uint8_t first = block[0];
    if (first <= kFlux2Last || first == kNop2) {
        return 2;
    }
    if (first == kNop3 || first == kFlux3) {
        return 3;
    }
    if (first != kOutOfBand) {
        return 1;
    }
    if (held < OobHeader::kSize) {
        return 0;
    }
    // The end of the file's block has a size of no meaning.
    if (block[OobHeader::kTypeOffset] == kEndOfFile) {
        return OobHeader::kSize;
    }
    return OobHeader::kSize + static_cast<std::int32_t>(d88::decodeLe16(block + OobHeader::kSizeOffset));
}

// A decimal number of an information block ("24027428.5714285"), up to
// the first character that is no part of one; 0 when it has no digit.
double decimalAt(const std::uint8_t* text, std::int32_t size)
{
    double value = 0;
    double scale = 0;  // 0 before the point
    bool digits = false;
    for (std::int32_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '.' && scale == 0) {
            scale = 0.1;
        } else if (isDigit(c)) {
            digits = true;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
        } else {
            break;
        }
    }
    return digits ? value : 0;
}

}  // namespace

std::int32_t prefixLength(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length < static_cast<std::size_t>(kSuffixSize)) {
        return -1;
    }
    const char* suffix = path + length - kSuffixSize;
    const bool named = isDigit(suffix[0]) && isDigit(suffix[1]) && suffix[2] == '.' &&
                       (suffix[3] == '0' || suffix[3] == '1') && suffix[4] == '.' &&
                       (suffix[5] == 'r' || suffix[5] == 'R') && (suffix[6] == 'a' || suffix[6] == 'A') &&
                       (suffix[7] == 'w' || suffix[7] == 'W');
    return named && length - kSuffixSize <= static_cast<std::size_t>(kMaxPath)
               ? static_cast<std::int32_t>(length - kSuffixSize)
               : -1;
}

StreamTracks::~StreamTracks()
{
    close();
}

void StreamTracks::close()
{
    ahead.stop();
    handedSide = -1;
    for (std::int32_t side = 0; side < kSides; ++side) {
        if (opened[side]) {
            (void)platform::closeFile(descriptors[side]);  // read only: nothing is lost
        }
        opened[side] = false;
        present[side] = false;
    }
    fileCount = 0;
    loaded = -1;
}

std::int32_t StreamTracks::sideOf(std::int32_t cylinder, std::int32_t head)
{
    if (cylinder < 0 || cylinder >= kMaxCylinders || head < 0 || head > 1) {
        return -1;
    }
    return cylinder * 2 + head;
}

// The path of a side's file, in `path`.
const char* StreamTracks::pathOf(std::int32_t side)
{
    char* suffix = path + prefixSize;
    suffix[0] = static_cast<char>('0' + side / 2 / 10);
    suffix[1] = static_cast<char>('0' + side / 2 % 10);
    suffix[2] = '.';
    suffix[3] = static_cast<char>('0' + side % 2);
    std::memcpy(suffix + 4, extension, sizeof extension);
    return path;
}

DecodeOutcome StreamTracks::open(const char* fileOfSet, RecordedFormat& format)
{
    close();
    const std::int32_t length = prefixLength(fileOfSet);
    if (length < 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    std::memcpy(path, fileOfSet, static_cast<std::size_t>(length));
    prefixSize = length;
    std::memcpy(extension, fileOfSet + length + 4, 4);
    extension[4] = '\0';
    cylinders = 0;
    heads = 1;
    std::int32_t first = -1;
    for (std::int32_t side = 0; side < kSides; ++side) {
        platform::FileStatus status;
        present[side] = platform::pathStatus(pathOf(side), status, true) == 0 &&
                        status.kind == platform::FileKind::regular;
        if (present[side]) {
            ++fileCount;
            first = first < 0 ? side : first;
            cylinders = side / 2 + 1;
            heads = side % 2 == 1 ? 2 : heads;
        }
    }
    if (first < 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    format.cylinders = cylinders;
    format.heads = heads;
    return findRate(first, format);
}

bool StreamTracks::holds(std::int32_t cylinder, std::int32_t head) const
{
    const std::int32_t side = sideOf(cylinder, head);
    return side >= 0 && present[side];
}

bool StreamTracks::missing(std::int32_t cylinder, std::int32_t head) const
{
    const std::int32_t side = sideOf(cylinder, head);
    return side >= 0 && cylinder < cylinders && head < heads && !present[side];
}

void StreamTracks::nameOf(std::int32_t cylinder, std::int32_t head, char* name, std::int32_t size) const
{
    std::int32_t start = prefixSize;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') {
        --start;
    }
    (void)std::snprintf(name, static_cast<std::size_t>(size), "%.*s%02d.%d%s",
                        static_cast<int>(prefixSize - start), path + start, static_cast<int>(cylinder),
                        static_cast<int>(head), extension);
}

// Reads a side's file into ticks, once: it is opened the first time.
DecodeOutcome StreamTracks::load(std::int32_t side)
{
    if (side == loaded) {
        return DecodeOutcome{};
    }
    ahead.finish();  // no worker reads the ticks about to be replaced
    handedSide = -1;
    loaded = -1;
    if (!opened[side]) {
        const int opening = platform::openForReading(pathOf(side));
        if (opening < 0) {
            return DecodeOutcome{DecodeProblem::readFailed, side, opening};
        }
        descriptors[side] = opening;
        opened[side] = true;
    }
    platform::FileStatus status;
    const int statusCode = platform::fileStatus(descriptors[side], status);
    if (statusCode != 0) {
        return DecodeOutcome{DecodeProblem::readFailed, side, statusCode};
    }
    if (status.size > static_cast<std::uint64_t>(kMaxFileBytes)) {
        return DecodeOutcome{DecodeProblem::tooMuchFlux, side, 0};
    }
    const DecodeOutcome outcome = parse(side, descriptors[side]);
    if (outcome.problem == DecodeProblem::none) {
        loaded = side;
    }
    return outcome;
}

// Moves the bytes not yet parsed to the start of the chunk and reads on
// after them; `ended` once the file gives no more. 0, or the negated
// error code of a read that failed.
int StreamTracks::refill(int descriptor, std::int32_t side, std::int32_t& at, std::int32_t& held,
                         std::int64_t& offset, bool& ended)
{
    const std::int32_t left = held - at;
    std::memmove(chunk, chunk + at, static_cast<std::size_t>(left));
    offset += at;
    at = 0;
    held = left;
    const auto fileOffset = static_cast<std::int32_t>(offset + left);
    const std::int32_t got = platform::readAt(descriptor, fileOffset, chunk + left, kChunk - left);
    if (got < 0) {
        return got;
    }
    if (check != nullptr && got > 0) {
        check->note(static_cast<std::int32_t>(side * kSlotBytes) + fileOffset, chunk + left, got);
    }
    held += got;
    ended = got == 0 || fileOffset + got >= kMaxFileBytes;
    return 0;
}

// Indexes whose stream position the stream has reached split the flux
// before the next value.
void StreamTracks::passIndexes()
{
    if (pending == 0) {
        return;
    }
    std::int32_t passed = 0;
    while (passed < pending && pendingIndex[passed] <= streamPosition) {
        if (indexes <= kMaxRevolutions && valueCount < kMaxFluxValues) {
            indexValue[indexes++] = valueCount;
        }
        ++passed;
    }
    pending -= passed;
    std::memmove(pendingIndex, pendingIndex + passed,
                 static_cast<std::size_t>(pending) * sizeof pendingIndex[0]);
}

// A block of the stream itself: flux, an overflow or a Nop.
void StreamTracks::takeInStream(const std::uint8_t* block, std::int32_t size)
{
    passIndexes();
    const std::uint8_t first = block[0];
    std::uint32_t value = 0;
    bool flux = true;
    if (first <= kFlux2Last) {
        value = (static_cast<std::uint32_t>(first) << 8U) | block[1];
    } else if (first == kFlux3) {
        value = (static_cast<std::uint32_t>(block[1]) << 8U) | block[2];
    } else if (first >= kFlux1First) {
        value = first;
    } else {
        flux = false;
        if (first == kOverflow16) {
            overflow = overflow < kLongestTicks ? overflow + kOverflowTicks : overflow;
        }
    }
    if (flux) {
        const std::uint32_t total = value + overflow;
        overflow = 0;
        if (valueCount < kMaxFluxValues) {
            ticks[valueCount++] = total < kLongestTicks ? total : kLongestTicks;
        }
    }
    streamPosition += static_cast<std::uint32_t>(size);
}

// Most of a stream is Flux1 values: taken in a run, from the chunk's byte
// `at` up to `held`, while no index waits to be placed among them.
// Returns the bytes taken.
std::int32_t StreamTracks::takeFlux1Run(std::int32_t at, std::int32_t held)
{
    if (pending != 0 || overflow != 0) {
        return 0;
    }
    const std::int32_t room = kMaxFluxValues - valueCount;
    std::int32_t run = 0;
    while (run < room && at + run < held && chunk[at + run] >= kFlux1First) {
        ticks[valueCount + run] = chunk[at + run];
        ++run;
    }
    valueCount += run;
    streamPosition += static_cast<std::uint32_t>(run);
    return run;
}

// Decodes a side's file block by block into ticks and the values at which
// its indexes came.
DecodeOutcome StreamTracks::parse(std::int32_t side, int descriptor)
{
    valueCount = 0;
    indexes = 0;
    indexesSeen = 0;
    pending = 0;
    streamPosition = 0;
    overflow = 0;
    sampleHz = kDefaultSampleHz;
    std::int32_t at = 0;
    std::int32_t held = 0;
    std::int64_t offset = 0;
    bool ended = false;
    for (;;) {
        at += takeFlux1Run(at, held);
        const std::int32_t size = at < held ? blockSize(chunk + at, held - at) : 0;
        if ((size == 0 || held - at < size) && !ended) {
            const int code = refill(descriptor, side, at, held, offset, ended);
            if (code != 0) {
                return DecodeOutcome{DecodeProblem::readFailed, side, code};
            }
            continue;
        }
        if (at >= held) {
            break;  // the file ends between blocks
        }
        if (size == 0 || held - at < size) {
            return DecodeOutcome{DecodeProblem::streamCutShort, side, 0};
        }
        const std::uint8_t* block = chunk + at;
        if (block[0] == kOutOfBand && block[OobHeader::kTypeOffset] == kEndOfFile) {
            break;
        }
        if (block[0] == kOutOfBand) {
            const DecodeOutcome outcome = takeOob(side, block, size);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
        } else {
            takeInStream(block, size);
        }
        at += size;
    }
    streamPosition = UINT32_MAX;  // indexes past the last flux come at its end
    passIndexes();
    tickUnits16 = flux::nearestWhole(static_cast<double>(flux::kTimeUnitsPerNs) * 1e9 * 65536.0 / sampleHz);
    return DecodeOutcome{};
}

// The clocks an information block gives: "sck=24027428.5714285, ...".
void StreamTracks::takeInfo(const std::uint8_t* text, std::int32_t size)
{
    for (std::int32_t i = 0; i + 4 <= size; ++i) {
        if (std::memcmp(text + i, "sck=", 4) == 0 && (i == 0 || text[i - 1] == ' ' || text[i - 1] == ',')) {
            const double hz = decimalAt(text + i + 4, size - i - 4);
            sampleHz = hz >= kLeastSampleHz && hz <= kMostSampleHz ? hz : sampleHz;
        }
    }
}

DecodeOutcome StreamTracks::takeOob(std::int32_t side, const std::uint8_t* block, std::int32_t size)
{
    const std::uint8_t type = block[OobHeader::kTypeOffset];
    const std::uint8_t* payload = block + OobHeader::kSize;
    const std::int32_t payloadSize = size - OobHeader::kSize;
    if (type == kInfo) {
        takeInfo(payload, payloadSize);
        return DecodeOutcome{};
    }
    if (type != kStreamInfo && type != kIndex && type != kStreamEnd) {
        return DecodeOutcome{};
    }
    const std::uint32_t position = payloadSize >= kPositionedSize ? le32(payload + kPositionOffset) : 0;
    // Every block but an index's says where the stream is; an index's
    // where its pulse came, which the flux has not passed yet.
    const bool inSync = payloadSize >= kPositionedSize &&
                        (type == kIndex ? position >= streamPosition : position == streamPosition);
    if (!inSync) {
        return DecodeOutcome{DecodeProblem::outOfSync, side, 0};
    }
    if (type == kIndex) {
        if (pending < kMaxRevolutions + 1) {
            pendingIndex[pending++] = position;
        }
        ++indexesSeen;
    } else if (type == kStreamEnd && le32(payload + kResultOffset) != 0) {
        return DecodeOutcome{DecodeProblem::streamFailed, side,
                             static_cast<int>(le32(payload + kResultOffset))};
    }
    return DecodeOutcome{};
}

std::uint64_t StreamTracks::ticksOf(std::int32_t from, std::int32_t to) const
{
    std::uint64_t sum = 0;
    for (std::int32_t i = from; i < to; ++i) {
        sum += ticks[i];
    }
    return sum;
}

// Feeds the flux of the revolution being decoded (part 0) or of the one
// after it (part 1), from its value `from` on, to the PLL until `limit`
// cells are written; false when the cells ran out first.
bool StreamTracks::runPll(const Parts& parts, std::int32_t part, std::int32_t from, std::int32_t limit,
                          flux::Pll& pll, flux::CellWriter& out) const
{
    const std::int32_t start = part == 0 ? parts.start : parts.end;
    const std::int32_t end = part == 0 ? parts.end : parts.nextEnd;
    for (std::int32_t i = start + from; i < end && out.count() < limit; ++i) {
        const std::int64_t interval = (static_cast<std::int64_t>(ticks[i]) * tickUnits16 + 32768) >> 16;
        if (!pll.take(interval, out)) {
            return false;
        }
    }
    return true;
}

// The length of revolution r of the loaded side in nanoseconds: the time
// of its flux, from the index to the next.
double StreamTracks::revolutionNs(std::int32_t revolution) const
{
    const std::uint64_t sum = ticksOf(indexValue[revolution], indexValue[revolution + 1]);
    return static_cast<double>(sum) * (static_cast<double>(tickUnits16) / 65536.0) /
           static_cast<double>(flux::kTimeUnitsPerNs);
}

DecodeOutcome StreamTracks::cells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                                  mfm::Cells& cells, const flux::PllTuning& tuning)
{
    cells = mfm::Cells{};
    const std::int32_t side = sideOf(cylinder, head);
    if (side < 0 || !present[side] || revolution < 0 || revolution >= kMaxRevolutions) {
        return DecodeOutcome{};
    }
    const DecodeOutcome outcome = load(side);
    if (outcome.problem != DecodeProblem::none || revolution + 1 >= indexes) {
        return outcome;
    }
    const bool usual = tuning.phaseGain == flux::kTuning.phaseGain &&
                       tuning.periodGain == flux::kTuning.periodGain && tuning.range == flux::kTuning.range;
    if (usual && revolution == 0 && revolutionsAhead > 1) {
        const std::int32_t after = std::min(revolutionsAhead, indexes - 1) - 1;
        handedSide = after > 0 && ahead.start(this, cellsAhead, 1, after) ? side : -1;
    }
    if (usual && revolution > 0 && handedSide == side && ahead.take(revolution, cells)) {
        return DecodeOutcome{};
    }
    return cellsOf(cylinder, revolution, cellBytes, cells, tuning);
}

// The cells of a revolution of the loaded side; none for a length that
// gives a cell of no floppy's.
DecodeOutcome StreamTracks::cellsOf(std::int32_t cylinder, std::int32_t revolution, std::uint8_t* cellBuffer,
                                    mfm::Cells& cells, const flux::PllTuning& tuning) const
{
    cells = mfm::Cells{};
    const double cellNs = revolutionNs(revolution) / cellsPerRevolution;
    if (!flux::isFloppyCell(cellNs)) {
        return DecodeOutcome{};
    }
    const Parts parts{indexValue[revolution], indexValue[revolution + 1],
                      revolution + 2 < indexes ? indexValue[revolution + 2] : valueCount};
    const auto run = [this, &parts](std::int32_t part, std::int32_t from, std::int32_t limit, flux::Pll& pll,
                                    flux::CellWriter& out) {
        return runPll(parts, part, from, limit, pll, out);
    };
    if (!flux::revolutionCells(run, parts.end - parts.start, cellNs, cellBuffer, cells, tuning)) {
        return DecodeOutcome{DecodeProblem::trackTooLong, cylinder, 0};
    }
    return DecodeOutcome{};
}

// A worker's job: it reads only the loaded side's ticks and what open() set.
DecodeOutcome StreamTracks::cellsAhead(const void* self, std::int32_t revolution, std::uint8_t* cellBuffer,
                                       mfm::Cells& cells)
{
    return static_cast<const StreamTracks*>(self)->cellsOf(0, revolution, cellBuffer, cells, flux::kTuning);
}

// The density from intervals all over the first revolution of the first
// side of the set, and the data rate that it shows.
DecodeOutcome StreamTracks::findRate(std::int32_t side, RecordedFormat& format)
{
    const DecodeOutcome outcome = load(side);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    format.revolutionsHeld = indexesSeen > 1 ? indexesSeen - 1 : 0;
    format.revolutions = indexes > 1 ? indexes - 1 : 0;
    if (indexes < 2) {
        return DecodeOutcome{};  // no revolution: a side of no cells
    }
    const std::int32_t from = indexValue[0];
    const std::int32_t count = indexValue[1] - from;
    const std::int32_t stride = count / kRateSample + 1;
    double sample[kRateSample];
    std::int32_t taken = 0;
    const double nsPerTick =
        static_cast<double>(tickUnits16) / 65536.0 / static_cast<double>(flux::kTimeUnitsPerNs);
    for (std::int32_t i = 0; i < count && taken < kRateSample; i += stride) {
        sample[taken++] = static_cast<double>(ticks[from + i]) * nsPerTick;
    }
    const double length = revolutionNs(0);
    cellsPerRevolution = flux::cellsPerRevolution(sample, taken, length);
    format.kbitPerSecond = flux::shownRate(cellsPerRevolution, length);
    return DecodeOutcome{};
}

std::int32_t StreamTracks::readAgain(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    const auto side = static_cast<std::int32_t>(offset / kSlotBytes);
    if (offset < 0 || side >= kSides || !opened[side]) {
        return -EIO;
    }
    return platform::readAt(descriptors[side], static_cast<std::int32_t>(offset % kSlotBytes), dest, size);
}

}  // namespace kryoflux
