// SPDX-License-Identifier: MIT
#include "disk_scan.h"

#include <cstdio>

#include "cut_list.h"
#include "disk_a.h"
#include "japanese_text.h"
#include "message_texts.h"
#include "messages.h"
#include "piece_files.h"

namespace {

static_assert(kWorkBufferSize >= kLargestPiece && kWorkBufferSize >= kRecognitionSectorSize,
              "the work buffer holds every read");

}  // namespace

// A read that fails before any piece is cut ends the run: which disks are
// disk A cannot be known.
bool scanDisks(D88Image& image, const char* imagePath, std::uint8_t* workBuffer)
{
    image.setSectorRange(kFirstSector, kLastSector);
    bool complete = true;
    const std::int32_t disks = image.diskCount();
    for (std::int32_t disk = 0; disk < disks; ++disk) {
        (void)image.selectDisk(disk);
        const bool isA = isDiskA(image, workBuffer);
        if (image.readFailed()) {
            reportImageFault(image.fault(), imagePath, false);
            return false;
        }
        if (isA) {
            putJapaneseLine(JapaneseLine::recognised, stdout);
            complete = cutDiskA(CutSource{image, workBuffer, imagePath, disk}) && complete;
        }
    }
    // What was read is read again, whether a disk A was cut or none was
    // found: a change in between makes either a wrong result. A run that
    // met a failing read has said so, and its reads are not vouched for.
    const bool failedBefore = image.readFailed();
    bool same = !image.changedSinceOpen();
    if (same && !failedBefore) {
        same = image.readsStillHold();
        if (image.readFailed()) {
            reportImageFault(image.fault(), imagePath, false);
            return false;
        }
    }
    if (!same) {
        diagnose(message::kChangedWhileRead, imagePath);
        return false;
    }
    return complete;
}
