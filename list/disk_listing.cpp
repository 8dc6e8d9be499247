#include "disk_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "disk_a.h"

namespace {

constexpr std::int32_t kIdSize = d88::kSectorIdSize;
constexpr std::int32_t kMaxListedSectors = 256;

// Many tools write a track table of 160 entries: the first track then
// starts at 0x2A0 and the table's last four entries hold that track's
// first sector header, which must not be taken for tracks.
constexpr std::int32_t kShortTableEntries = 160;
constexpr std::int32_t kShortTableEnd =
    d88::DiskHeader::kTrackTableOffset + kShortTableEntries * d88::DiskHeader::kTrackEntrySize;
static_assert(kShortTableEnd == 0x2A0, "a 160-entry table ends at 0x2A0");

enum class TrackKind { absent, insideHeader, pastDisk, present };

// Console output is best effort throughout: a listing that cannot be
// printed has no one to report to.
const char* mediaName(std::int32_t mediaType)
{
    switch (mediaType) {
    case 0x00:
        return "2D";
    case 0x10:
        return "2DD";
    case 0x20:
        return "2HD";
    default:
        return "unknown";
    }
}

const char* plural(std::int32_t count)
{
    return count == 1 ? "" : "s";
}

void printName(const char* name)
{
    (void)std::putchar('"');
    for (const char* at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            (void)std::putchar(byte);
        } else {
            (void)std::printf("\\x%02X", static_cast<unsigned>(byte));
        }
    }
    (void)std::putchar('"');
}

// Where the disk's track table ends: after 160 entries when the first
// track starts right there, else after all 164.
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

TrackKind classify(const D88Image& image, std::int32_t track, std::int32_t tableEnd)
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

// Whether the ID after `last` continues the run that `first` starts: the
// same C, H and N, and the next R.
bool continuesRun(const std::uint8_t* first, const std::uint8_t* last, const std::uint8_t* next)
{
    return next[0] == first[0] && next[1] == first[1] && next[3] == first[3] && next[2] == last[2] + 1;
}

// Sector IDs in storage order (four bytes C, H, R, N each), with runs of
// consecutive R under the same C, H and N folded: "C 0 H 0 R 1-16 N 1".
void printIds(const std::uint8_t* ids, std::int32_t count)
{
    const std::uint8_t* const end = ids + static_cast<std::ptrdiff_t>(count) * kIdSize;
    for (const std::uint8_t* first = ids; first != end;) {
        const std::uint8_t* last = first;
        while (last + kIdSize != end && continuesRun(first, last, last + kIdSize)) {
            last += kIdSize;
        }
        (void)std::printf("%sC %u H %u R %u", first == ids ? "" : ", ", first[0], first[1], first[2]);
        if (last != first) {
            (void)std::printf("-%u", last[2]);
        }
        (void)std::printf(" N %u", first[3]);
        first = last + kIdSize;
    }
}

void printTrack(D88Image& image, std::int32_t track)
{
    std::uint8_t ids[kMaxListedSectors * kIdSize];
    const std::int32_t claimed = image.trackSectorCount(track);
    const std::int32_t capacity = kIdSize * std::clamp(claimed, 1, kMaxListedSectors);
    const std::int32_t listed = image.listSectorIds(track, ids, capacity) / kIdSize;
    (void)std::printf("  track %3d: ", static_cast<int>(track));
    if (listed == 0) {
        (void)std::printf("no sector header can be read\n");
        return;
    }
    if (claimed == 0) {
        (void)std::printf("sector count 0: ");
    } else if (listed == claimed) {
        (void)std::printf("%d sector%s: ", static_cast<int>(listed), plural(listed));
    } else {
        (void)std::printf("%d of %d sectors: ", static_cast<int>(listed), static_cast<int>(claimed));
    }
    printIds(ids, listed);
    (void)std::putchar('\n');
}

void printTrackLines(D88Image& image, std::int32_t tableEnd)
{
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        const TrackKind kind = classify(image, track, tableEnd);
        const auto entry = static_cast<unsigned>(image.trackOffset(track));
        if (kind == TrackKind::present) {
            printTrack(image, track);
        } else if (kind == TrackKind::insideHeader) {
            (void)std::printf("  track %3d: not a track: entry 0x%X points inside the disk header\n",
                              static_cast<int>(track), entry);
        } else if (kind == TrackKind::pastDisk) {
            (void)std::printf("  track %3d: not a track: entry 0x%X points past the end of the disk\n",
                              static_cast<int>(track), entry);
        }
    }
}

void printDisk(D88Image& image, std::int32_t disk)
{
    std::uint8_t sector[kRecognitionSectorSize];
    const std::int32_t tableEnd = trackTableEnd(image);
    std::int32_t tracks = 0;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        tracks += classify(image, track, tableEnd) == TrackKind::present ? 1 : 0;
    }
    (void)std::printf("disk %d: offset %d, size %d, name ", static_cast<int>(disk),
                      static_cast<int>(image.diskOffset()), static_cast<int>(image.diskLength()));
    printName(image.diskName());
    (void)std::printf(", media 0x%02X %s, %d track%s", static_cast<unsigned>(image.mediaType()),
                      mediaName(image.mediaType()), static_cast<int>(tracks), plural(tracks));
    if (tableEnd != d88::kDiskHeaderSize) {
        (void)std::printf(" (track table of %d entries)", static_cast<int>(tableEntries(tableEnd)));
    }
    (void)std::printf(", identification text: %s\n", isTargetDisk(image, sector) ? "yes" : "no");
    printTrackLines(image, tableEnd);
}

}  // namespace

void listImage(D88Image& image, const char* imagePath)
{
    const std::int32_t disks = image.diskCount();
    (void)std::printf("%s: %d disk%s\n", imagePath, static_cast<int>(disks), plural(disks));
    for (std::int32_t disk = 0; disk < disks; ++disk) {
        if (image.selectDisk(disk)) {
            printDisk(image, disk);
        } else {
            (void)std::printf("disk %d: its header cannot be read\n", static_cast<int>(disk));
        }
    }
}
