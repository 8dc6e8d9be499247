// SPDX-License-Identifier: MIT
#include "platform_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#endif
#endif

namespace platform {

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (!a.known || !b.known) {
        return false;
    }
    if (a.blockDevice && b.blockDevice && a.deviceNumber == b.deviceNumber) {
        return true;
    }
    const auto backs = [](const FileIdentity& file, const FileIdentity& device) {
        return device.backed && file.volume == device.backingVolume && file.file == device.backingFile;
    };
    return (a.volume == b.volume && a.file == b.file) || backs(a, b) || backs(b, a);
}

const char* errorText(int code)
{
    return std::strerror(code < 0 ? -code : code);
}

namespace {

// The error of the call that just failed, as these calls return it.
int lastError()
{
    return errno != 0 ? -errno : -EIO;
}

}  // namespace

#ifdef _WIN32

namespace {

FileKind kindOf(unsigned mode)
{
    switch (mode & _S_IFMT) {
    case _S_IFREG:
        return FileKind::regular;
    case _S_IFDIR:
        return FileKind::directory;
    default:
        return FileKind::other;
    }
}

// Names are UTF-8 inside the programs and UTF-16 to Windows, through its
// wide calls only: no conversion to the ANSI code page, whose best-fit
// mapping could name another file. A name that is not UTF-8 names no file.
constexpr int kMaxPath = 32768;

class WideName {
public:
    explicit WideName(const char* path)
    {
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, text, kMaxPath);
        valid = length > 0;
        if (!valid) {
            text[0] = L'\0';
        }
    }
    bool valid = false;
    wchar_t text[kMaxPath];
};

// The few Windows errors that a rename gives, as errno codes.
int renameError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return -EACCES;
    case ERROR_DISK_FULL:
        return -ENOSPC;
    default:
        return -EIO;
    }
}

}  // namespace

int fileStatus(int descriptor, FileStatus& status)
{
    struct _stat64 info {};
    if (_fstat64(descriptor, &info) != 0) {
        return lastError();
    }
    status.kind = kindOf(info.st_mode);
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.modifiedSeconds = info.st_mtime;
    status.modifiedNanoseconds = 0;
    // The C runtime has no inode: the file's identity comes from its handle.
    BY_HANDLE_FILE_INFORMATION handleInfo{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    status.identity = FileIdentity{};
    status.identity.known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &handleInfo);
    status.identity.volume = handleInfo.dwVolumeSerialNumber;
    status.identity.file =
        (static_cast<std::uint64_t>(handleInfo.nFileIndexHigh) << 32U) | handleInfo.nFileIndexLow;
    return 0;
}

// The C runtime tells no link from its target; a name's identity comes
// from a handle, so the name is opened for a moment.
int pathStatus(const char* path, FileStatus& status, bool /*followLinks*/)
{
    const WideName name(path);
    struct _stat64 info {};
    if (!name.valid) {
        return -ENOENT;
    }
    if (_wstat64(name.text, &info) != 0) {
        return lastError();
    }
    const int descriptor = _wopen(name.text, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        status = FileStatus{};
        status.kind = kindOf(info.st_mode);
        return 0;
    }
    const int result = fileStatus(descriptor, status);
    (void)_close(descriptor);  // opened for reading: nothing is lost
    return result;
}

int openForReading(const char* path)
{
    const WideName name(path);
    if (!name.valid) {
        return -ENOENT;
    }
    const int descriptor = _wopen(name.text, _O_RDONLY | _O_BINARY);
    return descriptor >= 0 ? descriptor : lastError();
}

int createNew(const char* path)
{
    const WideName name(path);
    if (!name.valid) {
        return -EINVAL;
    }
    const int descriptor =
        _wopen(name.text, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return descriptor >= 0 ? descriptor : lastError();
}

void keepModeOf(int /*descriptor*/, const FileStatus& /*other*/) {}

int closeFile(int descriptor)
{
    return _close(descriptor) == 0 ? 0 : lastError();
}

// The C runtime has no positioned read; a seek and a read do the same on
// a descriptor that nothing else moves.
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    if (size <= 0) {
        return 0;
    }
    if (_lseeki64(descriptor, offset, SEEK_SET) != offset) {
        return lastError();
    }
    std::int32_t done = 0;
    while (done < size) {
        const int got = _read(descriptor, dest + done, static_cast<unsigned>(size - done));
        if (got < 0) {
            return lastError();
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

int writeAll(int descriptor, const std::uint8_t* data, std::int32_t size)
{
    while (size > 0) {
        const int written = _write(descriptor, data, static_cast<unsigned>(size));
        if (written <= 0) {
            return written == 0 ? -ENOSPC : lastError();
        }
        data += written;
        size -= written;
    }
    return 0;
}

int replaceName(const char* from, const char* to)
{
    const WideName source(from);
    const WideName target(to);
    if (!source.valid || !target.valid) {
        return -EINVAL;
    }
    return MoveFileExW(source.text, target.text, MOVEFILE_REPLACE_EXISTING) ? 0 : renameError(GetLastError());
}

int removeName(const char* path)
{
    const WideName name(path);
    return name.valid && _wunlink(name.text) == 0 ? 0 : lastError();
}

int forEachName(const char* folder, NameVisitor visit, void* context)
{
    WideName pattern(folder);
    const std::size_t length = wcslen(pattern.text);
    if (!pattern.valid || length + 3 > static_cast<std::size_t>(kMaxPath)) {
        return -ENOENT;
    }
    pattern.text[length] = L'\\';
    pattern.text[length + 1] = L'*';
    pattern.text[length + 2] = L'\0';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.text, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -ENOENT;
    }
    // A name of MAX_PATH UTF-16 units takes at most three bytes a unit.
    char name[3 * MAX_PATH + 1];
    bool going = true;
    do {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr);
        if (bytes > 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            going = visit(name, context);
        }
    } while (going && FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

void forgetCachedBytes(int /*descriptor*/) {}

std::uint32_t processNumber()
{
    return static_cast<std::uint32_t>(_getpid());
}

std::uint64_t deviceSize(int /*descriptor*/)
{
    return 0;  // no block devices are read here
}

#else

namespace {

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return FileKind::regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::directory;
    }
    if (S_ISLNK(mode)) {
        return FileKind::symbolicLink;
    }
    return S_ISBLK(mode) ? FileKind::blockDevice : FileKind::other;
}

void describe(const struct stat& info, FileStatus& status)
{
    status.kind = kindOf(info.st_mode);
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    status.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    status.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    status.identity.volume = static_cast<std::uint64_t>(info.st_dev);
    status.identity.file = static_cast<std::uint64_t>(info.st_ino);
    status.identity.known = true;
    status.mode = static_cast<std::uint32_t>(info.st_mode) & 07777U;
    status.owner = static_cast<std::uint32_t>(info.st_uid);
    status.group = static_cast<std::uint32_t>(info.st_gid);
    status.identity.blockDevice = S_ISBLK(info.st_mode);
    status.identity.deviceNumber = status.identity.blockDevice ? static_cast<std::uint64_t>(info.st_rdev) : 0;
}

// The file behind a loop device, as the device's status gives it (device
// and inode, encoded as stat encodes them).
void findBackingFile(int descriptor, FileIdentity& identity)
{
#ifdef __linux__
    struct loop_info64 info {};
    if (identity.blockDevice && ::ioctl(descriptor, LOOP_GET_STATUS64, &info) == 0) {
        identity.backed = true;
        identity.backingVolume = info.lo_device;
        identity.backingFile = info.lo_inode;
    }
#else
    (void)descriptor;
    (void)identity;
#endif
}

}  // namespace

int fileStatus(int descriptor, FileStatus& status)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return lastError();
    }
    describe(info, status);
    findBackingFile(descriptor, status.identity);
    return 0;
}

int pathStatus(const char* path, FileStatus& status, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) != 0) {
        return lastError();
    }
    describe(info, status);
    return 0;
}

int openForReading(const char* path)
{
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : lastError();
}

int createNew(const char* path)
{
    constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    return descriptor >= 0 ? descriptor : lastError();
}

// A close that is interrupted has still released the descriptor on Linux,
// so it is not repeated.
void keepModeOf(int descriptor, const FileStatus& other)
{
    // A piece cut again by the same user is most often made with the old
    // file's owner, group and mode already: each change is a write of the
    // inode, where reading it is not.
    struct stat made {};
    const bool known = ::fstat(descriptor, &made) == 0;
    const bool owned = known && made.st_uid == static_cast<uid_t>(other.owner) &&
                       made.st_gid == static_cast<gid_t>(other.group);
    // The owner first: a change of owner may clear the set-ID bits that
    // the mode then gives back where they are this user's to give. A new
    // file has none, so a mode that is the old one needs no change.
    if (!owned && fchown(descriptor, static_cast<uid_t>(other.owner), static_cast<gid_t>(other.group)) != 0) {
        (void)fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(other.group));
    }
    if (!known || (static_cast<std::uint32_t>(made.st_mode) & 07777U) != other.mode) {
        (void)fchmod(descriptor, static_cast<mode_t>(other.mode));
    }
}

int closeFile(int descriptor)
{
    return (::close(descriptor) == 0 || errno == EINTR) ? 0 : lastError();
}

// A read of a regular file returns less than asked only at its end; a
// signal may still cut one short, so the read goes on from there.
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    std::int32_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, dest + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(offset) + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return lastError();
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::int32_t>(got);
    }
    return done;
}

int writeAll(int descriptor, const std::uint8_t* data, std::int32_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written == 0 ? -ENOSPC : lastError();
        }
        data += written;
        size -= static_cast<std::int32_t>(written);
    }
    return 0;
}

int replaceName(const char* from, const char* to)
{
    return ::rename(from, to) == 0 ? 0 : lastError();
}

int removeName(const char* path)
{
    return ::unlink(path) == 0 ? 0 : lastError();
}

int forEachName(const char* folder, NameVisitor visit, void* context)
{
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) {
        return lastError();
    }
    bool going = true;
    errno = 0;
    for (const dirent* entry = ::readdir(listing); going && entry != nullptr; entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            going = visit(entry->d_name, context);
        }
        errno = 0;
    }
    const int error = going && errno != 0 ? lastError() : 0;
    (void)::closedir(listing);
    return error;
}

void forgetCachedBytes(int descriptor)
{
#ifdef POSIX_FADV_DONTNEED
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISBLK(info.st_mode)) {
        (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    }
#else
    (void)descriptor;
#endif
}

std::uint32_t processNumber()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint64_t deviceSize(int descriptor)
{
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

#endif

}  // namespace platform
