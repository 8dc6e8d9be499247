// SPDX-License-Identifier: MIT
#include "merge_report.h"

#include <cstring>
#include <iterator>

#include "messages.h"
#include "sector_status.h"

namespace {

// Writes the merge report piece by piece through printOut, one line at a time. The helpers leave a
// line open, and the function that began it ends it with the newline. A set of dumps travels as a
// bit mask in which bit d stands for dump d, and the name, fault and conflict printers all work on
// such masks or build them. A sector line branches on the verdict, then reads headers and statuses
// from the dumps' current tracks, so the sector must come from a vote on the track that is still
// loaded.
const char* plural(std::int32_t count)
{
    return count == 1 ? "" : "s";
}

// ", " between names and " and " before the last.
void printJoiner(std::int32_t shown, std::int32_t total)
{
    // `shown` counts the names already printed, so the first gets no joiner. With a total of 3,
    // the calls with 0, 1 and 2 print nothing, ", " and " and ".
    if (shown > 0) {
        printOut(shown + 1 == total ? " and " : ", ");
    }
}

// The names of the dumps in the mask: "A.d88", "A.d88 and B.hfe", "A, B and C".
// How many dumps a mask of them names.
std::int32_t dumpsIn(const DumpSet& dumps, std::uint32_t mask)
{
    std::int32_t total = 0;
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        // Bits at or beyond the number of dumps are ignored, as they are in printNames, so the
        // total matches the names it prints.
        total += ((mask >> d) & 1U) != 0 ? 1 : 0;
    }
    return total;
}

void printNames(const DumpSet& dumps, std::uint32_t mask)
{
    // Counted before anything is printed, because the joiner must know which name is the last.
    const std::int32_t total = dumpsIn(dumps, mask);
    std::int32_t shown = 0;
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        if (((mask >> d) & 1U) != 0) {
            printJoiner(shown++, total);
            printOut("%s", dumps.path(d));
        }
    }
}

// Why a dump's copy is not good: its status, its reads, or that it has
// none. A copy with no data field is said to miss its data: its ID was
// read, so it is not missing.
const char* faultOf(const DumpSet& dumps, const MergedSector& sector, std::int32_t dump)
{
    // A missing copy has -1 as its place in `at`, so it must be dealt with before the default case
    // uses that as an index. Disagreeing reads need their own case too: such a copy has no error
    // status that would tell the fault.
    switch (sector.copies[dump]) {
    case Copy::missing:
        return "missing";
    case Copy::disagree:
        return "reads disagree";
    default: {
        const std::uint8_t status = dumps.tracks()[dump]->headers[sector.at[dump]].status;
        return status == d88::kStatusNoDataMark ? "missing data" : statusName(status);
    }
    }
}

// The dumps whose copies are not good, by their fault: "data CRC error in
// A.d88 and B.hfe; missing in C.scp".
void printFaults(const DumpSet& dumps, const MergedSector& sector)
{
    std::uint32_t done = 0;
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        // `done` holds the dumps already named under an earlier fault. If dumps 0 and 2 have a CRC
        // error and dump 1 is missing, the first round names 0 and 2, the second names 1, and the
        // third is skipped.
        if (sector.copies[d] == Copy::good || ((done >> d) & 1U) != 0) {
            continue;
        }
        const char* fault = faultOf(dumps, sector, d);
        std::uint32_t same = 0;
        // Starting at d is enough: an earlier dump with the same fault would already have put d
        // into `done`.
        for (std::int32_t e = d; e < dumps.count(); ++e) {
            const bool alike =
                sector.copies[e] != Copy::good && std::strcmp(faultOf(dumps, sector, e), fault) == 0;
            same |= alike ? 1U << e : 0U;
        }
        printOut("%s%s in ", done != 0 ? "; " : "", fault);
        printNames(dumps, same);
        done |= same;
    }
}

// "(A.d88: data CRC error, C.scp: missing)".
// The dumps whose copies are not good, but those of `taken` (the dumps a
// sector was rebuilt from), with what is wrong with each; nothing for none.
void printWhyNotFrom(const DumpSet& dumps, const MergedSector& sector, std::uint32_t taken = 0)
{
    // Doubles as a flag: it turns into ", " once a dump has been printed, and the closing bracket
    // below is written only then, so an empty list prints nothing.
    const char* between = " (";
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        // With a sector rebuilt from dumps 0 and 1, `taken` is 3 and only dumps from 2 on can be
        // listed.
        if (sector.copies[d] != Copy::good && ((taken >> static_cast<unsigned>(d)) & 1U) == 0) {
            printOut("%s%s: %s", between, dumps.path(d), faultOf(dumps, sector, d));
            between = ", ";
        }
    }
    printOut("%s", between[0] == ',' ? ")" : "");
}

// Two causes can apply at once. If A and B are good but differ and the reads of C disagree, the
// line is "conflict: A and B hold different data, reads disagree in C; A's kept".
void printConflict(const DumpSet& dumps, const MergedSector& sector)
{
    std::uint32_t good = 0;
    std::uint32_t disagree = 0;
    for (std::int32_t d = 0; d < dumps.count(); ++d) {
        good |= sector.copies[d] == Copy::good ? 1U << d : 0U;
        disagree |= sector.copies[d] == Copy::disagree ? 1U << d : 0U;
    }
    printOut("conflict: ");
    // `differing` marks only the good copies unlike the kept one, so it decides whether this part
    // appears, while the names come from `good`, which includes the kept copy.
    if (sector.differing != 0) {
        printNames(dumps, good);
        printOut(" hold different data%s", disagree != 0 ? ", " : "");
    }
    if (disagree != 0) {
        printOut("reads disagree in ");
        printNames(dumps, disagree);
    }
    printOut("; %s's kept", dumps.path(sector.from));
}

}  // namespace

void printDiskLine(std::int32_t disk, const VerdictCounts& counts)
{
    // Each sector is counted under one verdict, so the four add up to the sectors merged. Sectors
    // that headers count but no dump holds are not among them.
    const std::int32_t total = counts.of[0] + counts.of[1] + counts.of[2] + counts.of[3];
    const std::int32_t conflicts = counts.of[static_cast<int>(Verdict::conflict)];
    printOut("disk %d: %d sector%s: %d good in every dump, %d good in some, %d still bad, %d conflict%s\n",
             static_cast<int>(disk), static_cast<int>(total), plural(total),
             static_cast<int>(counts.of[static_cast<int>(Verdict::goodEverywhere)]),
             static_cast<int>(counts.of[static_cast<int>(Verdict::goodInSome)]),
             static_cast<int>(counts.of[static_cast<int>(Verdict::stillBad)]), static_cast<int>(conflicts),
             plural(conflicts));
}

void printHeaderDifferences(DumpSet& dumps, std::int32_t disk)
{
    const std::int32_t kept = dumps.headerDump();
    D88Image& first = dumps.image(kept);
    static constexpr const char* kFacts[] = {"name", "write-protect flag", "media type"};
    // Only dumps after the kept one are compared with it.
    for (std::int32_t d = kept + 1; d < dumps.count(); ++d) {
        D88Image& other = dumps.image(d);
        if (other.format() != ImageFormat::d88) {
            continue;
        }
        // In the same order as kFacts, since one index serves both. The name is compared over its
        // whole field, including bytes after any terminator.
        const bool differs[] = {
            std::memcmp(first.nameField(), other.nameField(), d88::DiskHeader::kNameSize) != 0,
            first.writeProtect() != other.writeProtect(), first.mediaType() != other.mediaType()};
        for (std::size_t fact = 0; fact < std::size(kFacts); ++fact) {
            if (differs[fact]) {
                printOut("disk %d: %s and %s differ in the %s; %s's kept\n", static_cast<int>(disk),
                         dumps.path(kept), dumps.path(d), kFacts[fact], dumps.path(kept));
            }
        }
    }
}

void printSectorLine(const DumpSet& dumps, std::int32_t disk, std::int32_t track, const MergedSector& sector)
{
    // The copies were matched by their ID, so the kept copy's C, H and R hold for the others too.
    const d88::SectorHeader& id = dumps.tracks()[sector.from]->headers[sector.index];
    // Reads combined within the kept dump alone, unlike `rebuiltFrom`, which marks a rebuild
    // across several dumps.
    const std::int32_t rebuilt = dumps.tracks()[sector.from]->reads[sector.index].rebuilt;
    printOut("disk %d track %d C %u H %u R %u: ", static_cast<int>(disk), static_cast<int>(track),
             static_cast<unsigned>(id.c), static_cast<unsigned>(id.h), static_cast<unsigned>(id.r));
    switch (sector.verdict) {
    case Verdict::goodEverywhere:
    case Verdict::goodInSome:
        if (sector.rebuiltFrom != 0) {
            // From the bad copies of several dumps: "A.hfe and B.hfe (2 reads)".
            printOut("rebuilt from ");
            printNames(dumps, sector.rebuiltFrom);
            // Each dump in the mask gave one copy, so the number of dumps is the number of reads.
            // A rebuild needs at least two, hence the fixed plural.
            printOut(" (%d reads)", static_cast<int>(dumpsIn(dumps, sector.rebuiltFrom)));
            printWhyNotFrom(dumps, sector, sector.rebuiltFrom);
            break;
        }
        if (rebuilt > 0) {
            printOut("rebuilt from %s (%d read%s)", dumps.path(sector.from), static_cast<int>(rebuilt),
                     rebuilt == 1 ? "" : "s");
        } else {
            printOut("from %s", dumps.path(sector.from));
        }
        // A sector good in every dump gets here when its kept copy was rebuilt from reads, and has
        // no faults to list.
        if (sector.verdict == Verdict::goodInSome) {
            printWhyNotFrom(dumps, sector);
        }
        break;
    case Verdict::stillBad:
        printOut("still bad: ");
        printFaults(dumps, sector);
        break;
    default:
        printConflict(dumps, sector);
        break;
    }
    printOut("\n");
}

void printLostSectors(std::int32_t disk, std::int32_t track, std::int32_t held, std::int32_t claimed)
{
    // `held` must be below `claimed`, which the caller checks: 16 claimed and 1 held gives 15
    // lost.
    printOut("disk %d track %d: %d of the %d sectors its headers count %s in no dump\n",
             static_cast<int>(disk), static_cast<int>(track), static_cast<int>(claimed - held),
             static_cast<int>(claimed), claimed - held == 1 ? "is" : "are");
}

void printLack(std::int32_t disk, std::int32_t track, const SectorNumbers& numbers, SectorRun usual)
{
    char lack[512];
    describeLack(numbers, usual, lack, sizeof lack);
    printOut("disk %d track %d: %s\n", static_cast<int>(disk), static_cast<int>(track), lack);
}

void printFmTrack(std::int32_t disk, std::int32_t track)
{
    printOut("disk %d track %d is recorded in FM, which is not read\n", static_cast<int>(disk),
             static_cast<int>(track));
}

namespace {

// Where a logical track lies as the disk was recorded: cylinder and head
// marks, two cylinders for a track recorded twice.
void markPhysical(std::int32_t track, Stepping stepping, bool (&heads)[DecodedDisk::kMaxCylinders][2])
{
    const std::int32_t cylinder = track / 2;
    const std::int32_t head = track % 2;
    // Track 47 is cylinder 23, head 1. With single stepping it is marked there, otherwise at
    // cylinder 46, and a ghost recording marks 47 as well.
    const std::int32_t first = stepping == Stepping::single ? cylinder : 2 * cylinder;
    heads[first][head] = true;
    if (stepping == Stepping::ghost) {
        heads[first + 1][head] = true;
    }
}

// The closing bracket is printed regardless, so at least one head must be marked. printReadAgain
// returns early when no track is.
void printCylinders(const bool (&heads)[DecodedDisk::kMaxCylinders][2])
{
    const char* between = " (";
    for (std::int32_t cylinder = 0; cylinder < DecodedDisk::kMaxCylinders; ++cylinder) {
        const bool* side = heads[cylinder];
        if (side[0] || side[1]) {
            printOut("%scylinder %d, %s", between, static_cast<int>(cylinder),
                     side[0] && side[1] ? "heads 0 and 1"
                     : side[0]          ? "head 0"
                                        : "head 1");
            between = "; ";
        }
    }
    printOut(")");
}

}  // namespace

void printReadAgain(std::int32_t disk, const bool (&tracks)[d88::kTrackCount], Stepping stepping)
{
    // Counted ahead of the listing, as the plural comes before the track numbers and a disk with
    // nothing to read again gets no line.
    std::int32_t marked = 0;
    for (const bool track : tracks) {
        marked += track ? 1 : 0;
    }
    if (marked == 0) {
        return;
    }
    printOut("read again: disk %d track%s ", static_cast<int>(disk), plural(marked));
    bool heads[DecodedDisk::kMaxCylinders][2] = {};
    std::int32_t shown = 0;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        if (tracks[track]) {
            printOut("%s%d", shown++ > 0 ? ", " : "", static_cast<int>(track));
            // Collected rather than printed at once, so that tracks 46 and 47 come out as a single
            // "cylinder 23, heads 0 and 1" after the list.
            markPhysical(track, stepping, heads);
        }
    }
    printCylinders(heads);
    printOut("\n");
}
