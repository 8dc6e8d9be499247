// SPDX-License-Identifier: MIT
#include "signal_cleanup.h"

#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

constexpr std::size_t kPathSize = 64;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing else: the path and whether it is to
// be removed live here, for the one temporary file of the process.
char pendingPath[kPathSize];
volatile std::sig_atomic_t pending = 0;
bool installed = false;

}  // namespace

extern "C" {
static void removeAndEnd(int signal)
{
    if (pending != 0) {
        (void)unlink(pendingPath);
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    (void)sigaction(signal, &action, nullptr);
    (void)raise(signal);
}
}

namespace platform {

void removeOnSignal(const char* path)
{
    pending = 0;
    if (std::strlen(path) >= kPathSize) {
        return;
    }
    std::memcpy(pendingPath, path, std::strlen(path) + 1);
    if (!installed) {
        installed = true;
        for (const int signal : kSignals) {
            struct sigaction old = {};
            if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
                struct sigaction action = {};
                action.sa_handler = removeAndEnd;
                (void)sigemptyset(&action.sa_mask);
                (void)sigaction(signal, &action, nullptr);
            }
        }
    }
    pending = 1;
}

void keepOnSignal()
{
    pending = 0;
}

}  // namespace platform

#else

namespace platform {

void removeOnSignal(const char* /*path*/) {}

void keepOnSignal() {}

}  // namespace platform

#endif
