// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>

namespace {

// A name that cannot be opened for writing may still be the image, say a
// read-only one: that is the clearer thing to report.
bool namesTheImage(const char* name, const platform::FileIdentity& image)
{
    const int descriptor = platform::openForReading(name);
    if (descriptor < 0) {
        return false;
    }
    platform::FileStatus status;
    const bool same = platform::fileStatus(descriptor, status) && platform::sameFile(status.identity, image);
    (void)platform::closeFile(descriptor);  // opened for reading: nothing is lost
    return same;
}

}  // namespace

// The file is opened without truncation and compared with the image by
// identity before a byte of it changes, so no other file can take the
// name's place between the check and the write.
WriteResult writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                            const platform::FileIdentity& image)
{
    const int descriptor = platform::openForWriting(name);
    if (descriptor < 0) {
        const int reason = errno;
        if (namesTheImage(name, image)) {
            return WriteResult::isTheImage;
        }
        errno = reason;
        return WriteResult::cannotCreate;
    }
    platform::FileStatus status;
    if (!platform::fileStatus(descriptor, status)) {
        const int reason = errno;
        (void)platform::closeFile(descriptor);
        errno = reason;
        return WriteResult::cannotCreate;
    }
    if (platform::sameFile(status.identity, image)) {
        (void)platform::closeFile(descriptor);  // nothing was written
        return WriteResult::isTheImage;
    }
    // Only a regular file holds old bytes; devices such as /dev/null take
    // no truncation, as an open with truncation would not try one either.
    const bool emptied = !status.regular || status.size == 0 || platform::truncateToEmpty(descriptor);
    const bool written = emptied && platform::writeAll(descriptor, data, size);
    const int reason = errno;
    const bool closed = platform::closeFile(descriptor);
    if (!written) {
        errno = reason;
        return WriteResult::cannotWrite;
    }
    return closed ? WriteResult::written : WriteResult::cannotWrite;
}
