// SPDX-License-Identifier: MIT
// Where the sector headers of the current disk's tracks lie, so that each
// track is walked once however many of its sectors are read. A crafted
// track can hold tens of thousands of headers before the wanted ones:
// walked again for every sector, it would cost minutes.
#ifndef D88CUT_DISK_SECTOR_INDEX_H
#define D88CUT_DISK_SECTOR_INDEX_H

#include <cstdint>

#include "chain_index.h"
#include "d88_format.h"
#include "key_index.h"

class SectorIndex {
public:
    // The most headers one walk of a track can reach: the walk stops at
    // position 65,534, past which no sector count can end it.
    static constexpr std::int32_t kMaxWalk = 65535;
    // Room for ten such walks, more than the tracks that one disk's cut
    // reads; when the room left is less than one walk, the index starts
    // again empty.
    static constexpr std::int32_t kCapacity = 10 * 65536;

    void clear();

    // Whether the track was walked to its end and every header is known.
    bool holds(std::int32_t track) const;

    // Takes the walk of another track that starts at the same file offset,
    // which found the same headers; false when there is none.
    bool share(std::int32_t track, std::int32_t start);

    // Starts the entries of a track at a file offset again, forgetting its
    // earlier ones.
    void begin(std::int32_t track, std::int32_t start);
    // Adds the next header of the track begun, found at a file offset.
    void add(const d88::SectorHeader& header, std::int32_t offset);
    // Adds the kept headers from `from` up to `to` of a chain (see
    // ChainIndex) after the entries of the track begun so far; false when
    // there is no room for another stretch, and the walk takes them one by
    // one.
    bool addStretch(std::int32_t from, std::int32_t to);
    // Ends the track begun; an incomplete walk (a read failed) is walked
    // again by the next read of the track.
    void finish(bool complete);

    // The file offset of the first header of the track, in storage order,
    // whose ID is C, H, R, N; -1 when there is none. The chain holds the
    // stretches added.
    std::int32_t find(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                      const ChainIndex& chain);

private:
    struct Entry {
        std::uint32_t id;
        std::int32_t offset;
    };
    // Kept headers of a chain that a walk went along, after `after` of its
    // entries.
    struct Stretch {
        std::int32_t from;
        std::int32_t to;
        std::int32_t after;
    };
    // Far more than the walks of one disk meet the chain in.
    static constexpr std::int32_t kMaxStretches = 1024;
    // A long walk (a crafted track) is searched through a table of the
    // first entry of each ID in it, made when it is first searched and
    // kept until another long walk is: a walk of 65,535 headers searched
    // for each of its 16 sectors is then scanned once, not 16 times.
    static constexpr std::int32_t kScannedUpTo = 256;
    const Entry* findLong(std::int32_t track, std::uint32_t id);
    void makeFirsts(std::int32_t begin, std::int32_t walked);
    enum class State : std::uint8_t { unknown, partial, complete };

    // Left uninitialised: only entries below `used` are read, and a reader
    // with static storage then keeps the array in zero-filled memory
    // instead of the program file.
    // The fields set at the start before the large tables, so that setting
    // them touches few pages.
    std::int32_t used = 0;
    std::int32_t walking = -1;
    std::int32_t firstsBegin = -1;  // the walk the table is of: its first entry and count
    std::int32_t firstsCount = 0;
    std::int32_t stretchesUsed = 0;
    bool anyComplete = false;  // a track walked whole since the last clear
    std::int32_t starts[d88::kTrackCount] = {};
    std::int32_t first[d88::kTrackCount] = {};
    std::int32_t count[d88::kTrackCount] = {};
    State state[d88::kTrackCount] = {};
    // Set by begin() and share(), before a track's stretches are read:
    // left uninitialised, so that a reader's start writes none of them.
    std::int32_t firstStretch[d88::kTrackCount];
    std::int32_t stretchCount[d88::kTrackCount];
    Stretch stretches[kMaxStretches];
    KeyIndex firsts;  // by ID, its first entry; touched by long walks alone
    Entry entries[kCapacity];
};

#endif
