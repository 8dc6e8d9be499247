// SPDX-License-Identifier: MIT
// The sector headers that walks far into a track have read, by file
// offset. The header after one lies at an offset that the header alone
// gives, so walks that meet (crafted images point many tracks, of many
// disks, into one chain of tens of thousands of headers) follow one chain
// from there on, and it is read from the file once. Headers are kept in
// the order they were read, so that a walk along a kept chain finds each
// next one beside the last; an index by offset finds where a walk meets
// it. Ordinary tracks, whose walks end within kFromPosition headers, keep
// nothing, so that their reads write none of its memory.
#ifndef D88CUT_DISK_HEADER_MEMO_H
#define D88CUT_DISK_HEADER_MEMO_H

#include <cstdint>

#include "d88_format.h"
#include "key_index.h"

class HeaderMemo {
public:
    // The position in a walk from which headers are kept.
    static constexpr std::int32_t kFromPosition = 32;
    // Kept until three quarters of the index is taken; later headers are
    // read as before.
    static constexpr std::int32_t kMaxKept = KeyIndex::kSlots / 4 * 3;

    // Forgets every header: the file is another.
    void clear();
    bool empty() const { return count == 0; }

    // The header kept for a file offset, decoded, and its 16 bytes; its
    // place among the kept headers, or -1 when none is kept.
    std::int32_t find(std::int32_t offset, d88::SectorHeader& header, std::uint8_t* bytes);

    // The headers kept, in the order they were kept.
    std::int32_t size() const { return count; }
    std::int32_t offsetAt(std::int32_t at) const { return kept[at].offset; }
    const std::uint8_t* bytesAt(std::int32_t at) const { return kept[at].bytes; }
    // Keeps the 16 bytes of the header at a file offset.
    void keep(std::int32_t offset, const std::uint8_t* bytes);

private:
    struct Kept {
        std::int32_t offset;
        std::uint8_t bytes[d88::kSectorHeaderSize];
    };
    static_assert(sizeof(Kept) == 20, "about 2 MB of headers");
    std::int32_t give(std::int32_t at, d88::SectorHeader& header, std::uint8_t* bytes);

    // Zero-filled static storage: `kept` is read below `count` only.
    std::int32_t count = 0;
    std::int32_t next = 0;  // where the header after the last one given would be
    KeyIndex where;         // by file offset, where in `kept` its header is
    Kept kept[kMaxKept];
};

#endif
