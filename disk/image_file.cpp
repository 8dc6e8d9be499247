// SPDX-License-Identifier: MIT
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>

ImageFile::~ImageFile()
{
    close();
}

bool ImageFile::open(const char* path)
{
    close();
    descriptor = platform::openForReading(path);
    if (descriptor < 0) {
        return false;
    }
    platform::FileStatus status;
    const bool known = platform::fileStatus(descriptor, status);
    if (!known || status.directory) {
        const int reason = known ? EISDIR : errno;
        close();
        errno = reason;
        return false;
    }
    identity_ = status.identity;
    return true;
}

void ImageFile::close()
{
    if (descriptor >= 0) {
        (void)platform::closeFile(descriptor);  // opened for reading: nothing is lost
        descriptor = -1;
    }
    identity_ = platform::FileIdentity{};
    windowStart = 0;
    windowLength = 0;
    position = 0;
    limit = 0;
}

bool ImageFile::readAt(std::int32_t offset, std::uint8_t* dest, std::int32_t size) const
{
    return descriptor >= 0 && platform::readAt(descriptor, offset, dest, size) == size;
}

void ImageFile::seek(std::int32_t offset, std::int32_t readAheadLimit)
{
    position = offset;
    limit = readAheadLimit;
}

bool ImageFile::skip(std::int32_t bytes)
{
    if (bytes > INT32_MAX - position) {
        return false;
    }
    position += bytes;
    return true;
}

std::int32_t ImageFile::read(std::uint8_t* dest, std::int32_t size)
{
    if (descriptor < 0 || size <= 0) {
        return 0;
    }
    if (size > kWindowSize) {
        const std::int32_t got = platform::readAt(descriptor, position, dest, std::min(size, INT32_MAX - position));
        position += got;
        return got;
    }
    if (!windowHolds(size)) {
        fill(size);
    }
    const std::int32_t available = position >= windowStart ? windowStart + windowLength - position : 0;
    const std::int32_t got = std::clamp(available, 0, size);
    std::copy(window + (position - windowStart), window + (position - windowStart) + got, dest);
    position += got;
    return got;
}

bool ImageFile::windowHolds(std::int32_t size) const
{
    return position >= windowStart && position - windowStart <= windowLength - size;
}

// Refills the window from the position on: up to the read-ahead limit,
// though never less than the read in hand, and never past the 32-bit range.
void ImageFile::fill(std::int32_t wanted)
{
    const std::int32_t ahead = limit > position ? limit - position : kWindowSize;
    const std::int32_t length = std::min(std::clamp(ahead, wanted, kWindowSize), INT32_MAX - position);
    windowStart = position;
    windowLength = platform::readAt(descriptor, position, window, length);
}
