// SPDX-License-Identifier: MIT
#include "track_table.h"

#include <algorithm>

namespace {

// Many tools write a track table of 160 entries: the first track then
// starts at 0x2A0 and the table's last four entries hold that track's
// first sector header, which must not be taken for tracks.
constexpr std::int32_t kShortTableEntries = 160;
constexpr std::int32_t kShortTableEnd =
    d88::DiskHeader::kTrackTableOffset + kShortTableEntries * d88::DiskHeader::kTrackEntrySize;
static_assert(kShortTableEnd == 0x2A0, "a 160-entry table ends at 0x2A0");

}  // namespace

std::int32_t trackTableEnd(const D88Image& image)
{
    std::int32_t first = d88::kDiskHeaderSize;
    for (std::int32_t track = 0; track < kShortTableEntries; ++track) {
        const std::int32_t entry = image.trackOffset(track);
        first = entry == 0 ? first : std::min(first, entry);
    }
    return first == kShortTableEnd ? kShortTableEnd : d88::kDiskHeaderSize;
}

std::int32_t tableEntries(std::int32_t tableEnd)
{
    return (tableEnd - d88::DiskHeader::kTrackTableOffset) / d88::DiskHeader::kTrackEntrySize;
}

TrackKind classifyTrack(const D88Image& image, std::int32_t track, std::int32_t tableEnd)
{
    const std::int32_t entry = image.trackOffset(track);
    if (entry == 0 || track >= tableEntries(tableEnd)) {
        return TrackKind::absent;
    }
    if (entry < tableEnd) {
        return TrackKind::insideHeader;
    }
    return entry > image.diskLength() ? TrackKind::pastDisk : TrackKind::present;
}
