// SPDX-License-Identifier: MIT
#include "revolutions_ahead.h"

#include <algorithm>

#if D88CUT_HAS_THREADS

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
    for (std::int32_t i = 0; i < count_; ++i) {
        slots[i].state = State::handed;
    }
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
    Slot* slot = nullptr;
    while (!workers.stopping()) {
        Slot* const handed =
            std::find_if(slots, slots + count_, [](const Slot& s) { return s.state == State::handed; });
        if (handed != slots + count_) {
            slot = handed;
            break;
        }
        workers.wait();
    }
    if (slot == nullptr) {
        workers.unlock();
        return false;
    }
    slot->state = State::working;
    ++busy;
    const std::int32_t revolution = first_ + static_cast<std::int32_t>(slot - slots);
    const void* owner = owner_;
    const Make make = make_;
    workers.unlock();
    mfm::Cells cells;
    const DecodeOutcome outcome = make(owner, revolution, slot->cellBytes, cells);
    workers.lock();
    slot->cells = cells;
    slot->state = outcome.problem == DecodeProblem::none ? State::made : State::failed;
    --busy;
    workers.tellAll();
    workers.unlock();
    return true;
}

bool RevolutionsAhead::take(std::int32_t revolution, mfm::Cells& cells)
{
    const std::int32_t i = revolution - first_;
    if (!started || i < 0 || i >= count_) {
        return false;
    }
    workers.lock();
    while (slots[i].state == State::handed || slots[i].state == State::working) {
        workers.wait();
    }
    const bool made = slots[i].state == State::made;
    cells = slots[i].cells;
    taken += made ? 1 : 0;
    workers.unlock();
    return made;
}

void RevolutionsAhead::finish()
{
    if (!started) {
        return;
    }
    workers.lock();
    // What no worker has started is not made; what one has is waited for.
    for (std::int32_t i = 0; i < count_; ++i) {
        slots[i].state = slots[i].state == State::handed ? State::none : slots[i].state;
    }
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
