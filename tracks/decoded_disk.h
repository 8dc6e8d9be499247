// SPDX-License-Identifier: MIT
// The D88 view of a disk decoded from its recorded tracks (an HFE or HxC
// MFM image, or a flux capture, SCP or KryoFlux stream files, each of
// whose revolutions is a read of its track): a disk header, then each track's sector records as a D88
// file of that one disk holds them. A track is decoded the first time a
// read touches it, once, and kept.
#ifndef D88CUT_TRACKS_DECODED_DISK_H
#define D88CUT_TRACKS_DECODED_DISK_H

#include <cstddef>
#include <cstdint>

#include "d88_format.h"
#include "hfe_image.h"
#include "hxcmfm_image.h"
#include "kryoflux_stream.h"
#include "mfm_track.h"
#include "platform_threads.h"
#include "recorded_image.h"
#include "scp_image.h"
#include "track_merge.h"

// The kinds of file of recorded tracks.
enum class Container { hfe, hxcmfm, scp, kryoflux };

// When the tracks are decoded. On demand, each track has a place of its
// own in the view, whatever the others hold; whole, every track is
// decoded at the open and the tracks follow each other with no gap, as
// in a D88 file, so that the view's sizes are those of one.
enum class Decoding { onDemand, whole };

// How the drive stepped: once a cylinder; or a disk of 40 cylinders in an
// 80-cylinder drive, stepping twice (its odd cylinders blank), or once, so
// that each logical track is recorded twice (on cylinders 2k and 2k + 1,
// and an odd cylinder may hold some of the next track).
enum class Stepping { single, doubled, ghost };

class DecodedDisk {
public:
    // The most that one track's records may take: a side of the longest
    // track holds 32 KiB of cells, 16 KiB of bytes, so twice that is no
    // floppy (a 2HD track holds some 10 KiB).
    static constexpr std::int32_t kTrackCapacity = 32768;
    static constexpr std::int32_t kMaxTracks = d88::kTrackCount;
    // Cylinders a file may record: the track table's 82, recorded twice
    // when the drive stepped twice per cylinder.
    static constexpr std::int32_t kMaxCylinders = d88::kTrackCount;
    static constexpr std::int32_t kMaxHeads = 2;

    // Reads the header of the open file of fileSize bytes (for an HFE file
    // of revision 1 or 3, as hfeRevision says) and tells how its disk was
    // stepped from a few cylinders. A file of which no track holds a
    // sector that can be read is refused (DecodeProblem::noSector).
    DecodeOutcome open(int descriptor, Container container, std::int32_t hfeRevision, std::uint64_t fileSize,
                       Decoding decoding);
    // The same for the set of KryoFlux stream files that `fileOfSet` is one
    // of (see kryoflux::prefixLength), whose files are opened as reads need them.
    DecodeOutcome openStreams(const char* fileOfSet, Decoding decoding);
    // Closes the files of a stream set.
    void closeFiles()
    {
        scp.stopAhead();
        streams.close();
    }

    // Where the file bytes that tracks are decoded from are noted, from
    // the next open on; none when null.
    void noteReadsIn(platform::ReadCheck* check)
    {
        readsNoted = check != nullptr;
        hfe.noteReadsIn(check);
        hxcmfm.noteReadsIn(check);
        scp.noteReadsIn(check);
        streams.noteReadsIn(check);
    }
    // Reads again bytes of a stream set's files noted (at their offsets in
    // the notes).
    std::int32_t readStreamsAgain(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
    {
        return streams.readAgain(offset, dest, size);
    }
    const kryoflux::StreamTracks& streamSet() const { return streams; }

    const RecordedFormat& format() const { return format_; }
    // For an SCP file, whether its checksum holds (the whole file is read).
    scp::ScpTracks::Checksum scpChecksum() { return scp.checksum(); }
    Stepping stepping() const { return stepping_; }
    // Cylinders of the view, after any double step.
    std::int32_t cylinders() const { return presented; }

    // Reads up to size bytes of the view at offset, decoding the tracks it
    // reaches first; fewer at the end of a track or of the view, or before
    // a track that cannot be decoded, and -1 when the first can't be
    // (problem() says why).
    std::int32_t read(std::int32_t offset, std::uint8_t* dest, std::int32_t size);
    const DecodeOutcome& problem() const { return problem_; }
    void clearProblem() { problem_ = DecodeOutcome{}; }

    // Tracks that hold at least one sector; every track is decoded first.
    // -1 when one cannot be (see problem()).
    std::int32_t tracksWithSectors();
    // Cylinders of the view up to the last that holds a sector, the same way.
    std::int32_t cylindersWithSectors();

    // What the reads of the sector whose header is at offset in the view
    // found; a sector of a track recorded once has one read, good when its
    // status (given) has no error. Every revolution of a flux capture is a
    // read.
    SectorReads readsOf(std::int32_t offset, std::uint8_t status) const;

    // Reads of a flux capture's track (its revolutions, and a ghost
    // capture's cylinders) stop once every sector of R in
    // `sectorsOfTrack[track]` (bit R - 1, R 1-32) of its own C and H is
    // good in one of them: for a reader that wants those alone, which then
    // sees no later read that differs. The table has an entry for each of
    // kMaxTracks and is the caller's, kept as long as the disk is read;
    // null, the default, reads them all.
    void wantSectors(const std::uint32_t* sectorsOfTrack) { wanted = sectorsOfTrack; }
    static constexpr std::int32_t kMaxWantedSector = 32;

    // Tracks that the last open decoded on a worker (see laterBuffers).
    std::int32_t tracksDecodedAside() const { return later.decoded; }

    // Whether a track of the view, once decoded, holds no sector but was
    // formatted in FM, which is not read.
    bool isFm(std::int32_t track) const { return track >= 0 && track < kMaxTracks && tracks[track].fm; }

private:
    struct Track {
        std::int32_t view = 0;     // where it starts in the view; 0 for a track not presented
        std::int32_t at = 0;       // where its records lie in `records`, once decoded
        std::int32_t length = 0;   // bytes of records, once decoded
        std::int32_t tallyAt = 0;  // where its sectors' tallies lie in `tallies`, once tallied
        bool decoded = false;
        bool tallied = false;  // its sectors' tallies are kept (every track of a recording)
        bool fm = false;       // no sector, but recorded in FM
    };

    DecodeOutcome finishOpen(DecodeOutcome outcome, Decoding decoding);
    void forgetTracks();
    void keepTrack(std::int32_t track, std::int32_t bytes, std::int32_t sectors, bool fm);
    bool isFlux() const { return container_ == Container::scp || container_ == Container::kryoflux; }
    bool isRecorded(std::int32_t cylinder, std::int32_t head) const;
    std::int32_t readsOfSide() const;
    DecodeOutcome sideCells(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                            mfm::Cells& cells, const flux::PllTuning& tuning = flux::kTuning);
    bool readSteadier(std::int32_t cylinder, std::int32_t head, std::int32_t revolution, std::int32_t bytes);
    std::int32_t steadyMatch(const std::uint8_t* record, std::int32_t place) const;
    DecodeOutcome decodeSide(std::int32_t cylinder, std::int32_t head, std::int32_t track);
    DecodeOutcome putSide(std::int32_t track, const mfm::Cells& cells, mfm::TrackDecoder& with,
                          std::uint8_t (*crcs)[2], std::int32_t& at, std::int32_t& tallyAt);
    void placeTrack(std::int32_t track, std::int32_t at, std::int32_t bytes, std::int32_t tallyAt, bool fm);
    bool halvesPay() const;
    DecodeOutcome decodeInHalves();
    static bool decodeLaterHalf(void* self);
    DecodeOutcome decodeTrack(std::int32_t track);
    bool readsOfSideInto(std::int32_t cylinder, std::int32_t head, std::int32_t logical, TrackRead* found,
                         std::int32_t& readCount, bool& fm);
    DecodeOutcome decodeMergedTrack(std::int32_t track);
    static std::uint32_t goodSectorsOf(const std::uint8_t* read, std::int32_t length, std::int32_t track);
    std::int32_t readOf(std::int32_t cylinder, std::int32_t head, std::int32_t revolution,
                        std::int32_t logical, std::int32_t read);
    std::int32_t homeOf(std::int32_t length, std::int32_t cylinder) const;
    // What the IDs of the sides decoded to tell the stepping show.
    struct SteppingSigns {
        bool oddHoldsIds = false;
        bool evenHoldsOwn = false;
        bool evenHoldsHalved = false;
    };
    DecodeOutcome sampleSides(bool odd, SteppingSigns& signs);
    DecodeOutcome chooseStepping();
    DecodeOutcome layOut(Decoding decoding);
    void planAhead(Decoding decoding);
    void putHeader();
    std::int32_t trackAt(std::int32_t offset) const;
    std::int32_t readTrack(std::int32_t offset, std::uint8_t* dest, std::int32_t size);
    bool decodeEveryTrack();
    bool holdsAnySector();

    Container container_ = Container::hfe;
    RecordedFormat format_;
    Stepping stepping_ = Stepping::single;
    bool sawSector = false;  // a side decoded to tell the stepping held a sector
    bool readWasFm = false;  // the last read decoded was a side formatted in FM
    Decoding decoding_ = Decoding::onDemand;
    DecodeOutcome problem_;
    std::int32_t presented = 0;             // cylinders of the view
    mutable std::int32_t lastFound = -1;    // the track trackAt found last
    const std::uint32_t* wanted = nullptr;  // see wantSectors
    // The track being merged, the sectors wanted of it, and those not yet
    // good in a read.
    std::int32_t logicalTrack = 0;
    std::uint32_t wantedAtStart = 0;
    std::uint32_t stillWanted = 0;
    std::int32_t size_ = 0;  // bytes of the view
    Track tracks[kMaxTracks] = {};
    std::uint8_t header[d88::kDiskHeaderSize] = {};
    std::int32_t used = 0;         // bytes of `records` taken by the tracks decoded
    std::int32_t talliesUsed = 0;  // entries of `tallies` taken by the tracks tallied
    bool readsNoted = false;       // the readers note the bytes they read
    // The tracks that a worker decodes (see laterBuffers), and how far it got.
    static constexpr std::int32_t kLaterRecords = kMaxTracks / 2 * kTrackCapacity;
    static constexpr std::int32_t kLaterTallies = kMaxTracks / 2 * TrackMerger::kMaxSectors;
    struct LaterHalf {
        std::int32_t from = 0;  // its tracks, from `from` to the last
        std::int32_t to = 0;
        std::int32_t used = 0;         // where its next records go in `records`, from kLaterRecords on
        std::int32_t talliesUsed = 0;  // and its next tallies in `tallies`, from kLaterTallies on
        std::int32_t decoded = 0;      // tracks
        DecodeOutcome outcome;         // of the first of its tracks that could not be decoded
    };
    LaterHalf later;
    platform::Workers halfWorker;
    // The readers, each its few fields first, then their buffers: the
    // fields above and theirs are what an open touches at first.
    hfe::HfeTracks hfe;
    hxcmfm::HxcMfmTracks hxcmfm;
    scp::ScpTracks scp;
    kryoflux::StreamTracks streams;
    mfm::TrackDecoder decoder;
    TrackMerger merger;
    // An HFE image decoded whole, where there are threads: its later
    // tracks on a worker, with buffers and a decoder of its own, their
    // records and tallies in the later half of theirs, while this thread
    // decodes the first ones. Left uninitialised: set before the worker
    // starts.
    hfe::SideBuffers laterBuffers;
    mfm::TrackDecoder laterDecoder;
    std::uint8_t laterCrcs[mfm::TrackDecoder::kMaxSectors][2];
    // A track of several reads (a ghost capture's logical track, or each
    // revolution of a flux capture): a physical side decoded, then each
    // read's records of that track, and what the reads of each of its
    // sectors found. Left uninitialised, as every buffer below: each is
    // written before it is read, and a reader in static storage then
    // touches no page of them before it needs it.
    static constexpr std::int32_t kGhostCylinders = 3;
    std::uint8_t side[kTrackCapacity];
    std::uint8_t sideCrcs[mfm::TrackDecoder::kMaxSectors][2];
    mfm::FieldMend sideMends[mfm::TrackDecoder::kMaxSectors];  // flux alone: see TrackRead
    // The same revolution read with a steadier PLL, and where its records
    // lie.
    std::int32_t steadyCount = 0;
    std::int32_t steadyAt[mfm::TrackDecoder::kMaxSectors];
    std::uint8_t steadySide[kTrackCapacity];
    std::uint8_t steadyCrcs[mfm::TrackDecoder::kMaxSectors][2];
    std::uint8_t reads[TrackMerger::kMaxReads][kTrackCapacity];
    std::uint8_t readCrcs[TrackMerger::kMaxReads][TrackMerger::kMaxSectors][2];
    mfm::FieldMend readMends[TrackMerger::kMaxReads][TrackMerger::kMaxSectors];
    std::uint8_t unreadIds[TrackMerger::kMaxReads][d88::kSectorIdSize];
    bool cutShort[TrackMerger::kMaxReads];
    bool crcsKept[TrackMerger::kMaxReads];
    // What the reads of each sector found, each track's sectors after those
    // of the track tallied before it, as its records are: a disk's tallies
    // then lie in a few pages (80 tracks of 16 sectors in 10 KiB), where a
    // row of kMaxSectors for each track would touch a page for every two.
    SectorReads tallies[kMaxTracks * TrackMerger::kMaxSectors];
    // The records of the tracks decoded, one after the other in the order
    // decoded, each track once: room for every track at its largest. Left
    // uninitialised: only what a decoded track wrote is read, and in
    // static storage the pages a disk does not fill are never touched.
    std::uint8_t records[kMaxTracks * kTrackCapacity];
};

// About 8.8 MB, and 6.2 MB more for the flux readers' workers where there
// are threads: an owner holds it in static storage, never on a stack.
static_assert(sizeof(DecodedDisk) < std::size_t{16} * 1024 * 1024,
              "the decoded disk stays within its static budget");

#endif
