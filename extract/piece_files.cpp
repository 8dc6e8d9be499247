// SPDX-License-Identifier: MIT
#include "piece_files.h"

#include <cstdio>

#include "cut_list.h"
#include "message_texts.h"
#include "messages.h"
#include "output_file.h"
#include "sector_status.h"

namespace {

// Progress lines are best effort here: whether all of them reached
// standard output is checked once, when the program ends.
// A disk decoded from its recorded tracks had its CRCs checked here, not
// by a dumping program.
bool checkedHere(const CutSource& source, std::uint8_t status)
{
    const ImageFormat format = source.image.format();
    // Both conditions are needed: a recorded format with a status other than the two CRC errors
    // still gives false, and reportSuspect then prints the raw status with its name.
    return isRecordedFormat(format) &&
           (status == d88::kStatusDataCrcError || status == d88::kStatusIdCrcError);
}

// Gives one message per suspect sector, the first case that fits. Disagreement is tested before
// the status, so a sector that disagrees and also carries a CRC error is named only as read
// differently.
void reportSuspect(const CutSource& source, const char* name, const SuspectSector& suspect)
{
    if (suspect.disagree) {
        diagnose(message::kReadDifferently, name, static_cast<unsigned>(suspect.id.c),
                 static_cast<unsigned>(suspect.id.h), static_cast<unsigned>(suspect.id.r),
                 static_cast<int>(source.disk));
        return;
    }
    if (checkedHere(source, suspect.status)) {
        // checkedHere has let only the two CRC statuses through, so whatever is not the data error
        // is the ID error.
        diagnose(message::kFailedCrc, name, static_cast<unsigned>(suspect.id.c),
                 static_cast<unsigned>(suspect.id.h), static_cast<unsigned>(suspect.id.r),
                 static_cast<int>(source.disk), suspect.status == d88::kStatusDataCrcError ? "data" : "ID");
        return;
    }
    diagnose(message::kDumpedWithStatus, name, static_cast<unsigned>(suspect.id.c),
             static_cast<unsigned>(suspect.id.h), static_cast<unsigned>(suspect.id.r),
             static_cast<int>(source.disk), static_cast<unsigned>(suspect.status),
             statusName(suspect.status));
}

// Only reports: suspect and rebuilt sectors leave the result of cutPiece as it is, and a short
// read is counted there, not here.
void reportRead(const CutSource& source, const char* name, const PieceRead& read)
{
    for (std::int32_t i = 0; i < read.suspectCount; ++i) {
        reportSuspect(source, name, read.suspects[i]);
    }
    for (std::int32_t i = 0; i < read.rebuiltCount; ++i) {
        const RebuiltSector& sector = read.rebuilt[i];
        if (sector.reads == 1) {
            diagnose(message::kRebuiltFromOne, name, static_cast<unsigned>(sector.id.c),
                     static_cast<unsigned>(sector.id.h), static_cast<unsigned>(sector.id.r),
                     static_cast<int>(source.disk));
            continue;
        }
        diagnose(message::kRebuilt, name, static_cast<unsigned>(sector.id.c),
                 static_cast<unsigned>(sector.id.h), static_cast<unsigned>(sector.id.r),
                 static_cast<int>(source.disk), static_cast<int>(sector.reads));
    }
    if (read.delivered != read.size) {
        diagnose(message::kOnlyPartRead, name, static_cast<int>(read.delivered), static_cast<int>(read.size),
                 static_cast<int>(source.disk), source.imagePath);
    }
}

// Takes the bytes from the start of workBuffer, so it has to run before the next readPiece fills
// that buffer again.
bool writeFile(const CutSource& source, const char* name, std::int32_t size)
{
    const WriteOutcome outcome = writeOutputFile(name, source.workBuffer, size, source.image.fileIdentity());
    switch (outcome.result) {
    case WriteResult::written:
        return true;
    case WriteResult::isTheImage:
        diagnose(message::kIsTheImage, name);
        return false;
    case WriteResult::notRegularFile:
        diagnose(message::kNotRegularFile, name);
        return false;
    case WriteResult::cannotCreate:
        diagnose(message::kCannotCreate, name, platform::errorText(outcome.code));
        return false;
    case WriteResult::cannotWrite:
        diagnose(message::kCannotWrite, name, platform::errorText(outcome.code));
        return false;
    }
    // Each enumerator returns above; this covers a value outside them and counts it as not
    // written.
    return false;
}

// A piece that the file would not give (an error of the system, not a
// damaged dump) is not written at all: zeros in its place would pass for
// the disk's bytes.
bool cutPiece(const CutSource& source, const Piece& piece)
{
    const PieceRead read = readPiece(source.image, piece, source.workBuffer);
    (void)std::printf("cutting ... %s\n", piece.name);
    // Taken before clearReadFault below, as the messages need its kind and code.
    const ImageFault fault = source.image.fault();
    if (source.image.readFailed()) {
        if (fault.kind == ImageFault::Kind::cannotRead) {
            diagnose(message::kCannotReadImage, piece.name, platform::errorText(fault.code));
        } else {
            reportImageFault(fault, source.imagePath, false);  // a track that cannot be decoded
        }
        // The image outlives this piece: a fault left standing would meet the readFailed test of
        // the next piece, and that of scanDisks after the next disk is examined.
        source.image.clearReadFault();
        return false;
    }
    reportRead(source, piece.name, read);
    // The write stands first so that a short piece still gets its file. With size 1024 and
    // delivered 768, all 1024 bytes are written, and the result is false even if the write
    // succeeds.
    return writeFile(source, piece.name, read.size) && read.delivered == read.size;
}

}  // namespace

bool cutDiskA(const CutSource& source)
{
    bool complete = true;
    for (const Piece& piece : cutList) {
        // cutPiece stands left of && so that it runs even when complete is already false; the
        // other way round, the first failure would skip the remaining pieces.
        complete = cutPiece(source, piece) && complete;
    }
    return complete;
}
