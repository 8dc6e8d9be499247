// SPDX-License-Identifier: MIT
#include "byte_compare.h"

#include <algorithm>
#include <cstdio>

namespace d88test {

namespace {

// Compares byte strings for GoogleTest assertions and reports the first place they part. Bytes and
// text both go through the one byte comparison, which has hexFrom render the two sides from the
// same offset; the text overload then adds the texts to that message.
std::string hexFrom(const Bytes& bytes, std::size_t offset)
{
    std::string text;
    const std::size_t end = std::min(bytes.size(), offset + 16);
    for (std::size_t i = offset; i < end; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        text += hex;
    }
    // Empty when the string stops at the offset: with 3 bytes expected and 5 that begin alike, the
    // offset is 3 and the expected side reads (end).
    return text.empty() ? "(end)" : text;
}

}  // namespace

::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual)
{
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    // Both must be at their end: a prefix of the other string stops the search without a differing
    // byte.
    if (mismatch.first == expected.end() && mismatch.second == actual.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto offset = static_cast<std::size_t>(mismatch.first - expected.begin());
    char where[32];
    std::snprintf(where, sizeof where, "0x%zX", offset);
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, got " << actual.size()
           << "; first difference at offset " << where << "\n  expected: " << hexFrom(expected, offset)
           << "\n  actual:   " << hexFrom(actual, offset);
}

::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual)
{
    const auto result =
        sameBytes(Bytes(expected.begin(), expected.end()), Bytes(actual.begin(), actual.end()));
    if (result) {
        return result;
    }
    return ::testing::AssertionFailure()
           << result.message() << "\n  expected text: " << expected << "\n  actual text:   " << actual;
}

}  // namespace d88test
