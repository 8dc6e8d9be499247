// SPDX-License-Identifier: MIT
// Names of the status codes that dumpers store in sector headers.
#ifndef D88CUT_COMMON_SECTOR_STATUS_H
#define D88CUT_COMMON_SECTOR_STATUS_H

#include <cstdint>

// "data CRC error" for 0xB0 and so on; "unknown" for a code with no name.
const char* statusName(std::uint8_t status);

#endif
