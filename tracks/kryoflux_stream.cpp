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
    if (parsingSide >= 0) {
        (void)adoptParsed(-1);  // the parser waited for, what it opened closed
    }
    parser.stop();
    for (std::int32_t i = 0; i < kSideFluxes; ++i) {
        ahead[i].stop();
        handed[i] = -1;
        sideFlux[i].side = -1;
    }
    planCount = 0;
    revolutionsAhead = 1;
    for (std::int32_t side = 0; side < kSides; ++side) {
        if (opened[side]) {
            (void)platform::closeFile(descriptors[side]);  // read only: nothing is lost
        }
        opened[side] = false;
        present[side] = false;
    }
    fileCount = 0;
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
    pathInto(side, path);
    return path;
}

// The same, in `dest` (kMaxPath + kSuffixSize + 1 bytes).
void StreamTracks::pathInto(std::int32_t side, char* dest) const
{
    std::memcpy(dest, path, static_cast<std::size_t>(prefixSize));
    char* suffix = dest + prefixSize;
    suffix[0] = static_cast<char>('0' + side / 2 / 10);
    suffix[1] = static_cast<char>('0' + side / 2 % 10);
    suffix[2] = '.';
    suffix[3] = static_cast<char>('0' + side % 2);
    std::memcpy(suffix + 4, extension, sizeof extension);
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

// Parsing a side's file into ticks, on the reader's thread or a worker's:
// what it reads is noted in `notes`, when given.
namespace {

// Moves the bytes not yet parsed to the start of the chunk and reads on
// after them; `ended` once the file gives no more. 0, or the negated
// error code of a read that failed.
int refill(SideFlux& into, int descriptor, platform::ReadCheck* notes, std::int32_t& at, std::int32_t& held,
           std::int64_t& offset, bool& ended)
{
    const std::int32_t left = held - at;
    std::memmove(into.chunk, into.chunk + at, static_cast<std::size_t>(left));
    offset += at;
    at = 0;
    held = left;
    const auto fileOffset = static_cast<std::int32_t>(offset + left);
    const std::int32_t got =
        platform::readAt(descriptor, fileOffset, into.chunk + left, SideFlux::kChunk - left);
    if (got < 0) {
        return got;
    }
    if (notes != nullptr && got > 0) {
        notes->note(static_cast<std::int32_t>(into.side * StreamTracks::kSlotBytes) + fileOffset,
                    into.chunk + left, got);
    }
    held += got;
    ended = got == 0 || fileOffset + got >= kMaxFileBytes;
    return 0;
}

// Indexes whose stream position the stream has reached split the flux
// before the next value.
void passIndexes(SideFlux& into)
{
    if (into.pending == 0) {
        return;
    }
    std::int32_t passed = 0;
    while (passed < into.pending && into.pendingIndex[passed] <= into.streamPosition) {
        if (into.indexes <= kMaxRevolutions && into.valueCount < SideFlux::kMaxFluxValues) {
            into.indexValue[into.indexes++] = into.valueCount;
        }
        ++passed;
    }
    into.pending -= passed;
    std::memmove(into.pendingIndex, into.pendingIndex + passed,
                 static_cast<std::size_t>(into.pending) * sizeof into.pendingIndex[0]);
}

// A block of the stream itself: flux, an overflow or a Nop.
void takeInStream(SideFlux& into, const std::uint8_t* block, std::int32_t size)
{
    passIndexes(into);
    const std::uint8_t first = block[0];
    std::uint32_t value = 0;
    bool isFlux = true;
    if (first <= kFlux2Last) {
        value = (static_cast<std::uint32_t>(first) << 8U) | block[1];
    } else if (first == kFlux3) {
        value = (static_cast<std::uint32_t>(block[1]) << 8U) | block[2];
    } else if (first >= kFlux1First) {
        value = first;
    } else {
        isFlux = false;
        if (first == kOverflow16) {
            into.overflow = into.overflow < kLongestTicks ? into.overflow + kOverflowTicks : into.overflow;
        }
    }
    if (isFlux) {
        const std::uint32_t total = value + into.overflow;
        into.overflow = 0;
        if (into.valueCount < SideFlux::kMaxFluxValues) {
            into.ticks[into.valueCount++] = total < kLongestTicks ? total : kLongestTicks;
        }
    }
    into.streamPosition += static_cast<std::uint32_t>(size);
}

// Most of a stream is Flux1 values: taken in a run, from the chunk's byte
// `at` up to `held`, while no index waits to be placed among them.
// Returns the bytes taken.
std::int32_t takeFlux1Run(SideFlux& into, std::int32_t at, std::int32_t held)
{
    if (into.pending != 0 || into.overflow != 0) {
        return 0;
    }
    const std::int32_t room = SideFlux::kMaxFluxValues - into.valueCount;
    std::int32_t run = 0;
    while (run < room && at + run < held && into.chunk[at + run] >= kFlux1First) {
        into.ticks[into.valueCount + run] = into.chunk[at + run];
        ++run;
    }
    into.valueCount += run;
    into.streamPosition += static_cast<std::uint32_t>(run);
    return run;
}

// The clocks an information block gives: "sck=24027428.5714285, ...".
void takeInfo(SideFlux& into, const std::uint8_t* text, std::int32_t size)
{
    for (std::int32_t i = 0; i + 4 <= size; ++i) {
        if (std::memcmp(text + i, "sck=", 4) == 0 && (i == 0 || text[i - 1] == ' ' || text[i - 1] == ',')) {
            const double hz = decimalAt(text + i + 4, size - i - 4);
            into.sampleHz = hz >= kLeastSampleHz && hz <= kMostSampleHz ? hz : into.sampleHz;
        }
    }
}

DecodeOutcome takeOob(SideFlux& into, const std::uint8_t* block, std::int32_t size)
{
    const std::uint8_t type = block[OobHeader::kTypeOffset];
    const std::uint8_t* payload = block + OobHeader::kSize;
    const std::int32_t payloadSize = size - OobHeader::kSize;
    if (type == kInfo) {
        takeInfo(into, payload, payloadSize);
        return DecodeOutcome{};
    }
    if (type != kStreamInfo && type != kIndex && type != kStreamEnd) {
        return DecodeOutcome{};
    }
    const std::uint32_t position = payloadSize >= kPositionedSize ? le32(payload + kPositionOffset) : 0;
    // Every block but an index's says where the stream is; an index's
    // where its pulse came, which the flux has not passed yet.
    const bool inSync = payloadSize >= kPositionedSize &&
                        (type == kIndex ? position >= into.streamPosition : position == into.streamPosition);
    if (!inSync) {
        return DecodeOutcome{DecodeProblem::outOfSync, into.side, 0};
    }
    if (type == kIndex) {
        if (into.pending < kMaxRevolutions + 1) {
            into.pendingIndex[into.pending++] = position;
        }
        ++into.indexesSeen;
    } else if (type == kStreamEnd && le32(payload + kResultOffset) != 0) {
        return DecodeOutcome{DecodeProblem::streamFailed, into.side,
                             static_cast<int>(le32(payload + kResultOffset))};
    }
    return DecodeOutcome{};
}

// Whether an open side's file is of a size that is read: a status that
// fails, or a file too large, is refused.
DecodeOutcome checkedSize(std::int32_t side, int descriptor)
{
    platform::FileStatus status;
    const int statusCode = platform::fileStatus(descriptor, status);
    if (statusCode != 0) {
        return DecodeOutcome{DecodeProblem::readFailed, side, statusCode};
    }
    if (status.size > static_cast<std::uint64_t>(kMaxFileBytes)) {
        return DecodeOutcome{DecodeProblem::tooMuchFlux, side, 0};
    }
    return DecodeOutcome{};
}

// Decodes a side's file block by block into ticks and the values at which
// its indexes came.
DecodeOutcome parse(SideFlux& into, std::int32_t side, int descriptor, platform::ReadCheck* notes)
{
    into.side = side;
    into.valueCount = 0;
    into.indexes = 0;
    into.indexesSeen = 0;
    into.pending = 0;
    into.streamPosition = 0;
    into.overflow = 0;
    into.sampleHz = kDefaultSampleHz;
    std::int32_t at = 0;
    std::int32_t held = 0;
    std::int64_t offset = 0;
    bool ended = false;
    for (;;) {
        at += takeFlux1Run(into, at, held);
        const std::int32_t size = at < held ? blockSize(into.chunk + at, held - at) : 0;
        if ((size == 0 || held - at < size) && !ended) {
            const int code = refill(into, descriptor, notes, at, held, offset, ended);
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
        const std::uint8_t* block = into.chunk + at;
        if (block[0] == kOutOfBand && block[OobHeader::kTypeOffset] == kEndOfFile) {
            break;
        }
        if (block[0] == kOutOfBand) {
            const DecodeOutcome outcome = takeOob(into, block, size);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
        } else {
            takeInStream(into, block, size);
        }
        at += size;
    }
    into.streamPosition = UINT32_MAX;  // indexes past the last flux come at its end
    passIndexes(into);
    into.tickUnits16 =
        flux::nearestWhole(static_cast<double>(flux::kTimeUnitsPerNs) * 1e9 * 65536.0 / into.sampleHz);
    return DecodeOutcome{};
}

}  // namespace

// Opens a side's file and checks its size: on the reader's thread or a
// worker's, so that it writes nothing of the reader's.
DecodeOutcome StreamTracks::openSide(std::int32_t side, int& descriptor) const
{
    char name[kMaxPath + kSuffixSize + 1];
    pathInto(side, name);
    descriptor = platform::openForReading(name);
    if (descriptor < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, side, descriptor};
    }
    return checkedSize(side, descriptor);
}

// Reads a side's file into ticks, once: it is opened the first time. A side
// the parser read is taken as it read it; one it could not, read here, so
// that it fails as it would have.
DecodeOutcome StreamTracks::load(std::int32_t side)
{
    if (side == sideFlux[reading].side) {
        return DecodeOutcome{};
    }
    if (adoptParsed(side)) {
        parseNext(side);
        return DecodeOutcome{};
    }
    SideFlux& into = sideFlux[reading];
    ahead[reading].finish();  // no worker reads the ticks about to be replaced
    handed[reading] = -1;
    into.side = -1;
    if (!opened[side]) {
        int descriptor = -1;
        const DecodeOutcome opening = openSide(side, descriptor);
        if (descriptor >= 0) {
            descriptors[side] = descriptor;
            opened[side] = true;
        }
        if (opening.problem != DecodeProblem::none) {
            return opening;
        }
    } else {
        const DecodeOutcome checked = checkedSize(side, descriptors[side]);
        if (checked.problem != DecodeProblem::none) {
            return checked;
        }
    }
    const DecodeOutcome outcome = parse(into, side, descriptors[side], check);
    if (outcome.problem != DecodeProblem::none) {
        into.side = -1;
        return outcome;
    }
    handOut(reading);
    parseNext(side);
    return outcome;
}

// Waits for the parser; takes the side it parsed when it is this one and
// parsed whole: its descriptor, its ticks (the revolutions handed out of
// them) and what it read. Else whatever it opened is closed, and false.
bool StreamTracks::adoptParsed(std::int32_t side)
{
    if (parsingSide < 0) {
        return false;
    }
    parser.lock();
    while (!parsed) {
        parser.wait();
    }
    parser.unlock();
    const std::int32_t other = kSideFluxes - 1 - reading;
    const bool taken = parsingSide == side && parsingOutcome.problem == DecodeProblem::none && !opened[side];
    parsingSide = -1;
    if (!taken) {
        if (parsingDescriptor >= 0) {
            (void)platform::closeFile(parsingDescriptor);  // read only: nothing is lost
        }
        ahead[other].finish();
        handed[other] = -1;
        sideFlux[other].side = -1;
        return false;
    }
    descriptors[side] = parsingDescriptor;
    opened[side] = true;
    ++adopted;
    if (check != nullptr) {
        check->noteAll(parsingNotes);
    }
    // The side read before is done with: its revolutions not taken are
    // dropped, and the parser may read the next into it.
    ahead[reading].finish();
    handed[reading] = -1;
    sideFlux[reading].side = -1;
    reading = other;
    return true;
}

// Hands the side planned after `after` to the parser, where there are
// threads and it has not been opened.
void StreamTracks::parseNext(std::int32_t after)
{
    const std::int32_t* at = std::find(plan, plan + planCount, after);
    if (kSideFluxes < 2 || at == plan + planCount || at + 1 == plan + planCount ||
        platform::spareProcessors() == 0) {
        return;
    }
    const std::int32_t next = at[1];
    if (next < 0 || next >= kSides || !present[next] || opened[next]) {
        return;
    }
    const std::int32_t other = kSideFluxes - 1 - reading;
    ahead[other].finish();
    handed[other] = -1;
    sideFlux[other].side = -1;
    parsingNotes.clear();
    parser.lock();
    parsingSide = next;
    parsed = false;
    parseWanted = true;
    parsingDescriptor = -1;
    parser.tellAll();
    parser.unlock();
    // One thread, started at the first side and kept till the set closes.
    if (parser.running() == 0 && parser.start(1, parseOne, this) == 0) {
        parsingSide = -1;
    }
}

// The parser's step: the next side handed to it, waited for, opened and
// parsed into the flux not read, and its revolutions handed out to their
// workers; false once the set closes.
bool StreamTracks::parseOne(void* self)
{
    auto* tracks = static_cast<StreamTracks*>(self);
    platform::Workers& parser = tracks->parser;
    parser.lock();
    while (!tracks->parseWanted && !parser.stopping()) {
        parser.wait();
    }
    if (parser.stopping()) {
        parser.unlock();
        return false;
    }
    tracks->parseWanted = false;
    const std::int32_t side = tracks->parsingSide;
    const std::int32_t other = kSideFluxes - 1 - tracks->reading;
    platform::ReadCheck* notes = tracks->check != nullptr ? &tracks->parsingNotes : nullptr;
    parser.unlock();
    int descriptor = -1;
    DecodeOutcome outcome = tracks->openSide(side, descriptor);
    if (outcome.problem == DecodeProblem::none) {
        outcome = parse(tracks->sideFlux[other], side, descriptor, notes);
    }
    if (outcome.problem == DecodeProblem::none) {
        tracks->handOut(other);
    }
    parser.lock();
    tracks->parsingDescriptor = descriptor;
    tracks->parsingOutcome = outcome;
    tracks->parsed = true;
    parser.tellAll();
    parser.unlock();
    return true;
}

// The revolutions of a side's flux, as many as are read ahead, handed to
// its workers.
void StreamTracks::handOut(std::int32_t index)
{
    const SideFlux& from = sideFlux[index];
    const std::int32_t count = std::min(revolutionsAhead, from.indexes - 1);
    aheadJobs[index] = AheadJob{this, &from};
    handed[index] =
        revolutionsAhead > 1 && count > 0 && ahead[index].start(&aheadJobs[index], cellsAhead, 0, count)
            ? from.side
            : -1;
}

void StreamTracks::decodeAhead(std::int32_t revolutions, const std::int32_t* sides, std::int32_t count)
{
    revolutionsAhead = revolutions;
    planCount = 0;
    for (std::int32_t i = 0; sides != nullptr && i < count && planCount < kSides; ++i) {
        plan[planCount++] = sides[i];
    }
}

std::uint64_t StreamTracks::ticksOf(const SideFlux& from, std::int32_t start, std::int32_t end)
{
    std::uint64_t sum = 0;
    for (std::int32_t i = start; i < end; ++i) {
        sum += from.ticks[i];
    }
    return sum;
}

// Feeds the flux of the revolution being decoded (part 0) or of the one
// after it (part 1), from its value `start` on, to the PLL until `limit`
// cells are written; false when the cells ran out first.
bool StreamTracks::runPll(const SideFlux& from, const Parts& parts, std::int32_t part, std::int32_t start,
                          std::int32_t limit, flux::Pll& pll, flux::CellWriter& out)
{
    const std::int32_t first = part == 0 ? parts.start : parts.end;
    const std::int32_t end = part == 0 ? parts.end : parts.nextEnd;
    for (std::int32_t i = first + start; i < end && out.count() < limit; ++i) {
        const std::int64_t interval =
            (static_cast<std::int64_t>(from.ticks[i]) * from.tickUnits16 + 32768) >> 16;
        if (!pll.take(interval, out)) {
            return false;
        }
    }
    return true;
}

// The length of revolution r of a side in nanoseconds: the time of its
// flux, from the index to the next.
double StreamTracks::revolutionNs(const SideFlux& from, std::int32_t revolution)
{
    const std::uint64_t sum = ticksOf(from, from.indexValue[revolution], from.indexValue[revolution + 1]);
    return static_cast<double>(sum) * (static_cast<double>(from.tickUnits16) / 65536.0) /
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
    if (outcome.problem != DecodeProblem::none || revolution + 1 >= sideFlux[reading].indexes) {
        return outcome;
    }
    const bool usual = flux::isUsualTuning(tuning);
    if (usual && handed[reading] == side && ahead[reading].take(revolution, cells)) {
        return DecodeOutcome{};
    }
    return cellsOf(sideFlux[reading], cylinder, revolution, cellBytes, cells, tuning);
}

// The cells of a revolution of a side; none for a length that gives a cell
// of no floppy's.
DecodeOutcome StreamTracks::cellsOf(const SideFlux& from, std::int32_t cylinder, std::int32_t revolution,
                                    std::uint8_t* cellBuffer, mfm::Cells& cells,
                                    const flux::PllTuning& tuning) const
{
    cells = mfm::Cells{};
    const double cellNs = revolutionNs(from, revolution) / cellsPerRevolution;
    if (!flux::isFloppyCell(cellNs)) {
        return DecodeOutcome{};
    }
    const Parts parts{from.indexValue[revolution], from.indexValue[revolution + 1],
                      revolution + 2 < from.indexes ? from.indexValue[revolution + 2] : from.valueCount};
    const auto run = [&from, &parts](std::int32_t part, std::int32_t start, std::int32_t limit,
                                     flux::Pll& pll, flux::CellWriter& out) {
        return runPll(from, parts, part, start, limit, pll, out);
    };
    if (!flux::revolutionCells(run, parts.end - parts.start, cellNs, cellBuffer, cells, tuning)) {
        return DecodeOutcome{DecodeProblem::trackTooLong, cylinder, 0};
    }
    return DecodeOutcome{};
}

// A worker's job: it reads only a side's ticks and the clock open() found.
DecodeOutcome StreamTracks::cellsAhead(const void* job, std::int32_t revolution, std::uint8_t* cellBuffer,
                                       mfm::Cells& cells)
{
    const auto* what = static_cast<const AheadJob*>(job);
    return what->tracks->cellsOf(*what->flux, 0, revolution, cellBuffer, cells, flux::kTuning);
}

// The density from intervals all over the first revolution of the first
// side of the set, and the data rate that it shows.
DecodeOutcome StreamTracks::findRate(std::int32_t side, RecordedFormat& format)
{
    const DecodeOutcome outcome = load(side);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    const SideFlux& from = sideFlux[reading];
    format.revolutionsHeld = from.indexesSeen > 1 ? from.indexesSeen - 1 : 0;
    format.revolutions = from.indexes > 1 ? from.indexes - 1 : 0;
    if (from.indexes < 2) {
        return DecodeOutcome{};  // no revolution: a side of no cells
    }
    const std::int32_t start = from.indexValue[0];
    const std::int32_t count = from.indexValue[1] - start;
    const std::int32_t stride = count / kRateSample + 1;
    double sample[kRateSample];
    std::int32_t taken = 0;
    const double nsPerTick =
        static_cast<double>(from.tickUnits16) / 65536.0 / static_cast<double>(flux::kTimeUnitsPerNs);
    for (std::int32_t i = 0; i < count && taken < kRateSample; i += stride) {
        sample[taken++] = static_cast<double>(from.ticks[start + i]) * nsPerTick;
    }
    const double length = revolutionNs(from, 0);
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
