// SPDX-License-Identifier: MIT
#include "disk_scan.h"

#include <cstdio>

#include "cut_list.h"
#include "disk_a.h"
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

bool scanDisks(D88Image& image, const char* imagePath, std::uint8_t* workBuffer)
{
    image.setSectorRange(kFirstSector, kLastSector);
    bool complete = true;
    const std::int32_t disks = image.diskCount();
    for (std::int32_t disk = 0; disk < disks; ++disk) {
        image.selectDisk(disk);
        if (isTargetDisk(image, workBuffer)) {
            (void)std::fputs(kRecognisedText, stdout);
            complete = cutTargetDisk(CutSource{image, workBuffer, imagePath, disk}) && complete;
        }
    }
    return complete;
}
