// SPDX-License-Identifier: MIT
// Revolutions of an SCP capture decoded ahead on worker threads, where
// the platform has them: the reader says which it will ask for, in order,
// and takes each one's flux and cells as a worker made them, exactly as it
// would make them itself. The PLL is most of the time a capture costs, and
// revolutions are decoded independently of each other.
#ifndef D88CUT_TRACKS_SCP_AHEAD_H
#define D88CUT_TRACKS_SCP_AHEAD_H

#include <cstdint>

#include "mfm_track.h"
#include "platform_threads.h"
#include "recorded_image.h"
#include "scp_format.h"

namespace scp {

// The flux of one revolution of a track as read from the file, with the
// start of the next as far as its cells past the index need, and the
// cells decoded from it: what one load fills.
struct FluxLoad {
    std::int32_t entry = -1;
    std::int32_t revolution = -1;
    std::int32_t fluxAt[2] = {};     // where each part lies in fluxBytes
    std::int32_t fluxCount[2] = {};  // and its values
    std::uint32_t indexTicks = 0;    // the revolution's length, as its entry gives it
    std::uint64_t fluxStart = 0;     // where its own flux lies in the file
    std::uint64_t fluxEnd = 0;
    // The two reads that loaded it: the track's header, and the span of
    // flux.
    std::uint64_t headerAt = 0;
    std::int32_t headerSize = 0;
    std::uint64_t spanAt = 0;
    std::int32_t span = 0;
    // Left uninitialised, as the buffers below: each is written before it
    // is read.
    std::uint8_t header[kMostTrackHeader];
    std::uint8_t fluxBytes[kMaxFluxBytes];
    std::uint8_t cellBytes[mfm::kMaxCells / 8];
};

class ScpTracks;

class DecodeAhead {
public:
    struct Job {
        std::int32_t entry;
        std::int32_t revolution;
    };
    // Every track's reads that are merged (TrackMerger::kMaxReads).
    static constexpr std::int32_t kMaxJobs = kTrackEntries * 8;

    DecodeAhead() = default;
    ~DecodeAhead() { stop(); }
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts decoding the jobs, in their order, as far ahead of what is
    // taken as there are slots, on as many workers as `workerCount` says
    // (-1: as many as there are spare processors, up to kMaxWorkers);
    // `tracks` is open and stays so until stop(). Does nothing where there
    // are no threads.
    void start(const ScpTracks& tracks, const Job* jobList, std::int32_t count, std::int32_t workerCount);
    // A revolution a worker decoded (waiting for it if one is decoding it)
    // and its cells; null when none did, or its load failed: the caller
    // then decodes it. Valid until the next take() or stop().
    const FluxLoad* take(std::int32_t entry, std::int32_t revolution, mfm::Cells& cells);
    // Waits for the workers and drops every job.
    void stop();
    // Revolutions taken from the workers since the last start().
    std::int32_t takenCount() const { return taken; }

private:
    std::int32_t taken = 0;
#if D88CUT_HAS_THREADS
    enum class State : std::uint8_t { free, working, made, failed, taken };
    struct Slot {
        State state = State::free;
        std::int32_t job = -1;
        mfm::Cells cells;
        FluxLoad load;
    };
    static bool runOneJob(void* self);
    bool runOneJob();
    Slot* slotOf(std::int32_t entry, std::int32_t revolution);

    static constexpr std::int32_t kSlots = platform::Workers::kMaxWorkers + 2;
    platform::Workers workers;
    const ScpTracks* source = nullptr;
    std::int32_t jobCount = 0;
    std::int32_t nextJob = 0;  // the first no worker has started
    Job jobs[kMaxJobs];
    Slot slots[kSlots];
#endif
};

}  // namespace scp

#endif
