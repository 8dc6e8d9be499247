// SPDX-License-Identifier: MIT
// The D88 view of a raw 2D image is, byte for byte, the D88 image that the
// test builder makes of the same disk, however it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

#include "byte_compare.h"
#include "d88_builder.h"
#include "image_file.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::sameBytes;

class Raw2dView : public ::testing::Test {
protected:
    void SetUp() override
    {
        const d88test::Disk disk = d88test::diskA(5);
        d88 = d88test::buildDisk(disk);
        d88test::writeFile(dir / "disk.2D", d88test::buildRaw2d(disk));
        ASSERT_TRUE(file.open((dir / "disk.2D").string().c_str()));
    }

    Bytes readView(std::int32_t offset, std::int32_t size)
    {
        Bytes bytes(static_cast<std::size_t>(size), 0xEE);
        const bool whole = file.readAt(offset, bytes.data(), size);
        EXPECT_TRUE(whole) << "at " << offset << ", " << size << " bytes";
        return bytes;
    }

    d88test::TempDir dir;
    Bytes d88;
    ImageFile file;
};

TEST_F(Raw2dView, IsTheD88ImageOfTheSameDisk)
{
    EXPECT_EQ(file.format(), ImageFormat::raw2d);
    ASSERT_EQ(d88.size(), 348848U);
    EXPECT_TRUE(sameBytes(d88, readView(0, static_cast<std::int32_t>(d88.size()))));
}

// Reads that start and end inside headers, inside data, across the disk
// header and across tracks give the same bytes as the D88 image.
TEST_F(Raw2dView, AnyStretchReadsAsTheD88Image)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> stretches = {
        {0, 1},     {0x1C, 660},  {687, 2},       {688, 16},   {690, 300},    {700, 8192},
        {5030, 20}, {4999, 4400}, {345000, 3848}, {348847, 1}, {12345, 65536}};
    for (const auto& [offset, size] : stretches) {
        const auto begin = d88.begin() + offset;
        EXPECT_TRUE(sameBytes(Bytes(begin, begin + size), readView(offset, size))) << "at " << offset;
    }
}

TEST_F(Raw2dView, EndsWhereTheD88ImageEnds)
{
    std::uint8_t bytes[16];
    EXPECT_FALSE(file.readAt(348840, bytes, 16));
    file.seek(348840, 348856);
    EXPECT_EQ(file.read(bytes, 16), 8);
}

// A raw 2D image that shrinks after the open reads as its view up to the
// first data byte that is gone, and no further; the change is seen.
TEST_F(Raw2dView, EndsWhereAFileThatShrankEnds)
{
    constexpr std::int32_t kKept = 46 * 16 * 256 + 3 * 256 + 100;  // into track 46, sector 4
    std::filesystem::resize_file(dir / "disk.2D", kKept);
    const std::int32_t viewEnd = d88::kDiskHeaderSize + 46 * 16 * 272 + 3 * 272 + 16 + 100;
    Bytes bytes(d88.size(), 0xEE);
    file.seek(0, INT32_MAX);
    const std::int32_t got = file.read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(got, viewEnd);
    bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    EXPECT_TRUE(sameBytes(Bytes(d88.begin(), d88.begin() + viewEnd), bytes));
    EXPECT_TRUE(file.changedSinceOpen());
    EXPECT_EQ(file.fault().kind, ImageFault::Kind::none);
}

}  // namespace
