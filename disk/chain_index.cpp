// SPDX-License-Identifier: MIT
#include "chain_index.h"

#include <algorithm>

#include "d88_format.h"

using d88::SectorHeader;

namespace {

std::int32_t countOf(const std::uint8_t* header)
{
    return static_cast<std::int32_t>(d88::decodeLe16(header + SectorHeader::kSectorCountOffset));
}

// Whether the header at offset `next` is the one the file holds after the
// header at offset `at`: after its 16 bytes and its data.
bool follows(std::int32_t at, const std::uint8_t* header, std::int32_t next)
{
    const auto data = static_cast<std::int64_t>(d88::decodeLe16(header + SectorHeader::kDataSizeOffset));
    return static_cast<std::int64_t>(at) + d88::kSectorHeaderSize + data == next;
}

}  // namespace

std::uint32_t ChainIndex::idOf(const std::uint8_t* header)
{
    return packId(header[SectorHeader::kCylinderOffset], header[SectorHeader::kHeadOffset],
                  header[SectorHeader::kRecordOffset], header[SectorHeader::kSizeCodeOffset]);
}

// The walk that a header ends, as the walk's first kept header less its
// position there: the header at kept index i ends a walk at position
// count - 1, which reached kept header j at position j - (i - count + 1).
std::int64_t ChainIndex::stopKey(std::int32_t at) const
{
    return static_cast<std::int64_t>(at) - countOf(memo->bytesAt(at)) + 1 + kPositionBias;
}

void ChainIndex::build(const HeaderMemo& headers)
{
    memo = &headers;
    indexed = headers.size();
    barrierCount = 0;
    stopCount = 0;
    for (std::int32_t at = 0; at < indexed; ++at) {
        const std::uint8_t* header = headers.bytesAt(at);
        const bool last =
            at + 1 == indexed || !follows(headers.offsetAt(at), header, headers.offsetAt(at + 1));
        if (countOf(header) == 0 || last) {
            barriers[barrierCount++] = at;
        }
        if (countOf(header) != 0) {
            byStop[stopCount++] = at;
        }
        byId[at] = at;
    }
    std::sort(byStop, byStop + stopCount, [this](std::int32_t a, std::int32_t b) {
        const std::int64_t keyA = stopKey(a);
        const std::int64_t keyB = stopKey(b);
        return keyA != keyB ? keyA < keyB : a < b;
    });
    std::sort(byId, byId + indexed, [this](std::int32_t a, std::int32_t b) {
        const std::uint32_t idA = idOf(memo->bytesAt(a));
        const std::uint32_t idB = idOf(memo->bytesAt(b));
        return idA != idB ? idA < idB : a < b;
    });
}

std::int32_t ChainIndex::straightUntil(std::int32_t from, std::int32_t position) const
{
    if (from < 0 || from >= indexed) {
        return from;
    }
    // The last header indexed is a barrier, so there is one at or after from.
    const std::int32_t barrier = *std::lower_bound(barriers, barriers + barrierCount, from);
    const std::int64_t key = static_cast<std::int64_t>(from) - position + kPositionBias;
    const std::int32_t* stop =
        std::lower_bound(byStop, byStop + stopCount, from, [this, key](std::int32_t at, std::int32_t start) {
            const std::int64_t atKey = stopKey(at);
            return atKey != key ? atKey < key : at < start;
        });
    const bool stops = stop != byStop + stopCount && stopKey(*stop) == key;
    return stops ? std::min(barrier, *stop) : barrier;
}

std::int32_t ChainIndex::firstOf(std::uint32_t id, std::int32_t from, std::int32_t to) const
{
    const std::int32_t* first =
        std::lower_bound(byId, byId + indexed, from, [this, id](std::int32_t at, std::int32_t start) {
            const std::uint32_t atId = idOf(memo->bytesAt(at));
            return atId != id ? atId < id : at < start;
        });
    return (first != byId + indexed && *first < to && idOf(memo->bytesAt(*first)) == id)
               ? memo->offsetAt(*first)
               : -1;
}
