// SPDX-License-Identifier: MIT
// Text for a person at a terminal or a console, bytes unchanged for a
// program. What goes to a pipe or a file is what the programs have always
// written: the Shift-JIS lines, names as their bytes (in the ANSI code
// page on Windows). A POSIX terminal whose locale's character set is
// UTF-8 gets UTF-8, and a Windows console gets UTF-16 through
// WriteConsoleW, whatever its code page, which is never changed.
#ifndef D88CUT_COMMON_CONSOLE_TEXT_H
#define D88CUT_COMMON_CONSOLE_TEXT_H

#include <cstddef>
#include <cstdio>

// Looks once at standard output and standard error: which of them goes to
// a person. Until it is called, both take bytes.
void chooseTerminalText();

// Whether the stream goes to a person's UTF-8 terminal or console.
bool isPersonsTerminal(std::FILE* stream);

// Writes UTF-8 text to a stream that goes to a person.
void putTerminalText(std::FILE* stream, const char* utf8, std::size_t length);

// Writes the name of a file as the command line gave it (UTF-8 on
// Windows, bytes elsewhere). Shown as \xHH, byte by byte: control bytes,
// C1 controls (U+0080-U+009F, and a byte 0x80-0x9F that begins no UTF-8
// sequence), and the characters that reorder text (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069). On POSIX systems a backslash is
// shown as \\.
void putFileName(std::FILE* stream, const char* name);

// Writes a disk's name, Shift-JIS bytes, between quotes: to a person
// decoded, each character that does not decode as \xHH; to a program
// every byte outside printable ASCII as \xHH. A quote or a backslash is
// always \x22 or \x5C.
void putDiskName(std::FILE* stream, const char* name);

#endif
