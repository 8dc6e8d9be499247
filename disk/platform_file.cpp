// SPDX-License-Identifier: MIT
#include "platform_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

// Wraps file calls on plain descriptors in two parallel sets of functions, one for the Windows C
// runtime and one for POSIX, of which the build compiles one. The functions keep no state of their
// own; the descriptor and errno carry everything between calls. Opening for writing leaves the old
// bytes in place, so a caller can compare identities from fileStatus with sameFile before
// truncateToEmpty and writeAll destroy anything. An identity that could not be obtained matches
// nothing, not even itself.
bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

#ifdef _WIN32

bool fileStatus(int descriptor, FileStatus& status)
{
    struct _stat64 info {};
    if (_fstat64(descriptor, &info) != 0) {
        return false;
    }
    status.directory = (info.st_mode & _S_IFMT) == _S_IFDIR;
    status.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    // A negative size becomes 0 here, since the cast alone would turn it into a huge unsigned
    // number.
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // The C runtime has no inode: the file's identity comes from its handle.
    BY_HANDLE_FILE_INFORMATION handleInfo{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    // When the handle query fails, fileStatus still succeeds: known is false, and sameFile then
    // ignores the zeros in volume and file.
    status.identity.known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &handleInfo);
    status.identity.volume = handleInfo.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined; high 1 and low 2
    // give 0x100000002.
    status.identity.file = (static_cast<std::uint64_t>(handleInfo.nFileIndexHigh) << 32U) | handleInfo.nFileIndexLow;
    return true;
}

int openForReading(const char* path)
{
    return _open(path, _O_RDONLY | _O_BINARY);
}

int openForWriting(const char* path)
{
    // Without _O_BINARY the runtime would write each LF byte as CR LF.
    return _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool closeFile(int descriptor)
{
    return _close(descriptor) == 0;
}

// The C runtime has no positioned read; a seek and a read do the same on
// a descriptor that nothing else moves.
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    // A pipe cannot seek, so it ends here with 0.
    if (size <= 0 || _lseeki64(descriptor, offset, SEEK_SET) != offset) {
        return 0;
    }
    const int got = _read(descriptor, dest, static_cast<unsigned>(size));
    return got > 0 ? got : 0;
}

bool truncateToEmpty(int descriptor)
{
    // _chsize_s returns its error code, which is copied to errno for callers that read the reason
    // there.
    const errno_t error = _chsize_s(descriptor, 0);
    errno = error;
    return error == 0;
}

bool writeAll(int descriptor, const std::uint8_t* data, std::int32_t size)
{
    while (size > 0) {
        const int written = _write(descriptor, data, static_cast<unsigned>(size));
        if (written <= 0) {
            errno = written == 0 ? ENOSPC : errno;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

#else

bool fileStatus(int descriptor, FileStatus& status)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return false;
    }
    status.directory = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.identity.volume = static_cast<std::uint64_t>(info.st_dev);
    status.identity.file = static_cast<std::uint64_t>(info.st_ino);
    status.identity.known = true;
    return true;
}

int openForReading(const char* path)
{
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

int openForWriting(const char* path)
{
    constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
    return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
}

bool closeFile(int descriptor)
{
    return ::close(descriptor) == 0;
}

// A read of a regular file returns less than asked only at its end; a
// signal may still cut one short, so the read goes on from there.
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    std::int32_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own position alone. If 1,000 of 4,096 bytes arrive, the
        // next pass asks for 3,096 at offset + 1,000.
        const ssize_t got = ::pread(descriptor, dest + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a real error both stop the loop, keeping the bytes already read.
        if (got <= 0) {
            break;
        }
        done += static_cast<std::int32_t>(got);
    }
    return done;
}

bool truncateToEmpty(int descriptor)
{
    return ::ftruncate(descriptor, 0) == 0;
}

bool writeAll(int descriptor, const std::uint8_t* data, std::int32_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<std::size_t>(size));
        // Nothing was written, so data and size stay as they are for the retry.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of 0 bytes sets no errno, so a full disk is reported instead of a stale
            // reason.
            errno = written == 0 ? ENOSPC : errno;
            return false;
        }
        data += written;
        size -= static_cast<std::int32_t>(written);
    }
    return true;
}

#endif

}  // namespace platform
