// SPDX-License-Identifier: MIT
#include "scp_image.h"

#include <cstring>

#include "d88_format.h"
#include "flux_revolution.h"
#include "platform_file.h"

namespace scp {

namespace {

// Opens an SCP capture and turns the flux of its revolutions into cells. open() must succeed
// first: it reads the header and track table into `table` and sets the side numbering, the tick
// length and, through findRate, the cells of a revolution, which the other methods use. cells()
// then finds a side's table entry and takes the revolution from a worker when one has made it;
// otherwise load() reads it, sharesFlux() compares it with those decoded before, and cellsOf()
// runs the PLL. findRate, cells and checksum share the buffer `loaded`, while decodeInto writes
// only to what its caller passes, so that workers can run beside the reader.
constexpr std::int64_t kTicksOfResolution0Ns = 25;
constexpr std::uint32_t kCarry = 65536;  // what a flux value of 0 adds to the next
constexpr std::int32_t kMaxHeadsField = 2;

std::uint32_t le32(const std::uint8_t* bytes)
{
    return d88::decodeLe32(bytes);
}

// Flux value i of a run of them: 16 bits, big-endian.
std::uint32_t fluxValue(const std::uint8_t* values, std::int32_t i)
{
    const std::uint8_t* at = values + static_cast<std::ptrdiff_t>(i) * 2;
    return (static_cast<std::uint32_t>(at[0]) << 8U) | at[1];
}

// The sum of `size` bytes, eight at a time: each byte added into a lane
// of 16 bits, which 128 words cannot overflow.
std::uint32_t byteSum(const std::uint8_t* bytes, std::int32_t size)
{
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    // A word adds two bytes to each lane, at most 2 x 255 = 510, so 128 words reach 65280 at most
    // and stay below 65536; a 129th could carry into the lane above and spoil both.
    constexpr std::int32_t kWordsALane = 128;
    std::uint32_t sum = 0;
    std::int32_t i = 0;
    while (size - i >= 8) {
        std::uint64_t lanes = 0;
        for (std::int32_t words = 0; words < kWordsALane && size - i >= 8; ++words, i += 8) {
            std::uint64_t word = 0;
            // Copied because `bytes + i` need not be aligned for a 64-bit read. The byte order of
            // the machine makes no difference, as the bytes are only summed.
            std::memcpy(&word, bytes + i, sizeof word);
            lanes += (word & kEvenBytes) + ((word >> 8U) & kEvenBytes);
        }
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            sum += static_cast<std::uint32_t>((lanes >> (16U * static_cast<std::uint32_t>(lane))) & 0xFFFFU);
        }
    }
    // The last bytes, at most seven, that do not fill a word.
    for (; i < size; ++i) {
        sum += bytes[i];
    }
    return sum;
}

// The flux values of a part of a load that are read: all of the
// revolution's own, and of the next only what the cells past the index can
// take.
std::uint64_t valuesRead(std::int32_t part, std::uint64_t listed)
{
    return part == 1 && listed > flux::kValuesPastIndex ? std::uint64_t{flux::kValuesPastIndex} : listed;
}

// The offset is narrowed to 32 bits here, so load() compares its offsets with INT32_MAX before it
// reads. A null `check` is passed on when the read is to go unnoted.
std::int32_t read(platform::ReadCheck* check, int descriptor, std::uint64_t offset, std::uint8_t* dest,
                  std::int32_t size)
{
    return platform::readNoted(check, descriptor, static_cast<std::int32_t>(offset), dest, size);
}

}  // namespace

// Needs the first 16 bytes only and reads nothing itself. The flags and the heads field are not
// looked at, so a capture in extended mode passes here and is refused by open() with a problem of
// its own.
bool isPlausibleHeader(const std::uint8_t* header, std::int32_t length)
{
    if (length < Header::kSize || std::memcmp(header, kSignature, kSignatureSize) != 0) {
        return false;
    }
    const std::int32_t revolutions = header[Header::kRevolutionsOffset];
    const std::int32_t start = header[Header::kStartTrackOffset];
    const std::int32_t end = header[Header::kEndTrackOffset];
    const std::int32_t width = header[Header::kCellWidthOffset];
    return revolutions >= 1 && start <= end && end < kTrackEntries && (width == 0 || width == 16);
}

DecodeOutcome ScpTracks::open(int file, std::uint64_t fileSize, RecordedFormat& format)
{
    // Workers read through this object's descriptor and table, so they must be stopped before
    // either changes.
    ahead.stop();
    descriptor = file;
    fileSize_ = fileSize;
    // Otherwise load() could take flux kept from the file opened before for that of the same entry
    // in this one.
    loaded.entry = -1;
    loaded.revolution = -1;
    // The ranges noted by sharesFlux are offsets in a file and mean nothing in another.
    decodedCount = 0;
    // Header and track table come in one read of 16 + 168 x 4 = 688 bytes, and stay in `table` for
    // as long as the file is used.
    const std::int32_t got = read(check, descriptor, 0, table, kTableEnd);
    if (got < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, got};
    }
    if (got < kTableEnd) {
        return DecodeOutcome{DecodeProblem::shortHeader, 0, 0};
    }
    const std::uint8_t flags = table[Header::kFlagsOffset];
    if ((flags & kFlagExtended) != 0) {
        return DecodeOutcome{DecodeProblem::extendedMode, 0, 0};
    }
    if ((flags & kFlagIndexCued) == 0) {
        return DecodeOutcome{DecodeProblem::notIndexCued, 0, 0};
    }
    const std::int32_t width = table[Header::kCellWidthOffset];
    if (width != 0 && width != 16) {
        return DecodeOutcome{DecodeProblem::badCellWidth, width, 0};
    }
    const std::int32_t held = table[Header::kRevolutionsOffset];
    // Capped at 32, which also keeps the track header that load() reads within FluxLoad::header.
    // The count the file gives is still reported, as revolutionsHeld.
    revolutions = held < kMaxRevolutions ? held : kMaxRevolutions;
    heads = table[Header::kHeadsOffset];
    if (revolutions < 1) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    if (heads > kMaxHeadsField) {
        return DecodeOutcome{DecodeProblem::tooManySides, heads, 0};
    }
    // The field counts steps of 25 ns from one: 0 gives ticks of 25 ns, 1 of 50 ns, 3 of 100 ns.
    // The result is in the PLL's time units, not in nanoseconds.
    tickUnits = kTicksOfResolution0Ns * (table[Header::kResolutionOffset] + 1) * flux::kTimeUnitsPerNs;
    bool even = false;
    bool odd = false;
    std::int32_t last = -1;
    // Notes whether even and odd entries are in use, which tells the two numberings of a
    // single-sided file apart, and the last entry used, which gives the number of cylinders.
    for (std::int32_t entry = 0; entry < kTrackEntries; ++entry) {
        if (trackAt(entry) != 0) {
            even = even || entry % 2 == 0;
            odd = odd || entry % 2 == 1;
            last = entry;
        }
    }
    if (last < 0) {
        return DecodeOutcome{DecodeProblem::noTrack, 0, 0};
    }
    // A single-sided file numbers its tracks 2 x cylinder + head (every
    // other entry) or by cylinder (entries one after the other).
    cylinderNumbering = heads != 0 && even && odd;
    format.scpVersion = versionOf(flags);
    format.revolutions = revolutions;
    format.revolutionsHeld = held;
    format.cylinderNumbering = cylinderNumbering;
    format.singleSide = heads == 0 ? -1 : heads - 1;
    // A last entry of 79 is cylinder 79 when entries go by cylinder, so 80 cylinders; numbered by
    // side, a last entry of 159 gives 159 / 2 + 1 = 80 as well.
    format.cylinders = cylinderNumbering ? last + 1 : last / 2 + 1;
    // A file of side 1 only still counts two heads, since its tracks are asked for as head 1.
    format.heads = heads == 1 ? 1 : 2;
    // Comes last because it loads a track, which needs `revolutions` and `tickUnits` set above.
    return findRate(format);
}

// The version of the format: the header's, or, where the flag says so
// (greaseweazle sets it, and 0 in the header), the footer's.
std::int32_t ScpTracks::versionOf(std::uint8_t flags)
{
    const std::int32_t header = table[Header::kVersionOffset];
    if ((flags & kFlagFooter) == 0 ||
        fileSize_ < static_cast<std::uint64_t>(kTableEnd) + Footer::kVersionFromEnd) {
        return header;
    }
    std::uint8_t end[Footer::kVersionFromEnd] = {};
    const std::int32_t got =
        read(check, descriptor, fileSize_ - Footer::kVersionFromEnd, end, Footer::kVersionFromEnd);
    // The five bytes read are the version and then the four of the signature, so the comparison
    // starts at end + 1. A short or failed read, or another signature, falls back to the header's
    // version and is not reported as a problem.
    const bool footer = got == Footer::kVersionFromEnd &&
                        std::memcmp(end + Footer::kVersionFromEnd - Footer::kSignatureFromEnd,
                                    kFooterSignature, Footer::kSignatureFromEnd) == 0;
    return footer ? end[0] : header;
}

// Gives the file offset of a track's header, 0 where there is no track. The entry is not checked
// here: callers keep it from 0 to kTrackEntries - 1.
std::uint32_t ScpTracks::trackAt(std::int32_t entry) const
{
    return le32(table + Header::kSize + static_cast<std::ptrdiff_t>(entry) * kTrackEntrySize);
}

// Gives -1 for a side that the heads field leaves out, for an entry past the table and for one
// with no track, so a result of 0 or more can be loaded. Cylinder 40, head 1 is entry 81 when
// numbered by side, and entry 40 in a file of side 1 numbered by cylinder.
std::int32_t ScpTracks::entryOf(std::int32_t cylinder, std::int32_t head) const
{
    if (cylinder < 0 || head < 0 || head > 1 || (heads == 1 && head != 0) || (heads == 2 && head != 1)) {
        return -1;
    }
    const std::int32_t entry = cylinderNumbering ? cylinder : 2 * cylinder + head;
    if (entry >= kTrackEntries || trackAt(entry) == 0) {
        return -1;
    }
    return entry;
}

bool ScpTracks::holds(std::int32_t cylinder, std::int32_t head) const
{
    return entryOf(cylinder, head) >= 0;
}

// Reads the flux of a revolution of a track and the start of the one after
// it, when there is one: the span that both lie in, in one read.
DecodeOutcome ScpTracks::load(std::int32_t entry, std::int32_t revolution, FluxLoad& into,
                              platform::ReadCheck* noteIn) const
{
    // Already held, so nothing is read or noted again; another tuning can be tried on the same
    // flux at no cost in reads.
    if (entry == into.entry && revolution == into.revolution) {
        return DecodeOutcome{};
    }
    // Cleared before the buffers are overwritten and set again only once all has been read, so
    // that a load that failed halfway is not taken for a complete one.
    into.entry = -1;
    const std::uint64_t at = trackAt(entry);
    const std::int32_t headerSize =
        TrackHeader::kFirstRevolutionOffset + revolutions * RevolutionEntry::kSize;
    // Summed in 64 bits, so that an offset near the top of 32 bits cannot wrap round to a small
    // one. The size covers every revolution in use, not just the one asked for: 5 of them take 4 +
    // 5 x 12 = 64 bytes.
    if (at + static_cast<std::uint64_t>(headerSize) > fileSize_ || at > INT32_MAX) {
        return DecodeOutcome{DecodeProblem::badTrackHeader, entry, 0};
    }
    std::uint8_t* header = into.header;
    const std::int32_t got = read(noteIn, descriptor, at, header, headerSize);
    if (got < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, got};
    }
    if (got < headerSize || std::memcmp(header, "TRK", 3) != 0) {
        return DecodeOutcome{DecodeProblem::badTrackHeader, entry, 0};
    }
    if (revolutionsOverlap(header, at)) {
        return DecodeOutcome{DecodeProblem::sharedFlux, entry, 0};
    }
    // The last revolution has no next one to read on into: of 3, revolution 1 loads two parts and
    // revolution 2 only one.
    const std::int32_t parts = revolution + 1 < revolutions ? 2 : 1;
    into.indexTicks = le32(header + TrackHeader::kFirstRevolutionOffset +
                           static_cast<std::ptrdiff_t>(revolution) * RevolutionEntry::kSize +
                           RevolutionEntry::kIndexTimeOffset);
    // The parts may lie in either order or with a gap between them, so the span runs from the
    // lowest start to the highest end. With starts at 1064 and 101064, and ends at 101064 and
    // 101264, it is 100200 bytes from 1064.
    std::uint64_t first = UINT64_MAX;
    std::uint64_t end = 0;
    std::uint64_t starts[2] = {};
    for (std::int32_t part = 0; part < parts; ++part) {
        const std::uint8_t* entryBytes =
            header + TrackHeader::kFirstRevolutionOffset +
            static_cast<std::ptrdiff_t>(revolution + part) * RevolutionEntry::kSize;
        const std::uint64_t count = valuesRead(part, le32(entryBytes + RevolutionEntry::kFluxCountOffset));
        starts[part] = at + le32(entryBytes + RevolutionEntry::kDataOffset);
        first = starts[part] < first ? starts[part] : first;
        end = starts[part] + 2 * count > end ? starts[part] + 2 * count : end;
        // Clamped so that twice the count still fits 32 bits. A count this large does not get
        // through, since `end` was worked out from the unclamped one and fails the check below.
        into.fluxCount[part] = count > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<std::int32_t>(count);
    }
    into.fluxStart = starts[0];
    into.fluxEnd = starts[0] + 2 * static_cast<std::uint64_t>(into.fluxCount[0]);
    // Checked before the read: past this point the start and the length of the span both fit the
    // 32-bit arguments of read().
    if (end > fileSize_ || end > INT32_MAX) {
        return DecodeOutcome{DecodeProblem::fluxOutside, entry, 0};
    }
    // Keeps the span within fluxBytes. Parts that are small but far apart are refused here too, as
    // the gap between them would be read with them.
    if (end - first > static_cast<std::uint64_t>(kMaxFluxBytes)) {
        return DecodeOutcome{DecodeProblem::tooMuchFlux, entry, 0};
    }
    const auto span = static_cast<std::int32_t>(end - first);
    const std::int32_t spanGot = read(noteIn, descriptor, first, into.fluxBytes, span);
    if (spanGot < 0) {
        return DecodeOutcome{DecodeProblem::readFailed, 0, spanGot};
    }
    if (spanGot < span) {
        return DecodeOutcome{DecodeProblem::fluxOutside, entry, 0};
    }
    // From offsets in the file to offsets in fluxBytes: the part that lies first is at 0.
    for (std::int32_t part = 0; part < parts; ++part) {
        into.fluxAt[part] = static_cast<std::int32_t>(starts[part] - first);
    }
    // The buffer is reused, so the count of a next part may be left from an earlier load; at 0,
    // runPll feeds nothing for it.
    into.fluxCount[1] = parts == 2 ? into.fluxCount[1] : 0;
    into.headerAt = at;
    into.headerSize = headerSize;
    into.spanAt = first;
    into.span = span;
    // Set last: from here on the load counts as holding this revolution.
    into.entry = entry;
    into.revolution = revolution;
    return DecodeOutcome{};
}

// Whether two revolutions of a track, as its header lists them, share
// flux: found when any of them is loaded, whichever are decoded.
bool ScpTracks::revolutionsOverlap(const std::uint8_t* header, std::uint64_t at) const
{
    // Takes the whole count listed, also for a following revolution, of which load() reads only
    // the start.
    const auto span = [header, at](std::int32_t revolution, std::uint64_t& start, std::uint64_t& end) {
        const std::uint8_t* entryBytes = header + TrackHeader::kFirstRevolutionOffset +
                                         static_cast<std::ptrdiff_t>(revolution) * RevolutionEntry::kSize;
        start = at + le32(entryBytes + RevolutionEntry::kDataOffset);
        end = start + 2 * static_cast<std::uint64_t>(le32(entryBytes + RevolutionEntry::kFluxCountOffset));
    };
    // Compares each pair once, as ranges that leave out their end: 1000 to 3000 and 3000 to 5000
    // only touch and share nothing, while a second that starts at 2998 shares a value with the
    // first. An empty range overlaps nothing.
    for (std::int32_t first = 0; first < revolutions; ++first) {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        span(first, start, end);
        for (std::int32_t second = first + 1; second < revolutions && end > start; ++second) {
            std::uint64_t otherStart = 0;
            std::uint64_t otherEnd = 0;
            span(second, otherStart, otherEnd);
            if (otherEnd > otherStart && start < otherEnd && otherStart < end) {
                return true;
            }
        }
    }
    return false;
}

// Feeds the flux of a loaded revolution (part 0) or of the next (part
// 1), from its value `start` on, to the PLL until `limit` cells are
// written; false when the cells ran out first.
bool ScpTracks::runPll(const FluxLoad& from, std::int32_t part, std::int32_t start, std::int32_t limit,
                       flux::Pll& pll, flux::CellWriter& out) const
{
    const std::uint8_t* values = from.fluxBytes + from.fluxAt[part];
    std::uint32_t carry = 0;
    // A value of 0 stands for 65536 ticks added to the next value that is not 0: 0, 0, 100 is one
    // interval of 131172 ticks. Reaching `limit` or the end of the flux ends the loop and still
    // counts as success.
    for (std::int32_t i = start; i < from.fluxCount[part] && out.count() < limit; ++i) {
        const std::uint32_t value = fluxValue(values, i);
        if (value == 0) {
            carry = carry < UINT32_MAX - kCarry ? carry + kCarry : carry;  // longer than any gap anyway
            continue;
        }
        // Added and scaled in 64 bits, as the carry alone may nearly fill 32.
        if (!pll.take((static_cast<std::int64_t>(carry) + value) * tickUnits, out)) {
            return false;
        }
        carry = 0;
    }
    return true;
}

// Whether a loaded revolution's flux overlaps that of another revolution
// decoded before; else it is noted as decoded.
bool ScpTracks::sharesFlux(std::int32_t entry, std::int32_t revolution, const FluxLoad& load)
{
    // The ranges kept here do not overlap each other, since one is added only after it passed all
    // the others. A revolution asked for again therefore meets its own range before it could be
    // found to overlap another, and is let through. Ranges of all tracks are compared, not just
    // those of one.
    for (std::int32_t i = 0; i < decodedCount; ++i) {
        const Decoded& other = decoded[i];
        if (other.entry == entry && other.revolution == revolution) {
            return false;  // the same revolution again
        }
        if (load.fluxStart < other.end && other.start < load.fluxEnd) {
            return true;
        }
    }
    // An empty revolution is not noted, as it can share nothing. A repeated one has returned
    // above, so each takes one place at most.
    if (load.fluxEnd > load.fluxStart && decodedCount < kTrackEntries * kMaxRevolutions) {
        decoded[decodedCount++] = Decoded{load.fluxStart, load.fluxEnd, entry, revolution};
    }
    return false;
}

// The cells of a loaded revolution; none for a length that gives a cell of
// no floppy's.
DecodeOutcome ScpTracks::cellsOf(const FluxLoad& from, std::int32_t cylinder, mfm::Cells& cells,
                                 std::uint8_t* cellBuffer, const flux::PllTuning& tuning) const
{
    // The cells of a revolution come from the first track, by findRate, and hold for the whole
    // disk; only the length is this revolution's own. With 100000 cells, 200 ms gives cells of
    // 2000 ns.
    const double cellNs = revolutionNs(from) / cellsPerRevolution;
    if (!flux::isFloppyCell(cellNs)) {
        cells = mfm::Cells{};
        return DecodeOutcome{};
    }
    // Lets revolutionCells choose which part to feed, from which value and up to how many cells,
    // without knowing how the flux is stored.
    const auto run = [this, &from](std::int32_t part, std::int32_t start, std::int32_t limit, flux::Pll& pll,
                                   flux::CellWriter& out) {
        return runPll(from, part, start, limit, pll, out);
    };
    if (!flux::revolutionCells(run, from.fluxCount[0], cellNs, cellBuffer, cells, tuning)) {
        return DecodeOutcome{DecodeProblem::trackTooLong, cylinder, 0};
    }
    return DecodeOutcome{};
}

// Run by the workers, so it is const and writes only to `into` and `cells`. Its reads are not
// noted (the null check); cells() notes them when it takes the result. The tuning is always the
// usual one.
DecodeOutcome ScpTracks::decodeInto(std::int32_t entry, std::int32_t revolution, FluxLoad& into,
                                    mfm::Cells& cells) const
{
    const DecodeOutcome outcome = load(entry, revolution, into, nullptr);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    // A failure is made again by the reader, which names its cylinder.
    return cellsOf(into, 0, cells, into.cellBytes, flux::kTuning);
}

DecodeOutcome ScpTracks::cells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                               mfm::Cells& cells, const flux::PllTuning& tuning)
{
    const std::int32_t entry = entryOf(cylinder, head);
    // A side or revolution that the file does not hold gives empty cells and no problem.
    if (entry < 0 || revolution < 0 || revolution >= revolutions) {
        cells = mfm::Cells{};
        return DecodeOutcome{};
    }
    const bool usual = flux::isUsualTuning(tuning);
    mfm::Cells made;
    // Workers decode with the usual tuning only, so for any other their cells would be the wrong
    // ones and the reader makes its own.
    const FluxLoad* ready = usual ? ahead.take(entry, revolution, made) : nullptr;
    if (ready != nullptr) {
        // What the worker read, noted as this reader would have noted it.
        if (check != nullptr) {
            // In the order in which load() reads them: the track's header, then the flux.
            check->note(static_cast<std::int32_t>(ready->headerAt), ready->header, ready->headerSize);
            check->note(static_cast<std::int32_t>(ready->spanAt), ready->fluxBytes, ready->span);
        }
        // Asked here and not by the worker, because the noted ranges belong to the reader and are
        // changed without a lock.
        if (sharesFlux(entry, revolution, *ready)) {
            return DecodeOutcome{DecodeProblem::sharedFlux, entry, 0};
        }
        cells = made;
        return DecodeOutcome{};
    }
    // Also reached when a worker failed on this revolution: decoding it again yields the problem
    // to report, and notes the reads.
    const DecodeOutcome outcome = load(entry, revolution, loaded, check);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    if (sharesFlux(entry, revolution, loaded)) {
        return DecodeOutcome{DecodeProblem::sharedFlux, entry, 0};
    }
    return cellsOf(loaded, cylinder, cells, loaded.cellBytes, tuning);
}

// Each side is given as 2 x cylinder + head: 81 is cylinder 40, head 1. The jobs should be in the
// order in which cells() will ask for them, because DecodeAhead waits for a job not yet started
// only when it is the next one.
void ScpTracks::decodeAhead(const std::int32_t* sides, std::int32_t count, std::int32_t revolutionsEach,
                            std::int32_t workers)
{
    DecodeAhead::Job jobs[DecodeAhead::kMaxJobs];
    std::int32_t jobCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t entry = entryOf(sides[i] / 2, sides[i] % 2);
        // Sides without a track give no jobs, and neither do revolutions past those in use; jobs
        // beyond kMaxJobs are left out, and the reader decodes them when asked.
        for (std::int32_t r = 0;
             entry >= 0 && r < revolutionsEach && r < revolutions && jobCount < DecodeAhead::kMaxJobs; ++r) {
            jobs[jobCount++] = DecodeAhead::Job{entry, r};
        }
    }
    // The list is copied by start(), so it may live on the stack.
    ahead.start(*this, jobs, jobCount, workers);
}

ScpTracks::Checksum ScpTracks::checksum()
{
    const std::uint32_t given = le32(table + Header::kChecksumOffset);
    if (given == 0) {
        return Checksum::notGiven;
    }
    loaded.entry = -1;  // its flux buffer is read into
    std::uint32_t sum = 0;
    for (std::uint64_t at = Header::kSize; at < fileSize_ && at <= INT32_MAX;) {
        const std::uint64_t left = fileSize_ - at;
        const auto size = static_cast<std::int32_t>(left < kMaxFluxBytes ? left : kMaxFluxBytes);
        const std::int32_t got =
            platform::readAt(descriptor, static_cast<std::int32_t>(at), loaded.fluxBytes, size);
        // A read that fails or comes to nothing leaves the sum incomplete, which says nothing
        // about whether the file matches.
        if (got <= 0) {
            return Checksum::unknown;
        }
        sum += byteSum(loaded.fluxBytes, got);
        // Moves on by what was read, so a short read is simply continued.
        at += static_cast<std::uint64_t>(got);
    }
    return sum == given ? Checksum::right : Checksum::wrong;
}

// The length of a loaded revolution in nanoseconds: from the index to the
// next, as its entry says; the sum of its flux where that is 0.
double ScpTracks::revolutionNs(const FluxLoad& from) const
{
    std::uint64_t ticks = from.indexTicks;
    for (std::int32_t i = 0; ticks == 0 && i < from.fluxCount[0]; ++i) {
        const std::uint32_t value = fluxValue(from.fluxBytes + from.fluxAt[0], i);
        ticks += value == 0 ? kCarry : value;
    }
    // Ticks to time units to nanoseconds: 8000000 ticks of 25 ns are 200000000 ns, a turn at 300
    // rpm.
    return static_cast<double>(ticks) * static_cast<double>(tickUnits) /
           static_cast<double>(flux::kTimeUnitsPerNs);
}

// The density from intervals all over the first revolution of the first
// track in the file, and the data rate that it shows.
DecodeOutcome ScpTracks::findRate(RecordedFormat& format)
{
    std::int32_t entry = 0;
    while (trackAt(entry) == 0) {
        ++entry;  // open found one
    }
    // Revolution 0 exists, as open() has refused a count below 1. It stays in `loaded`, so that
    // asking for it next needs no second read.
    const DecodeOutcome outcome = load(entry, 0, loaded, check);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    // Spreads the samples over the whole revolution: fewer values than kRateSample give a stride
    // of 1, and from there to just under twice as many give 2. The + 1 also keeps the stride from
    // being 0, which `i % stride` could not take.
    const std::int32_t stride = loaded.fluxCount[0] / kRateSample + 1;
    std::int32_t taken = 0;
    std::uint32_t carry = 0;
    for (std::int32_t i = 0; i < loaded.fluxCount[0] && taken < kRateSample; ++i) {
        const std::uint32_t value = fluxValue(loaded.fluxBytes + loaded.fluxAt[0], i);
        carry = value == 0 && carry < UINT32_MAX - kCarry ? carry + kCarry : carry;
        if (value != 0) {
            if (i % stride == 0) {
                sample[taken++] = static_cast<double>(carry + value) * static_cast<double>(tickUnits) /
                                  static_cast<double>(flux::kTimeUnitsPerNs);
            }
            // Cleared after a value that was not sampled too, since the carry belongs to that
            // interval and not to the next.
            carry = 0;
        }
    }
    const double length = revolutionNs(loaded);
    // Kept for cellsOf, which uses it for every track.
    cellsPerRevolution = flux::cellsPerRevolution(sample, taken, length);
    format.kbitPerSecond = flux::shownRate(cellsPerRevolution, length);
    return DecodeOutcome{};
}

}  // namespace scp
