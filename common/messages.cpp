// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

namespace {

// "Cannot open the file." in Shift-JIS.
constexpr char kOpenFailureText[] = "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
                                    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

}  // namespace

// Console messages are best effort: nothing else can be done about a
// console that cannot be written to.
void printUsage(int argc, char* argv[], const char* defaultName)
{
    const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : defaultName;
    (void)std::fprintf(stderr, "Usage: %s [d88file]\n", program);
}

void printOpenFailure()
{
    (void)std::fputs(kOpenFailureText, stderr);
}
