/* SPDX-License-Identifier: MIT */
/* Faults of the system on demand, for the end-to-end tests: preloaded
 * (LD_PRELOAD) into a program, it makes chosen calls fail as a failing disk
 * or a full filesystem would. Each fault is set by an environment variable:
 *   D88TEST_EIO_FILE=PATH D88TEST_EIO_AT=OFFSET [D88TEST_EIO_TIMES=N]
 *       a positioned read of that file that covers OFFSET fails with EIO;
 *       with a count, only the first N such reads do, as a sector that
 *       reads on a retry;
 *   D88TEST_ENOSPC_AFTER=N
 *       a write to a file (descriptor 3 and up) that would pass N bytes in
 *       all fails with ENOSPC, and so does every later one, as on a
 *       filesystem that another writer fills;
 *   D88TEST_CREATE_FAILS=1
 *       an exclusive create fails with EACCES;
 *   D88TEST_TOUCH_ON_RENAME=PATH
 *       the first rename first moves the modification time of PATH on by a
 *       second, as another program rewriting that file would;
 *   D88TEST_CLOSE_FAILS_FOR=NAME
 *       closing a file whose name begins ".NAME." (the temporary file of
 *       output NAME) closes it and fails with EIO, as a network filesystem
 *       that reports a lost write at the close does;
 *   D88TEST_RENAME_FAILS_FOR=NAME
 *       a rename to NAME fails with EACCES;
 *   D88TEST_CHANGE_FILE=PATH D88TEST_CHANGE_WHEN_READ_AT=OFFSET
 *   D88TEST_CHANGE_FLIP=OFFSET[,OFFSET...]
 *       the first positioned read of that file that covers the first
 *       OFFSET first inverts the bytes at the others, through a descriptor
 *       of its own, and puts the file's times back: another program's
 *       write that keeps the size and the modification time; with
 *       D88TEST_CHANGE_WATCH=PATH the read is one of that file instead
 *       (a loop device whose backing file is changed); with
 *       D88TEST_CHANGE_SHOWS=1 the modification time moves on a second
 *       instead, as an ordinary write shows;
 *   D88TEST_SIGNAL_ON_WRITE_FOR=NAME D88TEST_SIGNAL=NUMBER
 *       the first write to the temporary file of output NAME first sends
 *       the process that signal, as a user's Ctrl+C or a kill would;
 *   D88TEST_SIGNAL_AT_CALL=N D88TEST_SIGNAL=NUMBER
 *       the process is sent that signal at the Nth step (from 1), the
 *       steps being the start and the return of each call this shim wraps
 *       (open, pread, write, close, rename): a signal at any point of a
 *       run, between a file's creation and what the program does next
 *       too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int isFile(int fd, const char* path)
{
    struct stat faulty;
    struct stat opened;
    return path != NULL && stat(path, &faulty) == 0 && fstat(fd, &opened) == 0 &&
           faulty.st_dev == opened.st_dev && faulty.st_ino == opened.st_ino;
}

static int isFaultyFile(int fd)
{
    return isFile(fd, getenv("D88TEST_EIO_FILE"));
}

static void changeOnRead(int fd, size_t count, off_t offset)
{
    static int changed;
    const char* path = getenv("D88TEST_CHANGE_FILE");
    const char* when = getenv("D88TEST_CHANGE_WHEN_READ_AT");
    const char* flips = getenv("D88TEST_CHANGE_FLIP");
    const char* watched = getenv("D88TEST_CHANGE_WATCH");
    if (changed || when == NULL || flips == NULL || !isFile(fd, watched != NULL ? watched : path)) {
        return;
    }
    const long long at = strtoll(when, NULL, 0);
    if (at < offset || at >= offset + (long long)count) {
        return;
    }
    changed = 1;
    struct stat before;
    static int (*realOpen)(const char*, int, ...);
    if (realOpen == NULL) {
        realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    }
    const int writer = realOpen(path, O_RDWR);
    if (writer < 0 || fstat(writer, &before) != 0) {
        abort();
    }
    for (char* next = (char*)flips; *next != '\0';) {
        const off_t flip = (off_t)strtoll(next, &next, 0);
        unsigned char byte = 0;
        if (pread(writer, &byte, 1, flip) != 1) {
            abort();
        }
        byte = (unsigned char)~byte;
        if (pwrite(writer, &byte, 1, flip) != 1) {
            abort();
        }
        next += *next == ',';
    }
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += getenv("D88TEST_CHANGE_SHOWS") != NULL ? 1 : 0;
    if (futimens(writer, times) != 0 || close(writer) != 0) {
        abort();
    }
}

static int readFails(int fd, size_t count, off_t offset)
{
    const char* at = getenv("D88TEST_EIO_AT");
    if (at == NULL || count == 0 || !isFaultyFile(fd)) {
        return 0;
    }
    const long long faulty = strtoll(at, NULL, 0);
    if (faulty < offset || faulty >= offset + (long long)count) {
        return 0;
    }
    static long long failed;
    const char* times = getenv("D88TEST_EIO_TIMES");
    return times == NULL || failed++ < strtoll(times, NULL, 0);
}

/* Counts a wrapped call; the one that D88TEST_SIGNAL_AT_CALL names first
 * sends the signal. */
static void signalAtCall(void)
{
    static long long calls;
    const char* at = getenv("D88TEST_SIGNAL_AT_CALL");
    const char* signal = getenv("D88TEST_SIGNAL");
    if (at != NULL && signal != NULL && ++calls == strtoll(at, NULL, 0)) {
        (void)kill(getpid(), atoi(signal));
    }
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    signalAtCall();
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    }
    changeOnRead(fd, count, offset);
    if (readFails(fd, count, offset)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}

static void signalOnWrite(int fd);

ssize_t write(int fd, const void* buffer, size_t count)
{
    signalAtCall();
    static ssize_t (*real)(int, const void*, size_t);
    static unsigned long long written;
    static int full;
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    const char* limit = getenv("D88TEST_ENOSPC_AFTER");
    if (limit != NULL && fd >= 3) {
        full = full || written + count > strtoull(limit, NULL, 0);
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        written += count;
    }
    if (fd >= 3) {
        signalOnWrite(fd);
    }
    return real(fd, buffer, count);
}

static int createFails(int flags)
{
    return getenv("D88TEST_CREATE_FAILS") != NULL && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
}

int open(const char* path, int flags, ...)
{
    signalAtCall();
    static int (*real)(const char*, int, ...);
    if (real == NULL) {
        real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    }
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t)va_arg(arguments, int) : 0;
    va_end(arguments);
    if (createFails(flags)) {
        errno = EACCES;
        return -1;
    }
    const int opened = real(path, flags, mode);
    const int error = errno;
    signalAtCall();
    errno = error;
    return opened;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t)va_arg(arguments, int) : 0;
    va_end(arguments);
    return open(path, flags, mode);
}

/* The last part of a path. */
static const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash == NULL ? path : slash + 1;
}

/* Whether fd is the temporary file of output `name` (".NAME.XXXXXX"). */
static int isTemporaryOf(int fd, const char* name)
{
    char link[64];
    char target[4096];
    if (name == NULL || snprintf(link, sizeof link, "/proc/self/fd/%d", fd) >= (int)sizeof link) {
        return 0;
    }
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return 0;
    }
    target[length] = '\0';
    const char* base = baseName(target);
    const size_t size = strlen(name);
    return base[0] == '.' && strncmp(base + 1, name, size) == 0 && base[1 + size] == '.';
}

static int closeFails(int fd)
{
    return isTemporaryOf(fd, getenv("D88TEST_CLOSE_FAILS_FOR"));
}

static void signalOnWrite(int fd)
{
    static int sent;
    const char* signal = getenv("D88TEST_SIGNAL");
    if (!sent && signal != NULL && isTemporaryOf(fd, getenv("D88TEST_SIGNAL_ON_WRITE_FOR"))) {
        sent = 1;
        (void)kill(getpid(), atoi(signal));
    }
}

int close(int fd)
{
    signalAtCall();
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    const int fails = closeFails(fd);
    const int closed = real(fd);
    const int error = errno;
    signalAtCall();
    errno = error;
    if (fails && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}

int rename(const char* from, const char* to)
{
    signalAtCall();
    static int (*real)(const char*, const char*);
    static int touched;
    if (real == NULL) {
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    }
    const char* failing = getenv("D88TEST_RENAME_FAILS_FOR");
    if (failing != NULL && strcmp(baseName(to), failing) == 0) {
        errno = EACCES;
        return -1;
    }
    const char* path = getenv("D88TEST_TOUCH_ON_RENAME");
    struct stat info;
    if (path != NULL && !touched && stat(path, &info) == 0) {
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[1].tv_sec += 1;
        (void)utimensat(AT_FDCWD, path, times, 0);
        touched = 1;
    }
    const int renamed = real(from, to);
    const int error = errno;
    signalAtCall();
    errno = error;
    return renamed;
}
