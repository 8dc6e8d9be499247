// SPDX-License-Identifier: MIT
// Shared by the reader's fuzz targets: opens the input as an image and
// reads every track of every disk with the IDs found on it (single
// sectors, and a run across tracks from the first ID of each track), with
// sizes taken from the input, and checks that no result exceeds what was
// asked for, and that in a D88 image each sector read is the one a plain
// walk of the input finds (walks that meet pass kept headers a stretch at
// a time).
#ifndef D88CUT_FUZZ_READ_EVERYTHING_H
#define D88CUT_FUZZ_READ_EVERYTHING_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "d88_builder.h"
#include "d88_image.h"
#include "fuzz_input.h"

namespace d88fuzz {

// Sizes and geometry come from the last bytes of the input, so that the
// fuzzer varies them along with the image.
struct Knobs {
    std::int32_t firstSector = 1;
    std::int32_t lastSector = 16;
    std::int32_t listCapacity = 256;
    std::int32_t maxBytes = 256;
    std::int32_t runBytes = 4096;
};

inline Knobs knobsFrom(const std::uint8_t* data, std::size_t size)
{
    Knobs knobs;
    if (size >= 4 && (data[size - 1] & 1U) != 0) {
        knobs.firstSector = data[size - 2] % 20;
        knobs.lastSector = data[size - 3] % 20;
        knobs.listCapacity = data[size - 4];
        knobs.maxBytes = data[size - 2] * 5;
        knobs.runBytes = data[size - 3] * 97;
    }
    return knobs;
}

// Buffers of exactly the sizes asked for, so that the sanitizer sees any
// byte written past them; made once an input.
struct Buffers {
    explicit Buffers(const Knobs& knobs)
        : ids(static_cast<std::size_t>(knobs.listCapacity)), sector(static_cast<std::size_t>(knobs.maxBytes)),
          run(static_cast<std::size_t>(knobs.runBytes))
    {
    }
    std::vector<std::uint8_t> ids;
    std::vector<std::uint8_t> sector;
    std::vector<std::uint8_t> run;
};

// The input, for the plain walk a D88 image's reads are checked against.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
};

inline void checkAgainstPlainWalk(D88Image& image, std::int32_t track, const std::uint8_t* id,
                                  const Input& input, const std::uint8_t* got, std::int32_t gotBytes,
                                  std::int32_t maxBytes)
{
    if (image.format() != ImageFormat::d88) {
        return;
    }
    const auto start =
        static_cast<std::size_t>(image.diskOffset()) + static_cast<std::size_t>(image.trackOffset(track));
    const d88test::PlainFind plain =
        d88test::plainFind(input.data, input.size, start, id, static_cast<std::size_t>(maxBytes));
    if (plain.data.size() != static_cast<std::size_t>(gotBytes) ||
        !std::equal(plain.data.begin(), plain.data.end(), got)) {
        fail("readSector found another sector than a plain walk");
    }
}

inline void readTrack(D88Image& image, std::int32_t track, const Knobs& knobs, Buffers& buffers,
                      const Input& input)
{
    const std::int32_t listed = image.listSectorIds(track, buffers.ids.data(), knobs.listCapacity);
    if (listed < 0 || listed > knobs.listCapacity || listed % 4 != 0) {
        fail("listSectorIds result");
    }
    for (std::int32_t at = 0; at < listed; at += 4) {
        const auto* id = buffers.ids.data() + at;
        const std::int32_t got =
            image.readSector(track, id[0], id[1], id[2], id[3], buffers.sector.data(), knobs.maxBytes);
        if (got < 0 || got > knobs.maxBytes) {
            fail("readSector result");
        }
        checkAgainstPlainWalk(image, track, id, input, buffers.sector.data(), got, knobs.maxBytes);
        if (at != 0) {
            continue;  // one run a track: each run walks the track once a sector
        }
        const std::int32_t ran =
            image.readSectors(track, id[0], id[1], id[2], id[3], buffers.run.data(), knobs.runBytes);
        if (ran < 0 || ran > knobs.runBytes) {
            fail("readSectors result");
        }
    }
}

// Reads the image opened from the input.
inline void readEverything(D88Image& image, const std::uint8_t* data, std::size_t size)
{
    const Knobs knobs = knobsFrom(data, size);
    Buffers buffers(knobs);
    image.setSectorRange(knobs.firstSector, knobs.lastSector);
    for (std::int32_t disk = 0; disk < image.diskCount(); ++disk) {
        if (!image.selectDisk(disk) || image.mediaType() < 0 || image.mediaType() > 255) {
            fail("selectDisk of an indexed disk");
        }
        for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
            readTrack(image, track, knobs, buffers, Input{data, size});
        }
    }
    if (image.selectDisk(image.diskCount()) || image.mediaType() != -1) {
        fail("selectDisk past the last disk");
    }
}

}  // namespace d88fuzz

#endif
