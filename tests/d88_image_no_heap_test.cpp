// The reader holds fixed-size arrays only: none of its operations may
// allocate from the heap. Every operator new of this binary is counted.
#include "d88_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "d88_builder.h"
#include "temp_dir.h"

namespace {
std::atomic<long> allocations{0};
}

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
    const auto disk = d88test::buildDisk(d88test::targetDisk(1));
    d88test::writeFile(path, d88test::concat({disk, disk}));
    const std::string pathText = path.string();
    static std::uint8_t buffer[8192];

    const long before = allocations.load();
    {
        D88Image image;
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

}  // namespace
