// SPDX-License-Identifier: MIT
// The programs' two Japanese lines. What goes to a pipe or a file is the
// Shift-JIS text, byte for byte; a terminal whose locale's character set
// is UTF-8 gets the same text in UTF-8, so that a person can read it.
#ifndef D88CUT_COMMON_JAPANESE_TEXT_H
#define D88CUT_COMMON_JAPANESE_TEXT_H

#include <cstdio>

enum class JapaneseLine {
    recognised,  // "Disk" + the bracketed kanji for upper + "recognised."
    cannotOpen,  // "Cannot open the file."
};

// Looks once at standard output and standard error: which of them is a
// terminal with a UTF-8 locale (LC_ALL, LC_CTYPE, LANG). Until it is
// called, both get Shift-JIS.
void chooseTerminalText();

// Writes the line, with its newline, to stdout or stderr.
void putJapaneseLine(JapaneseLine line, std::FILE* stream);

#endif
