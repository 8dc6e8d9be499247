// SPDX-License-Identifier: MIT
#include "image_file.h"

#include "d88_check.h"
#include "hfe_image.h"
#include "hxcmfm_image.h"
#include "raw2d_image.h"
#include "scp_image.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

ImageFile::~ImageFile()
{
    close();
}

bool ImageFile::open(const char* path, Decoding decoding)
{
    close();
    fault_ = ImageFault{};
    platform::FileStatus named;
    if (platform::pathStatus(path, named, true) == 0 && named.kind == platform::FileKind::directory) {
        return openFolder(path, decoding);
    }
    if (!openDescriptor(path)) {
        return false;
    }
    switch (opened.kind) {
    case platform::FileKind::regular:
        return chooseFormat(path, decoding, opened.size, false);
    case platform::FileKind::blockDevice:
        // A capture written to a device (or read through a loop device)
        // is told by its signature as a file is; a raw 2D image by its
        // size alone, as a device has no name of the format.
        return chooseFormat(path, decoding, platform::deviceSize(descriptor), true);
    case platform::FileKind::directory:
        return fail(ImageFault::Kind::cannotOpen, -EISDIR);
    default:
        return fail(ImageFault::Kind::notFileOrDevice, 0);
    }
}

// Opens the file for reading and takes its status; false, with the fault,
// when either fails.
bool ImageFile::openDescriptor(const char* path)
{
    const int opening = platform::openForReading(path);
    if (opening < 0) {
        return fail(ImageFault::Kind::cannotOpen, opening);
    }
    descriptor = opening;
    const int status = platform::fileStatus(descriptor, opened);
    if (status != 0) {
        return fail(ImageFault::Kind::cannotOpen, status);
    }
    return true;
}

// A ".2d" name of another size than a raw 2D image's is still read as a
// D88 image when it looks like one: some people name D88 files of 2D disks
// so.
bool ImageFile::chooseFormat(const char* path, Decoding decoding, std::uint64_t size, bool device)
{
    // The signature comes with the window's first fill, which the first
    // disk's header is then read from: a D88 image costs no read more.
    seek(0, INT32_MAX);
    fill(kWindowSize);
    if (fault_.kind == ImageFault::Kind::cannotRead) {
        return fail(ImageFault::Kind::cannotRead, fault_.code);
    }
    if (startsWith(hfe::kSignatureV1, hfe::kSignatureSize)) {
        return decodeRecorded(ImageFormat::hfe, 1, decoding, size);
    }
    if (startsWith(hfe::kSignatureV3, hfe::kSignatureSize)) {
        return decodeRecorded(ImageFormat::hfe, 3, decoding, size);
    }
    if (startsWith(hxcmfm::kSignature, hxcmfm::kSignatureSize)) {
        return decodeRecorded(ImageFormat::hxcmfm, 0, decoding, size);
    }
    // Three letters are too weak a sign alone: a file that begins with them
    // and whose header cannot be an SCP image's is read as before.
    if (windowStart == 0 && scp::isPlausibleHeader(window, windowLength)) {
        return decodeRecorded(ImageFormat::scp, 0, decoding, size);
    }
    if (!device && kryoflux::prefixLength(path) >= 0 && windowStart == 0 &&
        kryoflux::beginsLikeStream(window, windowLength)) {
        return openStreams(path, decoding);
    }
    if (device ? size == static_cast<std::uint64_t>(raw2d::kImageSize) : raw2d::isRaw2dFile(path, size)) {
        format_ = ImageFormat::raw2d;
        windowLength = 0;  // it holds the file's bytes, not the view's
        return true;
    }
    if (device || !raw2d::hasRaw2dName(path)) {
        return true;
    }
    // The window holds the first disk header, as far as the file does.
    const std::int32_t held = std::min(windowLength, d88::kDiskHeaderSize);
    if (d88::implausibility(window, held, size) == 0) {
        return true;
    }
    fail(ImageFault::Kind::notRaw2dNorD88, 0);
    fault_.fileSize = size;
    return false;
}

// Whether the file, as far as the window holds it, begins with `signature`.
bool ImageFile::startsWith(const char* signature, std::int32_t size) const
{
    return windowStart == 0 && windowLength >= size &&
           std::memcmp(window, signature, static_cast<std::size_t>(size)) == 0;
}

namespace {

// The fault of a file of recorded tracks that cannot be decoded: a read
// that failed, or the reason the format gives.
ImageFault faultOf(const DecodeOutcome& outcome, ImageFormat format)
{
    ImageFault fault;
    fault.kind = outcome.problem == DecodeProblem::readFailed ? ImageFault::Kind::cannotRead
                 : format == ImageFormat::hfe                 ? ImageFault::Kind::notReadableHfe
                 : format == ImageFormat::scp                 ? ImageFault::Kind::notReadableScp
                 : format == ImageFormat::kryoflux            ? ImageFault::Kind::notReadableStreams
                                                              : ImageFault::Kind::notReadableHxcMfm;
    fault.code = outcome.code;
    fault.problem = outcome.problem;
    fault.detail = outcome.detail;
    return fault;
}

// Whether a stream set's problem names the side whose file it is in.
bool namesStreamFile(DecodeProblem problem)
{
    return problem == DecodeProblem::tooMuchFlux || problem == DecodeProblem::streamCutShort ||
           problem == DecodeProblem::outOfSync || problem == DecodeProblem::streamFailed;
}

// What a search of a folder for a set of stream files found: the first
// name of a set's, and a name of another set's.
struct SetSearch {
    char first[ImageFault::kNameSize] = {};
    std::int32_t prefix = -1;
    char other[ImageFault::kNameSize] = {};
};

bool takeName(const char* name, void* context)
{
    auto& search = *static_cast<SetSearch*>(context);
    const std::int32_t prefix = kryoflux::prefixLength(name);
    if (prefix < 0 || std::strlen(name) >= sizeof search.first) {
        return true;
    }
    if (search.prefix < 0 ||
        (prefix == search.prefix && std::memcmp(name, search.first, static_cast<std::size_t>(prefix)) == 0 &&
         std::strcmp(name, search.first) < 0)) {
        std::strcpy(search.first, name);
        search.prefix = prefix;
        return true;
    }
    if (prefix == search.prefix && std::memcmp(name, search.first, static_cast<std::size_t>(prefix)) == 0) {
        return true;
    }
    std::strcpy(search.other, name);
    return false;
}

}  // namespace

bool ImageFile::decodeRecorded(ImageFormat format, std::int32_t hfeRevision, Decoding decoding,
                               std::uint64_t size)
{
    format_ = format;
    const Container container = format == ImageFormat::hfe      ? Container::hfe
                                : format == ImageFormat::hxcmfm ? Container::hxcmfm
                                                                : Container::scp;
    const DecodeOutcome outcome = decodedDisk().open(descriptor, container, hfeRevision, size, decoding);
    if (outcome.problem != DecodeProblem::none) {
        close();
        fault_ = faultOf(outcome, format);
        return false;
    }
    windowLength = 0;  // it holds the file's bytes, not the decoded disk's
    return true;
}

// A folder is read as the set of KryoFlux stream files it holds, through
// the first of its names.
bool ImageFile::openFolder(const char* path, Decoding decoding)
{
    SetSearch search;
    const int listed = platform::forEachName(path, takeName, &search);
    if (listed != 0) {
        return fail(ImageFault::Kind::cannotOpen, listed);
    }
    if (search.prefix < 0) {
        return fail(ImageFault::Kind::cannotOpen, -EISDIR);
    }
    if (search.other[0] != '\0') {
        fail(ImageFault::Kind::twoStreamSets, 0);
        std::strcpy(fault_.streamFile, search.first);
        std::strcpy(fault_.otherStreamFile, search.other);
        return false;
    }
    char file[kryoflux::kMaxPath + kryoflux::kSuffixSize + 1];
    const std::size_t length = std::strlen(path);
    const bool separated = length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\');
    const int written = std::snprintf(file, sizeof file, "%s%s%s", path, separated ? "" : "/", search.first);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof file) {
        return fail(ImageFault::Kind::cannotOpen, -ENAMETOOLONG);
    }
    return openDescriptor(file) && openStreams(file, decoding);
}

// The set's files are read by the decoded disk; the one open here is the
// file whose change shows.
bool ImageFile::openStreams(const char* fileOfSet, Decoding decoding)
{
    format_ = ImageFormat::kryoflux;
    const DecodeOutcome outcome = decodedDisk().openStreams(fileOfSet, decoding);
    if (outcome.problem != DecodeProblem::none) {
        setFaultFrom(outcome, format_);
        const ImageFault kept = fault_;
        close();
        fault_ = kept;
        return false;
    }
    windowLength = 0;
    return true;
}

void ImageFile::setFaultFrom(const DecodeOutcome& outcome, ImageFormat format)
{
    fault_ = faultOf(outcome, format);
    if (format == ImageFormat::kryoflux && namesStreamFile(outcome.problem)) {
        decodedDisk().streamSet().nameOf(outcome.detail / 2, outcome.detail % 2, fault_.streamFile,
                                         ImageFault::kNameSize);
    }
}

// A track decoded on demand that could not be: the read fails with the
// reason, kept as the fault when it is the first.
void ImageFile::keepDecodeProblem()
{
    if (fault_.kind == ImageFault::Kind::none) {
        setFaultFrom(decodedDisk().problem(), format_);
    }
    decodedDisk().clearProblem();
}

// Ends a failed open: the file is closed and the fault kept.
bool ImageFile::fail(ImageFault::Kind kind, int code)
{
    close();
    fault_ = ImageFault{kind, code};
    return false;
}

void ImageFile::clearReadFault()
{
    if (readFailed()) {
        fault_ = ImageFault{};
    }
}

bool ImageFile::changedSinceOpen() const
{
    platform::FileStatus now;
    if (descriptor < 0 || platform::fileStatus(descriptor, now) != 0) {
        return false;
    }
    return now.size != opened.size || now.modifiedSeconds != opened.modifiedSeconds ||
           now.modifiedNanoseconds != opened.modifiedNanoseconds ||
           now.changedSeconds != opened.changedSeconds || now.changedNanoseconds != opened.changedNanoseconds;
}

void ImageFile::checkReads()
{
    checking = true;
    if (DecodedDisk* disk = decoded.ifMade()) {
        disk->noteReadsIn(&used);
    }
}

DecodedDisk& ImageFile::decodedDisk()
{
    const bool fresh = decoded.ifMade() == nullptr;
    DecodedDisk& disk = decoded.get();
    if (fresh) {
        disk.noteReadsIn(checking ? &used : nullptr);
        disk.wantSectors(wantedSectors);
    }
    return disk;
}

void ImageFile::wantSectors(const std::uint32_t* sectorsOfTrack)
{
    wantedSectors = sectorsOfTrack;
    if (DecodedDisk* disk = decoded.ifMade()) {
        disk->wantSectors(wantedSectors);
    }
}

// Only the view of a D88 or raw 2D image is its file's bytes.
bool ImageFile::notesView() const
{
    return checking && descriptor >= 0 && (format_ == ImageFormat::d88 || format_ == ImageFormat::raw2d);
}

void ImageFile::noteUsed(std::int32_t offset, const std::uint8_t* bytes, std::int32_t length)
{
    if (notesView()) {
        used.note(offset, bytes, length);
    }
}

void ImageFile::noteUsed(std::int32_t offset, const std::uint8_t* header, const std::uint8_t* data,
                         std::int32_t length)
{
    if (notesView()) {
        used.note(offset, header, d88::kSectorHeaderSize, data, length);
    }
}

// The view of a D88 or raw 2D image is read again through the file, not
// the window; the notes of recorded tracks are file bytes. A block
// device's cache is dropped first.
bool ImageFile::readsStillHold()
{
    if (!checking || descriptor < 0) {
        return true;
    }
    if (opened.identity.blockDevice) {  // as the open found it: no second fstat
        platform::forgetCachedBytes(descriptor);
    }
    if (format_ == ImageFormat::kryoflux) {
        return used.holds([this](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
            return decodedDisk().readStreamsAgain(offset, dest, size);
        });
    }
    if (isRecordedFormat(format_)) {
        return used.holds([this](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
            return platform::readAt(descriptor, offset, dest, size);
        });
    }
    return used.holds([this](std::int32_t offset, std::uint8_t* dest, std::int32_t size) {
        return readFile(offset, dest, size);
    });
}

void ImageFile::close()
{
    // The decoder's files first: it may read this descriptor too.
    if (DecodedDisk* disk = decoded.ifMade()) {
        disk->closeFiles();
    }
    if (descriptor >= 0) {
        (void)platform::closeFile(descriptor);  // opened for reading: nothing is lost
        descriptor = -1;
    }
    opened = platform::FileStatus{};
    format_ = ImageFormat::d88;
    failedReads_ = 0;
    used.clear();
    windowStart = 0;
    windowLength = 0;
    position = 0;
    limit = 0;
}

bool ImageFile::readAt(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    return descriptor >= 0 && readFile(offset, dest, size) == size;
}

// One read of the file; a failure is kept as the fault (the first one
// only, as the one that explains the rest) and reads as 0 bytes.
std::int32_t ImageFile::readFile(std::int32_t offset, std::uint8_t* dest, std::int32_t size)
{
    std::int32_t got = 0;
    switch (format_) {
    case ImageFormat::raw2d:
        got = raw2d::readView(descriptor, offset, dest, size);
        break;
    case ImageFormat::hfe:
    case ImageFormat::hxcmfm:
    case ImageFormat::scp:
    case ImageFormat::kryoflux:
        got = decodedDisk().read(offset, dest, size);
        if (got < 0) {
            ++failedReads_;
            keepDecodeProblem();
            return 0;
        }
        break;
    default:
        got = platform::readAt(descriptor, offset, dest, size);
        break;
    }
    if (got >= 0) {
        return got;
    }
    ++failedReads_;
    if (fault_.kind == ImageFault::Kind::none) {
        fault_ = ImageFault{ImageFault::Kind::cannotRead, got};
    }
    return 0;
}

SectorReads ImageFile::readsOf(std::int32_t offset, std::uint8_t status) const
{
    const DecodedDisk* disk = decoded.ifMade();
    if (isRecordedFormat(format_) && disk != nullptr) {
        return disk->readsOf(offset, status);
    }
    return readOnce(status);
}

void ImageFile::seek(std::int32_t offset, std::int32_t readAheadLimit)
{
    position = offset;
    limit = readAheadLimit;
}

bool ImageFile::skip(std::int32_t bytes)
{
    if (bytes > INT32_MAX - position) {
        return false;
    }
    position += bytes;
    return true;
}

std::int32_t ImageFile::read(std::uint8_t* dest, std::int32_t size)
{
    if (descriptor < 0 || size <= 0) {
        return 0;
    }
    if (size > kWindowSize) {
        const std::int32_t got = readFile(position, dest, std::min(size, INT32_MAX - position));
        position += got;
        return got;
    }
    if (!windowHolds(size)) {
        fill(size);
    }
    const std::int32_t available = position >= windowStart ? windowStart + windowLength - position : 0;
    const std::int32_t got = std::clamp(available, 0, size);
    std::copy(window + (position - windowStart), window + (position - windowStart) + got, dest);
    position += got;
    return got;
}

bool ImageFile::windowHolds(std::int32_t size) const
{
    return position >= windowStart && position - windowStart <= windowLength - size;
}

// Refills the window from the position on: up to the read-ahead limit,
// though never less than the read in hand, and never past the 32-bit range.
void ImageFile::fill(std::int32_t wanted)
{
    const std::int32_t most = farAhead ? kFarWindowSize : kWindowSize;
    const std::int32_t ahead = (limit > position && !farAhead) ? limit - position : most;
    const std::int32_t length = std::min(std::clamp(ahead, wanted, most), INT32_MAX - position);
    windowStart = position;
    windowLength = readFile(position, window, length);
}
