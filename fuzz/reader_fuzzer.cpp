// SPDX-License-Identifier: MIT
// The reader on any input, as whatever format its bytes make it.
#include "read_everything.h"

namespace {

D88Image image;  // one reader for the whole run, as in the program: every input reopens it

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static d88fuzz::MemoryInput input;
    input.write(data, size);
    if (!image.open(input.path())) {
        if (d88fuzz::undecodable(image)) {
            return 0;
        }
        d88fuzz::fail("a regular file did not open");
    }
    d88fuzz::readEverything(image, data, size);
    return 0;
}
