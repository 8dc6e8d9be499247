// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>
#include <cstdio>

#include "signal_cleanup.h"

namespace {

// ".MA000.1A2B3C": hidden, and no name of the cut list begins with a dot.
constexpr int kTempNameSize = 32;
constexpr int kCreateAttempts = 100;

// What the name holds now, when something is there.
WriteResult checkName(const char* name, const platform::FileIdentity& image, int& code)
{
    platform::FileStatus status;
    code = platform::pathStatus(name, status, false);
    if (code == -ENOENT) {
        code = 0;
        return WriteResult::written;
    }
    if (code != 0) {
        return WriteResult::cannotCreate;
    }
    if (status.kind == platform::FileKind::symbolicLink) {
        // The link itself is replaced; only a link to the image is refused,
        // as the clearer thing to report.
        platform::FileStatus target;
        const bool toImage =
            platform::pathStatus(name, target, true) == 0 && platform::sameFile(target.identity, image);
        return toImage ? WriteResult::isTheImage : WriteResult::written;
    }
    if (platform::sameFile(status.identity, image)) {
        return WriteResult::isTheImage;
    }
    return status.kind == platform::FileKind::regular ? WriteResult::written : WriteResult::notRegularFile;
}

// Creates the temporary file, a new name for each attempt; its descriptor,
// or the negated error code.
int createTemporary(const char* name, char (&temporary)[kTempNameSize])
{
    // Drawn from the process number once, then counted on; a plain static,
    // as a guarded one would need the C++ runtime library.
    static std::uint32_t next = 0;
    if (next == 0) {
        next = platform::processNumber() * 4099U + 1U;
    }
    int descriptor = -EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts && descriptor == -EEXIST; ++attempt) {
        const std::uint32_t suffix = next & 0xFFFFFFU;
        ++next;
        (void)std::snprintf(temporary, sizeof temporary, ".%s.%06X", name, static_cast<unsigned>(suffix));
        descriptor = platform::createNew(temporary);
    }
    return descriptor;
}

WriteOutcome failed(WriteResult result, int code, const char* temporary)
{
    (void)platform::removeName(temporary);  // nothing else to do if it stays
    platform::keepOnSignal();
    return WriteOutcome{result, code};
}

}  // namespace

WriteOutcome writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t size,
                             const platform::FileIdentity& image)
{
    int code = 0;
    const WriteResult existing = checkName(name, image, code);
    if (existing != WriteResult::written) {
        return WriteOutcome{existing, code};
    }
    char temporary[kTempNameSize] = {};
    const int descriptor = createTemporary(name, temporary);
    if (descriptor < 0) {
        return WriteOutcome{WriteResult::cannotCreate, descriptor};
    }
    // An interrupted run leaves the old file and no temporary one.
    platform::removeOnSignal(temporary);
    const int written = platform::writeAll(descriptor, data, size);
    platform::endIfInterrupted();
    const int closed = platform::closeFile(descriptor);
    platform::endIfInterrupted();
    if (written != 0 || closed != 0) {
        return failed(WriteResult::cannotWrite, written != 0 ? written : closed, temporary);
    }
    const int renamed = platform::replaceName(temporary, name);
    if (renamed != 0) {
        return failed(WriteResult::cannotCreate, renamed, temporary);
    }
    platform::keepOnSignal();
    return WriteOutcome{};
}
