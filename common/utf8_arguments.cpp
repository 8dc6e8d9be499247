// SPDX-License-Identifier: MIT
#include "utf8_arguments.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// A Windows command line holds at most 32,767 UTF-16 units; each becomes
// at most 3 bytes of UTF-8, and each argument takes at least one unit and
// a space.
constexpr int kMaxUnits = 32768;
constexpr int kMaxArguments = kMaxUnits / 2 + 1;
char text[3 * kMaxUnits + kMaxArguments];
char* arguments[kMaxArguments + 1];

}  // namespace

int runWithUtf8Arguments(int argc, wchar_t* argv[], ProgramMain programMain)
{
    int used = 0;
    int count = 0;
    for (; count < argc && count < kMaxArguments; ++count) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[count], -1, text + used,
                                              static_cast<int>(sizeof text) - used, nullptr, nullptr);
        if (bytes <= 0) {
            break;  // cannot happen for a real command line
        }
        arguments[count] = text + used;
        used += bytes;
    }
    arguments[count] = nullptr;
    return programMain(count, arguments);
}
#endif
