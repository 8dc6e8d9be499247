// SPDX-License-Identifier: MIT
// Writing an output file, never over an image that is being read, and
// never leaving a file half written.
#ifndef D88CUT_COMMON_OUTPUT_FILE_H
#define D88CUT_COMMON_OUTPUT_FILE_H

#include <cstdint>

#include "platform_file.h"

enum class WriteResult { written, isTheImage, notRegularFile, cannotCreate, cannotWrite };

struct WriteOutcome {
    WriteResult result = WriteResult::written;
    int code = 0;    // for cannotCreate and cannotWrite, the negated error code
    int image = -1;  // for isTheImage, which of the images given
};

// One file written in steps: the bytes go to a new temporary file beside
// the name (".NAME.1A2B3C" in its directory), which commit() renames over
// the name, so that a failure leaves the old file as it was. A symbolic
// link of that name is replaced, not followed. Refused without opening
// anything: any of the images (by that name, a hard link, a symbolic
// link, another node of its device) and a name that is not a regular
// file (a directory, a FIFO, a socket, a device).
class OutputFile {
public:
    // The longest name taken; a longer one cannot be created.
    static constexpr int kMaxName = 4096;

    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    WriteOutcome open(const char* name, const platform::FileIdentity* images, std::int32_t imageCount);
    // Appends bytes; after a failure, returns it again and writes nothing.
    WriteOutcome write(const std::uint8_t* data, std::int32_t size);
    // Closes the file and gives it the name.
    WriteOutcome commit();
    // Closes and removes the temporary file, if one is open.
    void discard();

private:
    WriteOutcome failed(WriteResult result, int code);

    int descriptor = -1;
    WriteOutcome state;
    const char* name_ = nullptr;
    char temporary[kMaxName + 16] = {};
};

// Replaces the file `name` with size bytes of data, in one step, as above.
WriteOutcome writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                             const platform::FileIdentity& image);

#endif
