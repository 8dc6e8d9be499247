// SPDX-License-Identifier: MIT
// Read access to an image file at absolute offsets. Walking a track reads
// sector headers and passes over data; done call by call, every header
// would cost a system call, so the walk goes through one window of the
// file instead, filled by one positioned read: a track of a 2D disk is
// then one read.
#ifndef D88CUT_DISK_IMAGE_FILE_H
#define D88CUT_DISK_IMAGE_FILE_H

#include <cstdint>

#include "decoded_disk.h"
#include "made_on_first_use.h"
#include "platform_file.h"
#include "recorded_image.h"

// Why an image cannot be read: it would not open, it is neither a regular
// file nor a disk device (a pipe, a FIFO, a socket, a terminal), or a read
// failed with an error of the system. A read that finds the end of the
// file early is no fault: a short image is read as far as it goes.
// notRaw2dNorD88: a file named as a raw 2D image (".2d") whose size is not
// that of one and that does not look like a D88 image either.
// notReadableHfe, notReadableHxcMfm, notReadableScp, notReadableStreams: a
// file with the signature (for SCP a plausible header; for KryoFlux stream
// files a name of a set's, PREFIXcc.h.raw, and a first block out of band)
// of one whose tracks cannot be decoded: found at the open, or when a
// read reaches a track decoded on demand; streamFile names the file.
// twoStreamSets: a folder that holds the stream files of more than one set
// (streamFile and otherStreamFile name one of each); a folder that holds
// none cannot be opened (cannotOpen with EISDIR).
struct ImageFault {
    enum class Kind {
        none,
        cannotOpen,
        notFileOrDevice,
        cannotRead,
        notRaw2dNorD88,
        notReadableHfe,
        notReadableHxcMfm,
        notReadableScp,
        notReadableStreams,
        twoStreamSets
    };
    // Room for a file name of 255 bytes.
    static constexpr std::int32_t kNameSize = 256;
    Kind kind = Kind::none;
    int code = 0;                                 // the negated error code, for cannotOpen and cannotRead
    std::uint64_t fileSize = 0;                   // for notRaw2dNorD88
    DecodeProblem problem = DecodeProblem::none;  // for notReadable...
    std::int32_t detail = 0;                      // the problem's number
    char streamFile[kNameSize] = {};
    char otherStreamFile[kNameSize] = {};
};

// How the file's bytes become the D88 bytes the reader reads: as they are,
// as the view of a raw 2D image, or as the disk decoded from recorded
// tracks or flux.
enum class ImageFormat { d88, raw2d, hfe, hxcmfm, scp, kryoflux };

// Whether the format is one of recorded tracks, decoded here.
inline bool isRecordedFormat(ImageFormat format)
{
    return format == ImageFormat::hfe || format == ImageFormat::hxcmfm || format == ImageFormat::scp ||
           format == ImageFormat::kryoflux;
}

class ImageFile {
public:
    // Room for a disk header and its first 2D or 2DD track (688 + 16 x 272
    // bytes), and for a track of most 2HD disks, in one fill.
    static constexpr std::int32_t kWindowSize = 8192;
    // What one fill reads far into a walk (see readFarAhead): a chain of
    // tens of thousands of headers is then read in as few calls as cat
    // would take. Its pages beyond the first kWindowSize bytes are touched
    // by such walks alone.
    static constexpr std::int32_t kFarWindowSize = 131072;

    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Opens for reading, without waiting for the writer of a FIFO. Fails
    // for a file that cannot be opened, for a folder that holds no one set
    // of KryoFlux stream files (a folder that does is read as that set),
    // for anything else that is not a regular file or a block device, and
    // for a ".2d" file that is neither a raw 2D image nor a D88 one.
    // Recorded tracks are decoded as `decoding` says.
    bool open(const char* path, Decoding decoding = Decoding::onDemand);

    // What the open file is read as. A file that begins with the signature
    // of an HFE or HxC MFM image is one; a file named as a KryoFlux stream
    // file whose first block is out of band is one of its set; a file whose name ends in ".2d"
    // (any case) and that is exactly 327,680 bytes is a raw 2D image; every
    // other file is D88.
    ImageFormat format() const { return format_; }

    // For an image of recorded tracks: the disk that its tracks decode to,
    // made when first asked for (a D88 or raw 2D image never asks).
    DecodedDisk& decodedDisk();
    // Whether a track of recorded tracks, decoded already, holds no sector
    // but was formatted in FM (see DecodedDisk::isFm).
    bool trackIsFm(std::int32_t track) const
    {
        const DecodedDisk* disk = decoded.ifMade();
        return isRecordedFormat(format_) && disk != nullptr && disk->isFm(track);
    }
    // The sectors wanted of each track of a flux capture, as
    // DecodedDisk::wantSectors takes them, from the next open on.
    void wantSectors(const std::uint32_t* sectorsOfTrack);

    // The size of the open file (0 for a disk device), and whether it is a
    // regular file, whose size is known.
    std::uint64_t fileSize() const { return opened.size; }
    bool isRegularFile() const { return descriptor >= 0 && opened.kind == platform::FileKind::regular; }
    void close();
    bool isOpen() const { return descriptor >= 0; }

    // What the reads of the sector whose header lies at offset found (see
    // DecodedDisk::readsOf); one read for a D88 or raw 2D image.
    SectorReads readsOf(std::int32_t offset, std::uint8_t status) const;

    // Which file is open, to tell it apart from the files being written.
    const platform::FileIdentity& identity() const { return opened.identity; }

    // Why the last open failed, or the first read since the open or since
    // clearReadFault() that failed.
    const ImageFault& fault() const { return fault_; }
    void clearReadFault();
    // Whether a read of the open file failed: an error of the system, or a
    // track that could not be decoded.
    bool readFailed() const
    {
        return descriptor >= 0 && (fault_.kind == ImageFault::Kind::cannotRead ||
                                   fault_.kind == ImageFault::Kind::notReadableHfe ||
                                   fault_.kind == ImageFault::Kind::notReadableHxcMfm ||
                                   fault_.kind == ImageFault::Kind::notReadableScp ||
                                   fault_.kind == ImageFault::Kind::notReadableStreams);
    }

    // Whether the open file's size, modification time or status change
    // time is no longer what it was at the open: another program has
    // written to it.
    bool changedSinceOpen() const;

    // From the next open on, notes what a result rests on: the bytes given
    // to noteUsed, and for recorded tracks every file byte they are decoded
    // from.
    void checkReads();

    // Bytes of the view at offset that a result rests on. For recorded
    // tracks nothing: their file bytes are noted as they are read.
    void noteUsed(std::int32_t offset, const std::uint8_t* bytes, std::int32_t length);
    // A sector header and the data taken after it, as one range.
    void noteUsed(std::int32_t offset, const std::uint8_t* header, const std::uint8_t* data,
                  std::int32_t length);

    // Whether every byte noted since the open holds what it held then,
    // read again from the file (past the cache of a block device).
    bool readsStillHold();

    // Reads exactly size bytes at offset, outside the window; false when
    // fewer arrive.
    bool readAt(std::int32_t offset, std::uint8_t* dest, std::int32_t size);

    // Sets the position that read() and skip() go on from, and the offset
    // up to which a window fill may read ahead (the start of the next
    // track, so that a walk reads its own track and nothing more).
    void seek(std::int32_t offset, std::int32_t readAheadLimit);

    // The position that read() goes on from.
    std::int32_t tell() const { return position; }

    // While on, a fill reads kFarWindowSize bytes whatever the read-ahead
    // limit: for a walk that has gone far past any ordinary track.
    void readFarAhead(bool on) { farAhead = on; }

    // How many reads have failed since the open: a walk that saw the count
    // grow saw the file only in part.
    std::uint32_t failedReads() const { return failedReads_; }

    // Passes over bytes; false when the position would leave the 32-bit
    // offset range.
    bool skip(std::int32_t bytes);

    // Reads up to size bytes from the position on; returns the bytes read,
    // fewer at the end of the file or when a read fails (see fault()).
    std::int32_t read(std::uint8_t* dest, std::int32_t size);

private:
    bool windowHolds(std::int32_t size) const;
    bool notesView() const;
    void fill(std::int32_t wanted);
    std::int32_t readFile(std::int32_t offset, std::uint8_t* dest, std::int32_t size);
    bool fail(ImageFault::Kind kind, int code);
    bool chooseFormat(const char* path, Decoding decoding, std::uint64_t size, bool device);
    bool decodeRecorded(ImageFormat format, std::int32_t hfeRevision, Decoding decoding, std::uint64_t size);
    bool openDescriptor(const char* path);
    bool openFolder(const char* path, Decoding decoding);
    bool openStreams(const char* fileOfSet, Decoding decoding);
    void setFaultFrom(const DecodeOutcome& outcome, ImageFormat format);
    void keepDecodeProblem();
    bool startsWith(const char* signature, std::int32_t size) const;

    int descriptor = -1;
    platform::FileStatus opened;
    ImageFormat format_ = ImageFormat::d88;
    ImageFault fault_;
    std::uint32_t failedReads_ = 0;
    bool farAhead = false;
    std::int32_t windowStart = 0;
    std::int32_t windowLength = 0;
    std::int32_t position = 0;
    std::int32_t limit = 0;
    bool checking = false;
    const std::uint32_t* wantedSectors = nullptr;  // see wantSectors
    // Whether it is made lies beside the fields above, in the page an open
    // touches anyway.
    MadeOnFirstUse<DecodedDisk> decoded;
    std::uint8_t window[kFarWindowSize];  // left uninitialised: only windowLength bytes are read
    platform::ReadCheck used;
};

#endif
