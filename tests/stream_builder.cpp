// SPDX-License-Identifier: MIT
#include "stream_builder.h"

#include <cmath>
#include <cstdio>

#include "d88_builder.h"

namespace d88test {

namespace {

// Codes flux intervals as KryoFlux streams, one a side. streamOfSide writes the clock text, the
// lead-in, the revolutions with an index block before each and after the last, and the end block.
// StreamWriter holds the bytes and the stream position: inStream advances the position, while
// putOob only appends, so a block sent the wrong way would shift every position after it.
// streamsOfFlux names the streams, writeStreams saves them, and streamPositionAt recounts the
// position from finished bytes.
void putOob(Bytes& out, std::uint8_t type, const Bytes& payload)
{
    out.push_back(0x0D);
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

Bytes le32s(std::initializer_list<std::uint32_t> values)
{
    Bytes bytes;
    for (const std::uint32_t value : values) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 4);
        putLe32(bytes, at, value);
    }
    return bytes;
}

// Writes the blocks of a stream, counting its stream position: the
// bytes of every block but the out-of-band ones.
class StreamWriter {
public:
    explicit StreamWriter(const StreamOptions& chosen) : options(chosen) {}

    void flux(std::uint32_t ticks)
    {
        // Each 0x0B adds 65,536 ticks to the value that follows: 70,000 becomes 0x0B, then 4,464
        // as 0x0C 0x11 0x70.
        for (; ticks >= 0x10000; ticks -= 0x10000) {
            inStream({0x0B});
        }
        if (ticks >= 0x800) {
            inStream({0x0C, static_cast<std::uint8_t>(ticks >> 8), static_cast<std::uint8_t>(ticks & 0xFF)});
        } else if (ticks >= 0x0E && ticks < 0x100) {
            inStream({static_cast<std::uint8_t>(ticks)});
        } else {
            inStream({static_cast<std::uint8_t>(ticks >> 8), static_cast<std::uint8_t>(ticks & 0xFF)});
        }
        // Counts whole flux values; the overflow blocks before one do not count.
        ++values;
        if (options.nopEvery > 0 && values % options.nopEvery == 0) {
            // With nopEvery 10, value 10 is followed by the two-byte block, 20 by the three-byte
            // one and 30 by the single byte.
            const int kind = values / options.nopEvery % 3;
            inStream(kind == 0 ? Bytes{0x08} : kind == 1 ? Bytes{0x09, 0x55} : Bytes{0x0A, 0x55, 0xAA});
        }
        // Comes after the no-op, so that the position given includes it.
        if (options.streamInfoEvery > 0 && values % options.streamInfoEvery == 0) {
            putOob(out, 1, le32s({position, 1000}));
        }
    }
    // The position given is where the next flux value will start, so call this before writing the
    // revolution's first value.
    void index(std::uint32_t indexCounter)
    {
        putOob(out, 2, le32s({position, options.indexSampleCounter, indexCounter}));
    }
    void inStream(const Bytes& block)
    {
        out.insert(out.end(), block.begin(), block.end());
        position += static_cast<std::uint32_t>(block.size());
    }

    // A reference: the options must outlive the writer.
    const StreamOptions& options;
    Bytes out;
    std::uint32_t position = 0;
    int values = 0;
};

std::uint32_t ticksOf(double intervalNs, double tickNs)
{
    const auto ticks = static_cast<std::uint32_t>(std::lround(intervalNs / tickNs));
    return ticks == 0 ? 1 : ticks;
}

}  // namespace

Bytes streamOfSide(const std::vector<std::vector<double>>& revolutions, const StreamOptions& options)
{
    // About 41.6 ns at the default clock.
    const double tickNs = 1e9 / options.sampleHz;
    StreamWriter writer(options);
    if (options.namedClock) {
        char info[160];
        (void)std::snprintf(info, sizeof info, "name=test, version=1, sck=%.7f, ick=%.7f", options.sampleHz,
                            options.sampleHz / 8);
        Bytes text(info, info + std::char_traits<char>::length(info));
        // The closing zero is part of the payload.
        text.push_back(0);
        putOob(writer.out, 4, text);
    }
    if (!revolutions.empty()) {
        const auto& last = revolutions.back();
        // A last revolution shorter than the lead-in is written whole.
        const std::size_t lead = std::min(last.size(), static_cast<std::size_t>(options.leadInValues));
        for (std::size_t i = last.size() - lead; i < last.size(); ++i) {
            writer.flux(ticksOf(last[i], tickNs));
        }
    }
    std::uint32_t indexCounter = 0;
    for (const auto& revolution : revolutions) {
        writer.index(indexCounter);
        double ns = 0;
        for (const double interval : revolution) {
            writer.flux(ticksOf(interval, tickNs));
            ns += interval;
        }
        // Index ticks run at an eighth of the sample clock, as the ick text says: 200 ms at the
        // default clock is 600,686. They come from the unrounded time, so the rounding of single
        // values does not build up here.
        indexCounter += static_cast<std::uint32_t>(std::lround(ns / tickNs / 8));
    }
    writer.index(indexCounter);
    if (options.trailingValue) {
        // Gives the closing index a flux value at the position it names.
        writer.flux(ticksOf(12000, tickNs));
    }
    // Takes the position after all in-stream blocks, so nothing that counts may follow.
    putOob(writer.out, 3, le32s({writer.position, options.endResult}));
    if (options.endOfFile) {
        // Four bare bytes, appended without touching the position.
        writer.out.insert(writer.out.end(), {0x0D, 0x0D, 0x0D, 0x0D});
    }
    return writer.out;
}

std::map<std::string, Bytes> streamsOfFlux(const FluxSides& sides, const StreamOptions& options,
                                           const std::string& prefix)
{
    std::map<std::string, Bytes> files;
    for (const auto& [side, revolutions] : sides) {
        char name[16];
        (void)std::snprintf(name, sizeof name, "%02d.%d.raw", side.first, side.second);
        files[prefix + name] = streamOfSide(revolutions, options);
    }
    return files;
}

void writeStreams(const std::filesystem::path& folder, const std::map<std::string, Bytes>& files)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        writeFile(folder / std::filesystem::u8path(name), bytes);  // UTF-8 on every system
    }
}

std::uint32_t streamPositionAt(const Bytes& stream, std::size_t offset)
{
    std::uint32_t position = 0;
    // A block that starts before the offset counts whole, so an offset inside a block gives the
    // position after it.
    for (std::size_t at = 0; at < offset && at < stream.size();) {
        const std::uint8_t first = stream[at];
        std::size_t size = first <= 0x07 || first == 0x09 ? 2 : first == 0x0A || first == 0x0C ? 3 : 1;
        if (first == 0x0D) {
            // Out-of-band blocks are stepped over by their 4-byte head and little-endian size,
            // without counting. The end-of-file bytes read as a size of 0x0D0D, which carries the
            // walk past the end.
            size = 4 + static_cast<std::size_t>(stream[at + 2]) +
                   (static_cast<std::size_t>(stream[at + 3]) << 8U);
        } else {
            position += static_cast<std::uint32_t>(size);
        }
        at += size;
    }
    return position;
}

}  // namespace d88test
