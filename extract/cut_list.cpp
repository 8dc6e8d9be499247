#include "cut_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_file.h"

// Track index = 2 x cylinder + head; every run is of 256-byte sectors.
const CutEntry maTable[] = {
    {74, 1, 2048}, {74, 9, 0}, {75, 1, 2816}, {76, 1, 2304}, {76, 10, 1792}, {0, 0, 0},
};

const CutEntry mbTable[] = {
    {46, 1, 2304}, {46, 10, 1792}, {47, 1, 2048}, {47, 9, 2048}, {77, 1, 2560}, {0, 0, 0},
};

namespace {

constexpr std::int32_t kSizeCode = 1;  // 256-byte sectors

// MA001 is not one run: the second row of the MA table stands for eight
// sectors of track 74 followed by the last sector of track 76.
constexpr std::int32_t kCompositePosition = 1;
constexpr CutEntry kCompositeFirst = {74, 9, 2048};
constexpr CutEntry kCompositeSecond = {76, 16, 256};

// Output names are five characters; the room covers any position number.
constexpr std::size_t kNameCapacity = 16;

// Console messages are best effort, here and for the progress lines: a
// console that cannot be written to changes nothing in the output files.
// stdout is flushed first to keep the order of the two streams where both
// go to one place.
void reportFile(const char* name, const char* what, const char* reason)
{
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "d88cut: %s: %s: %s\n", name, what, reason);
}

// Reads a run of the recognised disk into workBuffer + offset and zeroes
// what it did not deliver, so that no byte of an earlier read can reach a
// file. Returns the bytes delivered.
std::int32_t readRun(const CutSource& source, std::int32_t track, std::int32_t c, std::int32_t h,
                     std::int32_t r, std::int32_t n, std::int32_t offset, std::int32_t size)
{
    std::uint8_t* dest = source.workBuffer + offset;
    const std::int32_t got = source.image.readSectors(track, c, h, r, n, dest, size);
    std::fill(dest + got, dest + size, std::uint8_t{0});
    return got;
}

std::int32_t readEntry(const CutSource& source, const CutEntry& entry, std::int32_t offset)
{
    return readRun(source, entry.track, entry.track >> 1, entry.track & 1, entry.firstSector, kSizeCode,
                   offset, entry.size);
}

bool writeFile(const CutSource& source, const char* name, const std::uint8_t* data, std::int32_t size)
{
    switch (writeOutputFile(name, data, size, source.image.fileIdentity())) {
    case WriteResult::written:
        return true;
    case WriteResult::isTheImage:
        reportFile(name, "not written", "it is the image file being read");
        return false;
    case WriteResult::cannotCreate:
        reportFile(name, "cannot create", std::strerror(errno));
        return false;
    case WriteResult::cannotWrite:
        reportFile(name, "cannot write", std::strerror(errno));
        return false;
    }
    return false;
}

bool cutComposite(const CutSource& source)
{
    const std::int32_t got =
        readEntry(source, kCompositeFirst, 0) + readEntry(source, kCompositeSecond, kCompositeFirst.size);
    return writeBufferToFile(source, "MA001", source.workBuffer, kCompositeFirst.size + kCompositeSecond.size,
                             got);
}

bool cutTable(const CutSource& source, const CutEntry* table, const char* prefix, bool hasComposite)
{
    bool complete = true;
    for (std::int32_t position = 0; table[position].firstSector != 0; ++position) {
        const CutEntry& entry = table[position];
        if (hasComposite && position == kCompositePosition) {
            complete = cutComposite(source) && complete;
            continue;
        }
        char name[kNameCapacity];
        (void)std::snprintf(name, sizeof name, "%s0%02d", prefix, static_cast<int>(position));
        complete = cutToFile(source, name, entry.track, entry.track >> 1, entry.track & 1, entry.firstSector,
                             kSizeCode, 0, entry.size) &&
                   complete;
    }
    return complete;
}

}  // namespace

bool cutToFile(const CutSource& source, const char* name, std::int32_t track, std::int32_t c, std::int32_t h,
               std::int32_t r, std::int32_t n, std::int32_t skip, std::int32_t size)
{
    const std::int32_t got = readRun(source, track, c, h, r, n, 0, skip + size);
    const std::int32_t readBytes = std::clamp(got - skip, 0, size);
    return writeBufferToFile(source, name, source.workBuffer + skip, size, readBytes);
}

bool writeBufferToFile(const CutSource& source, const char* name, const std::uint8_t* data, std::int32_t size,
                       std::int32_t readBytes)
{
    (void)std::printf("cutting ... %s\n", name);
    const bool complete = readBytes == size;
    if (!complete) {
        (void)std::fflush(stdout);
        (void)std::fprintf(stderr,
                           "d88cut: %s: only %d of %d bytes could be read from disk %d of %s; the rest is "
                           "written as zeros\n",
                           name, static_cast<int>(readBytes), static_cast<int>(size),
                           static_cast<int>(source.disk), source.imagePath);
    }
    return writeFile(source, name, data, size) && complete;
}

bool cutTargetDisk(const CutSource& source)
{
    bool complete = cutToFile(source, "OPMDRV", 9, 4, 1, 1, kSizeCode, 0, 3072);
    complete = cutToFile(source, "PSGDRV", 8, 4, 0, 1, kSizeCode, 0, 3072) && complete;
    complete = cutTable(source, maTable, "MA", true) && complete;
    return cutTable(source, mbTable, "MB", false) && complete;
}
