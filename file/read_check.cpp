// SPDX-License-Identifier: MIT
#include "read_check.h"

#include <algorithm>
#include <cstring>

#include "platform_file.h"

namespace platform {

namespace {

// splitmix64's mixing constants, and the golden ratio as the step between
// the keys of two places.
constexpr std::uint64_t kMixFirst = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kMixSecond = 0x94D049BB133111EBULL;
constexpr std::uint64_t kPlaceStep = 0x9E3779B97F4A7C15ULL;
constexpr int kWordBytes = 8;

// A bijection of the word for each key: the multiplications are by odd
// numbers and each shift's xor can be undone.
std::uint64_t mixed(std::uint64_t word, std::uint64_t key)
{
    std::uint64_t value = (word + key) * kMixFirst;
    value ^= value >> 32U;
    value *= kMixSecond;
    return value ^ (value >> 29U);
}

}  // namespace

// A range's hash is the sum of one term a word of eight bytes (the last,
// short one padded with zeros), each the word mixed with its place in the
// range: no term waits for another, so the processor works on several at
// once. A change of any one word changes its term and so the sum; bytes
// read on from a range whose length is a multiple of eight add their
// terms to its hash from the place where it ends.
std::uint64_t ReadCheck::hashOn(std::uint64_t hash, std::int32_t place, const std::uint8_t* bytes,
                                std::int32_t length)
{
    std::uint64_t key = static_cast<std::uint64_t>(place) * kPlaceStep;
    std::int32_t i = 0;
    for (; length - i >= kWordBytes; i += kWordBytes, key += kPlaceStep) {
        // In the machine's own order: a hash is compared only within a run.
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, kWordBytes);
        hash += mixed(word, key);
    }
    if (i < length) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, static_cast<std::size_t>(length - i));
        hash += mixed(word, key);
    }
    return hash;
}

void ReadCheck::clear()
{
    count = 0;
    overflowed = false;
}

void ReadCheck::note(std::int32_t offset, const std::uint8_t* bytes, std::int32_t length)
{
    note(offset, bytes, length, nullptr, 0);
}

void ReadCheck::note(std::int32_t offset, const std::uint8_t* head, std::int32_t headLength,
                     const std::uint8_t* rest, std::int32_t restLength)
{
    const std::int32_t length = headLength + restLength;
    // Two parts hash as one run only when the first ends on a word.
    if (headLength <= 0 || restLength < 0 || (restLength > 0 && headLength % kWordBytes != 0)) {
        return;
    }
    Range* last = count > 0 ? &ranges[count - 1] : nullptr;
    // Bytes read on from where the last range ends (the next sector of a
    // track, the next track) extend it, its hash carried on: a dump's
    // tracks read one after another take one range, not one a sector.
    // Each byte is hashed once, for the range it goes to.
    if (last != nullptr && last->length % kWordBytes == 0 && last->offset + last->length == offset &&
        last->length <= INT32_MAX - length) {
        const std::int32_t place = last->length / kWordBytes;
        last->hash = hashOn(hashOn(last->hash, place, head, headLength), place + headLength / kWordBytes,
                            rest, restLength);
        last->length += length;
        return;
    }
    const std::uint64_t hash =
        hashOn(hashOn(kHashStart, 0, head, headLength), headLength / kWordBytes, rest, restLength);
    if (last != nullptr && last->offset == offset && last->length == length && last->hash == hash) {
        return;  // the same bytes read again
    }
    if (count == kMaxRanges) {
        overflowed = true;
        return;
    }
    ranges[count] = Range{offset, length, hash};
    ++count;
}

void ReadCheck::noteAll(const ReadCheck& other)
{
    const std::int32_t room = kMaxRanges - count;
    const std::int32_t taken = other.count < room ? other.count : room;
    std::copy(other.ranges, other.ranges + taken, ranges + count);
    count += taken;
    overflowed = overflowed || other.overflowed || taken < other.count;
}

void ReadCheck::sortByOffset()
{
    std::sort(ranges, ranges + count, [](const Range& a, const Range& b) { return a.offset < b.offset; });
}

std::int32_t readNoted(ReadCheck* check, int descriptor, std::int32_t offset, std::uint8_t* dest,
                       std::int32_t size)
{
    const std::int32_t got = readAt(descriptor, offset, dest, size);
    if (check != nullptr && got > 0) {
        check->note(offset, dest, got);
    }
    return got;
}

}  // namespace platform
