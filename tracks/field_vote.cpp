// SPDX-License-Identifier: MIT
#include "field_vote.h"

#include "mfm_track.h"

namespace mfm {

namespace {

// The most bits on which the reads may be split for every way of taking
// them to be tried.
constexpr std::int32_t kMostSplitBits = 2;

struct Split {
    std::int32_t count = 0;  // bits not the same in every read
    bool tied = false;       // one of them as many reads one way as the other
    std::int32_t at[kMostSplitBits] = {};
    unsigned bit[kMostSplitBits] = {};
};

// Each bit of the data and CRC as most reads give it, into `out`, and the
// bits on which they are split.
void voteBits(const std::uint8_t* const* data, const std::uint8_t* const* crcs, std::int32_t reads,
              std::int32_t size, std::uint8_t* out, Split& split)
{
    for (std::int32_t i = 0; i < size + 2; ++i) {
        std::uint8_t byte = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            std::int32_t ones = 0;
            for (std::int32_t read = 0; read < reads; ++read) {
                const std::uint8_t value = i < size ? data[read][i] : crcs[read][i - size];
                ones += static_cast<std::int32_t>((value >> bit) & 1U);
            }
            if (ones != 0 && ones != reads) {
                if (split.count < kMostSplitBits) {
                    split.at[split.count] = i;
                    split.bit[split.count] = bit;
                }
                ++split.count;
                split.tied = split.tied || 2 * ones == reads;
            }
            byte = static_cast<std::uint8_t>(byte | (2 * ones > reads ? 1U << bit : 0U));
        }
        out[i] = byte;
    }
}

// Sets the split bits of `out` as the bits of `way` say.
void setSplitBits(const Split& split, std::int32_t way, std::uint8_t* out)
{
    for (std::int32_t k = 0; k < split.count; ++k) {
        const auto mask = static_cast<std::uint8_t>(1U << split.bit[k]);
        const bool one = ((static_cast<unsigned>(way) >> static_cast<unsigned>(k)) & 1U) != 0;
        out[split.at[k]] =
            static_cast<std::uint8_t>(one ? out[split.at[k]] | mask : out[split.at[k]] & ~mask);
    }
}

}  // namespace

bool fieldPasses(const std::uint8_t* field, std::int32_t size, bool deleted)
{
    const std::uint16_t crc = dataFieldCrc(deleted, field, size);
    return field[size] == (crc >> 8U) && field[size + 1] == (crc & 0xFFU);
}

bool voteField(const std::uint8_t* const* data, const std::uint8_t* const* crcs, std::int32_t reads,
               std::int32_t size, bool deleted, std::uint8_t* out, std::int32_t& tried)
{
    Split split;
    voteBits(data, crcs, reads, size, out, split);
    if (split.count > kMostSplitBits) {
        tried = split.tied ? 0 : 1;
        return !split.tied && fieldPasses(out, size, deleted);
    }
    tried = 1 << split.count;
    // Each way of taking the split bits, the one that passes kept.
    std::int32_t passing = -1;
    for (std::int32_t way = 0; way < tried; ++way) {
        setSplitBits(split, way, out);
        if (fieldPasses(out, size, deleted)) {
            if (passing >= 0) {
                return false;  // two candidates pass: which is the field is not known
            }
            passing = way;
        }
    }
    if (passing < 0) {
        return false;
    }
    setSplitBits(split, passing, out);
    return true;
}

}  // namespace mfm
