// SPDX-License-Identifier: MIT
// The few file calls of the platform that the reader and the writers of
// output files need, on a plain descriptor: POSIX calls, or the Windows C
// runtime's equivalents. Positioned reads make one system call a read.
// Every call returns its failure as a value, the negated errno code (as
// -ENOENT), so that nothing has to be saved from errno around other calls.
#ifndef D88CUT_FILE_PLATFORM_FILE_H
#define D88CUT_FILE_PLATFORM_FILE_H

#include <cstdint>

namespace platform {

// What a name or a descriptor stands for, whatever name it was reached by:
// the device and inode on POSIX, the volume serial number and file index
// on Windows. Two hard links or a symbolic link and its target are one
// file; two device nodes of one device are one device; a loop device (on
// Linux) is also the file behind it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool known = false;
    bool blockDevice = false;        // a block device node
    std::uint64_t deviceNumber = 0;  // for a block device node, the device it stands for
    bool backed = false;             // a loop device, whose file is:
    std::uint64_t backingVolume = 0;
    std::uint64_t backingFile = 0;
};

bool sameFile(const FileIdentity& a, const FileIdentity& b);

enum class FileKind { regular, directory, symbolicLink, blockDevice, other };

struct FileStatus {
    FileIdentity identity;
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    // The time of the last change of the file or its status (POSIX
    // systems; 0 on Windows): no unprivileged writer can set it back.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    // Permission bits and owner (POSIX systems; 0 on Windows).
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// 0, or the negated error code.
int fileStatus(int descriptor, FileStatus& status);

// The status of a name; a symbolic link is described itself, not followed,
// unless followLinks. 0, or the negated error code.
int pathStatus(const char* path, FileStatus& status, bool followLinks);

// Opens for reading without waiting for a writer (a FIFO opens at once).
// Returns a descriptor, or the negated error code.
int openForReading(const char* path);

// Creates a new file that no name held before, for writing. Returns a
// descriptor, or the negated error code (-EEXIST when the name is taken).
int createNew(const char* path);

// Gives an open file the permission bits of another, and its owner and
// group where the system lets this user (as sed -i does); best effort,
// nothing on Windows.
void keepModeOf(int descriptor, const FileStatus& other);

// 0, or the negated error code of writing that the close reports.
int closeFile(int descriptor);

// Calls visit(name, context) for each name a folder holds but "." and
// "..", as the system lists them, until visit returns false. 0, or the
// negated error code.
using NameVisitor = bool (*)(const char* name, void* context);
int forEachName(const char* folder, NameVisitor visit, void* context);

// Reads up to size bytes at offset; returns the bytes read, fewer only at
// the end of the file, or the negated error code of a read that failed.
std::int32_t readAt(int descriptor, std::int32_t offset, std::uint8_t* dest, std::int32_t size);

// Writes all size bytes. 0, or the negated error code.
int writeAll(int descriptor, const std::uint8_t* data, std::int32_t size);

// Gives the file `from` the name `to` in one step, replacing whatever `to`
// named (a symbolic link itself, never its target). 0, or the negated
// error code.
int replaceName(const char* from, const char* to);

// 0, or the negated error code.
int removeName(const char* path);

// Drops what the system caches of a block device, so that the next read
// reaches the device: a write through a loop device's backing file does
// not reach the device's own cache. Nothing elsewhere.
void forgetCachedBytes(int descriptor);

// A number that differs from process to process, for names of temporary
// files.
std::uint32_t processNumber();

// The bytes a block device holds, as its end tells; 0 when that cannot be
// told (its status gives no size).
std::uint64_t deviceSize(int descriptor);

// The text of an error code as returned by these calls.
const char* errorText(int code);

}  // namespace platform

#endif
