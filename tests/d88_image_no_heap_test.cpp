// SPDX-License-Identifier: MIT
// The reader and the programs hold fixed-size arrays only: neither a
// reader operation nor a whole scan and cut may allocate from the heap.
// Every operator new of this binary is counted, and with glibc every
// malloc, calloc and realloc too (sanitizers bring their own allocator,
// which must stay in place there).
#include "d88_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "d88_builder.h"
#include "disk_scan.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
std::atomic<long> allocations{0};
}

#ifdef __SANITIZE_ADDRESS__
#define D88CUT_SANITIZED 1
#endif
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#define D88CUT_SANITIZED 1
#endif
#endif
#if defined(__GLIBC__) && !defined(D88CUT_SANITIZED)
#define D88CUT_COUNT_MALLOC 1
#endif

#ifdef D88CUT_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    ++allocations;
    return __libc_realloc(block, size);
}
}
#endif

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// These replace the global operator delete, so free() is the right
// partner of the malloc() above; GCC cannot tell and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(D88ImageHeap, ReaderOperationsAllocateNothing)
{
    d88test::TempDir dir;
    const auto path = dir / "image.d88";
    const auto disk = d88test::buildDisk(d88test::diskA(1));
    d88test::writeFile(path, d88test::concat({disk, disk}));
    const std::string pathText = path.string();
    static std::uint8_t buffer[8192];

    const long before = allocations.load();
    {
        // Static, as in the programs: the reader's sector index is too large
        // for a thread's stack on every platform.
        static D88Image image;
        image.setSectorRange(1, 16);
        const bool opened = image.open(pathText.c_str());
        std::int32_t bytes = 0;
        for (std::int32_t index = 0; index < image.diskCount(); ++index) {
            image.selectDisk(index);
            bytes += image.readSector(0, 0, 0, 16, 1, buffer, 256);
            bytes += image.readSectors(9, 4, 1, 1, 1, buffer, 8192);
            bytes += image.listSectorIds(9, buffer, 64);
        }
        image.open(nullptr);
        EXPECT_TRUE(opened);
        EXPECT_EQ(bytes, 2 * (256 + 8192 + 64));
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

// stdout of the scan goes to a file while it runs, so that its lines stay
// out of the test's log; the stream's buffer exists already.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::filesystem::path& path)
    {
#ifndef _WIN32
        (void)std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)::dup2(file, STDOUT_FILENO);
        (void)::close(file);
#else
        (void)path;
#endif
    }
    ~StdoutToFile()
    {
#ifndef _WIN32
        (void)std::fflush(stdout);
        (void)::dup2(saved, STDOUT_FILENO);
        (void)::close(saved);
#endif
    }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int saved = -1;
};

// The program's whole run after its command line: open, scan two disks,
// recognise both and write the twelve files twice.
TEST(D88ImageHeap, WholeScanAndCutAllocatesNothing)
{
    d88test::TempDir dir;
    const auto imagePath = dir / "image.d88";
    const auto disk = d88test::buildDisk(d88test::diskA(2));
    d88test::writeFile(imagePath,
                       d88test::concat({d88test::buildDisk(d88test::standardDisk(3)), disk, disk}));
    std::filesystem::create_directory(dir / "out");
    const std::string pathText = imagePath.string();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir / "out");
    static D88Image image;
    static std::uint8_t workBuffer[kWorkBufferSize];

    long allocated = 0;
    bool complete = false;
    {
        const StdoutToFile quiet(dir / "stdout");
        const long before = allocations.load();
        complete = image.open(pathText.c_str()) && scanDisks(image, pathText.c_str(), workBuffer);
        image.open(nullptr);
        allocated = allocations.load() - before;
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(complete);
    EXPECT_EQ(allocated, 0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
        files += entry.is_regular_file() ? 1U : 0U;
    }
    EXPECT_EQ(files, 12U);
}

}  // namespace
