// SPDX-License-Identifier: MIT
// Writing one output file in the current directory, never over the image
// that is being read.
#ifndef D88CUT_EXTRACT_OUTPUT_FILE_H
#define D88CUT_EXTRACT_OUTPUT_FILE_H

#include <cstdint>

#include "platform_file.h"

enum class WriteResult { written, isTheImage, cannotCreate, cannotWrite };

// Creates or replaces the file `name` with size bytes of data, unless it is
// the image file (by that name, a hard link or a symbolic link), which is
// left as it is. On cannotCreate and cannotWrite, errno holds the reason.
WriteResult writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                            const platform::FileIdentity& image);

#endif
