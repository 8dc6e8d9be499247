// SPDX-License-Identifier: MIT
#include "decoded_disk.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Data rates from which a disk is high density: 500 kbit/s, against 250
// (300 in a drive turning at 360 rpm) for double density.
constexpr std::int32_t kHighDensityRate = 400;
// Cylinders past which a double-density disk is 2DD (80 cylinders) rather
// than 2D (40, and the few more that some tools record).
constexpr std::int32_t kMost2DCylinders = 45;
// The cylinders, from 1 on, whose IDs tell how the drive stepped.
constexpr std::int32_t kSteppingSample = 4;

// The readers ahead hold every read of every track that is merged.
static_assert(RevolutionsAhead::kMaxAhead >= TrackMerger::kMaxReads,
              "a stream side's reads are all made ahead");
static_assert(scp::DecodeAhead::kMaxJobs >= DecodedDisk::kMaxTracks * TrackMerger::kMaxReads,
              "an SCP capture's reads are all planned");

void putLe32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8U * static_cast<unsigned>(i)));
    }
}

// What the good IDs of one side say of the cylinder it was recorded on.
struct SideIds {
    bool any = false;     // a good ID
    bool own = false;     // a good ID whose C is the cylinder's
    bool halved = false;  // a good ID whose C is half the cylinder's
};

SideIds idsOf(const std::uint8_t* records, std::int32_t length, std::int32_t cylinder)
{
    using d88::SectorHeader;
    SideIds ids;
    for (std::int32_t at = 0; at + d88::kSectorHeaderSize <= length;) {
        const std::uint8_t* header = records + at;
        if (header[SectorHeader::kStatusOffset] != d88::kStatusIdCrcError) {
            const std::int32_t c = header[SectorHeader::kCylinderOffset];
            ids.any = true;
            ids.own = ids.own || c == cylinder;
            ids.halved = ids.halved || (cylinder % 2 == 0 && c == cylinder / 2);
        }
        at += d88::recordSize(header);
    }
    return ids;
}

}  // namespace

DecodeOutcome DecodedDisk::open(int descriptor, Container container, std::int32_t hfeRevision,
                                std::uint64_t fileSize, Decoding decoding)
{
    format_ = RecordedFormat{};
    container_ = container;
    const DecodeOutcome outcome =
        container == Container::hfe      ? hfe.open(descriptor, hfeRevision, fileSize, kMaxCylinders, format_)
        : container == Container::hxcmfm ? hxcmfm.open(descriptor, fileSize, format_)
                                         : scp.open(descriptor, fileSize, format_);
    return finishOpen(outcome, decoding);
}

DecodeOutcome DecodedDisk::openStreams(const char* fileOfSet, Decoding decoding)
{
    format_ = RecordedFormat{};
    container_ = Container::kryoflux;
    return finishOpen(streams.open(fileOfSet, format_), decoding);
}

// What every open does once the container has read its header.
DecodeOutcome DecodedDisk::finishOpen(DecodeOutcome outcome, Decoding decoding)
{
    stepping_ = Stepping::single;
    sawSector = false;
    problem_ = DecodeOutcome{};
    later.decoded = 0;
    forgetTracks();
    if (outcome.problem == DecodeProblem::none) {
        outcome = chooseStepping();
    }
    if (outcome.problem == DecodeProblem::none) {
        outcome = layOut(decoding);
    }
    if (outcome.problem == DecodeProblem::none && !sawSector && !holdsAnySector()) {
        // An HFE file of an unknown encoding whose cells hold no MFM is
        // of another encoding.
        const DecodeOutcome none = container_ == Container::hfe && hfe.encodingUnknown()
                                       ? DecodeOutcome{DecodeProblem::notIsoMfm, hfe::kEncodingUnknown, 0}
                                       : DecodeOutcome{DecodeProblem::noSector, 0, 0};
        outcome = problem_.problem != DecodeProblem::none ? problem_ : none;
        problem_ = DecodeOutcome{};
    }
    return outcome;
}

// Whether a track of the view holds a sector, decoding tracks until one
// does: a file of which none does is no disk, whatever its header says.
// False with problem() set when a track cannot be decoded.
bool DecodedDisk::holdsAnySector()
{
    for (std::int32_t track = 0; track < presented * 2; ++track) {
        if (!tracks[track].decoded && tracks[track].view != 0) {
            problem_ = decodeTrack(track);
            if (problem_.problem != DecodeProblem::none) {
                return false;
            }
        }
        if (tracks[track].length > 0) {
            return true;
        }
    }
    return false;
}

// Whether the file holds a side of that physical cylinder that is read.
bool DecodedDisk::isRecorded(std::int32_t cylinder, std::int32_t head) const
{
    return cylinder >= 0 && cylinder < std::min(format_.cylinders, kMaxCylinders) && head < 2 &&
           (container_ == Container::scp        ? scp.holds(cylinder, head)
            : container_ == Container::kryoflux ? streams.holds(cylinder, head)
                                                : head < format_.heads);
}

// The reads a file holds of each side: the revolutions of a flux capture;
// a stream file's own count, which the files of a set need not share,
// shows as a revolution of no cells past its last.
std::int32_t DecodedDisk::readsOfSide() const
{
    return container_ == Container::scp        ? format_.revolutions
           : container_ == Container::kryoflux ? kryoflux::kMaxRevolutions
                                               : 1;
}

DecodeOutcome DecodedDisk::sideCells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                                     mfm::Cells& cells, const flux::PllTuning& tuning)
{
    switch (container_) {
    case Container::hfe:
        return hfe.cells(cylinder, head, cells);
    case Container::hxcmfm:
        return hxcmfm.cells(cylinder, head, cells);
    case Container::kryoflux:
        return streams.cells(cylinder, head, revolution, cells, tuning);
    default:
        return scp.cells(cylinder, head, revolution, cells, tuning);
    }
}

// Decodes a recorded side into the records of a track of the view.
DecodeOutcome DecodedDisk::decodeSide(std::int32_t cylinder, std::int32_t head, std::int32_t track)
{
    mfm::Cells cells;
    const DecodeOutcome outcome = sideCells(cylinder, head, 0, cells);
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    return putSide(track, cells, decoder, sideCrcs, used, talliesUsed);
}

// Decodes a side's cells, with the decoder and the room for data CRCs
// given, into the records at `at` and the tallies at `tallyAt` (each
// sector its one read, and the CRC of a data field that failed), and
// places the track there; both then go on past it.
DecodeOutcome DecodedDisk::putSide(std::int32_t track, const mfm::Cells& cells, mfm::TrackDecoder& with,
                                   std::uint8_t (*crcs)[2], std::int32_t& at, std::int32_t& tallyAt)
{
    const mfm::TrackResult result = with.decode(cells, records + at, kTrackCapacity, crcs);
    if (result.overflow) {
        return DecodeOutcome{DecodeProblem::tooMuchData, 0, 0};
    }
    const std::uint8_t* record = records + at;
    std::int32_t sector = 0;
    for (; sector < TrackMerger::kMaxSectors && record < records + at + result.bytes;
         ++sector, record += d88::recordSize(record)) {
        const std::uint8_t status = record[d88::SectorHeader::kStatusOffset];
        SectorReads& tally = tallies[tallyAt + sector];
        tally = readOnce(status);
        tally.crcKept = status == d88::kStatusDataCrcError;
        std::copy(crcs[sector], crcs[sector] + 2, tally.dataCrc);
    }
    placeTrack(track, at, result.bytes, tallyAt, result.fm);
    at += result.bytes;
    tallyAt += sector;
    return DecodeOutcome{};
}

// No track decoded: their records and tallies are written afresh.
void DecodedDisk::forgetTracks()
{
    std::fill(std::begin(tracks), std::end(tracks), Track{});
    used = 0;
    talliesUsed = 0;
}

// Records a track decoded: its records and tallies, just written after
// those of the tracks before it, taken.
void DecodedDisk::keepTrack(std::int32_t track, std::int32_t bytes, std::int32_t sectors, bool fm)
{
    placeTrack(track, used, bytes, talliesUsed, fm);
    used += bytes;
    talliesUsed += sectors;
}

void DecodedDisk::placeTrack(std::int32_t track, std::int32_t at, std::int32_t bytes, std::int32_t tallyAt,
                             bool fm)
{
    tracks[track].at = at;
    tracks[track].length = bytes;
    tracks[track].tallyAt = tallyAt;
    tracks[track].decoded = true;
    tracks[track].tallied = true;
    tracks[track].fm = fm;
}

// Whether an image decoded whole is decoded sooner in two parts: an HFE
// image of one step a cylinder, of enough tracks to pay for starting a
// thread (about 0.2 ms on the benchmark's machine), where there is a
// processor to spare and no read is noted (the notes are this thread's).
bool DecodedDisk::halvesPay() const
{
    constexpr std::int32_t kFewestTracks = 32;
    return D88CUT_HAS_THREADS && container_ == Container::hfe && stepping_ == Stepping::single &&
           !readsNoted && presented * 2 >= kFewestTracks && platform::spareProcessors() > 0;
}

// Decodes the tracks not yet decoded, the later ones on a worker; the
// problem of the first that cannot be, in the order of the tracks. The
// worker starts later and touches its buffers afresh, so it takes 7/16 of
// the tracks, from a cylinder's first side on. This thread's tracks stay
// below kMaxTracks / 2, the worker's records and tallies after theirs.
DecodeOutcome DecodedDisk::decodeInHalves()
{
    const std::int32_t count = presented * 2;
    later.from = count * 9 / 16 / 2 * 2;
    later.to = count;
    later.used = kLaterRecords;
    later.talliesUsed = kLaterTallies;
    later.outcome = DecodeOutcome{};
    laterBuffers.loaded = -1;
    const bool started = halfWorker.start(1, decodeLaterHalf, this) == 1;
    DecodeOutcome outcome;
    for (std::int32_t track = 0;
         track < (started ? later.from : count) && outcome.problem == DecodeProblem::none; ++track) {
        outcome = tracks[track].decoded ? DecodeOutcome{} : decodeTrack(track);
    }
    halfWorker.join();
    if (!started) {
        return outcome;
    }
    used = later.used;  // what is decoded later goes after the worker's
    talliesUsed = later.talliesUsed;
    return outcome.problem != DecodeProblem::none ? outcome : later.outcome;
}

// The worker's step, once: its tracks in order, up to the first that
// cannot be decoded, each as decodeTrack decodes a side of an image of
// one step a cylinder, into the buffers of its own.
bool DecodedDisk::decodeLaterHalf(void* self)
{
    DecodedDisk& disk = *static_cast<DecodedDisk*>(self);
    LaterHalf& half = disk.later;
    for (std::int32_t track = half.from; track < half.to; ++track) {
        const std::int32_t cylinder = track / 2;
        const std::int32_t head = track % 2;
        if (disk.tracks[track].decoded) {
            continue;
        }
        if (!disk.isRecorded(cylinder, head)) {
            disk.tracks[track].length = 0;
            disk.tracks[track].decoded = true;
            continue;
        }
        mfm::Cells cells;
        half.outcome = disk.hfe.cellsWith(disk.laterBuffers, cylinder, head, cells);
        if (half.outcome.problem == DecodeProblem::none) {
            half.outcome =
                disk.putSide(track, cells, disk.laterDecoder, disk.laterCrcs, half.used, half.talliesUsed);
        }
        if (half.outcome.problem != DecodeProblem::none) {
            return false;
        }
        ++half.decoded;
    }
    return false;
}

DecodeOutcome DecodedDisk::decodeTrack(std::int32_t track)
{
    if (stepping_ == Stepping::ghost || isFlux()) {
        return decodeMergedTrack(track);
    }
    const std::int32_t step = stepping_ == Stepping::doubled ? 2 : 1;
    const std::int32_t cylinder = track / 2 * step;
    const std::int32_t head = track % 2;
    if (!isRecorded(cylinder, head)) {
        tracks[track].length = 0;
        tracks[track].decoded = true;
        return DecodeOutcome{};
    }
    return decodeSide(cylinder, head, track);
}

// A 40-track disk recorded in an 80-track drive carries IDs of half their
// cylinder's number, never of their own, on cylinders 2 and 4; when it
// stepped twice, cylinders 1 and 3 hold nothing readable, else they hold
// reads of the tracks beside them. The even sides are decoded first, as
// far as the first that holds an ID of its own cylinder (a disk stepped
// once: nothing more to tell), the odd ones only to tell the two ways of
// a 40-track disk apart. Those sides are decoded where a disk stepped once
// keeps them, and kept when it did.
DecodeOutcome DecodedDisk::chooseStepping()
{
    SteppingSigns signs;
    DecodeOutcome outcome = sampleSides(false, signs);
    if (outcome.problem == DecodeProblem::none && !signs.evenHoldsOwn && signs.evenHoldsHalved) {
        outcome = sampleSides(true, signs);
    }
    if (outcome.problem != DecodeProblem::none) {
        return outcome;
    }
    if (!signs.evenHoldsOwn && signs.evenHoldsHalved) {
        stepping_ = signs.oddHoldsIds ? Stepping::ghost : Stepping::doubled;
    }
    // Sides decoded here from their one read are kept where the disk was
    // stepped once and each side is one read that goes round: the reads
    // of a flux capture, even one, are merged, for the sector that the
    // last of them ends inside.
    if (stepping_ != Stepping::single || isFlux()) {
        forgetTracks();
    }
    return DecodeOutcome{};
}

// Decodes the sides of the odd or the even cylinders up to
// kSteppingSample, the even ones until one holds an ID of its own
// cylinder, and notes what their IDs show.
DecodeOutcome DecodedDisk::sampleSides(bool odd, SteppingSigns& signs)
{
    const std::int32_t last = std::min({format_.cylinders - 1, kMaxCylinders - 1, kSteppingSample});
    for (std::int32_t cylinder = odd ? 1 : 2; cylinder <= last && !signs.evenHoldsOwn; cylinder += 2) {
        for (std::int32_t head = 0; head < format_.heads && !signs.evenHoldsOwn; ++head) {
            const std::int32_t track = cylinder * 2 + head;
            const DecodeOutcome outcome = decodeSide(cylinder, head, track);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
            const SideIds ids = idsOf(records + tracks[track].at, tracks[track].length, cylinder);
            sawSector = sawSector || tracks[track].length > 0;
            signs.oddHoldsIds = signs.oddHoldsIds || (odd && ids.any);
            signs.evenHoldsOwn = signs.evenHoldsOwn || (!odd && ids.own);
            signs.evenHoldsHalved = signs.evenHoldsHalved || ids.halved;
        }
    }
    return DecodeOutcome{};
}

// The logical cylinder that a ghost capture's side holds, from its
// records in `side`: the C of most of its good IDs, as an odd cylinder
// holds the track before it or the one after; half its number when none
// is good.
std::int32_t DecodedDisk::homeOf(std::int32_t length, std::int32_t cylinder) const
{
    using d88::SectorHeader;
    std::int32_t lower = 0;  // good IDs of C cylinder / 2
    std::int32_t upper = 0;  // of C cylinder / 2 + 1
    for (std::int32_t at = 0; at + d88::kSectorHeaderSize <= length; at += d88::recordSize(side + at)) {
        const std::uint8_t* record = side + at;
        if (record[SectorHeader::kStatusOffset] != d88::kStatusIdCrcError) {
            lower += record[SectorHeader::kCylinderOffset] == cylinder / 2 ? 1 : 0;
            upper += record[SectorHeader::kCylinderOffset] == cylinder / 2 + 1 ? 1 : 0;
        }
    }
    return upper > lower ? cylinder / 2 + 1 : cylinder / 2;
}

// The records of one read of a physical side that belong to a logical
// cylinder: a good ID that names it, or a bad one on a cylinder whose
// home it is; every record for a logical cylinder of -1. Returns their
// bytes, copied to reads[read], and keeps the ID of a sector the read
// ended inside.
std::int32_t DecodedDisk::readOf(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                                 std::int32_t logical, std::int32_t read)
{
    std::uint8_t* dest = reads[read];
    using d88::SectorHeader;
    mfm::Cells cells;
    problem_ = sideCells(cylinder, head, revolution, cells);
    if (problem_.problem != DecodeProblem::none) {
        return -1;
    }
    // Mends are for a misread transition: of flux that this PLL read, not
    // of cells another program wrote.
    mfm::FieldMend* mends = isFlux() ? sideMends : nullptr;
    const mfm::TrackResult result = decoder.decode(cells, side, kTrackCapacity, sideCrcs, mends);
    if (result.overflow) {
        problem_ = DecodeOutcome{DecodeProblem::tooMuchData, 0, 0};
        return -1;
    }
    readWasFm = result.fm;
    // A sector of another logical cylinder that the read ended inside is
    // that cylinder's to miss.
    cutShort[read] = result.cutShort && (logical < 0 || result.cutId[0] == logical);
    std::copy(std::begin(result.cutId), std::end(result.cutId), unreadIds[read]);
    const bool steady = readSteadier(cylinder, head, revolution, result.bytes);
    if (problem_.problem != DecodeProblem::none) {
        return -1;
    }
    const std::int32_t home = homeOf(result.bytes, cylinder);
    std::int32_t kept = 0;
    std::int32_t keptSectors = 0;
    crcsKept[read] = true;
    const std::uint8_t* seen[TrackMerger::kMaxSectors];
    for (std::int32_t at = 0, sector = 0; at < result.bytes; ++sector) {
        const std::uint8_t* record = side + at;
        const std::int32_t size = d88::recordSize(record);
        at += size;
        const bool idGood = record[SectorHeader::kStatusOffset] != d88::kStatusIdCrcError;
        if (!(logical < 0 || (idGood ? record[SectorHeader::kCylinderOffset] == logical : home == logical))) {
            continue;
        }
        // Past the most the decoder keeps, the read keeps no CRCs, nor
        // takes a sector from the steadier reading.
        crcsKept[read] = crcsKept[read] && sector < mfm::TrackDecoder::kMaxSectors &&
                         keptSectors < TrackMerger::kMaxSectors;
        if (!crcsKept[read]) {
            std::memcpy(dest + kept, record, static_cast<std::size_t>(size));
            kept += size;
            continue;
        }
        seen[keptSectors] = record;
        const auto place = static_cast<std::int32_t>(
            std::count_if(seen, seen + keptSectors, [record](const std::uint8_t* other) {
                return std::equal(other, other + d88::kSectorIdSize, record);
            }));
        const std::int32_t better = steady && d88::isErrorStatus(record[SectorHeader::kStatusOffset])
                                        ? steadyMatch(record, place)
                                        : -1;
        const std::uint8_t* taken = better >= 0 ? steadySide + steadyAt[better] : record;
        const std::uint8_t* crc = better >= 0 ? steadyCrcs[better] : sideCrcs[sector];
        const std::int32_t takenSize = d88::recordSize(taken);
        std::memcpy(dest + kept, taken, static_cast<std::size_t>(takenSize));
        kept += takenSize;
        std::copy(crc, crc + 2, readCrcs[read][keptSectors]);
        readMends[read][keptSectors] = better < 0 && mends != nullptr ? mends[sector] : mfm::FieldMend{};
        ++keptSectors;
    }
    return kept;
}

// A revolution of a flux capture in which a sector failed, read again
// with a steadier PLL into steadySide; false when there is none to read
// or it could not be decoded (problem_ set when it could not be read).
bool DecodedDisk::readSteadier(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                               std::int32_t bytes)
{
    bool failed = false;
    for (std::int32_t at = 0; isFlux() && at + d88::kSectorHeaderSize <= bytes && !failed;
         at += d88::recordSize(side + at)) {
        failed = d88::isErrorStatus(side[at + d88::SectorHeader::kStatusOffset]);
    }
    if (!failed) {
        return false;
    }
    mfm::Cells cells;
    problem_ = sideCells(cylinder, head, revolution, cells, flux::kSteadyTuning);
    if (problem_.problem != DecodeProblem::none) {
        return false;
    }
    const mfm::TrackResult result = decoder.decode(cells, steadySide, kTrackCapacity, steadyCrcs);
    if (result.overflow) {
        return false;
    }
    steadyCount = 0;
    for (std::int32_t at = 0; at < result.bytes && steadyCount < mfm::TrackDecoder::kMaxSectors;
         at += d88::recordSize(steadySide + at)) {
        steadyAt[steadyCount++] = at;
    }
    return true;
}

// The sector of the steadier reading with the ID of `record` and its place
// among the sectors of that ID, when it is good there; else -1.
std::int32_t DecodedDisk::steadyMatch(const std::uint8_t* record, std::int32_t place) const
{
    for (std::int32_t i = 0, seenOfId = 0; i < steadyCount; ++i) {
        const std::uint8_t* other = steadySide + steadyAt[i];
        if (!std::equal(other, other + d88::kSectorIdSize, record)) {
            continue;
        }
        if (seenOfId++ == place) {
            return d88::isErrorStatus(other[d88::SectorHeader::kStatusOffset]) ? -1 : i;
        }
    }
    return -1;
}

// Adds the reads that the first revolutions of a recorded side hold of a
// logical cylinder (-1: all of it) to `found`, up to the most taken of a
// side and in all;
// whether any of them was a side formatted in FM, to `fm`. False when a
// read cannot be decoded (problem() says why).
bool DecodedDisk::readsOfSideInto(std::int32_t cylinder, std::int32_t head, std::int32_t logical,
                                  TrackRead* found, std::int32_t& readCount, bool& fm)
{
    // A revolution that holds nothing counts as a read of its side: a
    // track of no sector is not decoded in every revolution of a capture.
    for (std::int32_t revolution = 0; revolution < readsOfSide() && revolution < TrackMerger::kMaxReads &&
                                      readCount < TrackMerger::kMaxReads;
         ++revolution) {
        const std::int32_t length = readOf(cylinder, head, revolution, logical, readCount);
        if (length < 0) {
            return false;
        }
        fm = fm || readWasFm;
        if (length > 0 || cutShort[readCount]) {
            found[readCount] =
                TrackRead{reads[readCount], length, cutShort[readCount] ? unreadIds[readCount] : nullptr,
                          crcsKept[readCount] ? readCrcs[readCount] : nullptr,
                          crcsKept[readCount] ? readMends[readCount] : nullptr};
            stillWanted &= ~goodSectorsOf(reads[readCount], length, logicalTrack);
            ++readCount;
        }
        if (wantedAtStart != 0 && stillWanted == 0) {
            break;  // every sector wanted of the track is good in a read
        }
    }
    return true;
}

// The R (1-32) of the sectors of a read of a track whose ID names it and
// that are good, data and all, as a mask: bit R - 1.
std::uint32_t DecodedDisk::goodSectorsOf(const std::uint8_t* read, std::int32_t length, std::int32_t track)
{
    using d88::SectorHeader;
    std::uint32_t good = 0;
    for (std::int32_t at = 0; at + d88::kSectorHeaderSize <= length; at += d88::recordSize(read + at)) {
        const std::uint8_t* record = read + at;
        const std::int32_t r = record[SectorHeader::kRecordOffset];
        if (!d88::isErrorStatus(record[SectorHeader::kStatusOffset]) &&
            record[SectorHeader::kCylinderOffset] == track / 2 &&
            record[SectorHeader::kHeadOffset] == track % 2 && r >= 1 && r <= kMaxWantedSector) {
            good |= std::uint32_t{1} << static_cast<std::uint32_t>(r - 1);
        }
    }
    return good;
}

// A track read more than once, as one: a logical track of a ghost
// capture, from the reads of cylinders 2k and 2k + 1 and what cylinder
// 2k - 1 holds of it, in that order; each revolution of a flux capture,
// in the order captured. At most TrackMerger::kMaxReads reads are taken.
DecodeOutcome DecodedDisk::decodeMergedTrack(std::int32_t track)
{
    const std::int32_t logical = track / 2;
    const std::int32_t head = track % 2;
    const bool ghost = stepping_ == Stepping::ghost;
    const std::int32_t step = stepping_ == Stepping::doubled ? 2 : 1;
    const std::int32_t physical[kGhostCylinders] = {ghost ? 2 * logical : logical * step, 2 * logical + 1,
                                                    2 * logical - 1};
    TrackRead found[TrackMerger::kMaxReads];
    std::int32_t readCount = 0;
    bool fm = false;
    logicalTrack = track;
    // A flux capture's reads are its revolutions, which cost a PLL each.
    wantedAtStart = isFlux() && wanted != nullptr ? wanted[track] : 0;
    stillWanted = wantedAtStart;
    for (std::int32_t i = 0; i < (ghost ? kGhostCylinders : 1) && (wantedAtStart == 0 || stillWanted != 0);
         ++i) {
        if (isRecorded(physical[i], head) &&
            !readsOfSideInto(physical[i], head, ghost ? logical : -1, found, readCount, fm)) {
            return problem_;
        }
    }
    const MergeResult merged =
        merger.merge(found, readCount, records + used, kTrackCapacity, tallies + talliesUsed);
    if (merged.overflow) {
        return DecodeOutcome{DecodeProblem::tooMuchData, 0, 0};
    }
    keepTrack(track, merged.bytes, merged.sectors, fm && merged.bytes == 0);
    return DecodeOutcome{};
}

// Places the tracks in the view. The media comes from the data rate and
// the cylinders presented.
DecodeOutcome DecodedDisk::layOut(Decoding decoding)
{
    decoding_ = decoding;
    const std::int32_t step = stepping_ == Stepping::single ? 1 : 2;
    const std::int32_t cylinders = std::min(format_.cylinders, kMaxCylinders);
    presented = std::min((cylinders + step - 1) / step, d88::kTrackCount / 2);
    planAhead(decoding);
    if (decoding == Decoding::whole && halvesPay()) {
        const DecodeOutcome outcome = decodeInHalves();
        if (outcome.problem != DecodeProblem::none) {
            return outcome;
        }
    }
    std::int32_t at = d88::kDiskHeaderSize;
    for (std::int32_t track = 0; track < presented * 2; ++track) {
        if (track % 2 >= format_.heads) {
            continue;
        }
        if (decoding == Decoding::onDemand) {
            tracks[track].view = d88::kDiskHeaderSize + track * kTrackCapacity;
            continue;
        }
        if (!tracks[track].decoded) {
            const DecodeOutcome outcome = decodeTrack(track);
            if (outcome.problem != DecodeProblem::none) {
                return outcome;
            }
        }
        tracks[track].view = tracks[track].length > 0 ? at : 0;
        at += tracks[track].length;
    }
    if (decoding == Decoding::whole) {
        scp.stopAhead();  // every revolution planned has been read
        streams.decodeAhead(1);
    }
    size_ = decoding == Decoding::onDemand ? d88::kDiskHeaderSize + presented * 2 * kTrackCapacity : at;
    putHeader();
    return DecodeOutcome{};
}

// Tells a flux capture read once a cylinder which revolutions are read
// next, so that they are decoded ahead where there are threads: decoded
// whole, every revolution of every track, in the order read (of a stream
// set, each next side's file is parsed ahead too); on demand, the first
// revolution of each SCP track with a sector wanted (the rest are read only
// when it fails).
void DecodedDisk::planAhead(Decoding decoding)
{
    const bool whole = decoding == Decoding::whole;
    std::int32_t sides[kMaxTracks];  // a side is 2 x cylinder + head, as a track
    std::int32_t count = 0;
    for (std::int32_t track = 0; stepping_ == Stepping::single && track < presented * 2; ++track) {
        const bool read = whole ? !tracks[track].decoded : wanted != nullptr && wanted[track] != 0;
        if (track % 2 < format_.heads && read) {
            sides[count++] = track;
        }
    }
    if (container_ == Container::kryoflux) {
        // A side's revolutions are decoded ahead whatever the stepping.
        streams.decodeAhead(whole ? TrackMerger::kMaxReads : 1, whole ? sides : nullptr, whole ? count : 0);
    } else if (container_ == Container::scp && count > 0) {
        scp.decodeAhead(sides, count, whole ? TrackMerger::kMaxReads : 1);
    }
}

void DecodedDisk::putHeader()
{
    using d88::DiskHeader;
    std::fill(std::begin(header), std::end(header), std::uint8_t{0});
    header[DiskHeader::kWriteProtectOffset] =
        container_ == Container::hfe && hfe.writeProtected() ? d88::kWriteProtected : 0;
    header[DiskHeader::kMediaTypeOffset] = format_.kbitPerSecond >= kHighDensityRate ? d88::kMedia2HD
                                           : presented > kMost2DCylinders            ? d88::kMedia2DD
                                                                                     : d88::kMedia2D;
    putLe32(header + DiskHeader::kDiskSizeOffset, static_cast<std::uint32_t>(size_));
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        putLe32(header + DiskHeader::kTrackTableOffset +
                    static_cast<std::ptrdiff_t>(track) * DiskHeader::kTrackEntrySize,
                static_cast<std::uint32_t>(tracks[track].view));
    }
}

// The track whose place in the view holds offset, or -1.
std::int32_t DecodedDisk::trackAt(std::int32_t offset) const
{
    const auto holds = [this, offset](std::int32_t track) {
        const Track& candidate = tracks[track];
        const std::int32_t extent = decoding_ == Decoding::onDemand ? kTrackCapacity : candidate.length;
        return candidate.view != 0 && offset >= candidate.view && offset - candidate.view < extent;
    };
    // Reads and listings go through a track's sectors in turn: the track
    // found last is asked first.
    if (lastFound >= 0 && lastFound < presented * 2 && holds(lastFound)) {
        return lastFound;
    }
    for (std::int32_t track = 0; track < presented * 2; ++track) {
        if (holds(track)) {
            lastFound = track;
            return track;
        }
    }
    return -1;
}

// Reads from the track whose place holds offset, decoding it first: the
// bytes read (0 past its records or outside every track), or -1 when it
// cannot be decoded.
std::int32_t DecodedDisk::readTrack(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    const std::int32_t track = trackAt(offset);
    if (track < 0) {
        return 0;
    }
    if (!tracks[track].decoded) {
        const DecodeOutcome outcome = decodeTrack(track);
        if (outcome.problem != DecodeProblem::none) {
            problem_ = outcome;
            return -1;
        }
    }
    const std::int32_t within = offset - tracks[track].view;
    const std::int32_t length = std::min(tracks[track].length - within, size);
    if (length <= 0) {
        return 0;
    }
    std::memcpy(dest, records + tracks[track].at + within, static_cast<std::size_t>(length));
    return length;
}

// A track that cannot be decoded fails the read that needs it, not one
// that only reads ahead into it.
std::int32_t DecodedDisk::read(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    std::int32_t done = 0;
    while (offset >= 0 && done < size && offset < size_) {
        std::int32_t length = std::min(d88::kDiskHeaderSize - offset, size - done);
        if (offset < d88::kDiskHeaderSize) {
            std::memcpy(dest + done, header + offset, static_cast<std::size_t>(length));
        } else {
            length = readTrack(offset, dest + done, size - done);
        }
        if (length < 0) {
            problem_ = done == 0 ? problem_ : DecodeOutcome{};
            return done == 0 ? -1 : done;
        }
        if (length == 0) {
            break;
        }
        done += length;
        offset += length;
    }
    return done;
}

bool DecodedDisk::decodeEveryTrack()
{
    for (std::int32_t track = 0; track < presented * 2; ++track) {
        if (!tracks[track].decoded) {
            problem_ = decodeTrack(track);
            if (problem_.problem != DecodeProblem::none) {
                return false;
            }
        }
    }
    return true;
}

std::int32_t DecodedDisk::tracksWithSectors()
{
    if (!decodeEveryTrack()) {
        return -1;
    }
    return static_cast<std::int32_t>(std::count_if(tracks,
                                                   tracks + static_cast<std::ptrdiff_t>(presented) * 2,
                                                   [](const Track& track) { return track.length > 0; }));
}

std::int32_t DecodedDisk::cylindersWithSectors()
{
    if (!decodeEveryTrack()) {
        return -1;
    }
    std::int32_t last = presented * 2 - 1;
    while (last >= 0 && tracks[last].length == 0) {
        --last;
    }
    return last < 0 ? 0 : last / 2 + 1;
}

SectorReads DecodedDisk::readsOf(std::int32_t offset, std::uint8_t status) const
{
    const SectorReads once = readOnce(status);
    const std::int32_t track = offset >= d88::kDiskHeaderSize ? trackAt(offset) : -1;
    if (track < 0 || !tracks[track].tallied) {
        return once;
    }
    const std::uint8_t* base = records + tracks[track].at;
    std::int32_t at = 0;
    for (std::int32_t sector = 0; sector < TrackMerger::kMaxSectors && at < tracks[track].length; ++sector) {
        if (tracks[track].view + at == offset) {
            return tallies[tracks[track].tallyAt + sector];
        }
        at += d88::recordSize(base + at);
    }
    return once;
}
