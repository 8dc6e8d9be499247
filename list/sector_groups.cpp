// SPDX-License-Identifier: MIT
#include "sector_groups.h"

#include <cstdio>

#include "sector_status.h"

namespace {

// Console output is best effort throughout: a listing that cannot be
// printed has no one to report to.

// The density of an ordinary sector: double density, or on a 2HD disk the
// high density mark that some tools write.
bool ordinaryDensity(const d88::SectorHeader& header, std::int32_t mediaType)
{
    return header.density == d88::kDensityDouble ||
           (header.density == d88::kDensityHigh && mediaType == d88::kMedia2HD);
}

// The data length that size code N names; N beyond 16 bits' worth names a
// length that no data size field can hold.
bool ordinarySize(const d88::SectorHeader& header)
{
    constexpr std::uint8_t kLargestCode = 9;
    return header.n < kLargestCode && header.dataSize == (128 << header.n);
}

// Good in some reads and not in all, the sector presented from a good one.
bool goodInSome(const SectorReads& reads)
{
    return reads.good > 0 && reads.good < reads.reads;
}

bool isOrdinary(const d88::SectorHeader& header, const SectorReads& reads, std::int32_t mediaType)
{
    return ordinaryDensity(header, mediaType) && header.deleted == 0 && header.status == d88::kStatusNormal &&
           ordinarySize(header) && !goodInSome(reads) && !reads.disagree && reads.rebuilt == 0;
}

// Whether two sectors show the same of their reads. One good in every read
// it had shows nothing of them, however many: the sector across the index
// of a flux capture has one read fewer than the others.
bool sameReads(const SectorReads& a, const SectorReads& b)
{
    if (goodInSome(a) || goodInSome(b)) {
        return a.reads == b.reads && a.good == b.good && a.disagree == b.disagree;
    }
    return a.disagree == b.disagree && (a.good == 0) == (b.good == 0) && a.rebuilt == b.rebuilt;
}

// Whether `next` continues the group that `first` starts and `last` ends:
// the same C, H and N, the next R, and the same recording.
bool continuesGroup(const d88::SectorHeader& first, const d88::SectorHeader& last,
                    const d88::SectorHeader& next)
{
    return next.c == first.c && next.h == first.h && next.n == first.n && next.r == last.r + 1 &&
           next.density == first.density && next.deleted == first.deleted && next.status == first.status &&
           next.dataSize == first.dataSize;
}

void printDensity(std::uint8_t density)
{
    if (density == d88::kDensitySingle) {
        (void)std::printf("FM");
    } else if (density == d88::kDensityHigh) {
        (void)std::printf("high density");
    } else {
        (void)std::printf("density 0x%02X", static_cast<unsigned>(density));
    }
}

void printOddity(const d88::SectorHeader& header, const SectorReads& reads, std::int32_t mediaType)
{
    const char* separator = " [";
    if (!ordinaryDensity(header, mediaType)) {
        (void)std::printf("%s", separator);
        printDensity(header.density);
        separator = ", ";
    }
    if (header.deleted == d88::kDeletedData) {
        (void)std::printf("%sdeleted", separator);
        separator = ", ";
    } else if (header.deleted != 0) {
        (void)std::printf("%sdeleted mark 0x%02X", separator, static_cast<unsigned>(header.deleted));
        separator = ", ";
    }
    if (header.status != d88::kStatusNormal) {
        (void)std::printf("%sstatus 0x%02X %s", separator, static_cast<unsigned>(header.status),
                          statusName(header.status));
        separator = ", ";
    }
    if (!ordinarySize(header)) {
        (void)std::printf("%sdata %d bytes", separator, static_cast<int>(header.dataSize));
        separator = ", ";
    }
    if (goodInSome(reads)) {
        (void)std::printf("%sgood in %u of %u reads", separator, static_cast<unsigned>(reads.good),
                          static_cast<unsigned>(reads.reads));
        separator = ", ";
    }
    if (reads.disagree) {
        (void)std::printf("%sreads disagree", separator);
        separator = ", ";
    }
    if (reads.rebuilt > 0) {
        (void)std::printf("%srebuilt from %u read%s", separator, static_cast<unsigned>(reads.rebuilt),
                          reads.rebuilt == 1 ? "" : "s");
    }
    (void)std::printf("]");
}

// Appends the decimal digits of a byte's value at `out`; returns the end.
char* putByteValue(char* out, std::uint8_t value)
{
    if (value >= 100) {
        *out++ = static_cast<char>('0' + value / 100);
    }
    if (value >= 10) {
        *out++ = static_cast<char>('0' + value / 10 % 10);
    }
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

char* putText(char* out, const char* text)
{
    while (*text != '\0') {
        *out++ = *text++;
    }
    return out;
}

// "C 0 H 0 R 1-16 N 1", after a separator unless it is the first. A track
// may list 65,535 groups, so this is formatted by hand and written at once.
void printGroupHead(const d88::SectorHeader& head, const d88::SectorHeader& last, bool first)
{
    char text[sizeof ", C 255 H 255 R 255-255 N 255"];
    char* out = putText(text, first ? "C " : ", C ");
    out = putByteValue(putText(putByteValue(out, head.c), " H "), head.h);
    out = putByteValue(putText(out, " R "), head.r);
    if (&last != &head) {
        out = putByteValue(putText(out, "-"), last.r);
    }
    out = putByteValue(putText(out, " N "), head.n);
    (void)std::fwrite(text, 1, static_cast<std::size_t>(out - text), stdout);
}

}  // namespace

void printSectorGroups(const d88::SectorHeader* headers, const SectorReads* reads, std::int32_t count,
                       std::int32_t mediaType)
{
    for (std::int32_t first = 0; first < count;) {
        std::int32_t last = first;
        while (last + 1 < count && continuesGroup(headers[first], headers[last], headers[last + 1]) &&
               sameReads(reads[first], reads[last + 1])) {
            ++last;
        }
        const d88::SectorHeader& head = headers[first];
        printGroupHead(head, headers[last], first == 0);
        if (!isOrdinary(head, reads[first], mediaType)) {
            printOddity(head, reads[first], mediaType);
        }
        first = last + 1;
    }
}
