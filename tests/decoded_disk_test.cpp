// SPDX-License-Identifier: MIT
// The D88 view of a decoded disk, in process, where its reads meet the
// end of a track: decoded on demand, a read stops there; decoded whole,
// the tracks follow each other as in a D88 file.
#include <gtest/gtest.h>

#include "d88_builder.h"
#include "decoded_disk.h"
#include "hfe_builder.h"
#include "platform_file.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;

DecodedDisk decoded;  // 6.4 MB: in static storage

constexpr std::int32_t kTrackRecords = 16 * (16 + 256);

class DecodedView : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk = d88test::diskA(140);
        hfe = root / "disk.hfe";
        image = d88test::buildDisk(disk);
        d88test::writeFile(hfe, d88test::buildHfe(disk, d88test::HfeOptions{}));
        descriptor = platform::openForReading(hfe.string().c_str());
        ASSERT_GE(descriptor, 0);
    }
    void TearDown() override { platform::closeFile(descriptor); }

    // The bytes of the D88 image from `at` on: the records of track 0
    // begin after the header.
    Bytes imageBytes(std::size_t at, std::size_t size) const
    {
        return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + size));
    }

    d88test::TempDir root;
    std::filesystem::path hfe;
    d88test::Disk disk;
    Bytes image;
    int descriptor = -1;
};

TEST_F(DecodedView, OnDemandAReadStopsAtTheEndOfItsTrack)
{
    ASSERT_EQ(decoded.open(descriptor, Container::hfe, 1, std::filesystem::file_size(hfe), Decoding::onDemand)
                  .problem,
              DecodeProblem::none);
    std::uint8_t dest[100];
    const std::int32_t trackEnd = d88::kDiskHeaderSize + kTrackRecords;
    EXPECT_EQ(decoded.read(trackEnd - 10, dest, 100), 10);
    EXPECT_EQ(Bytes(dest, dest + 10), imageBytes(static_cast<std::size_t>(trackEnd - 10), 10));
    EXPECT_EQ(decoded.read(trackEnd, dest, 100), 0);
    EXPECT_EQ(decoded.read(trackEnd + 5, dest, 100), 0);
    // Track 1 has a place of its own, a track's room on.
    EXPECT_EQ(decoded.read(d88::kDiskHeaderSize + DecodedDisk::kTrackCapacity, dest, 16), 16);
    EXPECT_EQ(Bytes(dest, dest + 16), imageBytes(static_cast<std::size_t>(trackEnd), 16));
}

TEST_F(DecodedView, WholeTheTracksFollowEachOther)
{
    ASSERT_EQ(
        decoded.open(descriptor, Container::hfe, 1, std::filesystem::file_size(hfe), Decoding::whole).problem,
        DecodeProblem::none);
    std::uint8_t dest[100];
    const std::int32_t trackEnd = d88::kDiskHeaderSize + kTrackRecords;
    EXPECT_EQ(decoded.read(trackEnd - 10, dest, 100), 100);
    EXPECT_EQ(Bytes(dest, dest + 100), imageBytes(static_cast<std::size_t>(trackEnd - 10), 100));
    const auto end = static_cast<std::int32_t>(image.size());
    EXPECT_EQ(decoded.read(end - 4, dest, 100), 4);
    EXPECT_EQ(Bytes(dest, dest + 4), imageBytes(image.size() - 4, 4));
    EXPECT_EQ(decoded.read(end, dest, 100), 0);
    EXPECT_EQ(decoded.read(-1, dest, 100), 0);
}

}  // namespace
