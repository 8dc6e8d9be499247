// SPDX-License-Identifier: MIT
#include "file_end.h"

#include <cstdio>

namespace {

// Console output is best effort throughout: a listing that cannot be
// printed has no one to report to.

// Whether the file's end can be known: a regular D88 file (the other
// formats' views are made whole).
bool endIsKnown(const D88Image& image)
{
    return image.isRegularFile() && image.format() == ImageFormat::d88;
}

// The track in whose stretch of the disk the offset `within` falls: the
// one whose entry is the largest below it; -1 for none.
std::int32_t trackBefore(const D88Image& image, std::int64_t within)
{
    std::int32_t found = -1;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        const std::int32_t entry = image.trackOffset(track);
        if (entry >= d88::DiskHeader::kTrackTableOffset && entry < within &&
            (found < 0 || entry > image.trackOffset(found))) {
            found = track;
        }
    }
    return found;
}

// Where the track after `track` in the disk starts, or the disk's end.
std::int64_t trackEnd(const D88Image& image, std::int32_t track)
{
    std::int64_t end = image.diskLength();
    for (std::int32_t other = 0; other < d88::kTrackCount; ++other) {
        const std::int32_t entry = image.trackOffset(other);
        end = entry > image.trackOffset(track) && entry < end ? entry : end;
    }
    return end;
}

}  // namespace

void printWhereTheDiskIsCutShort(const D88Image& image, std::int32_t disk)
{
    const auto size = static_cast<std::int64_t>(image.fileSize());
    const std::int64_t start = image.diskOffset();
    if (!endIsKnown(image) || start < 0 || start + image.diskLength() <= size) {
        return;
    }
    const std::int64_t within = size - start;
    const std::int32_t track = trackBefore(image, within);
    (void)std::printf("  the file ends at byte %lld, ", static_cast<long long>(size));
    if (track < 0) {
        (void)std::printf("before the first track");
    } else {
        (void)std::printf("%s track %d", within == trackEnd(image, track) ? "after" : "inside",
                          static_cast<int>(track));
    }
    (void)std::printf(" of disk %d: it is cut short\n", static_cast<int>(disk));
}

void printWhereTheChainIsCutShort(const D88Image& image)
{
    const auto size = static_cast<std::int64_t>(image.fileSize());
    if (!endIsKnown(image) || image.diskCount() >= d88::kMaxDisks || image.chainEnd() >= size) {
        return;
    }
    (void)std::printf("the file ends at byte %lld, inside the header of disk %d: it is cut short\n",
                      static_cast<long long>(size), static_cast<int>(image.diskCount()));
}
