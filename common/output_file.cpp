// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "signal_cleanup.h"

namespace {

constexpr int kCreateAttempts = 100;

bool isSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// What the name holds now, when something is there: `status` is then
// its own (a symbolic link's, for a link).
WriteOutcome checkName(const char* name, const platform::FileIdentity* images, std::int32_t imageCount,
                       platform::FileStatus& status)
{
    const int code = platform::pathStatus(name, status, false);
    if (code == -ENOENT) {
        status.kind = platform::FileKind::other;
        return WriteOutcome{};
    }
    if (code != 0) {
        return WriteOutcome{WriteResult::cannotCreate, code};
    }
    // A symbolic link itself is replaced; only a link to an image is
    // refused, as the clearer thing to report.
    const bool link = status.kind == platform::FileKind::symbolicLink;
    platform::FileStatus target;
    if (link && platform::pathStatus(name, target, true) != 0) {
        return WriteOutcome{};
    }
    for (std::int32_t i = 0; i < imageCount; ++i) {
        if (platform::sameFile(link ? target.identity : status.identity, images[i])) {
            return WriteOutcome{WriteResult::isTheImage, 0, static_cast<int>(i)};
        }
    }
    const bool regular = link || status.kind == platform::FileKind::regular;
    return regular ? WriteOutcome{} : WriteOutcome{WriteResult::notRegularFile, 0};
}

// Creates the temporary file beside the name, a new suffix for each
// attempt, and names it for removal at a signal before any can come
// between; its descriptor, or the negated error code with `temporary`
// empty: a name tried and taken is someone else's. A name whose
// temporary form would be longer than a name may be (255 bytes, most
// systems) gets a short one: ".d88-1A2B3C".
int createTemporary(const char* name, char* temporary, std::size_t room)
{
    // Drawn from the process number once, then counted on; a plain static,
    // as a guarded one would need the C++ runtime library.
    static std::uint32_t next = 0;
    if (next == 0) {
        next = platform::processNumber() * 4099U + 1U;
    }
    const char* base = name;
    for (const char* at = name; *at != '\0'; ++at) {
        base = isSeparator(*at) ? at + 1 : base;
    }
    const int directory = static_cast<int>(base - name);
    bool shortName = false;
    int descriptor = -EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts && descriptor == -EEXIST; ++attempt) {
        const auto suffix = static_cast<unsigned>(next & 0xFFFFFFU);
        ++next;
        if (shortName) {
            (void)std::snprintf(temporary, room, "%.*s.d88-%06X", directory, name, suffix);
        } else {
            (void)std::snprintf(temporary, room, "%.*s.%s.%06X", directory, name, base, suffix);
        }
        platform::holdSignals();
        descriptor = platform::createNew(temporary);
        if (descriptor == -ENAMETOOLONG && !shortName) {
            shortName = true;
            descriptor = -EEXIST;  // tried again, shorter
        } else if (descriptor >= 0) {
            platform::removeOnSignal(temporary);  // an interrupted run leaves no temporary file
        }
        platform::releaseSignals();
    }
    if (descriptor < 0) {
        temporary[0] = '\0';
    }
    return descriptor;
}

}  // namespace

WriteOutcome OutputFile::open(const char* name, const platform::FileIdentity* images, std::int32_t imageCount)
{
    discard();
    state = WriteOutcome{};
    if (std::strlen(name) > static_cast<std::size_t>(kMaxName)) {
        state = WriteOutcome{WriteResult::cannotCreate, -ENAMETOOLONG};
        return state;
    }
    platform::FileStatus old;
    state = checkName(name, images, imageCount, old);
    if (state.result != WriteResult::written) {
        return state;
    }
    descriptor = createTemporary(name, temporary, sizeof temporary);
    if (descriptor < 0) {
        state = WriteOutcome{WriteResult::cannotCreate, descriptor};
        descriptor = -1;
        return state;
    }
    name_ = name;
    // A file replaced keeps its mode, as sed -i keeps it.
    if (old.kind == platform::FileKind::regular) {
        platform::keepModeOf(descriptor, old);
    }
    return state;
}

WriteOutcome OutputFile::write(const std::uint8_t* data, std::int32_t size)
{
    if (state.result != WriteResult::written || descriptor < 0) {
        return state;
    }
    const int written = platform::writeAll(descriptor, data, size);
    platform::endIfInterrupted();
    return written == 0 ? state : failed(WriteResult::cannotWrite, written);
}

WriteOutcome OutputFile::commit()
{
    if (state.result != WriteResult::written || descriptor < 0) {
        return state;
    }
    const int closed = platform::closeFile(descriptor);
    descriptor = -1;
    platform::endIfInterrupted();
    if (closed != 0) {
        return failed(WriteResult::cannotWrite, closed);
    }
    const int renamed = platform::replaceName(temporary, name_);
    if (renamed != 0) {
        return failed(WriteResult::cannotCreate, renamed);
    }
    temporary[0] = '\0';
    platform::keepOnSignal();
    return state;
}

void OutputFile::discard()
{
    if (descriptor >= 0) {
        (void)platform::closeFile(descriptor);
        descriptor = -1;
    }
    if (temporary[0] != '\0') {
        (void)platform::removeName(temporary);  // nothing else to do if it stays
        temporary[0] = '\0';
        platform::keepOnSignal();
    }
}

WriteOutcome OutputFile::failed(WriteResult result, int code)
{
    discard();
    state = WriteOutcome{result, code};
    return state;
}

WriteOutcome writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                             const platform::FileIdentity& image)
{
    OutputFile file;
    const WriteOutcome opened = file.open(name, &image, 1);
    if (opened.result != WriteResult::written) {
        return opened;
    }
    const WriteOutcome written = file.write(data, size);
    return written.result != WriteResult::written ? written : file.commit();
}
