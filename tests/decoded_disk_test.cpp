// SPDX-License-Identifier: MIT
// The D88 view of a decoded disk, in process, where its reads meet the
// end of a track: decoded on demand, a read stops there; decoded whole,
// the tracks follow each other as in a D88 file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "byte_compare.h"
#include "d88_builder.h"
#include "decoded_disk.h"
#include "hfe_builder.h"
#include "platform_file.h"
#include "platform_threads.h"
#include "read_check.h"
#include "scp_builder.h"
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

// Each open starts the disk's records and its sectors' tallies afresh:
// opened more times than the tallies of all its tracks fit in the room of
// every track's, the view and each sector's reads are still the image's.
TEST_F(DecodedView, OpenedAgainAndAgainEachOpenIsTheImageAlone)
{
    const auto size = static_cast<std::int32_t>(image.size());
    Bytes view(image.size());
    for (std::int32_t open = 0; open < 40; ++open) {
        ASSERT_EQ(
            decoded.open(descriptor, Container::hfe, 1, std::filesystem::file_size(hfe), Decoding::whole)
                .problem,
            DecodeProblem::none)
            << "open " << open;
        ASSERT_EQ(decoded.read(0, view.data(), size), size) << "open " << open;
        ASSERT_EQ(view, image) << "open " << open;
        // The first sector of track 0 and the last of the last track.
        for (const std::int32_t at : {d88::kDiskHeaderSize, size - kTrackRecords / 16}) {
            const SectorReads reads = decoded.readsOf(at, d88::kStatusNormal);
            EXPECT_EQ(reads.reads, 1) << "open " << open << ", sector at " << at;
            EXPECT_EQ(reads.good, 1) << "open " << open << ", sector at " << at;
        }
    }
}

// The view of a disk decoded whole, and the reads of each of its sectors.
struct WholeView {
    Bytes bytes;
    std::vector<SectorReads> reads;
};

WholeView wholeView()
{
    WholeView view;
    std::uint8_t header[d88::kDiskHeaderSize];
    EXPECT_EQ(decoded.read(0, header, d88::kDiskHeaderSize), d88::kDiskHeaderSize);
    const auto size = static_cast<std::int32_t>(d88::decodeLe32(header + d88::DiskHeader::kDiskSizeOffset));
    view.bytes.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(decoded.read(0, view.bytes.data(), size), size);
    for (std::int32_t at = d88::kDiskHeaderSize; at + d88::kSectorHeaderSize <= size;) {
        const std::uint8_t* record = view.bytes.data() + at;
        view.reads.push_back(decoded.readsOf(at, record[d88::SectorHeader::kStatusOffset]));
        at += d88::recordSize(record);
    }
    return view;
}

void expectSameReads(const SectorReads& a, const SectorReads& b, std::size_t sector)
{
    EXPECT_EQ(a.reads, b.reads) << "sector " << sector;
    EXPECT_EQ(a.good, b.good) << "sector " << sector;
    EXPECT_EQ(a.disagree, b.disagree) << "sector " << sector;
    EXPECT_EQ(a.rebuilt, b.rebuilt) << "sector " << sector;
    EXPECT_EQ(a.crcKept, b.crcKept) << "sector " << sector;
    EXPECT_EQ(Bytes(a.dataCrc, a.dataCrc + 2), Bytes(b.dataCrc, b.dataCrc + 2)) << "sector " << sector;
}

platform::ReadCheck readCheck;  // in static storage

// An HFE image decoded whole where no read is noted is decoded in two
// halves, the later on a worker where there are threads: its view and
// each sector's reads are those that one thread gives, which it gives
// where reads are noted. Damaged sectors in either half, and tracks
// whose records differ in size, of revisions 1 and 3.
TEST(DecodedInHalves, GiveTheViewAndTheReadsOfOneThread)
{
    using d88test::Damage;
    for (const int revision : {1, 3}) {
        const d88test::TempDir root;
        d88test::Disk disk = d88test::diskA(141);
        disk.tracks[70].pop_back();  // a track of 15 sectors, after the first half
        d88test::HfeOptions options;
        options.revision = revision;
        options.opcodes = revision == 3;
        options.damage = {{{3, 2}, Damage::dataBit},
                          {{9, 5}, Damage::noDataMark},
                          {{50, 7}, Damage::idCrcBit},
                          {{61, 1}, Damage::deletedMark},
                          {{79, 16}, Damage::dataCrcBit}};
        const std::filesystem::path path = root / "disk.hfe";
        d88test::writeFile(path, d88test::buildHfe(disk, options));
        const int file = platform::openForReading(path.string().c_str());
        ASSERT_GE(file, 0);
        const auto size = std::filesystem::file_size(path);
        decoded.noteReadsIn(&readCheck);
        ASSERT_EQ(decoded.open(file, Container::hfe, revision, size, Decoding::whole).problem,
                  DecodeProblem::none);
        EXPECT_EQ(decoded.tracksDecodedAside(), 0) << "revision " << revision;
        const WholeView oneThread = wholeView();
        decoded.noteReadsIn(nullptr);
        ASSERT_EQ(decoded.open(file, Container::hfe, revision, size, Decoding::whole).problem,
                  DecodeProblem::none);
        if (platform::spareProcessors() > 0) {
            EXPECT_GT(decoded.tracksDecodedAside(), 0) << "revision " << revision;
        }
        const WholeView halves = wholeView();
        platform::closeFile(file);
        EXPECT_TRUE(d88test::sameBytes(oneThread.bytes, halves.bytes)) << "revision " << revision;
        ASSERT_EQ(oneThread.reads.size(), halves.reads.size()) << "revision " << revision;
        for (std::size_t i = 0; i < halves.reads.size(); ++i) {
            expectSameReads(oneThread.reads[i], halves.reads[i], i);
        }
        EXPECT_EQ(halves.reads.size(), 80U * 16U - 1U) << "revision " << revision;
    }
}

}  // namespace

// A revolution of a flux capture in which a sector failed is read again
// with the steadier PLL, and each sector bad in the first reading and
// good in the second is taken from the second; a sector bad in both, of
// that one read, is taken mended when its first reading has a mend:
// computed here from the two readings of the capture's own reader and the
// decoder's mends, against the decoded view.
scp::ScpTracks scpTracks;  // in static storage
mfm::TrackDecoder trackDecoder;

// The records of one reading of a side; with `mended`, each record as
// its mend makes it (status 0), or empty where it has none.
Bytes readingOf(std::int32_t cylinder, std::int32_t head, const flux::PllTuning& tuning,
                std::vector<Bytes>* mended = nullptr)
{
    mfm::Cells cells;
    EXPECT_EQ(scpTracks.cells(cylinder, head, 0, cells, tuning).problem, DecodeProblem::none);
    static std::uint8_t records[DecodedDisk::kTrackCapacity];
    static std::uint8_t crcs[mfm::TrackDecoder::kMaxSectors][2];
    static mfm::FieldMend mends[mfm::TrackDecoder::kMaxSectors];
    const mfm::TrackResult result =
        trackDecoder.decode(cells, records, DecodedDisk::kTrackCapacity, crcs, mends);
    for (std::int32_t at = 0, i = 0; mended != nullptr && at < result.bytes; ++i) {
        const std::int32_t size = d88::recordSize(records + at);
        Bytes record;
        if (mends[i].flips > 0) {
            Bytes field(records + at + 16, records + at + size);
            field.insert(field.end(), crcs[i], crcs[i] + 2);
            mfm::applyMend(mends[i], field.data());
            record.assign(records + at, records + at + 16);
            record[8] = 0;
            record[4] = record[5] = 0;  // the sector count, which the merge sets
            record.insert(record.end(), field.begin(), field.end() - 2);
        }
        mended->push_back(record);
        at += size;
    }
    return Bytes(records, records + result.bytes);
}

std::vector<Bytes> recordsOf(const Bytes& track)
{
    std::vector<Bytes> records;
    for (std::size_t at = 0; at + 16 <= track.size();) {
        const std::size_t size = 16 + static_cast<std::size_t>(track[at + 14] | (track[at + 15] << 8));
        Bytes record(track.begin() + static_cast<std::ptrdiff_t>(at),
                     track.begin() + static_cast<std::ptrdiff_t>(at + size));
        record[4] = record[5] = 0;  // the sector count, which the merge sets
        records.push_back(record);
        at += size;
    }
    return records;
}

bool failed(const Bytes& record)
{
    return record[8] != 0x00 && record[8] != 0x10;
}

// The first reading's records, each failed one that the second reads good
// (the same ID, the same place among those of that ID) taken from it, or
// else mended as its mend makes it.
std::vector<Bytes> expectedRead(const std::vector<Bytes>& first, const std::vector<Bytes>& second,
                                const std::vector<Bytes>& mended, int& taken, int& mendedTaken)
{
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto sameId = [&](const Bytes& other) {
            return std::equal(other.begin(), other.begin() + 4, first[i].begin());
        };
        const auto place =
            std::count_if(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(i), sameId);
        const Bytes* better = nullptr;
        std::ptrdiff_t seen = 0;
        for (const Bytes& other : second) {
            if (sameId(other) && seen++ == place) {
                better = failed(first[i]) && !failed(other) ? &other : nullptr;
                break;
            }
        }
        taken += better != nullptr ? 1 : 0;
        const bool mend = better == nullptr && failed(first[i]) && !mended[i].empty();
        mendedTaken += mend ? 1 : 0;
        expected.push_back(better != nullptr ? *better : mend ? mended[i] : first[i]);
    }
    return expected;
}

TEST(SteadierReading, TakesTheSectorsTheFirstReadingLost)
{
    const d88test::TempDir root;
    const auto path = root / "heavy.scp";
    d88test::ScpOptions options;
    options.revolutions = 1;
    options.jitterNs = 290;
    options.wobble = 0.04;
    options.seed = 7;
    d88test::writeFile(path, d88test::buildScp(d88test::diskA(141), options));
    const auto size = std::filesystem::file_size(path);
    const int file = platform::openForReading(path.string().c_str());
    ASSERT_GE(file, 0);
    RecordedFormat format;
    ASSERT_EQ(scpTracks.open(file, size, format).problem, DecodeProblem::none);
    ASSERT_EQ(decoded.open(file, Container::scp, 0, size, Decoding::whole).problem, DecodeProblem::none);
    std::uint8_t header[d88::kDiskHeaderSize];
    ASSERT_EQ(decoded.read(0, header, d88::kDiskHeaderSize), d88::kDiskHeaderSize);
    const auto le32 = [&](std::int32_t offset) {
        const std::uint8_t* at = header + offset;
        return static_cast<std::int32_t>(at[0] | (at[1] << 8) | (at[2] << 16) | (at[3] << 24));
    };
    int taken = 0;
    int mendedTaken = 0;
    int failedAfter = 0;
    for (std::int32_t track = 0; track < 80; ++track) {
        const auto entry = [&](std::int32_t t) {
            return le32(d88::DiskHeader::kTrackTableOffset + d88::DiskHeader::kTrackEntrySize * t);
        };
        const std::int32_t from = entry(track);
        const std::int32_t to = track + 1 < 80 ? entry(track + 1) : le32(d88::DiskHeader::kDiskSizeOffset);
        Bytes view(static_cast<std::size_t>(to - from));
        ASSERT_EQ(decoded.read(from, view.data(), to - from), to - from) << track;
        std::vector<Bytes> mended;
        const std::vector<Bytes> first = recordsOf(readingOf(track / 2, track % 2, flux::kTuning, &mended));
        const std::vector<Bytes> expected =
            expectedRead(first, recordsOf(readingOf(track / 2, track % 2, flux::kSteadyTuning)), mended,
                         taken, mendedTaken);
        const std::vector<Bytes> got = recordsOf(view);
        EXPECT_EQ(got, expected) << "track " << track;
        failedAfter += static_cast<int>(std::count_if(got.begin(), got.end(), failed));
    }
    platform::closeFile(file);
    // Not a vacuous comparison: the second reading rescued sectors, mends
    // others, and some are left failed.
    EXPECT_GT(taken, 0);
    EXPECT_GT(mendedTaken, 0);
    EXPECT_GT(failedAfter, 0);
}
