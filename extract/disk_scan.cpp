// SPDX-License-Identifier: MIT
#include "disk_scan.h"

#include <cstdio>

#include "cut_list.h"
#include "disk_a.h"
#include "messages.h"
#include "piece_files.h"

namespace {

static_assert(kWorkBufferSize >= kLargestPiece && kWorkBufferSize >= kRecognitionSectorSize,
              "the work buffer holds every read");

// "Disk" + the corner-bracketed kanji for upper + " " + "recognised." in
// Shift-JIS.
constexpr char kRecognisedText[] =
    "\x44\x69\x73\x6B\x81\x75\x8F\xE3\x81\x76\x20\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x2E\n";

}  // namespace

// A read that fails before any piece is cut ends the run: which disks are
// disk A cannot be known.
bool scanDisks(D88Image& image, const char* imagePath, std::uint8_t* workBuffer)
{
    image.setSectorRange(kFirstSector, kLastSector);
    bool complete = true;
    bool cutOne = false;
    const std::int32_t disks = image.diskCount();
    for (std::int32_t disk = 0; disk < disks; ++disk) {
        (void)image.selectDisk(disk);
        const bool isA = isDiskA(image, workBuffer);
        const ImageFault fault = image.fault();
        if (fault.kind == ImageFault::Kind::cannotRead) {
            diagnose("%s: cannot read: %s", imagePath, platform::errorText(fault.code));
            return false;
        }
        if (isA) {
            (void)std::fputs(kRecognisedText, stdout);
            complete = cutDiskA(CutSource{image, workBuffer, imagePath, disk}) && complete;
            cutOne = true;
        }
    }
    if (cutOne && image.changedSinceOpen()) {
        diagnose("%s: changed while it was being read; cut it again", imagePath);
        return false;
    }
    return complete;
}
