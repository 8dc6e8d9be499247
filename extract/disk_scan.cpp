#include "disk_scan.h"

#include <algorithm>
#include <cstdio>

#include "cut_list.h"

namespace {

// Disk A of the program carries its identification text in the last 16
// bytes of this 256-byte sector.
constexpr std::int32_t kRecognitionTrack = 0;
constexpr std::int32_t kRecognitionC = 0;
constexpr std::int32_t kRecognitionH = 0;
constexpr std::int32_t kRecognitionR = 16;
constexpr std::int32_t kRecognitionN = 1;
constexpr std::int32_t kSignatureOffset = kRecognitionSectorSize - kSignatureSize;

// Every track of the disk holds sectors 1 to 16.
constexpr std::int32_t kFirstSector = 1;
constexpr std::int32_t kLastSector = 16;

// "Disk" + the corner-bracketed kanji for upper + " " + "recognised." in
// Shift-JIS.
constexpr char kRecognisedText[] =
    "\x44\x69\x73\x6B\x81\x75\x8F\xE3\x81\x76\x20\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x2E\n";

}  // namespace

const std::uint8_t diskSignature[kSignatureSize] = {0x54, 0x65, 0x63, 0x6E, 0x6F, 0x20, 0x58, 0x31,
                                                    0x2F, 0xC0, 0xB0, 0xCE, 0xDE, 0x28, 0x41, 0x29};

bool isTargetDisk(D88Image& image, std::uint8_t* buffer)
{
    const std::int32_t got = image.readSector(kRecognitionTrack, kRecognitionC, kRecognitionH, kRecognitionR,
                                              kRecognitionN, buffer, kRecognitionSectorSize);
    return got == kRecognitionSectorSize &&
           std::equal(diskSignature, diskSignature + kSignatureSize, buffer + kSignatureOffset);
}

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
