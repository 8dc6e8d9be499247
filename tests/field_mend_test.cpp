// SPDX-License-Identifier: MIT
// The mend of a data field from its cells: a field written as MFM writes
// it, here, then a transition lost or added where the tests say, as a
// noisy read gives; the mend must give back the field as written, or
// none where the cells do not show the place or the CRC does not pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "field_mend.h"
#include "hfe_builder.h"
#include "mfm_track.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSize = 256;
constexpr std::uint8_t kDataMark = 0xFB;

// A field as written: its data and CRC bytes, and its cells (one a byte,
// from its mark to the gap byte after its CRC) by the MFM rule.
struct Field {
    Bytes bytes;  // data, then CRC
    Bytes cells;

    explicit Field(std::uint32_t seed)
    {
        std::uint32_t state = seed;
        for (std::int32_t i = 0; i < kSize; ++i) {
            state = state * 1103515245U + 12345U;
            bytes.push_back(static_cast<std::uint8_t>(state >> 16U));
        }
        // Apart from the decoder's tables.
        const std::uint16_t crc = d88test::mfmFieldCrc(bytes, kDataMark);
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8U));
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
        write(bytes);
    }
    // The cells of a field of these data and CRC bytes.
    void write(const Bytes& recorded)
    {
        cells.clear();
        Bytes written = {kDataMark};
        written.insert(written.end(), recorded.begin(), recorded.end());
        written.push_back(0x4E);
        unsigned previous = 1;  // the last bit of the sync before the mark
        for (const std::uint8_t byte : written) {
            for (int bit = 7; bit >= 0; --bit) {
                const unsigned data = (byte >> bit) & 1U;
                cells.push_back(static_cast<std::uint8_t>((previous | data) ^ 1U));
                cells.push_back(static_cast<std::uint8_t>(data));
                previous = data;
            }
        }
    }
    // Data bit k of the data and CRC (0 the top bit of the first byte).
    unsigned bit(std::int32_t k) const
    {
        return (static_cast<unsigned>(bytes[static_cast<std::size_t>(k / 8)]) >>
                static_cast<unsigned>(7 - k % 8)) &
               1U;
    }
    std::uint8_t& dataCell(std::int32_t k) { return cells[static_cast<std::size_t>(16 + 2 * k + 1)]; }
    // The first data bit from `from` on whose bits before, at and after
    // it are the three given; -1 for none.
    std::int32_t find(std::int32_t from, unsigned before, unsigned at, unsigned after) const
    {
        for (std::int32_t k = from; k + 1 < 8 * (kSize + 2); ++k) {
            if (bit(k - 1) == before && bit(k) == at && bit(k + 1) == after) {
                return k;
            }
        }
        return -1;
    }
};

// What is read back: the cells packed, the data and CRC as they read.
struct Read {
    Bytes packed;
    Bytes bytes;
};

Read readBack(const Field& field)
{
    Read read{Bytes(field.cells.size() / 8, 0), {}};
    for (std::size_t i = 0; i < field.cells.size(); ++i) {
        read.packed[i / 8] = static_cast<std::uint8_t>(read.packed[i / 8] | (field.cells[i] << (7 - i % 8)));
    }
    for (std::int32_t i = 0; i < kSize + 2; ++i) {
        std::uint8_t byte = 0;
        for (std::int32_t bit = 0; bit < 8; ++bit) {
            byte = static_cast<std::uint8_t>(
                (byte << 1U) | field.cells[static_cast<std::size_t>(16 + 16 * i + 2 * bit + 1)]);
        }
        read.bytes.push_back(byte);
    }
    return read;
}

// The mend of the field's cells as they now are, and the bytes it gives.
struct Mended {
    bool found;
    int flips;
    int ways;
    Bytes bytes;
};

Mended mendOf(const Field& field)
{
    Read read = readBack(field);
    const auto recorded = static_cast<std::uint16_t>((read.bytes[kSize] << 8U) | read.bytes[kSize + 1]);
    const std::uint8_t marked[] = {0xA1, 0xA1, 0xA1, kDataMark};
    mfm::FieldMend mend{};
    const bool found = mfm::findMend(read.packed.data(), read.bytes.data(), kSize, recorded,
                                     mfm::crc16(0xFFFF, marked, 4), mend);
    mfm::applyMend(mend, read.bytes.data());
    return Mended{found, mend.flips, mend.ways, read.bytes};
}

// A transition lost: a data one between zeros read as a zero.
void loseBetweenZeros(Field& field, std::int32_t from)
{
    const std::int32_t k = field.find(from, 0, 1, 0);
    ASSERT_GE(k, 0);
    field.dataCell(k) = 0;
}

// A data one after 1 0 and before 1 read as a zero: a place that two
// flips would make right again (this bit, or the zero before it, with
// the clock one before that read late).
void loseAfterOneZero(Field& field, std::int32_t from)
{
    std::int32_t k = from;
    while (!(field.bit(k - 2) == 1 && field.bit(k - 1) == 0 && field.bit(k) == 1 && field.bit(k + 1) == 1)) {
        ++k;
    }
    field.dataCell(k) = 0;
}

// A transition lost: the first data one from bit `from` to bit `to`, on
// either side, with a zero beside it, read as a zero; false when there is
// none.
bool loseOneBesideAZero(Field& field, std::int32_t from, std::int32_t to)
{
    const std::int32_t step = from <= to ? 1 : -1;
    for (std::int32_t k = from; k != to + step; k += step) {
        if (field.bit(k) == 1 && (field.bit(k - 1) == 0 || field.bit(k + 1) == 0)) {
            field.dataCell(k) = 0;
            return true;
        }
    }
    return false;
}

// A transition read where there was none: in the data cell of a zero
// between zeros, beside the clock ones around it (a pulse of noise that
// the PLL would take for none, in cells of another making).
void addBetweenZeros(Field& field, std::int32_t from)
{
    const std::int32_t k = field.find(from, 0, 0, 0);
    ASSERT_GE(k, 0);
    field.dataCell(k) = 1;
}

TEST(FieldMend, ReadsTheCellsAsWritten)
{
    const Field field(1);
    EXPECT_EQ(readBack(field).bytes, field.bytes);
}

struct MendCase {
    const char* name;
    std::uint32_t seed;
    void (*damage)(Field&);
    int flips;  // 0: no mend
    int ways;   // tried, of a mend
};

class Mends : public ::testing::TestWithParam<MendCase> {};

TEST_P(Mends, GiveTheFieldAsWrittenOrNone)
{
    const MendCase& given = GetParam();
    Field field(given.seed);
    const Bytes written = field.bytes;
    given.damage(field);
    ASSERT_NE(readBack(field).bytes, written) << "the damage changes no byte";
    const Mended mended = mendOf(field);
    EXPECT_EQ(mended.found, given.flips > 0);
    EXPECT_EQ(mended.flips, given.flips);
    EXPECT_EQ(mended.ways, given.ways);
    EXPECT_EQ(mended.bytes == written, given.flips > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mends,
    ::testing::Values(MendCase{"ALostTransition", 1, [](Field& f) { loseBetweenZeros(f, 100); }, 1, 1},
                      MendCase{"ASpuriousTransition", 2, [](Field& f) { addBetweenZeros(f, 900); }, 1, 1},
                      MendCase{"OneOfEachFarApart", 3,
                               [](Field& f) {
                                   loseBetweenZeros(f, 40);
                                   addBetweenZeros(f, 1500);
                               },
                               2, 3},
                      // The last of the CRC's bits: a place of the CRC bytes is mended as
                      // one of the data.
                      MendCase{"ALostTransitionOfTheCrc", 4,
                               [](Field& f) {
                                   if (!loseOneBesideAZero(f, 8 * (kSize + 2) - 2, 8 * kSize)) {
                                       FAIL() << "no one in the CRC beside a zero";
                                   }
                               },
                               1, 1},
                      // A place of two mends: two ways, one of which passes.
                      MendCase{"APlaceOfTwoMends", 9, [](Field& f) { loseAfterOneZero(f, 200); }, 1, 2},
                      // Two such places: eight ways, more than are tried.
                      MendCase{"TwoPlacesOfTwoMendsEach", 10,
                               [](Field& f) {
                                   loseAfterOneZero(f, 200);
                                   loseAfterOneZero(f, 1400);
                               },
                               0, 0},
                      // The same in the CRC's first byte.
                      MendCase{"ALostTransitionOfTheCrcsFirstByte", 11,
                               [](Field& f) {
                                   if (!loseOneBesideAZero(f, 8 * kSize + 1, 8 * kSize + 6)) {
                                       FAIL() << "no one in the CRC's first byte beside a zero";
                                   }
                               },
                               1, 1},
                      // Clock transitions lost between zeros break the rule too, but no
                      // data bit mends them: they are no places to mend, and the lost
                      // data transition beside them is mended alone.
                      MendCase{"ClockTransitionsLostBesideALostOne", 12,
                               [](Field& f) {
                                   for (const std::int32_t from : {300, 900}) {
                                       std::int32_t k = from;
                                       while (f.bit(k - 2) + f.bit(k - 1) + f.bit(k) + f.bit(k + 1) +
                                                  f.bit(k + 2) !=
                                              0) {
                                           ++k;
                                       }
                                       f.cells[static_cast<std::size_t>(16 + 2 * k)] = 0;
                                   }
                                   loseBetweenZeros(f, 1500);
                               },
                               1, 1},
                      // A one between ones read as a zero breaks no clock rule: nothing
                      // shows where to mend.
                      MendCase{"ALostTransitionBetweenOnes", 5,
                               [](Field& f) { f.dataCell(f.find(300, 1, 1, 1)) = 0; }, 0, 0},
                      // Three places: more than are mended.
                      MendCase{"ThreePlaces", 6,
                               [](Field& f) {
                                   loseBetweenZeros(f, 40);
                                   loseBetweenZeros(f, 700);
                                   addBetweenZeros(f, 1500);
                               },
                               0, 0},
                      // A place mended, and another error that shows nowhere: no way of
                      // mending passes the CRC.
                      MendCase{"AnErrorThatShowsNowhereBeside", 7,
                               [](Field& f) {
                                   loseBetweenZeros(f, 40);
                                   f.dataCell(f.find(1200, 1, 1, 1)) = 0;
                               },
                               0, 0},
                      // Wrong bytes whose cells keep every rule (a bit misread before
                      // the cells were written, or the clock slipped): nothing to mend.
                      MendCase{"BytesWrongByTheRule", 8,
                               [](Field& f) {
                                   Bytes wrong = f.bytes;
                                   wrong[5] ^= 0x10;
                                   f.write(wrong);
                               },
                               0, 0}),
    [](const ::testing::TestParamInfo<MendCase>& param) { return std::string(param.param.name); });

}  // namespace
