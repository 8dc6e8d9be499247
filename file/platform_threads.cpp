// SPDX-License-Identifier: MIT
#include "platform_threads.h"

#if D88CUT_HAS_THREADS
#include <csignal>
#include <unistd.h>
#endif

namespace platform {

#if D88CUT_HAS_THREADS

std::int32_t spareProcessors()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<std::int32_t>(online > 64 ? 63 : online - 1) : 0;
}

Workers::Workers()
{
    pthread_mutex_init(&mutex, nullptr);
    pthread_cond_init(&changed, nullptr);
}

Workers::~Workers()
{
    join();
    pthread_cond_destroy(&changed);
    pthread_mutex_destroy(&mutex);
}

void* Workers::runWorker(void* workers)
{
    const Workers* self = static_cast<const Workers*>(workers);
#ifdef __linux__
    if (self->placed) {
        (void)sched_setaffinity(0, sizeof self->allowed, &self->allowed);  // anywhere, once running
    }
#endif
    while (self->run(self->context)) {
    }
    return nullptr;
}

// Where a new thread would be put on the processor of the thread that
// starts it, and run there only once that one waits (on the virtual
// machine of the benchmark, after the 0.8 ms of work that d88ls does
// beside a worker on an HFE image), the workers are started on the other
// processors this thread may use; whether there are any.
bool Workers::startElsewhere(pthread_attr_t& attributes)
{
#ifdef __linux__
    placed = false;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return false;
    }
    cpu_set_t others = allowed;
    CPU_CLR(static_cast<std::size_t>(here), &others);
    placed = CPU_COUNT(&others) > 0 && pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
    return placed;
#else
    (void)attributes;
    return false;
#endif
}

std::int32_t Workers::start(std::int32_t count, bool (*step)(void*), void* stepContext)
{
    if (started > 0) {
        return 0;  // joined first
    }
    // Set before any thread starts, and only read by them.
    run = step;
    context = stepContext;
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    pthread_attr_t attributes;
    const bool attributed = pthread_attr_init(&attributes) == 0;
    const bool elsewhere = attributed && startElsewhere(attributes);
    while (started < count && started < kMaxWorkers &&
           pthread_create(&threads[started], elsewhere ? &attributes : nullptr, runWorker, this) == 0) {
        ++started;
    }
    if (attributed) {
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return started;
}

void Workers::stop()
{
    if (started == 0) {
        return;
    }
    lock();
    stopAsked = true;
    tellAll();
    unlock();
    join();
    stopAsked = false;
}

void Workers::join()
{
    for (; started > 0; --started) {
        pthread_join(threads[started - 1], nullptr);
    }
}

void Workers::lock()
{
    pthread_mutex_lock(&mutex);
}

void Workers::unlock()
{
    pthread_mutex_unlock(&mutex);
}

void Workers::wait()
{
    pthread_cond_wait(&changed, &mutex);
}

void Workers::tellAll()
{
    pthread_cond_broadcast(&changed);
}

#else

std::int32_t spareProcessors()
{
    return 0;
}

Workers::Workers() = default;
Workers::~Workers() = default;

std::int32_t Workers::start(std::int32_t, bool (*)(void*), void*)
{
    return 0;
}

void Workers::stop() {}
void Workers::join() {}
void Workers::lock() {}
void Workers::unlock() {}
void Workers::wait() {}
void Workers::tellAll() {}

#endif

}  // namespace platform
