// SPDX-License-Identifier: MIT
// An index of the headers that a HeaderMemo keeps, so that a walk that
// meets them takes them a stretch at a time, not one by one: the 576
// walks of a crafted image of 64 disks meet one chain of 65,391 headers,
// and would visit 37 million headers. For a walk that has reached a kept
// header it tells how far the walk goes on along the kept chain before a
// header of it could end the walk, and where in such a stretch a sector
// ID first lies. Made in one pass over the kept headers and two sorts,
// when a walk meets them, and again when as many more have been kept.
#ifndef D88CUT_DISK_CHAIN_INDEX_H
#define D88CUT_DISK_CHAIN_INDEX_H

#include <cstdint>

#include "header_memo.h"

class ChainIndex {
public:
    // Forgets the index; untouched when there is none, so that a D88 run
    // touches none of its pages.
    void clear()
    {
        if (indexed != 0) {
            indexed = 0;
        }
    }

    // The kept headers indexed are those below this.
    std::int32_t covered() const { return indexed; }

    // Whether a walk that met the kept headers at `kept` should have them
    // indexed first: the index does not reach it, and the headers kept
    // since the last index are at least as many again (so that indexing
    // costs a few times the headers kept, however the walks meet).
    bool wantsBuild(const HeaderMemo& headers, std::int32_t kept) const
    {
        return kept >= indexed && headers.size() >= 2 * indexed;
    }

    // Indexes every header the memo keeps.
    void build(const HeaderMemo& headers);

    // For a walk at walk position `position` that has read kept header
    // `from` (below covered()), with a sector count that is not 0: the
    // kept header up to which the walk goes straight on. Each header from
    // `from` to the result - 1 is followed in the file by the next kept
    // one, and none has a count of 0 or ends the walk by its count (the
    // walk ends after the header at position count - 1); the walk reads
    // the header at the result as it reads any. `from` when the header
    // read may end the walk or is the last of its stretch of the chain.
    std::int32_t straightUntil(std::int32_t from, std::int32_t position) const;

    // The file offset of the first kept header from `from` up to, not
    // including, `to` whose ID is `id` (its C, H, R, N bytes in one word,
    // C highest); -1 for none.
    std::int32_t firstOf(std::uint32_t id, std::int32_t from, std::int32_t to) const;

    // A sector ID in one word, C highest: as the sector index keys its
    // entries, and as the index keys a header's bytes (idOf).
    static std::uint32_t packId(std::uint32_t c, std::uint32_t h, std::uint32_t r, std::uint32_t n)
    {
        return (c << 24U) | (h << 16U) | (r << 8U) | n;
    }
    static std::uint32_t idOf(const std::uint8_t* header);

private:
    // A walk position, plus this, is never negative.
    static constexpr std::int64_t kPositionBias = 65536;
    std::int64_t stopKey(std::int32_t at) const;

    // Set by build(), and read only once it has run: left uninitialised,
    // as are the tables below `indexed`.
    const HeaderMemo* memo;
    std::int32_t barrierCount;
    std::int32_t stopCount;
    // Kept headers, by index: the headers a walk must read as it reads
    // any (a count of 0, the last of a stretch of the chain), in order;
    // those with a count, by the walk that they end, then in order; and all
    // of them by ID, then in order.
    std::int32_t barriers[HeaderMemo::kMaxKept];
    std::int32_t byStop[HeaderMemo::kMaxKept];
    std::int32_t byId[HeaderMemo::kMaxKept];
    // Last: the reader places the index just before the kept headers, so
    // that setting this at its start writes the page their first fields
    // are on, not one of its own.
    std::int32_t indexed = 0;
};

#endif
