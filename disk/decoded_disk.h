// SPDX-License-Identifier: MIT
// The D88 view of a disk decoded from its recorded tracks (an HFE or HxC
// MFM image), held in a buffer of the program's own: the disk header and
// each track's sector records, as a D88 file of that one disk holds them.
#ifndef D88CUT_DISK_DECODED_DISK_H
#define D88CUT_DISK_DECODED_DISK_H

#include <cstdint>

#include "d88_format.h"
#include "mfm_track.h"

class DecodedDisk {
public:
    // Room for the sector records of every track of a 2HD disk many times
    // over; a file whose tracks decode to more is no floppy disk image.
    static constexpr std::int32_t kCapacity = 4 * 1024 * 1024;
    // Cylinders a file may record: the track table's 82, recorded twice
    // when the drive stepped twice per cylinder.
    static constexpr std::int32_t kMaxCylinders = d88::kTrackCount;
    static constexpr std::int32_t kMaxHeads = 2;

    void clear();

    // Decodes the cells of one side into the next records, in the order of
    // cylinders, then heads; false when its sectors do not fit.
    bool decodeSide(const mfm::Cells& cells, std::int32_t cylinder, std::int32_t head);

    // Makes the disk header. A disk recorded in a drive that stepped twice
    // per cylinder (sectors only on even cylinders, each carrying half its
    // cylinder number) is presented by its own cylinders. The media comes
    // from the data rate and the cylinders.
    void finish(std::int32_t cylinders, std::int32_t kbitPerSecond, bool writeProtected);

    // Whether finish found the disk stepped twice per cylinder.
    bool doubleStepped() const { return doubleStepped_; }
    // Tracks of the view: cylinders times heads, after any double step.
    std::int32_t trackCount() const { return tracks_; }

    // Reads up to size bytes of the view at offset; fewer at its end.
    std::int32_t read(std::int32_t offset, std::uint8_t* dest, std::int32_t size) const;

private:
    struct Side {
        std::int32_t offset = 0;  // in bytes, from the first track's first record
        std::int32_t length = 0;
        std::int32_t goodIds = 0;
        std::int32_t idsOnCylinder = 0;
        std::int32_t idsOnHalfCylinder = 0;
    };

    bool isDoubleStepped(std::int32_t cylinders) const;
    void placeTracks(std::int32_t cylinders, std::int32_t step);
    void putHeader(std::int32_t kbitPerSecond, bool writeProtected, std::int32_t cylinders);

    Side sides[kMaxCylinders][kMaxHeads] = {};
    std::int32_t heads_ = 0;
    std::int32_t used = d88::kDiskHeaderSize;
    std::int32_t size_ = 0;
    std::int32_t tracks_ = 0;
    bool doubleStepped_ = false;
    // Left uninitialised: only the bytes below `used` are read, and an image
    // with static storage keeps the buffer in zero-filled memory, untouched
    // beyond what a disk fills.
    std::uint8_t bytes[kCapacity];
};

#endif
