// SPDX-License-Identifier: MIT
// The texts of every message the programs print on standard error, besides
// the two Japanese lines (japanese_text.h). Each is printed from here by
// its name, and the table at the end lists them all: README.txt of the
// Windows zip must show every one, and a test holds the two together.
// The formats are those of diagnose(), which puts "PROGRAM: " in front.
#ifndef D88CUT_COMMON_MESSAGE_TEXTS_H
#define D88CUT_COMMON_MESSAGE_TEXTS_H

namespace message {

// An image that cannot be read (every program).
inline constexpr char kNotFileOrDevice[] = "%s: cannot read: not a regular file or disk device";
inline constexpr char kCannotRead[] = "%s: cannot read: %s";
inline constexpr char kNotRaw2dNorD88[] =
    "%s: not a 2D image (327680 bytes expected, %s found) nor a D88 image";
inline constexpr char kNotReadableRecording[] = "%s: not a readable %s image: %s";
inline constexpr char kCannotOpen[] =
    "%s: cannot open: %s";  // d88ls, d88merge; d88cut prints its Japanese line
inline constexpr char kTwoStreamSets[] =
    "%s: holds the stream files of more than one set (%s, %s): name a file of the one to read";

// A piece of disk A (d88cut).
inline constexpr char kReadDifferently[] =
    "%s: sector C %u H %u R %u of disk %d read differently in two reads; its bytes may not be the disk's";
inline constexpr char kFailedCrc[] =
    "%s: sector C %u H %u R %u of disk %d failed its %s CRC check; its bytes may not be the disk's";
inline constexpr char kDumpedWithStatus[] = "%s: sector C %u H %u R %u of disk %d was dumped with status "
                                            "0x%02X (%s); its bytes may not be the disk's";
inline constexpr char kRebuilt[] = "%s: sector C %u H %u R %u of disk %d was rebuilt from %d reads that each "
                                   "failed its CRC; the rebuilt bytes pass it";
inline constexpr char kRebuiltFromOne[] = "%s: sector C %u H %u R %u of disk %d was rebuilt from 1 read that "
                                          "failed its CRC, its misread transitions put right; the rebuilt "
                                          "bytes pass it";
inline constexpr char kOnlyPartRead[] =
    "%s: only %d of %d bytes could be read from disk %d of %s; the rest is written as zeros";
inline constexpr char kCannotReadImage[] = "%s: cannot read the image: %s";
inline constexpr char kIsTheImage[] = "%s: not written: it is the image file being read";
inline constexpr char kNotRegularFile[] = "%s: not written: not a regular file";
inline constexpr char kCannotCreate[] = "%s: cannot create: %s";
inline constexpr char kCannotWrite[] = "%s: cannot write: %s";
inline constexpr char kChangedWhileRead[] = "%s: changed while it was being read; cut it again";

// The merge of dumps (d88merge), besides the output's own messages above.
inline constexpr char kAtMostDumps[] = "at most %d dumps at a time";
inline constexpr char kDiskCountOne[] = "%s: holds 1 disk, %s holds %d: merge dumps of the same disks";
inline constexpr char kDiskCounts[] = "%s: holds %d disks, %s holds %d: merge dumps of the same disks";
inline constexpr char kNotSameDisk[] =
    "%s and %s: %d of %d sectors good in both differ: not dumps of the same disk";
inline constexpr char kTrackTooFull[] =
    "%s: disk %d track %d holds more than d88merge takes (%d sectors, %d bytes a track)";
inline constexpr char kNotLikeD88[] = "%s: does not look like a D88 image (d88ls says why): not merged";
inline constexpr char kNoSectorRead[] = "no dump holds a sector that can be read: nothing written";
inline constexpr char kIsADump[] = "%s: not written: it is the dump %s";
inline constexpr char kChangedWhileMerged[] = "%s: changed while it was being read; merge again";

// Standard output could not be written (all three), with the system's reason
// where it gave one.
inline constexpr char kWriteError[] = "write error: %s";
inline constexpr char kWriteErrorNoReason[] = "write error";

// The usage line, without the "PROGRAM: " of the others: the program as
// invoked, then its arguments.
inline constexpr char kUsage[] = "Usage: %s %s";

struct Text {
    const char* program;  // "d88cut", "d88ls", "d88merge", or nullptr for all three
    const char* format;
    bool prefixed;  // begins with "PROGRAM: "
};

inline constexpr Text kAll[] = {
    {nullptr, kNotFileOrDevice, true},    {nullptr, kCannotRead, true},
    {nullptr, kNotRaw2dNorD88, true},     {nullptr, kNotReadableRecording, true},
    {"d88ls", kCannotOpen, true},         {"d88cut", kReadDifferently, true},
    {"d88cut", kFailedCrc, true},         {"d88cut", kDumpedWithStatus, true},
    {"d88cut", kRebuilt, true},           {"d88cut", kRebuiltFromOne, true},
    {"d88cut", kOnlyPartRead, true},      {"d88cut", kCannotReadImage, true},
    {"d88cut", kIsTheImage, true},        {"d88cut", kNotRegularFile, true},
    {"d88cut", kCannotCreate, true},      {"d88cut", kCannotWrite, true},
    {"d88cut", kChangedWhileRead, true},  {nullptr, kWriteError, true},
    {nullptr, kWriteErrorNoReason, true}, {nullptr, kUsage, false},
    {"d88merge", kAtMostDumps, true},     {"d88merge", kDiskCountOne, true},
    {"d88merge", kDiskCounts, true},      {"d88merge", kNotSameDisk, true},
    {"d88merge", kTrackTooFull, true},    {"d88merge", kIsADump, true},
    {"d88merge", kNotRegularFile, true},  {"d88merge", kCannotCreate, true},
    {"d88merge", kCannotWrite, true},     {"d88merge", kChangedWhileMerged, true},
    {"d88merge", kCannotOpen, true},      {"d88merge", kNotLikeD88, true},
    {"d88merge", kNoSectorRead, true},    {nullptr, kTwoStreamSets, true},
};

}  // namespace message

#endif
