// SPDX-License-Identifier: MIT
// Recognising disk A of the program by the identification text at the end
// of its track 0, sector 16.
#ifndef D88CUT_COMMON_DISK_A_H
#define D88CUT_COMMON_DISK_A_H

#include <cstdint>

#include "d88_image.h"

constexpr std::int32_t kSignatureSize = 16;

// Bytes that isDiskA reads into its buffer.
constexpr std::int32_t kRecognitionSectorSize = 256;

// Nine ASCII bytes ending in " X1/", the half-width katakana for turbo
// (JIS X 0201 codes) and "(A)", as stored on disk A; compared byte for byte.
extern const std::uint8_t diskSignature[kSignatureSize];

// Every track of disk A holds sectors 1 to 16; set with setSectorRange
// before its runs are read.
constexpr std::int32_t kFirstSector = 1;
constexpr std::int32_t kLastSector = 16;

// Reads track 0, sector ID C 0, H 0, R 16, N 1 of the current disk into the
// first 256 bytes of buffer and tells whether its last 16 bytes are the
// identification text.
bool isDiskA(D88Image& image, std::uint8_t* buffer);

#endif
