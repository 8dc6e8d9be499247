// SPDX-License-Identifier: MIT
// The index from a key to its first value, in process: keys that share a
// home slot, the first value kept, and a clear that forgets every key at
// once by its generation.
#include <gtest/gtest.h>

#include "key_index.h"

namespace {

KeyIndex keys;  // 1.5 MiB: in static storage

TEST(KeyIndex, KeepsTheFirstValueOfEachKey)
{
    keys.clear();
    EXPECT_EQ(keys.find(42), -1);
    EXPECT_TRUE(keys.put(42, 7));
    EXPECT_FALSE(keys.put(42, 8));
    EXPECT_EQ(keys.find(42), 7);
    // Enough keys that many share a home slot, as offsets of a file do:
    // each is found past the others.
    for (std::uint32_t i = 1; i <= 60000; ++i) {
        ASSERT_TRUE(keys.put(1000 + i * 16, static_cast<std::int32_t>(i)));
    }
    for (std::uint32_t i = 1; i <= 60000; ++i) {
        ASSERT_EQ(keys.find(1000 + i * 16), static_cast<std::int32_t>(i)) << i;
    }
    EXPECT_EQ(keys.find(43), -1);
    // The first keys moved with the rest once they outgrew the small table.
    EXPECT_EQ(keys.find(42), 7);
    EXPECT_FALSE(keys.put(42, 9));
    EXPECT_FALSE(keys.put(1000 + 16, 9));
    EXPECT_EQ(keys.find(1000 + 16), 1);
}

// A clear forgets every key, and the slots that the old keys took are
// free again: a key put after it is found, an old one is not.
TEST(KeyIndex, AClearForgetsEveryKey)
{
    keys.clear();
    for (std::uint32_t key = 0; key < 5000; ++key) {
        ASSERT_TRUE(keys.put(key, static_cast<std::int32_t>(key) + 1));
    }
    keys.clear();
    for (std::uint32_t key = 0; key < 5000; ++key) {
        ASSERT_EQ(keys.find(key), -1) << key;
    }
    EXPECT_TRUE(keys.put(17, 99));
    EXPECT_EQ(keys.find(17), 99);
    EXPECT_EQ(keys.find(18), -1);
    // Keys of an old generation in the large table are free slots after a
    // clear, when the new keys outgrow the small table again.
    for (std::uint32_t key = 10000; key < 13000; ++key) {
        ASSERT_TRUE(keys.put(key, static_cast<std::int32_t>(key))) << key;
    }
    EXPECT_EQ(keys.find(17), 99);
    EXPECT_EQ(keys.find(12999), 12999);
    EXPECT_EQ(keys.find(4999), -1);
    keys.clear();
    keys.clear();
    EXPECT_EQ(keys.find(17), -1);
}

}  // namespace
