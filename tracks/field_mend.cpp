// SPDX-License-Identifier: MIT
#include "field_mend.h"

#include <algorithm>

#include "mfm_track.h"

namespace mfm {

namespace {

constexpr std::int32_t kMarkCells = 16;  // the cells of the mark byte, before the data's
// Violations of the clock rule this many data bits apart or fewer are one
// place: one misread transition breaks it at most a bit apart, and the
// rules that an edit tried for a place must make hold (kReach + 1 bits
// either side of it) must not reach the next place.
constexpr std::int32_t kReach = 1;
constexpr std::int32_t kPlaceGap = 2 * kReach + 4;
// More places than this: a read damaged too widely to mend.
constexpr std::int32_t kMostPlaces = 4;
constexpr std::int32_t kMostWays = 4;
constexpr std::int32_t kMostMends = 2;  // places with a mend

// The cells of a field, one of them turned over (none for -1).
struct CellView {
    const std::uint8_t* bits;
    std::int32_t edited;

    unsigned at(std::int32_t cell) const
    {
        const unsigned stored =
            (static_cast<unsigned>(bits[cell >> 3]) >> (7U - static_cast<unsigned>(cell & 7))) & 1U;
        return stored ^ (cell == edited ? 1U : 0U);
    }
    // Whether the clock cell of data bit k is as MFM writes it: a one only
    // between two zeros.
    bool ruleHolds(std::int32_t k) const
    {
        const std::int32_t clock = kMarkCells + 2 * k;
        return at(clock) == ((at(clock - 1) | at(clock + 1)) ^ 1U);
    }
};

struct Place {
    std::int32_t first;  // data bits whose clock rule fails, the first and last
    std::int32_t last;
    std::int32_t options = 0;
    std::int32_t bit[kMostWays] = {};  // the data bit each mend flips
};

// The places whose clock rules fail among data bits 0 to bits (the first
// bit after the field's last); -1 when there are more than kMostPlaces.
std::int32_t findPlaces(const CellView& cells, std::int32_t bits, Place* places)
{
    std::int32_t count = 0;
    for (std::int32_t k = 0; k <= bits; ++k) {
        if (cells.ruleHolds(k)) {
            continue;
        }
        if (count > 0 && k - places[count - 1].last <= kPlaceGap) {
            places[count - 1].last = k;
            continue;
        }
        if (count == kMostPlaces) {
            return -1;
        }
        places[count++] = Place{k, k};
    }
    return count;
}

// Whether the rules around a place all hold with the edit.
bool editMends(const CellView& edited, std::int32_t from, std::int32_t to, std::int32_t bits)
{
    for (std::int32_t k = std::max(from, std::int32_t{0}); k <= std::min(to, bits); ++k) {
        if (!edited.ruleHolds(k)) {
            return false;
        }
    }
    return true;
}

// Adds the data bit an edit flips to the place's mends, once; false when
// there would be more than kMostWays.
bool addOption(Place& place, std::int32_t bit)
{
    if (std::find(place.bit, place.bit + place.options, bit) != place.bit + place.options) {
        return true;
    }
    if (place.options == kMostWays) {
        return false;
    }
    place.bit[place.options++] = bit;
    return true;
}

// The mends of a place: each data bit that one transition added or
// removed near it (a transition lost, or read where there was none, as
// noise and dropouts give) flips while making every rule around it hold.
// A transition put in the cell beside its own would be mended by a move,
// not tried: two ways for each such place would double the ways to try,
// and on noisy flux they lost more sectors than they mended. Edits of
// clock cells alone flip no data bit and are no mend. False when there
// are too many.
bool findMends(const std::uint8_t* bits, std::int32_t dataBits, Place& place)
{
    const std::int32_t firstCell = kMarkCells + 2 * std::max(place.first - kReach, std::int32_t{0});
    const std::int32_t lastCell = kMarkCells + 2 * std::min(place.last + kReach, dataBits - 1) + 1;
    // Data cells only: the clock cells between them flip no data bit.
    for (std::int32_t cell = firstCell + 1; cell <= lastCell; cell += 2) {
        const CellView edited{bits, cell};
        if (editMends(edited, place.first - kReach - 1, place.last + kReach + 1, dataBits) &&
            !addOption(place, (cell - kMarkCells) / 2)) {
            return false;
        }
    }
    return true;
}

// What flipping a data bit does to the CRC computed over the field's data.
std::uint16_t crcChange(std::int32_t byte, std::uint8_t mask, std::int32_t size)
{
    static constexpr std::uint8_t kZeros[64] = {};
    std::uint16_t crc = crc16(0, &mask, 1);
    for (std::int32_t left = size - byte - 1; left > 0; left -= 64) {
        crc = crc16(crc, kZeros, std::min(left, std::int32_t{64}));
    }
    return crc;
}

// The places that have mends, at most kMostMends of them; -1 when there
// are more, or more places than kMostPlaces, or a place of too many mends.
std::int32_t mendablePlaces(const std::uint8_t* cells, std::int32_t bits, Place* places, Place** mendable)
{
    const std::int32_t found = findPlaces(CellView{cells, -1}, bits, places);
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < found; ++i) {
        if (!findMends(cells, bits, places[i])) {
            return -1;
        }
        if (places[i].options > 0) {
            if (count == kMostMends) {
                return -1;
            }
            mendable[count++] = &places[i];
        }
    }
    return found < 0 ? -1 : count;
}

// Way `way` of taking the places' mends (each place's digit of it, in the
// base of its mends and one, says which mend, 0 for none); whether the
// field then passes its CRC.
bool passes(Place* const* mendable, std::int32_t count, std::int32_t way, std::uint16_t crcOfRead,
            std::uint16_t recordedCrc, std::int32_t size, FieldMend& tried)
{
    tried = FieldMend{};
    std::uint16_t crc = crcOfRead;
    std::uint16_t want = recordedCrc;
    for (std::int32_t i = 0, rest = way; i < count; rest /= mendable[i]->options + 1, ++i) {
        const std::int32_t option = rest % (mendable[i]->options + 1);
        if (option == 0) {
            continue;
        }
        const std::int32_t bit = mendable[i]->bit[option - 1];
        const std::int32_t byte = bit / 8;
        const auto mask = static_cast<std::uint8_t>(0x80U >> static_cast<unsigned>(bit % 8));
        tried.byteAt[tried.flips] = static_cast<std::uint16_t>(byte);
        tried.mask[tried.flips++] = mask;
        if (byte < size) {
            crc ^= crcChange(byte, mask, size);
        } else {
            want ^= static_cast<std::uint16_t>(byte == size ? mask << 8U : mask);
        }
    }
    return crc == want;
}

}  // namespace

bool findMend(const std::uint8_t* cells, const std::uint8_t* data, std::int32_t size,
              std::uint16_t recordedCrc, std::uint16_t markCrc, FieldMend& mend)
{
    mend = FieldMend{};
    Place places[kMostPlaces];
    Place* mendable[kMostMends] = {};
    const std::int32_t count = mendablePlaces(cells, 8 * (size + 2), places, mendable);
    std::int32_t ways = 1;
    for (std::int32_t i = 0; i < count; ++i) {
        ways *= mendable[i]->options + 1;
    }
    if (count <= 0 || ways - 1 > kMostWays) {
        return false;
    }
    const std::uint16_t crcOfRead = crc16(markCrc, data, size);
    std::int32_t passing = 0;
    for (std::int32_t way = 1; way < ways; ++way) {
        FieldMend tried{};
        if (passes(mendable, count, way, crcOfRead, recordedCrc, size, tried)) {
            mend = tried;
            ++passing;
        }
    }
    if (passing != 1) {
        mend = FieldMend{};
    }
    mend.ways = static_cast<std::uint8_t>(passing == 1 ? ways - 1 : 0);
    return passing == 1;
}

void applyMend(const FieldMend& mend, std::uint8_t* field)
{
    for (std::int32_t i = 0; i < mend.flips; ++i) {
        field[mend.byteAt[i]] = static_cast<std::uint8_t>(field[mend.byteAt[i]] ^ mend.mask[i]);
    }
}

}  // namespace mfm
