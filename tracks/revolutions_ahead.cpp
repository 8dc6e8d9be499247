// SPDX-License-Identifier: MIT
#include "revolutions_ahead.h"

#include <algorithm>

#if D88CUT_HAS_THREADS

// Worker threads make the cells of coming revolutions ahead of time, and the caller takes them by
// revolution number. start hands out a batch of slots, each runOne call carries one slot from
// handed through working to made or failed, and take waits until its slot is one of the last two.
// Slot states and busy change under the workers' lock. Each new batch begins with finish, so no
// worker is still writing into a slot's buffer when that slot is handed out again.
bool RevolutionsAhead::start(const void* owner, Make make, std::int32_t first, std::int32_t count)
{
    finish();
    if (!started) {
        const std::int32_t spare = std::min(platform::spareProcessors(), platform::Workers::kMaxWorkers);
        started = spare > 0 && workers.start(spare, runOne, this) > 0;
        if (!started) {
            workers.join();
            return false;
        }
    }
    workers.lock();
    owner_ = owner;
    make_ = make;
    first_ = first;
    count_ = std::min(count, kMaxAhead);
    std::fill(states, states + count_, State::handed);
    workers.tellAll();
    workers.unlock();
    return true;
}

bool RevolutionsAhead::runOne(void* self)
{
    return static_cast<RevolutionsAhead*>(self)->runOne();
}

// Makes the cells of the next revolution handed out, waiting for one;
// false once stopped.
bool RevolutionsAhead::runOne()
{
    workers.lock();
    std::int32_t slot = -1;
    while (!workers.stopping()) {
        const State* const handed = std::find(states, states + count_, State::handed);
        if (handed != states + count_) {
            slot = static_cast<std::int32_t>(handed - states);
            break;
        }
        workers.wait();
    }
    if (slot < 0) {
        workers.unlock();
        return false;
    }
    // Marked before the lock is released, so that no other worker picks the same slot.
    states[slot] = State::working;
    ++busy;
    const std::int32_t revolution = first_ + slot;
    const void* owner = owner_;
    const Make make = make_;
    // The making runs unlocked, from copies of the batch's values, so several slots can be made at
    // once.
    workers.unlock();
    mfm::Cells cells;
    const DecodeOutcome outcome = make(owner, revolution, cellBytes[slot], cells);
    workers.lock();
    made[slot] = cells;
    states[slot] = outcome.problem == DecodeProblem::none ? State::made : State::failed;
    --busy;
    workers.tellAll();
    workers.unlock();
    return true;
}

bool RevolutionsAhead::take(std::int32_t revolution, mfm::Cells& cells)
{
    const std::int32_t i = revolution - first_;
    // With first_ 4 and count_ 3, revolutions 4 to 6 pass; after finish count_ is 0 and none does.
    // A refusal here leaves cells untouched.
    if (!started || i < 0 || i >= count_) {
        return false;
    }
    workers.lock();
    while (states[i] == State::handed || states[i] == State::working) {
        workers.wait();
    }
    const bool wasMade = states[i] == State::made;
    cells = made[i];
    taken += wasMade ? 1 : 0;
    workers.unlock();
    return wasMade;
}

void RevolutionsAhead::finish()
{
    if (!started) {
        return;
    }
    workers.lock();
    // What no worker has started is not made; what one has is waited for.
    std::replace(states, states + count_, State::handed, State::none);
    // busy counts slots between working and their result, so at zero no make call is still using
    // its owner.
    while (busy > 0) {
        workers.wait();
    }
    count_ = 0;
    workers.unlock();
}

void RevolutionsAhead::stop()
{
    if (!started) {
        return;
    }
    finish();
    workers.stop();
    started = false;
}

#else

bool RevolutionsAhead::start(const void*, Make, std::int32_t, std::int32_t)
{
    return false;
}

bool RevolutionsAhead::take(std::int32_t, mfm::Cells&)
{
    return false;
}

void RevolutionsAhead::finish() {}
void RevolutionsAhead::stop() {}

#endif
