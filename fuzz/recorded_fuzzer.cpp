// SPDX-License-Identifier: MIT
// The decoder of recorded tracks: the input with the signature of an HFE
// image (v1, or v3 when its first byte is odd), or of an HxC MFM image,
// written over its first bytes, so that every mutation reaches the
// decoder. The decoded disk is then read through like any other.
#include <cstring>

#include "hfe_image.h"
#include "hxcmfm_image.h"
#include "read_everything.h"

namespace {

D88Image image;
std::vector<std::uint8_t> signed_;

void sign(const std::uint8_t* data, std::size_t size)
{
    signed_.assign(data, data + size);
#ifdef D88FUZZ_HXCMFM
    const char* signature = hxcmfm::kSignature;
    const auto length = static_cast<std::size_t>(hxcmfm::kSignatureSize) + 1;  // and its NUL
#else
    const char* signature = size > 0 && (data[0] & 1U) != 0 ? hfe::kSignatureV3 : hfe::kSignatureV1;
    const auto length = static_cast<std::size_t>(hfe::kSignatureSize);
#endif
    signed_.resize(std::max(signed_.size(), length));
    std::memcpy(signed_.data(), signature, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static d88fuzz::MemoryInput input;
    sign(data, size);
    input.write(signed_.data(), signed_.size());
    if (!image.open(input.path())) {
        if (!d88fuzz::undecodable(image)) {
            d88fuzz::fail("a signed file neither opened nor was refused as undecodable");
        }
        return 0;
    }
    if (image.format() == ImageFormat::d88 || image.diskCount() != 1) {
        d88fuzz::fail("a signed file was not read as one decoded disk");
    }
    d88fuzz::readEverything(image, signed_.data(), signed_.size());
    return 0;
}
