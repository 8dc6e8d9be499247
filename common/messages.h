// SPDX-License-Identifier: MIT
// The command-line errors that d88cut and d88ls share, on standard error.
#ifndef D88CUT_COMMON_MESSAGES_H
#define D88CUT_COMMON_MESSAGES_H

// "Usage: PROGRAM [d88file]", PROGRAM as invoked (argv[0], which may be
// missing: then defaultName).
void printUsage(int argc, char* argv[], const char* defaultName);

// The image could not be opened (Shift-JIS text).
void printOpenFailure();

#endif
