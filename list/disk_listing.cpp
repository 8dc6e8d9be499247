// SPDX-License-Identifier: MIT
#include "disk_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console_text.h"
#include "d88_check.h"
#include "disk_a.h"
#include "file_end.h"
#include "messages.h"
#include "piece_check.h"
#include "raw2d_image.h"
#include "sector_groups.h"
#include "sector_numbers.h"
#include "track_table.h"

namespace {

constexpr std::int32_t kMaxListedSectors = 256;
constexpr std::size_t kMaxShownPath = 4096 + 4;

// Console output is best effort throughout: a listing that cannot be
// printed has no one to report to.
const char* mediaName(std::int32_t mediaType)
{
    switch (mediaType) {
    case d88::kMedia2D:
        return "2D";
    case d88::kMedia2DD:
        return "2DD";
    case d88::kMedia2HD:
        return "2HD";
    case d88::kMedia1D:
        return "1D";
    case d88::kMedia1DD:
        return "1DD";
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
    putDiskName(stdout, name);
}

// Some old converters store the sector count 16 big-endian, which reads as
// 4096 in every header.
bool countsLookBigEndian(const d88::SectorHeader* headers, std::int32_t listed)
{
    constexpr std::int32_t kSwappedSixteen = 0x1000;
    return listed > 0 && std::all_of(headers, headers + listed, [](const d88::SectorHeader& header) {
               return header.sectorCount == kSwappedSixteen;
           });
}

// The sector headers of a track, as many as its first header counts.
std::int32_t listTrack(D88Image& image, std::int32_t track, d88::SectorHeader* headers, SectorReads* reads)
{
    const std::int32_t claimed = image.trackSectorCount(track);
    return image.listSectors(track, headers, std::clamp(claimed, 1, kMaxListedSectors), reads);
}

// The sector numbers of each track listed, and the run that the disk's
// tracks usually hold.
struct DiskNumbers {
    SectorNumbers tracks[d88::kTrackCount];
    SectorRun usual;
};

// Prints one track's line; returns how many of its sectors were dumped
// with an error status.
std::int32_t printTrack(D88Image& image, std::int32_t track, const DiskNumbers& numbers)
{
    static d88::SectorHeader headers[kMaxListedSectors];
    static SectorReads reads[kMaxListedSectors];
    const std::int32_t claimed = image.trackSectorCount(track);
    const std::int32_t listed = listTrack(image, track, headers, reads);
    if (image.readFailed()) {
        return 0;  // a failing file, not a damaged track
    }
    (void)std::printf("  track %3d: ", static_cast<int>(track));
    if (listed == 0) {
        (void)std::printf("no sector header can be read\n");
        return 0;
    }
    if (claimed == 0) {
        (void)std::printf("sector count 0: ");
    } else if (listed == claimed) {
        (void)std::printf("%d sector%s: ", static_cast<int>(listed), plural(listed));
    } else {
        (void)std::printf("%d of %d sectors: ", static_cast<int>(listed), static_cast<int>(claimed));
    }
    printSectorGroups(headers, reads, listed, image.mediaType());
    if (countsLookBigEndian(headers, listed)) {
        (void)std::printf("; sector count 4096: probably 16 stored big-endian");
    }
    if (lacksSome(numbers.tracks[track], numbers.usual)) {
        char lack[512];
        describeLack(numbers.tracks[track], numbers.usual, lack, sizeof lack);
        (void)std::printf("; %s", lack);
    }
    (void)std::putchar('\n');
    std::int32_t errors = 0;
    for (std::int32_t i = 0; i < listed; ++i) {
        errors += d88::isErrorStatus(headers[i].status) ? 1 : 0;
    }
    return errors;
}

// Whether a track without an entry lies between two tracks that exist: a
// track the dump lost, not one the disk never had.
bool insideTheTracks(const D88Image& image, std::int32_t track, std::int32_t tableEnd)
{
    bool before = false;
    bool after = false;
    for (std::int32_t other = 0; other < tableEntries(tableEnd); ++other) {
        const bool present = classifyTrack(image, other, tableEnd) == TrackKind::present;
        before = before || (present && other < track);
        after = after || (present && other > track);
    }
    return before && after;
}

// Whether a track entry points past the end of the file.
bool outsideTheFile(const D88Image& image, std::int32_t track)
{
    return image.isRegularFile() && static_cast<std::uint64_t>(image.diskOffset()) +
                                            static_cast<std::uint64_t>(image.trackOffset(track)) >=
                                        image.fileSize();
}

// Whether a track is listed with its sectors.
bool isListed(const D88Image& image, std::int32_t track, std::int32_t tableEnd, bool oddFile)
{
    return classifyTrack(image, track, tableEnd) == TrackKind::present &&
           !(oddFile && outsideTheFile(image, track));
}

// The numbers of the sectors of every track listed.
void gatherNumbers(D88Image& image, std::int32_t tableEnd, bool oddFile, DiskNumbers& numbers)
{
    static d88::SectorHeader headers[kMaxListedSectors];
    static SectorReads reads[kMaxListedSectors];
    for (std::int32_t track = 0; track < d88::kTrackCount && !image.readFailed(); ++track) {
        numbers.tracks[track].clear();
        const std::int32_t listed =
            isListed(image, track, tableEnd, oddFile) ? listTrack(image, track, headers, reads) : 0;
        for (std::int32_t i = 0; i < listed; ++i) {
            numbers.tracks[track].add(headers[i].r);
        }
    }
    numbers.usual = usualRun(numbers.tracks, d88::kTrackCount);
}

// Returns how many sectors of the disk were dumped with an error status.
// In a file that does not look like a D88 image, entries that point past
// the end of the file are counted, not listed.
std::int32_t printTrackLines(D88Image& image, std::int32_t tableEnd, bool oddFile)
{
    std::int32_t errors = 0;
    std::int32_t outside = 0;
    DiskNumbers numbers;
    gatherNumbers(image, tableEnd, oddFile, numbers);
    for (std::int32_t track = 0; track < d88::kTrackCount && !image.readFailed(); ++track) {
        const TrackKind kind = classifyTrack(image, track, tableEnd);
        const auto entry = static_cast<unsigned>(image.trackOffset(track));
        if (oddFile && (kind == TrackKind::present || kind == TrackKind::pastDisk) &&
            outsideTheFile(image, track)) {
            ++outside;
        } else if (image.trackIsFm(track)) {
            (void)std::printf("  track %3d is recorded in FM, which is not read\n", static_cast<int>(track));
        } else if (kind == TrackKind::present) {
            errors += printTrack(image, track, numbers);
        } else if (kind == TrackKind::insideHeader) {
            (void)std::printf("  track %3d: not a track: entry 0x%X points inside the disk header\n",
                              static_cast<int>(track), entry);
        } else if (kind == TrackKind::absent && insideTheTracks(image, track, tableEnd)) {
            (void)std::printf("  track %3d: missing\n", static_cast<int>(track));
        } else if (kind == TrackKind::pastDisk) {
            (void)std::printf("  track %3d: not a track: entry 0x%X points past the end of the disk\n",
                              static_cast<int>(track), entry);
        }
    }
    if (outside > 0 && !image.readFailed()) {
        (void)std::printf("  %d more track entr%s point%s outside the file: not listed\n",
                          static_cast<int>(outside), outside == 1 ? "y" : "ies", outside == 1 ? "s" : "");
    }
    return errors;
}

// Returns how many sectors of the disk were dumped with an error status.
std::int32_t printDisk(D88Image& image, std::int32_t disk, bool oddFile)
{
    std::uint8_t sector[kRecognitionSectorSize];
    const bool isA = isDiskA(image, sector);
    if (image.readFailed()) {
        return 0;
    }
    const std::int32_t tableEnd = trackTableEnd(image);
    std::int32_t tracks = 0;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        tracks += classifyTrack(image, track, tableEnd) == TrackKind::present &&
                          !(oddFile && outsideTheFile(image, track))
                      ? 1
                      : 0;
    }
    (void)std::printf("disk %d: offset %d, size %d, name ", static_cast<int>(disk),
                      static_cast<int>(image.diskOffset()), static_cast<int>(image.diskLength()));
    printName(image.diskName());
    (void)std::printf(", media 0x%02X %s%s, %d track%s", static_cast<unsigned>(image.mediaType()),
                      mediaName(image.mediaType()),
                      image.writeProtect() == d88::kWriteProtected ? ", write-protected" : "",
                      static_cast<int>(tracks), plural(tracks));
    if (tableEnd != d88::kDiskHeaderSize) {
        (void)std::printf(" (track table of %d entries)", static_cast<int>(tableEntries(tableEnd)));
    }
    (void)std::printf(", identification text: %s\n", isA ? "yes" : "no");
    const std::int32_t errors = printTrackLines(image, tableEnd, oddFile);
    if (!image.readFailed() && !oddFile) {
        printWhereTheDiskIsCutShort(image, disk);
    }
    if (isA && !image.readFailed()) {
        printPieceCheck(image);
    }
    return errors;
}

// The facts against a D88 image, as d88ls words them.
constexpr struct {
    std::uint32_t fact;
    const char* text;
} kDoubts[] = {
    {d88::kSizeZero | d88::kSizePastEnd, "the disk size field is 0 or past the end of the file"},
    {d88::kFirstTrackEntryOdd, "the first track entry is neither 0x2A0 nor 0x2B0"},
    {d88::kMediaUnknown, "the media byte is none of 00, 10, 20, 30, 40"},
    {d88::kNoTrackInsideTheDisk, "no track entry points inside the disk"},
};

// The path with ".2d" in place of its extension, for the hint to rename.
void printAs2d(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* base = slash == nullptr ? path : slash + 1;
    const char* dot = std::strrchr(base, '.');
    const std::size_t stem =
        (dot == nullptr || dot == base) ? std::strlen(path) : static_cast<std::size_t>(dot - path);
    // A path that opened is no longer than the system allows a path to be.
    char name[kMaxShownPath];
    (void)std::snprintf(name, sizeof name, "%.*s.2d", static_cast<int>(stem), path);
    printOut("%s", name);
}

// One line before the listing when the file does not look like a D88
// image, with each fact that says so.
// Returns whether there were any.
bool printDoubts(D88Image& image, const char* imagePath)
{
    const std::uint32_t facts = image.implausibility();
    if (facts == 0) {
        return false;
    }
    printOut("%s: does not look like a D88 image: ", imagePath);
    const char* separator = "";
    for (const auto& doubt : kDoubts) {
        if ((facts & doubt.fact) != 0) {
            printOut("%s%s", separator, doubt.text);
            separator = "; ";
        }
    }
    if (image.fileSize() == static_cast<std::uint64_t>(raw2d::kImageSize)) {
        printOut("; its size is that of a raw 2D image: name it ");
        printAs2d(imagePath);
        printOut(" to read it so");
    }
    printOut("\n");
    return true;
}

// The files a stream set lacks within its cylinders and sides, the first
// few by name.
void printMissingStreams(const kryoflux::StreamTracks& streams)
{
    constexpr std::int32_t kNamed = 4;
    std::int32_t missing = 0;
    for (std::int32_t cylinder = 0; cylinder < kryoflux::kMaxCylinders; ++cylinder) {
        for (std::int32_t head = 0; head < 2; ++head) {
            if (!streams.missing(cylinder, head)) {
                continue;
            }
            if (missing < kNamed) {
                char name[ImageFault::kNameSize];
                streams.nameOf(cylinder, head, name, sizeof name);
                printOut(", %s", name);
            }
            ++missing;
        }
    }
    if (missing > kNamed) {
        printOut(" and %d more", static_cast<int>(missing - kNamed));
    }
    if (missing > 0) {
        printOut(" missing");
    }
}

// What the summary line says of a file that is not D88: its format and,
// for recorded tracks, how they were recorded. Its tracks are those that
// hold a sector, as the disk's line counts them.
void printFormat(D88Image& image)
{
    if (image.format() == ImageFormat::raw2d) {
        printOut(", raw 2D image");
    }
    // Asked for only here: making the decoder writes 20 pages of its own.
    if (!isRecordedFormat(image.format())) {
        return;
    }
    DecodedDisk& decoded = image.decodedDisk();
    const RecordedFormat& recorded = decoded.format();
    switch (image.format()) {
    case ImageFormat::hfe:
        printOut(", HFE v%d, MFM", static_cast<int>(recorded.hfeRevision));
        break;
    case ImageFormat::hxcmfm:
        printOut(", HxC MFM");
        break;
    case ImageFormat::scp:
        printOut(", SCP v%d.%d, %d revolution%s", static_cast<int>(recorded.scpVersion >> 4),
                 static_cast<int>(recorded.scpVersion & 0xF), static_cast<int>(recorded.revolutionsHeld),
                 plural(recorded.revolutionsHeld));
        if (recorded.revolutionsHeld > recorded.revolutions) {
            printOut(" (the first %d read)", static_cast<int>(recorded.revolutions));
        }
        printOut(", MFM");
        break;
    case ImageFormat::kryoflux: {
        const std::int32_t files = decoded.streamSet().files();
        printOut(", KryoFlux stream files, %d of them, %d revolution%s", static_cast<int>(files),
                 static_cast<int>(recorded.revolutionsHeld), plural(recorded.revolutionsHeld));
        if (recorded.revolutionsHeld > recorded.revolutions) {
            printOut(" (the first %d read)", static_cast<int>(recorded.revolutions));
        }
        printOut(", MFM");
        break;
    }
    default:
        return;
    }
    const std::int32_t tracks = decoded.tracksWithSectors();
    printOut(", %d kbit/s, %d track%s", static_cast<int>(recorded.kbitPerSecond), static_cast<int>(tracks),
             plural(tracks));
    if (decoded.stepping() == Stepping::doubled) {
        printOut(" (recorded on %d cylinders, every other one)", static_cast<int>(recorded.cylinders));
    } else if (decoded.stepping() == Stepping::ghost) {
        printOut(" (recorded on %d cylinders, each logical track twice)",
                 static_cast<int>(recorded.cylinders));
    } else if (recorded.cylinders > decoded.cylindersWithSectors()) {
        printOut(" (recorded on %d cylinder%s)", static_cast<int>(recorded.cylinders),
                 plural(recorded.cylinders));
    }
    if (recorded.singleSide >= 0) {
        printOut(", side %d only, its tracks numbered %s", static_cast<int>(recorded.singleSide),
                 recorded.cylinderNumbering ? "by cylinder" : "2 x cylinder + head");
    }
    if (image.format() == ImageFormat::scp && decoded.scpChecksum() == scp::ScpTracks::Checksum::wrong) {
        printOut(", its checksum wrong");
    }
    if (image.format() == ImageFormat::kryoflux) {
        printMissingStreams(decoded.streamSet());
    }
}

}  // namespace

bool listImage(D88Image& image, const char* imagePath)
{
    if (image.isRegularFile() && image.fileSize() == 0) {
        printOut("%s: empty file\n", imagePath);
        return !image.readFailed();
    }
    const bool oddFile = printDoubts(image, imagePath);
    // Zero bytes after the chain are padding, not disks of size 0.
    const D88Image::ZeroTail padding = image.zeroTail();
    const std::int32_t disks = padding.disk >= 0 ? padding.disk : image.diskCount();
    printOut("%s: %d disk%s", imagePath, static_cast<int>(disks), plural(disks));
    printFormat(image);
    printOut("\n");
    std::int32_t errors = 0;
    for (std::int32_t disk = 0; disk < disks; ++disk) {
        const bool selected = image.selectDisk(disk);
        if (image.readFailed()) {
            return false;
        }
        if (selected) {
            errors += printDisk(image, disk, oddFile);
        } else {
            (void)std::printf("disk %d: its header cannot be read\n", static_cast<int>(disk));
        }
        if (image.readFailed()) {
            return false;
        }
    }
    if (padding.disk >= 0) {
        (void)std::printf("the file goes on with %lld zero bytes after disk %d\n",
                          static_cast<long long>(image.fileSize()) - padding.offset,
                          static_cast<int>(padding.disk - 1));
    } else if (!oddFile) {
        printWhereTheChainIsCutShort(image);
    }
    if (image.offsetPastLastDisk() >= 0) {
        (void)std::printf("the file goes on past disk %d, at offset %d; d88cut reads no further\n",
                          static_cast<int>(d88::kMaxDisks - 1), static_cast<int>(image.offsetPastLastDisk()));
    }
    if (errors == 0) {
        (void)std::printf("no sector dumped with an error status\n");
    } else {
        (void)std::printf("%d sector%s dumped with an error status\n", static_cast<int>(errors),
                          plural(errors));
    }
    return true;
}
