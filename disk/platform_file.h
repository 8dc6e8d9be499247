// SPDX-License-Identifier: MIT
// The few file calls of the platform that the reader and the writers of
// output files need, on a plain descriptor: POSIX calls, or the Windows C
// runtime's equivalents. Positioned reads make one system call a read.
// Every failure leaves its reason in errno.
#ifndef D88CUT_DISK_PLATFORM_FILE_H
#define D88CUT_DISK_PLATFORM_FILE_H

#include <cstdint>

namespace platform {

// Which file a descriptor refers to, whatever name it was opened by: the
// device and inode on POSIX, the volume serial number and file index on
// Windows. Two hard links or a symbolic link and its target are one file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool known = false;
};

bool sameFile(const FileIdentity& a, const FileIdentity& b);

struct FileStatus {
    FileIdentity identity;
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;
};

bool fileStatus(int descriptor, FileStatus& status);

// Returns a descriptor, or -1.
int openForReading(const char* path);

// Creates the file if it is missing but keeps its bytes: the caller
// truncates once it knows the file may be written. Returns -1 on failure.
int openForWriting(const char* path);

// False when the system reports an error of writing at the close.
bool closeFile(int descriptor);

// Reads up to size bytes at offset; returns the bytes read, fewer at the
// end of the file, 0 on any failure (a pipe, which has no offsets, too).
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size);

bool truncateToEmpty(int descriptor);

// Writes all size bytes.
bool writeAll(int descriptor, const std::uint8_t* data, std::int32_t size);

}  // namespace platform

#endif
