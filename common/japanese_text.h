// SPDX-License-Identifier: MIT
// The programs' two Japanese lines. What goes to a pipe or a file is the
// Shift-JIS text, byte for byte; a person's terminal or console gets the
// same text in its own form (see console_text.h), so that it reads right.
#ifndef D88CUT_COMMON_JAPANESE_TEXT_H
#define D88CUT_COMMON_JAPANESE_TEXT_H

#include <cstdio>

#include "console_text.h"

enum class JapaneseLine {
    recognised,  // "Disk" + the bracketed kanji for upper + "recognised."
    cannotOpen,  // "Cannot open the file."
};

// Writes the line, with its newline, to stdout or stderr.
void putJapaneseLine(JapaneseLine line, std::FILE* stream);

#endif
