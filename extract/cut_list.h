// The fixed list of pieces cut out of disk A and the writers of the
// output files.
#ifndef D88CUT_EXTRACT_CUT_LIST_H
#define D88CUT_EXTRACT_CUT_LIST_H

#include <cstdint>

#include "d88_image.h"

// One row of a cut table: a run of 256-byte sectors starting at sector
// firstSector of a track. A table ends at a row whose firstSector is 0.
struct CutEntry {
    std::int32_t track;
    std::int32_t firstSector;
    std::int32_t size;
};

extern const CutEntry maTable[];
extern const CutEntry mbTable[];

// Where the pieces come from: the recognised disk, current in image, the
// buffer that every read goes to, and what diagnostics name.
struct CutSource {
    D88Image& image;
    std::uint8_t* workBuffer;
    const char* imagePath;
    std::int32_t disk;
};

// Reads skip + size bytes of sectors from the given track and sector ID
// into the start of workBuffer and writes the size bytes after skip to the
// file `name` in the current directory. Bytes that could not be read are
// written as zeros. False when the piece was not read in full or the file
// not written.
bool cutToFile(const CutSource& source, const char* name, std::int32_t track, std::int32_t c, std::int32_t h,
               std::int32_t r, std::int32_t n, std::int32_t skip, std::int32_t size);

// Announces `name` and writes size bytes of data to it, of which the first
// readBytes came from the disk; fewer than size is reported. False when
// readBytes is short or the file was not written.
bool writeBufferToFile(const CutSource& source, const char* name, const std::uint8_t* data, std::int32_t size,
                       std::int32_t readBytes);

// Cuts all twelve files of a recognised disk, in the fixed order. False
// when any of them was not read in full or not written.
bool cutTargetDisk(const CutSource& source);

#endif
