/* SPDX-License-Identifier: MIT */
/* The least work that cutting the twelve pieces takes, as a yardstick for
   the benchmark: a C program that knows the layout of the benchmark's
   images (standard 2D disks whose tracks hold sectors 1 to 16 of 256
   bytes in order) and so searches nothing. It reads each disk's header
   and track 0, sector 16 with pread, and for disk A each run of the cut
   list with one pread, and writes the same lines and the same twelve
   files as d88cut, each renamed into place as d88cut does. It checks no more than it must to do so.
   For the crafted images, whose wanted sectors lie behind a chain of
   headers that any cut must read, --whole-file reads the whole image once
   with read, as cat does, and then writes the twelve files once for each
   of DISKS disks A, as d88cut does: the least work of cutting those.
     bench_baseline IMAGE
     bench_baseline --whole-file DISKS IMAGE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    kHeaderSize = 0x2B0,
    kSizeField = 0x1C,
    kTrackTable = 0x20,
    kSectorHeader = 16,
    kSectorData = 256,
    kSectorStride = kSectorHeader + kSectorData,
    kMaxDisks = 64,
    kMaxRunSectors = 12
};

struct Run {
    int track;
    int firstSector;
    int sectors;
};

struct Piece {
    const char* name;
    struct Run runs[2];
};

static const struct Piece pieces[] = {
    {"OPMDRV", {{9, 1, 12}}}, {"PSGDRV", {{8, 1, 12}}},
    {"MA000", {{74, 1, 8}}},  {"MA001", {{74, 9, 8}, {76, 16, 1}}},
    {"MA002", {{75, 1, 11}}}, {"MA003", {{76, 1, 9}}},
    {"MA004", {{76, 10, 7}}}, {"MB000", {{46, 1, 9}}},
    {"MB001", {{46, 10, 7}}}, {"MB002", {{47, 1, 8}}},
    {"MB003", {{47, 9, 8}}},  {"MB004", {{77, 1, 10}}},
};

static const unsigned char identificationText[16] = {0x54, 0x65, 0x63, 0x6E, 0x6F, 0x20, 0x58, 0x31,
                                                     0x2F, 0xC0, 0xB0, 0xCE, 0xDE, 0x28, 0x41, 0x29};

static const char foundLine[] = "Disk\x81u\x8F\xE3\x81v \x82\xF0\x94"
                                "F\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

/* As d88cut does: a new file beside the name, renamed over it. */
static int writePiece(const char* name, const unsigned char* bytes, size_t size)
{
    printf("cutting ... %s\n", name);
    char temporary[32];
    snprintf(temporary, sizeof temporary, ".%s.%06X", name, (unsigned)getpid() & 0xFFFFFFU);
    const int file = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file < 0 || write(file, bytes, size) != (ssize_t)size || close(file) != 0 ||
        rename(temporary, name) != 0) {
        return 1;
    }
    return 0;
}

static uint32_t le32(const unsigned char* bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static off_t sectorAt(off_t disk, const unsigned char* header, int track, int sector)
{
    return disk + le32(header + kTrackTable + 4 * track) + (off_t)(sector - 1) * kSectorStride;
}

static void cut(int image, off_t disk, const unsigned char* header)
{
    static unsigned char span[kMaxRunSectors * kSectorStride];
    static unsigned char out[kMaxRunSectors * kSectorData];
    for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
        size_t size = 0;
        for (int r = 0; r < 2 && pieces[p].runs[r].sectors > 0; ++r) {
            const struct Run* run = &pieces[p].runs[r];
            const size_t length = (size_t)run->sectors * kSectorStride;
            if (pread(image, span, length, sectorAt(disk, header, run->track, run->firstSector)) !=
                (ssize_t)length) {
                return;
            }
            for (int s = 0; s < run->sectors; ++s, size += kSectorData) {
                memcpy(out + size, span + s * kSectorStride + kSectorHeader, kSectorData);
            }
        }
        if (writePiece(pieces[p].name, out, size) != 0) {
            return;
        }
    }
}

/* The sizes of the pieces, as the cut list gives them. */
static size_t pieceSize(const struct Piece* piece)
{
    size_t size = 0;
    for (int r = 0; r < 2; ++r) {
        size += (size_t)piece->runs[r].sectors * kSectorData;
    }
    return size;
}

static int readWholeAndWrite(const char* path, int disks)
{
    static unsigned char block[128 * 1024];
    const int image = open(path, O_RDONLY);
    if (image < 0) {
        return 1;
    }
    while (read(image, block, sizeof block) > 0) {
    }
    for (int d = 0; d < disks; ++d) {
        fputs(foundLine, stdout);
        for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
            if (writePiece(pieces[p].name, block, pieceSize(&pieces[p])) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc == 4 && strcmp(argv[1], "--whole-file") == 0) {
        return readWholeAndWrite(argv[3], atoi(argv[2]));
    }
    if (argc != 2) {
        fprintf(stderr, "Usage: %s IMAGE\n       %s --whole-file DISKS IMAGE\n", argv[0], argv[0]);
        return 1;
    }
    const int image = open(argv[1], O_RDONLY);
    if (image < 0) {
        return 1;
    }
    unsigned char header[kHeaderSize];
    unsigned char sector[kSectorData];
    off_t disk = 0;
    for (int d = 0; d < kMaxDisks && pread(image, header, kHeaderSize, disk) == kHeaderSize; ++d) {
        const off_t data = sectorAt(disk, header, 0, 16) + kSectorHeader;
        if (pread(image, sector, kSectorData, data) == kSectorData &&
            memcmp(sector + kSectorData - 16, identificationText, 16) == 0) {
            fputs(foundLine, stdout);
            cut(image, disk, header);
        }
        disk += le32(header + kSizeField);
    }
    return 0;
}
