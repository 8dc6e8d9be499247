// SPDX-License-Identifier: MIT
#include "header_memo.h"

#include <algorithm>

// Looks up headers already read, trying the one kept after the last hit first and the index only
// when that guess misses. `give` moves the guess along, so a walk down a kept chain needs no index
// lookup. `keep` and `clear` leave `next` equal to `count`, where no guess is tried.
void HeaderMemo::clear()
{
    if (count > 0) {
        where.clear();
        count = 0;
        next = 0;
    }
}

std::int32_t HeaderMemo::give(std::int32_t at, d88::SectorHeader& header, std::uint8_t* bytes)
{
    header = d88::decodeSectorHeader(kept[at].bytes);
    std::copy(kept[at].bytes, kept[at].bytes + d88::kSectorHeaderSize, bytes);
    next = at + 1;
    return at;
}

std::int32_t HeaderMemo::find(std::int32_t offset, d88::SectorHeader& header, std::uint8_t* bytes)
{
    if (empty()) {
        return -1;  // an ordinary disk's walks: its tables are not touched
    }
    if (next < count && kept[next].offset == offset) {
        return give(next, header, bytes);
    }
    const std::int32_t at = where.find(static_cast<std::uint32_t>(offset));
    return at >= 0 ? give(at, header, bytes) : -1;
}

void HeaderMemo::keep(std::int32_t offset, const std::uint8_t* bytes)
{
    // The limit is tested first, so no place past the end of `kept` enters the index.
    if (count >= kMaxKept || !where.put(static_cast<std::uint32_t>(offset), count)) {
        return;
    }
    kept[count].offset = offset;
    std::copy(bytes, bytes + d88::kSectorHeaderSize, kept[count].bytes);
    ++count;
    next = count;
}
