#include "image_file.h"

#include <algorithm>
#include <climits>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

bool isDirectory(std::FILE* file)
{
#ifdef _WIN32
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat status {};
    return fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode);
#endif
}

}  // namespace

ImageFile::~ImageFile()
{
    close();
}

bool ImageFile::open(const char* path)
{
    close();
    handle = std::fopen(path, "rb");
    if (handle == nullptr) {
        return false;
    }
    if (isDirectory(handle)) {
        close();
        return false;
    }
    // The window does the buffering; a second buffer would read ahead.
    (void)std::setvbuf(handle, nullptr, _IONBF, 0);
    return true;
}

void ImageFile::close()
{
    if (handle != nullptr) {
        (void)std::fclose(handle);  // opened for reading: nothing is lost
        handle = nullptr;
    }
    windowStart = 0;
    windowLength = 0;
    position = 0;
    limit = 0;
}

bool ImageFile::readAt(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    const auto wanted = static_cast<std::size_t>(size);
    return handle != nullptr && std::fseek(handle, offset, SEEK_SET) == 0 &&
           std::fread(dest, 1, wanted, handle) == wanted;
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
    if (handle == nullptr || size <= 0) {
        return 0;
    }
    if (size > kWindowSize) {
        return readDirect(dest, size);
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
    windowLength = 0;
    if (std::fseek(handle, position, SEEK_SET) == 0) {
        windowLength =
            static_cast<std::int32_t>(std::fread(window, 1, static_cast<std::size_t>(length), handle));
    }
}

std::int32_t ImageFile::readDirect(std::uint8_t* dest, std::int32_t size)
{
    const std::int32_t wanted = std::min(size, INT32_MAX - position);
    if (std::fseek(handle, position, SEEK_SET) != 0) {
        return 0;
    }
    const auto got = static_cast<std::int32_t>(std::fread(dest, 1, static_cast<std::size_t>(wanted), handle));
    position += got;
    return got;
}
