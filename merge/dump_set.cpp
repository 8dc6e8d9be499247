// SPDX-License-Identifier: MIT
#include "dump_set.h"

#include "d88_check.h"
#include "message_texts.h"
#include "messages.h"
#include "track_table.h"

namespace {

// The disks a dump holds, the zero bytes that pad some D88 files to a
// round size not counted.
std::int32_t disksHeld(D88Image& image)
{
    const D88Image::ZeroTail tail = image.zeroTail();
    return tail.disk >= 0 ? tail.disk : image.diskCount();
}

// Whether the facts against a D88 image say that the file is none (a
// picture, a text), which would become an image of one empty disk: more
// than one, or a disk of no track. One odd first track entry or media
// byte alone is a layout that tools write (tracks stored in another
// order, a media code of their own).
bool isNoDump(std::uint32_t facts)
{
    const bool several = (facts & (facts - 1U)) != 0;
    return several || (facts & (d88::kSizeZero | d88::kNoTrackInsideTheDisk)) != 0;
}

}  // namespace

bool DumpSet::open(const char* const* paths, std::int32_t count)
{
    paths_ = paths;
    count_ = count;
    for (std::int32_t d = 0; d < count_; ++d) {
        readers_[d].checkReads();  // what the output rests on, read again before it is written
        if (!readers_[d].open(paths_[d])) {
            reportImageFault(readers_[d].fault(), paths_[d], true);
            return false;
        }
        const bool implausible = isNoDump(readers_[d].implausibility());
        const std::int32_t disks = disksHeld(readers_[d]);
        if (readers_[d].readFailed()) {
            return reportFault(d);
        }
        if (implausible) {
            diagnose(message::kNotLikeD88, paths_[d]);
            return false;
        }
        if (d > 0 && disks != disks_) {
            if (disks == 1) {
                diagnose(message::kDiskCountOne, paths_[d], paths_[0], static_cast<int>(disks_));
            } else {
                diagnose(message::kDiskCounts, paths_[d], static_cast<int>(disks), paths_[0],
                         static_cast<int>(disks_));
            }
            return false;
        }
        disks_ = disks;
    }
    return true;
}

bool DumpSet::selectDisk(std::int32_t disk)
{
    for (std::int32_t d = 0; d < count_; ++d) {
        if (!readers_[d].selectDisk(disk)) {
            return reportFault(d);
        }
        tableEnds[d] = trackTableEnd(readers_[d]);
    }
    return true;
}

bool DumpSet::readTrack(std::int32_t disk, std::int32_t track)
{
    for (std::int32_t d = 0; d < count_; ++d) {
        tracks_[d] = nullptr;
        D88Image& image = readers_[d];
        if (classifyTrack(image, track, tableEnds[d]) != TrackKind::present) {
            continue;
        }
        (void)image.readTrack(track, contents[d]);
        if (image.fault().kind != ImageFault::Kind::none) {
            return reportFault(d);
        }
        if (contents[d].overflow) {
            reportTooFull(d, disk, track);
            return false;
        }
        tracks_[d] = &contents[d];
    }
    return true;
}

std::int32_t DumpSet::fullest() const
{
    std::int32_t most = 0;
    for (std::int32_t d = 1; d < count_; ++d) {
        const std::int32_t sectors = tracks_[d] == nullptr ? 0 : tracks_[d]->count;
        most = sectors > (tracks_[most] == nullptr ? 0 : tracks_[most]->count) ? d : most;
    }
    return most;
}

void DumpSet::reportTooFull(std::int32_t dump, std::int32_t disk, std::int32_t track) const
{
    diagnose(message::kTrackTooFull, paths_[dump], static_cast<int>(disk), static_cast<int>(track),
             static_cast<int>(TrackContents::kMaxSectors), static_cast<int>(TrackContents::kMaxBytes));
}

std::int32_t DumpSet::headerDump() const
{
    for (std::int32_t d = 0; d < count_; ++d) {
        if (readers_[d].format() == ImageFormat::d88) {
            return d;
        }
    }
    return 0;
}

bool DumpSet::anyChanged()
{
    for (std::int32_t d = 0; d < count_; ++d) {
        // The bytes read, read again: a write that keeps the size and the
        // times (a loop device's backing file, a shared mapping) shows.
        const bool failedBefore = readers_[d].readFailed();
        if (readers_[d].changedSinceOpen() || (!failedBefore && !readers_[d].readsStillHold())) {
            diagnose(message::kChangedWhileMerged, paths_[d]);
            return true;
        }
    }
    return false;
}

// A read that failed with an error of the system, or a track of a
// recording that cannot be decoded. A disk header that was whole when the
// disks were indexed and is not now was cut short meanwhile.
bool DumpSet::reportFault(std::int32_t dump)
{
    const ImageFault& fault = readers_[dump].fault();
    if (fault.kind == ImageFault::Kind::none) {
        diagnose(message::kChangedWhileMerged, paths_[dump]);
    } else {
        reportImageFault(fault, paths_[dump], true);
    }
    return false;
}
