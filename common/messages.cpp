// SPDX-License-Identifier: MIT
#include "messages.h"

#include "japanese_text.h"
#include "message_texts.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns formats and image faults into the text the user sees. diagnose(), printOut() and
// writeFormatted() each open an argument list and give it to writeText(), which copies plain
// characters and leaves each conversion to writeConversion(). reportImageFault() picks the message
// for a fault, with describeProblem() wording the reason first where a recording could not be
// decoded. The program name set by setProgramName() is shared by the prefixes, the usage line and
// the version. finishOutput() closes standard output, so it has to come after everything printed
// there.
const char* programName = "d88cut";

constexpr int kDecimal = 10;
// Wider fields are cut to this: "%100d" pads to 64 columns.
constexpr long kMaxWidth = 64;

void writeEscaped(std::FILE* stream, const char* text)
{
    putFileName(stream, text);
}

// Prints one conversion: the flag 0 and a width, then its letter.
void writeConversion(std::FILE* stream, const char* spec, std::va_list& arguments)
{
    // The 0 is only looked at, not stepped over, as strtol() takes it as a leading digit: "02X"
    // gives width 2 and leaves end at X. A bare "d" gives width 0, which pads nothing, and end
    // stays on the letter.
    const bool zero = *spec == '0';
    char* end = nullptr;
    const long width = std::strtol(spec, &end, kDecimal);
    const int shown = static_cast<int>(width > kMaxWidth ? kMaxWidth : width);
    switch (*end) {
    case 's':
        // The width is not used for strings.
        writeEscaped(stream, va_arg(arguments, const char*));
        break;
    case 'd':
        (void)std::fprintf(stream, zero ? "%0*d" : "%*d", shown, va_arg(arguments, int));
        break;
    case 'u':
        (void)std::fprintf(stream, zero ? "%0*u" : "%*u", shown, va_arg(arguments, unsigned));
        break;
    case 'X':
        (void)std::fprintf(stream, zero ? "%0*X" : "%*X", shown, va_arg(arguments, unsigned));
        break;
    // No argument is taken here. A new conversion therefore needs its own case, or those after it
    // would read the wrong arguments.
    default:
        (void)std::fputc(*end, stream);  // "%%"
        break;
    }
}

// printf for the conversions above, with %s escaped.
void writeText(std::FILE* stream, const char* format, std::va_list& arguments)
{
    for (const char* at = format; *at != '\0'; ++at) {
        // Counts the digits between the percent sign and the letter: 2 for "%02X", 0 for "%s".
        const std::size_t length = *at == '%' ? std::strspn(at + 1, "0123456789") : 0;
        // A percent sign with no letter before the end of the format is printed as it stands,
        // which keeps the steps below from running past the terminator.
        if (*at != '%' || at[1 + length] == '\0') {
            (void)std::fputc(*at, stream);
            continue;
        }
        // The list goes by reference, so each argument taken here is also gone for the next
        // conversion.
        writeConversion(stream, at + 1, arguments);
        // Stops on the letter, and the loop's own step passes it: for "%02X" that is 3 here and 1
        // there.
        at += length + 1;
    }
}

// Declared apart from its definition because GCC does not accept the attribute in this place on a
// definition. The numbers are the positions of the format and of its first argument.
void writeFormatted(std::FILE* stream, const char* format, ...) D88CUT_PRINTF_LIKE(2, 3);

// NOLINTNEXTLINE(cert-dcl50-cpp): as diagnose
void writeFormatted(std::FILE* stream, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    writeText(stream, format, arguments);
    va_end(arguments);
}

}  // namespace

void setProgramName(const char* name)
{
    // Only the pointer is kept, so the string must last as long as messages are printed.
    programName = name;
}

// printf's form, so that the compiler checks each call's arguments against
// its format; hence a C variadic function.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void diagnose(const char* format, ...)
{
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: ", programName);
    std::va_list arguments;
    va_start(arguments, format);
    writeText(stderr, format, arguments);
    va_end(arguments);
    (void)std::fputc('\n', stderr);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): as diagnose
void printOut(const char* format, ...)
{
    // Adds neither a prefix nor a newline; the format has to bring its own.
    std::va_list arguments;
    va_start(arguments, format);
    writeText(stdout, format, arguments);
    va_end(arguments);
}

namespace {

// Takes the stream because --help prints this line on standard output and printUsage() on standard
// error. The invoked name passes through %s and so is escaped like any other.
void writeUsage(std::FILE* stream, int argc, char* argv[], const char* arguments)
{
    const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : programName;
    writeFormatted(stream, message::kUsage, program, arguments);
    (void)std::fputc('\n', stream);
}

// Whether a word asks for the help text: --help, and on Windows /? as
// its own programs take it (no file can be named so there).
bool asksForHelp(const char* word)
{
#ifdef _WIN32
    if (std::strcmp(word, "/?") == 0) {
        return true;
    }
#endif
    return std::strcmp(word, "--help") == 0;
}

}  // namespace

void printUsage(int argc, char* argv[], const char* arguments)
{
    writeUsage(stderr, argc, argv, arguments);
}

// Only these words are options, and only alone: every other command line
// means what it meant before they were, and an image named "--help" is
// still reached as "./--help".
bool answerOption(int argc, char* argv[], const HelpText& help)
{
    // argc counts the program's name too, so 2 means one word after it.
    if (argc != 2 || argv[1] == nullptr) {
        return false;
    }
    if (asksForHelp(argv[1])) {
        writeUsage(stdout, argc, argv, help.arguments);
        (void)std::fputs(help.text, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        (void)std::printf("%s %s\n", programName, D88CUT_VERSION);
        return true;
    }
    return false;
}

// Unlike diagnose(), this neither flushes standard output first nor names the program.
void printOpenFailure()
{
    putJapaneseLine(JapaneseLine::cannotOpen, stderr);
}

namespace {

const char* encodingName(std::int32_t encoding)
{
    switch (encoding) {
    case 1:
        return "Amiga MFM";
    case 2:
        return "ISO/IBM FM";
    case 3:
        return "emulator FM";
    default:
        return "of an unknown encoding";
    }
}

// Why the tracks of an HFE or HxC MFM file cannot be decoded, in words.
void describeProblem(const ImageFault& fault, char* text, std::size_t size)
{
    // What detail means depends on the problem: a revision, an encoding, a number of sides or
    // bits, a cylinder or a track.
    const int detail = static_cast<int>(fault.detail);
    switch (fault.problem) {
    case DecodeProblem::shortHeader:
        (void)std::snprintf(text, size, "the file ends inside its header");
        break;
    case DecodeProblem::badRevision:
        (void)std::snprintf(text, size, "format revision %d is not one that is read", detail);
        break;
    // The encoding is given by name and in hex, so that an unknown one can still be told: 3 reads
    // "emulator FM (0x03)".
    case DecodeProblem::notIsoMfm:
        (void)std::snprintf(text, size, "its tracks are %s (0x%02X); only ISO/IBM MFM tracks are read",
                            encodingName(detail), static_cast<unsigned>(detail));
        break;
    case DecodeProblem::noTrack:
        (void)std::snprintf(text, size, "its header counts no track");
        break;
    case DecodeProblem::tooManySides:
        (void)std::snprintf(text, size, "its header counts %d sides", detail);
        break;
    case DecodeProblem::trackListOutside:
        (void)std::snprintf(text, size, "its track list lies past the end of the file");
        break;
    case DecodeProblem::trackOutside:
        (void)std::snprintf(text, size, "the track of cylinder %d lies past the end of the file", detail);
        break;
    case DecodeProblem::trackTooLong:
        (void)std::snprintf(text, size, "the track of cylinder %d is longer than any floppy disk track",
                            detail);
        break;
    case DecodeProblem::noSector:
        (void)std::snprintf(text, size, "no track of it holds a sector that can be read");
        break;
    case DecodeProblem::notIndexCued:
        (void)std::snprintf(text, size, "its revolutions are not cued to the index, so none has a start");
        break;
    case DecodeProblem::extendedMode:
        (void)std::snprintf(text, size, "it is in extended mode, which is not read");
        break;
    case DecodeProblem::badCellWidth:
        (void)std::snprintf(text, size, "its flux values are %d bits wide; only 16-bit values are read",
                            detail);
        break;
    case DecodeProblem::badTrackHeader:
        (void)std::snprintf(text, size, "the header of track %d is not a track header", detail);
        break;
    case DecodeProblem::fluxOutside:
        (void)std::snprintf(text, size, "the flux of track %d lies past the end of the file", detail);
        break;
    case DecodeProblem::sharedFlux:
        (void)std::snprintf(text, size, "the flux of track %d is also another track's or revolution's",
                            detail);
        break;
    case DecodeProblem::tooMuchFlux:
        // Streams are one file for each track read, so the file is named; other recordings give
        // the track number.
        if (fault.kind == ImageFault::Kind::notReadableStreams) {
            (void)std::snprintf(text, size, "%s holds more flux than a stream file of a floppy disk",
                                fault.streamFile);
        } else {
            (void)std::snprintf(text, size, "track %d holds more flux than any floppy disk track", detail);
        }
        break;
    case DecodeProblem::streamCutShort:
        (void)std::snprintf(text, size, "%s ends inside a block", fault.streamFile);
        break;
    case DecodeProblem::outOfSync:
        (void)std::snprintf(text, size, "%s is out of sync: a block's stream position is not the stream's",
                            fault.streamFile);
        break;
    case DecodeProblem::streamFailed:
        (void)std::snprintf(text, size, "%s ends with a failed read (stream end code %d)", fault.streamFile,
                            static_cast<int>(fault.code));
        break;
    // A problem without a case of its own gets this sentence, so a new one needs its case above.
    default:
        (void)std::snprintf(text, size, "its tracks hold more sector data than any floppy disk");
        break;
    }
}

const char* recordingName(ImageFault::Kind kind)
{
    switch (kind) {
    case ImageFault::Kind::notReadableHfe:
        return "HFE";
    case ImageFault::Kind::notReadableScp:
        return "SCP";
    case ImageFault::Kind::notReadableStreams:
        return "KryoFlux stream";
    // The caller passes only the four recording kinds, which leaves HxC MFM here.
    default:
        return "HxC MFM";
    }
}

}  // namespace

void reportImageFault(const ImageFault& fault, const char* path, bool openReason)
{
    switch (fault.kind) {
    case ImageFault::Kind::notFileOrDevice:
        diagnose(message::kNotFileOrDevice, path);
        break;
    case ImageFault::Kind::cannotRead:
        diagnose(message::kCannotRead, path, platform::errorText(fault.code));
        break;
    case ImageFault::Kind::notRaw2dNorD88: {
        // writeText() has no conversion for 64-bit numbers, so the size is passed as a string. The
        // largest has 20 digits, which fits with its terminator.
        char size[24];
        (void)std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(fault.fileSize));
        diagnose(message::kNotRaw2dNorD88, path, size);
        break;
    }
    case ImageFault::Kind::notReadableHfe:
    case ImageFault::Kind::notReadableHxcMfm:
    case ImageFault::Kind::notReadableScp:
    case ImageFault::Kind::notReadableStreams: {
        // Room for a stream file's name and the words around it; snprintf() cuts anything longer.
        // The name is put in raw and escaped once, when diagnose() prints the whole reason through
        // %s.
        char reason[ImageFault::kNameSize + 128];
        describeProblem(fault, reason, sizeof reason);
        diagnose(message::kNotReadableRecording, path, recordingName(fault.kind), reason);
        break;
    }
    case ImageFault::Kind::twoStreamSets:
        diagnose(message::kTwoStreamSets, path, fault.streamFile, fault.otherStreamFile);
        break;
    // The kinds not listed above are reported as an image that would not open.
    default:
        if (openReason) {
            diagnose(message::kCannotOpen, path, platform::errorText(fault.code));
        } else {
            printOpenFailure();
        }
        break;
    }
}

// As GNU tools do at exit: a full disk, a closed descriptor or a broken
// pipe shows only when the buffered bytes are written, or at the close.
bool finishOutput()
{
    // Asked before the flush, because bytes lost in an earlier write do not make a later flush
    // fail.
    const bool failedBefore = std::ferror(stdout) != 0;
    // Cleared before each call so that an old error is not taken for the reason of this one.
    errno = 0;
    // The flush stands first in the condition so that it runs even after an earlier failure.
    const bool flushed = std::fflush(stdout) == 0 && !failedBefore;
    const int flushError = errno;
    errno = 0;
    // Closed even when the flush failed, since the close can report an error of its own.
    const bool closed = std::fclose(stdout) == 0;
    const int closeError = errno;
    if (flushed && closed) {
        return true;
    }
    // The flush's reason goes first, as the earlier of the two. Both can be 0 when only an earlier
    // write failed, and then the message gives no reason. The prefix is written by hand because
    // diagnose() would flush standard output, which is closed by now.
    const int reason = flushError != 0 ? flushError : closeError;
    (void)std::fprintf(stderr, "%s: ", programName);
    if (reason != 0) {
        writeFormatted(stderr, message::kWriteError, std::strerror(reason));
    } else {
        (void)std::fputs(message::kWriteErrorNoReason, stderr);
    }
    (void)std::fputc('\n', stderr);
    return false;
}
