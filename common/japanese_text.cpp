// SPDX-License-Identifier: MIT
#include "japanese_text.h"

#include <cstring>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <clocale>
#include <langinfo.h>
#include <unistd.h>
#endif

namespace {

// Keeps two encodings of each line and picks one as it is printed. chooseTerminalText() asks, for
// standard output and standard error apart, whether a UTF-8 terminal is there and stores the
// answers in two flags, which putJapaneseLine() reads. Until it has run both flags are false, so
// the Shift-JIS bytes go out.
struct LineText {
    const char* shiftJis;
    const char* utf8;
};

// "Disk「上」 を認識しました." and "ファイルをオープンできません.".
constexpr LineText kLines[] = {
    {"\x44\x69\x73\x6B\x81\x75\x8F\xE3\x81\x76\x20\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
     "\x2E\n",
     "Disk\xE3\x80\x8C\xE4\xB8\x8A\xE3\x80\x8D "
     "\xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81"
     "\x97\xE3\x81\x9F.\n"},
    {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82"
     "\xB9\x82"
     "\xF1\x2E\n",
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3"
     "\x83\xB3"
     "\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93.\n"},
};

bool stdoutIsUtf8Terminal = false;
bool stderrIsUtf8Terminal = false;

// The Windows console and the page's streams are not handled here: they
// get the Shift-JIS bytes.
bool isUtf8Terminal(int descriptor)
{
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    // The locale must be set before nl_langinfo() is asked, since a program starts in the "C"
    // locale. This changes LC_CTYPE for the whole process, though not when the descriptor is no
    // terminal.
    if (isatty(descriptor) != 1 || std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
#else
    (void)descriptor;
    return false;
#endif
}

}  // namespace

void chooseTerminalText()
{
    // Spelled out here because unistd.h, which has names for them, is not included in every build.
    constexpr int kStdout = 1;
    constexpr int kStderr = 2;
    stdoutIsUtf8Terminal = isUtf8Terminal(kStdout);
    stderrIsUtf8Terminal = isUtf8Terminal(kStderr);
}

void putJapaneseLine(JapaneseLine line, std::FILE* stream)
{
    // The enumerator is the index, so kLines must keep the order of JapaneseLine.
    const LineText& text = kLines[static_cast<int>(line)];
    const bool utf8 = stream == stdout ? stdoutIsUtf8Terminal : (stream == stderr && stderrIsUtf8Terminal);
    (void)std::fputs(utf8 ? text.utf8 : text.shiftJis, stream);
}
