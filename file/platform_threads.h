// SPDX-License-Identifier: MIT
// Threads of the C library, where the platform has them here (POSIX
// threads; not the WebAssembly build, nor Windows, where the programs run
// on one thread): a few workers started on one function, and the one lock
// and condition they share with the thread that started them. Where there
// are none, no worker starts and the lock does nothing, so the caller does
// the work itself.
#ifndef D88CUT_FILE_PLATFORM_THREADS_H
#define D88CUT_FILE_PLATFORM_THREADS_H

#include <cstdint>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#ifdef __linux__
#include <sched.h>
#endif
#define D88CUT_HAS_THREADS 1
#else
#define D88CUT_HAS_THREADS 0
#endif

namespace platform {

// Processors the workers may use besides the thread that starts them: 0
// where there are no threads.
std::int32_t spareProcessors();

class Workers {
public:
    static constexpr std::int32_t kMaxWorkers = 4;

    Workers();
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts up to `count` threads, each running step(context) until it
    // returns false, with every signal blocked (a signal is taken by the
    // thread that started them). Returns how many started. Once; again
    // only after stop() or join().
    std::int32_t start(std::int32_t count, bool (*step)(void*), void* stepContext);
    // Tells the threads to stop (stopping() is true until they have all
    // returned) and waits for them.
    void stop();
    // Waits for every thread started to return.
    void join();
    std::int32_t running() const { return started; }
    // Whether stop() was called: a step waiting for work returns false.
    // The lock held.
    bool stopping() const { return stopAsked; }

    // The shared lock, and waiting on it for a change another thread tells.
    void lock();
    void unlock();
    void wait();     // the lock held
    void tellAll();  // the lock held

private:
    std::int32_t started = 0;
    bool stopAsked = false;
#if D88CUT_HAS_THREADS
    bool (*run)(void*) = nullptr;
    void* context = nullptr;
    static void* runWorker(void* workers);
    bool startElsewhere(pthread_attr_t& attributes);
    pthread_t threads[kMaxWorkers];
#ifdef __linux__
    cpu_set_t allowed;    // the processors the starting thread may run on
    bool placed = false;  // the workers were started on the others
#endif
    pthread_mutex_t mutex;
    pthread_cond_t changed;
#endif
};

}  // namespace platform

#endif
