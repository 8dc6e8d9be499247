// SPDX-License-Identifier: MIT
#include "mfi_flux.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace d88test {

namespace {

// Fifteen letters and the terminating NUL make the 16 bytes that open an image, so comparing
// sizeof kSignature bytes checks the NUL too.
constexpr char kSignature[] = "MAMEFLOPPYIMAGE";
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kEntrySize = 16;
constexpr double kRevolutionNs = 200e6;  // 300 rpm
// Equal to kRevolutionNs, so one unit is one nanosecond here; the conversions still name both, and
// stay right if either changes.
constexpr double kUnitsPerRevolution = 200e6;
constexpr std::uint32_t kTimeMask = 0x0FFFFFFF;

}  // namespace

// A track with no data, or whose data would run past the end of the image, is left out of the map
// rather than reported; a bad signature or a failed decompression throws.
std::map<std::pair<int, int>, MfiTrack> readMfi(const Bytes& image)
{
    if (image.size() < kHeaderSize || std::memcmp(image.data(), kSignature, sizeof kSignature) != 0) {
        throw std::invalid_argument("not an MFI image");
    }
    const auto cylinders = static_cast<int>(le32(image, 16));
    const auto heads = static_cast<int>(le32(image, 20));
    std::map<std::pair<int, int>, MfiTrack> tracks;
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (int head = 0; head < heads; ++head) {
            // Entries go cylinder by cylinder, heads side by side: with 2 heads, cylinder 1 head 0
            // is entry 2, at byte 32 + 16 * 2 = 64.
            const std::size_t entry =
                kHeaderSize + kEntrySize * static_cast<std::size_t>(cylinder * heads + head);
            const std::uint32_t offset = le32(image, entry);
            const std::uint32_t compressed = le32(image, entry + 4);
            uLongf size = le32(image, entry + 8);
            if (size == 0 || offset + static_cast<std::size_t>(compressed) > image.size()) {
                continue;
            }
            Bytes words(size);
            // Takes the room in `size` and leaves there the bytes really written, which bound the
            // loop below.
            if (uncompress(words.data(), &size, image.data() + offset, compressed) != Z_OK) {
                throw std::runtime_error("an MFI track does not decompress");
            }
            MfiTrack track;
            double since = 0;
            for (std::size_t at = 0; at + 4 <= size; at += 4) {
                const std::uint32_t word = le32(words, at);
                // Time adds up over words of every type, but only type 0 ends an interval: a word
                // of another type with time 300, then a transition with time 500, give one
                // interval of 800 ns.
                since += static_cast<double>(word & kTimeMask) * kRevolutionNs / kUnitsPerRevolution;
                if ((word >> 28) == 0) {
                    track.intervals.push_back(since);
                    since = 0;
                }
            }
            double total = 0;
            for (const double interval : track.intervals) {
                total += interval;
            }
            // Taken from the sum of the intervals, so time in words after the last transition need
            // not be tracked: intervals adding up to 199,996,000 ns leave 4,000.
            track.toIndex = kRevolutionNs - total;
            tracks[{cylinder, head}] = std::move(track);
        }
    }
    return tracks;
}

// `original` gives the header, the table's dimensions and each track's write splice, so it must
// hold a full header and table. The flux comes from `tracks` alone, and toIndex is not stored,
// since readMfi works it out again.
Bytes writeMfi(const Bytes& original, const std::map<std::pair<int, int>, MfiTrack>& tracks)
{
    const auto cylinders = static_cast<int>(le32(original, 16));
    const auto heads = static_cast<int>(le32(original, 20));
    Bytes out(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(kHeaderSize));
    // The whole table is laid down first, zeroed, so that track data can be appended after it. A
    // track not in the map keeps a size of 0, which readMfi skips.
    out.resize(kHeaderSize + kEntrySize * static_cast<std::size_t>(cylinders * heads), 0);
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (int head = 0; head < heads; ++head) {
            const std::size_t entry =
                kHeaderSize + kEntrySize * static_cast<std::size_t>(cylinder * heads + head);
            const auto found = tracks.find({cylinder, head});
            if (found == tracks.end()) {
                continue;
            }
            Bytes words;
            for (const double interval : found->second.intervals) {
                const auto units =
                    static_cast<std::uint32_t>(std::lround(interval * kUnitsPerRevolution / kRevolutionNs));
                words.resize(words.size() + 4);
                // The mask leaves the top 4 bits 0, which marks the word as a flux transition.
                putLe32(words, words.size() - 4, units & kTimeMask);
            }
            uLongf size = compressBound(static_cast<uLong>(words.size()));
            Bytes packed(size);
            if (compress(packed.data(), &size, words.data(), static_cast<uLong>(words.size())) != Z_OK) {
                throw std::runtime_error("an MFI track does not compress");
            }
            // The offset is the end of the output so far, so it must be noted before the packed
            // bytes are appended.
            putLe32(out, entry, static_cast<std::uint32_t>(out.size()));
            putLe32(out, entry + 4, static_cast<std::uint32_t>(size));
            putLe32(out, entry + 8, static_cast<std::uint32_t>(words.size()));
            putLe32(out, entry + 12, le32(original, entry + 12));
            out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
        }
    }
    return out;
}

}  // namespace d88test
