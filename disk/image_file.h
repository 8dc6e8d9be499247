// SPDX-License-Identifier: MIT
// Read access to an image file at absolute offsets. Walking a track reads
// sector headers and passes over data; done call by call, every header
// would cost a system call, so the walk goes through one window of the
// file instead, filled by one positioned read: a track of a 2D disk is
// then one read.
#ifndef D88CUT_DISK_IMAGE_FILE_H
#define D88CUT_DISK_IMAGE_FILE_H

#include <cstdint>

#include "platform_file.h"

class ImageFile {
public:
    // Room for a disk header and its first 2D or 2DD track (688 + 16 x 272
    // bytes), and for a track of most 2HD disks, in one fill.
    static constexpr std::int32_t kWindowSize = 8192;

    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens for reading. Fails for a file that cannot be opened and for a
    // directory (errno EISDIR), which POSIX opens and fails only on read.
    bool open(const char* path);
    void close();
    bool isOpen() const { return descriptor >= 0; }

    // Which file is open, to tell it apart from the files being written.
    const platform::FileIdentity& identity() const { return identity_; }

    // Reads exactly size bytes at offset, outside the window; false when
    // fewer arrive.
    bool readAt(std::int32_t offset, std::uint8_t* dest, std::int32_t size) const;

    // Sets the position that read() and skip() go on from, and the offset
    // up to which a window fill may read ahead (the start of the next
    // track, so that a walk reads its own track and nothing more).
    void seek(std::int32_t offset, std::int32_t readAheadLimit);

    // Passes over bytes; false when the position would leave the 32-bit
    // offset range.
    bool skip(std::int32_t bytes);

    // Reads up to size bytes from the position on; returns the bytes read,
    // fewer at the end of the file or when the file has no offsets.
    std::int32_t read(std::uint8_t* dest, std::int32_t size);

private:
    bool windowHolds(std::int32_t size) const;
    void fill(std::int32_t wanted);

    int descriptor = -1;
    platform::FileIdentity identity_;
    std::uint8_t window[kWindowSize] = {};
    std::int32_t windowStart = 0;
    std::int32_t windowLength = 0;
    std::int32_t position = 0;
    std::int32_t limit = 0;
};

#endif
