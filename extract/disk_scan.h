// The scan over the disks of an image and the recognition of disk A by
// the identification text at the end of its track 0, sector 16.
#ifndef D88CUT_EXTRACT_DISK_SCAN_H
#define D88CUT_EXTRACT_DISK_SCAN_H

#include <cstdint>

#include "d88_image.h"

// Large enough for the recognition sector and for every cut.
constexpr std::int32_t kWorkBufferSize = 0x50000;

constexpr std::int32_t kSignatureSize = 16;

// Bytes that isTargetDisk reads into its buffer.
constexpr std::int32_t kRecognitionSectorSize = 256;

// Nine ASCII bytes ending in " X1/", the half-width katakana for turbo
// (JIS X 0201 codes) and "(A)", as stored on disk A; compared byte for byte.
extern const std::uint8_t diskSignature[kSignatureSize];

// Reads track 0, sector ID C 0, H 0, R 16, N 1 of the current disk into the
// first 256 bytes of buffer and tells whether its last 16 bytes are the
// identification text.
bool isTargetDisk(D88Image& image, std::uint8_t* buffer);

// Examines every disk of an open image in index order and cuts each one
// that is recognised, announcing it on standard output. workBuffer holds
// kWorkBufferSize bytes. Returns false when any piece of any recognised
// disk could not be read in full or written.
bool scanDisks(D88Image& image, const char* imagePath, std::uint8_t* workBuffer);

#endif
