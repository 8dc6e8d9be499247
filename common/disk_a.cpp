// SPDX-License-Identifier: MIT
#include "disk_a.h"

#include <algorithm>

namespace {

// Disk A of the program carries its identification text in the last 16
// bytes of this 256-byte sector.
constexpr std::int32_t kRecognitionTrack = 0;
constexpr std::int32_t kRecognitionC = 0;
constexpr std::int32_t kRecognitionH = 0;
constexpr std::int32_t kRecognitionR = 16;
constexpr std::int32_t kRecognitionN = 1;
constexpr std::int32_t kSignatureOffset = kRecognitionSectorSize - kSignatureSize;

}  // namespace

const std::uint8_t diskSignature[kSignatureSize] = {0x54, 0x65, 0x63, 0x6E, 0x6F, 0x20, 0x58, 0x31,
                                                    0x2F, 0xC0, 0xB0, 0xCE, 0xDE, 0x28, 0x41, 0x29};

bool isDiskA(D88Image& image, std::uint8_t* buffer)
{
    const std::int32_t got = image.readSector(kRecognitionTrack, kRecognitionC, kRecognitionH, kRecognitionR,
                                              kRecognitionN, buffer, kRecognitionSectorSize);
    return got == kRecognitionSectorSize &&
           std::equal(diskSignature, diskSignature + kSignatureSize, buffer + kSignatureOffset);
}
