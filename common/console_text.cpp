// SPDX-License-Identifier: MIT
#include "console_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>
#endif

namespace {

bool stdoutToPerson = false;
bool stderrToPerson = false;

constexpr unsigned kLastControl = 0x1F;
constexpr unsigned kDelete = 0x7F;

bool isControl(unsigned char byte)
{
    return byte <= kLastControl || byte == kDelete;
}

void putEscaped(std::FILE* stream, unsigned char byte)
{
    (void)std::fprintf(stream, "\\x%02X", static_cast<unsigned>(byte));
}

// Characters of a file name that a terminal would obey rather than show,
// or shows as nothing: the C1 controls (0x9B alone is CSI to many
// terminals), the marks and controls that reorder text, and the
// zero-width characters and line separators, so that a name could not
// seem another ("a<U+200B>b.d88" printed as "ab.d88").
struct CodePoints {
    char32_t first;
    char32_t last;
};
constexpr CodePoints kObeyed[] = {
    {0x80, 0x9F},     {0x61C, 0x61C},   {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF},
};

bool isObeyed(char32_t point)
{
    return std::any_of(std::begin(kObeyed), std::end(kObeyed), [point](const CodePoints& range) {
        return point >= range.first && point <= range.last;
    });
}

// The length of the well-formed UTF-8 sequence at `at` (2 to 4 bytes, not
// overlong, no surrogate, at most U+10FFFF) and its code point; 0 when
// there is none.
int utf8Sequence(const unsigned char* at, char32_t& point)
{
    constexpr unsigned char kLead2 = 0xC2;
    constexpr unsigned char kLead3 = 0xE0;
    constexpr unsigned char kLead4 = 0xF0;
    constexpr unsigned char kPastLead = 0xF5;
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    const int length = at[0] < kLead2      ? 0
                       : at[0] < kLead3    ? 2
                       : at[0] < kLead4    ? 3
                       : at[0] < kPastLead ? 4
                                           : 0;
    if (length == 0) {
        return 0;
    }
    point = at[0] & (0x7FU >> length);
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0U) != 0x80U) {
            return 0;  // also at the name's end: 0 is no continuation
        }
        point = (point << 6U) | (at[i] & 0x3FU);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return (point < kMinimum[length] || point > 0x10FFFF || surrogate) ? 0 : length;
}

// One character of a file name at `at`: its length in bytes (a UTF-8
// sequence whole, else one byte), and whether it is shown as \xHH: a
// control byte, a C1 or reordering character, a byte 0x80-0x9F alone (a
// C1 control to a terminal that reads bytes).
struct NameCharacter {
    int length;
    bool escaped;
};

NameCharacter nameCharacter(const unsigned char* at)
{
    constexpr unsigned char kLastC1 = 0x9F;
    char32_t point = 0;
    const int length = utf8Sequence(at, point);
    if (length > 0) {
        return {length, isObeyed(point)};
    }
    return {1, isControl(at[0]) || (at[0] >= 0x80 && at[0] <= kLastC1)};
}

#if defined(_WIN32)

constexpr int kMaxText = 4096;

bool goesToConsole(DWORD which)
{
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-16 to the console of the stream, after what stdio holds.
void putWide(std::FILE* stream, const wchar_t* text, int length)
{
    (void)std::fflush(stream);
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    (void)WriteConsoleW(handle, text, static_cast<DWORD>(length), &written, nullptr);
}

// One character of a name (its UTF-8 bytes) in the ANSI code page's bytes;
// one the code page lacks as the escapes of its UTF-8 bytes, as the POSIX
// build writes a byte it cannot show: never "?", which would print two
// names alike, nor a look-alike (best fit would write Ü as U, another
// file's name).
void putAnsiCharacter(std::FILE* stream, const char* character, int length)
{
    wchar_t wide[2];
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character, length, wide, 2);
    char ansi[8];
    BOOL lacked = FALSE;
    const int bytes = units > 0 ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, ansi,
                                                      sizeof ansi, nullptr, &lacked)
                                : 0;
    if (bytes > 0 && lacked == FALSE) {
        (void)std::fwrite(ansi, 1, static_cast<std::size_t>(bytes), stream);
        return;
    }
    for (int i = 0; i < length; ++i) {
        putEscaped(stream, static_cast<unsigned char>(character[i]));
    }
}

// A run of a name with no control byte: UTF-16 to a console, the ANSI code
// page's bytes to a pipe or a file, as the programs wrote names before.
// Pieces end before a byte that goes on a UTF-8 sequence, so that none is
// split.
void putNameRun(std::FILE* stream, const char* run, std::size_t length)
{
    if (!isPersonsTerminal(stream)) {
        for (std::size_t at = 0; at < length;) {
            char32_t point = 0;
            const int sequence = utf8Sequence(reinterpret_cast<const unsigned char*>(run + at), point);
            const int bytes = sequence > 0 ? sequence : 1;
            if (bytes == 1 && static_cast<unsigned char>(run[at]) < 0x80) {
                (void)std::fputc(run[at], stream);
            } else {
                putAnsiCharacter(stream, run + at, bytes);
            }
            at += static_cast<std::size_t>(bytes);
        }
        return;
    }
    while (length > 0) {
        int part = length < static_cast<std::size_t>(kMaxText / 4) ? static_cast<int>(length) : kMaxText / 4;
        while (static_cast<std::size_t>(part) < length && part > 1 && (run[part] & 0xC0) == 0x80) {
            --part;
        }
        wchar_t wide[kMaxText];
        const int units = MultiByteToWideChar(CP_UTF8, 0, run, part, wide, kMaxText);
        putWide(stream, wide, units);
        run += part;
        length -= static_cast<std::size_t>(part);
    }
}

// The UTF-16 of the Shift-JIS character at `at` (1 or 2 bytes); 0 units
// when it does not decode.
int decodeShiftJis(const unsigned char* at, int length, wchar_t* wide)
{
    return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(at), length, wide, 2);
}

#elif !defined(__EMSCRIPTEN__)

bool isUtf8Terminal(int descriptor)
{
    if (isatty(descriptor) != 1 || std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

#endif

#if !defined(_WIN32)
// Elsewhere a name is its bytes.
void putNameRun(std::FILE* stream, const char* run, std::size_t length)
{
    (void)std::fwrite(run, 1, length, stream);
}
#endif

// Bytes of the Shift-JIS character that starts with `lead`: two for the
// lead bytes of double-byte characters, one otherwise.
int shiftJisLength(unsigned char lead)
{
    return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
}

bool isPlainAscii(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Single bytes that code page 932 gives no character, though the
// converters map some of them to one (0x80 to the invisible U+0080).
bool isNoCharacter(const unsigned char* at, int length)
{
    return length == 1 && (at[0] == 0x80 || at[0] == 0xA0 || at[0] >= 0xFD);
}

// Writes the one Shift-JIS character at `at` to a person, decoded; false
// when it does not decode.
bool putDecoded(std::FILE* stream, const unsigned char* at, int length)
{
    if (isNoCharacter(at, length)) {
        return false;
    }
#if defined(_WIN32)
    wchar_t wide[2];
    const int units = decodeShiftJis(at, length, wide);
    if (units <= 0) {
        return false;
    }
    putWide(stream, wide, units);
    return true;
#elif !defined(__EMSCRIPTEN__)
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with (iconv_t)-1
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char in[2] = {static_cast<char>(at[0]), length > 1 ? static_cast<char>(at[1]) : '\0'};
    char out[8];
    char* from = in;
    char* to = out;
    std::size_t inLeft = static_cast<std::size_t>(length);
    std::size_t outLeft = sizeof out;
    const bool decoded =
        iconv(converter, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    (void)iconv_close(converter);
    if (decoded) {
        (void)std::fwrite(out, 1, sizeof out - outLeft, stream);
    }
    return decoded;
#else
    (void)stream;
    (void)at;
    (void)length;
    return false;
#endif
}

}  // namespace

void chooseTerminalText()
{
#if defined(_WIN32)
    stdoutToPerson = goesToConsole(STD_OUTPUT_HANDLE);
    stderrToPerson = goesToConsole(STD_ERROR_HANDLE);
#elif !defined(__EMSCRIPTEN__)
    constexpr int kStdout = 1;
    constexpr int kStderr = 2;
    stdoutToPerson = isUtf8Terminal(kStdout);
    stderrToPerson = isUtf8Terminal(kStderr);
#endif
}

bool isPersonsTerminal(std::FILE* stream)
{
    return stream == stdout ? stdoutToPerson : (stream == stderr && stderrToPerson);
}

void putTerminalText(std::FILE* stream, const char* utf8, std::size_t length)
{
#if defined(_WIN32)
    wchar_t wide[kMaxText];
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), wide, kMaxText);
    putWide(stream, wide, units);
#else
    (void)std::fwrite(utf8, 1, length, stream);
#endif
}

// On POSIX systems a backslash is shown doubled, so that every name printed
// reads back to one string of bytes; on Windows it separates folders.
void putFileName(std::FILE* stream, const char* name)
{
#if defined(_WIN32)
    constexpr bool kDoubleBackslash = false;
#else
    constexpr bool kDoubleBackslash = true;
#endif
    const auto* run = reinterpret_cast<const unsigned char*>(name);
    const auto* at = run;
    while (*at != 0) {
        const NameCharacter character = nameCharacter(at);
        const bool backslash = kDoubleBackslash && *at == '\\';
        if (!character.escaped && !backslash) {
            at += character.length;
            continue;
        }
        putNameRun(stream, reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
        if (backslash) {
            (void)std::fputs("\\\\", stream);
        }
        for (int i = 0; character.escaped && i < character.length; ++i) {
            putEscaped(stream, at[i]);
        }
        at += character.length;
        run = at;
    }
    putNameRun(stream, reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
}

void putDiskName(std::FILE* stream, const char* name)
{
    const bool person = isPersonsTerminal(stream);
    (void)std::fputc('"', stream);
    const auto* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != 0) {
        const int length = at[1] == 0 ? 1 : shiftJisLength(*at);
        if (isPlainAscii(*at)) {
            (void)std::fputc(*at, stream);
        } else if (person && *at >= 0x80 && putDecoded(stream, at, length)) {
            at += length;
            continue;
        } else {
            putEscaped(stream, *at);
        }
        ++at;
    }
    (void)std::fputc('"', stream);
}
