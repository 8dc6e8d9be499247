// SPDX-License-Identifier: MIT
// The revolutions of a side whose flux is in memory (a KryoFlux stream
// file's, decoded into ticks) turned into cells on worker threads, where
// the platform has them, while the reader decodes those made already:
// each revolution's cells are made by the reader's own function, so that
// they are those it makes itself, bit for bit.
#ifndef D88CUT_TRACKS_REVOLUTIONS_AHEAD_H
#define D88CUT_TRACKS_REVOLUTIONS_AHEAD_H

#include <cstdint>

#include "mfm_track.h"
#include "platform_threads.h"
#include "recorded_image.h"

class RevolutionsAhead {
public:
    // Revolutions handed out at once: every read of a track that is merged
    // (TrackMerger::kMaxReads).
    static constexpr std::int32_t kMaxAhead = 8;
    // Makes a revolution's cells into `cellBytes` (mfm::kMaxCells / 8
    // bytes); safe beside other calls of it, while the flux stays.
    using Make = DecodeOutcome (*)(const void* owner, std::int32_t revolution, std::uint8_t* cellBytes,
                                   mfm::Cells& cells);

    RevolutionsAhead() = default;
    ~RevolutionsAhead() { stop(); }
    RevolutionsAhead(const RevolutionsAhead&) = delete;
    RevolutionsAhead& operator=(const RevolutionsAhead&) = delete;

    // Hands revolutions first to first + count - 1 to the workers (started
    // at the first call, up to the spare processors); false, handing out
    // nothing, where there are none. The flux stays until finish().
    bool start(const void* owner, Make make, std::int32_t first, std::int32_t count);
    // The cells of a revolution handed out, waited for; false when it was
    // not, or its cells could not be made (the reader then makes them).
    // Valid until the next start().
    bool take(std::int32_t revolution, mfm::Cells& cells);
    // Waits until no worker reads the flux, and drops what was handed out.
    void finish();
    // finish(), and the workers joined.
    void stop();
    // Revolutions taken as made by the workers, in all.
    std::int32_t takenCount() const { return taken; }

private:
    std::int32_t taken = 0;
#if D88CUT_HAS_THREADS
    enum class State : std::uint8_t { none, handed, working, made, failed };
    static bool runOne(void* self);
    bool runOne();

    platform::Workers workers;
    bool started = false;
    const void* owner_ = nullptr;
    Make make_ = nullptr;
    std::int32_t first_ = 0;
    std::int32_t count_ = 0;
    std::int32_t busy = 0;  // workers making cells now
    // Each revolution handed out: its state and cells side by side, before
    // the bytes of the cells, so that a reader that never decodes ahead
    // (an HFE image) touches no page of those.
    State states[kMaxAhead] = {};
    mfm::Cells made[kMaxAhead];
    std::uint8_t cellBytes[kMaxAhead][mfm::kMaxCells / 8];  // left uninitialised: written before it is read
#endif
};

#endif
