// SPDX-License-Identifier: MIT
// Writing one output file in the current directory, never over the image
// that is being read, and never leaving a file half written.
#ifndef D88CUT_EXTRACT_OUTPUT_FILE_H
#define D88CUT_EXTRACT_OUTPUT_FILE_H

#include <cstdint>

#include "platform_file.h"

enum class WriteResult { written, isTheImage, notRegularFile, cannotCreate, cannotWrite };

struct WriteOutcome {
    WriteResult result = WriteResult::written;
    int code = 0;  // for cannotCreate and cannotWrite, the negated error code
};

// Replaces the file `name` with size bytes of data, in one step: the bytes
// go to a new temporary file beside it, which is then renamed over the
// name, so that a failure leaves the old file as it was. A symbolic link of
// that name is replaced, not followed. Refused without opening anything:
// the image itself (by that name, a hard link, a symbolic link, another
// node of its device) and a name that is not a regular file (a directory,
// a FIFO, a socket, a device).
WriteOutcome writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                             const platform::FileIdentity& image);

#endif
