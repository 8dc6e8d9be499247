// SPDX-License-Identifier: MIT
// The writing of an output file, in process: a temporary name that a
// run before this one left behind is passed over, not taken or removed.
// Its own binary and process: the temporary names are counted on from the
// process number at the first file.
#include <gtest/gtest.h>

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
    // The first two names this process tries.
    std::uint32_t next = platform::processNumber() * 4099U + 1U;
    const Bytes leftover = {'o', 'l', 'd'};
    std::vector<std::string> taken;
    for (int i = 0; i < 2; ++i) {
        char suffix[16];
        (void)std::snprintf(suffix, sizeof suffix, "%06X", static_cast<unsigned>(next++ & 0xFFFFFFU));
        taken.push_back((dir / (".out.bin." + std::string(suffix))).string());
        d88test::writeFile(taken.back(), leftover);
    }
    OutputFile output;
    ASSERT_EQ(output.open(name.c_str(), nullptr, 0).result, WriteResult::written);
    const Bytes written = {'n', 'e', 'w'};
    ASSERT_EQ(output.write(written.data(), 3).result, WriteResult::written);
    ASSERT_EQ(output.commit().result, WriteResult::written);
    EXPECT_EQ(d88test::readFile(name), written);
    for (const std::string& path : taken) {
        EXPECT_EQ(d88test::readFile(path), leftover) << path;
    }
}

}  // namespace
