// SPDX-License-Identifier: MIT
#include "piece_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cut_list.h"
#include "output_file.h"
#include "sector_status.h"

namespace {

// Console messages are best effort, here and for the progress lines: a
// console that cannot be written to changes nothing in the output files.
// stdout is flushed before each diagnostic to keep the order of the two
// streams where both go to one place.
void reportFile(const char* name, const char* what, const char* reason)
{
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "d88cut: %s: %s: %s\n", name, what, reason);
}

void reportRead(const CutSource& source, const char* name, const PieceRead& read)
{
    (void)std::fflush(stdout);
    for (std::int32_t i = 0; i < read.suspectCount; ++i) {
        const SuspectSector& suspect = read.suspects[i];
        (void)std::fprintf(stderr,
                           "d88cut: %s: sector C %u H %u R %u of disk %d was dumped with status 0x%02X (%s); its "
                           "bytes may not be the disk's\n",
                           name, static_cast<unsigned>(suspect.id.c), static_cast<unsigned>(suspect.id.h),
                           static_cast<unsigned>(suspect.id.r), static_cast<int>(source.disk),
                           static_cast<unsigned>(suspect.status), statusName(suspect.status));
    }
    if (read.delivered != read.size) {
        (void)std::fprintf(stderr,
                           "d88cut: %s: only %d of %d bytes could be read from disk %d of %s; the rest is "
                           "written as zeros\n",
                           name, static_cast<int>(read.delivered), static_cast<int>(read.size),
                           static_cast<int>(source.disk), source.imagePath);
    }
}

bool writeFile(const CutSource& source, const char* name, std::int32_t size)
{
    switch (writeOutputFile(name, source.workBuffer, size, source.image.fileIdentity())) {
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

}  // namespace

bool cutTargetDisk(const CutSource& source)
{
    bool complete = true;
    for (const Piece& piece : cutList) {
        const PieceRead read = readPiece(source.image, piece, source.workBuffer);
        (void)std::printf("cutting ... %s\n", piece.name);
        reportRead(source, piece.name, read);
        complete = writeFile(source, piece.name, read.size) && read.delivered == read.size && complete;
    }
    return complete;
}
