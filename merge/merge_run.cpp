// SPDX-License-Identifier: MIT
#include "merge_run.h"

#include <algorithm>

#include "message_texts.h"
#include "messages.h"

namespace {

// Dumps of different disks: more than 1 % of the sectors good in both
// differ, and more than a few, which a worn disk read twice can give.
constexpr std::int32_t kFewDifferences = 16;
constexpr std::int32_t kPercent = 100;

bool bad(Verdict verdict)
{
    return verdict == Verdict::stillBad || verdict == Verdict::conflict;
}

}  // namespace

bool MergeRun::voteOn(std::int32_t disk, std::int32_t track)
{
    if (!dumps.readTrack(disk, track)) {
        return false;
    }
    voteTrack(dumps.tracks(), dumps.count(), vote);
    if (vote.overflow) {
        dumps.reportTooFull(dumps.fullest(), disk, track);
        return false;
    }
    return true;
}

// The D88 records of the track voted on, into `records`: the header of
// each copy written, its sector count that of the track, its reserved
// bytes zero. Returns their bytes, -1 when they do not fit.
std::int32_t MergeRun::encodeTrack()
{
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < vote.count; ++i) {
        const MergedSector& sector = vote.sectors[i];
        const TrackContents& track = *dumps.tracks()[sector.from];
        d88::SectorHeader header = track.headers[sector.index];
        header.sectorCount = vote.count;
        if (header.dataSize > kTrackRoom - d88::kSectorHeaderSize - length) {
            return -1;
        }
        const bool rebuilt = sector.rebuiltFrom != 0;
        header.status = rebuilt ? d88::kStatusNormal : header.status;
        d88::encodeSectorHeader(header, records + length);
        length += d88::kSectorHeaderSize;
        std::copy_n(rebuilt ? vote.rebuilt + sector.rebuiltAt : track.data + track.dataAt[sector.index],
                    header.dataSize, records + length);
        length += header.dataSize;
    }
    return length;
}

// Judges the sectors of a track, sizes its records and counts what the
// dumps hold of it.
bool MergeRun::surveyTrack(std::int32_t disk, std::int32_t track)
{
    if (!voteOn(disk, track)) {
        return false;
    }
    trackBytes[disk][track] = encodeTrack();
    if (trackBytes[disk][track] < 0) {
        dumps.reportTooFull(dumps.fullest(), disk, track);
        return false;
    }
    for (std::int32_t i = 0; i < vote.count; ++i) {
        const MergedSector& sector = vote.sectors[i];
        numbers[disk][track].add(dumps.tracks()[sector.from]->headers[sector.index].r);
        const Verdict verdict = vote.sectors[i].verdict;
        ++counts[disk].of[static_cast<int>(verdict)];
        readAgain[disk][track] = readAgain[disk][track] || bad(verdict);
        reported[disk][track] = reported[disk][track] || needsLine(sector);
    }
    for (std::int32_t d = 0; d < dumps.count() && vote.count == 0; ++d) {
        fm[disk][track] = fm[disk][track] || dumps.image(d).trackIsFm(track);
    }
    fmTracks += fm[disk][track] ? 1 : 0;
    reported[disk][track] = reported[disk][track] || fm[disk][track];
    if (vote.count < vote.claimed) {
        lostSectors += vote.claimed - vote.count;
        readAgain[disk][track] = true;
        reported[disk][track] = true;
    }
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        for (std::int32_t e = d + 1; e < dumps.count(); ++e) {
            pairs[d][e].goodInBoth += vote.pairs[d][e].goodInBoth;
            pairs[d][e].differ += vote.pairs[d][e].differ;
        }
    }
    return true;
}

bool MergeRun::survey()
{
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        if (!dumps.selectDisk(disk)) {
            return false;
        }
        for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
            if (!surveyTrack(disk, track)) {
                return false;
            }
        }
        findLacks(disk);
    }
    return sameDisks() && readSome();
}

// Tracks that lack sectors of the run the disk's other tracks hold: no
// dump found those, as no header counts them where a recording was
// decoded. Read again.
void MergeRun::findLacks(std::int32_t disk)
{
    usual[disk] = usualRun(numbers[disk], d88::kTrackCount);
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        if (lacksSome(numbers[disk][track], usual[disk])) {
            ++lackingTracks;
            readAgain[disk][track] = true;
            reported[disk][track] = true;
        }
    }
}

// An image of no sector at all would stand for the dumps as if it held
// what they do.
bool MergeRun::readSome() const
{
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        for (const std::int32_t count : counts[disk].of) {
            if (count > 0) {
                return true;
            }
        }
    }
    diagnose(message::kNoSectorRead);
    return false;
}

bool MergeRun::sameDisks() const
{
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        for (std::int32_t e = d + 1; e < dumps.count(); ++e) {
            const PairTally& pair = pairs[d][e];
            if (pair.differ > kFewDifferences &&
                static_cast<std::int64_t>(pair.differ) * kPercent > pair.goodInBoth) {
                diagnose(message::kNotSameDisk, dumps.path(d), dumps.path(e), static_cast<int>(pair.differ),
                         static_cast<int>(pair.goodInBoth));
                return false;
            }
        }
    }
    return true;
}

bool MergeRun::writeOut(const std::uint8_t* data, std::int32_t size)
{
    const WriteOutcome outcome = output.write(data, size);
    if (outcome.result != WriteResult::written) {
        diagnose(message::kCannotWrite, outputName, platform::errorText(outcome.code));
        return false;
    }
    return true;
}

// The disk header: name, write-protect flag and media type of the dump
// whose header is kept, the tracks one after the other from the end of
// the header, in the order of the table.
bool MergeRun::writeDisk(std::int32_t disk)
{
    if (!dumps.selectDisk(disk)) {
        return false;
    }
    const D88Image& kept = dumps.image(dumps.headerDump());
    std::uint8_t header[d88::kDiskHeaderSize] = {};
    std::copy_n(kept.nameField(), d88::DiskHeader::kNameSize, header + d88::DiskHeader::kNameOffset);
    header[d88::DiskHeader::kWriteProtectOffset] = static_cast<std::uint8_t>(kept.writeProtect());
    header[d88::DiskHeader::kMediaTypeOffset] = static_cast<std::uint8_t>(kept.mediaType());
    std::uint32_t size = d88::kDiskHeaderSize;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        const std::int32_t bytes = trackBytes[disk][track];
        const std::uint32_t entry = bytes > 0 ? size : 0;
        d88::encodeLe32(header + d88::DiskHeader::kTrackTableOffset +
                            static_cast<std::ptrdiff_t>(track) * d88::DiskHeader::kTrackEntrySize,
                        entry);
        size += static_cast<std::uint32_t>(bytes);  // at most 164 tracks of kTrackRoom bytes: no overflow
    }
    d88::encodeLe32(header + d88::DiskHeader::kDiskSizeOffset, size);
    if (!writeOut(header, d88::kDiskHeaderSize)) {
        return false;
    }
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        if (!voteOn(disk, track)) {
            return false;
        }
        const std::int32_t length = encodeTrack();
        if (length != trackBytes[disk][track]) {
            // What the survey read is not what is read now.
            if (!dumps.anyChanged()) {
                diagnose(message::kChangedWhileMerged, dumps.path(0));
            }
            return false;
        }
        if (!writeOut(records, length)) {
            return false;
        }
    }
    return true;
}

bool MergeRun::write(const char* name)
{
    outputName = name;
    platform::FileIdentity identities[kMaxDumps];
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        identities[d] = dumps.image(d).fileIdentity();
    }
    const WriteOutcome opened = output.open(name, identities, dumps.count());
    switch (opened.result) {
    case WriteResult::written:
        break;
    case WriteResult::isTheImage:
        diagnose(message::kIsADump, name, dumps.path(opened.image));
        return false;
    case WriteResult::notRegularFile:
        diagnose(message::kNotRegularFile, name);
        return false;
    default:
        diagnose(message::kCannotCreate, name, platform::errorText(opened.code));
        return false;
    }
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        if (!writeDisk(disk)) {
            output.discard();
            return false;
        }
    }
    if (dumps.anyChanged()) {
        output.discard();
        return false;
    }
    const WriteOutcome committed = output.commit();
    if (committed.result != WriteResult::written) {
        diagnose(committed.result == WriteResult::cannotWrite ? message::kCannotWrite
                                                              : message::kCannotCreate,
                 name, platform::errorText(committed.code));
        return false;
    }
    return true;
}

// The stepping of the first recorded dump, which a capture tool is asked
// to read again the same way.
Stepping MergeRun::recording()
{
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        const ImageFormat format = dumps.image(d).format();
        if (isRecordedFormat(format)) {
            return dumps.image(d).decodedDisk().stepping();
        }
    }
    return Stepping::single;
}

// A sector the report names: one not good in every dump, or one whose
// written copy was rebuilt from several bad reads.
bool MergeRun::needsLine(const MergedSector& sector) const
{
    return sector.verdict != Verdict::goodEverywhere ||
           dumps.tracks()[sector.from]->reads[sector.index].rebuilt > 0;
}

// The lines of one track, read again; false when it cannot be.
bool MergeRun::reportTrack(std::int32_t disk, std::int32_t track)
{
    if (!voteOn(disk, track)) {
        return false;
    }
    for (std::int32_t i = 0; i < vote.count; ++i) {
        if (needsLine(vote.sectors[i])) {
            printSectorLine(dumps, disk, track, vote.sectors[i]);
        }
    }
    if (vote.count < vote.claimed) {
        printLostSectors(disk, track, vote.count, vote.claimed);
    }
    if (lacksSome(numbers[disk][track], usual[disk])) {
        printLack(disk, track, numbers[disk][track], usual[disk]);
    }
    if (fm[disk][track]) {
        printFmTrack(disk, track);
    }
    return true;
}

bool MergeRun::report()
{
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        if (!dumps.selectDisk(disk)) {
            return false;
        }
        printDiskLine(disk, counts[disk]);
        printHeaderDifferences(dumps, disk);
        for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
            if (reported[disk][track] && !reportTrack(disk, track)) {
                return false;
            }
        }
    }
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        printReadAgain(disk, readAgain[disk], recording());
    }
    return true;
}

bool MergeRun::allGood() const
{
    if (lostSectors != 0 || lackingTracks != 0 || fmTracks != 0) {
        return false;
    }
    for (std::int32_t disk = 0; disk < dumps.disks(); ++disk) {
        if (counts[disk].of[static_cast<int>(Verdict::stillBad)] != 0 ||
            counts[disk].of[static_cast<int>(Verdict::conflict)] != 0) {
            return false;
        }
    }
    return true;
}
