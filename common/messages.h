// SPDX-License-Identifier: MIT
// Everything the programs tell the user goes through here. In each text,
// %s prints its string as putFileName() prints a name (control and
// reordering characters as \xHH), so that no file name can move the
// cursor, clear a terminal or pass for another; %d, %u and %X, with a
// width and the 0 flag, are printf's own.
#ifndef D88CUT_COMMON_MESSAGES_H
#define D88CUT_COMMON_MESSAGES_H

#include "image_file.h"

#if defined(__GNUC__)
#define D88CUT_PRINTF_LIKE(text, arguments) __attribute__((format(printf, text, arguments)))
#else
#define D88CUT_PRINTF_LIKE(text, arguments)
#endif

// The name diagnostics begin with ("d88cut", the default, or "d88ls").
void setProgramName(const char* name);

// "PROGRAM: " and the text and a newline on standard error, after
// standard output is flushed so that the two streams keep their order
// where both reach one place. Best effort: a console that cannot be
// written to has no one else to report to.
void diagnose(const char* format, ...) D88CUT_PRINTF_LIKE(1, 2);

// The text on standard output.
void printOut(const char* format, ...) D88CUT_PRINTF_LIKE(1, 2);

// "Usage: PROGRAM ARGUMENTS", PROGRAM as invoked (argv[0], which may be
// missing: then the program's name), on standard error.
void printUsage(int argc, char* argv[], const char* arguments);

// What a program's --help prints after its usage line.
struct HelpText {
    const char* arguments;  // as in the usage line
    const char* text;       // the lines after it
};

// `--help` or `--version` given as the only argument: prints the help (on
// standard output) or "PROGRAM VERSION" and returns true; the exit status
// is then that of finishOutput(). Any other command line, false.
bool answerOption(int argc, char* argv[], const HelpText& help);

// The image could not be opened (Shift-JIS text).
void printOpenFailure();

// Reports why an image could not be read. An image that would not open
// gets "PROGRAM: PATH: cannot open: REASON" when openReason (d88ls), else
// the fixed Shift-JIS open-failure text (d88cut).
void reportImageFault(const ImageFault& fault, const char* path, bool openReason);

// Flushes and closes standard output; false, with the reason reported,
// when any of its bytes could not be written.
bool finishOutput();

#endif
