// SPDX-License-Identifier: MIT
// Byte-for-byte comparison that says where two byte strings differ.
#ifndef D88CUT_TESTS_BYTE_COMPARE_H
#define D88CUT_TESTS_BYTE_COMPARE_H

#include <gtest/gtest.h>

#include <string>

#include "d88_builder.h"

namespace d88test {

// Success when equal; otherwise the lengths, the first offset at which the
// two differ, and up to 16 bytes of each from there in hexadecimal.
::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual);

// The same for text, shown in hexadecimal too: messages hold Shift-JIS.
::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual);

}  // namespace d88test

#endif
