// SPDX-License-Identifier: MIT
#include "d88_image.h"

#include "d88_check.h"

#include <algorithm>
#include <climits>
#include <iterator>

using d88::DiskHeader;
using d88::SectorHeader;

namespace {

// Nominal data length of size code n. A code whose length does not fit in
// 32 bits cannot be read in one piece anyway: a sector's data size field is
// 16 bits. Such a code, and a negative one that no sector can carry, give a
// piece that is always shortened to what is left of the run.
std::int32_t pieceLength(std::int32_t n)
{
    constexpr std::int32_t kLargestShift = 23;
    return (n < 0 || n > kLargestShift) ? INT32_MAX : (128 << n);
}

// Track table entries and disk sizes are unsigned 32-bit fields; values
// beyond the signed range are taken as no track and as the largest size.
std::int32_t decodeTrackEntry(const std::uint8_t* bytes)
{
    const std::uint32_t entry = d88::decodeLe32(bytes);
    return entry > INT32_MAX ? 0 : static_cast<std::int32_t>(entry);
}

std::int32_t decodeDiskSize(const std::uint8_t* header)
{
    const std::uint32_t size = d88::decodeLe32(header + DiskHeader::kDiskSizeOffset);
    return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

}  // namespace

D88Image::~D88Image()
{
    close();
}

bool D88Image::open(const char* path, Decoding decoding)
{
    close();
    if (path == nullptr) {
        return true;
    }
    if (!file.open(path, decoding)) {
        return false;
    }
    indexDisks();
    if (file.fault().kind != ImageFault::Kind::none) {
        diskCount_ = 0;
        return false;
    }
    return true;
}

void D88Image::close()
{
    file.close();
    diskCount_ = 0;
    pastLastDisk = -1;
    chainEnd_ = 0;
    headerMemo.clear();
    chainIndex.clear();
    headersWalked_ = 0;
    clearCurrentDisk();
}

void D88Image::clearCurrentDisk()
{
    diskBase = -1;
    diskSize = 0;
    mediaType_ = -1;
    writeProtect_ = -1;
    std::fill(std::begin(name), std::end(name), '\0');
    std::fill(std::begin(nameField_), std::end(nameField_), 0);
    sectorIndex.clear();
}

// Follows the chain of disk headers from offset 0 until a header cannot be
// read in full, the next disk would begin past the 32-bit offset range, or
// kMaxDisks are indexed. A disk size of 0 finds the same header again.
// One read a disk, from the size field to the header's last byte: that the
// last byte arrives tells that the header is whole. selectDisk reads the
// whole header when it is wanted.
void D88Image::indexDisks()
{
    constexpr std::int32_t kLastHeaderByte = d88::kDiskHeaderSize - 1;
    constexpr std::int32_t kIndexedBytes = d88::kDiskHeaderSize - DiskHeader::kDiskSizeOffset;
    std::int32_t offset = 0;
    std::uint8_t indexed[kIndexedBytes];
    while (diskCount_ < d88::kMaxDisks && offset <= INT32_MAX - kLastHeaderByte &&
           file.readAt(offset + DiskHeader::kDiskSizeOffset, indexed, kIndexedBytes)) {
        diskOffsets[diskCount_] = offset;
        ++diskCount_;
        const std::uint32_t size = d88::decodeLe32(indexed);
        if (size > static_cast<std::uint32_t>(INT32_MAX - offset)) {
            chainEnd_ = INT32_MAX;
            return;
        }
        offset += static_cast<std::int32_t>(size);
    }
    chainEnd_ = offset;
    // Where the chain would go on after the last disk that is indexed; the
    // file may hold more there, which no reader of this format reads.
    const bool goesOn = diskCount_ == d88::kMaxDisks && offset > diskOffsets[d88::kMaxDisks - 1] &&
                        static_cast<std::uint64_t>(offset) < file.fileSize();
    pastLastDisk = goesOn ? offset : -1;
}

D88Image::ZeroTail D88Image::zeroTail()
{
    const ZeroTail none = {-1, 0};
    if (!file.isRegularFile() || file.format() != ImageFormat::d88) {
        return none;
    }
    ZeroTail tail = {diskCount_, chainEnd_};
    for (std::int32_t disk = 1; disk < diskCount_; ++disk) {
        const std::int32_t next = disk + 1 < diskCount_ ? diskOffsets[disk + 1] : chainEnd_;
        if (next == diskOffsets[disk]) {
            tail = {disk, diskOffsets[disk]};
            break;
        }
    }
    return (tail.offset > 0 && holdsOnlyZerosFrom(tail.offset)) ? tail : none;
}

// Whether the file goes on from `offset` to its end, and with zero bytes
// only. Offsets are 32-bit: a larger file does not end so as far as can
// be read.
bool D88Image::holdsOnlyZerosFrom(std::int32_t offset)
{
    const std::uint64_t size = file.fileSize();
    if (static_cast<std::uint64_t>(offset) >= size || size > static_cast<std::uint64_t>(INT32_MAX)) {
        return false;
    }
    constexpr std::int32_t kBlock = 4096;
    std::uint8_t block[kBlock];
    for (auto at = static_cast<std::int64_t>(offset); at < static_cast<std::int64_t>(size); at += kBlock) {
        const std::int64_t left = static_cast<std::int64_t>(size) - at;
        const auto length = static_cast<std::int32_t>(left < kBlock ? left : kBlock);
        if (!file.readAt(static_cast<std::int32_t>(at), block, length)) {
            return false;
        }
        for (std::int32_t i = 0; i < length; ++i) {
            if (block[i] != 0) {
                return false;
            }
        }
    }
    return true;
}

std::uint32_t D88Image::implausibility()
{
    if (!file.isRegularFile() || file.format() != ImageFormat::d88) {
        return 0;
    }
    std::uint8_t header[d88::kDiskHeaderSize] = {};
    const bool whole = file.readAt(0, header, d88::kDiskHeaderSize);
    const std::uint64_t size = file.fileSize();
    const std::int32_t length =
        whole ? d88::kDiskHeaderSize
              : static_cast<std::int32_t>(std::min<std::uint64_t>(size, d88::kDiskHeaderSize));
    return d88::implausibility(header, length, size);
}

void D88Image::setSectorRange(std::int32_t first, std::int32_t last)
{
    firstSector = first;
    lastSector = last;
}

// The header is read through the window, which reads ahead into the disk:
// the first track of a 2D disk then needs no read of its own.
bool D88Image::selectDisk(std::int32_t index)
{
    if (!file.isOpen()) {
        return false;
    }
    clearCurrentDisk();
    if (index < 0 || index >= diskCount_) {
        return false;
    }
    std::uint8_t header[d88::kDiskHeaderSize];
    file.seek(diskOffsets[index], nextDiskStart(index));
    if (file.read(header, d88::kDiskHeaderSize) != d88::kDiskHeaderSize) {
        return false;
    }
    file.noteUsed(diskOffsets[index], header, d88::kDiskHeaderSize);
    diskBase = diskOffsets[index];
    diskSize = decodeDiskSize(header);
    mediaType_ = header[DiskHeader::kMediaTypeOffset];
    writeProtect_ = header[DiskHeader::kWriteProtectOffset];
    const std::uint8_t* entry = header + DiskHeader::kTrackTableOffset;
    for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
        trackOffsets[track] = decodeTrackEntry(entry);
        nextEntries[track] = 0;
        entry += DiskHeader::kTrackEntrySize;
    }
    const auto* nameField = header + DiskHeader::kNameOffset;
    const auto* nameEnd = std::find(nameField, nameField + DiskHeader::kNameSize, 0);
    std::copy(nameField, nameEnd, name);
    std::copy(nameField, nameField + DiskHeader::kNameSize, nameField_);
    return true;
}

// Where the indexed disk after `index` begins; the last one reads ahead
// as far as the window allows.
std::int32_t D88Image::nextDiskStart(std::int32_t index) const
{
    return index + 1 < diskCount_ ? diskOffsets[index + 1] : INT32_MAX;
}

// Positions the file at the first sector header of a track of the current
// disk. A track exists when its entry is not 0 and not past the disk size;
// an entry equal to the disk size is accepted.
bool D88Image::seekTrack(std::int32_t track)
{
    if (!file.isOpen() || track < 0 || track >= d88::kTrackCount) {
        return false;
    }
    const std::int32_t entry = trackOffsets[track];
    if (entry == 0 || entry > diskSize || entry > INT32_MAX - diskBase) {
        return false;
    }
    const std::int32_t next = nextTrackStart(track);
    trackLimit = next > INT32_MAX - diskBase ? INT32_MAX : diskBase + next;
    file.seek(diskBase + entry, trackLimit);
    return true;
}

// Where the track ends at the latest: at the next track's start, or at
// the end of the disk. Reading ahead stops there.
std::int32_t D88Image::nextTrackStart(std::int32_t track)
{
    return std::min(diskSize, nextTableEntry(track));
}

// The smallest track table entry above the track's, INT32_MAX for none:
// found once a disk, since a cut seeks its tracks hundreds of times.
std::int32_t D88Image::nextTableEntry(std::int32_t track)
{
    if (nextEntries[track] == 0) {  // above an entry, so never 0 once found
        const std::int32_t entry = trackOffsets[track];
        std::int32_t next = INT32_MAX;
        for (const std::int32_t other : trackOffsets) {
            next = (other > entry && other < next) ? other : next;
        }
        nextEntries[track] = next;
    }
    return nextEntries[track];
}

std::int32_t D88Image::trackOffset(std::int32_t track) const
{
    return (diskBase < 0 || track < 0 || track >= d88::kTrackCount) ? 0 : trackOffsets[track];
}

// The first header as a walk of the track takes it: the listing asks for
// it before each walk, and a crafted image's is kept from earlier walks.
std::int32_t D88Image::trackSectorCount(std::int32_t track)
{
    SectorHeader header;
    return (seekTrack(track) && walkHeader(0, header)) ? header.sectorCount : 0;
}

bool D88Image::readSectorHeader(SectorHeader& header, std::uint8_t (&bytes)[d88::kSectorHeaderSize])
{
    if (file.read(bytes, d88::kSectorHeaderSize) != d88::kSectorHeaderSize) {
        return false;
    }
    header = d88::decodeSectorHeader(bytes);
    return true;
}

bool D88Image::skipSectorData(const SectorHeader& header)
{
    return file.skip(header.dataSize);
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                  std::int32_t n, std::uint8_t* dest, std::int32_t maxBytes,
                                  FoundSector* found)
{
    if (found != nullptr) {
        *found = FoundSector{};
    }
    if (!seekTrack(track)) {
        return 0;
    }
    if (!sectorIndex.holds(track) && !sectorIndex.share(track, file.tell())) {
        indexTrack(track);
    }
    const std::int32_t at = sectorIndex.find(track, c, h, r, n, chainIndex);
    if (at < 0) {
        return 0;
    }
    file.seek(at, trackLimit);
    std::uint8_t headerBytes[d88::kSectorHeaderSize];
    SectorHeader header;
    if (!readSectorHeader(header, headerBytes)) {
        return 0;
    }
    if (found != nullptr) {
        *found = FoundSector{true, header, file.readsOf(at, header.status)};
    }
    const std::int32_t got = file.read(dest, std::min(header.dataSize, std::max(maxBytes, 0)));
    file.noteUsed(at, headerBytes, dest, got);
    return got;
}

// Walks a track from the position seekTrack set, as the search for a
// sector goes, noting where each header that the search could match lies.
// Each header carries the track's sector count; the search ends after the
// header whose position is its own count - 1, and at a header whose count
// is 0, which is not matched. No count exceeds 65,535, so past position
// 65,534 no header can end the walk any more: it stops there, which no
// real track comes near. When a read fails on the way, the headers before
// it are still noted and the next read of the track walks it again.
void D88Image::indexTrack(std::int32_t track)
{
    const std::uint32_t failedBefore = file.failedReads();
    sectorIndex.begin(track, file.tell());
    for (std::int32_t i = 0; i < SectorIndex::kMaxWalk; ++i) {
        const std::int32_t at = file.tell();
        SectorHeader header;
        std::int32_t kept = -1;
        file.readFarAhead(i >= HeaderMemo::kFromPosition);
        if (!walkHeader(i, header, &kept) || header.sectorCount == 0) {
            break;
        }
        const std::int32_t passed = walkStretch(kept, i);
        if (passed > 0) {
            i += passed - 1;
            continue;
        }
        sectorIndex.add(header, at);
        ++headersWalked_;
        if (i == header.sectorCount - 1 || !skipSectorData(header)) {
            break;
        }
    }
    file.readFarAhead(false);
    sectorIndex.finish(file.failedReads() == failedBefore);
}

// Where the walk at `position` has met a kept header with a count, takes
// the stretch of the chain from it that nothing on the way can end as one
// entry, and moves to the header after it: the headers passed, or 0 when
// the walk goes on header by header.
std::int32_t D88Image::walkStretch(std::int32_t kept, std::int32_t position)
{
    if (kept < 0) {
        return 0;
    }
    if (chainIndex.wantsBuild(headerMemo, kept)) {
        chainIndex.build(headerMemo);
    }
    const std::int32_t lastPosition = SectorIndex::kMaxWalk - 1;
    const std::int32_t until =
        std::min(chainIndex.straightUntil(kept, position), kept + lastPosition - position);
    if (until <= kept || !sectorIndex.addStretch(kept, until)) {
        return 0;
    }
    file.seek(headerMemo.offsetAt(until), trackLimit);
    return until - kept;
}

// The header at the position: taken from the headers kept from earlier
// walks, or read, and kept when the walk is far in or when a walk of this
// file went far before (then the walks of a crafted file meet). `kept`,
// when given, is set to its place among the kept headers, or -1.
bool D88Image::walkHeader(std::int32_t position, SectorHeader& header, std::int32_t* kept)
{
    const std::int32_t at = file.tell();
    const std::int32_t found = headerMemo.find(at, header, walkedHeader);
    if (kept != nullptr) {
        *kept = found;
    }
    if (found >= 0) {
        return file.skip(d88::kSectorHeaderSize);
    }
    if (!readSectorHeader(header, walkedHeader)) {
        return false;
    }
    if (position >= HeaderMemo::kFromPosition || !headerMemo.empty()) {
        headerMemo.keep(at, walkedHeader);
    }
    return true;
}

std::int32_t D88Image::readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                                   std::int32_t n, std::uint8_t* dest, std::int32_t total, FoundSector* found,
                                   std::int32_t foundCount)
{
    std::int32_t piece = pieceLength(n);
    std::int32_t done = 0;
    for (std::int32_t index = 0; done < total; ++index) {
        piece = std::min(piece, total - done);
        FoundSector* foundHere = (found != nullptr && index < foundCount) ? found + index : nullptr;
        if (readSector(track, c, h, r, n, dest + done, piece, foundHere) < piece) {
            break;
        }
        done += piece;
        // A read of a full piece matched a real ID, so C, H, R and the
        // track index are small here and the steps cannot overflow.
        if (r == lastSector) {
            ++track;
            c += h == 0 ? 0 : 1;
            h = h == 0 ? 1 : 0;
            r = firstSector;
        } else {
            ++r;
        }
    }
    return done;
}

// Unlike the search for a sector, the listing goes on past a header whose
// sector count is 0, until `entries` headers are stored, the file ends or
// the walk reaches file offset stopAt. store(i, header, offset) keeps the
// header found at file offset `offset` at position i; passData(i, header)
// moves past its data, false when the file does not hold it.
template <typename Store, typename PassData>
std::int32_t D88Image::walkListing(std::int32_t track, std::int32_t entries, std::int32_t stopAt, Store store,
                                   PassData passData)
{
    if (!seekTrack(track)) {
        return 0;
    }
    std::int32_t stored = 0;
    while (stored < entries && file.tell() < stopAt) {
        SectorHeader header;
        const std::int32_t at = file.tell();
        file.readFarAhead(stored >= HeaderMemo::kFromPosition);
        if (!walkHeader(stored, header)) {
            break;
        }
        store(stored, header, at);
        ++stored;
        if (!passData(stored - 1, header) || stored == header.sectorCount) {
            break;
        }
    }
    file.readFarAhead(false);
    return stored;
}

std::int32_t D88Image::listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t capacity)
{
    const std::int32_t entries = std::max(capacity, 0) / d88::kSectorIdSize;
    return d88::kSectorIdSize *
           walkListing(
               track, entries, INT32_MAX,
               [dest](std::int32_t i, const SectorHeader& header, std::int32_t) {
                   std::uint8_t* entry = dest + static_cast<std::ptrdiff_t>(i) * d88::kSectorIdSize;
                   entry[SectorHeader::kCylinderOffset] = header.c;
                   entry[SectorHeader::kHeadOffset] = header.h;
                   entry[SectorHeader::kRecordOffset] = header.r;
                   entry[SectorHeader::kSizeCodeOffset] = header.n;
               },
               [this](std::int32_t, const SectorHeader& header) { return skipSectorData(header); });
}

// A sector count too large for its track (say 16 stored big-endian, 4096)
// would list the next track's sectors as this one's: the listing stops
// where the next track in the file starts.
std::int32_t D88Image::listingStop(std::int32_t track)
{
    if (diskBase < 0 || track < 0 || track >= d88::kTrackCount) {
        return INT32_MAX;  // no walk follows: the track cannot be sought
    }
    const std::int32_t next = nextTableEntry(track);
    return (next == INT32_MAX || next > INT32_MAX - diskBase) ? INT32_MAX : diskBase + next;
}

std::int32_t D88Image::listSectors(std::int32_t track, SectorHeader* dest, std::int32_t capacity,
                                   SectorReads* reads)
{
    return walkListing(
        track, std::max(capacity, 0), listingStop(track),
        [this, dest, reads](std::int32_t i, const SectorHeader& header, std::int32_t at) {
            dest[i] = header;
            if (reads != nullptr) {
                reads[i] = file.readsOf(at, header.status);
            }
        },
        [this](std::int32_t, const SectorHeader& header) { return skipSectorData(header); });
}

// As many headers as the first one counts, as the listing of d88ls takes
// them; a count beyond the room is an overflow, not a shorter track.
bool D88Image::readTrack(std::int32_t track, TrackContents& contents)
{
    contents.count = 0;
    contents.overflow = false;
    const std::int32_t claimed = trackSectorCount(track);
    if (!seekTrack(track)) {
        return false;
    }
    std::int32_t filled = 0;
    std::int32_t whole = 0;  // sectors whose data was read in full
    std::int32_t sectorAt = 0;
    const std::int32_t listed = walkListing(
        track, std::clamp(claimed, 1, TrackContents::kMaxSectors), listingStop(track),
        [this, &contents, &sectorAt](std::int32_t i, const SectorHeader& header, std::int32_t at) {
            contents.headers[i] = header;
            contents.reads[i] = file.readsOf(at, header.status);
            sectorAt = at;
        },
        [this, &contents, &filled, &whole, &sectorAt](std::int32_t i, const SectorHeader& header) {
            if (header.dataSize > TrackContents::kMaxBytes - filled) {
                contents.overflow = true;
                return false;
            }
            contents.dataAt[i] = filled;
            if (file.read(contents.data + filled, header.dataSize) != header.dataSize) {
                return false;
            }
            // What a merge writes rests on the header and the data read.
            file.noteUsed(sectorAt, walkedHeader, contents.data + filled, header.dataSize);
            filled += header.dataSize;
            whole = i + 1;
            return true;
        });
    contents.count = std::min(listed, whole);
    contents.overflow = contents.overflow || claimed > TrackContents::kMaxSectors;
    return true;
}
