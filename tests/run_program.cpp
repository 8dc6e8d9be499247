// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <stdexcept>

#include "d88_builder.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace d88test {

namespace {

// The string is built from iterators, not from a C string, so NUL bytes in a program's output
// survive.
std::string slurp(const std::filesystem::path& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32

// One argument of a command line, quoted so that the C runtime's parser
// gives it back unchanged.
std::wstring quoted(const std::wstring& argument)
{
    // An empty argument must be quoted too: written bare, it would vanish and shift the arguments
    // after it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, since the parser treats them as
    // escapes only in front of a quote.
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the pending run is doubled and one more escapes the quote itself: one
        // backslash and a quote come out as three backslashes and the quote. Before any other
        // character the run is written as it was.
        out.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += character;
    }
    // The closing quote follows a trailing run, so the run is doubled: an argument that ends in
    // one backslash ends in two here, and the quote still closes it.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE createCapture(const std::filesystem::path& path)
{
    // TRUE makes the handle inheritable; without it the child could not write to the file. The
    // caller owns the handle and closes it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + path.string());
    }
    return file;
}

int runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workDir, HANDLE out, HANDLE err)
{
    std::wstring commandLine;
    for (const auto& argument : arguments) {
        // Arguments are UTF-8, as the programs take them.
        commandLine +=
            (commandLine.empty() ? L"" : L" ") + quoted(std::filesystem::u8path(argument).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the handles set below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under wine a start now and then fails when many tests start programs
    // at once; a program that cannot be started at all still fails here.
    constexpr int kAttempts = 3;
    constexpr DWORD kPauseMs = 200;
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < kAttempts && !started; ++attempt) {
        // CreateProcessW may write into the command line, hence the mutable data(). The TRUE lets
        // the child inherit the capture handles.
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 workDir.c_str(), &startup, &process) != 0;
        // Read before Sleep, which could replace the thread's last error.
        error = started ? 0 : GetLastError();
        if (!started) {
            Sleep(kPauseMs);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(error) +
                                 ")");
    }
    // There is no time limit: a program that hangs holds up the test with it.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool exited = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exited ? static_cast<int>(code) : -1;
}

#else

// Gives the child the standard output the options ask for; terminal is
// the pseudo-terminal's side for a program, or -1.
bool setOutput(const RunOptions& options, const std::filesystem::path& outPath, int terminal)
{
    // Standard error already points at its capture file by now; this replaces it, so both streams
    // arrive in one sequence.
    if (options.outputTo == OutputTo::terminal) {
        return ::dup2(terminal, STDOUT_FILENO) >= 0 && ::dup2(terminal, STDERR_FILENO) >= 0;
    }
    if (options.outputTo == OutputTo::closed) {
        return ::close(STDOUT_FILENO) == 0;
    }
    if (options.outputTo == OutputTo::brokenPipe) {
        int ends[2];
        // With the read end closed, a write raises SIGPIPE, or fails with EPIPE when
        // ignoreBrokenPipe is set.
        return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], STDOUT_FILENO) >= 0;
    }
    const std::string path = options.outputTo == OutputTo::path ? options.outputPath : outPath.string();
    // O_CLOEXEC marks only this descriptor; the copy dup2 makes does not carry the flag, so the
    // program keeps standard output but not the extra descriptor.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return out >= 0 && ::dup2(out, STDOUT_FILENO) >= 0;
}

bool setInput(const RunOptions& options)
{
    int ends[2];
    // With the write end closed, the program reads end of file at once. Without inputFromPipe it
    // keeps the test's own standard input.
    return !options.inputFromPipe ||
           (::pipe(ends) == 0 && ::close(ends[1]) == 0 && ::dup2(ends[0], STDIN_FILENO) >= 0);
}

bool setLimits(const RunOptions& options)
{
    // An ignored signal stays ignored across execv, whereas a handler would be reset.
    if (options.ignoreBrokenPipe && std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return false;
    }
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    // A negative limit is never applied. The limit counts for every regular file the program
    // writes, its captured streams included.
    return options.fileSizeLimit < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Runs in the forked child and never returns. Any failure ends in _exit(127), not exit, so that
// the copy of the test process neither flushes inherited buffers nor runs exit handlers. The
// caller sees a setup failure as status 127.
[[noreturn]] void execChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workDir, const std::filesystem::path& outPath,
                            const std::filesystem::path& errPath, const RunOptions& options, int terminal)
{
    // The capture files are opened before chdir, so relative capture paths count from the test's
    // directory; a relative program path counts from workDir.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || !setOutput(options, outPath, terminal) ||
        !setInput(options) || !setLimits(options) || ::chdir(workDir.c_str()) != 0) {
        ::_exit(127);
    }
    for (const auto& [name, value] : options.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// A pseudo-terminal in raw mode, so that its bytes are the program's: the
// side for the program in `terminal`, the side to read in `reader`.
bool openTerminal(int& reader, int& terminal)
{
    termios raw{};
    // On failure after openpty both descriptors are already set, and closing them is left to the
    // caller.
    if (::openpty(&reader, &terminal, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(terminal, &raw) != 0) {
        return false;
    }
    ::cfmakeraw(&raw);
    // Outside raw mode the terminal would turn each "\n" written into "\r\n".
    return ::tcsetattr(terminal, TCSANOW, &raw) == 0;
}

// Everything the program wrote to the terminal; a read after its last
// writer is gone ends with EIO.
std::string drainTerminal(int reader)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

#endif

}  // namespace

#ifndef _WIN32
bool canOpenTerminal()
{
    // The -1 marks a descriptor that was never opened, so the loop below closes only real ones.
    int reader = -1;
    int terminal = -1;
    const bool opened = openTerminal(reader, terminal);
    for (const int fd : {reader, terminal}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return opened;
}
#endif

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workDir, const std::filesystem::path& captureDir,
                     const RunOptions& options)
{
    const auto outPath = captureDir / "stdout";
    const auto errPath = captureDir / "stderr";
    RunResult result;
#ifdef _WIN32
    (void)options;
    HANDLE out = createCapture(outPath);
    HANDLE err = createCapture(errPath);
    result.status = runAndWait(program, arguments, workDir, out, err);
    CloseHandle(out);
    CloseHandle(err);
#else
    int reader = -1;
    int terminal = -1;
    if (options.outputTo == OutputTo::terminal && !openTerminal(reader, terminal)) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        execChild(program, arguments, workDir, outPath, errPath, options, terminal);
    }
    // The parent's copy must go before draining: while it is open the terminal still has a writer,
    // and the last read would wait forever.
    if (terminal >= 0) {
        ::close(terminal);
    }
    int wstatus = 0;
    if (::waitpid(child, &wstatus, 0) != child) {
        throw std::runtime_error("waitpid failed");
    }
    // A program killed by a signal gives status -1 and the signal's number; a normal exit leaves
    // signal at 0.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
#endif
    // In the other modes nothing is written to outPath, and a file there could be left from an
    // earlier run in the same captureDir.
    result.out = options.outputTo == OutputTo::capture ? slurp(outPath) : std::string();
#ifndef _WIN32
    if (reader >= 0) {
        result.out = drainTerminal(reader);
        ::close(reader);
    }
#endif
    result.err = slurp(errPath);
    return result;
}

std::vector<std::pair<std::string, std::string>>
withFaults(std::vector<std::pair<std::string, std::string>> faults)
{
#ifdef D88TEST_FAULT_SHIM
    // A sanitizer runtime wants to be loaded first; the library that is
    // preloaded here only passes calls on, so the order does not matter.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The setting is appended, so options already in the environment are kept. These pairs reach
    // only the child, through execChild's setenv.
    faults.emplace_back("ASAN_OPTIONS",
                        std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0");
    faults.emplace_back("LD_PRELOAD", D88TEST_FAULT_SHIM);
    return faults;
#else
    (void)faults;
    return {};
#endif
}

std::filesystem::path buildTreePath(const char* absolute, const char* relativeToTests)
{
#ifdef _WIN32
    (void)absolute;
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length equal to the buffer size means that the path was cut off.
    if (length == 0 || length == MAX_PATH) {
        throw std::runtime_error("cannot find the test executable");
    }
    // The ".." parts are resolved by text alone: "../src/x" seen from "C:/b/tests" gives
    // "C:/b/src/x".
    return (std::filesystem::path(self).parent_path() / relativeToTests).lexically_normal();
#else
    (void)relativeToTests;
    return absolute;
#endif
}

std::string console(const std::string& text)
{
#ifdef _WIN32
    std::string out;
    for (const char character : text) {
        // Each "\n" gains a "\r" even after an existing one: "a\r\n" becomes "a\r\r\n".
        out += character == '\n' ? "\r\n" : std::string(1, character);
    }
    return out;
#else
    return text;
#endif
}

std::filesystem::path floptool()
{
#ifdef _WIN32
    return {};
#else
    for (const char* path : {"/usr/bin/floptool", "/usr/games/floptool"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
#endif
}

#ifndef _WIN32
LoopDevice::LoopDevice(const std::filesystem::path& file, const std::filesystem::path& captureDir)
    : tool(std::filesystem::exists("/usr/sbin/losetup") ? "/usr/sbin/losetup" : "/sbin/losetup"),
      scratch(captureDir)
{
    // losetup runs in scratch, so a relative file would be looked up there. Its captured output is
    // the name of the device it chose.
    const auto result =
        runProgram(tool, {"losetup", "--find", "--show", "--read-only", file.string()}, scratch, scratch);
    if (result.status == 0 && result.out.size() > 1) {
        // Drops the newline: the 11 bytes "/dev/loop0\n" become the 10 of the name.
        device = result.out.substr(0, result.out.size() - 1);
    }
}

LoopDevice::~LoopDevice()
{
    // The detaching run uses scratch again, so that directory must outlive this object.
    if (!device.empty()) {
        (void)runProgram(tool, {"losetup", "--detach", device}, scratch, scratch);
    }
}
#endif

}  // namespace d88test
