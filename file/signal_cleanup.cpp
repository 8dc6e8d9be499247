// SPDX-License-Identifier: MIT
#include "signal_cleanup.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform_file.h"
#else
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

constexpr std::size_t kPathSize =
    4200;  // an output path of 4096 bytes, with the temporary name's dot and suffix
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing else: the path and whether it is to
// be removed live here, for the one temporary file of the process.
char pendingPath[kPathSize];
volatile std::sig_atomic_t pending = 0;
bool installed = false;

// The set of the signals that remove the file.
sigset_t heldSignals()
{
    sigset_t held;
    (void)sigemptyset(&held);
    for (const int signal : kSignals) {
        (void)sigaddset(&held, signal);
    }
    return held;
}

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

void holdSignals()
{
    const sigset_t held = heldSignals();
    (void)sigprocmask(SIG_BLOCK, &held, nullptr);
}

void releaseSignals()
{
    const sigset_t held = heldSignals();
    (void)sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void endIfInterrupted() {}

}  // namespace platform

#else

namespace {

// Ctrl+C and Ctrl+Break reach a handler on a thread of its own, which can
// only mark them; the writing thread acts on the mark between its steps.
constexpr std::size_t kPathSize =
    4200;  // an output path of 4096 bytes, with the temporary name's dot and suffix
char pendingPath[kPathSize];
volatile LONG pending = 0;
volatile LONG interrupted = 0;
bool installed = false;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ||
        InterlockedCompareExchange(&pending, 0, 0) == 0) {
        return FALSE;  // the default: the program ends at once
    }
    (void)InterlockedExchange(&interrupted, 1);
    return TRUE;
}

}  // namespace

namespace platform {

void removeOnSignal(const char* path)
{
    (void)InterlockedExchange(&pending, 0);
    if (std::strlen(path) >= kPathSize) {
        return;
    }
    std::memcpy(pendingPath, path, std::strlen(path) + 1);
    if (!installed) {
        installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    }
    (void)InterlockedExchange(&pending, 1);
}

void holdSignals() {}
void releaseSignals() {}

void endIfInterrupted()
{
    if (InterlockedCompareExchange(&interrupted, 0, 0) == 0) {
        return;
    }
    if (InterlockedCompareExchange(&pending, 0, 0) != 0) {
        (void)removeName(pendingPath);
    }
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void keepOnSignal()
{
    (void)InterlockedExchange(&pending, 0);
    endIfInterrupted();
}

}  // namespace platform

#endif
