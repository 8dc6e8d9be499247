// SPDX-License-Identifier: MIT
// Runs a built program the way a user would: in a given working directory,
// with its standard output and standard error captured as bytes.
#ifndef D88CUT_TESTS_RUN_PROGRAM_H
#define D88CUT_TESTS_RUN_PROGRAM_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace d88test {

struct RunResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Where the program's standard output goes, when not to a captured file
// (POSIX only): a file such as /dev/full, nowhere (closed), a pipe whose
// reader has gone, or a terminal (a pseudo-terminal in raw mode, which
// takes standard error too: RunResult::out then holds both, in order).
enum class OutputTo { capture, path, closed, brokenPipe, terminal };

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
    OutputTo outputTo = OutputTo::capture;
    std::string outputPath;         // for OutputTo::path
    bool ignoreBrokenPipe = false;  // starts the program with SIGPIPE ignored
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    bool inputFromPipe = false;     // standard input a pipe with no writer
};

// Runs program with arguments (arguments[0] is the name it is invoked by)
// in workDir. captureDir receives the two captured streams as files.
RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workDir, const std::filesystem::path& captureDir,
                     const RunOptions& options = {});

// The faults that the preloaded test library injects (see fault_shim.c),
// as environment settings for RunOptions; empty where there is no such
// library (outside Linux).
std::vector<std::pair<std::string, std::string>>
withFaults(std::vector<std::pair<std::string, std::string>> faults);

#ifndef _WIN32
// A read-only loop device made of a file for one test, detached at its
// end; `device` is empty where none could be made (no root, no loop
// devices).
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& file, const std::filesystem::path& captureDir);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    std::string device;

private:
    std::filesystem::path tool;
    std::filesystem::path scratch;
};
#endif

#ifndef _WIN32
// Whether this machine gives a pseudo-terminal (a chroot without /dev/pts
// does not): the tests of what a terminal shows are skipped without one.
bool canOpenTerminal();
#endif

// Where a program or folder of the build tree is. On Windows (also under
// wine, whose view of the tree differs from the build's) it is found
// relative to the running test executable; elsewhere by the path the build
// gave.
std::filesystem::path buildTreePath(const char* absolute, const char* relativeToTests);

// Where Debian's floptool (package mame-tools) is, or empty: the tests
// that check against it are skipped without it, and on Windows, where the
// Linux program cannot be started.
std::filesystem::path floptool();

// Text as a program's console output carries it: the C runtime of
// Windows writes each "\n" of a text-mode stream as "\r\n"; elsewhere the
// bytes are unchanged.
std::string console(const std::string& text);

}  // namespace d88test

#endif
