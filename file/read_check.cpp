// SPDX-License-Identifier: MIT
#include "read_check.h"

#include <climits>

#include "platform_file.h"

namespace platform {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;

}  // namespace

std::uint64_t ReadCheck::hashOn(std::uint64_t hash, const std::uint8_t* bytes, std::int32_t length)
{
    for (std::int32_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * kFnvPrime;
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
    if (length <= 0) {
        return;
    }
    Range* last = count > 0 ? &ranges[count - 1] : nullptr;
    if (last != nullptr && last->offset == offset && last->length == length &&
        last->hash == hashOn(kHashStart, bytes, length)) {
        return;  // the same bytes read again
    }
    if (last != nullptr && last->length <= INT32_MAX - last->offset &&
        last->offset + last->length == offset && last->length <= INT32_MAX - length) {
        last->hash = hashOn(last->hash, bytes, length);
        last->length += length;
        return;
    }
    if (count == kMaxRanges) {
        overflowed = true;
        return;
    }
    ranges[count] = Range{offset, length, hashOn(kHashStart, bytes, length)};
    ++count;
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
