#include "run_program.h"

#include <stdexcept>

#include "d88_builder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace d88test {

namespace {

std::string slurp(const std::filesystem::path& path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

[[noreturn]] void execChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workDir, const std::filesystem::path& outPath,
                            const std::filesystem::path& errPath)
{
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        ::chdir(workDir.c_str()) != 0) {
        ::_exit(127);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workDir, const std::filesystem::path& captureDir)
{
    const auto outPath = captureDir / "stdout";
    const auto errPath = captureDir / "stderr";
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        execChild(program, arguments, workDir, outPath, errPath);
    }
    int wstatus = 0;
    if (::waitpid(child, &wstatus, 0) != child) {
        throw std::runtime_error("waitpid failed");
    }
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

}  // namespace d88test
