// SPDX-License-Identifier: MIT
#include "scp_ahead.h"

#include <algorithm>

#include "scp_image.h"

namespace scp {

#if D88CUT_HAS_THREADS

void DecodeAhead::start(const ScpTracks& tracks, const Job* jobList, std::int32_t count,
                        std::int32_t workerCount)
{
    stop();
    const std::int32_t spare =
        std::min(workerCount < 0 ? platform::spareProcessors() : workerCount, platform::Workers::kMaxWorkers);
    if (spare <= 0 || count <= 0) {
        return;
    }
    source = &tracks;
    jobCount = std::min(count, kMaxJobs);
    std::copy(jobList, jobList + jobCount, jobs);
    nextJob = 0;
    taken = 0;
    if (workers.start(std::min(spare, jobCount), runOneJob, this) == 0) {
        jobCount = 0;  // no thread could start: the reader decodes them itself
    }
}

bool DecodeAhead::runOneJob(void* self)
{
    return static_cast<DecodeAhead*>(self)->runOneJob();
}

// Takes the next job when a slot is free, waiting for one, and decodes it;
// false once there is no job left or the workers are stopped.
bool DecodeAhead::runOneJob()
{
    workers.lock();
    Slot* slot = nullptr;
    while (!workers.stopping() && nextJob < jobCount) {
        if (jobs[nextJob].revolution < 0) {
            ++nextJob;  // the reader took it
            continue;
        }
        auto* const free =
            std::find_if(slots, slots + kSlots, [](const Slot& s) { return s.state == State::free; });
        if (free != slots + kSlots) {
            slot = free;
            break;
        }
        workers.wait();
    }
    if (slot == nullptr) {
        workers.unlock();
        return false;
    }
    const Job job = jobs[nextJob];
    slot->job = nextJob++;
    slot->state = State::working;
    workers.tellAll();  // the reader may wait for this job to start
    workers.unlock();
    mfm::Cells cells;
    const DecodeOutcome outcome = source->decodeInto(job.entry, job.revolution, slot->load, cells);
    workers.lock();
    slot->cells = cells;
    slot->state = outcome.problem == DecodeProblem::none ? State::made : State::failed;
    workers.tellAll();
    workers.unlock();
    return true;
}

DecodeAhead::Slot* DecodeAhead::slotOf(std::int32_t entry, std::int32_t revolution)
{
    for (Slot& slot : slots) {
        if ((slot.state == State::working || slot.state == State::made || slot.state == State::failed) &&
            jobs[slot.job].entry == entry && jobs[slot.job].revolution == revolution) {
            return &slot;
        }
    }
    return nullptr;
}

const FluxLoad* DecodeAhead::take(std::int32_t entry, std::int32_t revolution, mfm::Cells& cells)
{
    if (workers.running() == 0) {
        return nullptr;
    }
    workers.lock();
    // The slot taken last is free again: its cells have been used.
    for (Slot& slot : slots) {
        slot.state = slot.state == State::taken ? State::free : slot.state;
    }
    Slot* slot = slotOf(entry, revolution);
    for (std::int32_t j = nextJob; slot == nullptr && j < jobCount; ++j) {
        if (jobs[j].entry != entry || jobs[j].revolution != revolution) {
            continue;
        }
        // The next job, with a slot free: a worker starts it at once.
        // Further on, the reader decodes it itself.
        const bool next = j == nextJob && std::any_of(slots, slots + kSlots,
                                                      [](const Slot& s) { return s.state == State::free; });
        if (!next) {
            jobs[j].revolution = -1;  // left to the reader
            break;
        }
        workers.tellAll();  // a worker waiting for the slot freed above
        workers.wait();
        slot = slotOf(entry, revolution);
        j = nextJob - 1;  // looked for again from where the workers are
    }
    while (slot != nullptr && slot->state == State::working) {
        workers.wait();
    }
    const FluxLoad* made = nullptr;
    if (slot != nullptr) {
        made = slot->state == State::made ? &slot->load : nullptr;
        cells = slot->cells;
        taken += made != nullptr ? 1 : 0;
        slot->state = made != nullptr ? State::taken : State::free;
    }
    workers.tellAll();
    workers.unlock();
    return made;
}

void DecodeAhead::stop()
{
    if (workers.running() == 0) {
        return;
    }
    workers.stop();
    for (Slot& slot : slots) {
        slot.state = State::free;
    }
    jobCount = 0;
    nextJob = 0;
}

#else

void DecodeAhead::start(const ScpTracks&, const Job*, std::int32_t, std::int32_t) {}

const FluxLoad* DecodeAhead::take(std::int32_t, std::int32_t, mfm::Cells&)
{
    return nullptr;
}

void DecodeAhead::stop() {}

#endif

}  // namespace scp
