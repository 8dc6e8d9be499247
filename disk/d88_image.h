// SPDX-License-Identifier: MIT
// D88Image: read-only access to the disks chained in one D88 image file.
// It prints nothing and allocates nothing; every outcome is a result value.
#ifndef D88CUT_DISK_D88_IMAGE_H
#define D88CUT_DISK_D88_IMAGE_H

#include "chain_index.h"
#include "d88_format.h"
#include "header_memo.h"
#include "image_file.h"
#include "sector_index.h"
#include <cstddef>
#include <cstdint>

// What a read found: the header of the sector whose ID matched, when one did.
struct FoundSector {
    bool found = false;
    d88::SectorHeader header;
    SectorReads reads = {1, 0,     false,
                         0, false, {0, 0}};  // what the reads of it found, for a disk recorded more than once
};

// A track's sectors with their data, as a copier of whole tracks takes
// them: the headers in storage order, what the reads of each found, and
// the data of each, the one after the other's. Plain, so that a table of
// these in static storage costs nothing until it is written.
struct TrackContents {
    static constexpr std::int32_t kMaxSectors = 256;
    // Far more than any floppy track holds (a 2HD track some 10 KiB).
    static constexpr std::int32_t kMaxBytes = 131072;

    d88::SectorHeader headers[kMaxSectors];
    SectorReads reads[kMaxSectors];
    std::int32_t dataAt[kMaxSectors];  // where each one's data lies in `data`
    std::uint8_t data[kMaxBytes];
    std::int32_t count;
    bool overflow;  // more sectors or bytes than there is room for: the listing stopped
};

class D88Image {
public:
    D88Image() = default;
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens the image and indexes its disks; with no path, closes it.
    // A second open closes the earlier file first. Fails for a file that
    // cannot be opened for reading, for a directory, for what is neither a
    // regular file nor a disk device, and when a read of the index fails;
    // fault() says which.
    // Recorded tracks are decoded as `decoding` says: on demand for a
    // reader of a few tracks, whole for one that reads every track and
    // shows the sizes of the D88 image they make.
    bool open(const char* path, Decoding decoding = Decoding::onDemand);
    std::int32_t diskCount() const { return diskCount_; }

    // When 64 disks are indexed and the file goes on past the last one: the
    // offset where the chain would go on; -1 otherwise.
    std::int32_t offsetPastLastDisk() const { return pastLastDisk; }

    // Where the chain of disk headers stopped: the offset of the header
    // after the last disk indexed, which the file does not hold whole (or
    // which lies past the 32-bit range, or past 64 disks).
    std::int32_t chainEnd() const { return chainEnd_; }

    // Zero bytes from the end of the chain to the end of a regular D88
    // file (an image padded to a round size): the index that the first
    // disk of the padding has (its header of zeros gives disk size 0, so
    // every disk after it is the same), or the disk count where the zeros
    // are too few for a header; and the padding's offset. Disk -1 when the
    // file does not end so; disk 0, a file of zeros, is no padding. Reads
    // the padding.
    struct ZeroTail {
        std::int32_t disk;
        std::int32_t offset;
    };
    ZeroTail zeroTail();

    // Which file is open, so that a writer can refuse to write over it.
    const platform::FileIdentity& fileIdentity() const { return file.identity(); }

    // Why the last open failed, or the first read since then (or since
    // clearReadFault) that failed with an error of the system. A read
    // that fails reads as missing data: a caller that tells a damaged
    // dump from a failing file checks here.
    const ImageFault& fault() const { return file.fault(); }
    void clearReadFault() { file.clearReadFault(); }
    bool readFailed() const { return file.readFailed(); }

    // What the open file is read as (see ImageFile::format), and its size.
    ImageFormat format() const { return file.format(); }
    DecodedDisk& decodedDisk() { return file.decodedDisk(); }
    // See ImageFile::wantSectors.
    void wantSectors(const std::uint32_t* sectorsOfTrack) { file.wantSectors(sectorsOfTrack); }
    // Whether a track of a recording, read already, holds no sector but
    // was formatted in FM; never for a D88 or raw 2D image.
    bool trackIsFm(std::int32_t track) const { return file.trackIsFm(track); }
    std::uint64_t fileSize() const { return file.fileSize(); }
    bool isRegularFile() const { return file.isRegularFile(); }

    // The facts of the first disk header that speak against the image being
    // a D88 image (d88::Implausibility bits; 0 for a raw 2D image, whose
    // header is made to be right, and for a disk device, whose size is not
    // known). Reads the header.
    std::uint32_t implausibility();

    // Whether another program has written to the image since the open, as
    // its size and times show.
    bool changedSinceOpen() const { return file.changedSinceOpen(); }

    // From the next open on, notes what the reads rest on: each disk
    // header selected, each sector read with its header (for recorded
    // tracks, the file bytes they were decoded from).
    void checkReads() { file.checkReads(); }

    // Whether all of it still holds what it held when it was read, read
    // again from the file: a change that size and times do not show.
    bool readsStillHold() { return file.readsStillHold(); }

    // Sector numbers of the first and last sector of every track, used by
    // readSectors to step from one track to the next.
    void setSectorRange(std::int32_t first, std::int32_t last);

    // Makes disk `index` current. On failure no disk is current.
    bool selectDisk(std::int32_t index);
    const char* diskName() const { return name; }
    std::int32_t mediaType() const { return mediaType_; }
    // The current disk's write-protect byte, or -1 when none is current.
    std::int32_t writeProtect() const { return writeProtect_; }

    // Where the current disk lies: its file offset (-1 when none is
    // current) and its disk size field (0 when none is current).
    std::int32_t diskOffset() const { return diskBase; }
    std::int32_t diskLength() const { return diskSize; }

    // The current disk's track table entry for a track index: the offset of
    // the track from the disk's first byte, 0 for none or outside 0 to 163.
    std::int32_t trackOffset(std::int32_t track) const;

    // The sector count field of the first sector header of a track, 0 when
    // the track does not exist or its first header cannot be read.
    std::int32_t trackSectorCount(std::int32_t track);

    // Copies up to maxBytes of the data of the first sector in storage order
    // of track `track` whose ID is C, H, R, N. Returns the bytes copied.
    // `found`, when given, tells whether a sector matched and its header.
    std::int32_t readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                            std::int32_t n, std::uint8_t* dest, std::int32_t maxBytes,
                            FoundSector* found = nullptr);

    // Reads `total` bytes of consecutive sectors of size code n, going on
    // from the last sector of a track to the first of the next track and
    // side. Returns the bytes read in full pieces, stopping at the first
    // sector that is missing or short. `found`, when given, receives what
    // the read of each piece found, up to foundCount pieces: those read in
    // full and the one that ended the run.
    std::int32_t readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                             std::int32_t n, std::uint8_t* dest, std::int32_t total,
                             FoundSector* found = nullptr, std::int32_t foundCount = 0);

    // Stores the C, H, R, N bytes of each sector of a track, in storage
    // order, four bytes a sector. Returns the bytes written.
    std::int32_t listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t capacity);

    // The same walk, keeping each sector's whole header: at most capacity
    // headers, and none from where the next track in the file starts.
    // Returns the headers stored.
    // With `reads`, also what the reads of each sector found.
    std::int32_t listSectors(std::int32_t track, d88::SectorHeader* dest, std::int32_t capacity,
                             SectorReads* reads = nullptr);

    // The listing of listSectors, each sector's data read with it. The
    // sectors whose data the file holds whole are stored (a sector cut
    // short by the end of the file is not), up to the room there is.
    // False when the track does not exist.
    bool readTrack(std::int32_t track, TrackContents& contents);

    // The current disk's name field as stored, all its bytes.
    const std::uint8_t* nameField() const { return nameField_; }

    // The headers that the searches' walks have taken one by one since the
    // open, not a stretch of kept ones at a time: what the index of the
    // kept chain saves, which the tests check.
    std::int64_t headersWalked() const { return headersWalked_; }

private:
    void close();
    void clearCurrentDisk();
    void indexDisks();
    bool holdsOnlyZerosFrom(std::int32_t offset);
    bool seekTrack(std::int32_t track);
    std::int32_t nextTrackStart(std::int32_t track);
    std::int32_t nextTableEntry(std::int32_t track);
    void indexTrack(std::int32_t track);
    std::int32_t nextDiskStart(std::int32_t index) const;
    // Reads the header at the position, its bytes too.
    bool readSectorHeader(d88::SectorHeader& header, std::uint8_t (&bytes)[d88::kSectorHeaderSize]);
    bool walkHeader(std::int32_t position, d88::SectorHeader& header, std::int32_t* kept = nullptr);
    std::int32_t walkStretch(std::int32_t kept, std::int32_t position);
    bool skipSectorData(const d88::SectorHeader& header);
    std::int32_t listingStop(std::int32_t track);
    template <typename Store, typename PassData>
    std::int32_t walkListing(std::int32_t track, std::int32_t entries, std::int32_t stopAt, Store store,
                             PassData passData);

    // The 16 bytes of the sector header that the last walk step gave.
    std::uint8_t walkedHeader[d88::kSectorHeaderSize] = {};
    std::int64_t headersWalked_ = 0;
    std::int32_t trackLimit = 0;  // where reading ahead stops in the track last sought
    std::int32_t diskCount_ = 0;
    std::int32_t pastLastDisk = -1;
    std::int32_t chainEnd_ = 0;
    std::int32_t firstSector = 1;
    std::int32_t lastSector = 16;
    std::int32_t diskOffsets[d88::kMaxDisks] = {};
    std::int32_t diskSize = 0;
    std::int32_t diskBase = -1;
    std::int32_t trackOffsets[d88::kTrackCount] = {};
    std::int32_t nextEntries[d88::kTrackCount] = {};  // nextTableEntry's, 0 until found
    std::int32_t mediaType_ = -1;
    std::int32_t writeProtect_ = -1;
    char name[d88::DiskHeader::kNameSize + 1] = {};
    std::uint8_t nameField_[d88::DiskHeader::kNameSize] = {};
    // The large parts last, each its few fields first: what a reader in
    // static storage sets at its start then lies in a few pages.
    ImageFile file;
    SectorIndex sectorIndex;
    ChainIndex chainIndex;  // its one field set at the start last, beside the memo's
    HeaderMemo headerMemo;
};

// About 21.2 MB (27.4 MB where there are threads), most of it the decoded
// disk, the sector index and the kept headers with their index: a program
// holds its readers in static storage, never on a stack, and touches only
// the pages it uses.
static_assert(sizeof(D88Image) < std::size_t{27} * 1024 * 1024, "the reader stays within its static budget");

#endif
