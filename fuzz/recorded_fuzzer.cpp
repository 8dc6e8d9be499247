// SPDX-License-Identifier: MIT
// The decoder of recorded tracks: the input with the signature of an HFE
// image (v1, or v3 when its first byte is odd), of an HxC MFM image, or of
// an SCP capture with a header made plausible, written over its first
// bytes, or a KryoFlux stream file whose first block is made out of band
// (the one file of its set, named as one), so that every mutation reaches
// the decoder. The decoded disk is then read through like any other, or
// each track decoded on demand is compared with the same decoded at the open.
#include <cstring>

#include "hfe_image.h"
#include "hxcmfm_image.h"
#include "kryoflux_stream.h"
#include "read_everything.h"
#include "scp_image.h"

namespace {

D88Image image;
std::vector<std::uint8_t> signed_;

#if defined(D88FUZZ_SCP)
void sign(const std::uint8_t* data, std::size_t size)
{
    signed_.assign(data, data + size);
    signed_.resize(std::max<std::size_t>(signed_.size(), scp::Header::kSize));
    std::memcpy(signed_.data(), scp::kSignature, scp::kSignatureSize);
    // 1 to 32 revolutions, start <= end, 16-bit values: a header the
    // reader takes for one, whatever the mutation made of it.
    std::uint8_t* header = signed_.data();
    header[scp::Header::kRevolutionsOffset] =
        static_cast<std::uint8_t>(1 + header[scp::Header::kRevolutionsOffset] % scp::kMaxRevolutions);
    const auto start = static_cast<std::uint8_t>(header[scp::Header::kStartTrackOffset] % scp::kTrackEntries);
    const auto end = static_cast<std::uint8_t>(header[scp::Header::kEndTrackOffset] % scp::kTrackEntries);
    header[scp::Header::kStartTrackOffset] = std::min(start, end);
    header[scp::Header::kEndTrackOffset] = std::max(start, end);
    header[scp::Header::kCellWidthOffset] = 0;
}
#elif defined(D88FUZZ_STREAM)
void sign(const std::uint8_t* data, std::size_t size)
{
    signed_.assign(data, data + size);
    signed_.resize(std::max<std::size_t>(signed_.size(), kryoflux::OobHeader::kSize));
    signed_[0] = kryoflux::kOutOfBand;
}
#else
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
#endif

// Every track as the decoding whole at the open lists it, beside the
// same track decoded on demand: the two must be the same, sector by
// sector, data included, or the one decoded on demand must fail.
void compareWithWholeDecoding(const char* path)
{
    static D88Image whole;
    static d88::SectorHeader lazyHeaders[256];
    static d88::SectorHeader wholeHeaders[256];
    static std::uint8_t lazyData[16384];
    static std::uint8_t wholeData[16384];
    if (!whole.open(path, Decoding::whole)) {
        return;  // a refusal that a reader on demand meets only where it reads
    }
    if (!image.open(path) || !image.selectDisk(0) || !whole.selectDisk(0)) {
        d88fuzz::fail("a file decoded whole did not open on demand");
    }
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        const std::int32_t listed = image.listSectors(track, lazyHeaders, 256);
        if (image.readFailed()) {
            d88fuzz::fail("a track decoded whole failed on demand");
        }
        if (listed != whole.listSectors(track, wholeHeaders, 256)) {
            d88fuzz::fail("a track lists other sectors on demand");
        }
        for (std::int32_t i = 0; i < listed; ++i) {
            const d88::SectorHeader& h = lazyHeaders[i];
            const d88::SectorHeader& w = wholeHeaders[i];
            if (h.c != w.c || h.h != w.h || h.r != w.r || h.n != w.n || h.status != w.status ||
                h.dataSize != w.dataSize || h.sectorCount != w.sectorCount || h.deleted != w.deleted) {
                d88fuzz::fail("a sector header differs on demand");
            }
            const std::int32_t got = image.readSector(track, h.c, h.h, h.r, h.n, lazyData, sizeof lazyData);
            if (got != whole.readSector(track, h.c, h.h, h.r, h.n, wholeData, sizeof wholeData) ||
                std::memcmp(lazyData, wholeData, static_cast<std::size_t>(got)) != 0) {
                d88fuzz::fail("a sector's data differs on demand");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#ifdef D88FUZZ_STREAM
    static d88fuzz::FileInput input("track00.0.raw");
#else
    static d88fuzz::MemoryInput input;
#endif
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
    // Half the inputs each way, by a bit of the last byte, which no header
    // field of a file of tracks is.
    if (size > 0 && (data[size - 1] & 2U) != 0) {
        compareWithWholeDecoding(input.path());
    } else {
        d88fuzz::readEverything(image, signed_.data(), signed_.size());
    }
    return 0;
}
