// SPDX-License-Identifier: MIT
// The writing of an output file, in process: temporary names that runs
// before this one left behind are passed over, never taken or removed.
// Its own binary and process: the temporary names are counted on from the
// process number at the first file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "d88_builder.h"
#include "output_file.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;

TEST(OutputFile, ALeftoverTemporaryNameIsPassedOver)
{
    const d88test::TempDir dir;
    const std::string name = (dir / "out.bin").string();
    // The names this process tries, from the first on, taken by files of
    // runs before.
    std::uint32_t next = platform::processNumber() * 4099U + 1U;
    const Bytes leftover = {'o', 'l', 'd'};
    const auto take = [&](int names) {
        std::vector<std::string> taken;
        for (int i = 0; i < names; ++i) {
            char suffix[16];
            (void)std::snprintf(suffix, sizeof suffix, "%06X", static_cast<unsigned>(next++ & 0xFFFFFFU));
            taken.push_back((dir / (".out.bin." + std::string(suffix))).string());
            d88test::writeFile(taken.back(), leftover);
        }
        return taken;
    };
    std::vector<std::string> taken = take(2);
    OutputFile output;
    ASSERT_EQ(output.open(name.c_str(), nullptr, 0).result, WriteResult::written);
    const Bytes written = {'n', 'e', 'w'};
    ASSERT_EQ(output.write(written.data(), 3).result, WriteResult::written);
    ASSERT_EQ(output.commit().result, WriteResult::written);
    EXPECT_EQ(d88test::readFile(name), written);
    for (const std::string& path : taken) {
        EXPECT_EQ(d88test::readFile(path), leftover) << path;
    }

    // The next hundred names taken too: the file cannot be created, and
    // none of the names is removed, the last tried included.
    ++next;  // the name of the file just written
    taken = take(100);
    {
        OutputFile refused;
        const WriteOutcome opened = refused.open(name.c_str(), nullptr, 0);
        EXPECT_EQ(opened.result, WriteResult::cannotCreate);
        EXPECT_EQ(opened.code, -EEXIST);
        refused.discard();
    }
    for (const std::string& path : taken) {
        ASSERT_EQ(d88test::readFile(path), leftover) << path;
    }
    EXPECT_EQ(d88test::readFile(name), written);
}

}  // namespace
